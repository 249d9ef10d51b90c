# requires: modules io programs
# Net::FTP against a small FTP server forked on the loopback: login,
# pwd and cwd, passive data connections for ls, dir, get and put in
# binary and in ascii (CRLF on the wire), size, mdtm, mkdir, rename,
# delete, refused commands and quit.
require "./t/lib/test.tqk";
use IO::Socket::INET;
use lib 't/lib/lib';
use Tq::LoopServer;
use Net::FTP;
use File::Temp qw(tempdir);

alarm 60;
my $dir = tempdir(CLEANUP => 1);
my $server = Tq::LoopServer->start(sub {
    my ($c, $say) = @_;
    my %files = ('notes.txt' => "line one\015\012line two\015\012", 'data.bin' => "\0\1\2\015\012\3");
    $say->('220-welcome', '220 test FTP ready');
    my ($pasv, $cwd, $from) = (undef, '/');
    my $data = sub { my $d = $pasv->accept; close $pasv; $d };
    while (defined(my $line = <$c>)) {
        $line =~ s/\015\012\z//;
        my ($cmd, $arg) = split / /, $line, 2;
        if ($cmd eq 'USER') { $say->('331 password please') }
        elsif ($cmd eq 'PASS') { $arg eq 'pw' ? $say->('230 logged in') : $say->('530 login incorrect') }
        elsif ($cmd eq 'PWD') { $say->(qq{257 "$cwd" is the folder}) }
        elsif ($cmd eq 'CWD') { $arg eq 'pub' ? do { $cwd = '/pub'; $say->('250 ok') } : $say->('550 no such folder') }
        elsif ($cmd eq 'TYPE') { $say->("200 type $arg") }
        elsif ($cmd eq 'PASV') {
            $pasv = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 1) or die;
            my $p = $pasv->sockport;
            $say->('227 Entering Passive Mode (127,0,0,1,' . int($p / 256) . ',' . ($p % 256) . ')');
        }
        elsif ($cmd eq 'NLST' || $cmd eq 'LIST') {
            $say->('150 here it comes');
            my $d = $data->();
            print $d map { ($cmd eq 'LIST' ? "-rw-r--r-- 1 ftp ftp " . length($files{$_}) . " $_" : $_) . "\015\012" } sort keys %files;
            close $d;
            $say->('226 done');
        }
        elsif ($cmd eq 'RETR') {
            exists $files{$arg} or do { $say->('550 no such file'); next };
            $say->('150 sending');
            my $d = $data->();
            print $d $files{$arg};
            close $d;
            $say->('226 done');
        }
        elsif ($cmd eq 'STOR') {
            $say->('150 go');
            my $d = $data->();
            local $/;
            $files{$arg} = <$d>;
            close $d;
            open(my $o, '>', "$dir/stored-$arg") or die;
            binmode $o;
            print $o $files{$arg};
            close $o;
            $say->('226 stored');
        }
        elsif ($cmd eq 'SIZE') { exists $files{$arg} ? $say->('213 ' . length $files{$arg}) : $say->('550 no such file') }
        elsif ($cmd eq 'MDTM') { $say->('213 20240102030405') }
        elsif ($cmd eq 'MKD') { $say->(qq{257 "/pub/$arg" created}) }
        elsif ($cmd eq 'RNFR') { $from = $arg; $say->('350 ready') }
        elsif ($cmd eq 'RNTO') { $files{$arg} = delete $files{$from}; $say->('250 renamed') }
        elsif ($cmd eq 'DELE') { delete $files{$arg} ? $say->('250 deleted') : $say->('550 no such file') }
        elsif ($cmd eq 'QUIT') { $say->('221 bye'); last }
        else { $say->('502 not implemented') }
    }
});
my $port = $server->port;

my $ftp = Net::FTP->new('127.0.0.1', Port => $port, Timeout => 10);
ok($ftp ? 1 : 0, 'connected') or diag($@);
is(scalar($ftp->message), "welcome\ntest FTP ready\n", 'a greeting of several lines');
ok(!$ftp->login('me', 'bad') && $ftp->code == 530 ? 1 : 0, 'a refused login');
ok($ftp->login('me', 'pw') ? 1 : 0, 'login');
is($ftp->pwd, '/', 'pwd');
ok(!$ftp->cwd('nowhere') && $ftp->cwd('pub') && $ftp->pwd eq '/pub' ? 1 : 0, 'cwd refused and accepted');
is(join(',', $ftp->ls), 'data.bin,notes.txt', 'ls over a passive connection');
my $listing = $ftp->dir;
is(scalar(@$listing) . ' ' . $listing->[1], '2 -rw-r--r-- 1 ftp ftp 20 notes.txt', 'dir in scalar context: an array');
is($ftp->get('notes.txt', "$dir/notes"), "$dir/notes", 'get in ascii');
open(my $n, '<', "$dir/notes") or die;
is(join('', <$n>), "line one\nline two\n", 'CRLF became newlines');
close $n;
$ftp->binary;
$ftp->get('data.bin', "$dir/data");
open(my $b, '<', "$dir/data") or die;
binmode $b;
is(join('', <$b>), "\0\1\2\015\012\3", 'get in binary: the bytes as they are');
ok(!$ftp->get('missing', "$dir/missing") && $ftp->code == 550 && !-e "$dir/missing" ? 1 : 0, 'a file that is not there');
open(my $up, '>', "$dir/up.txt") or die;
print $up "up one\nup two\n";
close $up;
$ftp->ascii;
is($ftp->put("$dir/up.txt"), 'up.txt', 'put, named after the local file');
open(my $st, '<', "$dir/stored-up.txt") or die;
binmode $st;
is(join('', <$st>), "up one\015\012up two\015\012", 'in ascii the server got CRLF');
is(join(' ', $ftp->size('up.txt'), $ftp->mdtm('up.txt'), $ftp->mkdir('new')), '16 1704164645 /pub/new', 'size, mdtm and mkdir');
ok($ftp->rename('up.txt', 'moved.txt') && $ftp->delete('moved.txt') && !$ftp->delete('moved.txt') ? 1 : 0, 'rename and delete');
ok($ftp->quit ? 1 : 0, 'quit');
is($server->wait, 0, 'the server finished');
done_testing();
