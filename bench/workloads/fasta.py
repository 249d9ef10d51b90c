# Fasta: a repeated sequence cut into lines, then two sequences drawn from
# weighted alphabets with a linear congruential generator.
import sys
n = 300000
IM, IA, IC = 139968, 3877, 29573
seed = 42
alu = ('GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGGGAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGACCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAATACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCAGCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGGAGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCCAGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA')
iub = [('a', 0.27), ('c', 0.12), ('g', 0.12), ('t', 0.27), ('B', 0.02), ('D', 0.02),
       ('H', 0.02), ('K', 0.02), ('M', 0.02), ('N', 0.02), ('R', 0.02), ('S', 0.02),
       ('V', 0.02), ('W', 0.02), ('Y', 0.02)]
homo = [('a', 0.3029549426680), ('c', 0.1979883004921), ('g', 0.1975473066391),
        ('t', 0.3015094502008)]
out = sys.stdout


def repeat_fasta(head, src, length):
    out.write(">%s\n" % head)
    l = len(src)
    s = src * (length // l + 2)
    for i in range(0, length, 60):
        m = length - i if length - i < 60 else 60
        out.write(s[i % l:i % l + m] + "\n")


def random_fasta(head, table, length):
    global seed
    out.write(">%s\n" % head)
    chars, cum = [], []
    p = 0.0
    for c, w in table:
        chars.append(c)
        p += w
        cum.append(p)
    last = len(cum) - 1
    while length > 0:
        m = length if length < 60 else 60
        line = ''
        for _ in range(m):
            seed = (seed * IA + IC) % IM
            r = seed / IM
            k = 0
            while k < last and r >= cum[k]:
                k += 1
            line += chars[k]
        out.write(line + "\n")
        length -= m


repeat_fasta('ONE Homo sapiens alu', alu, 2 * n)
random_fasta('TWO IUB ambiguity codes', iub, 3 * n)
random_fasta('THREE Homo sapiens frequency', homo, 5 * n)
