# Method calls on one object, 1M times.
class Counter:
    def __init__(self):
        self.n = 0
    def inc(self, by):
        self.n += by
obj = Counter()
for i in range(1, 1000001):
    obj.inc(i % 3)
print(obj.n)
