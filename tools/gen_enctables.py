#!/usr/bin/env python3
"""Generates the table data of one Encode table module.

    gen_enctables.py MODULE OUT.cpp CHARMAPS_DIR FONT_ENCODINGS_DIR UCONV [MAPS.txt]

MODULE is Byte, JP, CN, KR, TW, Symbol or EBCDIC.  The mappings come from
the system's locale charmaps (gzipped `<Uxxxx> /xNN` lines), from the X11
font encoding files (the 94x94 raw sets and the Adobe sets) and, for a few
vendor sets neither has, from the converters of the ICU command-line tool,
probed byte sequence by byte sequence.  The output is one C++ source: the
pages of every encoding (the table format of encode.h), one `enctable` of
output sequences, the records, and the module's boot function, which registers
them in order.  It fails (exit status 1) when a source is missing
or does not give a table the engine can walk.

MAPS.txt, when given, receives every mapping the tables hold, for the
tests: lines "NAME BYTES CODEPOINTS HOW" in hexadecimal (code points
joined by "+"), HOW "e" when the encoder writes these bytes for the code
point and "d" when they only decode to it.
"""

import gzip
import os
import re
import subprocess
import sys

# Every encoding of a module, in order of registration:
# (name, source, replacement).  A source is ('charmap', FILE), ('font',
# FILE, FORM[, FIXES]) for a font encoding file (FORM 'single' or '94x94';
# FIXES: code => code point, mended entries) or ('icu', CONVERTER).  The
# replacement is b'?' unless given: 'fullwidth' is the set's own
# full-width question mark, 'inverted' its inverted question mark (both
# bytes of a raw double-byte set).  Sets that none of the sources covers
# are in MISSING: they are left out, and Encode does not know them.
MODULES = {
    'Byte': ('2.04', [
        # The font file's unicode section gives 0xA9 the code point of 0x27
        # (U+2019); its own glyph name for 0xA9 is quotesingle, U+0027.
        ('AdobeStandardEncoding', ('font', 'adobe-standard', 'single', {0xA9: 0x27}), None),
        ('MacCentralEurRoman', ('charmap', 'MAC-CENTRALEUROPE'), None),
        ('MacCyrillic', ('charmap', 'MAC-CYRILLIC'), None),
        ('MacGreek', ('icu', 'x-mac-greek'), None),
        ('MacIcelandic', ('charmap', 'MAC-IS'), None),
        ('MacRoman', ('charmap', 'MACINTOSH'), None),
        ('MacSami', ('charmap', 'MAC-SAMI'), None),
        ('MacTurkish', ('icu', 'x-mac-turkish'), None),
        ('MacUkrainian', ('charmap', 'MAC-UK'), None),
        ('cp1006', ('icu', 'ibm-1006'), None),
        ('cp1250', ('charmap', 'CP1250'), None),
        ('cp1251', ('charmap', 'CP1251'), None),
        ('cp1252', ('charmap', 'CP1252'), None),
        ('cp1253', ('charmap', 'CP1253'), None),
        ('cp1254', ('charmap', 'CP1254'), None),
        ('cp1255', ('charmap', 'CP1255'), None),
        ('cp1256', ('charmap', 'CP1256'), None),
        ('cp1257', ('charmap', 'CP1257'), None),
        ('cp1258', ('charmap', 'CP1258'), None),
        ('cp424', ('charmap', 'IBM424'), b'\x6f'),
        ('cp437', ('charmap', 'IBM437'), None),
        ('cp737', ('charmap', 'CP737'), None),
        ('cp775', ('charmap', 'CP775'), None),
        ('cp850', ('charmap', 'IBM850'), None),
        ('cp852', ('charmap', 'IBM852'), None),
        ('cp855', ('charmap', 'IBM855'), None),
        ('cp856', ('charmap', 'IBM856'), None),
        ('cp857', ('charmap', 'IBM857'), None),
        ('cp858', ('charmap', 'IBM858'), None),
        ('cp860', ('charmap', 'IBM860'), None),
        ('cp861', ('charmap', 'IBM861'), None),
        ('cp862', ('charmap', 'IBM862'), None),
        ('cp863', ('charmap', 'IBM863'), None),
        ('cp864', ('charmap', 'IBM864'), None),
        ('cp865', ('charmap', 'IBM865'), None),
        ('cp866', ('charmap', 'IBM866'), None),
        ('cp869', ('charmap', 'IBM869'), None),
        ('cp874', ('charmap', 'IBM874'), None),
        ('hp-roman8', ('charmap', 'HP-ROMAN8'), None),
        ('iso-8859-2', ('charmap', 'ISO-8859-2'), None),
        ('iso-8859-3', ('charmap', 'ISO-8859-3'), None),
        ('iso-8859-4', ('charmap', 'ISO-8859-4'), None),
        ('iso-8859-5', ('charmap', 'ISO-8859-5'), None),
        ('iso-8859-6', ('charmap', 'ISO-8859-6'), None),
        ('iso-8859-7', ('charmap', 'ISO-8859-7'), None),
        ('iso-8859-8', ('charmap', 'ISO-8859-8'), None),
        ('iso-8859-9', ('charmap', 'ISO-8859-9'), None),
        ('iso-8859-10', ('charmap', 'ISO-8859-10'), None),
        ('iso-8859-11', ('charmap', 'ISO-8859-11'), None),
        ('iso-8859-13', ('charmap', 'ISO-8859-13'), None),
        ('iso-8859-14', ('charmap', 'ISO-8859-14'), None),
        ('iso-8859-15', ('charmap', 'ISO-8859-15'), None),
        ('iso-8859-16', ('charmap', 'ISO-8859-16'), None),
        ('koi8-r', ('charmap', 'KOI8-R'), None),
        ('koi8-u', ('charmap', 'KOI8-U'), None),
        ('nextstep', ('charmap', 'NEXTSTEP'), None),
        ('viscii', ('charmap', 'VISCII'), None),
    ]),
    'JP': ('2.04', [
        ('jis0201-raw', ('charmap', 'JIS_X0201'), None),
        ('jis0208-raw', ('font', 'large/jisx0208.1990-0', '94x94'), 'fullwidth'),
        ('euc-jp', ('charmap', 'EUC-JP'), None),
        ('cp932', ('charmap', 'WINDOWS-31J'), None),
        ('jis0212-raw', ('font', 'large/jisx0212.1990-0', '94x94'), 'inverted'),
        ('shiftjis', ('charmap', 'SHIFT_JIS'), None),
    ]),
    'CN': ('2.03', [
        ('euc-cn', ('charmap', 'GB2312'), None),
        ('cp936', ('icu', 'windows-936-2000'), None),
        ('gb2312-raw', ('font', 'large/gb2312.1980-0', '94x94'), 'fullwidth'),
    ]),
    'KR': ('2.03', [
        ('ksc5601-raw', ('font', 'large/ksc5601.1987-0', '94x94'), 'fullwidth'),
        ('johab', ('charmap', 'JOHAB'), None),
        ('euc-kr', ('charmap', 'EUC-KR'), None),
        ('cp949', ('charmap', 'CP949'), None),
    ]),
    'TW': ('2.03', [
        ('big5-hkscs', ('charmap', 'BIG5-HKSCS'), None),
        ('cp950', ('icu', 'windows-950-2000'), None),
        ('big5-eten', ('charmap', 'BIG5'), None),
    ]),
    'Symbol': ('2.02', [
        ('AdobeSymbol', ('font', 'adobe-symbol', 'single'), None),
        ('AdobeZdingbat', ('font', 'adobe-dingbats', 'single'), None),
        ('dingbats', ('font', 'adobe-dingbats', 'single'), None),
        ('symbol', ('font', 'adobe-symbol', 'single'), None),
    ]),
    'EBCDIC': ('2.02', [
        ('cp1026', ('charmap', 'IBM1026'), b'\x6f'),
        ('cp1047', ('charmap', 'IBM1047'), b'\x6f'),
        ('cp37', ('charmap', 'IBM037'), b'\x6f'),
        ('cp500', ('charmap', 'IBM500'), b'\x6f'),
        ('cp875', ('charmap', 'IBM875'), b'\x6f'),
    ]),
}


MISSING = {
    'Byte': ['MacArabic', 'MacCroatian', 'MacFarsi', 'MacHebrew', 'MacRomanian', 'MacRumanian',
             'MacThai', 'koi8-f'],
    'JP': ['MacJapanese'],
    'CN': ['gb12345-raw', 'iso-ir-165', 'MacChineseSimp'],
    'KR': ['MacKorean'],
    'TW': ['MacChineseTrad'],
    'Symbol': ['MacDingbats', 'MacSymbol'],
    'EBCDIC': ['posix-bc'],
}


class Failure(Exception):
    pass


# A mapping is a list of (bytes, code points, both_ways) in source order.

CHARMAP_LINE = re.compile(r'^(%IRREVERSIBLE%)?((?:<U[0-9A-Fa-f]+>)+)(?:\.\.(<U[0-9A-Fa-f]+>))?\s+((?:/x[0-9A-Fa-f]{2})+)')


def read_charmap(path):
    with gzip.open(path, 'rt', encoding='latin-1') as f:
        lines = f.read().split('\n')
    out = []
    # A few charmaps have their lines without the CHARMAP header.
    inside = not any(line.startswith('CHARMAP') for line in lines)
    for line in lines:
        if line.startswith('CHARMAP'):
            inside = True
            continue
        if line.startswith('END CHARMAP') or line.startswith('WIDTH'):
            break
        if not inside:
            continue
        m = CHARMAP_LINE.match(line)
        if not m:
            continue
        cps = [int(x, 16) for x in re.findall(r'<U([0-9A-Fa-f]+)>', m.group(2))]
        code = bytes(int(x, 16) for x in re.findall(r'/x([0-9A-Fa-f]{2})', m.group(4)))
        both = m.group(1) is None
        if m.group(3):
            last = int(m.group(3)[2:-1], 16)
            for i in range(last - cps[0] + 1):
                out.append((code[:-1] + bytes([code[-1] + i]), [cps[0] + i], both))
        else:
            out.append((code, cps, both))
    return out


def read_font_encoding(path, form, fixes):
    """The unicode mapping of an X11 font encoding file.  In a single-byte
    set a code that is neither undefined nor mapped stands for itself; in
    a 94x94 set only codes with both bytes in 0x21-0x7E count."""
    with gzip.open(path, 'rt', encoding='latin-1') as f:
        lines = f.read().split('\n')
    table = {c: c for c in range(256)} if form == 'single' else {}
    inside = False
    for line in lines:
        words = line.split('#')[0].split()
        if not words:
            continue
        if words[0] == 'STARTMAPPING':
            inside = words[1:] == ['unicode']
            continue
        if words[0] == 'ENDMAPPING':
            inside = False
            continue
        if not inside:
            continue
        if words[0] == 'UNDEFINE':
            first, last = int(words[1], 16), int(words[2] if len(words) > 2 else words[1], 16)
            for c in range(first, last + 1):
                table.pop(c, None)
            continue
        nums = [int(w, 16) for w in words]
        if len(nums) == 2:
            first, last, uni = nums[0], nums[0], nums[1]
        else:
            first, last, uni = nums
        for i in range(last - first + 1):
            table[first + i] = uni + i
    table.update(fixes)
    out = []
    for c in sorted(table):
        if form == 'single':
            if c < 0x100:
                out.append((bytes([c]), [table[c]], True))
        elif 0x21 <= c >> 8 <= 0x7E and 0x21 <= c & 0xFF <= 0x7E:
            out.append((bytes([c >> 8, c & 0xFF]), [table[c]], True))
    return out


def uconv_decode(uconv, conv, data):
    p = subprocess.run([uconv, '--no-fallback', '-f', conv, '-t', 'UTF-32BE', '--from-callback', 'substitute'],
                       input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise Failure('%s -f %s failed: %s' % (uconv, conv, p.stderr.decode(errors='replace').strip()))
    b = p.stdout
    return [int.from_bytes(b[i:i + 4], 'big') for i in range(0, len(b), 4)]


def read_icu(uconv, conv):
    """Probes every byte, then every pair after a byte that is not a
    character by itself, each followed by a newline that ends whatever
    the converter made of it."""
    out = []
    singles = [b for b in range(256) if b != 0x0A]
    res = uconv_decode(uconv, conv, b''.join(bytes([b, 0x0A]) for b in singles))
    segs = split_segments(res, len(singles), conv)
    leads = []
    for b, seg in zip(singles, segs):
        if len(seg) == 1 and seg[0] != 0xFFFD:
            out.append((bytes([b]), seg, True))
        elif b >= 0x80:
            leads.append(b)
    nl = uconv_decode(uconv, conv, b'\n')
    if nl != [0x0A]:
        raise Failure('%s: the newline does not decode to itself' % conv)
    out.append((b'\n', [0x0A], True))
    out.sort(key=lambda e: e[0])
    if leads:
        pairs = [(l, t) for l in leads for t in range(0x21, 0x100)]
        res = uconv_decode(uconv, conv, b''.join(bytes([l, t, 0x0A]) for l, t in pairs))
        for (l, t), seg in zip(pairs, split_segments(res, len(pairs), conv)):
            if len(seg) == 1 and seg[0] != 0xFFFD:
                out.append((bytes([l, t]), seg, True))
    return out


def split_segments(cps, count, conv):
    segs = [[]]
    for c in cps:
        if c == 0x0A:
            segs.append([])
        else:
            segs[-1].append(c)
    if segs[-1] == []:
        segs.pop()
    if len(segs) != count:
        raise Failure('%s: %d probes gave %d results' % (conv, count, len(segs)))
    return segs


def utf8(cps):
    return ''.join(chr(c) for c in cps).encode('utf-8', 'surrogatepass')


class Tables:
    """The pages of one deliverable and their shared output bytes."""

    def __init__(self):
        self.enctable = bytearray()
        self.runs = {}
        self.pages = []   # (name, [entry tuples]) in emission order

    def run(self, data):
        data = bytes(data)
        at = self.runs.get(data)
        if at is None:
            at = len(self.enctable)
            self.enctable += data
            self.runs[data] = at
        return at

    def build(self, root_name, mapping):
        """mapping: input bytes -> output bytes.  Returns the start page."""
        trie = {}
        for key, value in mapping.items():
            node = trie
            for i, b in enumerate(key):
                if i == len(key) - 1:
                    if b in node:
                        raise Failure('%s: %s is both a character and the start of one' % (root_name, key.hex()))
                    node[b] = value
                else:
                    nxt = node.setdefault(b, {})
                    if not isinstance(nxt, dict):
                        raise Failure('%s: %s is both a character and the start of one' % (root_name, key.hex()))
                    node = nxt
        seen = {}
        self.emit(root_name, trie, root_name, seen)
        return root_name

    def depth(self, name, node):
        """Bytes from this page to the end of every character below it."""
        ds = set()
        for v in node.values():
            ds.add(1 if not isinstance(v, dict) else 1 + self.depth(name, v))
        if len(ds) != 1:
            raise Failure('%s: characters of different lengths share a prefix' % name)
        return ds.pop()

    def emit(self, name, node, root, seen):
        # Children first, so that identical pages are found and shared.
        cells = []
        for b in range(256):
            v = node.get(b)
            if v is None:
                cells.append(None)
            elif isinstance(v, dict):
                child = self.emit('%s_%02x' % (name, b), v, root, seen)
                cells.append((1 + self.depth(name, v), child, b''))
            else:
                cells.append((1, root, v))
        entries = []
        b = 0
        while b < 256:
            c = cells[b]
            if c is None:
                b += 1
                continue
            e = b
            while (e + 1 < 256 and cells[e + 1] is not None and cells[e + 1][0] == c[0]
                   and cells[e + 1][1] == c[1] and len(cells[e + 1][2]) == len(c[2])):
                e += 1
            out = b''.join(cells[i][2] for i in range(b, e + 1))
            entries.append([b, e, c[0], c[1], len(c[2]), out])
            b = e + 1
        if not entries or entries[-1][1] != 0xFF:
            lo = entries[-1][1] + 1 if entries else 0
            entries.append([lo, 0xFF, 0, root, 0, b''])
        for e in entries:
            if e[4] > 15:
                raise Failure('%s: an output of %d bytes' % (name, e[4]))
        if name != root:
            key = tuple(tuple(e) for e in entries)
            if key in seen:
                return seen[key]
            seen[key] = name
        self.pages.append((name, [(e[0], e[1], e[4], e[2], e[3], self.run(e[5]) if e[5] else None)
                                  for e in entries]))
        return name


def stem(name):
    return name.replace('-', '_')


def fail(msg):
    sys.stderr.write('gen_enctables: %s\n' % msg)
    sys.exit(1)


def load(entry, dirs):
    name, source, _rep = entry
    charmaps, fonts, uconv = dirs
    kind = source[0]
    if kind == 'charmap':
        path = os.path.join(charmaps, source[1] + '.gz')
        if not os.path.exists(path):
            raise Failure('%s: the charmap %s is missing (install locales)' % (name, path))
        return read_charmap(path)
    if kind == 'font':
        path = os.path.join(fonts, source[1] + '.enc.gz')
        if not os.path.exists(path):
            raise Failure('%s: the font encoding %s is missing (install xfonts-encodings)' % (name, path))
        return read_font_encoding(path, source[2], source[3] if len(source) > 3 else {})
    if kind == 'icu':
        return read_icu(uconv, source[1])
    raise Failure('%s: unknown source %r' % (name, source))


def directions(name, mapping):
    """The decoding and encoding maps.  A code point with several byte
    sequences encodes to the first one that maps both ways."""
    dec, enc = {}, {}
    for code, cps, both in mapping:
        if code in dec:
            continue
        dec[code] = utf8(cps)
        if both and len(cps) == 1 and not 0xD800 <= cps[0] <= 0xDFFF:
            key = utf8(cps)
            if key not in enc:
                enc[key] = code
    if not dec:
        raise Failure('%s: no mappings' % name)
    return dec, enc


def replacement(name, rep, dec):
    if rep is None:
        return b'?'
    if isinstance(rep, bytes):
        return rep
    want = {'fullwidth': 0xFF1F, 'inverted': 0xBF}[rep]
    for code, out in dec.items():
        if out == chr(want).encode():
            return code
    raise Failure('%s: no question mark to use as its replacement' % name)


def c_bytes(data):
    parts = []
    line = ''
    for i, b in enumerate(data):
        line += '\\%03o' % b
        if len(line) >= 96:
            parts.append('"%s"' % line)
            line = ''
    if line or not parts:
        parts.append('"%s"' % line)
    return '\n'.join(parts)


def generate(module, out_path, dirs, maps_path):
    version, encodings = MODULES[module]
    tables = Tables()
    records = []
    maps = []
    for entry in encodings:
        name = entry[0]
        mapping = load(entry, dirs)
        dec, enc = directions(name, mapping)
        for code, out in dec.items():
            how = 'e' if enc.get(out) == code else 'd'
            cps = '+'.join('%X' % ord(c) for c in out.decode('utf-8', 'surrogatepass'))
            maps.append('%s %s %s %s' % (name, code.hex().upper(), cps, how))
        s = stem(name)
        dpage = tables.build('%s_utf8' % s, dec)
        epage = tables.build('utf8_%s' % s, enc)
        rep = replacement(name, entry[2], dec)
        lens = [len(k) for k in dec]
        records.append((name, s, dpage, epage, rep, min(lens), max(lens)))
    o = []
    o.append('// Generated by tools/gen_enctables.py: the tables of Encode::%s.' % module)
    o.append('#include "encode.h"\n')
    o.append('namespace {')
    o.append('const U8 enctable[%d] =' % (len(tables.enctable) + 1))
    o.append(c_bytes(tables.enctable) + ';')
    o.append('} // namespace\n')
    o.append('extern "C" {')
    for pname, _ in tables.pages:
        o.append('extern const enc_page_entry %s[];' % pname)
    for pname, entries in tables.pages:
        o.append('const enc_page_entry %s[] = {' % pname)
        for lo, hi, out_len, in_left, nxt, at in entries:
            seq = 'enctable + %d' % at if at is not None else 'nullptr'
            o.append('    {%s, %s, 0x%02X, 0x%02X, %d, %d},' % (seq, nxt, lo, hi, out_len, in_left))
        o.append('};')
    for name, s, dpage, epage, rep, lo, hi in records:
        o.append('const U8 %s_encoding_rep_character[] = {%s};' % (s, ', '.join('0x%02X' % b for b in rep)))
        o.append('const char %s_encoding_enc_name[] = "%s";' % (s, name))
        o.append('extern const enc_record %s_encoding;' % s)
        o.append('const enc_record %s_encoding = {%s, %s, %s_encoding_rep_character, %d, %d, %d, '
                 '{%s_encoding_enc_name, nullptr}};' % (s, dpage, epage, s, len(rep), lo, hi, s))
    o.append('} // extern "C"\n')
    o.append('namespace {')
    o.append('const enc_record *const records[] = {')
    for r in records:
        o.append('    &%s_encoding,' % r[1])
    o.append('    nullptr,')
    o.append('};')
    o.append('} // namespace\n')
    o.append('// Registers every encoding with Encode, in order.')
    o.append('TQ_API void boot_Encode__%s(CV *)' % module)
    o.append('{')
    o.append('    I32 ax = Tarq_xs_boot_start("%s", %d);' % (version, len(version)))
    o.append('    for (const enc_record *const *r = records; *r; r++)')
    o.append('        Encode_XSEncoding(*r);')
    o.append('    Tarq_xs_boot_end(ax);')
    o.append('}')
    write(out_path, o)
    if maps_path:
        write(maps_path, maps)


def write(path, lines):
    tmp = path + '.tmp'
    with open(tmp, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(tmp, path)


def main(argv):
    if len(argv) not in (6, 7) or argv[1] not in MODULES:
        fail('usage: gen_enctables.py MODULE OUT.cpp CHARMAPS_DIR FONT_ENCODINGS_DIR UCONV [MAPS.txt]')
    try:
        generate(argv[1], argv[2], argv[3:6], argv[6] if len(argv) > 6 else None)
    except Failure as e:
        fail(str(e))


if __name__ == '__main__':
    main(sys.argv)
