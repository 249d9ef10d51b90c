# A tokenizer and recursive parser of JSON-like text, with \G//gc patterns
# and substr; the parsed records are then summed up.
import re
names = "alpha beta gamma delta epsilon zeta eta theta iota kappa".split()
recs = []
for i in range(1, 6001):
    n = names[i % 10]
    tags = ['"t%d"' % ((i * t) % 37) for t in range(1, 2 + i % 4)]
    recs.append('{"id": %d, "name": "%s \\"%d\\"", "price": %.2f, "ok": %s, '
                '"tags": [%s], "dims": {"w": %d, "h": %d, "d": [%d, %d, -%d.5e1]}, "note": null}'
                % (i, n, i, i * 1.25 / 7, 'true' if i % 3 else 'false', ', '.join(tags),
                   i % 100, i % 71, i % 5, i % 9, i % 4))
text = "[\n  " + ",\n  ".join(recs) + "\n]\n"

WS = re.compile(r'\s+')
WS0 = re.compile(r'\s*')
KEY = re.compile(r'\s*"((?:[^"\\]|\\.)*)"\s*:')
STR = re.compile(r'"((?:[^"\\]|\\.)*)"')
NUM = re.compile(r'(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)')
ESC = re.compile(r'\\(.)')
pos = 0


def fail():
    raise ValueError("parse error at %d" % pos)


def skip(rx):
    global pos
    m = rx.match(text, pos)
    if m:
        pos = m.end()


def lit(s):
    global pos
    if text.startswith(s, pos):
        pos += len(s)
        return True
    return False


def num(s):
    try:
        return int(s)
    except ValueError:
        return float(s)


def value():
    global pos
    skip(WS)
    c = text[pos:pos + 1]
    if c == '{':
        pos += 1
        h = {}
        skip(WS)
        if lit('}'):
            return h
        while True:
            m = KEY.match(text, pos)
            if not m:
                fail()
            pos = m.end()
            k = m.group(1)
            h[k] = value()
            skip(WS0)
            if lit(','):
                continue
            if lit('}'):
                break
            fail()
        return h
    if c == '[':
        pos += 1
        a = []
        skip(WS)
        if lit(']'):
            return a
        while True:
            a.append(value())
            skip(WS0)
            if lit(','):
                continue
            if lit(']'):
                break
            fail()
        return a
    if c == '"':
        m = STR.match(text, pos)
        if not m:
            fail()
        pos = m.end()
        s = m.group(1)
        if '\\' in s:
            s = ESC.sub(r'\1', s)
        return s
    m = NUM.match(text, pos)
    if m:
        pos = m.end()
        return num(m.group(1))
    if lit('true'):
        return 1
    if lit('false'):
        return 0
    if lit('null'):
        return None
    fail()


n = ids = price = ok = tags = dims = namelen = 0
tagset = {}
for rnd in range(2):
    pos = 0
    data = value()
    for r in data:
        n += 1
        ids += r['id']
        price += r['price']
        if r['ok']:
            ok += 1
        tags += len(r['tags'])
        for t in r['tags']:
            tagset[t] = tagset.get(t, 0) + 1
        dims += r['dims']['w'] * r['dims']['h'] + r['dims']['d'][2]
        namelen += len(r['name'])
print("%d %d %.2f %d %d %d %g %d" % (n, ids, price, ok, tags, len(tagset), dims, namelen))
