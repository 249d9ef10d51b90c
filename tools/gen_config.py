#!/usr/bin/env python3
"""Writes the Config module: the build's configuration as %Config.

usage: gen_config.py PROBE_OUTPUT OUTPUT KEY=VALUE...

PROBE_OUTPUT is what config_probe printed (sizes, byte order, the signal
table); the KEY=VALUE arguments come from the build (version, archname,
compiler, directories).  Everything else is derived here or read from this
machine (uname).
"""
import os
import sys

from genfile import write_if_changed


def quote(v):
    return "'" + v.replace("\\", "\\\\").replace("'", "\\'") + "'"


def main():
    probe, out = sys.argv[1], sys.argv[2]
    given = dict(a.split("=", 1) for a in sys.argv[3:])
    sizes = {}
    sigs = []
    with open(probe) as fh:
        for line in fh:
            f = line.split()
            if not f:
                continue
            if f[0] == "sig":
                sigs.append((f[1], int(f[2])))
            else:
                sizes[f[0]] = f[1]
    if not sigs or sigs[0][0] != "ZERO":
        sys.exit("gen_config: no signal table in " + probe)

    version = given["version"]
    rev, pl, sub = version.split(".")
    un = os.uname()
    c = {}
    c.update(sizes)
    c.update({
        "archname": given["archname"],
        "osname": "linux",
        "osvers": un.release,
        "myuname": " ".join([un.sysname, un.release, un.machine]).lower(),
        "myarchname": given["archname"],
        "version": version,
        "revision": rev,
        "patchlevel": pl,
        "subversion": sub,
        "api_revision": rev,
        "api_version": pl,
        "api_subversion": "0",
        "api_versionstring": "%s.%s.0" % (rev, pl),
        "version_patchlevel_string": "version %s subversion %s" % (pl, sub),
        "cc": given["cc"],
        "ccflags": given.get("ccflags", "").strip(),
        "optimize": given.get("optimize", "").strip(),
        "ld": given["cc"],
        "ldflags": given.get("ldflags", "").strip(),
        "ccdlflags": "-Wl,-E",
        "cccdlflags": "-fPIC",
        "lddlflags": "-shared",
        "libs": "-ldl -lm -lcrypt",
        "so": "so",
        "dlext": "so",
        "dlsrc": "dl_dlopen.xs",
        "usedl": "define",
        "d_dlopen": "define",
        "d_dlsymun": "undef",
        "exe_ext": "",
        "_exe": "",
        "_o": ".o",
        "_a": ".a",
        "path_sep": ":",
        "sh": "/bin/sh",
        "startsh": "#!/bin/sh",
        "make": "make",
        "prefix": given.get("prefix", ""),
        "installprefix": given.get("prefix", ""),
        "privlib": given.get("privlib", ""),
        "privlibexp": given.get("privlib", ""),
        "archlib": given.get("archlib", ""),
        "archlibexp": given.get("archlib", ""),
        "sitelib": given.get("sitelib", ""),
        "sitelibexp": given.get("sitelib", ""),
        "sitearch": given.get("sitearch", ""),
        "sitearchexp": given.get("sitearch", ""),
        "bin": given.get("bin", ""),
        "scriptdir": given.get("bin", ""),
        "tarqpath": given.get("bin", "") + "/tarq",
        "starttarq": "#!" + given.get("bin", "") + "/tarq",
        "ivtype": "long",
        "uvtype": "unsigned long",
        "nvtype": "double",
        "i8type": "signed char", "u8type": "unsigned char",
        "i16type": "short", "u16type": "unsigned short",
        "i32type": "int", "u32type": "unsigned int",
        "i64type": "long", "u64type": "unsigned long",
        "i8size": "1", "u8size": "1", "i16size": "2", "u16size": "2",
        "i32size": "4", "u32size": "4", "i64size": "8", "u64size": "8",
        "quadtype": "long", "uquadtype": "unsigned long", "quadkind": "2",
        "d_quad": "define",
        "use64bitint": "define",
        "use64bitall": "define",
        "uselongdouble": "undef",
        "uselargefiles": "define",
        "usethreads": "undef",
        "useithreads": "undef",
        "usemultiplicity": "undef",
        "usemymalloc": "n",
        "usetarqio": "define",
        "useposix": "true",
        "d_fork": "define",
        "d_alarm": "define",
        "d_readlink": "define",
        "d_symlink": "define",
        "d_crypt": "define",
        "d_sigaction": "define",
        "d_setlocale": "define",
        "d_gettimeod": "define",
        "d_select": "define",
        "d_pseudofork": "undef",
        "nv_preserves_uv_bits": "53",
        "alignbytes": "8",
        "sig_count": sizes["sig_count"],
        "sig_size": str(len(sigs)),
        "sig_name": " ".join(n for n, _ in sigs),
        "sig_num": " ".join(str(v) for _, v in sigs),
        "sig_name_init": ", ".join('"%s"' % n for n, _ in sigs) + ", 0",
        "sig_num_init": ", ".join(str(v) for _, v in sigs) + ", 0",
    })
    c["byteorder"] = sizes["byteorder"]
    body = "\n".join("    %s => %s," % (k, quote(c[k])) for k in sorted(c))
    with open(sys.argv[0].replace("gen_config.py", "Config.tqk.in")) as fh:
        text = fh.read()
    text = text.replace("@VERSION@", version).replace("#@CONFIG@\n", body + "\n")
    write_if_changed(out, text)


if __name__ == "__main__":
    main()
