#!/usr/bin/env python3
"""Runs one test script through the interpreter and judges it.

usage: run_script_test.py [--limit SECONDS] TARQ SCRIPT

- The script is killed after SECONDS (default 280).

- A line "# requires: word ..." among the first 20 lines names features the
  script needs; when t/features.txt lacks one of them the test is skipped
  (exit status 77, which ctest reports as skipped).
- When SCRIPT's name without ".t" plus ".out" exists, standard output must
  equal it byte for byte; likewise ".err" for standard error and ".status"
  for the exit status (default 0).  Extra interpreter switches may be given
  in ".args" (one per line) and standard input in ".in".
- Otherwise the output is read as "1..N" / "ok N - name" / "not ok N - name"
  lines: the test passes when the exit status is 0, no "not ok" appears, and
  the count of results matches the plan (when a plan is printed).
"""
import os
import re
import subprocess
import sys

SKIP = 77


def features(top):
    path = os.path.join(top, "t", "features.txt")
    have = set()
    if os.path.exists(path):
        with open(path) as fh:
            for line in fh:
                line = line.split("#", 1)[0].strip()
                if line:
                    have.add(line)
    return have


def main():
    args = sys.argv[1:]
    limit = 280
    if args[:1] == ["--limit"]:
        limit = int(args[1])
        args = args[2:]
    tarq, script = args[0], args[1]
    top = os.getcwd()
    with open(script, "rb") as fh:
        head = fh.read(4096).decode("latin-1").splitlines()[:20]
    need = []
    for line in head:
        m = re.match(r"#\s*requires:\s*(.*)", line)
        if m:
            need += m.group(1).split()
    missing = [w for w in need if w not in features(top)]
    if missing:
        print("skipped: needs " + " ".join(missing))
        return SKIP

    base = script[:-2] if script.endswith(".t") else script
    def golden(ext, mode="rb"):
        p = base + ext
        if os.path.exists(p):
            with open(p, mode) as fh:
                return fh.read()
        return None

    args = golden(".args", "r")
    args = [a for a in args.splitlines() if a] if args else []
    stdin = golden(".in")
    env = dict(os.environ)
    env["TARQ_TEST_TOP"] = top
    # Scripts under the top directory are named relative to it, so that
    # messages naming the script read the same in every checkout.
    rel = os.path.relpath(script, top)
    if not rel.startswith(".."):
        script = rel
    proc = subprocess.run([tarq] + args + [script], input=stdin or b"",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=limit)
    out, err, status = proc.stdout, proc.stderr, proc.returncode
    if status < 0:
        print(f"killed by signal {-status}")
        sys.stdout.buffer.write(out + err)
        return 1

    want_out, want_err, want_status = golden(".out"), golden(".err"), golden(".status", "r")
    if want_out is not None or want_err is not None or want_status is not None:
        ok = True
        if want_out is not None and out != want_out:
            ok = False
            print("standard output differs; got:")
            sys.stdout.buffer.write(out)
            print("\n--- expected:")
            sys.stdout.buffer.write(want_out)
        if want_err is not None and err != want_err:
            ok = False
            print("standard error differs; got:")
            sys.stdout.buffer.write(err)
            print("\n--- expected:")
            sys.stdout.buffer.write(want_err)
        ws = int(want_status.strip()) if want_status else 0
        if status != ws:
            ok = False
            print(f"exit status {status}, expected {ws}")
            if want_err is None:
                sys.stdout.buffer.write(err)
        return 0 if ok else 1

    text = out.decode("latin-1")
    sys.stdout.write(text)
    if err:
        sys.stdout.write(err.decode("latin-1"))
    plan, results, failed = None, 0, 0
    for line in text.splitlines():
        m = re.match(r"1\.\.(\d+)", line)
        if m:
            plan = int(m.group(1))
            if plan == 0 and "SKIP" in line.upper():
                return SKIP
            continue
        if re.match(r"not ok\b", line):
            results += 1
            if not re.search(r"#\s*TODO", line, re.I):
                failed += 1
        elif re.match(r"ok\b", line):
            results += 1
    if status != 0:
        print(f"# exit status {status}")
        return 1
    if failed:
        print(f"# {failed} of {results} failed")
        return 1
    if plan is not None and plan != results:
        print(f"# planned {plan}, ran {results}")
        return 1
    if results == 0:
        print("# no test results")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
