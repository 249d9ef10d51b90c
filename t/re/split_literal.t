# requires: programs arrays patterns
# split on a literal separator takes a scan of its own: every field, empty
# and trailing fields and limits must come out as through the matcher,
# which an equivalent pattern that is no plain literal still runs.
require "./t/lib/test.tqk";

my @cases = (
    # subject, separator
    ["a,b,c", ","], ["", ","], [",", ","], [",,,", ","], ["a,,b,,", ","],
    [",a", ","], ["abc", ","], ["a::b:::c::", "::"], [":::", "::"],
    ["xabyabab", "ab"], ["aaaa", "aa"], ["a.b.c", "."], ["a|b", "|"],
    ["tab\there\t", "\t"], ["nl\nx\n\n", "\n"], ["zero\0byte\0", "\0"],
    ["bytes\xff\xfe\xffx", "\xff"], ["long--sep--", "--sep--"],
);
for my $c (@cases) {
    my ($str, $sep) = @$c;
    my $q = quotemeta $sep;
    my $lit = qr/$q/;
    my $gen = qr/$q|\x{1}{7}/;  # the same matches, through the matcher
    for my $limit (-1, 0, 1, 2, 3, 10) {
        my @a = split $lit, $str, $limit;
        my @b = split $gen, $str, $limit;
        my $name = "split /" . join("", map { sprintf "%%%02x", ord } split //, $sep) . "/ limit $limit";
        is(join("|", map { defined $_ ? "<$_>" : "undef" } @a),
           join("|", map { defined $_ ? "<$_>" : "undef" } @b), "$name: " . length($str) . " bytes");
        is(scalar(my @n = split $lit, $str, $limit), scalar(@b), "$name: count");
    }
}

# Random subjects over the separator's own bytes.
srand(42);
for my $sep (",", "ab", "aba") {
    my $q = quotemeta $sep;
    for (1 .. 200) {
        my $str = join "", map { (",", "a", "b", "c")[int rand 4] } 1 .. int rand 12;
        my $limit = (-1, 0, 1, 2, 5)[int rand 5];
        my $got = join "|", map { "<$_>" } split /$q/, $str, $limit;
        my $want = join "|", map { "<$_>" } split /$q|\x{1}{7}/, $str, $limit;
        if ($got ne $want) { is($got, $want, "random: '$str' on '$sep' limit $limit"); last }
    }
    ok(1, "random subjects on '$sep'");
}

# Constant patterns, scalar context, a package array target and the
# subject being that array's own element.
my $line = "1,name,300,4.5,text";
my @c = split /,/, $line;
is(scalar(@c), 5, "a lexical array takes every field");
is($c[2] + 1, 301, "a field is a number");
my @t = split /,/, "a,b,c,,,";
is(scalar(@t), 3, "trailing empty fields go");
our @pkg = ("x,y,z");
@pkg = split /,/, $pkg[0];
is("@pkg", "x y z", "the subject can be the target's element");
is(scalar(split(/,/, "p,q")), 2, "scalar split counts");
my $u = "\x{100},\x{101}";
is(join("|", split /,/, $u), "\x{100}|\x{101}", "a character subject");
is(join("|", split /b/i, "aBcbd"), "a|c|d", "a folding pattern");
is(join("|", split /^a/, "abab"), "|bab", "an anchored pattern");
done_testing();
