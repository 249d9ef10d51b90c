# Objects made from a hash of options over defaults, read through
# accessors and changed through a method that returns its object.
DEFAULTS = {"size": 1, "weight": 2, "colour": "red"}
class Item:
    def __init__(self, **opts):
        o = {**DEFAULTS, **opts}
        self._name = o.get("name")
        self._size = o["size"]
        self._weight = o["weight"]
        self._colour = o["colour"]
        self.count = 0
    def name(self):
        return self._name
    def size(self):
        return self._size
    def weight(self):
        return self._weight
    def touch(self):
        self.count += 1
        return self
total = names = 0
for i in range(1, 200001):
    it = Item(name="item%d" % i, size=i % 10)
    it.touch().touch()
    total += it.size() * it.weight() + it.count
    names += len(it.name())
print(total, names)
