-- 200,000 records of a seeded generator, grouped by city and department, and sorted on city,
-- department and pay (the highest first). Records equal on all three keys are alike to the sum.
local cities = { "oslo", "rome", "lima", "kyiv", "pune", "baku", "doha", "oran" }
local depts = { "ops", "dev", "art", "law", "med" }
local x = 12345
local function gen()
    x = (x * 1103515245 + 12345) % 2147483648
    return x // 65536
end
local recs = {}
for i = 1, 200000 do
    local city = cities[gen() % 8 + 1]
    local dept = depts[gen() % 5 + 1]
    local pay = gen() % 1000
    recs[i] = { city = city, dept = dept, pay = pay }
end
local groups = {}
for _, r in ipairs(recs) do
    local key = r.city .. "/" .. r.dept
    local g = groups[key]
    if g == nil then groups[key] = { 1, r.pay } else g[1] = g[1] + 1; g[2] = g[2] + r.pay end
end
local gsum = 0
for _, g in pairs(groups) do gsum = gsum + g[2] // g[1] end
table.sort(recs, function(a, b)
    if a.city ~= b.city then return a.city < b.city end
    if a.dept ~= b.dept then return a.dept < b.dept end
    return a.pay > b.pay
end)
local sum = 0
for i = 1, #recs do sum = sum + ((i - 1) % 1009) * recs[i].pay end
print(sum + gsum)
