# k-nucleotide: counts of every substring of a few lengths in a generated
# DNA sequence, kept in a hash; frequencies sorted by count.
length = 250000
IM, IA, IC = 139968, 3877, 29573
seed = 42
cum = [0.3029549426680, 0.5009432431601, 0.6984905497992, 1.0]
base = ['A', 'C', 'G', 'T']
parts = []
for _ in range(length):
    seed = (seed * IA + IC) % IM
    r = seed / IM
    k = 0
    while k < 3 and r >= cum[k]:
        k += 1
    parts.append(base[k])
seq = ''.join(parts)


def count_frames(k):
    h = {}
    for i in range(len(seq) - k + 1):
        f = seq[i:i + k]
        h[f] = h.get(f, 0) + 1
    return h


for k in (1, 2):
    h = count_frames(k)
    total = len(seq) - k + 1
    for key in sorted(h, key=lambda x: (-h[x], x)):
        print("%s %.3f" % (key, 100 * h[key] / total))
    print()
for s in ("GGT", "GGTA", "GGTATT", "GGTATTTTAATT", "GGTATTTTAATTTATAGT"):
    h = count_frames(len(s))
    print("%d\t%s\t%d" % (h.get(s, 0), s, len(h)))
