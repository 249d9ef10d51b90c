# requires: programs modules loops sub-refs patterns
# Devel::Shimkit's call, evaluation and exception tests: string evals,
# calls of subs and methods from compiled code with the caller's remaining
# arguments, the string-vector call, loading a module at run time, a die
# caught and passed on by compiled code, and op functions called straight
# from the op table.
require "./t/lib/test.tqk";
use Devel::Shimkit;

sub show { return join(",", map { defined $_ ? "'$_'" : 'undef' } @_); }

my ($G_SCALAR, $G_ARRAY, $G_DISCARD, $G_EVAL) = (2, 3, 4, 8);

sub pair { return (1, 2) }
sub joined { return join("|", @_) }
sub count_args { return scalar(@_) }
package Obj;
sub new { return bless {}, shift }
sub meth { return ref($_[0]) . ":" . join("|", @_[1 .. $#_]) }
package main;
my $obj = Obj->new;

my @cases = (
    ['call_sv', [\&pair, $G_ARRAY], "'1','2','2'"],
    ['call_sv', [\&pair, $G_SCALAR], "'2','1'"],
    ['call_sv', [\&pair, $G_DISCARD], "'0'"],
    ['call_sv', [\&joined, $G_SCALAR, "a", "b", "c"], "'a|b|c','1'"],
    ['call_sv', ["main::joined", $G_SCALAR, "x"], "'x','1'"],
    ['call_pv', ["main::joined", $G_ARRAY, 1, 2], "'1|2','1'"],
    ['call_method', ["meth", $G_SCALAR, $obj, "p"], "'Obj:p','1'"],
    ['call_sv_G_METHOD', ["meth", $G_SCALAR, $obj, "q", "r"], "'Obj:q|r','1'"],
    ['call_method', ["meth", $G_SCALAR, "Obj", "z"], "':z','1'"],
    ['call_argv', ["main::joined", $G_SCALAR, 1 .. 6], "'1|2|3|4|5|6','1'"],
    ['call_argv', ["main::count_args", $G_SCALAR], "'0','1'"],
    ['call_argv', ["main::count_args", $G_SCALAR, 1 .. 7], "undef"],
    ['eval_sv', ["(4, 5)", $G_ARRAY], "'4','5','2'"],
    ['eval_sv', ["6 * 7", $G_SCALAR], "'42','1'"],
    ['eval_sv', ["die 'x'", $G_SCALAR], "undef,'1'"],
    ['eval_pv', ["6 * 7", 0], "'42'"],
    ['exception', [0], "'42'"],
    ['no_THX_arg', ["41"], "'42'"],
    ['no_THX_arg', [-1], "'0'"],
    ['Tarq_ppaddr_t', ["ABC"], "'abc'"],
    ['Tarq_ppaddr_t', ["\x{100}X\x{C0}"], "'\x{101}x\x{E0}'"],
    ['TQ_ppaddr', ["\x{101}x"], "'\x{100}X'"],
    ['TQ_ppaddr', ["abc"], "'ABC'"],
);

plan(@cases + 17);

my $n = 0;
for my $c (@cases) {
    my ($name, $args, $want) = @$c;
    my $f = \&{"Devel::Shimkit::$name"};
    ok(show($f->(@$args)) eq $want, "$name (case " . ++$n . ")") or diag(show($f->(@$args)));
}

our $called = 0;
sub mark_called { $called++ }
Devel::Shimkit::call_argv("main::mark_called", $G_SCALAR, 1 .. 7);
is($called, 0, 'call_argv with nine arguments calls nothing');

is(show(Devel::Shimkit::call_sv(sub { die "inner\n" }, $G_SCALAR | $G_EVAL)), "undef,'1'",
   'call_sv with G_EVAL: undef and the count');
is($@, "inner\n", 'and the error is in $@');
ok(!eval { Devel::Shimkit::call_sv(sub { die "out\n" }, $G_SCALAR); 1 } && $@ eq "out\n" ? 1 : 0,
   'without G_EVAL the die reaches the caller');

Devel::Shimkit::eval_sv("die 'broken'", $G_SCALAR);
ok($@ =~ /^broken at \(eval \d+\) line 1/ ? 1 : 0, 'eval_sv leaves the error in $@');
$@ = "";
is(show(Devel::Shimkit::eval_sv("1 +;", $G_SCALAR)), "undef,'1'", 'eval_sv of a text that does not compile');
ok($@ =~ /^syntax error at \(eval \d+\) line 1/ ? 1 : 0, 'and the compile error is in $@');
ok(!eval { Devel::Shimkit::eval_pv("1 +;", 1); 1 } && $@ =~ /^syntax error/ ? 1 : 0,
   'eval_pv with croak_on_error dies with a compile error');
ok(!eval { Devel::Shimkit::eval_pv("die qq{zz\\n}", 1); 1 } && $@ eq "zz\n" ? 1 : 0,
   'eval_pv with croak_on_error dies with the error');
is(show(Devel::Shimkit::eval_pv("die qq{zz\\n}", 0)), "undef", 'without it: undef');

$Devel::Shimkit::exception_caught = 5;
Devel::Shimkit::exception(0);
is($Devel::Shimkit::exception_caught, 0, 'exception(0) records that nothing was caught');
my $ok = eval { Devel::Shimkit::exception(1); 1 };
ok(!$ok && $@ eq "boo\n" ? 1 : 0, 'exception(1) passes the die on to the eval');
is($Devel::Shimkit::exception_caught, 1, 'after recording it');
is(show(eval { Devel::Shimkit::exception(0) }, $@), "'42',''", 'the frame chain is whole again');

ok(!eval { Devel::Shimkit::with_THX_arg("oops"); 1 } && $@ =~ /^oops at \S+ line \d+\.$/ ? 1 : 0,
   'with_THX_arg dies with the text and the location');

ok(!exists $INC{"Text/Soundex.tqk"}, 'Text::Soundex is not loaded yet');
package Text::Soundex;
our $imported = 0;
sub import { $imported++ }
package main;
Devel::Shimkit::load_module(2, "Text::Soundex", undef);
ok(exists $INC{"Text/Soundex.tqk"} && $Text::Soundex::imported == 0 ? 1 : 0,
   'load_module with NOIMPORT loads the module without calling import');
