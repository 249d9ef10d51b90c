#!/usr/bin/env python3
"""Writes the warnings module from its body and the category list.

usage: gen_warnings.py CATEGORIES BODY OUTPUT

CATEGORIES holds "number name" lines (numbers 0.. without gaps); BODY is the
module's code with a line "#@TABLES@" where the tables go: %Offsets (the bit
index of each category's "on" bit), %Bits (its "on" bits), %DeadBits (its
"fatal" bits), $All (the bits of "all" itself), $NONE, $BYTES and
$LAST_BIT.  Category 0, "all", gets every
category's bits.
"""
import sys

from genfile import write_if_changed


def lit(mask):
    return '"' + "".join("\\x%02x" % b for b in mask) + '"'


def main():
    cats = []
    with open(sys.argv[1]) as fh:
        for line in fh:
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            num, name = int(line[0]), line[1]
            if num != len(cats):
                sys.exit("gen_warnings: category %d out of order" % num)
            if name in cats:
                sys.exit("gen_warnings: duplicate category " + name)
            cats.append(name)
    nbytes = (2 * len(cats) + 7) // 8

    def mask(bits):
        m = bytearray(nbytes)
        for i in bits:
            m[i >> 3] |= 1 << (i & 7)
        return bytes(m)

    out = ["our $BYTES = %d;" % nbytes, "our $LAST_BIT = %d;" % (2 * len(cats)),
           "our $NONE = %s;" % lit(bytes(nbytes)),
           "# Bits 0 and 1: the \"all\" category itself.",
           "our $All = %s;" % lit(mask([0, 1])[:1]), "our %Offsets = ("]
    out += ["    '%s' => %d," % (n, 2 * i) for i, n in enumerate(cats)]
    out += [");", "our %Bits = ("]
    for i, n in enumerate(cats):
        bits = range(0, 2 * len(cats), 2) if i == 0 else [2 * i]
        out.append("    '%s' => %s," % (n, lit(mask(bits))))
    out += [");", "our %DeadBits = ("]
    for i, n in enumerate(cats):
        bits = range(1, 2 * len(cats), 2) if i == 0 else [2 * i + 1]
        out.append("    '%s' => %s," % (n, lit(mask(bits))))
    out.append(");")

    with open(sys.argv[2]) as fh:
        body = fh.read()
    if "#@TABLES@\n" not in body:
        sys.exit("gen_warnings: no #@TABLES@ line in " + sys.argv[2])
    text = body.replace("#@TABLES@\n", "\n".join(out) + "\n")
    write_if_changed(sys.argv[3], text)


if __name__ == "__main__":
    main()
