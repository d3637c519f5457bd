import queue
import threading

n = 300000
q = queue.Queue()


def produce():
    for i in range(n):
        q.put(i)


p = threading.Thread(target=produce)
p.start()
total = 0
for _ in range(n):
    total += q.get()
p.join()
print(total)
