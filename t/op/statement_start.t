# requires: programs loops
# A statement starts and runs its first op in one step (pushing the mark
# too when that is a plain mark, a list op's or a call's with a list of
# arguments): what the statement's start does (freeing the temporaries,
# the line for warnings and caller, the stack at the statement's base)
# still happens, in every place a statement is reached from.
require "./t/lib/test.tqk";

our @log;
package Noted;
sub new { bless { name => $_[1] }, $_[0] }
sub DESTROY { push @main::log, "gone $_[0]{name}" }
package main;

# The temporaries of the statement before are freed before its first op
# runs: a mark, a lexical, a constant, a fused comparison (each a third
# statement: a sub's second is done by its entry when the first binds the
# arguments).
{
    my $n = 1;
    my @cases = (
        ['a mark', sub { my $z; my $kind = ref(Noted->new('a')); push @log, "next"; $kind }],
        ['a lexical', sub { my $z; my $kind = ref(Noted->new('a')); $log[$n - 1 + @log] = "next"; $kind }],
        ['a constant', sub { my $z; my $kind = ref(Noted->new('a')); $log[@log] = "next"; $kind }],
        ['a comparison', sub { my $z; my $kind = ref(Noted->new('a')); $log[@log] = "next" if $n < 2; $kind }],
        ['after the arguments', sub { my ($z) = @_; my $kind = ref(Noted->new('a')); $log[@log] = "next"; $kind }],
    );
    for my $c (@cases) {
        @log = ();
        my $kind = $c->[1]->();
        is(join(',', @log, $kind), 'gone a,next,Noted', "a temporary is freed when the statement starts: $c->[0]");
    }
}

# The line a warning and caller report is the statement's own.
{
    my $w;
    local $SIG{__WARN__} = sub { $w = $_[0] };
    my $line = __LINE__ + 1;
    warn "here", "\n", "x";
    is($w, "here\nx at $0 line $line.\n", 'warn names the line of its statement');
    my $u;
    use warnings;
    $line = __LINE__ + 1;
    my $sum = $u + 1;
    is($w, "Use of uninitialized value \$u in addition (+) at $0 line $line.\n", 'the line of a warning of a fused op');
    sub where { return join ':', (caller)[2] }
    my @got;
    $line = __LINE__ + 1;
    push @got, where(), where();
    is("@got", "$line $line", 'caller in the arguments sees the statement');
}

# Reached as a branch, a loop's body, a goto's label, a sub's statement
# after its first, from a sort block and after a die in an eval.
{
    my @out;
    for my $i (1 .. 3) {
        push @out, $i if $i != 2;
        push @out, '-';
    }
    is("@out", '1 - - 3 -', 'a loop body and a conditional statement');
    @out = ();
    my $n = 0;
  AGAIN:
    push @out, $n++;
    goto AGAIN if $n < 3;
    is("@out", '0 1 2', 'goto to a label on such a statement');
    sub two { my ($a, $b) = @_; return join '+', $a, $b }
    is(two(1, 2), '1+2', 'the statement after the arguments are bound');
    my @s = sort { my @k = ($a, $b); $k[1] <=> $k[0] } 3, 1, 2;
    is("@s", '3 2 1', 'a statement of a sort block');
    my $r = eval { push @out, 'e'; die "stop\n"; 1 };
    push @out, defined $r ? 'no' : $@;
    is("@out", "0 1 2 e stop\n", 'after a die in an eval');
}

# Deep recursion whose statements leave marks waiting (the mark stack
# grows as such a statement pushes its mark).
{
    sub chain { my $n = shift; return 0 if !$n; return join(',', $n, chain($n - 1)) }
    my $got = chain(3000);
    my @parts = split /,/, $got;
    is(scalar(@parts) . " $parts[0] $parts[2999] $parts[3000]", '3001 3000 1 0', 'mark stack growth');
}

# The values of a statement inside a list being built stay below it.
{
    my @m = map { my @p = ($_, $_ * 2); push @p, 0; @p } 1 .. 3;
    is("@m", '1 2 0 2 4 0 3 6 0', 'statements of a map block');
}

# A signal arriving while a loop runs only such statements is handled.
{
    local $SIG{ALRM} = sub { die "alarm\n" };
    alarm 1;
    my @a;
    my $ok = eval { while (1) { @a = (1, 2); push @a, 3 } 1 };
    alarm 0;
    is($ok ? 'ended' : $@, "alarm\n", 'a signal in a loop of statements starting with marks');
    alarm 1;
    my ($x, $y) = (0, 1);
    $ok = eval { while (1) { $x = $x + $y; $y = $x < 5 ? 1 : 0; $x = $y * 2 } 1 };
    alarm 0;
    is($ok ? 'ended' : $@, "alarm\n", 'a signal in a loop of statements of fused ops');
    alarm 1;
    my @e = (1, 2, 3);
    my $i = 1;
    my $h = { k => 1 };
    $ok = eval { while (1) { my $v = $e[$i]; $e[$i - 1] = $v; $e[2] += $e[0]; $x = $e[1] * $h->{k}; $i++; $i-- } 1 };
    alarm 0;
    is($ok ? 'ended' : $@, "alarm\n", 'a signal in a loop of element reads, stores and declarations');
}

done_testing();
