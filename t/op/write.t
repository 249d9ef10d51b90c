# requires: formats
# Formats: formline pictures into $^A, and write with pages and headers.
require "./t/lib/test.tqk";

my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
use warnings;

# One run of a picture into an empty accumulator.
sub fl {
    my $pic = shift;
    $^A = "";
    formline($pic, @_);
    my $r = $^A;
    $^A = "";
    return $r;
}

my $u = "\x{263A}";
my $e = "\x{e9}";
# picture, arguments, output
my @cases = (
    ['@<<< @>>> @|||' . "\n", ["ab", "cd", "ef"], "ab     cd  ef\n"],
    ['[@<<<]' . "\n", ["ab"], "[ab  ]\n"],
    ['[@>>>]' . "\n", ["ab"], "[  ab]\n"],
    ['[@|||||]' . "\n", ["ab"], "[  ab  ]\n"],
    ['[@>>]' . "\n", ["abcdef"], "[abc]\n"],
    ['[@]' . "\n", ["xyz"], "[x]\n"],
    ['[@<<<]' . "\n", ["ab\ncd"], "[ab  ]\n"],
    ['[@<<<]' . "\n", ["a\tb"], "[a b ]\n"],
    ['@##.##' . "\n", [3.14159], "  3.14\n"],
    ['@##.##' . "\n", [12345], "######\n"],
    ['@##.##' . "\n", [-9.999], "-10.00\n"],
    ['@0##.##' . "\n", [3.5], "0003.50\n"],
    ['[@###]' . "\n", [-5], "[  -5]\n"],
    ['[@#]' . "\n", [123], "[##]\n"],
    ['[@.##]' . "\n", [0.5], "[0.50]\n"],
    ['[^###]' . "\n", [undef], "[    ]\n"],
    ['[@###]' . "\n", [undef], "[   0]\n"],
    ['@<<...' . "\n", ["abcdefgh"], "abc...\n"],
    ['@<<...' . "\n", ["ab"], "ab\n"],
    ['@*' . "\n", ["x\ny\n"], "x\ny\n"],
    ['[@*]' . "\n", ["one"], "[one]\n"],
    ['~ @<<' . "\n", [""], ""],
    ['~ @<<' . "\n", ["x"], "  x\n"],
    ['a' . "\n" . '~@<' . "\n" . 'b' . "\n", [""], "a\nb\n"],
    ['@<<' . "\n" . '@>>' . "\n", ["a", "b"], "a\n  b\n"],
    ['^<<<<<<<<~~' . "\n", ["the quick brown fox jumps over"], "the quick\nbrown fox\njumps\nover\n"],
    ['[@<<<]' . "\n", [$u . "bcdef"], "[" . $u . "bcd]\n"],
    ['[@>>>]' . "\n", [$e], "[   " . $e . "]\n"],
    [$u . ' @<<' . "\n", ["\xe9t\xe9"], $u . " \xe9t\xe9\n"],
    ['x' x 70000 . '@<<' . "\n", ["ab"], 'x' x 70000 . "ab\n"],
    ['@<<<<<<<<<|' . "\n", ["\x{1F600}" x 12], "\x{1F600}" x 10 . "|\n"],
    ['@<<...' . "\n", [$u x 9], $u x 3 . "...\n"],
    ['^<<<<<<~~' . "\n", [$u x 3 . " " . $u x 3 . " " . $u x 3 . " "], ($u x 3 . " " . $u x 3 . "\n") . $u x 3 . "\n"],
);
my $n = 0;
for my $c (@cases) {
    $n++;
    is(fl($c->[0], @{$c->[1]}), $c->[2], "picture $n");
}

# Chopping fields take the printed text out of the variable.
my $t = "hello world";
is(fl('^<<<<' . "\n", $t), "hello\n", "^ field prints the first word");
is($t, "world", "and leaves the rest");
is(fl('^<<<<' . "\n", $t), "world\n", "the next run prints the rest");
is($t, "", "and empties it");
$t = "ab-cdefgh";
is(fl('^<<<<<' . "\n", $t), "ab-\n", "breaks after a hyphen");
{
    local $: = " ";
    $t = "ab-cdefgh";
    is(fl('^<<<<<' . "\n", $t), "ab-cde\n", "not when \$: lacks it");
}
$t = "l1\nl2\n";
is(fl('^*' . "\n", $t), "l1\n", "^* prints one line");
is($t, "l2\n", "and chops it with its newline");
my @list = (1, 2, 3);
$^A = "";
formline('@<~~' . "\n", shift(@list));
is($^A, "1\n2\n3\n", "~~ evaluates its arguments again");

# The accumulator keeps growing; a picture can be reassigned.
$^A = "";
formline('@<' . "\n", "a");
formline('@<' . "\n", "b");
is($^A, "a\nb\n", "formline appends to \$^A");
$^A = "";
my $pic = '@<<' . "\n";
formline($pic, "a");
$pic = '@>>' . "\n";
formline($pic, "b");
is($^A, "a\n  b\n", "an assigned picture is compiled again");
$^A = "";
ok(formline('@<' . "\n", "x") == 1, "formline returns true");
$^A = "";

@w = ();
is(fl('@<< @<<' . "\n", "a"), "a\n", "a field without an argument prints empty");
is(scalar(@w), 1, "with one warning");
like_text($w[0], "Not enough format arguments", "the warning");

# Lines that never end, and bad pictures.
for my $bad (['@<<~~' . "\n", "x", "Repeated format line will never terminate at "],
             ['@##~~' . "\n", 1, "Repeated format line will never terminate (~~ and @#)"],
             ['', 1, "Null picture in formline"]) {
    $^A = "before";
    ok(!eval { formline($bad->[0], $bad->[1]); 1 }, "dies: $bad->[2]");
    like_text($@, $bad->[2], "with its message");
}
is($^A, "before", "a refused repeat leaves \$^A as it was");
$^A = "";

# A repeated line evaluates its arguments anew each pass: an assignment
# among them undoes each pass's chop, so it never ends and is refused;
# one that takes a new value each pass (equal values too) ends.
{
    my $x;
    $^A = "before";
    ok(!eval { formline("^<<<~~\n", ($x = "abc def ghi")); 1 }, "dies: a repeat whose chop an assignment undoes");
    like_text($@, "Repeated format line will never terminate at ", "with its message");
    is($^A, "before", "and leaves \$^A as it was");
    my @q = ("one", "one", "two");
    $^A = "";
    formline("^<<<<<~~\n", shift(@q));
    is($^A, "one\none\ntwo\n", "a repeat taking new values ends");
    $^A = "";
}

sub like_text {
    my ($got, $want, $name) = @_;
    ok(defined($got) && index($got, $want) >= 0, $name) or diag("got: " . (defined $got ? $got : "undef"));
}

# write through a file handle, read back.
my $file = "t/op/tmp-write-$$";
sub slurp { open(my $in, "<", $file) or die; local $/; my $s = <$in>; close($in); return $s; }
sub page_setup {
    my ($fh, $len, $body, $top) = @_;
    my $old = select($fh);
    $= = $len;
    $~ = $body;
    $^ = $top if defined $top;
    select($old);
}

our $rec = 0;
our @lines;
format TWO =
b@<
$rec
c
.
format TOP1 =
T@<
$%
.
format SEVEN =
@*
join("\n", @lines)
.

open(my $fh, ">", $file) or die;
page_setup($fh, 5, "TWO", "TOP1");
for (1 .. 4) { $rec = $_; write($fh); }
my $old = select($fh);
my @state = ($=, $-, $%);
select($old);
close($fh);
is(slurp(), "T1\nb1\nc\nb2\nc\n\fT2\nb3\nc\nb4\nc\n", "pages with headers and a form feed");
is("@state", "5 0 2", "page length, lines left, page number");

@lines = (1 .. 7);
open(my $fh7, ">", $file) or die;
page_setup($fh7, 5, "SEVEN", "TOP1");
write($fh7);
$old = select($fh7);
@state = ($-, $%);
select($old);
close($fh7);
is(slurp(), "T1\n1\n2\n3\n4\n\fT2\n5\n6\n7\n", "a long record is cut at the page end");
is("@state", "1 2", "lines left and page after the cut");

@w = ();
open(my $fhn, ">", $file) or die;
page_setup($fhn, 5, "SEVEN");
write($fhn);
$old = select($fhn);
@state = ($-);
select($old);
close($fhn);
is(slurp(), "1\n2\n3\n4\n5\n6\n7\n", "without a header the record is printed whole");
is("@state", "-2", "and the lines left go below zero");
like_text($w[0], "page overflow", "with a page overflow warning");

open(my $fhp, ">", $file) or die;
page_setup($fhp, 3, "TWO", "TOP1");
{
    local $^L = "--\n";
    $rec = 1; write($fhp);
    $old = select($fhp); $- = 0; select($old);
    $rec = 2; write($fhp);
}
close($fhp);
is(slurp(), "T1\nb1\nc\n--\nT2\nb2\nc\n", "\$- = 0 starts a new page, \$^L goes between pages");

# The lines a "~~" line adds count towards the page: its last, blank pass
# takes back only its own line.
our $wrap;
format WRAP =
@ ^<<
$rec, $wrap
~~^<<
  $wrap
~ ^<<
  $wrap
.
open(my $fhw, ">", $file) or die;
page_setup($fhw, 5, "WRAP", "TOP1");
for (1 .. 3) { $rec = $_; $wrap = "aa bb"; write($fhw); }
$old = select($fhw);
@state = ($-, $%);
select($old);
close($fhw);
is(slurp(), "T1\n1 aa\n  bb\n2 aa\n  bb\n\fT2\n3 aa\n  bb\n", "repeated lines count towards the page");
is("@state", "2 2", "lines left after repeated lines");

# A format sees the lexicals around it.
my $lex = "mine";
format LEX =
@<<<<
$lex
.
open(my $fhl, ">", $file) or die;
page_setup($fhl, 60, "LEX");
write($fhl);
$lex = "next";
write($fhl);
close($fhl);
is(slurp(), "mine\nnext\n", "a format refers to lexicals");

# The handle's own name is its format's name; select makes it the default.
format WOUT =
w@<
$rec
.
open(WOUT, ">", $file) or die;
$old = select(WOUT);
$rec = 7;
my $wr = write();
select($old);
ok($wr, "write to the selected handle");
close(WOUT);
is(slurp(), "w7\n", "uses the format named after the handle");

open($fh, "<", $file) or die;
@w = ();
ok(!write($fh), "write to a handle opened for reading is false");
like_text($w[0], "opened only for input", "and warns");
close($fh);

open(NOFMT, ">", $file) or die;
ok(!eval { write(NOFMT); 1 }, "write without a format dies");
like_text($@, 'Undefined format "NOFMT" called', "naming the format");
close(NOFMT);

# A header that dies leaves formline writing to $^A again.
format DIES_TOP =
@<
die("top died\n")
.
open(my $fhd, ">", $file) or die;
page_setup($fhd, 60, "TWO", "DIES_TOP");
ok(!eval { write($fhd); 1 }, "a dying header ends the write");
is($@, "top died\n", "with its error");
close($fhd);
$^A = "";
formline('x' . "\n");
is($^A, "x\n", "formline appends to \$^A after it");
$^A = "";

# A format name whose string dies (overloading) leaves the old name in
# place, set plainly or with local, each time.
{
    package DiesAsText;
    use overload '""' => sub { die "no text\n" }, fallback => 1;
    package main;
    my $bad = bless {}, 'DiesAsText';
    for my $var ('~', '^') {
        my $before = $var eq '~' ? $~ : $^;
        my @got;
        for (1 .. 2) {
            push @got, eval { $var eq '~' ? ($~ = $bad) : ($^ = $bad); 1 } ? "set" : $@;
            push @got, eval { $var eq '~' ? (local $~ = $bad) : (local $^ = $bad); 1 } ? "set" : $@;
        }
        is(join('', @got), "no text\n" x 4, "\$$var from a dying string dies");
        is($var eq '~' ? $~ : $^, $before, "and keeps its name");
    }
}
# write on a handle's IO object (a glob without a name) without a format.
ok(!eval { write(*STDERR{IO}); 1 }, "write on an IO object without a format dies");
like_text($@, "Not a format reference at ", "with the nameless message");

unlink($file);
done_testing();
