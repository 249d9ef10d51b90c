# Regex DNA: a generated sequence in lines with headers is cleaned with s///g,
# variants are counted with case-insensitive alternations, and the ambiguity
# codes are expanded with one s///g each.
import re
IM, IA, IC = 139968, 3877, 29573
seed = 11
chars = list('acgtacgtacgtacgtBDHKMNRSVWY')
lines = []
for rec in range(1, 4):
    lines.append(">record %d some description\n" % rec)
    for _ in range(700):
        l = ''
        for _ in range(60):
            seed = (seed * IA + IC) % IM
            l += chars[int(seed * 27 / IM)]
        lines.append(l + "\n")
inp = ''.join(lines) * 24
inlen = len(inp)
seq = re.sub(r'>.*\n|\n', '', inp)
clean = len(seq)
for v in ('agggtaaa|tttaccct', 'gg[act]cc|gg[agt]cc', 'ca[ag]tg|ca[ct]tg',
          'a{3,}t', 'gattaca|tgtaatc', '(?:cg){2,}', 'c[^g]g', 't.a.t',
          'tata[ag]a|t[ct]tata', 'BD|HK|MN'):
    c = len(re.findall(v, seq, re.I))
    print("%s %d" % (v, c))
iub = {'B': '(c|g|t)', 'D': '(a|g|t)', 'H': '(a|c|t)', 'K': '(g|t)',
       'M': '(a|c)', 'N': '(a|c|g|t)', 'R': '(a|g)', 'S': '(c|g)',
       'V': '(a|c|g)', 'W': '(a|t)', 'Y': '(c|t)'}
for code in sorted(iub):
    seq = re.sub(code, iub[code], seq)
    print("%s %d" % (code, len(seq)))
print("\n%d\n%d\n%d" % (inlen, clean, len(seq)))
