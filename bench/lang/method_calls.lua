local Counter = {}
Counter.__index = Counter
function Counter:inc() self.n = self.n + 1 end
local o = setmetatable({ n = 0 }, Counter)
local i = 0
while i < 3000000 do
    o:inc()
    i = i + 1
end
print(o.n)
