from functools import reduce

v = []
for i in range(100000):
    v.append(i)
total = 0
for k in range(10):
    k3 = k
    total = total + reduce(lambda a, x: x + a,
                           filter(lambda x: x % 3 == 0, map(lambda x: x * 2 + k3, v)), 0)
print(total)
