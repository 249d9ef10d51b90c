# requires: programs io readline
# A signal handler that closes (or undoes) the handle a read or a print is
# waiting on: the call ends with an error instead of going on with the
# layers the close freed, whatever the layers, and the program goes on.
require "./t/lib/test.tqk";

my @cases = (
    # layers, how the handler ends the handle, the read
    [ '', 'close', 'readline' ],
    [ '', 'close', 'getc' ],
    [ '', 'close', 'read' ],
    [ '', 'close', 'eof' ],
    [ ':crlf', 'close', 'readline' ],
    [ ':encoding(UTF-8)', 'close', 'readline' ],
    [ '', 'reopen', 'readline' ],
    [ '', 'close twice', 'readline' ],
);
for my $c (@cases) {
    my ($layers, $how, $op) = @$c;
    pipe(my $r, my $w) or die "pipe: $!";
    binmode($r, $layers) if $layers;
    my $ran = 0;
    local $SIG{ALRM} = sub {
        $ran++;
        close $r;
        if ($how eq 'reopen') { open($r, '<', '/dev/null') or die }
        if ($how eq 'close twice') { close $r; close $w }
    };
    alarm 1;
    my $got = $op eq 'readline' ? readline($r)
            : $op eq 'getc'     ? getc($r)
            : $op eq 'read'     ? (read($r, my $buf, 10) || undef)
            :                     (eof($r) ? undef : 'not at the end');
    alarm 0;
    is(($ran ? 'ran' : 'not run') . ' ' . (defined $got ? "got [$got]" : 'undef'),
       'ran undef', "$op through '$layers', the handler does: $how");
    close $w;
}
# The same for a print waiting on a full pipe (nothing reads it; the
# handler closes the reading end first, so that the close's own flush
# fails at once): the buffering layers were going on to copy into the
# buffers the close freed.
local $SIG{PIPE} = 'IGNORE';
for my $c (['', 'close'], [':crlf', 'close'], [':encoding(UTF-8)', 'close'], [':encoding(UTF-16LE)', 'close'],
           [':crlf', 'reopen'], [':encoding(UTF-8)', 'reopen']) {
    my ($layers, $how) = @$c;
    pipe(my $r, my $w) or die "pipe: $!";
    binmode($w, $layers) if $layers;
    my $ran = 0;
    local $SIG{ALRM} = sub {
        $ran++;
        close $r;
        close $w;
        if ($how eq 'reopen') { open($w, '>', '/dev/null') or die }
    };
    alarm 1;
    my $ok = print $w "line\n" x 40000;
    alarm 0;
    # (after a reopen the rest of the text may go to the new file)
    is(($ran ? 'ran' : 'not run') . ($how eq 'close' ? ($ok ? ' printed' : ' failed') : ''),
       $how eq 'close' ? 'ran failed' : 'ran', "print through '$layers', the handler does: $how");
}
# A pipe whose writing end a child holds: it sends the parent SIGALRM,
# waits, then writes "data\n" and exits.  Returns the reading end and the
# child's pid.
sub alarm_then_data {
    pipe(my $r, my $w) or die "pipe: $!";
    my $parent = $$;
    my $pid = fork();
    die "fork: $!" unless defined $pid;
    if (!$pid) {
        close $r;
        select(undef, undef, undef, 0.2);
        kill 'ALRM', $parent;
        select(undef, undef, undef, 0.2);
        syswrite($w, "data\n");
        exit 0;
    }
    close $w;
    return ($r, $pid);
}
# A handler that changes or frees the string a read is filling while the
# read waits (the signal comes from a child that then writes): the read
# goes on into the buffer as it is now, at the offset, instead of into the
# freed string.
our $buf;
for my $c (['', 'undef', "\0\0data\n"], ['', 'grow', "yydata\n"], ['', 'ref', "ARdata\n"],
           ['', 'glob', "abdata\n"], [':encoding(UTF-8)', 'grow', "yydata\n"], [':encoding(UTF-8)', 'undef', "\0\0data\n"]) {
    my ($layers, $how, $want) = @$c;
    my ($r, $pid) = alarm_then_data();
    binmode($r, $layers) if $layers;
    $buf = "abc";
    my $into = \$buf;
    local $SIG{ALRM} = sub {
        if ($how eq 'undef') { undef $buf }
        elsif ($how eq 'grow') { $buf = 'y' x 100000 }
        elsif ($how eq 'ref') { $buf = [1] }
        else { *main::buf = \my $other }
    };
    my $n = read($r, $buf, 5, 2);
    waitpid($pid, 0);
    is(join('|', $n, $$into), "5|$want", "read through '$layers', the handler does: $how");
}
# The same for readline into a value the handler reaches, a new record
# and one appended to what the value holds by then.
our $line;
for my $c (['=', 'undef', qr/\Adata\n\z/], ['=', 'grow', qr/\Adata\n\z/], ['.=', 'undef', qr/\Adata\n\z/],
           ['.=', 'grow', qr/\A(?:y{25000}){4}data\n\z/], ['.=', 'ref', qr/\AARRAY\(0x[0-9a-f]+\)data\n\z/]) {
    my ($op, $how, $want) = @$c;
    my ($r, $pid) = alarm_then_data();
    $line = "abc";
    local $SIG{ALRM} = sub {
        if ($how eq 'undef') { undef $line }
        elsif ($how eq 'grow') { $line = 'y' x 100000 }
        else { $line = [1] }
    };
    if ($op eq '=') { $line = <$r> } else { $line .= <$r> }
    waitpid($pid, 0);
    ok($line =~ $want ? 1 : 0, "\$line $op <\$r>, the handler does: $how") or diag(substr($line, 0, 40));
}
# And one that changes or frees the string a print is writing out (a full
# pipe; the child signals, then reads): the print stops there and fails,
# instead of copying on from the freed string.
# (A string printed through an encoding is encoded first, and printed
# whole.)
for my $c (['', 'undef', 'failed'], ['', 'grow', 'failed'], [':crlf', 'undef', 'failed'],
           [':encoding(UTF-8)', 'grow', 'printed']) {
    my ($layers, $how, $want) = @$c;
    pipe(my $r, my $w) or die "pipe: $!";
    binmode($w, $layers) if $layers;
    my $parent = $$;
    my $pid = fork();
    die "fork: $!" unless defined $pid;
    if (!$pid) {
        close $w;
        select(undef, undef, undef, 0.2);
        kill 'ALRM', $parent;
        select(undef, undef, undef, 0.2);
        my $b;
        1 while sysread($r, $b, 65536);
        exit 0;
    }
    close $r;
    $buf = "x" x 300000;
    local $SIG{ALRM} = sub { if ($how eq 'undef') { undef $buf } else { $buf = 'y' x 100000 } };
    my $ok = print $w $buf;
    close $w;
    waitpid($pid, 0);
    is($ok ? 'printed' : 'failed', $want, "print through '$layers', the handler does: $how");
}
# Layers the handler popped are freed after the read, and later handles
# work as before.
pipe(my $r, my $w) or die;
print $w "after\n";
close $w;
is(scalar(<$r>), "after\n", 'a later handle reads');
done_testing();
