# requires: programs require
# A die in an END block: the message, "END failed--call queue aborted",
# the other END blocks still run, and the exit status follows the rules
# of an uncaught die: $! when set, else the high byte of $?, else 255.
# Nothing the interpreter does on the way out may leave errno behind.
require "./t/lib/test.tqk";

my $err = "/tmp/tq_end_die_$$";
my @cases = (
    ['END { print "other\n" } END { die "x\n" }', 255, "other\n"],
    ['END { die "x\n" } open(my $f, "<", "/nonexistent/tq") and die', 2, ''],
    ['END { $? = 0x300; die "x\n" }', 3, ''],
    ['END { die "x\n" } print "main\n"', 255, "main\n"],
);
plan(2 * @cases);
for my $c (@cases) {
    my ($code, $status, $out) = @$c;
    my $got = `$^X -e '$code' 2>$err`;
    is(($? >> 8) . " $got", "$status $out", "status of: $code");
    open(my $fh, '<', $err) or die "$err: $!";
    my $text = do { local $/; <$fh> };
    is($text, "x\nEND failed--call queue aborted.\n", "message of: $code");
}
unlink $err;
