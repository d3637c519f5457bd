local t = string.rep("abcdefg,", 131072)
local parts, from = {}, 1
while true do
    local at = string.find(t, ",", from, true)
    if not at then parts[#parts + 1] = string.sub(t, from); break end
    parts[#parts + 1] = string.sub(t, from, at - 1)
    from = at + 1
end
print(#table.concat(parts, ","))
