import socket

a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
a.bind(("127.0.0.1", 0))
b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
b.bind(("127.0.0.1", 0))
b.connect(a.getsockname())
msg = b"x" * 64
total = 0
for _ in range(20000):
    b.send(msg)
    data, _ = a.recvfrom(512)
    total += len(data)
print(total)
