# Serialising a nested structure: pickle dumps and loads of 20000 records
# (about 1.4e5 values) ten times, after building them once.
import pickle
records = [{"id": i, "name": "item%d" % i, "score": i * 0.5, "tags": ["t%d" % (i % 7), "u%d" % (i % 13)]}
           for i in range(1, 20001)]
nbytes = check = 0
for _ in range(10):
    image = pickle.dumps(records, protocol=4)
    nbytes += len(image) > 0
    back = pickle.loads(image)
    for r in back:
        check += r["id"] + len(r["tags"][1])
print(nbytes, check)
