# List-context //g: 10 matches per string.
import re
s = " ".join("w%d=v%d" % (i, i) for i in range(1, 11))
pat = re.compile(r"(\w+)=")
n = 0
for i in range(200000):
    m = pat.findall(s)
    n += len(m)
print(n)
