# requires: io modules
# %SIG handlers given as code, by name and as globs, and a handler for
# SIGPIPE while a print runs into a closed pipe.
require "./t/lib/test.tqk";
use Errno ();
plan(15);

my @got;
sub h { push @got, "h:$_[0]" }
sub Other::g { push @got, "g:$_[0]" }

# Each handler form, raised once; the handler runs at the next op.
my @forms = (
    [ \&h, 'h:INT', 'a code reference' ],
    [ 'h', 'h:INT', 'a plain sub name' ],
    [ 'main::h', 'h:INT', 'a qualified sub name' ],
    [ 'Other::g', 'g:INT', 'a name in another package' ],
    [ *h, 'h:INT', 'a glob' ],
    [ \*h, 'h:INT', 'a glob reference' ],
);
for my $f (@forms) {
    @got = ();
    local $SIG{INT} = $f->[0];
    kill 'INT', $$;
    is("@got", $f->[1], "handler as $f->[2]");
}

# A name without a sub: a warning, and the program goes on.
{
    use warnings;
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    local $SIG{USR1} = 'no_such_handler';
    kill 'USR1', $$;
    like_warning(\@warned, qr/^SIGUSR1 handler "no_such_handler" not defined\./, 'an undefined handler name warns');
}
sub like_warning { my ($w, $re, $name) = @_; ok(@$w == 1 && $w->[0] =~ $re, $name) or diag("@$w"); }

# Writing far more than a pipe holds to a reader that has gone: the first
# failed write stops the print, which fails with EPIPE; the handler runs
# once and the program goes on (also through a translating layer on top
# of the buffer).
my $pipes;
local $SIG{PIPE} = sub { $pipes++ };
for my $layer ('', ':crlf') {
    my $via = $layer ? "through $layer" : 'buffered';
    $pipes = 0;
    open(my $out, '|-', 'head -c 1 >/dev/null') or die "pipe: $!";
    binmode($out, $layer) if $layer;
    sleep 1;
    my $printed = print $out "x\n" x 500000;
    my $errno = $! + 0;
    ok(!$printed && $errno == Errno::EPIPE(), "$via: print to a broken pipe fails with EPIPE") or diag("errno $errno");
    my $again = print $out 'y' x 100000;
    is("$pipes " . ($again ? 'true' : 'false'), '1 false', "$via: one SIGPIPE; the handle writes no more");
    ok(!close($out) && $? == -1, "$via: close reports the lost output (\$? is -1)");
    is($pipes, 1, "$via: still one SIGPIPE after the close");
}
