# requires: feature-pragma loops modules list-ops
# The feature pragma: its hint hash keys and hint bit, the bundles, use
# VERSION, and the keywords it switches on.
require "./t/lib/test.tqk";

# The features on at compile time, and the unicode_strings hint bit.
my %seen;
sub features_now {
    my @on = grep { $^H{"feature_$_"} } qw(say state switch unicode_strings);
    return join(',', @on) . (($^H & 0x800) ? ' +uni8bit' : '');
}

BEGIN { $seen{none} = features_now() }
{
    use feature 'say';
    BEGIN { $seen{say} = features_now(); $seen{hh} = $^H & 0x20000 }
}
BEGIN { $seen{after_block} = features_now() }
{
    use feature ':5.10';
    BEGIN { $seen{b510} = features_now() }
}
{
    use feature ':5.12';
    BEGIN { $seen{b512} = features_now() }
}
{
    use feature qw(say state);
    no feature 'say';
    BEGIN { $seen{no_say} = features_now() }
    use feature ':5.12';
    no feature;
    BEGIN { $seen{no_all} = features_now() }
}

my @hints = (
    ['none', ''],
    ['say', 'say'],
    ['after_block', ''],
    ['b510', 'say,state,switch'],
    ['b512', 'say,state,switch,unicode_strings +uni8bit'],
    ['no_say', 'state'],
    ['no_all', ''],
    ['hh', 0x20000],
);

# Compiling with and without the feature.
sub compiles { return eval("#line 1 case\n$_[0]\n1;") ? '' : $@ }
my @compile = (
    ['use feature "say"; my $f = sub { say "x" };', ''],
    ['use feature "state"; sub counter { state $n = 0; return ++$n }', ''],
    ['use feature "switch"; my $f = sub { given (1) { when (1) { } } };', ''],
    ['use feature "nonesuch";',
     qq{Feature "nonesuch" is not supported by tarq 5.12.3 at case line 1.\n}
     . "BEGIN failed--compilation aborted at case line 1.\n"],
    ['use feature ":5.14";',
     qq{Feature bundle "5.14" is not supported by tarq 5.12.3 at case line 1.\n}
     . "BEGIN failed--compilation aborted at case line 1.\n"],
    ['use feature;',
     "No features specified at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
);

plan(@hints + @compile + 2);
foreach my $h (@hints) {
    is($seen{ $h->[0] }, $h->[1], "features in force: $h->[0]");
}
foreach my $c (@compile) {
    is(compiles($c->[0]), $c->[1], $c->[0]);
}
is(compiles('my $f = sub { say("a") };'), '', 'without the feature say is an ordinary name');
{
    use feature 'say';
    ++$Test::count;
    say "ok $Test::count - say ends its line";
}
