# requires: programs
# exit from a signal handler unwinds the interrupted program's scopes: the
# words the handler reserved on the save stack are skipped, not read as
# save records (a lexical of the main program made the exit crash), and
# the scope it reserved is popped as one opened there.  The
# END block and the destructor of a main-program lexical still run (in
# the order a plain exit runs them: not what is tested here).
require "./t/lib/test.tqk";

my @cases = (
    ['kill', '$SIG{USR1} = sub { print "h\n"; exit 3 }; my $i = 0; kill "USR1", $$; print "not\n"', "h\n", 3],
    ['fused loop', '$SIG{ALRM} = sub { print "h\n"; exit 0 }; alarm 1; my ($i, $n) = (0, 10**15); $i = $i + 1 while $i < $n', "h\n", 0],
    ['loop block', '$SIG{ALRM} = sub { print "h\n"; exit 0 }; alarm 1; my ($i, $n) = (0, 10**15); while ($i < $n) { $i += 1 }', "h\n", 0],
    ['in a sub', 'sub f { my ($x) = @_; local $_ = 1; kill "USR1", $$; print "not\n" } $SIG{USR1} = sub { print "h\n"; exit 4 }; my $i = 0; f($i)', "h\n", 4],
    ['END and DESTROY', 'package D; sub DESTROY { print "d\n" } package main; END { print "e\n" } $SIG{USR1} = sub { exit 0 }; my $o = bless [], "D"; kill "USR1", $$', "d\ne\n", 0],
    ['die then exit', '$SIG{USR1} = sub { die "x\n" }; my $i = 0; eval { kill "USR1", $$ }; print $@; $SIG{USR1} = sub { exit 5 }; kill "USR1", $$', "x\n", 5],
);
plan(scalar @cases);
for my $c (@cases) {
    my ($name, $code, $out, $status) = @$c;
    my $got = join "", sort `$^X -e '$code' 2>&1`;
    is(($? & 127) . " " . ($? >> 8) . " $got", "0 $status $out", $name);
}
