import subprocess

ok = 0
for _ in range(200):
    r = subprocess.run(["true"], stdin=subprocess.DEVNULL, capture_output=True)
    if r.returncode == 0:
        ok += 1
print(ok)
