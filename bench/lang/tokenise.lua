-- Byte classes: 0 blank, 1 letter or underscore, 2 digit, 3 punctuation. The text ends with a
-- blank, so the scans of a name or a number stop before its end.
local cls = {}
for c = 0, 255 do
    local k = 3
    if c == 32 or c == 10 then k = 0
    elseif (c >= 97 and c <= 122) or (c >= 65 and c <= 90) or c == 95 then k = 1
    elseif c >= 48 and c <= 57 then k = 2 end
    cls[c] = k
end
local line = "alpha = beta1 + 42 * (gamma_2 - 7); delta.eps(31, zeta) >= 1000;\n"
local b = string.rep(line, 30000)
local byte = string.byte
local n = #b
local names, numbers, numsum, puncts = 0, 0, 0, 0
local i = 1
while i <= n do
    local k = cls[byte(b, i)]
    i = i + 1
    if k == 1 then
        while cls[byte(b, i)] ~= 3 and cls[byte(b, i)] ~= 0 do i = i + 1 end
        names = names + 1
    elseif k == 2 then
        local v = byte(b, i - 1) - 48
        while cls[byte(b, i)] == 2 do v = v * 10 + byte(b, i) - 48; i = i + 1 end
        numbers = numbers + 1
        numsum = numsum + v
    elseif k == 3 then
        puncts = puncts + 1
    end
end
print(names + 7 * numbers + 13 * puncts + numsum)
