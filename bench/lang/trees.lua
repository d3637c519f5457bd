-- Binary trees made and counted, depth 4 to 12, and a search tree of 3,000 keys inserted in
-- order, so that it is a chain and every insert and the depth sum recurse down it.
local function make(d)
    if d == 0 then return { false, false } end
    return { make(d - 1), make(d - 1) }
end
local function count(t)
    if not t[1] then return 1 end
    return 1 + count(t[1]) + count(t[2])
end
local nodes = 0
for d = 4, 12, 2 do
    for _ = 1, 1 << (16 - d) do nodes = nodes + count(make(d)) end
end
local function insert(t, key)
    if t == nil then return { key, nil, nil } end
    if key < t[1] then t[2] = insert(t[2], key) else t[3] = insert(t[3], key) end
    return t
end
local function depths(t, d)
    if t == nil then return 0 end
    return d + depths(t[2], d + 1) + depths(t[3], d + 1)
end
local root = nil
for key = 0, 2999 do root = insert(root, key) end
print(nodes + depths(root, 0))
