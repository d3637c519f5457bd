t = "aäßσx€ " * 87382
print(len(t.upper().encode()))
