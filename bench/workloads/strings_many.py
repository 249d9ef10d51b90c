# Many short strings: 1M of them in one array.
a = []
for i in range(1, 1000001):
    a.append("s" + str(i * 7))
n = 0
for s in a:
    n += len(s)
print(len(a), n)
