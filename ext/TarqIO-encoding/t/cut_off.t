# requires: programs modules io readline loops patterns
# A character cut off at the end of the input is reported as any other
# malformed byte is, under the layer's check value, from a file and from
# an in-memory file; a check value of 0 neither hangs a read nor leaves a
# write unencoded.
require "./t/lib/test.tqk";
use Encode ();

my $file = "/tmp/tq_cut_off_$$";
END { unlink $file }

sub cps { join ' ', map { sprintf '%X', ord } split //, $_[0] }
sub read_lines {
    my ($data, $from_file) = @_;
    my $fh;
    if ($from_file) {
        open(my $o, '>', $file) or die;
        binmode $o;
        print $o $data;
        close $o;
        open($fh, '<:encoding(UTF-8)', $file) or die;
    } else {
        open($fh, '<:encoding(UTF-8)', \$data) or die;
    }
    my @lines = <$fh>;
    my $eof = eof($fh) ? 1 : 0;
    close $fh;
    return join('|', map { cps($_) } @lines) . " eof=$eof";
}

my @cases = (
    # fallback, bytes, lines read, warnings
    [ 256, "ab\xE2\x82", '61 62 5C 78 45 32 5C 78 38 32 eof=1', 0 ],
    [ 256, "x\n\xF0\x9F\x98", '78 A|5C 78 46 30 5C 78 39 46 5C 78 39 38 eof=1', 0 ],
    [ 256, "ok\xC3\xA9\n", '6F 6B E9 A eof=1', 0 ],
    [ 0, "a\xFFb\n\xC3", '61 FFFD 62 A|FFFD eof=1', 0 ],
    [ Encode::FB_WARN(), "ab\n\xC3", '61 62 A eof=1', 1 ],
);
for my $c (@cases) {
    my ($fb, $data, $want, $warns) = @$c;
    for my $from_file (1, 0) {
        $TarqIO::encoding::fallback = $fb;
        my @w;
        local $SIG{__WARN__} = sub { push @w, $_[0] };
        my $got = read_lines($data, $from_file);
        my $what = sprintf('%s, fallback %d, %s', cps($data), $fb, $from_file ? 'file' : 'in memory');
        is($got, $want, $what);
        is(scalar(@w), $warns, "$what: warnings") or diag(@w);
        ok(($w[0] // "") =~ /^utf8 "\\xC3" does not map to Unicode/ ? 1 : 0, "$what: the warning") if $warns;
    }
}

$TarqIO::encoding::fallback = Encode::FB_CROAK();
my $data = "ab\xE2\x82";
open(my $fh, '<:encoding(UTF-8)', \$data) or die;
my $ok = eval { my @l = <$fh>; 1 } ? 1 : 0;
is($ok . ' ' . ($@ =~ /^utf8 "\\xE2" does not map to Unicode/ ? 1 : 0), '0 1', 'FB_CROAK dies at the cut-off character');
is(scalar(() = <$fh>), 0, 'and the next read is at the end');
close $fh;

# Other encodings' codecs leave a character cut off at the end as their
# source's rest whatever the check value: the layer reports its bytes as
# a codec reports a byte it cannot map.
my @other = (
    # encoding, bytes, fallback, characters read, dies, warnings
    [ 'shiftjis', "ab\x88", 0, '61 62 FFFD', 0, 0 ],
    [ 'shiftjis', "ab\x88", 256, '61 62 5C 78 38 38', 0, 0 ],
    [ 'euc-jp', "a\n\xA4", Encode::FB_WARN(), '61 A', 0, 1 ],
    [ 'euc-jp', "a\xA4", 2, '61 FFFD', 0, 1 ],
    [ 'euc-jp', "a\xA4", Encode::FB_QUIET(), '61', 0, 0 ],
    [ 'euc-jp', "a\xA4", Encode::FB_CROAK(), '', 1, 0 ],
    [ 'UTF-16BE', "\0a\0b\0", 256, '61 62 5C 78 30 30', 0, 0 ],
    [ 'UTF-16LE', "a\0\xD8", 0, '61 FFFD', 0, 0 ],
);
for my $c (@other) {
    my ($enc, $data, $fb, $want, $dies, $warns) = @$c;
    $TarqIO::encoding::fallback = $fb;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    open(my $fh, "<:encoding($enc)", \$data) or die;
    my $got = '';
    my $ok = eval { local $/; $got = <$fh> // ''; 1 } ? 1 : 0;
    my $err = $@;
    close $fh;
    my $what = sprintf('%s %s, fallback %d', $enc, cps($data), $fb);
    is(cps($got) . ' died=' . (1 - $ok), "$want died=$dies", $what);
    my @map = grep { /^$enc "\\x[0-9A-F]{2}" does not map to Unicode/ } @w, $err;
    is(scalar(@map), $dies + $warns, "$what: the byte reported") or diag(@w, $err);
}

$TarqIO::encoding::fallback = 0;
my $out = '';
open(my $o, '>:encoding(latin1)', \$out) or die;
print $o "abc\x{100}\n";
is((eval { close $o; 1 } ? 1 : 0) . " $out", "1 abc?\n", 'a write under check value 0 substitutes');
done_testing();
