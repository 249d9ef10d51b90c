# The python3 twin of list_util.tqk: sum() and next() over a generator.
import time
n = [i * 0.5 for i in range(1, 1_000_001)]
ts = tf = None
for _ in range(3):
    t = time.time()
    s = 0.0
    for _ in range(10):
        s += sum(n)
    d = time.time() - t
    ts = d if ts is None or d < ts else ts
    t = time.time()
    f = 0.0
    for _ in range(10):
        f += next(x for x in n if x > 499_999)
    d = time.time() - t
    tf = d if tf is None or d < tf else tf
print("sum %.4f %.1f" % (ts, s))
print("first %.4f %.1f" % (tf, f))
