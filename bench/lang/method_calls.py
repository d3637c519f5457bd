class Counter:
    def __init__(self):
        self.n = 0

    def inc(self):
        self.n = self.n + 1


o = Counter()
i = 0
while i < 3000000:
    o.inc()
    i = i + 1
print(o.n)
