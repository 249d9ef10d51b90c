#!/usr/bin/env python3
"""Tests of tqconv, the awk translator.

usage: run_tqconv_test.py golden TQCONV PROG.awk [--bless]
       run_tqconv_test.py hostile TQCONV
       run_tqconv_test.py timing TQCONV [sanitized]
       run_tqconv_test.py diff TQCONV TARQ

golden   translates PROG.awk and compares standard output with PROG.out,
         standard error with PROG.err (empty when absent) and the exit
         status with PROG.status (0 when absent).  PROG.args holds the
         command line, one argument a line, "@" standing for the script; when
         no argument is "@" the script is given on standard input.  Without
         PROG.args the command line is the script alone.  --bless writes the
         expected files from the current output (review them before use).
hostile  feeds a table of hostile programs (huge names and strings,
         unterminated patterns, deep nesting, binary bytes, a full node
         store) and requires that each ends with status 0 or 1, by no signal,
         and says nothing on standard error but the translator's own
         messages.
timing   translates the largest program the node store holds; it must take
         under 0.2 s (not checked on a sanitizer build).
diff     for each t/tqconv/diff/NAME.awk runs the translation with tarq and
         the program with original-awk on NAME.in (or no input; NAME.args
         holds other arguments, one a line) and compares
         their output and exit status.  A program with a line "# stderr too"
         is compared on both streams sent to one file, in the order they
         were written.  Skipped (status 77) until t/features.txt lists
         "tqconv-diff", or when original-awk is missing.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOP = os.getcwd()


def run(cmd, stdin=b"", timeout=60):
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def golden(tqconv, prog, bless):
    # Runs in the program's folder, so that names in messages are short.
    tqconv = os.path.abspath(tqconv)
    folder, name = os.path.split(os.path.abspath(prog))
    os.chdir(folder)
    base = name[:-4]
    argfile = base + ".args"
    if os.path.exists(argfile):
        with open(argfile) as fh:
            args = [line.rstrip("\n") for line in fh if line.rstrip("\n") != ""]
    else:
        args = ["@"]
    stdin = b""
    if "@" in args:
        args = [name if a == "@" else a for a in args]
    else:
        with open(name, "rb") as fh:
            stdin = fh.read()
    status, out, err = run([tqconv] + args, stdin)
    if bless:
        with open(base + ".out", "wb") as fh:
            fh.write(out)
        if err:
            with open(base + ".err", "wb") as fh:
                fh.write(err)
        elif os.path.exists(base + ".err"):
            os.unlink(base + ".err")
        if status:
            with open(base + ".status", "w") as fh:
                fh.write("%d\n" % status)
        elif os.path.exists(base + ".status"):
            os.unlink(base + ".status")
        return 0

    def expected(ext, default):
        p = base + ext
        if os.path.exists(p):
            with open(p, "rb") as fh:
                return fh.read()
        return default

    want_out = expected(".out", b"")
    want_err = expected(".err", b"")
    want_status = int(expected(".status", b"0").decode().strip() or "0")
    ok = True
    if out != want_out:
        ok = False
        print("standard output differs; got:")
        sys.stdout.write(out.decode("latin-1"))
        print("--- expected:")
        sys.stdout.write(want_out.decode("latin-1"))
    if err != want_err:
        ok = False
        print("standard error differs; got: %r, expected: %r" % (err, want_err))
    if status != want_status:
        ok = False
        print("exit status %d, expected %d" % (status, want_status))
    return 0 if ok else 1


# The translator's own messages (standard error); anything else is a fault.
OWN = [
    r"syntax error in file .* at line \d+",
    r"yacc stack overflow in file .* at line \d+",
    r"Translation aborted due to syntax errors\.",
    r"Recompile tqconv with larger OPSMAX",
    r"Unrecognized character .* in file .* line \d+--ignoring\.",
    r"Ignoring spurious backslash in file .* at line \d+",
    r"String not terminated:",
    r"Search pattern not terminated:",
    r"Please check my work on the \d+ lines? I've marked with \"#\?\?\?\"\.",
    r"The operation I've selected may be wrong for the operand types\.",
    r"Adding .*",
    r"Can't pass expression by reference as arg \d+ of .*",
    r"Illegal for loop: .*",
    r"Internal error: .*",
    r"panic: unknown argument type .*",
    r"panic: aryrefarg .*",
]


def hostile_cases():
    rnd = random.Random(12345)
    big = 300000
    yield "huge identifier", b"{ " + b"a" * big + b" = 1 }\n"
    yield "huge string", b'{ print "' + b"x" * big + b'" }\n'
    yield "huge string with blanks", b'{ print "' + b"x " * (big // 2) + b'" }\n'
    yield "huge pattern", b"/" + b"ab" * big + b"/\n"
    yield "huge comment", b"# " + b"c" * big + b"\n{ print }\n"
    yield "huge number", b"{ x = " + b"9" * big + b" }\n"
    yield "huge field number", b"{ print $" + b"9" * 40 + b" }\n"
    yield "long line of fields", b"{ print " + b", ".join(b"$%d" % i for i in range(1, 3000)) + b" }\n"
    yield "unterminated pattern", b"/abc\n{ print }\n"
    yield "unterminated string", b'{ print "abc\n'
    yield "unterminated bracket", b"/[abc/\n"
    yield "backslash at end", b"{ print }\\"
    yield "deep parentheses", b"{ x = " + b"(" * 5000 + b"1" + b")" * 5000 + b" }\n"
    yield "deep blocks", b"{ " + b"{ " * 3000 + b"}" * 3000 + b" }\n"
    yield "deep if chain", b"{ " + b"if (x) " * 3000 + b"y = 1 }\n"
    yield "long concatenation", b"{ x = " + b"a " * 6000 + b"}\n"
    yield "many statements", b"{\n" + b"x = 1\n" * 20000 + b"}\n"
    yield "many hunks", b"/a/\n" * 30000
    yield "many newlines", b"\n" * 60000 + b"{ print }\n"
    yield "deepest junk chain", b"\n" * 12000 + b"{ print }\n"
    yield "deepest statement chain", b"{" + b";" * 4500 + b"}\n"
    yield "many semicolons", b"{" + b";" * 60000 + b"}\n"
    yield "many newlines in a block", b"{\n" + b"\n" * 60000 + b"}\n"
    yield "nul bytes", b"{ print \"a\0b\" }\0\n\0"
    yield "control bytes", bytes(range(1, 32)) + b"\n"
    yield "high bytes", bytes(range(128, 256)) + b"\n"
    yield "high bytes in literals", b'{ print "\xc3\xa9\xff\x7f" ; x = /\xe2\x82\xac/ } # \xff\n'
    for i in range(12):
        n = rnd.randint(1, 3000)
        yield "random bytes %d" % i, bytes(rnd.randrange(256) for _ in range(n))
    tokens = [b"{", b"}", b"(", b")", b"$", b"$1", b"x", b"/re/", b'"s"', b";", b"\n", b"if", b"else",
              b"while", b"for", b"in", b"getline", b"|", b"<", b">", b"print", b"printf", b",",
              b"function", b"f(", b"a[", b"]", b"+", b"-", b"*", b"^", b"?", b":", b"=", b"==",
              b"~", b"!", b"&&", b"||", b"++", b"split(", b"sub(", b"gsub(", b"BEGIN", b"END",
              b"next", b"exit", b"return", b"delete", b"do", b"#c\n", b"NF", b"FS", b"substr("]
    for i in range(40):
        n = rnd.randint(1, 400)
        yield "random tokens %d" % i, b" ".join(rnd.choice(tokens) for _ in range(n))


def hostile(tqconv):
    own = [re.compile(p) for p in OWN]
    bad = 0
    for name, prog in hostile_cases():
        with tempfile.NamedTemporaryFile(suffix=".awk", delete=False) as fh:
            fh.write(prog)
            path = fh.name
        try:
            try:
                status, out, err = run([tqconv, path], timeout=60)
            except subprocess.TimeoutExpired:
                print("%s: timed out" % name)
                bad += 1
                continue
        finally:
            os.unlink(path)
        problems = []
        if status not in (0, 1):
            problems.append("exit status %d" % status)
        text = err.decode("latin-1")
        # A fatal message may carry the offending line after it.
        lines = text.split("\n")
        i = 0
        while i < len(lines):
            ln = lines[i]
            if ln == "":
                i += 1
                continue
            if not any(r.fullmatch(ln) for r in own):
                problems.append("unexpected message %r" % ln[:120])
                break
            if ln.endswith(":") and ("not terminated" in ln):
                i += 2
                continue
            i += 1
        if problems:
            bad += 1
            print("%s: %s" % (name, "; ".join(problems)))
        else:
            print("ok - %s (status %d)" % (name, status))
    # A translation that cannot be written is a failure, not a success.
    with open("/dev/full", "wb") as full:
        p = subprocess.run([tqconv, "-"], input=b"{ print }\n", stdout=full,
                           stderr=subprocess.PIPE)
    if p.returncode != 1 or b"Can't write the translation" not in p.stderr:
        bad += 1
        print("a full disk was not reported: status %d, %r" % (p.returncode, p.stderr))
    else:
        print("ok - full disk reported")
    return 1 if bad else 0


def largest_program(tqconv):
    """The largest program of simple statements that the node store takes."""
    def prog(n):
        return b"{\n" + b"x = 1\n" * n + b"}\n"

    def fits(n):
        status, _, err = run([tqconv, "-"], prog(n))
        return status == 0

    lo, hi = 1, 1
    while fits(hi):
        lo, hi = hi, hi * 2
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if fits(mid):
            lo = mid
        else:
            hi = mid
    return prog(lo), prog(hi)


def timing(tqconv, sanitized):
    fit, over = largest_program(tqconv)
    status, _, err = run([tqconv, "-"], over)
    if status != 1 or b"Recompile tqconv with larger OPSMAX" not in err:
        print("one statement more should overflow the node store: %r" % err[:200])
        return 1
    best = None
    for _ in range(5):
        t0 = time.perf_counter()
        status, out, _ = run([tqconv, "-"], fit)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
        if status != 0:
            print("the largest program failed")
            return 1
    print("largest program: %d bytes, %d lines of output, %.3f s" %
          (len(fit), out.count(b"\n"), best))
    if sanitized not in ("", "0", "OFF", "FALSE") and sanitized is not None:
        print("sanitizer build: time not checked")
        return 0
    return 0 if best < 0.2 else 1


def features():
    have = set()
    path = os.path.join(TOP, "t", "features.txt")
    if os.path.exists(path):
        with open(path) as fh:
            for line in fh:
                line = line.split("#", 1)[0].strip()
                if line:
                    have.add(line)
    return have


def run_to_file(cmd, folder, both):
    """Runs cmd with its output in a file (buffered as it is for a file),
    standard error in the same file when both is set."""
    with tempfile.TemporaryFile() as out:
        p = subprocess.run(cmd, stdout=out, stderr=out if both else subprocess.PIPE,
                           cwd=folder, stdin=subprocess.DEVNULL)
        out.seek(0)
        p.stdout = out.read()
    if both:
        p.stderr = b""
    return p


def diff(tqconv, tarq):
    if "tqconv-diff" not in features():
        print("skipped: needs tqconv-diff in t/features.txt")
        return SKIP
    awk = shutil.which("original-awk")
    if not awk:
        print("skipped: original-awk is not installed")
        return SKIP
    folder = os.path.join(TOP, "t", "tqconv", "diff")
    bad = 0
    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".awk"))
    for name in names:
        prog = os.path.join(folder, name + ".awk")
        data = os.path.join(folder, name + ".in")
        inputs = [data] if os.path.exists(data) else []
        argfile = os.path.join(folder, name + ".args")
        if os.path.exists(argfile):
            with open(argfile) as fh:
                inputs = fh.read().split("\n")[:-1]
        status, text, err = run([tqconv, prog])
        if status != 0:
            print("not ok - %s: translation failed: %s" % (name, err.decode("latin-1")))
            bad += 1
            continue
        with open(prog, "rb") as fh:
            both = b"\n# stderr too\n" in b"\n" + fh.read()
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, name + ".tq")
            with open(script, "wb") as fh:
                fh.write(text)
            a = run_to_file([awk, "-f", prog] + inputs, folder, both)
            t = run_to_file([tarq, script] + inputs, folder, both)
        if a.stdout == t.stdout and a.returncode == t.returncode:
            print("ok - %s" % name)
        else:
            bad += 1
            print("not ok - %s" % name)
            print("  awk:  %r" % a.stdout[:400])
            print("  tarq: %r" % t.stdout[:400])
            if a.returncode != t.returncode:
                print("  exit status: awk %d, tarq %d" % (a.returncode, t.returncode))
            if t.stderr:
                print("  tarq stderr: %r" % t.stderr[:400])
    print("%d passed, %d failed" % (len(names) - bad, bad))
    return 1 if bad else 0


def main():
    mode = sys.argv[1]
    if mode == "golden":
        return golden(sys.argv[2], sys.argv[3], "--bless" in sys.argv[4:])
    if mode == "hostile":
        return hostile(sys.argv[2])
    if mode == "timing":
        return timing(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    if mode == "diff":
        return diff(sys.argv[2], sys.argv[3])
    print("unknown mode " + mode)
    return 2


if __name__ == "__main__":
    sys.exit(main())
