# requires: programs modules io sockets
# IO::Poll: masks per handle, polling with a timeout, the events each
# handle asked for, handles by event, and removing handles.
require "./t/lib/test.tqk";
use IO::Poll;
plan(13);

socketpair(my $a, my $b, 1, 1, 0) or die "socketpair: $!";
my $poll = IO::Poll->new;
ok(!defined $poll->mask($a), 'a handle not registered has no mask');
is($poll->mask($a, POLLIN), POLLIN, 'mask sets and returns the mask');
$poll->mask($b, POLLIN | POLLOUT);
is(join(',', sort map { fileno($_) } $poll->handles), join(',', sort(fileno($a), fileno($b))), 'handles lists both');

is($poll->poll(0), 1, 'with nothing to read only the writable one is ready');
is($poll->events($a), 0, 'no events for the idle reader');
is($poll->events($b), POLLOUT, 'the writer can write');
is(join(',', map { fileno($_) } $poll->handles(POLLOUT)), fileno($b), 'handles(POLLOUT)');

syswrite($b, "x");
is($poll->poll(1.5), 2, 'after a write both are ready');
ok($poll->events($a) & POLLIN, 'and the reader has input');

# Two handles on one descriptor: each sees only what it asked for.
open(my $dup, '<&=', fileno($a)) or die "dup: $!";
$poll->mask($dup, POLLOUT);
$poll->poll(0);
is(join(' ', $poll->events($a), $poll->events($dup)), POLLIN . ' ' . POLLOUT, 'a shared descriptor');

$poll->remove($b);
$poll->remove($dup);
is(scalar(my @h = $poll->handles), 1, 'remove forgets a handle');
ok(!defined $poll->mask($b), 'and its mask');
close($b);
$poll->poll(1);
ok($poll->events($a) & (POLLIN | POLLHUP), 'a closed peer: input or hang-up');
