# Reverse complement: a long sequence reversed, its bases complemented with
# tr///, and cut into lines of 60 again; done over several records.
IM, IA, IC = 139968, 3877, 29573
seed = 7
alpha = 'ACGTacgtMRWSYKVHDBN'
parts = []
for _ in range(6000):
    seed = (seed * IA + IC) % IM
    parts.append(alpha[seed % 19])
chunk = ''.join(parts)
table = str.maketrans('ACGTUMRWSYKVHBDNacgtumrwsykvhbdn', 'TGCAAKYWSRMBDVHNTGCAAKYWSRMBDVHN')
lines = nbytes = a_s = 0
first = None
for rec in range(1, 81):
    seq = chunk[rec * 13:] + chunk * 250 + chunk[:rec * 7]
    rc = seq[::-1].translate(table)
    out = []
    for i in range(0, len(rc), 60):
        out.append(rc[i:i + 60])
    text = "\n".join(out) + "\n"
    if first is None:
        first = text[:183]
    lines += len(out)
    nbytes += len(text)
    a_s += text.count('A')
print(first + "%d %d %d" % (lines, nbytes, a_s))
