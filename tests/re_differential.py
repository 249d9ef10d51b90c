#!/usr/bin/env python3
"""The pattern engine against python3's re, on generated patterns.

A fixed seed generates a few thousand small patterns from constructs whose
meaning is the same in both engines (literals, classes, anchors, word
boundaries, groups, alternation, greedy and lazy quantifiers, back
references to groups already closed, lookahead and fixed-length
lookbehind) and subjects over a small alphabet.  The interpreter matches
each pattern twice, once as compiled (tries, substrings and start classes
steering where the tries start) and once with alternations kept as
branches; both must give python's offsets of the match and of every group.

Usage: re_differential.py TARQ [COUNT] [SEED]
"""
import os
import random
import re
import subprocess
import sys
import tempfile

ALPHABET = "abc ab1_"


def gen_atom(r, depth, groups, closed, in_look=False):
    k = r.random()
    if depth > 2 or k < 0.45:
        return r.choice(["a", "b", "c", "ab", "ba", "abc", "[ab]", "[^a]", "[a-c]", "\\d", "\\w", "\\s", ".",
                         "\\W", "1", "_"])
    if k < 0.55 and closed:
        return "\\%d" % r.choice(closed)
    if k < 0.62:
        return r.choice(["^", "$", "\\b", "\\B"])
    # (groups inside lookarounds differ: python unsets those of a failed
    # negative one)
    if k < 0.70:
        return "(?=%s)" % gen_seq(r, depth + 1, groups, closed, True)
    if k < 0.75:
        return "(?!%s)" % gen_seq(r, depth + 1, groups, closed, True)
    if k < 0.80:
        return "(?<=%s)" % r.choice(["a", "b", "ab", "[ab]", "\\d", "a."])
    if k < 0.83:
        return "(?<!%s)" % r.choice(["a", "b", "ab", "c"])
    if k < 0.92 and not in_look:
        groups[0] += 1
        n = groups[0]
        body = gen_alt(r, depth + 1, groups, closed)
        closed.append(n)
        return "(%s)" % body
    return "(?:%s)" % gen_alt(r, depth + 1, groups, closed, in_look)


def gen_piece(r, depth, groups, closed, in_look=False):
    before = groups[0]
    atom = gen_atom(r, depth, groups, closed, in_look)
    if atom in ("^", "$", "\\b", "\\B") or atom.startswith("(?=") or atom.startswith("(?!") or atom.startswith("(?<"):
        return atom
    # (which groups of the earlier iterations a loop keeps differs when it
    # holds groups within groups)
    if groups[0] - before >= 2:
        return atom
    k = r.random()
    if k < 0.55:
        return atom
    q = r.choice(["*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}"])
    if r.random() < 0.3:
        q += "?"
    return atom + q


def gen_seq(r, depth, groups, closed, in_look=False):
    return "".join(gen_piece(r, depth, groups, closed, in_look) for _ in range(r.randint(1, 4)))


def gen_alt(r, depth, groups, closed, in_look=False):
    n = 1 if r.random() < 0.6 else r.randint(2, 4)
    alts = []
    for _ in range(n):
        # a back reference inside one alternative may not name a group of
        # another (python refuses some of those)
        mark = len(closed)
        alts.append(gen_seq(r, depth, groups, closed, in_look))
        del closed[mark:]
    return "|".join(alts)


def gen_literal_alt(r):
    words = [r.choice(["a", "b", "c", "ab", "abc", "ba", "bca", "aab", ""]) for _ in range(r.randint(2, 5))]
    pre = r.choice(["", "a", "x", "\\b", "^"])
    post = r.choice(["", "c", "$", "b+", "\\b"])
    return pre + "(?:" + "|".join(words) + ")" + post


def offsets(m):
    if not m:
        return "N"
    out = ["%d-%d" % m.span(0)]
    for i in range(1, m.re.groups + 1):
        s, e = m.span(i)
        out.append("-" if s < 0 else "%d-%d" % (s, e))
    return "M " + " ".join(out)


DRIVER = r'''
my $file = shift;
open(my $fh, '<', $file) or die "open: $!";
my @cases;
while (my $line = <$fh>) {
    chomp $line;
    my ($p, $s) = split /\t/, $line, 2;
    push @cases, [$p, $s];
}
close $fh;
for my $pass (0, 1) {
    ${^RE_TRIE_MAXBUF} = $pass ? -1 : 65536;
    for my $c (@cases) {
        my ($p, $s) = @$c;
        my $re = eval { qr/$p/ };
        if (!$re) { print "E\n"; next; }
        if ($s =~ $re) {
            my @o = ("$-[0]-$+[0]");
            for my $i (1 .. $#+) {
                push @o, defined $-[$i] ? "$-[$i]-$+[$i]" : "-";
            }
            print "M @o\n";
        } else {
            print "N\n";
        }
    }
}
'''


def main():
    tarq = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261227
    r = random.Random(seed)
    cases = []
    while len(cases) < count:
        pat = gen_literal_alt(r) if r.random() < 0.25 else gen_alt(r, 0, [0], [])
        try:
            rx = re.compile(pat)
        except re.error:
            continue
        for _ in range(3):
            # (not empty: python's \B never matches the empty string)
            subj = "".join(r.choice(ALPHABET) for _ in range(r.randint(1, 12)))
            cases.append((pat, subj, offsets(rx.search(subj))))
    with tempfile.TemporaryDirectory() as d:
        data = os.path.join(d, "cases.txt")
        with open(data, "w") as f:
            for p, s, _ in cases:
                f.write(p + "\t" + s + "\n")
        script = os.path.join(d, "driver.tqk")
        with open(script, "w") as f:
            f.write(DRIVER)
        res = subprocess.run([tarq, script, data], capture_output=True, text=True, timeout=600)
    got = res.stdout.split("\n")
    failed = 0
    for pass_no, label in ((0, "as compiled"), (1, "without tries")):
        for i, (p, s, want) in enumerate(cases):
            line = got[pass_no * len(cases) + i] if pass_no * len(cases) + i < len(got) else "<missing>"
            if line != want:
                failed += 1
                if failed <= 20:
                    print("not ok - /%s/ on %r (%s): got %s, want %s" % (p, s, label, line, want))
    if res.returncode != 0:
        print("# the interpreter exited with %d: %s" % (res.returncode, res.stderr[-2000:]))
        failed += 1
    total = 2 * len(cases)
    print("%d passed, %d failed" % (total - failed if failed <= total else 0, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
