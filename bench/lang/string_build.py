parts = []
for i in range(300000):
    parts.append("item")
    parts.append(str(i))
    parts.append(",")
print(len("".join(parts)))
