local function map(f, t)
    local r = {}
    for i = 1, #t do r[i] = f(t[i]) end
    return r
end
local function filter(f, t)
    local r = {}
    for i = 1, #t do
        local x = t[i]
        if f(x) then r[#r + 1] = x end
    end
    return r
end
local function fold(acc, f, t)
    for i = 1, #t do acc = f(t[i], acc) end
    return acc
end
local v = {}
for i = 0, 99999 do v[#v + 1] = i end
local total = 0
for k = 0, 9 do
    local k3 = k
    total = total + fold(0, function(x, a) return x + a end,
        filter(function(x) return x % 3 == 0 end, map(function(x) return x * 2 + k3 end, v)))
end
print(total)
