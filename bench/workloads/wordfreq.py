# Word frequency: a generated text is split into words, folded to lower
# case and counted in a hash; the report sorts by count, then by word.
import string
IM, IA, IC = 139968, 3877, 29573
seed = 3


def rnd():
    global seed
    seed = (seed * IA + IC) % IM
    return seed / IM


letters = list(string.ascii_lowercase)
vocab = []
for _ in range(3000):
    w = ''
    for _ in range(2 + int(rnd() * 8)):
        w += letters[int(rnd() * 26)]
    vocab.append(w)
punct = ['', '', '', '', ',', '.', ';', '!', "'s", '?']
text = []
for _ in range(50000):
    words = []
    for _ in range(12):
        r = rnd()
        w = vocab[int(3000 * r * r * r)]
        if rnd() < 0.1:
            w = w[0].upper() + w[1:]
        if rnd() < 0.01:
            w = w.upper()
        words.append(w + punct[int(rnd() * 10)])
    text.append(' '.join(words))

keep = set(string.ascii_lowercase)
table = {c: ' ' for c in range(256) if chr(c) not in keep}
count = {}
nwords = 0
for line in text:
    t = line.lower().translate(table)
    for w in t.split():
        count[w] = count.get(w, 0) + 1
        nwords += 1
top = sorted(count, key=lambda w: (-count[w], w))[:25]
print("%d words, %d distinct" % (nwords, len(count)))
for w in top:
    print("%-12s %6d" % (w, count[w]))
long_ = sorted(w for w in count if len(w) >= 9)
print(','.join(long_[:10]))
s = mx = 0
for w, c in count.items():
    s += len(w) * c
    if c > mx:
        mx = c
print("%d %d" % (s, mx))
