local s = 0
for i = 0, 1999999 do
    for j = 0, 3 do s = s + i * j end
end
print(s)
