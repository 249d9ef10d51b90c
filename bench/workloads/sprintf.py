# sprintf of fixed, exponent and general conversions.
n = 0
for i in range(1, 300001):
    x = i * 1.0137
    n += len("%08.3f|%.4e|%g|%.2f" % (x, x, x / 7, -x))
print(n)
