# requires: programs modules loops patterns
# The conformance test of the character database, restricted to the lines
# whose characters all belong to Unicode 5.2 (the build extracts them):
# for each line c1..c5, c2 = NFC(c1) = NFC(c2) = NFC(c3), c4 = NFC(c4) =
# NFC(c5), c3 = NFD(c1) = NFD(c2) = NFD(c3), c5 = NFD(c4) = NFD(c5), and
# c4 and c5 are the NFKC and NFKD of all five.  The quick checks must not
# contradict the forms, and the stages chained by hand give the forms.
require "./t/lib/test.tqk";
use Unicode::Normalize qw(:all);

(my $data = $^X) =~ s{bin/[^/]*$}{lib/test/NormalizationTest-5.2.txt};
open(my $fh, '<', $data) or die "$data: $!";
my @lines;
while (my $line = <$fh>) {
    chomp $line;
    push @lines, [map { pack('U*', map { hex } split / /) } split /;/, $line];
}
close $fh;
plan(8);
ok(@lines > 15000, 'the extracted lines (' . scalar(@lines) . ')');

sub hexs { join ' ', map { sprintf '%04X', $_ } unpack 'U*', $_[0] }

my %bad;
my %want = (
    NFC => [2, 2, 2, 4, 4], NFD => [3, 3, 3, 5, 5],
    NFKC => [4, 4, 4, 4, 4], NFKD => [5, 5, 5, 5, 5],
);
my %f = (NFC => \&NFC, NFD => \&NFD, NFKC => \&NFKC, NFKD => \&NFKD);
my ($quick, $stages) = (0, 0);
foreach my $l (@lines) {
    foreach my $form (sort keys %want) {
        for my $i (0 .. 4) {
            my $got = $f{$form}->($l->[$i]);
            my $exp = $l->[$want{$form}[$i] - 1];
            next if $got eq $exp;
            push @{ $bad{$form} }, "c" . ($i + 1) . " " . hexs($l->[$i]) . ": " . hexs($got) . ", expected " . hexs($exp)
                if @{ $bad{$form} || [] } < 5;
            $bad{"$form count"}++;
        }
    }
    for my $s (@$l) {
        # A definite answer of a quick check is the truth.
        my %is = (NFC => NFC($s) eq $s, NFD => NFD($s) eq $s, NFKC => NFKC($s) eq $s, NFKD => NFKD($s) eq $s);
        foreach my $form (keys %is) {
            my $c = check($form, $s);
            $quick++ if defined($c) && ($c ? 1 : 0) != ($is{$form} ? 1 : 0);
        }
        $stages++ if compose(reorder(decompose($s))) ne NFC($s)
            || reorder(decompose($s, 1)) ne NFKD($s)
            || composeContiguous(reorder(decompose($s))) ne FCC($s);
    }
}
foreach my $form (sort keys %want) {
    ok(!$bad{"$form count"}, "$form of every column")
        or diag(($bad{"$form count"} || 0) . " wrong: " . join("; ", @{ $bad{$form} }));
}
is($quick, 0, 'the quick checks agree with the forms');
is($stages, 0, 'the stages chained by hand give NFC, NFKD and FCC');
# FCD text is canonically equivalent to its NFD and passes checkFCD.
my $fcd = 0;
foreach my $l (@lines) {
    $fcd++ for grep { !checkFCD(FCD($_)) || NFD(FCD($_)) ne NFD($_) } @$l;
}
is($fcd, 0, 'FCD passes its check and keeps the text equivalent');
