# requires: patterns
# Taint of match results: a tainted pattern taints captures and
# substitution results; a clean pattern on a tainted subject gives clean
# captures unless the retaint hint is on.
require "./t/lib/test.tqk";

sub tainted { my $v = shift; local $@; !eval { kill 0, $v . ""; 1 } && $@ =~ /^Insecure dependency/ ? 1 : 0 }
my $t = substr($ENV{PATH} . "", 0, 0);    # tainted and empty
ok(tainted($t) && !tainted("x"), 'the taint probe');

my $pat = "(b)" . $t;
my $subj = "xyz" . $t;
my @got;
"abc" =~ /$pat/;
push @got, ['a tainted pattern taints $1', tainted($1), 1];
my @list = "abc" =~ /$pat/;
push @got, ['... and the captures of a list match', tainted($list[0]), 1];
$subj =~ /(y)/;
push @got, ['a tainted subject gives a clean $1', tainted($1), 0];
{
    use re 'taint';
    $subj =~ /(y)/;
    push @got, ['under the retaint hint the subject taints $1', tainted($1), 1];
}
"abc" =~ /(c)/;
push @got, ['a clean match after a tainted one is clean', tainted($1), 0];
my %s = (const => "aaa", expr => "aaa", clean => "aaa", pattern => "abc");
$s{const} =~ s/a/$t/;
$s{expr} =~ s/a/"b" . $t/e;
$s{clean} =~ s/a/b/g;
$s{pattern} =~ s/$pat/x/;
push @got, ["s/// result ($_)", tainted($s{$_}), $_ eq 'clean' ? 0 : 1]
    for sort keys %s;
is($_->[1], $_->[2], $_->[0]) for @got;
done_testing();
