# Fannkuch-redux: every permutation of 1..n, the number of prefix reversals
# until 1 comes first; the largest count and an alternating checksum.
n = 9
perm1 = list(range(n))
count = [0] * n
maxflips = checksum = permcount = 0
r = n
while True:
    while r != 1:
        count[r - 1] = r
        r -= 1
    perm = perm1[:]
    flips = 0
    k = perm[0]
    while k != 0:
        i, j = 0, k
        while i < j:
            t = perm[i]; perm[i] = perm[j]; perm[j] = t
            i += 1; j -= 1
        flips += 1
        k = perm[0]
    if flips > maxflips:
        maxflips = flips
    checksum += flips if permcount % 2 == 0 else -flips
    while True:
        if r == n:
            break
        p0 = perm1[0]
        for i in range(r):
            perm1[i] = perm1[i + 1]
        perm1[r] = p0
        count[r] -= 1
        if count[r] > 0:
            break
        r += 1
    if r == n:
        break
    permcount += 1
print("%d\nPfannkuchen(%d) = %d" % (checksum, n, maxflips))
