#!/usr/bin/env python3
"""Generates the normalisation tables of Unicode::Normalize from the
Unicode character database.

Usage: gen_normalize.py UCD_DIR OUT_INC [TEST_FIXTURE]

The tables describe the characters assigned up to Unicode 5.2 (ages from
DerivedAge.txt; later characters have no data).  OUT_INC is C++ source
that the module includes: three-level tables (17 planes, 256 rows, 256
cells) of combining classes, full canonical and full compatibility
decompositions (UTF-8 strings, stored once and shared) and the canonical
composition lists of each first character, and the four character classes
(composition exclusions, singletons, non-starter decompositions, possible
second characters of a composition) as compiled range tests.

The counts of the 5.2 data are checked; any difference fails the build.

TEST_FIXTURE, when given, receives the lines of NormalizationTest.txt whose
characters are all of age 5.2 or older, as "c1;c2;c3;c4;c5" with the
characters in hexadecimal separated by spaces.
"""
import bz2
import os
import sys

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_unicore import MAX_AGE, data_lines, parse_range  # noqa: E402

PLANES = 17

# What the 5.2 data holds: cells, and the rows of each plane that has any.
EXPECT = {
    "combin": (594, {0: 33, 1: 5}),
    "canon": (2049, {0: 25, 1: 2, 2: 3}),
    "compat": (5516, {0: 41, 1: 8, 2: 3}),
    "compos": (435, {0: 22, 1: 2}),
}
EXPECT_PAIRS = 1012
EXPECT_LONGEST_LIST = 19
EXPECT_EXCLUSIONS = 81
EXPECT_SINGLETONS = 1033
EXPECT_NONSTARTERS = [0x344, 0xF73, 0xF75, 0xF81]
EXPECT_COMP2ND = 103
EXPECT_COMPAT_DIFFERS = [0x385, 0x3D3, 0x3D4, 0x1E9B, 0x1FC1, 0x1FCD, 0x1FCE, 0x1FCF,
                         0x1FDD, 0x1FDE, 0x1FDF, 0x1FED, 0x1FEE, 0x1FFD, 0x2000, 0x2001]
EXPECT_LONGEST = {"canon": 12, "compat": 33}
EXPECT_CLASSES = ([1] + list(range(7, 37)) +
                  [84, 91, 103, 107, 118, 122, 129, 130, 132, 202, 214, 216, 218, 220,
                   222, 224, 226, 228, 230, 232, 233, 234, 240])

errors = []


def check(what, got, want):
    if got != want:
        errors.append("%s: %r, expected %r" % (what, got, want))


def old_ranges(ucd):
    """The ranges of code points assigned up to MAX_AGE."""
    out = []
    for f in data_lines(os.path.join(ucd, "DerivedAge.txt")):
        if tuple(int(x) for x in f[1].split(".")) <= MAX_AGE:
            out.append(parse_range(f[0]))
    return sorted(out)


def in_ranges(ranges, c):
    lo, hi = 0, len(ranges)
    while lo < hi:
        m = (lo + hi) // 2
        if ranges[m][1] < c:
            lo = m + 1
        elif ranges[m][0] > c:
            hi = m
        else:
            return True
    return False


def utf8(cps):
    return "".join(map(chr, cps)).encode("utf-8", "surrogatepass")


def merge(points):
    out = []
    for c in sorted(points):
        if out and c == out[-1][1] + 1:
            out[-1] = (out[-1][0], c)
        else:
            out.append((c, c))
    return out


def range_test(ranges):
    """A C++ expression over the U32 c that is true inside the ranges: a
    balanced tree of comparisons."""
    if not ranges:
        return "false"
    if len(ranges) <= 2:
        parts = []
        for a, b in ranges:
            if a == b:
                parts.append("c == 0x%X" % a)
            else:
                parts.append("c - 0x%X <= 0x%X" % (a, b - a))
        return " || ".join(parts)
    m = len(ranges) // 2
    return "(c < 0x%X ? (%s) : (%s))" % (ranges[m][0], range_test(ranges[:m]), range_test(ranges[m:]))


class Emitter:
    def __init__(self):
        self.out = []

    def line(self, s=""):
        self.out.append(s)

    def cells(self, decl, values):
        self.line(decl + " = {")
        for i in range(0, len(values), 8):
            self.line("    " + ", ".join(values[i:i + 8]) + ",")
        self.line("};")

    def three_level(self, root, cell_type, table, cell):
        """Leaves, row arrays and the root of one table; cell(value) gives
        a cell's initialiser, empty cells are 0 or nullptr.  cell_type is
        the type of a cell ("U8", "const char *")."""
        pointer = cell_type.endswith("*")
        empty = "nullptr" if pointer else "0"
        leaf_t = cell_type + "const" if pointer else "const " + cell_type
        rows = {}
        for c, v in table.items():
            rows.setdefault(c >> 8, {})[c & 0xFF] = v
        planes = {}
        for r in sorted(rows):
            leaf = "%s_%02x_%02x" % (root, r >> 8, r & 0xFF)
            self.cells("static %s %s[256]" % (leaf_t, leaf),
                       [cell(rows[r][i]) if i in rows[r] else empty for i in range(256)])
            planes.setdefault(r >> 8, {})[r & 0xFF] = leaf
        for p in sorted(planes):
            self.cells("static %s *const %s_%02x[256]" % (leaf_t, root, p),
                       [planes[p].get(i, "nullptr") for i in range(256)])
        self.cells("static %s *const *const %s[%d]" % (leaf_t, root, PLANES),
                   ["%s_%02x" % (root, p) if p in planes else "nullptr" for p in range(PLANES)])
        self.line()
        return {p: len(v) for p, v in planes.items()}


def c_string(b):
    return '"' + "".join("\\%03o" % x for x in b) + '"'


def main():
    ucd, out_inc = sys.argv[1], sys.argv[2]
    fixture = sys.argv[3] if len(sys.argv) > 3 else None
    ages = old_ranges(ucd)

    ccc, mapping = {}, {}
    for f in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        c = int(f[0], 16)
        if not in_ranges(ages, c):
            continue
        if int(f[3]):
            ccc[c] = int(f[3])
        if f[5]:
            d = f[5].split()
            tagged = d[0].startswith("<")
            mapping[c] = (tagged, [int(x, 16) for x in (d[1:] if tagged else d)])

    def full(c, compat):
        m = mapping.get(c)
        if m is None or (m[0] and not compat):
            return [c]
        out = []
        for x in m[1]:
            out += full(x, compat)
        return out

    canon = {c: full(c, False) for c, m in mapping.items() if not m[0]}
    compat = {c: full(c, True) for c in mapping}
    for name, table in (("canon", canon), ("compat", compat)):
        for c, d in table.items():
            classes = [ccc.get(x, 0) for x in d]
            for a, b in zip(classes, classes[1:]):
                if b and a > b:
                    errors.append("%s of U+%04X is not in canonical order" % (name, c))
        check("longest %s string" % name, max(len(utf8(d)) for d in table.values()), EXPECT_LONGEST[name])
    check("compatibility strings that differ",
          sorted(c for c in canon if canon[c] != compat[c]), EXPECT_COMPAT_DIFFERS)
    check("combining classes", sorted(set(ccc.values())), EXPECT_CLASSES)

    exclusions = [parse_range(f[0])[0] for f in data_lines(os.path.join(ucd, "CompositionExclusions.txt"))]
    exclusions = sorted(c for c in exclusions if in_ranges(ages, c))
    check("composition exclusions", len(exclusions), EXPECT_EXCLUSIONS)
    singletons = sorted(c for c, (t, d) in mapping.items() if not t and len(d) == 1)
    check("singletons", len(singletons), EXPECT_SINGLETONS)
    nonstarters = sorted(c for c, (t, d) in mapping.items() if not t and len(d) > 1 and ccc.get(d[0], 0))
    check("non-starter decompositions", nonstarters, EXPECT_NONSTARTERS)

    lists = {}
    for c, (t, d) in mapping.items():
        if not t and len(d) == 2 and not ccc.get(d[0], 0):
            lists.setdefault(d[0], []).append((d[1], c))
    for first in lists:
        lists[first].sort()
    check("composition pairs", sum(len(v) for v in lists.values()), EXPECT_PAIRS)
    check("longest composition list", max(len(v) for v in lists.values()), EXPECT_LONGEST_LIST)
    if (0x110BA, 0x1109A) not in lists.get(0x11099, []):
        errors.append("the Kaithi composition U+1109A is missing")
    excluded = set(exclusions)
    comp2nd = {s for v in lists.values() for s, comp in v if comp not in excluded}
    comp2nd |= set(range(0x1161, 0x1176)) | set(range(0x11A8, 0x11C3))
    check("possible second characters", len(comp2nd), EXPECT_COMP2ND)

    # Every decomposition string once, both tables pointing into one pool.
    pool, offsets = bytearray(), {}

    def string_cell(d):
        b = utf8(d)
        if b not in offsets:
            offsets[b] = len(pool)
            pool.extend(b + b"\0")
        return "UNF_strings + %d" % offsets[b]

    for d in list(canon.values()) + list(compat.values()):
        string_cell(d)

    e = Emitter()
    e.line("// Generated from the Unicode character database (characters up to")
    e.line("// Unicode 5.2) by tools/gen_normalize.py: do not edit.")
    e.line()
    e.line("static const char UNF_strings[] =")
    for i in range(0, len(pool), 24):
        e.line("    " + c_string(pool[i:i + 24]))
    e.line("    ;")
    e.line()
    rows = {"combin": e.three_level("UNF_combin", "U8", ccc, lambda v: str(v))}
    rows["canon"] = e.three_level("UNF_canon", "const char *", canon, string_cell)
    rows["compat"] = e.three_level("UNF_compat", "const char *", compat, string_cell)
    for first in sorted(lists):
        pairs = ["{0x%X, 0x%X}" % p for p in lists[first]] + ["{0, 0}"]
        e.cells("static const UNF_complist UNF_complist_%06x[]" % first, pairs)
    e.line()
    rows["compos"] = e.three_level("UNF_compos", "const UNF_complist *", {f: f for f in lists},
                                   lambda f: "UNF_complist_%06x" % f)
    for name, table in (("combin", ccc), ("canon", canon), ("compat", compat), ("compos", lists)):
        check("%s cells" % name, (len(table), rows[name]), EXPECT[name])

    # Below these no character is a mark or the second of a pair: the
    # fast paths of the module step over them without a lookup.
    e.line("constexpr U32 UNF_first_mark = 0x%X;" % min(ccc))
    e.line("constexpr U32 UNF_first_second = 0x%X;" % min(s for v in lists.values() for s, _ in v))
    e.line()
    for name, points in (("exclusion", exclusions), ("singleton", singletons),
                         ("nonstdecomp", nonstarters), ("comp2nd", comp2nd)):
        e.line("static inline bool unf_is_%s(U32 c)" % name)
        e.line("{")
        e.line("    return %s;" % range_test(merge(points)))
        e.line("}")
        e.line()

    if errors:
        for msg in errors:
            sys.stderr.write("gen_normalize.py: %s\n" % msg)
        sys.stderr.write("gen_normalize.py: the character database does not give the 5.2 tables\n")
        sys.exit(1)

    tmp = out_inc + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(e.out) + "\n")
    os.replace(tmp, out_inc)

    if fixture:
        write_fixture(ucd, ages, fixture)


def write_fixture(ucd, ages, path):
    plain = os.path.join(ucd, "NormalizationTest.txt")
    if os.path.exists(plain):
        f = open(plain, encoding="utf-8")
    else:
        f = bz2.open(plain + ".bz2", "rt", encoding="utf-8")
    out = []
    with f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line or line.startswith("@"):
                continue
            cols = [c.strip() for c in line.split(";")][:5]
            if all(in_ranges(ages, int(x, 16)) for c in cols for x in c.split()):
                out.append(";".join(cols))
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".tmp", "w") as g:
        g.write("\n".join(out) + "\n")
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
