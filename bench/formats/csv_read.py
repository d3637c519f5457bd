import csv
import io
import time

row = '12345,hello world,"quoted, field",3.25,"say ""hi""",abc\r\n'
count = 10485760 // len(row)
doc = row * count
t0 = time.perf_counter()
rows = list(csv.reader(io.StringIO(doc, newline="")))
t = time.perf_counter() - t0
print(f"{sum(len(r) for r in rows)},{int(t * 1e6)}")
