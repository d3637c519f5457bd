import time
import xml.parsers.expat

item = '<item id="17" name="a &amp; b">some text &lt; here</item>'
count = 10485760 // len(item)
doc = "<root>" + item * count + "</root>"
n = 0


def event(*_):
    global n
    n += 1


p = xml.parsers.expat.ParserCreate()
p.buffer_text = True
p.StartElementHandler = event
p.EndElementHandler = event
p.CharacterDataHandler = event
t0 = time.perf_counter()
p.Parse(doc, True)
print(f"{n},{int((time.perf_counter() - t0) * 1e6)}")
