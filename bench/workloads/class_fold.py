# Case-insensitive classes over UTF-8 text: a plain class and one holding
# the sharp s (which can also match a spelled-out "ss").
import re
line = " ".join("Stra\u00dfe%d Gr\u00fc\u00dfe caf\u00e9 MASSE \u03a9mega" % i for i in range(1, 21))
plain = re.compile(r"[a-z]+", re.I)
sharp = re.compile("[a-z\u00df]+", re.I)
n = m = 0
for i in range(20000):
    n += len(plain.findall(line))
    m += len(sharp.findall(line))
print(n, m)
