# Array-heavy loops: a sieve, a heapsort and permutations built with slices.
n = 300000
sieve = [1] * (n + 1)
sieve[0] = sieve[1] = 0
i = 2
while i * i <= n:
    if sieve[i]:
        for j in range(i * i, n + 1, i):
            sieve[j] = 0
    i += 1
primes = sum(1 for x in sieve if x)

seed = 42
a = []
for _ in range(60000):
    seed = (seed * 1103515245 + 12345) % 2147483648
    a.append(seed % 100000)
def sift(a, start, end):
    root = start
    while 2 * root + 1 <= end:
        child = 2 * root + 1
        if child + 1 <= end and a[child] < a[child + 1]:
            child += 1
        if a[root] >= a[child]:
            return
        a[root], a[child] = a[child], a[root]
        root = child
for s in range((len(a) - 2) // 2, -1, -1):
    sift(a, s, len(a) - 1)
for e in range(len(a) - 1, 0, -1):
    a[0], a[e] = a[e], a[0]
    sift(a, 0, e - 1)
ok = 1
for i in range(1, len(a)):
    if a[i - 1] > a[i]:
        ok = 0

count = 0
def permute(done, rest):
    global count
    if not rest:
        count += 1
        return
    for i in range(len(rest)):
        r = list(rest)
        x = r.pop(i)
        permute(done + [x], r)
permute([], list(range(1, 9)))
print(primes, ok, count)
