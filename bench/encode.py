# The python3 twin of encode.tqk: the same text, the same four steps.
import time

n = 2_800_000
text = "The quick brown fox caf\u00e9 \u263a jumps over the lazy dog \U0001F600 and runs on.\n" * n
took = {}

t0 = time.perf_counter()
data = text.encode('utf-8')
took['utf8-encode'] = time.perf_counter() - t0
t0 = time.perf_counter()
back = data.decode('utf-8')
took['utf8-decode'] = time.perf_counter() - t0
if back != text:
    raise SystemExit("UTF-8 round trip differs")
ulen = len(data)
del back, data

t0 = time.perf_counter()
u16 = text.encode('utf-16-le')
took['utf16le-encode'] = time.perf_counter() - t0
t0 = time.perf_counter()
again = u16.decode('utf-16-le')
took['utf16le-decode'] = time.perf_counter() - t0
if again != text:
    raise SystemExit("UTF-16LE round trip differs")

print("bytes %d %d" % (ulen, len(u16)))
for step in sorted(took):
    print("%s %.3f" % (step, took[step]))
