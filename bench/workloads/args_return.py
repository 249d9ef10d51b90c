# Calls with four arguments that return in the middle, 1M times.
def clamp_sum(a, b, lo, hi):
    s = a + b
    if s < lo:
        return lo
    if s > hi:
        return hi
    return s
t = 0
for i in range(1, 1000001):
    t += clamp_sum(i % 7, i % 11, 3, 12)
print(t)
