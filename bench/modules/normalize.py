# The python3 twin of normalize.tqk: the same text, unicodedata.normalize.
import hashlib, os, time, unicodedata
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "normalize.txt"), encoding="utf-8") as f:
    sample = f.read()
reps = int(50 * 1024 * 1024 / (len(sample) * 1.6))
text = sample * reps
for name, form in (("nfc", "NFC"), ("nfd", "NFD")):
    best = None
    for _ in range(3):
        t = time.time()
        out = unicodedata.normalize(form, text)
        d = time.time() - t
        best = d if best is None or d < best else best
    print("%s %.3f %s" % (name, best, hashlib.md5(out.encode("utf-8")).hexdigest()))
