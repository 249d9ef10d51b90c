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


def pieces(data, size):
    """data past its first size bytes, in pieces of at most size bytes
    that begin after a blank line where one is near."""
    at = size
    while at < len(data):
        cut = data.rfind(b'\n\n', at - size // 2, at)
        start = cut + 2 if cut >= 0 else at
        yield data[start:start + size]
        at = start + size


# Short programs for the compiler target, one for each construct whose
# parsing is a world of its own (the test files reach most of them only
# past the first few kilobytes).
COMPILE_SEEDS = [
    'format STDOUT_TOP =\nName       Count\n---------- -----\n.\nformat STDOUT =\n@<<<<<<<<< @>>>> @||| @##.## @0## ^<<<~~\n$name, $n, $x, $y, $z, $long\n@*\n$all\n.\nwrite;\n',
    'format =\n^<<<<<<<<<<<<~\n$t\n^<<<<...\n{ $t }\n.\n$~ = "OTHER"; $^ = "TOP"; $= = 10; $- = 0; $^L = "\\f";\nformline("@<< @>>\\n", 1, 2); print $^A;\n',
    'print <<EOF . <<"TWO" . <<\'THREE\' . <<"";\nline $x @{[ 1 + 2 ]}\nEOF\n${\\ "two"}\nTWO\nraw $x\nTHREE\nempty terminator\n\nprint <<`CMD` if 0;\necho\nCMD\n',
    'my %h = (a => <<A, b => <<B);\nfirst\nA\nsecond\nB\ns/x/<<E/e;\nrepl\nE\nprint lc(<<X), "\\n";\nX\n',
    'eval "1 +"; eval q{ die "x" }; eval { 1 }; my $r = eval "sub { \\$_[0] * 2 }";\neval qq{package P; sub f { \\@_ } 1} or die $@;\nmy $v = eval { eval "die 1"; $@ };\n',
    '"abc" =~ /a(?{ $x = pos })b(??{ "c" })/; my $re = qr/(\\d+)(?{ $^R + $1 })/;\n/(?<name>x)\\k<name>\\g{-1}\\g1(?(1)y|z)(?(<name>)a)(?|(a)|(b))(?>p+)(*SKIP)(*FAIL)(?#c)/x;\nuse re "eval"; my $s = "(?{ 1 })"; /$s/;\n',
    's/(\\w+)/\\u$1/g; s{a}{b}e; s/x/$1 x 2/ee; s/(?<n>.)/$+{n}/g; m?once?; split /,/, $_, -1;\n@a = /(\\d)(\\d)/g; tr/a-z/A-Z/; y/a-c//d; $n = ($s =~ tr/\\x00-\\x1f//c); tr/a-zA-Z//cs; ($t = $s) =~ tr/ab/xy/; tr[\\x{100}-\\x{200}][a-z];\n',
    'sub mymax(\\@) { } sub first(&@) { } sub opt($;$) { } sub refs(\\[$@%]) { } sub under(_) { } sub plus(+) { } sub star(*) { } sub none() { 42 }\nsub lv :lvalue { $x } sub m2 :method { } sub lvm :lvalue :method { } my $c = sub :lvalue { $y };\nfirst { $_ } 1, 2; mymax @a; lv() = 3; print prototype("CORE::push"), prototype(\\&opt);\n',
    'sub p($); sub p($$) { } sub q(\\@); sub q { } sub r :Foo :Bar(baz qux) { } my $v :Attr = 1; our @w :Shared; my $c = sub :Anon { };\npackage Foo; sub MODIFY_CODE_ATTRIBUTES { () } sub s :Foo { } sub p { } sub p { } use constant X => 1; sub X { }\n',
    'our $g = 1; local $g = 2; local $h{x} = 1; local @a[1, 2]; local $_; local $/ = undef; local ($a, $b) = (1, 2);\nlocal *name = sub { }; local $SIG{ALRM}; delete local $h{y}; local @$r; local $#a;\n{ local $, = ":"; local $\\ = "\\n"; print 1, 2 }\n',
    'printf "%s %d %5.2f %-10s %x %o %b %e %g %c %%\\n", @a; my $s = sprintf "%vd %*v02x %-*.*s %2$s %1$s %#x %+d % d %.0f %03d", "1.2.3", ":", "a.b", 5, 3, "x";\nsprintf("%n"); sprintf("%v*d", $x); sprintf "%lld %hhd %qd %zu %tx", 1, 2, 3, 4, 5;\n',
    'my $b = pack "A3 n2 N/a* w U0C* x![d] (A2)3 @4 Z* H* b8 q< Q> j J f d F D p P s!2 l! i I", @v; my @u = unpack "C/a* (n/a*)* %32C* x2 X @! .", $b;\npack "a*", unpack "N", $x; pack "(s l)<", 1, 2; unpack "U0U*", "\\xe9";\n',
    'package Foo; use parent -norequire, "Bar"; our @ISA; sub new { bless {}, shift } sub DESTROY { } sub AUTOLOAD { our $AUTOLOAD }\npackage main; my $o = Foo->new; $o->SUPER::new; $o->$m(); Foo::->new; my $cl = "Foo"; $cl->can("new")->();\nsub Foo::bar { __PACKAGE__ } package Baz 1.2; sub x { __SUB__ } package Foo::Baz::;\n',
    'my @a = (1..10); my %h = map { $_ => 1 } @a; my @s = sort { $b <=> $a } grep { $_ & 1 } @a; my ($x, @r) = splice @a, 1, 2;\n$#a = -1; @h{qw(a b)} = (); my @sl = @{$r}{qw(a b)}; my @as = @$r[0, 1]; print "@{[ %h ]} ${\\ 1} $a[-1] $h{a}{b}[0] @a[1..2] @h{a}";\nmy $r = \\@a; print $$r[0], ${$r}[0], $r->[0], $#{$r}, $#$r, scalar @$r, ${$r}[$#$r];\n',
    'goto &f; goto LABEL; LABEL: for my $i (reverse 1..3) { next LABEL if $i; last } redo if 0; do { } until 1; do "file"; require 5.006; require Foo::Bar;\nwhile (my ($k, $v) = each %h) { } until (0) { last } unless (1) { } elsif (2) { } else { } for (;;) { last } foreach (@a) { } continue { }\n',
    'BEGIN { $x = 1 } END { } INIT { } CHECK { } UNITCHECK { } use constant PI => 3.14; use constant { A => 1, B => 2 }; no strict "refs"; use warnings FATAL => "all";\n__END__\ndata',
    '@a = <STDIN>; $l = <$fh>; @f = <*.c>; while (<>) { chomp; print if /x/ .. /y/ } open(my $fh, "<", \\$s) || die; print {$fh} "x"; print STDERR "e"; binmode STDOUT, ":utf8";\n$x = -e $f && -d _ && -s _ > 0; @st = stat _; -M $f; lstat $f; opendir D, "."; @e = readdir D;\n',
    'my $s = "\\x{263A}\\N{U+263A}\\t\\n\\e\\a\\cA\\0\\177\\o{777}\\Q.*\\E\\U up \\E\\L DOWN\\E\\u\\l"; my $v = v1.22.333; my $n = 0x_ff + 0b1_0 + 017 + 1_000.5e-3 + .5 + 1.;\nmy @w = qw/a b c/; $q = q{a{b}c}; $qq = qq<$x<y>>; $cmd = `echo`; $x = qx{ls}; print "${x}y $x->{a} $x->[1] @{x} $#x $$ $@ $! $0 $1 $& $`";\n',
    '=pod\n\ntext\n\n=cut\n\nprint 1;\n=head1 NAME\n\n=cut\n# comment\n__DATA__\nx\n',
    'my $x = $a ? $b : $c ? $d : $e; $x ||= 1; $x //= 2; $x **= 2; $x x= 3; $x .= "a"; $x <<= 1; $x = !$x || ~$x && -$x; $x = $a <=> $b || $a cmp $b;\n$x = $a ~~ @b; @x = (1) x 3; $x = "a" lt "b" and not 1 or 0 xor 1; $x++ + ++$x - $x-- - --$x; ($a, $b) = ($b, $a); my ($p, $q);\n',
    'tie my %h, "Tie::StdHash"; untie %h; tied %h; local $SIG{__DIE__} = sub { }; wantarray; caller(0); die { code => 1 }; warn "w"; $@ =~ /x/; ref \\&f; *glob = \\&f; *{"main::x"}{CODE}; defined &f; exists &f;\nsub f { return wantarray ? @_ : $_[0] } &f; &$c(1); &{$c}(2); $c->(3); f->(4);\n',
    'use feature qw(switch say state);\nstate $n = 0; our @a; my ($x, $y) :shared; my $s = sub { state @s; }; given ($x) { when (1) { } default { } } say "x"; say STDERR 1;\n',
    'use strict; use warnings;\nmy $x = $y; our $z; $main::w = 1; print $undeclared; sub f { $q } no strict "vars"; $free = 1; Foo->bar; f bare;\n',
    'use utf8;\nmy $café = "thé"; sub ünï { } my %h = (ключ => 1); print "é", length "日本"; package Ünï; $Ünï::x = 1; s/é/É/; tr/à-ä/a/;\n',
    'split //, $s; join ",", map { chr } 1..3; lc uc lcfirst ucfirst quotemeta $s; substr($s, 1, 2) = "x"; 4 == substr $s, 0, 1, ""; vec($v, 1, 8) = 3; pos($s) = 0; reverse sort keys %h; sprintf("%s", sort { lc($a) cmp lc $b } values %h);\nlength $s; index($s, "x", 1); rindex $s, "y"; ord chr 65; hex "ff"; oct "0x1f"; abs -1; int 1.5; sqrt 4; atan2 1, 1; srand 1; rand 10; local $; = ":"; $h{1, 2} = 3;\n',
]


def main():
    top = pathlib.Path(sys.argv[1])
    out = pathlib.Path(sys.argv[2])
    tarq = sys.argv[3] if len(sys.argv) > 3 else None
    scripts = list(texts(top, 't/**/*.t', 'ext/*/t/*.t'))
    modules = list(texts(top, 'lib/**/*.tqk', 'ext/*/lib/**/*.tqk'))

    for data in scripts + modules:
        put(out, 'compile', data)
        put(out, 'utf8io', data[:4096])
        # the targets read at most 4096 bytes: the rest of a long file
        # comes in pieces cut at blank lines
        for piece in pieces(data, 4096):
            put(out, 'compile', piece)
    for data in COMPILE_SEEDS:
        put(out, 'compile', data.encode())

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
        # (the first byte: the format and the ways of reading)
        opts = len(data) % 128
        for level in (1, 6, 9):
            put(out, 'inflate', bytes([opts & 0x7E]) + zlib.compress(data, level)[2:-4])
        put(out, 'inflate', bytes([opts | 1]) + bz2.compress(data[:20000], 1))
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
    for data in texts(top, 't/op/version.t'):
        for text in literals(data, rb'(?:new|parse|declare|qv|VERSION)'):
            put(out, 'version', text)
    for text in (b'1.2.3', b'v1.2', b'1.23_01', b'0.000001', b'1.2_3', b'v1.2.3_4', b'1.', b'.1', b'undef', b'',
                 b'1e3', b'01.02', b'v1.0000000000000000001', b'99999999999999999999.1', b' 1.2 ', b'1.2.3.4.5.6'):
        put(out, 'version', text)
    dumper_seeds(out, scripts)
    timefmt_seeds(out, scripts)
    formline_seeds(out, scripts)
    bigint_seeds(out, scripts)
    for data in texts(top, 't/lib/*words*.t', 't/lib/*wrap*.t', 't/lib/*tabs*.t', 't/lib/text*.t'):
        for n, text in enumerate(literals(data, rb'(?:shellwords|quotewords|parse_line|wrap|fill|expand|unexpand)')):
            put(out, 'words', bytes([(n * 37) % 256]) + text)
    for n, line in enumerate((b'ls -l "my file" it\\\'s', b'a,"b,c",d', b"x 'single \\' q' y", b'\ta\tb  \t c',
                              b'word ' * 30, b'"unclosed x', b'trailing\\', b'caf\xc3\xa9 \xe2\x98\xba\tx')):
        for bits in (0, 7, 33, 64, 130, 255):
            put(out, 'words', bytes([(bits + n) % 256]) + line)
    quoted_seeds(out, scripts)
    tr_seeds(out, scripts)

    for data in texts(top, 't/lib/pod_*.t', 't/comp/lex.t', 'ext/POSIX/lib/POSIX.tqk'):
        for n, m in enumerate(re.finditer(rb'^=[a-z].*?(?:^=cut\b.*?$|\Z)', data, re.M | re.S)):
            put(out, 'pod', bytes([(n * 29) % 256]) + m.group(0)[:8000])
    put(out, 'pod', b'\x20=head1 NAME\n\nx - B<bold> I<it> C<code> L<text|Page/"sec"> E<gt>E<0x263A> S<a b> X<x>Z<>\n\n'
        b'=over 4\n\n=item * one\n\nparagraph F<file>\n\n=item 2\n\n    verbatim\n\t tab\n\n=back\n\n'
        b'=head2 Two\n\n=begin text\n\nshown\n\n=end text\n\n=for comment x\n\n=encoding utf8\n\n=cut\ncode\n')

    if tarq:
        tar_seeds(out, tarq)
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


def dumper_seeds(out, scripts):
    """Value trees for the dumper target under every setting: a byte of
    settings, then values by kind (see fuzz/dumper.cpp); and the starts of
    the test files read the same way."""
    trees = (b'\x08\x03\x00\x03abc\x01\x04\xc3\xa9xy\x09\x02\x02k1\x00\x02\x00\x00\x02k2\x01\x0a\x05\x10',
             b'\x06\x04\x00\x03012\x00\x02-0\x03\x08\x00\x00\x00\x00\x00\x00\x00\x80\x02\x08\xff\xff\xff\xff\xff\xff\xff\x7f',
             b'\x07\x05\x09\x02\x04\x01\x00\x00\x06\x04\x00\x01\x0a\x00\x04\x0a\r\t\x00\x0b\x00\x01$\x03',
             b'\x0a\x0a\x0a\x00\x05@x{1}\x01\x08\xe2\x98\xba\xf4\x8f\xbf\xbf\x05\x7f\x05\x00')
    for n, tree in enumerate(trees):
        for settings in range(n, 256, 29):
            put(out, 'dumper', bytes([settings]) + tree)
    for data in scripts[:100]:
        put(out, 'dumper', data[:400])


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


def formline_seeds(out, scripts):
    """Pictures: the picture lines of the tests' formats (each with the
    line after it, its values' line, cut at commas) and the pictures of
    their formline calls, and one of each kind of field."""
    fmt = re.compile(rb'^format\b[^\n]*=\n(.*?)^\.$', re.M | re.S)
    for data in scripts:
        for m in fmt.finditer(data):
            lines = m.group(1).split(b'\n')
            for n, line in enumerate(lines):
                if re.search(rb'[@^]', line) and not line.lstrip().startswith((b'$', b'{')):
                    values = lines[n + 1] if n + 1 < len(lines) else b''
                    put(out, 'formline', line + b'\n\0' + b'\0'.join(v.strip() for v in values.split(b',')))
        for picture in literals(data, rb'formline'):
            put(out, 'formline', picture.replace(b'\\n', b'\n') + b'\n\0abc\0' + data[:40])
    for picture in (b'@<<< @>>> @||| @##.## @0#.# @.### @*\n', b'^<<<<<~~\n', b'~ ^<<<<< ^>>>>>\n^*\n',
                    b'@#### ^###.## ^<<<...\n', b'~~^<<<|^>>>\n', b'@*\n^*\n', b'@ ^ @# ^# ~\n', b'@<<\r\n@>>\f@||'):
        put(out, 'formline', picture + b'\0one two three four five six\x0012345.678\0\xe2\x98\xba \xc3\xa9t\xc3\xa9')


def bigint_seeds(out, scripts):
    """Pairs of number texts: those the tests give the big-number classes,
    each with the next, and numbers of every form."""
    texts = []
    for data in scripts:
        if b'Math::Big' in data:
            texts.extend(t for t in literals(data, rb'(?:new|from_hex|from_bin|from_oct)') if len(t) <= 300)
    texts += [b'123456789012345678901234567890', b'-0x_ff_FF', b'0b1010_1010', b'0o777', b'1.5e3', b'12_345.000_0e-3',
              b'-inf', b'NaN', b' 42 ', b'-0', b'99999' * 12, b'1' + b'0' * 80, b'3.14159', b'-1e-5', b'.5', b'5.']
    for n, text in enumerate(texts):
        put(out, 'bigint', text + b'\0' + texts[(n + 1) % len(texts)])


def quoted_seeds(out, scripts):
    """Bodies for the quoted target (its first byte picks the construct,
    see fuzz/compile.cpp): the tests' here-document bodies under each
    here-document construct, and their interpolating strings and patterns
    (a few of each test file) as strings and patterns."""
    heredoc = re.compile(rb'<<~?(["\']?)([A-Za-z_]\w*)\1[^\n]*\n(.*?)\n[ \t]*\2\n', re.S)
    string = re.compile(rb'"((?:\\.|[^"\\\n])*[$@\\](?:\\.|[^"\\\n])*)"')
    pattern = re.compile(rb'=~\s*m?/((?:\\.|[^/\\\n])+)/')
    for data in scripts:
        for n, m in enumerate(heredoc.finditer(data)):
            put(out, 'quoted', bytes([(0, 1, 2, 3, 4)[n % 5]]) + m.group(3)[:4096])
        for n, m in enumerate(string.finditer(data)):
            if n < 12:
                put(out, 'quoted', bytes([(5, 6)[n % 2]]) + m.group(1))
        for n, m in enumerate(pattern.finditer(data)):
            if n < 8:
                put(out, 'quoted', bytes([(7, 8, 9)[n % 3]]) + m.group(1))
    for body in (b'$x @y ${x}z @{[ 1 + 2 ]} ${\\ f()} $h{a}{b}[1] $a->[0]->{k} @h{qw(a b)} $#y \\x{263A}\\N{U+263A}\\Ux\\E',
                 b'  indented $x\n    more\n  last', b'=head1 NAME\n\ntext\n\n=over\n\n=item x\n\n=back'):
        for pick in range(12):
            put(out, 'quoted', bytes([pick]) + body)


def tr_seeds(out, scripts):
    """The tests' transliterations (search, replacement and flags) over a
    line of the test, and lists with escapes, ranges, classes of wide
    characters and repeated characters."""
    rx = re.compile(rb'\b(?:tr|y)(?:/((?:\\.|[^/\\\n])*)/((?:\\.|[^/\\\n])*)/|\{((?:\\.|[^}\\\n])*)\}\s*\{((?:\\.|[^}\\\n])*)\})([cdsr]*)')
    for data in scripts:
        for m in rx.finditer(data):
            search = m.group(1) if m.group(1) is not None else m.group(3)
            repl = m.group(2) if m.group(2) is not None else m.group(4)
            put(out, 'tr', search + b'\0' + repl + b'\0' + m.group(5) + b'\0' + data[m.start():m.start() + 80])
    for search, repl in ((rb'a-z', rb'A-Z'), (rb'\x00-\xff', rb'\x{100}-\x{1ff}'), (rb'\x{263A}-\x{263F}a-c', rb'x'),
                         (rb'\N{U+41}-\N{U+5A}', rb'\0-\7'), (rb'aaab', rb'xyz'), (rb'\-\\\n\t\e\cA', rb'-_'),
                         ('\u00e9\u263a-\u2640'.encode(), 'e\U0010ffff'.encode())):
        for flags in (b'', b'c', b'd', b's', b'cds', b'ds', b'cs'):
            put(out, 'tr', search + b'\0' + repl + b'\0' + flags + b'\0' + 'abc-\u263b\u00e9 zZ\t\x00'.encode())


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


TAR_SEEDS = r'''
use Archive::Tar;
my $dir = shift;
my $n = 0;
for my $set ([['a.txt', "alpha\n"]], [['dir/b', 'x' x 600], ['dir/c', '']],
             [['long/' . ('n' x 120) . '/file', 'deep'], ['l' x 150, 'gnu']], [["caf\xc3\xa9", "\0\xff"]]) {
    my $tar = Archive::Tar->new;
    $tar->add_data(@$_) for @$set;
    my $data = $tar->write;
    for my $z (0, 1) {
        my $out = $z ? $tar->write(undef, 9) : $data;
        next unless defined $out;
        open my $fh, '>', "$dir/" . $n++ or die;
        binmode $fh;
        print $fh $out;
        close $fh;
    }
}
'''


def tar_seeds(out, tarq):
    """Archives the module writes (plain and compressed, long names of
    both kinds), and one that python3's tarfile writes in the pax format."""
    import io
    import tarfile
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tarq, '-e', TAR_SEEDS, tmp], check=False)
        for name in sorted(os.listdir(tmp)):
            put(out, 'tar', pathlib.Path(tmp, name).read_bytes()[:MAX_SEED])
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode='w', format=tarfile.PAX_FORMAT) as t:
        for name, data in (('p/' + 'q' * 120, b'pax'), ('sym', None)):
            info = tarfile.TarInfo(name)
            if data is None:
                info.type = tarfile.SYMTYPE
                info.linkname = 'p/' + 'q' * 120
                t.addfile(info)
            else:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
    put(out, 'tar', buf.getvalue())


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
