local n = 250
local function a(i, j) return 1.0 / (((i + j) * (i + j + 1) // 2) + i + 1) end
local function times_av(v, out)
    for i = 0, n - 1 do
        local s = 0.0
        for j = 0, n - 1 do s = s + a(i, j) * v[j + 1] end
        out[i + 1] = s
    end
end
local function times_atv(v, out)
    for i = 0, n - 1 do
        local s = 0.0
        for j = 0, n - 1 do s = s + a(j, i) * v[j + 1] end
        out[i + 1] = s
    end
end
local function times_atav(v, out, tmp) times_av(v, tmp); times_atv(tmp, out) end
local u, v, t = {}, {}, {}
for i = 1, n do u[i] = 1.0; v[i] = 0.0; t[i] = 0.0 end
for _ = 1, 10 do times_atav(u, v, t); times_atav(v, u, t) end
local vbv, vv = 0.0, 0.0
for i = 1, n do vbv = vbv + u[i] * v[i]; vv = vv + v[i] * v[i] end
print(math.floor(math.sqrt(vbv / vv) * 1000000000.0))
