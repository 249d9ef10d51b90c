# requires: patterns
# List-context //g: every match in one op, against the expected list and
# against the same pattern run one match at a time by a scalar //g loop.
# Repeats of one character or class that are the whole pattern, empty
# matches, captures, \G, folds over UTF-8 and byte subjects, then the
# state the op leaves: $&, @-, @+, pos(), tied and overloaded subjects.
require "./t/lib/test.tqk";

my ($K, $S, $SS) = ("\x{212a}", "\x{17f}", "\x{df}");

sub show_list { return join("|", map { defined $_ ? $_ : "-" } @_); }

# The matches one scalar //g at a time gives, in the list form.
sub by_loop {
    my ($s, $re) = @_;
    my @r;
    while ($s =~ /$re/g) {
        if ($#+) {
            push @r, map { defined $-[$_] ? substr($s, $-[$_], $+[$_] - $-[$_]) : undef } 1 .. $#+;
        } else {
            push @r, $&;
        }
    }
    return @r;
}

my @cases = (
    # subject, pattern, expected matches joined by "|" ("-": undef), UTF-8
    ["ab12cd3",               '[a-z]+',          "ab|cd",                0],
    ["ab CD eF",              '[a-z]+',          "ab|CD|eF",             0, 'i'],
    ["k${K}x ${S}S \x{e9}t",  '[a-z]+',          "k${K}x|${S}S|t",       1, 'i'],
    ["ab 12${K}cd\x{e9}",     '[^a-z]+',         " 12|\x{e9}",           1, 'i'],
    ["a${K}b",                'k+',              "${K}",                 1, 'i'],
    ["Stra${SS}e MASSE stra", "[a-z${SS}]+",     "Stra${SS}e|MASSE|stra", 1, 'i'],
    ["xssy${SS}SS",           "[${SS}]+",        "ss|${SS}SS",           1, 'i'],
    ["aassa b",               "[a${SS}]+",       "aassa",                1, 'i'],
    ["ab",                    'x*',              "||",                   0],
    ["axxb",                  'x*',              "|xx||",                0],
    ["\x{100}b",              'x*',              "||",                   1],
    ["baa",                   'a*',              "|aa|",                 0],
    ["aaaaaaa",               'a{2,3}',          "aaa|aaa",              0],
    ["aaXaaaa",               'a{3,}',           "aaaa",                 0],
    ["abc",                   '\d{0,2}',         "|||",                  0],
    ["a1b2",                  '([a-z])(\d)',     "a|1|b|2",              0],
    ["ab",                    '(x)?([a-z])',     "-|a|-|b",              0],
    ["aab",                   '\Ga',             "a|a",                  0],
    ["a\nb\nc",               '(?m)^\w',         "a|b|c",                0],
    ["foo bar baz",           'ba(r|z)',         "r|z",                  0],
    ["abab",                  '(?<=a)b',         "b|b",                  0],
    ["\xe9a\xe9b",            '[a-z]+',          "a|b",                  0],
    ["\xe9a\xc9b",            '\xe9',            "\xe9",                 0],
    ["x\x{e9}y\x{c9}",        '\xe9',            "\x{e9}|\x{c9}",        1, 'i'],
    ["\x{3a9}mega \x{3c9}",   '\x{3c9}\w*',      "\x{3a9}mega|\x{3c9}",  1, 'i'],
);
for my $c (@cases) {
    my ($subj, $pat, $want, $utf8, $mods) = @$c;
    utf8::upgrade($subj) if $utf8;
    my $re = $mods ? qr/(?$mods)$pat/ : qr/$pat/;
    my @got = ($subj =~ /$re/g);
    my $name = "'$pat'" . ($mods ? "/$mods" : "") . ($utf8 ? " (UTF-8)" : "");
    is(show_list(@got), $want, "$name: the matches");
    is(show_list(@got), show_list(by_loop($subj, $re)), "$name: as one match at a time");
}

# s///g with a constant replacement runs its matches after the first the
# same way.
{
    my @subst = (
        # subject, pattern, replacement, result, count, UTF-8
        ["abc",              'x*',        "-",  "-a-b-c-",     4, 0],
        ["axxb",             'x*',        "-",  "-a--b-",      4, 0],
        ["k${K}x ${S}s 1",   '[a-z]+',    "W",  "W W 1",       2, 1],
        ["a${SS}b ss",       "[${SS}]+",  "_",  "a_b _",       2, 1],
        ["aaaaaaa",          'a{2,3}',    "b",  "bba",         2, 0],
        ["a1b22",            '\d+',       "#",  "a#b#",        2, 0],
    );
    for my $c (@subst) {
        my ($subj, $pat, $rep, $want, $count, $utf8) = @$c;
        utf8::upgrade($subj) if $utf8;
        my $n = ($subj =~ s/(?i)$pat/$rep/g);
        is("$subj $n", "$want $count", "s/$pat/$rep/g");
    }
}

# A literal written in the op itself, and a folded class over a long
# subject (many matches in one op).
{
    my $s = join(" ", map { "w$_ \x{df}x K${K}k" } 1 .. 200);
    utf8::upgrade($s);
    my @a = ($s =~ /[a-z]+/gi);
    is(scalar(@a), 600, "600 words of a folded class");
    is("$a[0] $a[1] $a[2] $a[-1]", "w x K${K}k K${K}k", "their text");
    my @b = ($s =~ /[a-z\x{df}]+/gi);
    is(scalar(@b), 600, "600 words of a folded class holding the sharp s");
    is($b[1], "\x{df}x", "the sharp s starts a word");
}

# What the op leaves: the last match, pos() (reset, kept with /c), and
# the match before it when there is none.
{
    my $s = "ab12cd3";
    my @m = ($s =~ /([a-z])[a-z]/g);
    is(show_list(@m), "a|c", "one group per match");
    is("$& $1 $-[0] $+[0] $-[1] $+[1]", "cd c 4 6 4 5", '$&, $1, @- and @+ of the last match');
    ok(!defined pos($s), "pos() is reset");
    @m = ($s =~ /\d/gc);
    is(pos($s), 7, "with /c pos() is the end of the last match");
    @m = ($s =~ /\d/gc);
    is(scalar(@m), 0, "and the next list //gc starts there");
    is(pos($s), 7, "keeping it when nothing more matches");
    "xyz" =~ /y/;
    my @none = ("abc" =~ /\d+/g);
    is(scalar(@none), 0, "no match: an empty list");
    is($&, "y", "the last successful match stays");
    my @w;
    for my $t ("a1", "b", "c22") {
        push @w, show_list($t =~ /(\d)/g) . "/" . (defined $1 ? $1 : "-");
    }
    is(join(" ", @w), "1/1 /1 2|2/2", "the same op again: \$1 of its last success stays");
}

# A subject that is tied or overloaded is read once for all the matches.
{
    package Counted;
    sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, n => 0 }, $c; }
    sub FETCH { my $self = shift; $self->{n}++; return $self->{v}; }
    sub STORE { $_[0]{v} = $_[1]; }
    package Shown;
    use overload '""' => sub { $_[0]{n}++; return $_[0]{v}; };
    package main;
    my $obj = tie my $t, 'Counted', "one two three";
    my @m = ($t =~ /\w+/g);
    is(show_list(@m), "one|two|three", "tied subject: the matches");
    is($obj->{n}, 1, "FETCH once");
    my $o = bless { v => "a\x{df}b ss\x{100}", n => 0 }, 'Shown';
    @m = ($o =~ /[\x{df}b]+/gi);
    is(show_list(@m), "\x{df}b|ss", "overloaded subject: the matches");
    is($o->{n}, 1, "stringified once");
}

# Code blocks still see the subject as $_ and pos() at each match.
{
    my @p;
    my @m = ("abc" =~ /\w(?{ push @p, pos() . $_ })/g);
    is(show_list(@m), "a|b|c", "code blocks: the matches");
    is(join(" ", @p), "1abc 2abc 3abc", "pos() and \$_ in the block");
}

done_testing();
