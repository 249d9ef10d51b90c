# s///g on a short string.
import re
pat = re.compile("-")
n = 0
for i in range(300000):
    s = "a-b-c-d-e-f"
    s = pat.sub("+", s)
    n += len(s)
print(n)
