# requires: modules io
# IO::Select on pipes, and IO::Socket::INET and IO::Socket::UNIX on the
# loopback: listen, connect, accept, the addresses of both ends, datagrams,
# the timeouts and the error texts.
require "./t/lib/test.tqk";
use IO::Select;
use IO::Socket;
use File::Temp qw(tempdir);
use Errno qw(ECONNREFUSED ETIMEDOUT);

alarm 60;

# IO::Select
pipe(my $r1, my $w1) or die;
pipe(my $r2, my $w2) or die;
select((select($w1), $| = 1)[0]);
my $sel = IO::Select->new($r1);
is($sel->add($r2, [$r1, 'again']), 1, 'add counts the new descriptors only');
is($sel->count, 2, 'two descriptors');
ok(ref($sel->exists($r1)) eq 'ARRAY' && $sel->exists($r1)->[1] eq 'again' ? 1 : 0,
   'a second entry for a descriptor replaces the first; an array comes back whole');
is(scalar(my @none = $sel->can_read(0.05)), 0, 'nothing to read yet');
print $w1 "x";
my @ready = $sel->can_read(1);
ok(@ready == 1 && ref $ready[0] eq 'ARRAY' && $ready[0][0] == $r1 ? 1 : 0, 'can_read gives the entry that is ready');
my $ws = IO::Select->new($w1, fileno($w2));
is(join(',', sort map { ref $_ ? 'h' : $_ } $ws->can_write(0)), join(',', sort('h', fileno($w2))), 'can_write; a descriptor number is an entry');
my ($rr, $wr, $er) = IO::Select->select($sel, $ws, undef, 1);
ok(@$rr == 1 && @$wr == 2 && @$er == 0 ? 1 : 0, 'IO::Select->select gives three lists');
is($sel->remove($r1, $r1), 1, 'remove counts what was there');
is(join(',', $sel->count, scalar(my @h = $sel->handles), defined($sel->exists($r1)) ? 'kept' : 'gone'), '1,1,gone', 'count and handles follow');
$sel->remove($r2);
ok(!defined($sel->bits) && !$sel->can_read(10) ? 1 : 0, 'an empty set: no bits, and no wait');
is(scalar(() = IO::Select->select($sel, undef, undef, 0)), 0, 'select with nothing ready gives nothing');

# TCP on the loopback
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1, Proto => 'tcp');
ok($server ? 1 : 0, 'a listening socket') or diag($@);
my $port = $server->sockport;
ok($port > 0 && $server->sockhost eq '127.0.0.1' ? 1 : 0, 'its port and host');
is(join(',', $server->sockdomain, $server->socktype, $server->protocol), join(',', AF_INET, SOCK_STREAM, 6), 'domain, type and protocol');
my $client = IO::Socket::INET->new("127.0.0.1:$port");
ok($client && $client->isa('IO::Socket') && $client->isa('IO::Handle') ? 1 : 0, 'a single argument is the peer') or diag($@);
my ($conn, $peer) = $server->accept;
ok(ref($conn) eq 'IO::Socket::INET' && length($peer) ? 1 : 0, 'accept gives a socket of the class and the peer address');
is($conn->peerport . ' ' . $conn->peerhost, $client->sockport . ' 127.0.0.1', 'the ends agree on the addresses');
is($client->peerport, $port, 'peerport');
print $client "hello\n";
is(scalar(<$conn>), "hello\n", 'a line goes through without a flush');
$conn->send("back");
$client->recv(my $buf, 10);
is($buf, 'back', 'send and recv');
ok($client->connected ? 1 : 0, 'connected');
$client->shutdown(1);
is(scalar(<$conn>), undef, 'shutdown of the writing side: end of file at the other end');
close $conn;
close $client;
ok(!defined $server->timeout && !defined $server->timeout(0.2) && $server->timeout == 0.2 ? 1 : 0, 'timeout reads and sets');
my $t0 = time;
my $none = $server->accept;
ok(!defined $none && $! == ETIMEDOUT && time - $t0 < 5 ? 1 : 0, 'accept gives up after the timeout');
my $c2 = IO::Socket::INET->new(PeerHost => '127.0.0.1', PeerPort => $port, Timeout => 2);
ok($c2 ? 1 : 0, 'a connect bounded by a timeout') or diag($@);
close $c2 if $c2;
close $server;

my $dead = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $port);
ok(!defined $dead && $! == ECONNREFUSED && $@ eq 'IO::Socket::INET: connect: Connection refused'
   && $IO::Socket::errstr eq $@ ? 1 : 0, 'a refused connection: undef, $! and the message');
is(IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => 'no-such-service') ? 'made' : $@,
   "IO::Socket::INET: Bad service 'no-such-service'", 'an unknown service');
is(IO::Socket::INET->new(PeerAddr => '127.0.0.1', Proto => 'nonesuch') ? 'made' : $@,
   "IO::Socket::INET: Bad protocol 'nonesuch'", 'an unknown protocol');

# UDP
my $u1 = IO::Socket::INET->new(LocalAddr => '127.0.0.1:0', Proto => 'udp') or die $@;
my $u2 = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $u1->sockport, Proto => 'udp') or die $@;
is($u2->socktype, SOCK_DGRAM, 'udp gives a datagram socket');
$u2->send('ping');
my $from = $u1->recv(my $dgram, 100);
is($dgram, 'ping', 'a datagram arrives');
$u1->send('pong', 0, $from);
$u2->recv($dgram, 100);
is($dgram, 'pong', 'and is answered at the address it came from');

# Unix domain
my $dir = tempdir(CLEANUP => 1);
my $path = "$dir/sock";
my $us = IO::Socket::UNIX->new(Local => $path, Listen => 1) or die $@;
is($us->hostpath, $path, 'a local socket at a path');
my $uc = IO::Socket::UNIX->new($path) or die $@;
my $ua = $us->accept;
print $uc "over unix\n";
is(scalar(<$ua>), "over unix\n", 'connect and accept by path');
is($uc->peerpath, $path, 'peerpath');
close $_ for $ua, $uc, $us;
unlink $path;
ok(!IO::Socket::UNIX->new(Peer => $path) && $@ eq 'IO::Socket::UNIX: connect: No such file or directory' ? 1 : 0,
   'no socket at the path');
ok(!IO::Socket->new(Type => SOCK_STREAM) && $@ eq 'IO::Socket: Cannot configure a generic socket' ? 1 : 0,
   'the base class needs a domain');
my $bydomain = IO::Socket->new(Domain => AF_INET, LocalAddr => '127.0.0.1', Listen => 1);
is(ref $bydomain, 'IO::Socket::INET', 'a domain picks the class');
done_testing();
