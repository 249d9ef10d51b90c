# Binary trees: build and walk small nested arrays through recursive subs.
def bottom_up(d):
    return [bottom_up(d - 1), bottom_up(d - 1)] if d else []
def check(t):
    return 1 + check(t[0]) + check(t[1]) if t else 1
mx = 14
long = bottom_up(mx)
out = ""
for d in range(4, mx + 1, 2):
    iters = 2 ** (mx - d + 4)
    c = 0
    for _ in range(iters):
        c += check(bottom_up(d))
    out += "%d %d %d\n" % (iters, d, c)
print(out + str(check(long)))
