# requires: modules io programs
# Net::SMTP and Net::Cmd against a small SMTP server forked on the
# loopback: the greeting, EHLO and its extensions, MAIL and RCPT (one
# address refused), DATA with lines ending in CRLF and leading dots
# doubled, the replies' codes and messages, QUIT, and a refused
# connection.
require "./t/lib/test.tqk";
use lib 't/lib/lib';
use Tq::LoopServer;
use Net::SMTP;
use File::Temp qw(tempdir);

alarm 60;
my $dir = tempdir(CLEANUP => 1);
my $server = Tq::LoopServer->start(sub {
    my ($c, $say) = @_;
    # The server: one client, every line it sent kept in a file.
    open(my $log, '>', "$dir/got") or die "$dir/got: $!";
    binmode $log;
    $say->('220 test.example ESMTP ready');
    my $in_data;
    while (defined(my $line = <$c>)) {
        print $log $line;
        (my $l = $line) =~ s/\015\012\z//;
        if ($in_data) {
            if ($l eq '.') { $in_data = 0; $say->('250 2.0.0 queued as 42') }
            next;
        }
        if ($l =~ /^EHLO /) { $say->('250-test.example', '250-SIZE 1000', '250 8BITMIME') }
        elsif ($l =~ /^MAIL FROM:<[^>]+>$/) { $say->('250 sender ok') }
        elsif ($l =~ /^RCPT TO:<bad\@/) { $say->('550 no such user') }
        elsif ($l =~ /^RCPT TO:</) { $say->('250 recipient ok') }
        elsif ($l eq 'DATA') { $say->('354 go ahead'); $in_data = 1 }
        elsif ($l eq 'NOOP') { $say->('250 ok') }
        elsif ($l eq 'QUIT') { $say->('221 bye'); last }
        else { $say->('500 what?') }
    }
    close $log;
});
my $port = $server->port;

my $smtp = Net::SMTP->new('127.0.0.1', Port => $port, Hello => 'client.example', Timeout => 10);
ok($smtp ? 1 : 0, 'connected') or diag($@);
is(join('|', $smtp->banner, $smtp->domain, $smtp->code), 'test.example ESMTP ready|test.example|250', 'the greeting and the EHLO reply');
is(join('|', $smtp->supports('SIZE'), $smtp->supports('8bitmime'), defined $smtp->supports('STARTTLS') ? 'yes' : 'no'), '1000|1|no',
   'the extensions offered');
ok($smtp->mail('me@example.org') ? 1 : 0, 'MAIL FROM');
ok(!$smtp->to('bad@example.org') && $smtp->code == 550 && $smtp->message eq "no such user\n" ? 1 : 0, 'a refused recipient: code and message');
is(join(',', $smtp->to('a@example.org', 'bad@example.org', 'b@example.org', { SkipBad => 1 })), 'a@example.org,b@example.org',
   'SkipBad gives the addresses taken');
ok($smtp->data ? 1 : 0, 'DATA');
$smtp->datasend("Subject: test\n\n");
$smtp->datasend(".starts with a dot\nmiddle\n", "no newline at the end");
ok($smtp->dataend && $smtp->message =~ /queued as 42/ ? 1 : 0, 'dataend: the message is taken');
ok($smtp->noop && $smtp->quit ? 1 : 0, 'NOOP and QUIT');
is($server->wait, 0, 'the server finished');
open(my $got, '<', "$dir/got") or die;
binmode $got;
my $t = join('', <$got>);
is($t, "EHLO client.example\015\012MAIL FROM:<me\@example.org>\015\012RCPT TO:<bad\@example.org>\015\012"
     . "RCPT TO:<a\@example.org>\015\012RCPT TO:<bad\@example.org>\015\012RCPT TO:<b\@example.org>\015\012DATA\015\012"
     . "Subject: test\015\012\015\012..starts with a dot\015\012middle\015\012no newline at the end\015\012.\015\012"
     . "NOOP\015\012QUIT\015\012", 'what the server got: CRLF line ends, the leading dot doubled, the end of the text');
my $none = Net::SMTP->new('127.0.0.1', Port => $port, Timeout => 5);
ok(!$none && $@ =~ /^Net::SMTP: connect: IO::Socket::INET: connect: Connection refused/ ? 1 : 0, 'no server: undef, and $@ says why');
done_testing();
