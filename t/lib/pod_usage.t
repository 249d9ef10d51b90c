# requires: modules io programs
# Pod::Usage: the SYNOPSIS alone, with OPTIONS, every section, sections
# by name; headings, paragraphs, lists and formatting codes as text; the
# exit status and the handle each level defaults to.
require "./t/lib/test.tqk";
use Pod::Usage;
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);
my $doc = "$dir/prog";
open(my $fh, '>', $doc) or die;
print $fh <<'END';
use Pod::Usage;
my $how = shift @ARGV;
pod2usage() if $how eq 'plain';
pod2usage(1) if $how eq 'one';
pod2usage("$how: no files given.") if $how eq 'message';
pod2usage(-verbose => 2, -exitval => 0) if $how eq 'whole';
exit 9;
__END__

=head1 NAME

prog - does B<things> with I<files>

=head1 SYNOPSIS

  prog [options] file...

=head1 OPTIONS

=over 8

=item B<--help>

Prints this and exits.  Use C<--man> for more, and see
L<the manual|prog/DETAILS> or E<lt>thisE<gt>.

=item B<-v>

Verbose.

=back

=head1 DESCRIPTION

B<This program> reads the given files and does something useful with
their contents, in a paragraph long enough to be filled over two lines.

=head2 Details

More.

=cut
END
close $fh;

sub usage_text {
    my $out = '';
    open(my $o, '>', \$out) or die;
    pod2usage(-input => $doc, -output => $o, -exitval => 'NOEXIT', @_);
    close $o;
    return $out;
}

my $synopsis = "Usage:\n      prog [options] file...\n\n";
my $options = "Options:\n    --help\n            Prints this and exits. Use \"--man\" for more, and see the manual\n"
    . "            or <this>.\n\n    -v\n            Verbose.\n\n";
is(usage_text(-verbose => 0), $synopsis, 'verbose 0: the SYNOPSIS as Usage');
is(usage_text(-verbose => 1), $synopsis . $options, 'verbose 1: and the OPTIONS, lists and codes as text');
is(usage_text(-verbose => 99, -sections => 'NAME|DESCRIPTION/Details'),
   "Name:\n    prog - does things with *files*\n\n  Details\n    More.\n\n", 'verbose 99: the sections and subsections named');
my $whole = usage_text(-verbose => 2);
ok(index($whole, "NAME\n    prog - does things with *files*\n\nSYNOPSIS\n") == 0
   && index($whole, "DESCRIPTION\n    This program reads the given files and does something useful with their\n"
                  . "    contents, in a paragraph long enough to be filled over two lines.\n\n  Details\n") > 0 ? 1 : 0,
   'verbose 2: every section, headings as written, paragraphs filled');
is(usage_text(-message => 'Wrong!', -verbose => 0), "Wrong!\n$synopsis", 'the message first');

# the status and the handle
my @runs = (
    # argument, status, standard output, standard error
    ['plain', 2, '', $synopsis],
    ['one', 1, $synopsis . $options, ''],
    ['message', 2, '', "message: no files given.\n$synopsis"],
    ['whole', 0, $whole, ''],
);
for my $r (@runs) {
    my ($how, $status, $out, $err) = @$r;
    my $got = `$^X $doc $how 2>$dir/err`;
    my $st = $? >> 8;
    open(my $e, '<', "$dir/err") or die;
    my $got_err = join('', <$e>);
    close $e;
    is("$st|$got|$got_err", "$status|$out|$err", "pod2usage from the program: $how");
}
done_testing();
