# The python3 twin of mime.tqk: the same buffer, base64.b64encode and
# b64decode.
import base64, hashlib, time
mb = bytes(((i * 131 + (i >> 8)) & 255) for i in range(1048576))
buf = mb * 100
te = td = None
for _ in range(3):
    t = time.time()
    enc = base64.b64encode(buf)
    d = time.time() - t
    te = d if te is None or d < te else te
    t = time.time()
    dec = base64.b64decode(enc)
    d = time.time() - t
    td = d if td is None or d < td else td
print("encode %.3f %s" % (te, hashlib.md5(enc).hexdigest()))
print("decode %.3f %s" % (td, hashlib.md5(dec).hexdigest()))
