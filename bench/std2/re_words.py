import re

unit = "lorem ipsum dolor sit amet, consectetur 42 adipiscing elit; "
t = (unit * (1048576 // len(unit) + 1))[:1048576]
n = 0
for m in re.finditer(r"[a-z]+", t):
    n += len(m.group(0))
print(n)
