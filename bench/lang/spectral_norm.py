import math

n = 250


def a(i, j):
    return 1.0 / (((i + j) * (i + j + 1) // 2) + i + 1)


def times_av(v, out):
    for i in range(n):
        s = 0.0
        for j in range(n):
            s = s + a(i, j) * v[j]
        out[i] = s


def times_atv(v, out):
    for i in range(n):
        s = 0.0
        for j in range(n):
            s = s + a(j, i) * v[j]
        out[i] = s


def times_atav(v, out, tmp):
    times_av(v, tmp)
    times_atv(tmp, out)


u = [1.0] * n
v = [0.0] * n
t = [0.0] * n
for _ in range(10):
    times_atav(u, v, t)
    times_atav(v, u, t)
vbv = 0.0
vv = 0.0
for i in range(n):
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
print(int(math.sqrt(vbv / vv) * 1000000000.0))
