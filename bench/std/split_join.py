t = "abcdefg," * 131072
print(len(",".join(t.split(","))))
