v = []
x = 12345
for _ in range(1000000):
    x = (x * 1103515245 + 12345) % 2147483648
    v.append(x)
v.sort()
print(v[500000])
