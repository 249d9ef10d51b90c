# Object creation and method calls.
class Point:
    def __init__(self, x, y):
        self._x = x
        self._y = y
    def x(self):
        return self._x
    def y(self):
        return self._y
    def add(self, o):
        return Point(self.x() + o.x(), self.y() + o.y())
acc = Point(0, 0)
for i in range(1, 300001):
    p = Point(i % 7, i % 11)
    acc = acc.add(p)
print(acc.x(), acc.y())
