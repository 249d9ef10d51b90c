# Harmonic sums: a floating-point loop.
s = alt = 0.0
sign = 1
for i in range(1, 3000001):
    s += 1 / i
    alt += sign / i
    sign = -sign
print("%.12f %.12f" % (s, alt))
