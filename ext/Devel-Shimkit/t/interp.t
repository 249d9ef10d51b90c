# requires: programs modules loops sub-refs patterns warnings
# Devel::Shimkit's interpreter variable, parser variable and warning tests:
# the immortal values, scratch variables and tables; parser variables at
# run time (this file's dummy parser, module2's panic, module3's warning
# per access) and during compilation (the current parser); the categorised
# warnings, with and without the check.
require "./t/lib/test.tqk";
use Devel::Shimkit;

sub show { return join(",", map { defined $_ ? "'$_'" : 'undef' } @_); }

# Taken while this file is compiled: a parser is active.
my @compiling;
BEGIN {
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    @compiling = (Devel::Shimkit::TQ_parser(), Devel::Shimkit::no_dummy_parser_vars(0),
                  Devel::Shimkit::no_dummy_parser_vars(1), Devel::Shimkit::dummy_parser_warning(),
                  scalar(grep { $_ == 1 } Devel::Shimkit::other_variables()), scalar(@w));
}

my @cases = (
    ['TQ_sv_undef', [], "undef"],
    ['TQ_sv_yes', [], "'1'"],
    ['TQ_sv_no', [], "''"],
    ['TQ_na', ["abc\0def"], "'3'"],
    ['TQ_na', [""], "'0'"],
    ['TQ_Sv', [], "'abc'"],
    ['TQ_tokenbuf', [], "'0'"],
    ['TQ_parser', [], "'0'"],
    ['TQ_hexdigit', [], "'0123456789abcdef0123456789ABCDEF'"],
    ['no_dummy_parser_vars', [1], "'0'"],
);

plan(@cases + 13);

for my $c (@cases) {
    my ($name, $args, $want) = @$c;
    my $f = \&{"Devel::Shimkit::$name"};
    is(show($f->(@$args)), $want, "$name");
}

is(join(",", @compiling), "1,1,1,1,36,0", 'during compilation: a parser, no panic, no warning, 36 ones');
my @ones = Devel::Shimkit::other_variables();
is(scalar(@ones) . "," . scalar(grep { $_ == 1 } @ones), "36,36", 'other_variables at run time: 36 ones');
ok(Devel::Shimkit::TQ_hints() =~ /^\d+$/ ? 1 : 0, 'TQ_hints: an integer');

ok(!eval { Devel::Shimkit::no_dummy_parser_vars(0); 1 }
   && $@ =~ /^panic: TQ_parser == NULL in module2\.cpp:\d+ at / ? 1 : 0,
   'no_dummy_parser_vars(0) at run time panics, naming module2');

my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
my $line = __LINE__ + 1;
my $r = Devel::Shimkit::dummy_parser_warning();
is(scalar(@w) . ",$r", "5,1", 'dummy_parser_warning at run time: five warnings, then 1');
my @at = map { /^warning: dummy TQ_bufptr used in module3\.cpp:(\d+) at \S+ line (\d+)\.$/ ? [$1, $2] : [0, 0] } @w;
ok((grep { $at[$_][0] == $at[0][0] + $_ && $at[$_][1] == $line } 0 .. 4) == 5 ? 1 : 0,
   'one warning per access, on five successive source lines, at the caller\'s line');

# warner and its spellings warn whatever the warnings in force; ckWARN
# asks first (-w decides without lexical warnings).
@w = ();
{
    no warnings;
    Devel::Shimkit::warner();
    Devel::Shimkit::Tarq_warner();
    Devel::Shimkit::Tarq_warner_nocontext();
    Devel::Shimkit::ckWARN();
}
$line = __LINE__ - 5;
is(join("", @w), join("", map { "$_ bar:42 at " . __FILE__ . " line " . $line++ . ".\n" }
                           qw(warner Tarq_warner Tarq_warner_nocontext)),
   'the warner spellings warn with warnings off');
@w = ();
{
    use warnings;
    Devel::Shimkit::ckWARN();
}
is(scalar(@w) . ($w[0] =~ /^ckWARN bar:42 at / ? 1 : 0), "11", 'ckWARN with misc warnings on');
@w = ();
{
    use warnings;
    no warnings 'misc';
    Devel::Shimkit::ckWARN();
}
is(scalar(@w), 0, 'ckWARN with misc warnings off');
@w = ();
{
    local $^W = 1;
    Devel::Shimkit::ckWARN();
}
is(scalar(@w), 1, 'ckWARN under -w');
@w = ();
{
    local $^W = 0;
    Devel::Shimkit::ckWARN();
}
is(scalar(@w), 0, 'ckWARN without -w or lexical warnings');
{
    use warnings FATAL => 'misc';
    my $ok = eval { Devel::Shimkit::warner(); 1 };
    ok(!$ok && $@ =~ /^warner bar:42 at / ? 1 : 0, 'fatal misc warnings: warner dies with the text');
}
is(scalar(@w), 0, 'and warns nothing');
