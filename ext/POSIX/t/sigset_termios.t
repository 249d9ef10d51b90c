# requires: programs modules io readline patterns
# POSIX::SigSet and POSIX::Termios: the set operations, the type checks
# of the methods, and terminal attributes read and written on a
# pseudo-terminal.
require "./t/lib/test.tqk";
use POSIX ();

plan(16);

my $set = POSIX::SigSet->new(2, 15);
is(join(',', map { $set->ismember($_) } 2, 15, 3), '1,1,0', 'new with signals: ismember');
ok(ref(POSIX::SigSet->new(-5)) eq 'POSIX::SigSet', 'an invalid signal still gives a set');
is($set->emptyset, '0 but true', 'emptyset gives "0 but true"');
is($set->ismember(2), 0, 'and empties the set');
ok($set->addset(9) && $set->ismember(9) && $set->delset(9) && !$set->ismember(9), 'addset and delset');
ok($set->fillset && $set->ismember(POSIX::SIGUSR1()), 'fillset');
ok(!defined($set->addset(9999)) && $!{EINVAL}, 'a bad signal fails with EINVAL');
ok(!eval { POSIX::SigSet::addset(bless({}, 'Other'), 2); 1 }
   && $@ =~ /^POSIX::SigSet::addset: sigset is not of type POSIX::SigSet at /, 'the type check');
ok(!eval { POSIX::SigSet::DESTROY(5); 1 } && $@ =~ /^POSIX::SigSet::DESTROY: sigset is not a reference at /,
   'DESTROY wants a reference');
@My::Set::ISA = ('POSIX::SigSet');
my $sub = bless(POSIX::SigSet->new(3), 'My::Set');
is($sub->ismember(3), 1, 'a subclass object passes');

# Destructors called by hand free only a live object of their class, and
# once; the methods of a destroyed object die.
{
    my ($s, $tt) = (POSIX::SigSet->new(2), POSIX::Termios->new);
    for my $pair ([\&POSIX::SigSet::DESTROY, $s], [\&POSIX::Termios::DESTROY, $tt]) {
        $pair->[0]->($_) for \\1, \my $x, bless(\(my $n = 5), 'Other'), bless([], 'Other'), $pair->[1], $pair->[1];
    }
    my @after = map { eval { $_->(); 1 } ? 'lived' : $@ =~ /^POSIX::\w+::\w+: \w+ was destroyed at / ? 'ok' : $@ }
        sub { $s->ismember(2) }, sub { $tt->getlflag };
    is("@after", 'ok ok', 'destructors called by hand');
}

my $t = POSIX::Termios->new;
ok(!eval { $t->getcc(POSIX::NCCS()); 1 } && $@ =~ /^Bad getcc subscript at /, 'getcc checks its index');
ok(!eval { $t->setcc(-1, 0); 1 } && $@ =~ /^Bad setcc subscript at /, 'a negative index is refused');
ok(!eval { POSIX::Termios::getlflag($set); 1 }
   && $@ =~ /^POSIX::Termios::getlflag: termios_ref is not of type POSIX::Termios at /, 'the termios type check');

# On a pseudo-terminal: read, change and write back the attributes.
my $prog = "/tmp/tarq-termios-$$.tq";
open(my $fh, '>', $prog) or die;
print $fh <<'CHILD';
use POSIX ();
my $t = POSIX::Termios->new;
print defined($t->getattr) ? "getattr ok\n" : "getattr failed: $!\n";
my $lflag = $t->getlflag;
$t->setlflag($lflag & ~POSIX::ECHO());
$t->setcc(POSIX::VMIN(), 7);
$t->setospeed(POSIX::B9600());
print defined($t->setattr) ? "setattr ok\n" : "setattr failed: $!\n";
my $u = POSIX::Termios->new;
$u->getattr(0);
print join(' ', ($u->getlflag & POSIX::ECHO()) ? 'echo' : 'noecho', $u->getcc(POSIX::VMIN()),
           $u->getospeed == POSIX::B9600() ? 'b9600' : 'other', $u->getcc(POSIX::NCCS() - 1) <= 255 ? 'cc' : 'bad'), "\n";
print POSIX::ttyname(0) =~ m{^/dev/} ? "tty\n" : "no tty\n";
print POSIX::ctermid("ignored"), "\n";
CHILD
close $fh;
my $out = `script -qec '$^X $prog' /dev/null 2>&1`;
unlink $prog;
$out =~ s/\r//g;
is($out, "getattr ok\nsetattr ok\nnoecho 7 b9600 cc\ntty\n/dev/tty\n", 'attributes round-trip on a terminal');
ok(!defined(POSIX::Termios->new->getattr(99)) && $!{EBADF}, 'getattr of a closed descriptor fails');
