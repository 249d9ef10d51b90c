# requires: modules io
# Pod::Text: documentation as text, to a string, a handle or a file, at
# the default width and at another; text outside the documentation left
# out.
require "./t/lib/test.tqk";
use Pod::Text;
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);
open(my $fh, '>', "$dir/doc") or die;
print $fh <<'END';
print "code, not documentation\n";

=head1 NAME

thing - a B<small> thing

=head2 Use

Call C<thing()> with F<a file>, S<never> X<index>a Z<>directory; the words of this paragraph are many
enough to need two lines at forty columns.

    verbatim  stays   as is

=over 2

=item one

first

=back

=cut

more code
END
close $fh;

my $p = Pod::Text->new;
my $text = '';
$p->output_string(\$text);
$p->parse_file("$dir/doc");
is($text, "NAME\n    thing - a small thing\n\n  Use\n"
    . "    Call \"thing()\" with *a file*, never a directory; the words of this\n"
    . "    paragraph are many enough to need two lines at forty columns.\n\n"
    . "        verbatim  stays   as is\n\n    one\n      first\n\n", 'the text at 76 columns, to a string');
my $narrow = '';
my $n = Pod::Text->new(width => 40);
$n->output_string(\$narrow);
$n->parse_file("$dir/doc");
my @long = grep { length > 40 } split /\n/, $narrow;
ok(!@long && $narrow =~ /\n    Call "thing\(\)" with \*a file\*, never\n    a directory;/ ? 1 : 0, 'width => 40') or diag($narrow);
pod2text("$dir/doc", "$dir/out");
open(my $in, '<', "$dir/out") or die;
is(join('', <$in>), $text, 'pod2text to a file');

# An indent past the width stops at the width (a document asking for
# 10**14 columns made the formatter run out of memory).
for my $c (["=over 99999999999993\n\n=item x\n\ntext\n\n=back\n\nafter\n", "    x\n" . (' ' x 20) . "text\n\n    after\n\n"],
           ["=over 10\n\n=over 10\n\nin\n\n=back\n\nout\n", (' ' x 20) . "in\n\n" . (' ' x 14) . "out\n\n"]) {
    my ($pod, $want) = @$c;
    my $t = '';
    my $w = Pod::Text->new(width => 20);
    $w->output_string(\$t);
    open(my $d, '<', \"=pod\n\n$pod") or die;
    $w->parse_file($d);
    is($t, $want, 'indents at width 20: ' . (split /\n/, $pod)[0]);
}
done_testing();
