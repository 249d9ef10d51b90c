# The python3 twin of digest.tqk: the same buffer, hashlib's digests.
import hashlib, time
mb = bytes(((i * 131 + (i >> 8)) & 255) for i in range(1048576))
buf = mb * 500
for name in ('sha1', 'sha256', 'sha512', 'md5'):
    best = None
    for _ in range(3):
        t = time.time()
        h = hashlib.new(name, buf).hexdigest()
        d = time.time() - t
        best = d if best is None or d < best else best
    print("%s %.3f %s" % (name, best, h))
