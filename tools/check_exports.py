#!/usr/bin/env python3
"""Checks that a binary exports every name listed in a file.

usage: check_exports.py BINARY NAMES_FILE

NAMES_FILE has one name per line; lines starting with "#" are comments.
Prints the missing names and exits 1 when there are any.
"""
import subprocess
import sys


def main():
    binary, names_file = sys.argv[1], sys.argv[2]
    out = subprocess.run(["nm", "-D", "--defined-only", binary], capture_output=True, text=True, check=True).stdout
    exported = {line.split()[-1] for line in out.splitlines() if line.strip()}
    with open(names_file) as f:
        wanted = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    missing = [n for n in wanted if n not in exported]
    for n in missing:
        print("not exported:", n)
    print("%d of %d names exported" % (len(wanted) - len(missing), len(wanted)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
