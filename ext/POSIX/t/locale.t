# requires: programs modules io readline patterns
# POSIX locale functions: setlocale (and the interpreter's locale state
# following it), localeconv, collation, and the multibyte and wide
# character conversions, whose output buffers grow to what they write.
require "./t/lib/test.tqk";
use POSIX qw(setlocale localeconv strcoll strxfrm LC_ALL LC_CTYPE LC_NUMERIC LC_COLLATE);

plan(17);

is(setlocale(LC_ALL, 'C'), 'C', 'setlocale to C');
is(setlocale(LC_NUMERIC), 'C', 'a query gives the name');
ok(!defined(setlocale(LC_ALL, 'xx_NOSUCH.locale')), 'an unknown locale is refused');
is(setlocale(LC_CTYPE), 'C', 'and leaves the locale as it was');
is(sprintf('%.1f', 1.5), '1.5', 'the radix is the dot');

my $lc = localeconv();
is($lc->{decimal_point}, '.', 'localeconv: the decimal point of C');
ok(!exists($lc->{thousands_sep}) && !exists($lc->{int_frac_digits}) && !exists($lc->{currency_symbol}),
   'empty and unavailable fields are left out');

is(strcoll('abc', 'abc'), 0, 'strcoll of equal strings');
ok(strcoll('abc', 'abd') < 0, 'strcoll orders');
is(strxfrm(''), '', 'strxfrm of the empty string');
is(strxfrm('hello'), 'hello', 'strxfrm in C is the identity');

# Multibyte conversions in a UTF-8 locale.
SKIP: {
    my $utf8 = setlocale(LC_CTYPE, 'C.UTF-8');
    is(POSIX::mblen("\xc3\xa9x", 3), 2, 'mblen of a two-byte character');
    my $wc;
    is(POSIX::mbtowc($wc, "\xc3\xa9", 2), 2, 'mbtowc');
    is(unpack('L', $wc), 0xe9, 'the wide character lands in a buffer grown for it');
    my $wide;
    is(POSIX::mbstowcs($wide, "a\xc3\xa9", 10) . ':' . join(',', unpack('L*', $wide)), '2:97,233',
       'mbstowcs: the count, and only that many characters');
    my $mb;
    is(POSIX::wcstombs($mb, pack('L*', 0xe9, 0x41, 0), 10) . ":$mb", "3:\xc3\xa9A", 'wcstombs');
    ok(!eval { POSIX::wcstombs($mb, pack('L*', 0xe9, 0x41), 10); 1 } && $@ =~ /is not terminated/,
       'an unterminated wide string is refused');
    setlocale(LC_CTYPE, 'C');
}
