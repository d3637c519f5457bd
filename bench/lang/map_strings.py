m = {}
i = 0
while i < 100000:
    m["k" + str(i)] = i
    i = i + 1
s = 0
i = 0
while i < 100000:
    s = s + m["k" + str(i)]
    i = i + 1
print(s)
