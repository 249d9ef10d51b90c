# requires: patterns
# tr/// on byte and UTF-8 strings and lists: mapping, ranges, counting,
# /c /d /s (and no /r).
require "./t/lib/test.tqk";

# The code points of a string, for readable failures.
sub cps { join '.', map { sprintf '%x', ord } split //, $_[0] }

# Each case: the subject, the result of tr on a copy (by eval, so that the
# lists are compiled from the text), the count, and a name.
my @cases = (
    # byte lists and subjects
    [ 'hello', 'y/a-y/b-z/', 'ifmmp', 5, 'byte range' ],
    [ 'abcabc', 'y/abc/xy/', 'xyyxyy', 6, 'last replacement repeats' ],
    [ 'abcabc', 'y/abc/xy/d', 'xyxy', 6, '/d deletes past the replacement list' ],
    [ 'aabbaa', 'y/a/x/s', 'xbbx', 4, '/s squeezes runs' ],
    [ 'a-b', 'y/a//c', 'a-b', 2, '/c counts the rest' ],
    [ 'ab-c', 'y/a-c/_/c', 'ab_c', 1, '/c maps the rest' ],
    [ 'ab--c', 'y/a-c//cd', 'abc', 2, '/cd deletes the rest' ],
    [ 'aba', 'y/ab/x/ds', 'x', 3, '/ds: a deleted byte does not end a run' ],
    # byte lists, UTF-8 subjects
    [ "aba\x{100}", 'y/ab/x/ds', "x\x{100}", 3, 'wide subject, /ds: a deleted character does not end a run' ],
    [ "\0\x{100}\0", 'y/b/x/cds', 'x', 3, 'wide subject, /cds: a deleted wide character does not end a run' ],
    # UTF-8 search list
    [ "a\x{100}b", 'y/\x{100}/X/', 'aXb', 1, 'one wide character' ],
    [ "\x{100}\x{101}\x{102}z", 'y/\x{100}-\x{102}/X/', 'XXXz', 3, 'wide range to one character (final)' ],
    [ "\x{100}\x{101}\x{102}z", 'y/\x{100}-\x{102}/X/d', 'Xz', 3, 'wide range with /d' ],
    [ "\x{100}\x{100}\x{101}z", 'y/\x{100}-\x{102}//', "\x{100}\x{100}\x{101}z", 3, 'counting wide characters' ],
    [ "\x{100}\x{100}\x{101}z", 'y/\x{100}//c', "\x{100}\x{100}\x{101}z", 2, 'wide /c counts' ],
    [ "\x{100}\x{100}\x{101}z", 'y/\x{100}/Y/c', "\x{100}\x{100}YY", 2, 'wide /c maps' ],
    [ "\x{100}\x{100}\x{101}z", 'y/\x{100}//cd', "\x{100}\x{100}", 2, 'wide /cd' ],
    [ "\x{100}\x{100}\x{101}\x{100}", 'y/\x{100}/Y/s', 'Y' . "\x{101}" . 'Y', 3, 'wide /s' ],
    [ "\x{100}x\x{101}\x{100}", 'y/\x{100}-\x{102}/Y/s', 'YxY', 3, 'wide /s over final' ],
    [ "\x{100}x\x{100}", 'y/\x{100}x/Y/ds', 'Y', 3, 'wide /s: a deleted character does not end a run' ],
    [ "\x{3b1}\x{3b2}\x{3b3}", 'y/\x{3b1}-\x{3c9}/\x{391}-\x{3a9}/', "\x{391}\x{392}\x{393}", 3, 'range to range' ],
    [ "ab\x{3b1}", 'y/a\x{3b1}/\x{3b1}a/', "\x{3b1}ba", 2, 'swap a byte and a wide character' ],
    [ "\x{100}\x{100}", 'y/\x{100}\x{100}/xy/', 'xx', 2, 'the first mapping wins' ],
    [ "abcd\x{100}", 'y/a-c\x{100}bd/xyzwqr/', "xyzrw", 5, 'the first mapping wins inside a range' ],
    [ "\x{105}\x{102}", 'y/\x{100}-\x{103}\x{102}-\x{105}/a-dE-H/', "Hc", 2, 'overlapping ranges' ],
    # UTF-8 replacement list
    [ 'hello', 'y/a-y/\x{100}-\x{118}/', "\x{107}\x{104}\x{10b}\x{10b}\x{10e}", 5, 'bytes to wide, growing' ],
    [ "aaa", 'y/a/\x{800}/', "\x{800}\x{800}\x{800}", 3, 'each character grows to three bytes' ],
    [ "caf\xe9", 'y/\xe9/\x{100}/', "caf\x{100}", 1, 'a byte subject with a high byte' ],
    [ "ab\x{100}", 'y/a-z/\x{263a}/c', "ab\x{263a}", 1, 'wide replacement of a complement' ],
    [ "\x{100}\x{3b1}", 'y/\x{3b1}/\x{3b1}/', "\x{100}\x{3b1}", 1, 'identical lists only count' ],
);
plan(2 * @cases + 27);
for my $c (@cases) {
    my ($subject, $op, $want, $count, $name) = @$c;
    my $s = $subject;
    my $n = eval "\$s =~ $op";
    is(cps($s), cps($want), "$name: result") or diag($@);
    is($n, $count, "$name: count");
}

# counting leaves a read-only operand alone; replacing dies
is(("a\x{100}a" =~ tr/a//), 2, 'counting a constant');
ok(!eval { for my $x ("abc") { $x =~ tr/a/b/ } 1 } && $@ =~ /^Modification of a read-only value attempted/,
   'replacing in a constant dies');

# the modifiers are c, d and s: a trailing r is not one of them (the
# operator counts in place; it never returns a copy)
for my $code ('$s =~ tr/a-y/b-z/r', '$s =~ y/a//dr', '$s =~ tr/a//sr', 'tr/x/\x{100}/r',
              'my @l = map { tr/a-z/A-Z/r } qw(ab cd)') {
    my $s = "hello";
    local $_ = "xyz";
    local $SIG{__WARN__} = sub { };
    ok(!defined(eval "$code; 1") && $@ =~ /^syntax error/m, "refused: $code");
}

# a range whose start or end is a malformed escape: the escape's own
# error, and nothing read or written outside the list being built
for my $c (['tr/\\N{-\\7//', 'Missing right brace on \\N{}'], ['tr/\\x{-b/x/', 'Missing right brace on \\x{}'],
           ['tr/\\N{-\\x{100//', 'Missing right brace on \\N{}'], ['tr/a\\N{U+zz}-b/x/', 'Invalid hexadecimal number'],
           ['tr/a-\\x{/b/', 'Missing right brace on \\x{}'], ['tr/\\xff-\\x{/b/', 'Missing right brace on \\x{}'],
           ['tr/\\x{99}-\\x{200/b/', 'Missing right brace on \\x{}'], ['tr/a-\\N{/b/', 'Missing right brace on \\N{}'],
           ['tr/a-\\N/b/', 'Missing braces on \\N{}'], ['tr/a-\\N{U+zz}/b/', 'Invalid hexadecimal number']) {
    my $ok = !defined(eval "$c->[0]; 1") && $@ =~ /^\Q$c->[1]\E/ ? 1 : 0;
    ok($ok, "refused: $c->[0]");
}

# long byte subjects (translated through tables made for the call)
# against the same tr on each character alone
{
    my $s = join '', map { chr(($_ * 37) % 256) } 1 .. 3000;
    my ($one, $n1) = ('', 0);
    for my $c (split //, $s) { $n1 += ($c =~ tr/a-fA\x{ff}/A-Fa\x01/); $one .= $c }
    my $t = $s;
    my $n2 = ($t =~ tr/a-fA\x{ff}/A-Fa\x01/);
    ok($t eq $one && $n1 == $n2 ? 1 : 0, "a long subject is translated and counted as its bytes are ($n2)");
    my $want = () = $s =~ /A/g;
    is(($s =~ tr/A//), $want, 'one byte counted over a long subject');
    my $wantz = () = $s =~ /\0/g;
    is(($s =~ tr/\0//), $wantz, 'the zero byte counted');
    is(($s =~ tr/AB//), scalar(() = $s =~ /[AB]/g), 'two bytes counted');
    my $sn = "A" x 5000;
    is(($sn =~ tr/A//), 5000, 'a count past one block');
    # as a statement the count is not wanted; the bytes still all change
    my $v = $s . 'b';
    $v =~ tr/a-fA\x{ff}/A-Fa\x01/;
    is($v, $one . 'B', 'a long subject translated by a statement');
    # the last statement of a sub gives its count to the caller
    my $last = sub { my $x = shift; $x =~ tr/a-c/A-C/ };
    is($last->('abcd' x 100), 300, 'the count of a sub\'s last statement');
}

# an empty subject
my $empty = "";
is(($empty =~ tr/\x{100}/x/), 0, 'an empty subject counts 0');
# the subject turns UTF-8 even when a byte subject is unchanged
my $b = "abc";
$b =~ tr/\x{100}/x/;
ok(utf8::is_utf8($b) && $b eq 'abc', 'a plain subject of a wide table is flagged UTF-8');
my $h = "\xe9";
$h =~ tr/\x{100}/x/;
is(cps($h), 'e9', 'a high byte keeps its value');
