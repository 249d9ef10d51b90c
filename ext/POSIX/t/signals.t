# requires: programs modules io readline patterns
# POSIX::sigaction and the signal mask: one signal reached by name, by
# SIG-name and by number, the old action read back, safe and immediate
# handlers, IGNORE, the refused numbers, and %SIG left alone when the
# system refuses the new action.
require "./t/lib/test.tqk";
use POSIX ();

plan(22);

my $INT = POSIX::SIGINT();
my $hit = 0;
my $action = POSIX::SigAction->new(sub { $hit++ }, POSIX::SigSet->new(POSIX::SIGUSR2()), POSIX::SA_RESTART());
is(POSIX::sigaction('INT', $action), '0 but true', 'a new action by name');
my @read;
foreach my $sig ('INT', 'SIGINT', $INT) {
    my $old = {};
    POSIX::sigaction($sig, undef, $old);
    push @read, $old;
}
ok(ref($SIG{INT}) eq 'CODE' && !grep({ $_->{HANDLER} != $SIG{INT} } @read), 'by name, SIG-name and number: one %SIG element');
ok(!grep({ !$_->{MASK}->ismember(POSIX::SIGUSR2()) || $_->{MASK}->ismember(POSIX::SIGUSR1()) } @read),
   'the mask reads back');
ok(!grep({ !($_->{FLAGS} & POSIX::SA_RESTART()) } @read), 'the flags read back');
is($read[0]{SAFE}, 0, 'an action without SAFE runs at once');
ok(ref($read[0]{MASK}) eq 'POSIX::SigSet', 'MASK is a POSIX::SigSet');
kill 'INT', $$;
is($hit, 1, 'the handler ran');

$action->safe(1);
POSIX::sigaction($INT, $action);
POSIX::sigaction($INT, undef, my $safe = {});
is($safe->{SAFE}, 1, 'SAFE true installs the deferring handler');
kill 'INT', $$;
is($hit, 2, 'which runs the handler too');

# Reading only, with nothing in %SIG: DEFAULT.
my $term = {};
is(POSIX::sigaction(POSIX::SIGTERM(), undef, $term), '0 but true', 'reading only');
is($term->{HANDLER}, 'DEFAULT', 'an unset %SIG element reads as DEFAULT');
ok(!defined(POSIX::sigaction(POSIX::SIGTERM(), undef)), 'asking nothing gives undef');

# IGNORE at the system level, and a mask that is no POSIX::SigSet.
@My::Set::ISA = ('POSIX::SigSet');
POSIX::sigaction(POSIX::SIGUSR1(), POSIX::SigAction->new('IGNORE', bless(POSIX::SigSet->new(2), 'My::Set')));
kill 'USR1', $$;
is($SIG{USR1}, 'IGNORE', 'IGNORE is set in %SIG and the signal ignored');
POSIX::sigaction(POSIX::SIGUSR1(), undef, my $ign = {});
ok(!$ign->{MASK}->ismember(2), 'a subclass mask gives an empty mask');

# Refused numbers and names.
my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };
ok(!defined(POSIX::sigaction(POSIX::SIGRTMAX() + 1, $action)), 'NSIG (one above SIGRTMAX) is no signal');
ok(!defined(POSIX::sigaction(200, $action)), 'nor a larger number');
like_all(\@warn, [qr/^No such signal: 65 at /, qr/^No such signal: 200 at /], 'each warns with its number');
@warn = ();
{
    no warnings;
    ok(!defined(POSIX::sigaction('NOSUCH', $action)) && !@warn, 'an unknown name is undef, silently without warnings');
}
ok(!eval { POSIX::sigaction(-1, $action); 1 } && $@ =~ /^Negative signals are not allowed at /, 'negative signals');
ok(!eval { POSIX::sigaction($INT, {HANDLER => 'DEFAULT'}); 1 } && $@ =~ /^action is not of type POSIX::SigAction at /,
   'the action must be a POSIX::SigAction');

# The system refuses SIGKILL: %SIG stays as it was.
my $before = $SIG{KILL};
ok(!defined(POSIX::sigaction(POSIX::SIGKILL(), POSIX::SigAction->new(sub { 1 }))) && $!{EINVAL}
   && !defined($SIG{KILL}) && !defined($before), 'a refused action leaves %SIG alone');

# The process mask: blocked, pending, read back.
my $block = POSIX::SigSet->new(POSIX::SIGUSR2());
my $old = POSIX::SigSet->new;
POSIX::sigaction(POSIX::SIGUSR2(), POSIX::SigAction->new('IGNORE'));
POSIX::sigaction(POSIX::SIGUSR2(), POSIX::SigAction->new(sub { 1 }));
POSIX::sigprocmask(POSIX::SIG_BLOCK(), $block, $old);
kill 'USR2', $$;
my $pending = POSIX::SigSet->new;
POSIX::sigpending($pending);
my $now = POSIX::SigSet->new;
POSIX::sigprocmask(POSIX::SIG_BLOCK(), undef, $now);
ok($pending->ismember(POSIX::SIGUSR2()) && $now->ismember(POSIX::SIGUSR2()) && !$old->ismember(POSIX::SIGUSR2()),
   'sigprocmask blocks, sigpending sees the signal, an undefined set only reads the mask');
POSIX::sigaction(POSIX::SIGUSR2(), POSIX::SigAction->new('IGNORE'));
POSIX::sigprocmask(POSIX::SIG_SETMASK(), $old);

sub like_all {
    my ($got, $want, $name) = @_;
    my $ok = @$got == @$want;
    for my $i (0 .. $#$want) { $ok &&= $got->[$i] =~ $want->[$i] }
    ok($ok, $name) or diag("got: @$got");
}
