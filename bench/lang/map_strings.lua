local m, i = {}, 0
while i < 100000 do
    m["k" .. i] = i
    i = i + 1
end
local s = 0
i = 0
while i < 100000 do
    s = s + m["k" .. i]
    i = i + 1
end
print(s)
