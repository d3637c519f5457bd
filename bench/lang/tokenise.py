# Byte classes: 0 blank, 1 letter or underscore, 2 digit, 3 punctuation. The text ends with a
# blank, so the scans of a name or a number stop before its end.
cls = []
for c in range(256):
    if c == 32 or c == 10:
        cls.append(0)
    elif 97 <= c <= 122 or 65 <= c <= 90 or c == 95:
        cls.append(1)
    elif 48 <= c <= 57:
        cls.append(2)
    else:
        cls.append(3)
line = "alpha = beta1 + 42 * (gamma_2 - 7); delta.eps(31, zeta) >= 1000;\n"
b = "".join(line for _ in range(30000)).encode()
n = len(b)
names = numbers = numsum = puncts = 0
i = 0
while i < n:
    k = cls[b[i]]
    i += 1
    if k == 1:
        while cls[b[i]] != 3 and cls[b[i]] != 0:
            i += 1
        names += 1
    elif k == 2:
        v = b[i - 1] - 48
        while cls[b[i]] == 2:
            v = v * 10 + b[i] - 48
            i += 1
        numbers += 1
        numsum += v
    elif k == 3:
        puncts += 1
print(names + 7 * numbers + 13 * puncts + numsum)
