# requires: programs modules io readline patterns
# Fcntl: the constants against the headers, missing and unknown names,
# the export tags and the file-mode functions.
require "./t/lib/test.tqk";
use Fcntl qw(:DEFAULT :flock :mode :seek);

# The header probe built next to the interpreter.
(my $probe = $^X) =~ s{bin/[^/]*$}{lib/test/fcntl_probe};
open(my $ph, '-|', $probe) or die "no probe $probe: $!";
my @probe = <$ph>;
close $ph;
plan(scalar(@probe) + 17);

foreach my $line (@probe) {
    my ($name, $want) = split ' ', $line;
    if ($want eq '-') {
        is(Fcntl::constant($name), "Your vendor has not defined Fcntl macro $name, used",
           "$name is missing here");
    } else {
        is(eval "Fcntl::$name()", $want, "$name is the headers' value");
    }
}

is(Fcntl::constant('O_NOSUCH'), 'O_NOSUCH is not a valid Fcntl macro', 'an unknown name');
ok(!eval { Fcntl::S_IFWHT(); 1 }, 'calling a missing constant dies');
like_msg($@, qr/^Your vendor has not defined Fcntl macro S_IFWHT, used at /, 'with the vendor message');
ok(!eval { Fcntl::constant(); 1 } && $@ =~ /^Usage: Fcntl::constant\(sv\) at /, 'constant takes one argument');
is(ref($ExtUtils::Constant::ProxySubs::Missing{Fcntl}), 'HASH', 'the missing names are recorded');
ok(!eval { ${\ Fcntl::O_RDWR()} = 5; 1 } && $@ =~ /^Modification of a read-only value attempted at /,
   'constant values are read-only');

# Tags and the default list.
is(join(',', map { eval "$_()" } qw(LOCK_SH LOCK_EX LOCK_NB LOCK_UN)), join(',', map { Fcntl->can($_)->() } qw(LOCK_SH LOCK_EX LOCK_NB LOCK_UN)), ':flock gives the lock operations');
ok(defined(&main::S_ISDIR) && defined(&main::S_IRWXU) && defined(&main::_S_IFMT), ':mode gives modes and their tests');
ok(defined(&main::O_CREAT) && defined(&main::SEEK_END), ':DEFAULT and :seek');
ok(!eval "package Other; use Fcntl; LOCK_EX(); 1", 'lock operations are not exported by default');

# The file-mode functions.
my $dirmode = (stat '.')[2];
my $filemode = (stat $0)[2];
ok(S_ISDIR($dirmode) && !S_ISREG($dirmode), 'S_ISDIR of a directory');
ok(S_ISREG($filemode) && !S_ISDIR($filemode), 'S_ISREG of a file');
is(S_IFMT($filemode), S_IFREG, 'S_IFMT of a mode gives its type');
is(S_IFMT(), _S_IFMT, 'S_IFMT alone gives the mask');
is(S_IMODE(0104755), 04755, 'S_IMODE keeps the permission bits');

# sysopen with the flags.
my $file = "/tmp/tarq-fcntl-$$";
unlink $file;
ok(sysopen(my $fh, $file, O_WRONLY | O_CREAT | O_EXCL, 0600), 'O_CREAT|O_EXCL creates a new file');
close $fh;
ok(!sysopen(my $fh2, $file, O_WRONLY | O_CREAT | O_EXCL) && $!{EEXIST}, 'and refuses an existing one');
unlink $file;

sub like_msg { ok($_[0] =~ $_[1], $_[2]) or diag("got: $_[0]") }
