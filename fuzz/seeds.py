#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the project's own tests.

    fuzz/seeds.py SOURCE_TREE OUT_DIR [TARQ]

OUT_DIR/<target>/ receives one file per seed: program texts for the
compiler and awk programs for tqconv, pattern/flag/subject triples, pack templates, formats and number
strings picked out of the test scripts, the test files themselves as
buffers to read and decode, and the same files compressed, encoded and
stored (the sdbm seeds need TARQ, the interpreter, to write databases).
Seeds are named by their content's digest, so that running this again
adds nothing twice.
"""
import base64
import binascii
import bz2
import gzip
import hashlib
import os
import pathlib
import quopri
import re
import subprocess
import sys
import tempfile
import zlib

MAX_SEED = 1 << 16


def texts(top, *patterns):
    """The bytes of the source files matching the glob patterns under top."""
    for pattern in patterns:
        for path in sorted(top.glob(pattern)):
            if path.is_file():
                data = path.read_bytes()
                if data:
                    yield data[:MAX_SEED]


def put(out, target, data):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def literals(data, word):
    """The quoted strings that follow word (and an optional paren)."""
    rx = re.compile(rb'\b' + word + rb"\s*\(?\s*(?:'((?:\\.|[^'\\\n])*)'|\"((?:\\.|[^\"\\\n])*)\")")
    for m in rx.finditer(data):
        yield m.group(1) if m.group(1) is not None else m.group(2)


def main():
    top = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    tarq = sys.argv[3] if len(sys.argv) > 3 else None
    scripts = list(texts(top, 't/**/*.t', 'ext/*/t/*.t'))
    modules = list(texts(top, 'lib/**/*.tqk', 'ext/*/lib/**/*.tqk'))

    for data in scripts + modules:
        put(out, 'compile', data)
        put(out, 'utf8io', data[:4096])

    for data in texts(top, 't/tqconv/*.awk', 't/tqconv/**/*.awk'):
        put(out, 'tqconv', data)

    match = re.compile(rb'=~\s*(?:m?/((?:\\.|[^/\\\n])*)/([a-z]*)|qr/((?:\\.|[^/\\\n])*)/([a-z]*))')
    for data in list(texts(top, 't/re/*.t', 't/uni/*.t', 'ext/re/t/*.t')):
        lines = data.split(b'\n')
        for n, m in enumerate(match.finditer(data)):
            pat = m.group(1) if m.group(1) is not None else m.group(3)
            flags = (m.group(2) or m.group(4) or b'')
            subject = lines[n % len(lines)][:200]
            put(out, 'regex', pat + b'\0' + flags + b'\0' + subject)

    for data in scripts:
        for template in literals(data, rb'(?:un)?pack'):
            put(out, 'pack', template + b'\0' + data[:64])
        for fmt in literals(data, rb's?printf'):
            put(out, 'sprintf', fmt)
        for pattern in literals(data, rb'(?:bsd_|csh_)?glob'):
            for bits in (0, 1, 9, 0x41, 0xFF):
                put(out, 'glob', bytes([bits]) + pattern)
    number = re.compile(rb"['\"]([-+ \t0-9.eE_xXbBoOa-fA-F]{1,40}|[-+]?(?:[Ii]nf(?:inity)?|[Nn]a[Nn]))['\"]")
    for data in list(texts(top, 't/op/*.t', 't/base/*.t')):
        for m in number.finditer(data):
            put(out, 'number', m.group(1))

    for data in scripts[:200]:
        text = data.decode('latin-1')
        put(out, 'utf8io', text.encode('utf-16-be')[:4096])
        put(out, 'utf8io', text.encode('utf-16-le')[:4096])
        put(out, 'zlib', zlib.compress(data))
        put(out, 'zlib', zlib.compress(data)[2:-4])
        put(out, 'zlib', gzip.compress(data))
        put(out, 'bzip2', bz2.compress(data))
        put(out, 'mime', base64.encodebytes(data))
        put(out, 'mime', quopri.encodestring(data))
        # (the target's second byte picks the encoding: every one is met)
        for n, enc in enumerate(('utf-8', 'utf-16', 'utf-32-le', 'latin-1', 'cp1252', 'shift_jis', 'euc-kr')):
            for pick in range(0, 256, 37):
                put(out, 'encode', bytes([n, (pick + n) % 256]) + text.encode(enc, 'replace')[:512])
        put(out, 'encode', b'\x01\x00' + binascii.hexlify(data[:64]))

    for data in texts(top, 't/uni/*.t', 'ext/Unicode-Normalize/t/*.t', 'ext/Encode*/t/*.t'):
        for line in data.split(b'\n'):
            if re.search(rb'[\x80-\xff]|\\x\{', line):
                put(out, 'normalize', line[:512])

    sockaddr_seeds(out)
    timefmt_seeds(out, scripts)

    if tarq:
        sdbm_seeds(out, tarq, scripts[:20])
        storable_seeds(out, tarq)
        shastate_seeds(out, tarq)


def sockaddr_seeds(out):
    """Packed local and Internet addresses (as the platform lays them out)
    and the texts of addresses."""
    import socket
    import struct
    for port, addr in ((80, '127.0.0.1'), (0, '0.0.0.0'), (65535, '255.255.255.255')):
        put(out, 'sockaddr', struct.pack('=H', socket.AF_INET) + struct.pack('!H', port)
            + socket.inet_aton(addr) + b'\0' * 8)
    for addr in ('::1', 'fe80::1:2', '::ffff:1.2.3.4', '2001:db8::8:800:200c:417a'):
        put(out, 'sockaddr', struct.pack('=H', socket.AF_INET6) + struct.pack('!HI', 443, 0)
            + socket.inet_pton(socket.AF_INET6, addr) + struct.pack('=I', 0))
        put(out, 'sockaddr', addr.encode())
    for path in (b'/tmp/sock', b'', b'\0abstract'):
        put(out, 'sockaddr', struct.pack('=H', socket.AF_UNIX) + path + b'\0' * (108 - len(path)))
    for text in (b'1.2.3.4', b'1.2.3', b'0x7f.1', b'017.0.0.1', b'256.1.1.1', b'1.2.3.4.5'):
        put(out, 'sockaddr', text)


def timefmt_seeds(out, scripts):
    """Broken-down times (in range, at the edges, out of range) with the
    formats the tests use, and texts with their strptime formats."""
    import struct
    times = ((0, 0, 0, 1, 0, 70, 4, 0, 0), (59, 59, 23, 31, 11, 199, -1, -1, -1),
             (60, 0, 0, 29, 1, 100, 0, 59, 1), (-1, -1, -1, 0, -1, -1900, -1, -1, -1),
             (1 << 30, 0, 0, 1, 0, 0, -1, -1, -1), (0, 0, 0, 1, 1 << 30, -(1 << 30), 9, 400, 2))
    formats = {b'%Y-%m-%d %H:%M:%S', b'%a %b %e %j %U %W %V %G %g %u %w %s %z %Z %%', b'%c|%x|%X|%D|%T|%R|%r'}
    for data in scripts:
        formats.update(f for f in literals(data, rb'strftime') if b'%' in f)
    for n, fmt in enumerate(sorted(formats)):
        put(out, 'timefmt', struct.pack('<9l', *times[n % len(times)]) + fmt
            + b'\0' + b'2026-12-28 04:30:00\0%Y-%m-%d %H:%M:%S')
    for text, fmt in ((b'Mon, 28 Dec 2026', b'%a, %d %b %Y'), (b'12/28/26 1:02 PM', b'%D %I:%M %p'),
                      (b'366 2024', b'%j %Y'), (b'1798000000', b'%s')):
        put(out, 'timefmt', struct.pack('<9l', *times[0]) + b'%F %T\0' + text + b'\0' + fmt)


SHASTATE_SEEDS = r'''
use Digest::SHA;
my $dir = shift;
my $n = 0;
for my $alg (1, 224, 256, 384, 512, 512224, 512256) {
    for my $data ('', 'abc', 'x' x 200) {
        my $sha = Digest::SHA->new($alg) or next;
        $sha->add($data);
        $sha->add_bits('0101');
        $sha->dump("$dir/" . $n++);
    }
}
'''


def shastate_seeds(out, tarq):
    """The state texts Digest::SHA writes, for every algorithm."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tarq, '-e', SHASTATE_SEEDS, tmp], check=False)
        for name in sorted(os.listdir(tmp)):
            put(out, 'shastate', pathlib.Path(tmp, name).read_bytes())


def sdbm_seeds(out, tarq, datas):
    """Databases written through the tied-hash module: the first two
    bytes give the directory file's length in 16-byte units, then the
    directory file, then the page file (as the target reads them)."""
    with tempfile.TemporaryDirectory() as tmp:
        for n, data in enumerate(datas):
            name = os.path.join(tmp, 'db%d' % n)
            program = ('use Fcntl; use Pagetie; tie my %h, "Pagetie", $ARGV[0], O_RDWR|O_CREAT, 0600 or die;'
                       ' my $i = 0; for (split /\\n/, $ARGV[1]) { $h{$i++ . $_} = $_ x ($i % 3) }')
            lines = data.decode('latin-1')[:3000].replace('\0', '')
            subprocess.run([tarq, '-e', program, name, lines], check=False)
            try:
                d = pathlib.Path(name + '.dir').read_bytes()
                p = pathlib.Path(name + '.pag').read_bytes()
            except OSError:
                continue
            d = d + b'\0' * (-len(d) % 16)
            units = len(d) // 16
            put(out, 'sdbm', bytes([units & 0xFF, units >> 8]) + d + p[:MAX_SEED])


STORABLE_SEEDS = r'''
use Storable qw(freeze nfreeze);
my $dir = shift;
my $cycle = [1];
push @$cycle, \$cycle;
my @values = (undef, 0, -1, 2**31, 2**63, -2**63, 1.5, -0.0, 1e300, "", "text", "\x{263A}\x{10FFFF}",
              "\xFF" x 300, [], [1, "two", [3]], {}, {a => 1, "\x{100}" => [2], b => {c => undef}},
              \"ref", \\"refref", bless({x => 1}, "Some::Class"), bless([1], "Other"), $cycle,
              [("x" x 70000)], {map { $_ => $_ } 1 .. 100});
my $n = 0;
for my $v (@values) {
    for my $image (freeze(\$v), nfreeze(\$v), ref $v ? (freeze($v), nfreeze($v)) : ()) {
        open my $fh, '>', "$dir/" . $n++ or die;
        binmode $fh;
        print $fh $image;
        close $fh;
    }
    for my $net (0, 1) {
        open my $fh, '>', "$dir/" . $n++ or die;
        binmode $fh;
        $net ? Storable::nstore_fd(\$v, $fh) : Storable::store_fd(\$v, $fh);
        close $fh;
    }
}
'''


def storable_seeds(out, tarq):
    """Memory and file images the module writes, of the values a test
    would store."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tarq, '-e', STORABLE_SEEDS, tmp], check=False)
        for name in sorted(os.listdir(tmp)):
            put(out, 'storable', pathlib.Path(tmp, name).read_bytes()[:MAX_SEED])


if __name__ == '__main__':
    main()
