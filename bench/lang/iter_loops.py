s = 0
for i in range(2000000):
    for j in range(4):
        s = s + i * j
print(s)
