# The python3 twin of encode.tqk: the same text, the same four steps.
import time

n = 2_800_000
text = "The quick brown fox caf\u00e9 \u263a jumps over the lazy dog \U0001F600 and runs on.\n" * n
took = {}

t0 = time.perf_counter()
data = text.encode('utf-8')
took['utf8-encode'] = time.perf_counter() - t0
made = {'utf8-encode': len(data)}
t0 = time.perf_counter()
back = data.decode('utf-8')
took['utf8-decode'] = time.perf_counter() - t0
made['utf8-decode'] = len(back)
if back != text:
    raise SystemExit("UTF-8 round trip differs")
del back, data

t0 = time.perf_counter()
u16 = text.encode('utf-16-le')
took['utf16le-encode'] = time.perf_counter() - t0
made['utf16le-encode'] = len(u16)
t0 = time.perf_counter()
again = u16.decode('utf-16-le')
took['utf16le-decode'] = time.perf_counter() - t0
made['utf16le-decode'] = len(again)
if again != text:
    raise SystemExit("UTF-16LE round trip differs")

for step in sorted(took):
    print("%s %.3f %d" % (step, took[step], made[step]))
