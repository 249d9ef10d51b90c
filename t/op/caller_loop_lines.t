# requires: programs loops
# The statement current at a call that has none of its own in front of it:
# a while or until condition (its first round runs after the statement that
# starts the loop, every later one after the body's last statement), a
# C-style loop's condition and step (which run after a statement of the
# loop's own line: the loop's statement at the first round, then the step
# as a statement of its own), and the condition of a do-until (after the
# block, whose leave puts back the statement current when it was entered).
# caller() names that statement's line, and so do warnings raised after
# the call returns, in the same condition.  Each shape runs through a warm
# call site into a sub that binds its arguments (the light entry) and
# through one into a sub that does not (the general entry): both must see
# the same lines.  Lines are counted from the start of each shape's text;
# a site learns its sub at its first call, so a loop's later rounds are
# the warm ones.
#
# Beside them, the calls whose statement is their own and stays so however
# often they run: a statement-modifier loop's body and condition (the
# statement is named once, before the loop), a foreach's list (made once,
# before the first round), a map or sort block in a loop's condition (a
# block names its own statements, the first of them at the line of its
# opening brace), a string eval's code, and plain statements before, in and
# after a loop; and the other ways into a sub from a loop's condition
# (`&name;`, goto &sub), which must see what a call sees.
require "./t/lib/test.tqk";
use warnings;

sub line_light { my ($x) = @_; return (caller)[2] }
sub line_general { return (caller)[2] }
sub id_light { my ($x) = @_; return $x }
sub id_general { return $_[0] }
sub goto_light { goto &line_light }
sub goto_general { goto &line_general }

# [name, text with LINE (the sub to call), ID (the identity sub) and GOTO
# (a sub that goes to LINE's), the lines expected in @got (relative to
# the text's first line, 1)]
my @shapes = (
    ["while condition", <<'EOT', "1 3 3 3"],
my $i = 0; while (push(@got, LINE($i)) && $i < 3) {
    $i++;
    my $z = $i;
}
EOT
    ["until condition", <<'EOT', "2 4 4"],
my $i = 0;
until (push(@got, LINE($i)) && $i >= 2) {
    $i++;
    my $z = $i;
}
EOT
    ["C-style condition and step", <<'EOT', "1 1 1 1 1"],
for (my $j = ID(0); push(@got, LINE($j)) && $j < 2;
     $j = ID($j + 1) + 0 * push(@got, LINE($j))) {
    my $z = $j;
    $z++;
}
EOT
    ["do-until condition", <<'EOT', "2 2"],
my $k = 2;
do {
    $k--;
    my $w = $k;
} until (push(@got, LINE($k)) && $k <= 0);
EOT
    ["warnings after the call in a while condition", <<'EOT', "2 4 4"],
my ($k, $u) = (0);
while (ID($k++) + $u < 2) {
    my $q = 1;
    $q++;
}
EOT
    ["statement-modifier while", <<'EOT', "2 2 2"],
my $i = 0;
push(@got, LINE($i)) while ($i++ < 3);
EOT
    ["statement-modifier until over two lines", <<'EOT', "2 2"],
my $i = 0;
push(@got,
     LINE($i)) until ($i++ >= 2);
EOT
    ["statement-modifier for", <<'EOT', "2 2"],
my $n = 0;
push(@got, LINE($_)) for ID(1), ID(2);
EOT
    ["foreach list over two lines", <<'EOT', "1 1"],
for my $v (LINE(1),
           LINE(2)) {
    push @got, $v;
    my $z = $v;
}
EOT
    ["map block in a while condition", <<'EOT', "2 2 2 3 3 3"],
my ($i, $u) = (0);
while ((map {
    push(@got, LINE($_)); ID($_) + $u } 1) && $i < 2) {
    $i++;
    my $z = $i;
}
EOT
    ["sort block in an until condition", <<'EOT', "2 2 2 3 3 3"],
my ($i, $u) = (0);
until ((() = sort {
    push(@got, LINE($a)); ID($a) + $u <=> $b } 2, 1) && $i >= 2) {
    $i++;
    my $z = $i;
}
EOT
    ["&name; in a while condition", <<'EOT', "1 3 3"],
my $i = 0; while (push(@got, &LINE) && $i < 2) {
    $i++;
    my $z = $i;
}
EOT
    ["goto &sub in a while condition", <<'EOT', "1 3 3"],
my $i = 0; while (push(@got, GOTO($i)) && $i < 2) {
    $i++;
    my $z = $i;
}
EOT
    ["string eval in a while condition", <<'EOT', "1 1 1"],
my $i = 0; while (push(@got, eval 'LINE($i)') && $i < 2) {
    $i++;
    my $z = $i;
}
EOT
    ["plain statements before, in and after a loop", <<'EOT', "2 3 3 4"],
my $i = 0;
push(@got, LINE(1));
while ($i++ < 2) { push(@got, LINE($i)); my $z = 1; }
push(@got, LINE(2)) if $i;
EOT
);

for my $s (@shapes) {
    my ($name, $text, $want) = @$s;
    my %seen;
    for my $way ("light", "general") {
        (my $code = $text) =~ s/LINE/line_$way/g;
        $code =~ s/ID/id_$way/g;
        $code =~ s/GOTO/goto_$way/g;
        our @got = ();
        my @warned;
        local $SIG{__WARN__} = sub { push @warned, $_[0] =~ /line (\d+)\.$/ ? $1 : "?" };
        eval "#line 1\n$code; 1" or die $@;
        $seen{$way} = join(" ", @got, @warned);
        is($seen{$way}, $want, "$name, $way entry: the lines");
    }
    is($seen{light}, $seen{general}, "$name: the light entry sees what the general one sees");
}
done_testing();
