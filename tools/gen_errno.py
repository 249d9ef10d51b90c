#!/usr/bin/env python3
"""Writes the Errno module from this machine's <errno.h>.

usage: gen_errno.py CXX OUTPUT ARCHNAME

The error names and numbers are the E* macros the compiler's preprocessor
defines for <errno.h> (names defined as another name take its number).
"""
import re
import subprocess
import sys

from genfile import write_if_changed

# The names that POSIX defines, for the :POSIX tag.
POSIX = """E2BIG EACCES EADDRINUSE EADDRNOTAVAIL EAFNOSUPPORT EAGAIN EALREADY
EBADF EBUSY ECHILD ECONNABORTED ECONNREFUSED ECONNRESET EDEADLK EDESTADDRREQ
EDOM EDQUOT EEXIST EFAULT EFBIG EHOSTDOWN EHOSTUNREACH EINPROGRESS EINTR
EINVAL EIO EISCONN EISDIR ELOOP EMFILE EMLINK EMSGSIZE ENAMETOOLONG ENETDOWN
ENETRESET ENETUNREACH ENFILE ENOBUFS ENODEV ENOENT ENOEXEC ENOLCK ENOMEM
ENOPROTOOPT ENOSPC ENOSYS ENOTBLK ENOTCONN ENOTDIR ENOTEMPTY ENOTSOCK ENOTTY
ENXIO EOPNOTSUPP EPERM EPFNOSUPPORT EPIPE EPROTONOSUPPORT EPROTOTYPE ERANGE
EREMOTE ERESTART EROFS ESHUTDOWN ESOCKTNOSUPPORT ESPIPE ESRCH ESTALE ETIMEDOUT
ETOOMANYREFS ETXTBSY EUSERS EWOULDBLOCK EXDEV""".split()


def main():
    cxx, out, archname = sys.argv[1], sys.argv[2], sys.argv[3]
    text = subprocess.run([cxx, "-E", "-dM", "-x", "c++", "-"], input="#include <errno.h>\n",
                          capture_output=True, text=True, check=True).stdout
    raw = {}
    for line in text.splitlines():
        m = re.match(r"#define (E[A-Z0-9]+) (\S+)\s*$", line)
        if m:
            raw[m.group(1)] = m.group(2)
    err = {}

    def value(name, depth=0):
        v = raw.get(name)
        if v is None or depth > 8:
            return None
        v = v.strip("()")
        if re.fullmatch(r"\d+", v):
            return int(v)
        return value(v, depth + 1)

    for name in raw:
        v = value(name)
        if v is not None and v > 0:
            err[name] = v
    if "ENOENT" not in err:
        sys.exit("gen_errno: no error numbers found in <errno.h>")
    names = sorted(err, key=lambda n: (err[n], n))
    posix = [n for n in POSIX if n in err]

    lines = ["    %s => %d," % (n, err[n]) for n in names]
    write_if_changed(out, TEMPLATE.replace("@ARCHNAME@", archname)
                     .replace("@ERRORS@\n", "\n".join(lines) + "\n")
                     .replace("@POSIX@", "\n        ".join(
                         " ".join(posix[i:i + 8]) for i in range(0, len(posix), 8))))


TEMPLATE = """\
# The system's error numbers: a constant sub for each name (ENOENT ...),
# and the hash %! (tied to this class): $!{ENOENT} is true when $! holds
# that error.  Generated from this machine's <errno.h> when tarq was built.
#
#     use Errno qw(ENOENT :POSIX);
#     if ($!{ENOENT}) { ... }
package Errno;

our $VERSION = '1.11';

require Exporter;
our @ISA = ('Exporter');

# Built for this architecture.
our $archname = '@ARCHNAME@';

my %err;

BEGIN {
    %err = (
@ERRORS@
    );
    foreach my $name (keys %err) {
        my $value = $err{$name};
        *{"Errno::$name"} = sub () { $value };
    }
}

our @EXPORT_OK = keys %err;

our %EXPORT_TAGS = (
    POSIX => [qw(
        @POSIX@
    )],
);

# %! itself: a name's value is its number while $! holds it, else 0; names
# the system does not have give the empty string.
sub TIEHASH { bless \\%err }

sub FETCH {
    my (undef, $errname) = @_;
    return "" unless exists $err{$errname};
    my $errno = $err{$errname};
    return $errno == $! ? $errno : 0;
}

sub STORE {
    require Carp;
    Carp::confess("ERRNO hash is read only!");
}

*CLEAR = \\&STORE;
*DELETE = \\&STORE;

sub NEXTKEY { each %err }

sub FIRSTKEY {
    my $s = scalar keys %err;
    goto &NEXTKEY;
}

sub EXISTS {
    my (undef, $errname) = @_;
    return exists $err{$errname};
}

tie %!, __PACKAGE__;

1;
"""

if __name__ == "__main__":
    main()
