# The uninitialized-value warning names the variable that held undef.
require "./t/lib/test.tqk";
plan(12);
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
# An undefined result of a sub warns where it is used, whatever way the
# sub gave it back, in scalar and in list context.
sub undef_lexical { my $u; $u }
sub undef_return { return undef }
sub undef_shifted { my $u = shift; return $u }
warned(sub { my $r = undef_lexical() . "x" }, 'Use of uninitialized value in concatenation (.) or string', "a sub's undefined lexical", __LINE__);
warned(sub { my $r = undef_return() + 1 }, 'Use of uninitialized value in addition (+)', "a sub's returned undef", __LINE__);
warned(sub { my $r = 1 + undef_shifted() }, 'Use of uninitialized value in addition (+)', "a sub's undefined argument", __LINE__);
warned(sub { print STDOUT undef_lexical() }, 'Use of uninitialized value in print', "a sub's undef printed (list context)", __LINE__);
