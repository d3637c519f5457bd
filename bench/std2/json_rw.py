import json

v = []
for i in range(140000):
    v.append({"id": i, "name": "item" + str(i), "tags": ["red", "green"], "value": i * 0.5,
              "ok": True})
text = json.dumps(v, separators=(",", ":"))
back = json.loads(text)
print(f"$[{len(text)},{len(back)}]")
