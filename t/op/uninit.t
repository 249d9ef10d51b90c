# The uninitialized-value warning names the variable that held undef.
require "./t/lib/test.tqk";
plan(8);
my $w;
$SIG{__WARN__} = sub { $w = $_[0] };
BEGIN { $^W = 1 }

sub warned {
    my ($code, $want, $name, $line) = @_;
    $w = "";
    $code->();
    is($w, "$want at " . __FILE__ . " line $line.\n", $name);
}

my ($x, %h, @a, $i);
our $pkg;
%h = (b => 1);
@a = (1, 2);
warned(sub { my $r = $x + 1 }, 'Use of uninitialized value $x in addition (+)', "a lexical", __LINE__);
warned(sub { my $r = $pkg + 1 }, 'Use of uninitialized value $pkg in addition (+)', "a package variable", __LINE__);
my $cat = 'Use of uninitialized value $h{"a"} in concatenation (.) or string';
warned(sub { my $r = "x" . $h{"a"} }, $cat, "a hash element with a constant key", __LINE__);
warned(sub { my $r = 1 + $a[5] }, 'Use of uninitialized value $a[5] in addition (+)', "an array element", __LINE__);
warned(sub { my $r = $a[$i] }, 'Use of uninitialized value $i in array element', "an undefined index", __LINE__);
warned(sub { print STDOUT $x }, 'Use of uninitialized value $x in print', "print names the value, not the handle", __LINE__);
warned(sub { my $r = $x * $h{b} }, 'Use of uninitialized value $x in multiplication (*)', "the undefined operand of two", __LINE__);
warned(sub { my $r = 1 + $a[1 + $x] }, 'Use of uninitialized value $x in addition (+)', "inside a subscript expression", __LINE__);
