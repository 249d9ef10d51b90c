# requires: programs tie modules
# Leaving a sub through its common ways: `return $x if A < B;`, a last
# value chosen by `A < B ? $x : ...`, `return $x`, and the last lexical.
# The result is a copy made before the sub's lexicals go; lexicals that
# something else still holds, references, strings, `local` and later
# `my` variables all come out as they would through the general way.
require "./t/lib/test.tqk";
use Scalar::Util qw(weaken);

# Each shape over values of every kind: the result is the value itself
# and a copy that stays what it was when the same call runs again.
sub ret_if   { my ($v, $a, $b) = @_; return $v if $a < $b; return "no" }
sub ret_unl  { my ($v, $a, $b) = @_; return $v unless $a >= $b; return "no" }
sub ret_cond { my ($v, $a) = @_; return $a < 2 ? $v : "no" }
sub last_cond { my ($v, $a) = @_; $a < 2 ? $v : "no" }
sub ret_lex  { my ($v) = @_; return $v }
sub last_lex { my $v = shift; $v }
my @shapes = ([ret_if => \&ret_if], [ret_unl => \&ret_unl], [ret_cond => \&ret_cond],
              [last_cond => \&last_cond], [ret_lex => \&ret_lex], [last_lex => \&last_lex]);
my @values = (0, 1, -1, 9223372036854775807, -9223372036854775808, 18446744073709551615, 2.5, "str", "", undef, [7]);
for my $s (@shapes) {
    my ($name, $f) = @$s;
    my @got = map { scalar $f->($_, 1, 5) } @values;
    for my $i (0 .. $#values) {
        my ($g, $w) = ($got[$i], $values[$i]);
        my $same = !defined $w ? !defined $g : ref $w ? (ref $g && $g == $w) : (defined $g && $g eq $w);
        ok($same, "$name: value $i comes back");
    }
    my @list = ($f->(3, 1, 5), $f->(4, 1, 5));
    is("@list", "3 4", "$name: two results of one statement are distinct");
    my @seq;
    push @seq, $f->($_, 1, 5) for 1 .. 3;
    is("@seq", "1 2 3", "$name: the same call again does not change an earlier result");
    my $big = $f->(9223372036854775807, 1, 5) + $f->(1, 1, 5);
    is($big, "9223372036854775808", "$name: the integer edge goes on unsigned");
}
is(ret_if(5, 9, 1), "no", "the comparison false goes on");
is(ret_cond(5, 3), "no", "the other branch of ?: goes on");

# A lexical captured by a closure, or referred to from outside, survives
# the leave with its value.
sub keep_closure { my ($x, $y) = @_; my $c = sub { $x + $y }; return $c if $y < 10; return }
my @cs = map { keep_closure($_, 2) } 1 .. 3;
is(join(",", map { $_->() } @cs), "3,4,5", "bound lexicals captured by closures keep their values");
sub keep_ref { my $x = shift; return \$x }
my ($r1, $r2) = (keep_ref(1), keep_ref(2));
$$r1 += 10;
is("$$r1 $$r2", "11 2", "a lexical whose reference was taken is not cleared under it");

# Recursion: the lexicals of each level are its own.
sub fib { my $n = shift; return $n < 2 ? $n : fib($n - 1) + fib($n - 2) }
is(fib(20), 6765, "fib");
sub tak { my ($x, $y, $z) = @_; return $z if $y >= $x; return tak(tak($x - 1, $y, $z), tak($y - 1, $z, $x), tak($z - 1, $x, $y)) }
is(tak(12, 8, 4), 5, "tak");

# Destructors: a reference held only by a lexical goes at the return, one
# held elsewhere too stays; a weak reference is dropped as in the general way.
my @log;
{ package Tracked; sub new { bless { n => $_[1] }, $_[0] } sub DESTROY { push @log, "D$_[0]{n}" } }
sub drop_obj { my ($o, $n) = @_; return $n if $n < 5; return 0 }
drop_obj(Tracked->new(1), 1); push @log, "after1";
{ my $o = Tracked->new(2); drop_obj($o, 1); push @log, "kept2"; } push @log, "after2";
sub weak_lex { my ($o, $w) = @_; weaken($w); return 1 if $o }
{ my $o = Tracked->new(3); weak_lex($o, $o); push @log, "kept3"; } push @log, "after3";
sub new_in { my $n = shift; my $o = Tracked->new($n); return $n if $n > 0; return 0 }
new_in(4); push @log, "after4";
is("@log", "D1 after1 kept2 D2 after2 kept3 D3 after3 D4 after4", "destructors run when the last reference goes");

# Strings, `my` after the first statement and `local` in the sub.
sub strs { my ($s, $t) = @_; return $s if length $s < length $t; $t }
is(strs("ab", "abc") . strs("abcd", "x"), "abx", "string lexicals");
sub later_my { my ($a, $b) = @_; my $s = $a + $b; return $s if $s < 10; return -1 }
is(later_my(2, 3) + later_my(9, 9), 4, "a later my is cleared as well");
our $g = 1;
sub with_local { my $x = shift; local $g = 2; return $x if $x < 5; $g }
is(with_local(1) . $g . with_local(7) . $g, "1121", "a local comes back at the return");

# Void and list context, wantarray, a tied result.
my $void = 0;
sub in_void { my $x = shift; $void += $x; return $x if $x < 5; 0 }
in_void(2) for 1 .. 3;
is($void, 6, "calls in void context");
sub ctx { my $x = shift; return wantarray ? "list" : defined wantarray ? "scalar" : "void" if $x < 2; 0 }
my @l = ctx(1); my $sc = ctx(1);
is("$l[0] $sc", "list scalar", "wantarray");
{ package Counted; sub TIESCALAR { bless [$_[1], 0], $_[0] } sub FETCH { $_[0][1]++; $_[0][0] } sub STORE {} }
tie my $tv, 'Counted', 42;
sub give_tied { my $x = shift; return $tv if $x < 2; 0 }
my $got = give_tied(1);
is($got . " " . tied($tv)->[1], "42 1", "a tied result is fetched once");

# @_ replaced or made to own its elements in the body.
sub local_args { my $x = shift; local *_ = [7]; return $x + $_[0] if $x < 5; 0 }
is(local_args(1), 8, "a local \@_");
sub assign_args { my $x = shift; @_ = (1, 2); return $x if $x < 5; 0 }
is(assign_args(3), 3, "\@_ assigned in the body");

# A sort sub and goto &sub end the way they do.
sub by_num { my $r = $a <=> $b; return $r if $r < 2; $r }
is(join(",", sort by_num 3, 1, 2), "1,2,3", "a named sort sub");
sub target { my $x = shift; return $x * 2 if $x < 100; 0 }
sub jumper { goto &target }
is(jumper(21), 42, "goto &sub");

# A sub redefined while it runs is left as it was called.
sub redef { my $x = shift; no warnings; eval 'sub redef { 99 }'; return $x if $x < 5; 0 }
is(redef(1) . redef(2), "199", "a sub redefined while it runs");

# Each bound lexical of subs of one to four in turn left holding what a
# plain leave does not clear (an object, a string, a double, a reference
# held elsewhere too, a lexical a closure captured), the sub leaving with
# a plain integer: the others are cleared all the same, the object goes
# at the leave, and the next call at the same depth binds fresh lexicals.
# (Each call site runs twice: the second time its target is an integer.)
{
    our ($keep, $one, @seen, @made) = ([1], 1);
    # what the lexical gets, what it shows then, and at a call without arguments
    my @kinds = ([object => 'Tracked->new("o")', 'Tracked', 'Tracked'], [string => '"s" . ($_[0] // "")', 's10', 's'],
                 [double => '0.5 + @_', undef, 0.5], [shared => '$keep', 'ARRAY', 'ARRAY'],
                 [captured => 'do { push @made, sub { $VAR }; 7 }', 7, 7]);
    for my $n (1 .. 4) {
        my @vars = map { "\$v$_" } 1 .. $n;
        my $args = join(", ", map { $_ * 10 } 1 .. $n);
        my $show = join(", ", map { "defined($_) ? ref($_) || $_ : 'u'" } @vars);
        for my $k (0 .. $n - 1) {
            for my $kind (@kinds) {
                my ($what, $expr, $shows, $fresh) = @$kind;
                $expr =~ s/\$VAR/$vars[$k]/;
                my $name = "bound_${n}_${k}_$what";
                eval "sub $name { my (@{[join ', ', @vars]}) = \@_; $vars[$k] = $expr;"
                   . " \@seen = ($show); return 1 if \$one; 0 }"
                   . " sub call_$name { my (\$r, \@first, \@again) = 0; for my \$i (1, 2) { \@log = ();"
                   . " \$r += $name($args); \@first = \@seen; push \@log, 'left'; \$r += $name(); \@again = \@seen }"
                   . " (\$r, join(' ', \@first), join(' ', \@again)) } 1"
                    or die $@;
                my ($sum, $first, $again) = &{"call_$name"}();
                my $label = "$n lexicals, number " . ($k + 1) . " $what";
                is("$sum $first", "4 " . join(" ", map { $_ == $k ? $shows // 0.5 + $n : ($_ + 1) * 10 } 0 .. $n - 1),
                   "$label: the values");
                is($again, join(" ", map { $_ == $k ? $fresh : 'u' } 0 .. $n - 1), "$label: fresh at the next call");
                is("@log", "Do left Do", "$label: the object goes at each leave") if $what eq 'object';
            }
        }
    }
    is(join("", map { $_->() } @made), "7" x 40, "captured lexicals keep their values");
    is("@$keep", "1", "a reference held elsewhere too stays");
}

done_testing();
