# Binary trees made and counted, depth 4 to 12, and a search tree of 3,000 keys inserted in
# order, so that it is a chain and every insert and the depth sum recurse down it.
import sys

sys.setrecursionlimit(10000)


def make(d):
    if d == 0:
        return [None, None]
    return [make(d - 1), make(d - 1)]


def count(t):
    if t[0] is None:
        return 1
    return 1 + count(t[0]) + count(t[1])


nodes = 0
for d in range(4, 13, 2):
    for _ in range(1 << (16 - d)):
        nodes += count(make(d))


def insert(t, key):
    if t is None:
        return [key, None, None]
    if key < t[0]:
        t[1] = insert(t[1], key)
    else:
        t[2] = insert(t[2], key)
    return t


def depths(t, d):
    if t is None:
        return 0
    return d + depths(t[1], d + 1) + depths(t[2], d + 1)


root = None
for key in range(3000):
    root = insert(root, key)
print(nodes + depths(root, 0))
