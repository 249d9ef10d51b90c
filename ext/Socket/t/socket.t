# requires: programs modules io readline patterns
# Socket: the constants against the headers, address conversions, packed
# socket addresses with their errors, and a connection made with them.
require "./t/lib/test.tqk";
use Socket qw(:all);

(my $probe = $^X) =~ s{bin/[^/]*$}{lib/test/socket_probe};
open(my $ph, '-|', $probe) or die "no probe $probe: $!";
my @probe = <$ph>;
close $ph;

# Calls that die: the code and the start of the message.
my @dies = (
    ['inet_ntoa("abc")', 'Bad arg length for Socket::inet_ntoa, length is 3, should be 4'],
    ['inet_ntoa("\x{100}abc")', 'Wide character in Socket::inet_ntoa'],
    ['pack_sockaddr_in(1, "abcde")', 'Bad arg length for Socket::pack_sockaddr_in, length is 5, should be 4'],
    ['unpack_sockaddr_in(pack_sockaddr_un("/x"))', 'Bad arg length for Socket::unpack_sockaddr_in, length is 110, should be 16'],
    ['unpack_sockaddr_in(pack("S", AF_UNIX) . "\0" x 14)', 'Bad address family for Socket::unpack_sockaddr_in, got ' . AF_UNIX . ', should be ' . AF_INET],
    ['unpack_sockaddr_un("x" x 16)', 'Bad arg length for Socket::unpack_sockaddr_un, length is 16, should be 110'],
    ['unpack_sockaddr_un(pack("S", AF_INET) . "\0" x 108)', 'Bad address family for Socket::unpack_sockaddr_un, got ' . AF_INET . ', should be ' . AF_UNIX],
    ['sockaddr_family("x")', 'Bad arg length for Socket::sockaddr_family, length is 1, should be at least 2'],
    ['inet_ntop(AF_UNIX, "abcd")', 'Bad address family for Socket::inet_ntop, got ' . AF_UNIX . ', should be either AF_INET or AF_INET6'],
    ['inet_pton(AF_UNIX, "1.2.3.4")', 'Bad address family for Socket::inet_pton, got ' . AF_UNIX . ', should be either AF_INET or AF_INET6'],
    ['inet_ntop(AF_INET6, "abcd")', 'Bad arg length for Socket::inet_ntop, length is 4, should be 16'],
    ['Socket::inet_aton()', 'Usage: Socket::inet_aton(host)'],
    ['Socket::pack_sockaddr_in(1)', 'Usage: Socket::pack_sockaddr_in(port, ip_address_sv)'],
    ['Socket::constant(1, 2)', 'Usage: Socket::constant(sv)'],
    ['Socket::SO_XSE()', 'Your vendor has not defined Socket macro SO_XSE, used at '],
);

plan(scalar(@probe) + scalar(@dies) + 26);

foreach my $line (@probe) {
    my ($name, $want) = split ' ', $line;
    if ($want eq '-') {
        is(Socket::constant($name), "Your vendor has not defined Socket macro $name, used", "$name is missing here");
    } else {
        is(eval "Socket::$name()", $want, "$name is the headers' value");
    }
}
foreach my $d (@dies) {
    my ($code, $msg) = @$d;
    my $ok = !eval "$code; 1";
    ok($ok && index($@, $msg) == 0, "$code dies") or diag("got: $@");
}
require Fcntl;
is(join(',', sort keys %ExtUtils::Constant::ProxySubs::Missing), 'Fcntl,Socket', 'each module records its missing names');
is(Socket::constant('AF_NOSUCH'), 'AF_NOSUCH is not a valid Socket macro', 'an unknown name');

# Addresses.
my $lo = inet_aton('127.0.0.1');
is(unpack('H*', $lo), '7f000001', 'inet_aton of a dotted text');
is(inet_ntoa($lo), '127.0.0.1', 'inet_ntoa turns it back');
is(INADDR_LOOPBACK, $lo, 'INADDR_LOOPBACK');
is(join(',', map { unpack('H*', $_) } INADDR_ANY, INADDR_NONE, INADDR_BROADCAST), '00000000,ffffffff,ffffffff',
   'the other address constants');
is(inet_aton('no-such-host.invalid'), undef, 'a name the resolver does not know');
my $ip = inet_pton(AF_INET, '10.1.2.3');
is(inet_ntop(AF_INET, $ip), '10.1.2.3', 'inet_pton and inet_ntop (AF_INET)');
is(length(inet_pton(AF_INET6, '::1')), 16, 'an AF_INET6 address has 16 bytes');
is(inet_ntop(AF_INET6, inet_pton(AF_INET6, 'fe80::1:2')), 'fe80::1:2', 'and turns back');
is(inet_pton(AF_INET, 'not an address'), undef, 'inet_pton of no address');

# Packed Internet addresses.
my $sin = pack_sockaddr_in(65536 + 80, $ip);
is(length($sin), 16, 'sockaddr_in has 16 bytes');
is(sockaddr_family($sin), AF_INET, 'of family AF_INET');
my @parts = unpack_sockaddr_in($sin);
is($parts[0] . ':' . unpack('H*', $parts[1]), '80:0a010203', 'the port is cut to 16 bits');
my ($port, $addr) = sockaddr_in(scalar(sockaddr_in(8080, $lo)));
ok($port == 8080 && $addr eq $lo, 'sockaddr_in packs and unpacks by context');

# Packed local addresses.
my @un = (['/tmp/sock', 110, '/tmp/sock'], ['x' x 200, 110, 'x' x 108], ["\0abcd", 7, "\0abcd" . "\0" x 103]);
foreach my $u (@un) {
    my $packed = pack_sockaddr_un($u->[0]);
    ok(length($packed) == $u->[1] && sockaddr_family($packed) == AF_UNIX, 'pack_sockaddr_un of ' . length($u->[0]) . ' bytes');
    next if length($packed) != 110;
    is(unpack_sockaddr_un($packed), $u->[2], '... and back');
}
my ($path) = sockaddr_un(scalar(sockaddr_un('/tmp/s')));
is($path, '/tmp/s', 'sockaddr_un by context');
is($CRLF . CR . LF, "\015\012\015\012", 'the :crlf names');

# A connection over the loopback interface, made with these addresses.
socket(my $srv, PF_INET, SOCK_STREAM, IPPROTO_TCP) or die "socket: $!";
setsockopt($srv, SOL_SOCKET, SO_REUSEADDR, pack('l', 1)) or die "setsockopt: $!";
bind($srv, pack_sockaddr_in(0, INADDR_LOOPBACK)) or die "bind: $!";
listen($srv, SOMAXCONN) or die "listen: $!";
my ($srv_port) = unpack_sockaddr_in(getsockname($srv));
socket(my $cl, PF_INET, SOCK_STREAM, IPPROTO_TCP) or die "socket: $!";
ok(connect($cl, sockaddr_in($srv_port, inet_aton('127.0.0.1'))), 'connect to a listening socket');
my $peer = accept(my $conn, $srv);
my ($peer_port, $peer_addr) = unpack_sockaddr_in($peer);
is(inet_ntoa($peer_addr), '127.0.0.1', 'accept gives the peer\'s address');
syswrite($cl, "hello$CRLF");
my $got = '';
sysread($conn, $got, 100);
is($got, "hello\015\012", 'and the bytes arrive');
{
    # The port's FETCH empties the array whose element is the address.
    package EmptySB; sub TIESCALAR { bless [] } sub FETCH { @main::sb = (); push my @j, map { "q$_" x 12 } 1 .. 20; 80 }
    package main;
    our @sb = (inet_aton("127.0.0.1") x 1);
    tie my $port, 'EmptySB';
    is(unpack("H*", pack_sockaddr_in($port, $sb[0])), "020000507f0000010000000000000000",
       'pack_sockaddr_in, the port\'s FETCH frees the address');
}
