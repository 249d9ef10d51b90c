# requires: modules io programs
# Net::POP3 against a small POP3 server forked on the loopback: the
# greeting, a refused and an accepted login, STAT, LIST and UIDL of all
# and of one, RETR with a doubled dot undone, TOP, DELE, QUIT.
require "./t/lib/test.tqk";
use lib 't/lib/lib';
use Tq::LoopServer;
use Net::POP3;

alarm 60;
my @mail = ("Subject: one\r\n\r\nfirst\r\n..dotted\r\n", "Subject: two\r\n\r\nsecond\r\nmore\r\n");
my $server = Tq::LoopServer->start(sub {
    my ($c, $say) = @_;
    $say->('+OK test POP3 ready');
    my ($user, %gone);
    while (defined(my $line = <$c>)) {
        $line =~ s/\015\012\z//;
        my ($cmd, @a) = split ' ', $line;
        if ($cmd eq 'USER') { $user = $a[0]; $say->('+OK') }
        elsif ($cmd eq 'PASS') { $a[0] eq 'secret' && $user eq 'me' ? $say->('+OK 2 messages') : $say->('-ERR wrong password') }
        elsif ($cmd eq 'STAT') { my $t = 0; $t += length for @mail; $say->('+OK 2 ' . $t) }
        elsif ($cmd eq 'LIST' && @a) { $say->("+OK $a[0] " . length $mail[$a[0] - 1]) }
        elsif ($cmd eq 'LIST') { $say->('+OK', (map { ($_ + 1) . ' ' . length $mail[$_] } 0 .. 1), '.') }
        elsif ($cmd eq 'UIDL') { $say->('+OK', '1 uid-a', '2 uid-b', '.') }
        elsif ($cmd eq 'RETR') { print $c "+OK\015\012$mail[$a[0] - 1].\015\012" }
        elsif ($cmd eq 'TOP') { print $c "+OK\015\012Subject: two\015\012\015\012.\015\012" }
        elsif ($cmd eq 'DELE') { $gone{ $a[0] } = 1; $say->('+OK deleted') }
        elsif ($cmd eq 'QUIT') { $say->('+OK ' . scalar(keys %gone) . ' deleted'); last }
        else { $say->('-ERR unknown') }
    }
});
my $port = $server->port;

my $pop = Net::POP3->new('127.0.0.1', Port => $port, Timeout => 10);
ok($pop ? 1 : 0, 'connected') or diag($@);
is($pop->banner, 'test POP3 ready', 'the greeting');
ok(!defined $pop->login('me', 'wrong') && $pop->code == 500 && $pop->message eq "wrong password\n" ? 1 : 0, 'a refused login');
is($pop->login('me', 'secret'), 2, 'login gives the number of messages');
is(join(' ', $pop->popstat), '2 ' . (length($mail[0]) + length($mail[1])), 'popstat');
my $list = $pop->list;
is(join(',', map { "$_=$list->{$_}" } sort keys %$list) . ' ' . $pop->list(2), '1=' . length($mail[0]) . ',2=' . length($mail[1]) . ' ' . length($mail[1]),
   'list of all and of one');
is(join(',', map { "$_=" . $pop->uidl->{$_} } 1, 2), '1=uid-a,2=uid-b', 'uidl');
is(join('', @{ $pop->get(1) }), "Subject: one\n\nfirst\n.dotted\n", 'get: the lines, the doubled dot undone');
is(join('', @{ $pop->top(2, 0) }), "Subject: two\n\n", 'top');
ok($pop->delete(1) && $pop->quit && $pop->message eq "1 deleted\n" ? 1 : 0, 'delete and quit');
is($server->wait, 0, 'the server finished');
done_testing();
