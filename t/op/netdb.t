# requires: sysdb
# The host, network, protocol and service databases.
require "./t/lib/test.tqk";

# Services: scalar context by name gives the port, by port the name.
my @srv = (
    [sub { scalar getservbyname("http", "tcp") },       80,     "getservbyname http/tcp"],
    [sub { scalar getservbyname("http", "") },          80,     "an empty protocol matches any"],
    [sub { scalar getservbyport(80, "tcp") },           "http", "getservbyport 80/tcp"],
    [sub { scalar getservbyport(65536 + 80, "tcp") },   "http", "the port is reduced to 16 bits"],
    [sub { join(",", getservbyname("http", "tcp")) },   "http,www,80,tcp", "a whole service record"],
    [sub { scalar getprotobyname("tcp") },              6,      "getprotobyname tcp"],
    [sub { scalar getprotobynumber(17) },               "udp",  "getprotobynumber 17"],
    [sub { join(",", getprotobyname("udp")) },          "udp,UDP,17", "a whole protocol record"],
    [sub { scalar getnetbyname("loopback") },           2130706432, "getnetbyname loopback"],
);
for my $c (@srv) {
    is($c->[0]->(), $c->[1], $c->[2]);
}
my @none = getservbyname("no-such-service-q7", "tcp");
ok(@none == 0 && !defined(scalar getservbyname("no-such-service-q7", "tcp")), "an unknown service");

# Hosts: the address comes packed.
my $addr = gethostbyname("localhost");
is(join(".", unpack("C4", $addr)), "127.0.0.1", "gethostbyname in scalar context gives the address");
my @h = gethostbyname("localhost");
ok(@h >= 5, "a host record: name, aliases, type, length and addresses");
is(join(",", @h[2, 3]), "2,4", "an IPv4 host has type 2 and 4-byte addresses");
is(length($h[4]), 4, "each address is packed bytes");
ok(defined $h[1], "the aliases are a string");
is(scalar(gethostbyaddr(pack("C4", 127, 0, 0, 1), 2)), "localhost", "gethostbyaddr gives the name");

$? = 0;
my @miss = gethostbyname("no-such-host.invalid");
ok(@miss == 0 && $? != 0, "a failed host lookup gives () and sets \$?");

ok(sethostent(0) && endhostent() && setservent(1) && endservent()
   && setprotoent(0) && endprotoent() && setnetent(0) && endnetent(),
   "the set and end operators give true");
setservent(0);
my $first = getservent();
ok(defined $first && length $first, "getservent gives a name");
endservent();

done_testing();
