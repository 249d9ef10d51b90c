# requires: modules
# User::pwent, User::grent and Net::hostent: the entries of the system's
# files as objects with named fields (checked against the files read
# here), the lookups by name and by number, unknown entries, :FIELDS.
require "./t/lib/test.tqk";
use User::pwent qw(:FIELDS);
use User::grent;
use Net::hostent;
use Socket qw(inet_ntoa inet_aton);

open(my $pf, '<', '/etc/passwd') or die;
my @root = map { chomp; [split /:/, $_, -1] } grep { /^root:/ } <$pf>;
close $pf;
my $pw = getpwnam('root');
is(join('|', map { $pw->$_ } qw(name uid gid dir shell)), join('|', @{ $root[0] }[0, 2, 3, 5, 6]), 'getpwnam: the fields of the file');
is($pw->gecos, $root[0][4], 'gecos');
is(getpwuid(0)->name . ' ' . User::pwent::getpw(0)->name . ' ' . User::pwent::getpw('root')->uid, 'root root 0', 'getpwuid and getpw');
is("$pw_name $pw_uid", 'root 0', ':FIELDS sets the variables');
ok(!defined getpwnam('no-such-user-here') && !defined getpwuid(4000000000) ? 1 : 0, 'an unknown user gives undef');

open(my $gf, '<', '/etc/group') or die;
my ($g0) = map { chomp; [split /:/, $_, -1] } grep { /^[^:]*:[^:]*:0:/ } <$gf>;
close $gf;
my $gr = getgrgid(0);
is(join('|', $gr->name, $gr->gid, join(',', @{ $gr->members })), join('|', $g0->[0], 0, $g0->[3]), 'getgrgid: name, gid and members');
is(getgrnam($g0->[0])->gid . ' ' . User::grent::getgr($g0->[0])->gid, '0 0', 'getgrnam and getgr');
ok(!defined getgrnam('no-such-group-here') ? 1 : 0, 'an unknown group gives undef');

my $h = gethostbyname('localhost');
ok($h && inet_ntoa($h->addr) =~ /^127\./ && ref $h->addr_list eq 'ARRAY' && ref $h->aliases eq 'ARRAY' && $h->length == 4 ? 1 : 0,
   'gethostbyname of localhost');
my $back = gethostbyaddr(inet_aton('127.0.0.1'));
ok($back && length($back->name) && Net::hostent::gethost('127.0.0.1')->name eq $back->name ? 1 : 0, 'gethostbyaddr and gethost of the loopback');
done_testing();
