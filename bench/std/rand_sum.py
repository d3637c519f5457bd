import random

s = 0.0
for _ in range(1000000):
    s += random.random()
print(round(s / 100000))
