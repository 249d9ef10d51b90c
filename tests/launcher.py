#!/usr/bin/env python3
"""./tarq and its up-to-date check (tools/launch.c) on a small tree of their
own: a stand-in build step that counts its runs and makes a stand-in
interpreter printing its arguments.  Every kind of source change must
rebuild exactly once, anything else must not rebuild at all.

usage: launcher.py LAUNCHER WRAPPER"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

LAUNCHER, WRAPPER = sys.argv[1], sys.argv[2]
REAL_DEPS = os.path.join(os.path.dirname(os.path.abspath(WRAPPER)), "tools", "deps.sh")
failures = 0
count = 0


def check(cond, name):
    global failures, count
    count += 1
    print(("ok %d - %s" if cond else "not ok %d - %s") % (count, name))
    if not cond:
        failures += 1


FAKE_DEPS = r"""
tq_ensure_packages() { return 0; }
tq_build() {
    echo build >> "$TQ_TOP/builds.log"
    [ -f "$TQ_TOP/fail-build" ] && return 1
    mkdir -p "$TQ_TOP/build/bin"
    cp "$TQ_TOP/launcher" "$TQ_TOP/build/bin/tarq-launch"
    printf '#!/bin/sh\nfor a; do echo "arg:$a"; done\necho "stale:${TQ_LAUNCH_STALE:-}"\n[ "${1:-}" = exit3 ] && exit 3\nexit 0\n' > "$TQ_TOP/build/bin/tarq"
    chmod +x "$TQ_TOP/build/bin/tarq"
}
"""

SOURCES = {
    "CMakeLists.txt": "project(x)\n",
    "cmake/Build.cmake": "",
    "core/values/sv.cpp": "int x;\n",
    "include/tarq/sv.h": "",
    "ext/Pkg/Pkg.cpp": "",
    "ext/Pkg/lib/Pkg.tqk": "1;\n",
    "ext/Pkg/t/basic.t": "ok(1);\n",
    "lib/strict.tqk": "1;\n",
    "translator/main.cpp": "",
    "tools/deps.sh": FAKE_DEPS,
}


def make_tree(root):
    for rel, text in SOURCES.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    shutil.copy(WRAPPER, os.path.join(root, "tarq"))
    shutil.copy(LAUNCHER, os.path.join(root, "launcher"))


def builds(root):
    try:
        with open(os.path.join(root, "builds.log")) as f:
            return len(f.read().split())
    except FileNotFoundError:
        return 0


def run(root, args=("-e", "1"), cwd=None, env=None, prog=None):
    e = dict(os.environ)
    for k in ("TARQ_REBUILD", "TQ_LAUNCH_STALE"):
        e.pop(k, None)
    e.update(env or {})
    return subprocess.run([prog or os.path.join(root, "tarq"), *args], cwd=cwd or root, env=e,
                          capture_output=True, text=True)


def later(path, root):
    """Gives path a time just after the last build's stamp, whatever the
    clock's tick (an edit in the stamp's own tick is a case of its own)."""
    st = os.stat(os.path.join(root, "build", ".tarq-built"))
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 1))


def edit(rel):
    def f(root):
        path = os.path.join(root, rel)
        with open(path, "a") as fh:
            fh.write("// edited\n")
        later(path, root)
    return f


def same_tick(rel):
    def f(root):
        path = os.path.join(root, rel)
        st = os.stat(os.path.join(root, "build", ".tarq-built"))
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    return f


def add(rel):
    def f(root):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as fh:
            fh.write("new\n")
    return f


def remove(rel):
    return lambda root: os.unlink(os.path.join(root, rel))


def rename(a, b):
    return lambda root: os.rename(os.path.join(root, a), os.path.join(root, b))


def old_edit(rel):
    """An edit that keeps a time from before the build (as copying with
    times kept does): not seen, as by any time-based build."""
    def f(root):
        path = os.path.join(root, rel)
        st = os.stat(path)
        with open(path, "a") as fh:
            fh.write("x\n")
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    return f


# change, rebuilds expected on the next run
CASES = [
    ("nothing changed", lambda root: None, 0),
    ("core source edited in place", edit("core/values/sv.cpp"), 1),
    ("edit in the stamp's own clock tick", same_tick("include/tarq/sv.h"), 1),
    ("CMakeLists.txt edited", edit("CMakeLists.txt"), 1),
    ("cmake module edited", edit("cmake/Build.cmake"), 1),
    ("extension .tqk edited", edit("ext/Pkg/lib/Pkg.tqk"), 1),
    ("lib module edited", edit("lib/strict.tqk"), 1),
    ("translator source edited", edit("translator/main.cpp"), 1),
    ("new source in a listed folder", add("core/values/av.cpp"), 1),
    ("new folder with a source", add("ext/New/lib/New.tqk"), 1),
    ("new folder two levels down", add("core/deep/er/x.cpp"), 1),
    ("source removed", remove("core/values/av.cpp"), 1),
    ("source renamed", rename("translator/main.cpp", "translator/main2.cpp"), 1),
    ("extension test edited (not a build input)", edit("ext/Pkg/t/basic.t"), 0),
    ("edit keeping an older time", old_edit("core/values/sv.cpp"), 0),
]


def main():
    top = tempfile.mkdtemp(prefix="launcher-")
    try:
        root = os.path.join(top, "tree")
        os.makedirs(root)
        make_tree(root)

        r = run(root)
        check(builds(root) == 1 and r.returncode == 0 and "arg:-e\narg:1\n" in r.stdout,
              "a fresh tree builds, then runs the interpreter")
        check(os.path.exists(os.path.join(root, "build", ".tarq-sources")), "the build lists its sources")
        r = run(root)
        check(builds(root) == 1 and "arg:1" in r.stdout, "the next run does not build")
        check("stale:\n" in r.stdout, "the interpreter does not see the launcher's variable")

        for name, change, want in CASES:
            before = builds(root)
            change(root)
            # a folder's time is the clock's coarse tick at the change; the
            # test's build takes no time, so its stamp could fall in that
            # same tick, which counts as newer and builds once more (a real
            # build takes seconds)
            time.sleep(0.03)
            r = run(root)
            got = builds(root) - before
            check(got == want and r.returncode == 0 and "arg:1" in r.stdout,
                  "%s: %d build(s), wanted %d" % (name, got, want))
            if want:
                before = builds(root)
                run(root)
                check(builds(root) == before, "%s: then up to date" % name)

        before = builds(root)
        r = run(root, cwd="/")
        check(builds(root) == before and "arg:1" in r.stdout, "run from another folder by its full path")
        r = run(root, cwd=top, prog="tree/tarq")
        check(builds(root) == before and "arg:1" in r.stdout, "run from another folder by a relative path")
        r = run(root, args=("a b", "", "*", "$HOME", "exit3"))
        check(r.stdout.startswith("arg:a b\narg:\narg:*\narg:$HOME\narg:exit3\n"), "arguments pass unchanged")
        r = run(root, args=("exit3",))
        check(r.returncode == 3, "the interpreter's exit status comes back")
        r = run(root, env={"TARQ_REBUILD": "1"})
        check(builds(root) == before + 1 and "arg:1" in r.stdout, "TARQ_REBUILD=1 forces a build")

        os.unlink(os.path.join(root, "build", "bin", "tarq"))
        before = builds(root)
        r = run(root)
        check(builds(root) == before + 1 and "arg:1" in r.stdout, "a missing interpreter is built")

        open(os.path.join(root, "fail-build"), "w").close()
        edit("core/values/sv.cpp")(root)
        before = builds(root)
        r = run(root)
        check(r.returncode == 1 and "tarq: build failed" in r.stderr and "arg:" not in r.stdout,
              "a failed build is reported and nothing runs")
        os.unlink(os.path.join(root, "fail-build"))
        r = run(root)
        check(builds(root) == before + 2 and "arg:1" in r.stdout, "after a failed build the next run builds again")

        # A build folder that cannot be written (a file in its place here,
        # as root can write any folder): a message, nothing run.
        ro = os.path.join(top, "ro")
        os.makedirs(ro)
        make_tree(ro)
        open(os.path.join(ro, "build"), "w").close()
        r = run(ro)
        check(r.returncode == 1 and "cannot be written" in r.stderr and builds(ro) == 0,
              "an out-of-date build that cannot be written is reported")

        # The real package check, as a user who cannot install: it prints
        # the install line and builds nothing.
        if shutil.which("dpkg-query"):
            pk = os.path.join(top, "pk")
            os.makedirs(pk)
            make_tree(pk)
            shutil.copy(REAL_DEPS, os.path.join(pk, "tools", "deps.sh"))
            with open(os.path.join(pk, "tools", "packages.txt"), "w") as f:
                f.write("# test\ntq-no-such-package-for-tests\n")
            fakebin = os.path.join(top, "bin")
            os.makedirs(fakebin)
            with open(os.path.join(fakebin, "id"), "w") as f:
                f.write("#!/bin/sh\necho 1000\n")
            os.chmod(os.path.join(fakebin, "id"), 0o755)
            path = fakebin + os.pathsep + os.environ.get("PATH", "")
            ident = subprocess.run(["sh", "-c", "id -u"], env={"PATH": path}, capture_output=True, text=True)
            if ident.stdout.strip() == "1000":
                r = run(pk, env={"PATH": path})
                check(r.returncode == 1 and "apt-get install tq-no-such-package-for-tests" in r.stderr
                      and not os.path.exists(os.path.join(pk, "build", "bin")),
                      "missing packages: the install line, no build")
    finally:
        shutil.rmtree(top, ignore_errors=True)
    print("1..%d" % count)
    return 1 if failures else 0


sys.exit(main())
