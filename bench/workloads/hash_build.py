# Building a 500k-key hash.
h = {}
for i in range(1, 500001):
    h["k%d" % i] = i
print(len(h), h["k4711"])
