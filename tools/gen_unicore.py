#!/usr/bin/env python3
"""Generates the Unicode property and case-mapping tables that
utf8::SWASHNEW loads, from the Unicode character database.

Usage: gen_unicore.py UCD_DIR OUT_DIR

The tables describe the characters assigned up to Unicode 5.2 (the age of
each character comes from DerivedAge.txt; later characters count as
unassigned).  Each table is a file OUT_DIR/unicore/<Kind>/<Name>.tq that,
run with `do`, returns its definition as text: one line per range, start
and end in hexadecimal separated by a tab, and for the mappings a third
column with the value of the start.  The mapping files also fill the
utf8::ToSpec* hashes with the multi-character mappings.  The index
OUT_DIR/unicore/Index.tq returns a hash from the loose form of every
property name (lower case, without spaces, "_" and "-") to its file.
"""
import os
import sys

MAX_CP = 0x10FFFF
MAX_AGE = (5, 2)


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [x.strip() for x in line.split(";")]


def parse_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    v = int(text, 16)
    return v, v


def normalize(ranges):
    """Sorts and merges a list of (start, end) pairs."""
    out = []
    for a, b in sorted(ranges):
        if out and a <= out[-1][1] + 1:
            if b > out[-1][1]:
                out[-1] = (out[-1][0], b)
        else:
            out.append((a, b))
    return out


def intersect(x, y):
    out, i, j = [], 0, 0
    while i < len(x) and j < len(y):
        a = max(x[i][0], y[j][0])
        b = min(x[i][1], y[j][1])
        if a <= b:
            out.append((a, b))
        if x[i][1] < y[j][1]:
            i += 1
        else:
            j += 1
    return out


def complement(x):
    out, prev = [], 0
    for a, b in x:
        if a > prev:
            out.append((prev, a - 1))
        prev = b + 1
    if prev <= MAX_CP:
        out.append((prev, MAX_CP))
    return out


def union(*lists):
    allr = []
    for l in lists:
        allr.extend(l)
    return normalize(allr)


def minus(x, y):
    return intersect(x, complement(y))


def loose(name):
    return "".join(c for c in name.lower() if c not in " _-\t")


def main():
    ucd, out = sys.argv[1], sys.argv[2]
    root = os.path.join(out, "unicore")

    # Characters assigned by 5.2.
    assigned = []
    for f in data_lines(os.path.join(ucd, "DerivedAge.txt")):
        major, minor = (int(x) for x in f[1].split("."))
        if (major, minor) <= MAX_AGE:
            assigned.append(parse_range(f[0]))
    assigned = normalize(assigned)

    def in_52(ranges):
        return intersect(normalize(ranges), assigned)

    # General categories and simple case mappings from UnicodeData.txt.
    gc = {}
    upper, lower, title = {}, {}, {}
    first = None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            name, cat = fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            start = first if name.endswith(", Last>") else cp
            first = None
            gc.setdefault(cat, []).append((start, cp))
            if fields[12]:
                upper[cp] = int(fields[12], 16)
            if fields[13]:
                lower[cp] = int(fields[13], 16)
            if fields[14]:
                title[cp] = int(fields[14], 16)
            elif fields[12]:
                title[cp] = int(fields[12], 16)
    for k in list(gc):
        gc[k] = in_52(gc[k])
    gc["Cn"] = complement(assigned)
    groups = {}
    for k, v in gc.items():
        groups.setdefault(k[0], []).extend(v)
    for k, v in groups.items():
        gc[k] = normalize(v)
    gc["LC"] = union(gc.get("Lu", []), gc.get("Ll", []), gc.get("Lt", []))

    def prop_file(name):
        props = {}
        for f in data_lines(os.path.join(ucd, name)):
            props.setdefault(f[1], []).append(parse_range(f[0]))
        return {k: in_52(v) for k, v in props.items()}

    binary = {}
    binary.update(prop_file("PropList.txt"))
    for k, v in prop_file("DerivedCoreProperties.txt").items():
        if len(v) or k not in binary:
            binary[k] = v
    scripts = prop_file("Scripts.txt")
    gcb = prop_file(os.path.join("auxiliary", "GraphemeBreakProperty.txt"))
    hst = prop_file("HangulSyllableType.txt")

    blocks = []
    for f in data_lines(os.path.join(ucd, "Blocks.txt")):
        a, b = parse_range(f[0])
        if intersect([(a, b)], assigned):
            blocks.append((f[1], [(a, b)]))

    # Value and property aliases.
    value_alias = {}
    for f in data_lines(os.path.join(ucd, "PropertyValueAliases.txt")):
        value_alias.setdefault(f[0], []).append(f[1:])
    prop_alias = {}
    for f in data_lines(os.path.join(ucd, "PropertyAliases.txt")):
        prop_alias[f[1]] = [f[0]] + f[2:]

    tables = {}  # path -> ranges
    index = {}   # loose name -> path

    def add(path, ranges, *names):
        tables[path] = ranges
        for n in names:
            index.setdefault(loose(n), path)

    for cat, ranges in gc.items():
        path = "Gc/" + cat
        names = [cat]
        for al in value_alias.get("gc", []):
            if al[0] == cat:
                names += al[1:]
        if cat == "LC":
            names.append("L&")
        full = []
        for n in names:
            full += [n, "gc=" + n, "generalcategory=" + n, "category=" + n]
        add(path, ranges, *full)

    for sc, ranges in scripts.items():
        if not ranges:
            continue
        names = [sc]
        for al in value_alias.get("sc", []):
            if sc in al:
                names += al
        full = []
        for n in names:
            full += [n, "sc=" + n, "script=" + n]
        add("Sc/" + loose(sc), ranges, *full)

    for name, ranges in blocks:
        full = ["In" + name, "blk=" + name, "block=" + name]
        add("Blk/" + loose(name), in_52(ranges), *full)

    for name, ranges in binary.items():
        names = [name] + prop_alias.get(name, [])
        add("Bin/" + loose(name), ranges, *names)

    for name, ranges in gcb.items():
        add("Gcb/" + loose(name), ranges, "GCB=" + name, "GraphemeClusterBreak=" + name)
    hangul = []
    for name, ranges in hst.items():
        add("Hst/" + loose(name), ranges, "HST=" + name, "HangulSyllableType=" + name)
        hangul += ranges
    add("Hst/notapplicable", complement(normalize(hangul)), "HST=NA", "HST=Not_Applicable",
        "HangulSyllableType=Not_Applicable")

    def r(lo, hi=None):
        return [(lo, lo if hi is None else hi)]

    alpha = binary.get("Alphabetic", [])
    nd = gc.get("Nd", [])
    white = binary.get("White_Space", [])
    ascii_punct = normalize(r(0x21, 0x2F) + r(0x3A, 0x40) + r(0x5B, 0x60) + r(0x7B, 0x7E))
    blank = union(r(0x09), gc.get("Zs", []))
    graph = minus(assigned, union(white, gc.get("Cc", []), gc.get("Cs", [])))
    posix = {
        "Word": union(alpha, gc.get("M", []), nd, gc.get("Pc", [])),
        "Alnum": union(alpha, nd),
        "Alpha": alpha,
        "ASCII": r(0, 0x7F),
        "Cntrl": gc.get("Cc", []),
        "Digit": nd,
        "Graph": graph,
        "Print": minus(union(graph, blank), gc.get("Cc", [])),
        "Punct": union(gc.get("P", []), ascii_punct),
        "Lower": binary.get("Lowercase", []),
        "Upper": binary.get("Uppercase", []),
        "XDigit": binary.get("Hex_Digit", []),
        "Space": white,
        "SpaceTarq": minus(white, r(0x0B)),
        "Blank": blank,
        "HorizSpace": blank,
        "VertSpace": union(r(0x0A, 0x0D), r(0x85), r(0x2028, 0x2029)),
        "TarqSpace": normalize(r(0x09, 0x0A) + r(0x0C, 0x0D) + r(0x20)),
        "TarqWord": normalize(r(0x30, 0x39) + r(0x41, 0x5A) + r(0x5F) + r(0x61, 0x7A)),
        "Uppercase": binary.get("Uppercase", []),
        "Lowercase": binary.get("Lowercase", []),
    }
    # Each class answers with and without its "Is"; a name that is also a
    # property or category (Alpha, Space, Punct ...) keeps that meaning
    # without the prefix.  The POSIX classes have ASCII-only forms too.
    for name, ranges in posix.items():
        add("Is/" + name, ranges, "Is" + name, name)
    for name in ("Alnum", "Alpha", "ASCII", "Blank", "Cntrl", "Digit", "Graph", "Lower", "Print",
                 "Punct", "Space", "Upper", "Word", "XDigit"):
        add("Is/Posix" + name, intersect(posix[name], r(0, 0x7F)), "IsPosix" + name, "Posix" + name)
    extend = union(gcb.get("Extend", []), gcb.get("SpacingMark", []))
    add("Is/XBegin", complement(extend), "_X_Begin")
    add("Is/XExtend", extend, "_X_Extend")
    add("Is/XLVLVTV", union(gcb.get("LV", []), gcb.get("LVT", []), gcb.get("V", [])), "_X_LV_LVT_V")
    add("Is/Any", r(0, MAX_CP), "Any", "All")
    add("Is/Assigned", assigned, "Assigned")
    add("Is/IdStart", binary.get("ID_Start", []), "IdStart")
    add("Is/IdContinue", binary.get("ID_Continue", []), "IdContinue")

    def write_list(ranges):
        return "".join("%04X\t%04X\n" % (a, b) if a != b else "%04X\n" % a for a, b in ranges)

    def write(path, body):
        full = os.path.join(root, path + ".tq")
        os.makedirs(os.path.dirname(full), exist_ok=True)
        tmp = full + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("# Generated from the Unicode character database; do not edit.\n")
            f.write(body)
        os.replace(tmp, full)

    for path, ranges in tables.items():
        write(path, "return <<'END';\n" + write_list(ranges) + "END\n")

    # Mappings: simple ones as ranges of consecutive values, the
    # multi-character ones into the special hashes.
    fold = {}
    special_fold = {}
    for f in data_lines(os.path.join(ucd, "CaseFolding.txt")):
        cp, status = int(f[0], 16), f[1]
        chars = [int(x, 16) for x in f[2].split()]
        if status in ("C", "S"):
            fold[cp] = chars[0]
        elif status == "F":
            special_fold[cp] = chars
    special = {"Upper": {}, "Lower": {}, "Title": {}}
    for f in data_lines(os.path.join(ucd, "SpecialCasing.txt")):
        if len(f) > 4 and f[4]:
            continue  # conditional mappings are not applied
        cp = int(f[0], 16)
        for key, col in (("Lower", 1), ("Title", 2), ("Upper", 3)):
            chars = [int(x, 16) for x in f[col].split()]
            if len(chars) > 1:
                special[key][cp] = chars
    special["Fold"] = special_fold

    def is_assigned(cp):
        return bool(intersect([(cp, cp)], assigned))

    def esc(chars):
        data = "".join(chr(c) for c in chars).encode("utf-8")
        if len(chars) == 1 and chars[0] < 0x100:
            data = bytes([chars[0]])
        return '"' + "".join("\\x%02X" % b for b in data) + '"'

    def utf8_key(cp):
        return '"' + "".join("\\x%02X" % b for b in chr(cp).encode("utf-8")) + '"'

    for key, simple in (("Upper", upper), ("Lower", lower), ("Title", title), ("Fold", fold)):
        lines = []
        run = None
        for cp in sorted(simple):
            if not is_assigned(cp):
                continue
            v = simple[cp]
            if run and cp == run[1] + 1 and v == run[2] + (cp - run[0]):
                run[1] = cp
            else:
                if run:
                    lines.append(run)
                run = [cp, cp, v]
        if run:
            lines.append(run)
        body = "%%utf8::ToSpec%s = (\n" % key
        for cp in sorted(special[key]):
            if is_assigned(cp):
                body += "    %s => %s,\n" % (utf8_key(cp), esc(special[key][cp]))
        body += ");\nreturn <<'END';\n"
        body += "".join("%04X\t%04X\t%04X\n" % (a, b, v) if a != b else "%04X\t\t%04X\n" % (a, v)
                        for a, b, v in lines)
        body += "END\n"
        write("To/" + key, body)
        index[loose("To" + key)] = "To/" + key

    # Character names, for \N{NAME}: lines "CODE\tNAME" after a newline,
    # so that "\tNAME\n" finds a name and "\nCODE\t" a code.
    names = []
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            if fields[1].startswith("<"):
                continue
            cp = int(fields[0], 16)
            if is_assigned(cp):
                names.append((cp, fields[1]))
    for f in data_lines(os.path.join(ucd, "NameAliases.txt")):
        cp = int(f[0], 16)
        if is_assigned(cp) and (len(f) < 3 or f[2] in ("correction", "control")):
            names.append((cp, f[1]))
    write("Name", "return <<'END';\n\n" + "".join("%04X\t%s\n" % n for n in names) + "END\n")

    body = "return {\n" + "".join("    '%s' => '%s',\n" % (k, v) for k, v in sorted(index.items())) + "};\n"
    write("Index", body)
    with open(os.path.join(root, ".stamp"), "w") as f:
        f.write("%d tables\n" % len(tables))


if __name__ == "__main__":
    main()
