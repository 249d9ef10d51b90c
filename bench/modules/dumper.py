# The python3 twin of dumper.tqk: the same records, json.dumps(indent=2).
import json, time
records = [{"id": i, "name": "item%d" % i, "tags": ["t%d" % (i % 7), "u%d" % (i % 13)]} for i in range(1, 20001)]
best = None
for _ in range(3):
    t = time.time()
    text = json.dumps(records, indent=2, sort_keys=True)
    d = time.time() - t
    best = d if best is None or d < best else best
print("dumper %.3f" % best)
