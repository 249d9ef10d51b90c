# The python3 twin of compress.tqk: the same steps through python3's zlib
# and bz2 modules (the same libraries), printed the same way.
import bz2
import os
import sys
import time
import zlib

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    name = os.path.basename(path)
    t = time.time()
    z = zlib.compress(data)
    print("%s zlib-compress %.3f %d" % (name, time.time() - t, len(z)))
    t = time.time()
    back = zlib.decompress(z)
    print("%s zlib-decompress %.3f %d" % (name, time.time() - t, len(back)))
    assert back == data
    t = time.time()
    b = bz2.compress(data)
    print("%s bz2-compress %.3f %d" % (name, time.time() - t, len(b)))
    t = time.time()
    back = bz2.decompress(b)
    print("%s bz2-decompress %.3f %d" % (name, time.time() - t, len(back)))
    assert back == data
