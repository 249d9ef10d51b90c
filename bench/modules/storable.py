# The python3 twin of storable.tqk: the same records through pickle
# protocol 4 (dumps + loads), timed twice to line up with its two cases.
import pickle, time
records = [{"id": i, "name": "item%d" % i, "score": i * 0.5, "tags": ["t%d" % (i % 7), "u%d" % (i % 13)]}
           for i in range(1, 20001)]
for name in ("nfreeze", "freeze"):
    best = None
    for _ in range(5):
        t = time.time()
        back = pickle.loads(pickle.dumps(records, protocol=4))
        d = time.time() - t
        best = d if best is None or d < best else best
    check = 0
    for r in back:
        check += r["id"] + len(r["name"]) + r["score"] + len(r["tags"][1])
    print("%s %.3f %d %s" % (name, best, len(back), ("%d" % check) if check == int(check) else check))
