local s = 0.0
for _ = 1, 1000000 do s = s + math.random() end
print(math.floor(s / 100000 + 0.5))
