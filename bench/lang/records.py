# 200,000 records of a seeded generator, grouped by city and department, and sorted on city,
# department and pay (the highest first). Records equal on all three keys are alike to the sum.
from functools import cmp_to_key

cities = ["oslo", "rome", "lima", "kyiv", "pune", "baku", "doha", "oran"]
depts = ["ops", "dev", "art", "law", "med"]
x = 12345


def gen():
    global x
    x = (x * 1103515245 + 12345) % 2147483648
    return x // 65536


recs = []
for i in range(200000):
    city = cities[gen() % 8]
    dept = depts[gen() % 5]
    pay = gen() % 1000
    recs.append({"city": city, "dept": dept, "pay": pay})
groups = {}
for r in recs:
    key = r["city"] + "/" + r["dept"]
    g = groups.get(key)
    if g is None:
        groups[key] = [1, r["pay"]]
    else:
        g[0] += 1
        g[1] += r["pay"]
gsum = 0
for g in groups.values():
    gsum += g[1] // g[0]


def order(a, b):
    if a["city"] != b["city"]:
        return -1 if a["city"] < b["city"] else 1
    if a["dept"] != b["dept"]:
        return -1 if a["dept"] < b["dept"] else 1
    return b["pay"] - a["pay"]


recs.sort(key=cmp_to_key(order))
total = 0
for i, r in enumerate(recs):
    total += (i % 1009) * r["pay"]
print(total + gsum)
