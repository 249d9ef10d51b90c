# List::Util::sum and first over 10^6 numbers, ten times each: python3's
# sum() and a generator with next().
n = [i * 0.5 for i in range(1, 1_000_001)]
s = f = 0.0
for _ in range(10):
    s += sum(n)
    f += next(x for x in n if x > 499_999)
print("%.1f %.1f" % (s, f))
