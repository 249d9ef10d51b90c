# requires: io readline loops
# Records longer than the handle's buffer: a line of 50 MB is read whole
# (its string grows by a part of its length, not a buffer at a time), and
# nothing is lost or doubled where a record, a line end, a separator of
# several bytes or a carriage-return pair meets the end of a buffer.
require "./t/lib/test.tqk";

my $file = "/tmp/tq_long_line_$$";
END { unlink $file }
sub put { open(my $o, '>', $file) or die; binmode $o; print $o $_[0]; close $o }
sub records {
    my ($layer, $rs) = @_;
    open(my $in, "<$layer", $file) or die;
    local $/ = $rs;
    my @r = <$in>;
    close $in;
    return @r;
}
sub same { my ($what, $got, $want) = @_; is(join("\0", @$got), join("\0", @$want), $what) }

my $big = 'x' x 50_000_000;
put("$big\nabc\n");
my @got = records('', "\n");
is(scalar(@got) . ' ' . length($got[0]), '2 50000001', 'a line of 50 MB is one record');
is($got[1], "abc\n", 'the line after it');

for my $at (4095, 4096, 8191, 8192, 65536) {
    my $text = ('a' x $at) . "\n" . ('b' x 10000) . "\r\n" . 'ccc';
    put($text);
    same("line end after $at bytes", [records('', "\n")], [('a' x $at) . "\n", ('b' x 10000) . "\r\n", 'ccc']);
    same("through :crlf", [records(':crlf', "\n")], [('a' x $at) . "\n", ('b' x 10000) . "\n", 'ccc']);
    $text = ('a' x ($at - 1)) . 'XYZ' . ('b' x 9000) . 'XYXYZ' . 'tail';
    put($text);
    same("separator of three bytes at $at", [records('', 'XYZ')],
         [('a' x ($at - 1)) . 'XYZ', ('b' x 9000) . 'XYXYZ', 'tail']);
    same("records of 4096 bytes, $at", [records('', \4096)], [unpack('(a4096)*', $text)]);
    same("records of 7 bytes, $at", [records('', \7)], [unpack('(a7)*', $text)]);
}
done_testing();
