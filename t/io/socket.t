# requires: sockets
# Sockets: a TCP echo exchange on the loopback address with a forked
# client, socket pairs, options, names, and misuse of unopened handles.
require "./t/lib/test.tqk";

# This system's values.
my ($AF_UNIX, $AF_INET, $SOCK_STREAM, $SOCK_DGRAM) = (1, 2, 1, 2);
my ($SOL_SOCKET, $SO_REUSEADDR, $SO_TYPE, $IPPROTO_TCP) = (1, 2, 3, 6);
my $EBADF = 9;
sub sockaddr_loopback { return pack("S n C4 x8", $AF_INET, $_[0], 127, 0, 0, 1); }

# A listening socket on an ephemeral port.
ok(socket(S, $AF_INET, $SOCK_STREAM, $IPPROTO_TCP), "socket");
ok(setsockopt(S, $SOL_SOCKET, $SO_REUSEADDR, 1), "setsockopt with an integer");
is(unpack("i", getsockopt(S, $SOL_SOCKET, $SO_REUSEADDR)), 1, "getsockopt reads it back");
my $type = getsockopt(S, $SOL_SOCKET, $SO_TYPE);
is(length($type), 4, "an integer option is 4 bytes");
is(unpack("i", $type), $SOCK_STREAM, "SO_TYPE of a stream socket");
ok(bind(S, sockaddr_loopback(0)), "bind to port 0");
ok(listen(S, 5), "listen");
my ($family, $port, @ip) = unpack("S n C4", getsockname(S));
ok($family == $AF_INET && $port > 0 && "@ip" eq "127 0 0 1", "getsockname gives the bound address");
is(fcntl(S, 1, 0), 1, "a socket above descriptor 2 is close-on-exec");

my $pid = fork();
if ($pid == 0) {
    socket(C, $AF_INET, $SOCK_STREAM, $IPPROTO_TCP) or exit(2);
    connect(C, sockaddr_loopback($port)) or exit(3);
    syswrite(C, "hello there\n");
    my $answer = <C>;
    exit($answer eq "HELLO THERE\n" ? 0 : 4);
}
my $peer = accept(N, S);
ok(defined $peer && length($peer) == 16, "accept gives the peer's 16-byte address");
is(getpeername(N), $peer, "getpeername agrees");
my $line = <N>;
is($line, "hello there\n", "the server reads the client's line");
syswrite(N, uc $line);
close(N);
waitpid($pid, 0);
is($?, 0, "the client got the echo");

# Socket pairs: lines, send and recv, shutdown.
ok(socketpair(A, B, $AF_UNIX, $SOCK_STREAM, 0), "socketpair");
syswrite(A, "one\ntwo\n");
is(scalar(<B>), "one\n", "a line through the pair");
is(scalar(<B>), "two\n", "and the next");
{
    my $old = select(B); $| = 1; select($old);
}
print B "back\n";
is(scalar(<A>), "back\n", "print on the other end");
is(shutdown(A, 99), 0, "shutdown with a bad HOW gives 0");
is(shutdown(A, 1), 1, "shutdown for writing");
my $buf;
is(sysread(B, $buf, 10), 0, "the peer sees end of file");

ok(socketpair(X, Y, $AF_UNIX, $SOCK_DGRAM, 0), "a datagram pair");
is(send(X, "dgram", 0), 5, "send");
ok(defined(recv(Y, $buf, 100, 0)) && $buf eq "dgram", "recv");
ok(setsockopt(X, $SOL_SOCKET, $SO_REUSEADDR, pack("i", 1)), "setsockopt with a packed value");

# A handle open on a file is closed before it becomes a socket.
open(F, "<", $0) or die;
ok(socket(F, $AF_UNIX, $SOCK_STREAM, 0), "socket on a handle open on a file");
is(unpack("i", getsockopt(F, $SOL_SOCKET, $SO_TYPE)), $SOCK_STREAM, "the handle is a socket now");
close(F);

# A socket on one of the system descriptors survives an exec.
close(STDIN);
ok(socket(LOW, $AF_UNIX, $SOCK_STREAM, 0) && fileno(LOW) == 0, "a socket can land on descriptor 0");
is(fcntl(LOW, 1, 0), "0 but true", "and is not close-on-exec");

# Handles that were never opened as sockets.
my @w;
{
    use warnings;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my @misuse = (
        ["bind",        sub { bind(NEVER, sockaddr_loopback(0)) }],
        ["connect",     sub { connect(NEVER, sockaddr_loopback(1)) }],
        ["listen",      sub { listen(NEVER, 1) }],
        ["accept",      sub { accept(NEW, NEVER) }],
        ["shutdown",    sub { shutdown(NEVER, 2) }],
        ["getsockopt",  sub { getsockopt(NEVER, 1, 3) }],
        ["getpeername", sub { getpeername(NEVER) }],
    );
    for my $c (@misuse) {
        @w = ();
        $! = 0;
        my $r = $c->[1]->();
        ok(!defined($r) && $! == $EBADF && @w == 1 && $w[0] =~ /^\Q$c->[0]\E\(\) on unopened socket/,
           "$c->[0] on an unopened handle: undef, EBADF, a warning")
            or diag("@w");
    }
}

done_testing();
