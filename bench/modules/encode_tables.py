# The python3 twin of encode_tables.tqk: the same texts, the same steps
# (python3's codecs cp1252, euc_jp and big5 for the three tables).
import time

n = 400_000
text = {
    'cp1252': "Cr\u00e8me br\u00fbl\u00e9e \u20ac12, na\u00efve \u2013 \u201cquoted\u201d text.\n" * n,
    'euc-jp': ("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3001\u6f22\u5b57"
               "\u3068\u304b\u306a text 123\u3002\n") * n,
    'big5-eten': ("\u4e2d\u6587\u7e41\u9ad4\u5b57\u6e2c\u8a66\uff0c\u9019\u662f"
                  "\u4e00\u6bb5\u6587\u5b57\u3002 abc\n") * n,
}
codec = {'cp1252': 'cp1252', 'euc-jp': 'euc_jp', 'big5-eten': 'big5'}
took, made = {}, {}
for name in sorted(text):
    t0 = time.perf_counter()
    data = text[name].encode(codec[name])
    took[name + '-encode'] = time.perf_counter() - t0
    made[name + '-encode'] = len(data)
    t0 = time.perf_counter()
    back = data.decode(codec[name])
    took[name + '-decode'] = time.perf_counter() - t0
    made[name + '-decode'] = len(back)
    if back != text[name]:
        raise SystemExit(name + " round trip differs")
for step in sorted(took):
    print("%s %.3f %d" % (step, took[step], made[step]))
