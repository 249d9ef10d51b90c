# requires: patterns programs
# List //g, scalar //g and s///g of a literal pattern take byte searches of
# their own; a pattern with the same matches that is no plain literal goes
# through the matcher.  Both must give the same matches, counts, positions,
# results and match offsets afterwards, on byte and UTF-8 subjects, before
# and after the match variable that makes every match copy its subject has
# been seen.  (That variable is only named in a string eval at the end.)
require "./t/lib/test.tqk";

sub show { return join "|", map { defined $_ ? "<$_>" : "undef" } @_ }
sub offsets { return "@-;@+" }

# Everything one literal does to one subject, through a pattern.
sub run_all {
    my ($re, $str, $repl) = @_;
    my @out;
    my @m = ($str =~ /$re/g);
    push @out, "list " . show(@m) . " " . offsets();
    my $n = () = $str =~ /$re/g;
    push @out, "count $n";
    my $s = $str;
    my @pos;
    push @pos, pos($s) . "/" . offsets() while $s =~ /$re/g;
    push @out, "scalar @pos " . (defined pos($s) ? "set" : "reset");
    my $t = $str;
    my $c = ($t =~ s/$re/$repl/g);
    push @out, "subst <$t> " . ($c || 0) . " " . offsets();
    my $u = $str;
    pos($u) = 1 if length $u;
    $u =~ /$re/gc;
    push @out, "from pos " . (defined pos($u) ? pos($u) : "undef");
    return join "\n", @out;
}

my @subjects = ("", "a", ",", "a,b", ",,", "a,,b,", "abab", "aaaa", "xabyabab", "aba aba",
                "a\x{100},b\x{101},", "\x{e9},\x{e9}", "ab\x{263a}ab", "\x{100}");
my @literals = (",", "ab", "aa", "aba", " ", "\x{e9}", "z");
my @repls = ("", "-", "<>", "long replacement");

sub compare_all {
    my ($when) = @_;
    my $bad = 0;
    my $n = 0;
    for my $lit (@literals) {
        my $q = quotemeta $lit;
        my $plain = qr/$q/;
        my $general = qr/$q|\x{1}{7}/;
        for my $str (@subjects) {
            for my $r (@repls) {
                $n++;
                my ($got, $want) = (run_all($plain, $str, $r), run_all($general, $str, $r));
                next if $got eq $want;
                is($got, $want, "$when: /" . sprintf("%vx", $lit) . "/ on '" . sprintf("%vx", $str) . "' by '$r'")
                    if $bad++ < 5;
            }
        }
    }
    is($bad, 0, "$when: $n literal and subject pairs agree with the matcher");
}

compare_all("plain");

# Random subjects over the literal's own characters.
srand(11);
my $rbad = 0;
for my $lit ("a", "ab", "aba", "\x{100}a") {
    my $q = quotemeta $lit;
    for (1 .. 150) {
        my $str = join "", map { ("a", "b", ",", "\x{100}")[int rand($lit =~ /\x{100}/ ? 4 : 3)] } 1 .. int rand 14;
        my ($got, $want) = (run_all(qr/$q/, $str, "R"), run_all(qr/$q|\x{1}{7}/, $str, "R"));
        $rbad++ if $got ne $want;
    }
}
is($rbad, 0, "random subjects agree");

# A constant pattern written in place (not through qr//).
my $csv = "1,22,333,";
my @f = ($csv =~ /,/g);
is(scalar(@f), 3, "a constant literal in list context");
(my $d = $csv) =~ s/,/;/g;
is($d, "1;22;333;", "a constant literal in s///g");
is("@-;@+", "8;9", "the last match's offsets after s///g");

# Once the match variable has been seen every match copies its subject.
eval '$&; 1' or die $@;
compare_all("after \$&");
my $amp = "x-y-z";
$amp =~ s/-/+/g;
is(eval '$&', "-", "\$& after s///g is its last match");
my @am = ("k=v;k=w" =~ /k=/g);
is(scalar(@am) . " " . eval('$&'), "2 k=", "\$& after list //g");
done_testing();
