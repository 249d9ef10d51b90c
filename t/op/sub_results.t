# requires: programs arrays tie
# What subs return: copies of what is not a temporary, the same values in
# scalar and list context through return and through the last statement,
# recursive calls nested in each other's arguments (whose temporaries go
# when each call returns), and destructors that run while a result is
# handed back.
require "./t/lib/test.tqk";

# Plain numbers, strings and references come back as copies.
my $n = 7;
sub give_n { return $n }
my $r = give_n();
$r++;
is($n, 7, "a returned integer is a copy");
my @mixed = (42, -3, 18446744073709551615, 2.5, "str", "12abc", undef);
sub pass_on { my $i = shift; return $mixed[$i] }
for my $i (0 .. $#mixed) {
    my $v = pass_on($i);
    is($v, $mixed[$i], "element $i comes back the same");
}
is(pass_on(2) + 0, 18446744073709551615, "an unsigned integer stays unsigned");
sub last_expr { $n }
my $l = last_expr();
$l .= "x";
is($n, 7, "the last statement's value is a copy too");

# Recursive calls in list context nested in each other's arguments.
sub tak {
    my ($x, $y, $z) = @_;
    return $z if $y >= $x;
    return tak(tak($x - 1, $y, $z), tak($y - 1, $z, $x), tak($z - 1, $x, $y));
}
is(tak(18, 12, 6), 7, "tak through nested list-context calls");
sub pairs {
    my ($d) = @_;
    return ("leaf", $d) unless $d;
    my @in = (pairs($d - 1), pairs($d - 1));
    return (scalar(@in), @in[0, 1]);
}
is(join(",", pairs(3)), "6,6,4", "recursive list results");
sub lists {
    my ($d, @acc) = @_;
    return @acc if $d == 0;
    return lists($d - 1, @acc, $d, "s$d");
}
is(join(",", lists(4)), "4,s4,3,s3,2,s2,1,s1", "a recursive list grows through the arguments");
sub twice { my ($d) = @_; return $d ? (twice($d - 1)) x 2 : ("t") }
is(join("", twice(4)), "t" x 16, "a repeated list result");
sub elems { my ($d) = @_; return $d ? (elems($d - 1), [$d, $d * 2]->[1]) : () }
is(join(",", elems(4)), "2,4,6,8", "an element of a temporary array outlives its array");
sub same { my ($d) = @_; my $t = "v$d"; return $d ? (same($d - 1), $t, $t) : ($t) }
is(join(",", same(2)), "v0,v1,v1,v2,v2", "a lexical returned twice");
my @keep;
sub aliasing { my ($d) = @_; return $d ? (aliasing($d - 1), $keep[$d]) : () }
@keep = (0, 1, 2, 3);
my @got = aliasing(3);
$got[0] = "changed";
is("@keep", "0 1 2 3", "returned array elements are copies");

# Tied values are fetched once when they come back.
package Counted;
sub TIESCALAR { my $v = 0; return bless \$v, shift }
sub FETCH { my $s = shift; return ++$$s }
sub STORE { }
package main;
tie my $tied, "Counted";
sub tied_back { my ($d) = @_; return $d ? (tied_back($d - 1), $tied) : () }
is(join(",", tied_back(3)), "1,2,3", "each tied value is fetched once");

# Destructors of a recursive call's temporaries run when it returns, even
# ones that call subs deep enough to move the argument stack.
my @log;
package Noisy;
sub new { my ($c, $n) = @_; return bless { n => $n }, $c }
sub DESTROY {
    my $s = shift;
    my @deep = main::deep(300);
    push @log, "d$s->{n}:" . scalar(@deep);
}
package main;
sub deep { my ($d) = @_; return $d ? (deep($d - 1), $d) : () }
sub make { my ($d) = @_; return $d ? (make($d - 1), Noisy->new($d)->{n}) : () }
my @made = make(3);
is("@made", "1 2 3", "results survive their call's destructors");
is(join(" ", sort @log), "d1:300 d2:300 d3:300", "each temporary object was destroyed");
sub obj_chain { my ($d) = @_; return $d ? (obj_chain($d - 1), Noisy->new($d)) : () }
@log = ();
my @objs = obj_chain(3);
is(scalar(@log), 0, "returned objects stay alive");
is(join(",", map { $_->{n} } @objs), "1,2,3", "returned objects are whole");
@objs = ();
is(scalar(@log), 3, "and go when dropped");

# Scalar context through the same paths.
sub sc { my ($d) = @_; return $d ? sc($d - 1) + 1 : 0 }
is(sc(50), 50, "scalar recursion");
sub sc_list { my ($d) = @_; return $d ? (sc_list($d - 1), "x") : "y" }
my $last = sc_list(3);
is($last, "x", "a list in scalar context gives its last value");

# A plain scalar result lands in the calling op's own slot: each result a
# loop or a map collects stays its own value, a reference to one is a
# reference to a copy, and references and objects are never kept there.
sub square { my $v = shift; return $v * $v }
sub label { my $v = shift; return "n$v" }
is(join(",", map { scalar square($_) } 1 .. 4), "1,4,9,16", "map collects each scalar result");
is(join(",", map { scalar label($_) } 1 .. 3), "n1,n2,n3", "and each string result");
is(join(",", map { square($_) } 1 .. 4), "1,4,9,16", "and each one-value list result");
is(join(",", (square(3)) x 3, square(2)), "9,9,9,4", "a repeated one-value list result");
for my $v (label(1)) { $v .= "x" }
is(label(1), "n1", "changing a result through an alias changes no later result");
my @refs = map { \ scalar square($_) } 1 .. 3;
is(join(",", map { $$_ } @refs), "1,4,9", "references to results are references to copies");
my @held;
sub hold { push @held, \$_[0] }
hold(scalar square($_)) for 2 .. 3;
is(join(",", map { $$_ } @held), "4,9", "an alias of a result outlives the next call");
my $s = label(5);
$s .= "!";
is(label(5) . "|" . $s, "n5|n5!", "a string result is a copy");
sub uns { return 18446744073709551615 }
sub neg { return -5 }
my $mixed = neg() . "," . uns() . "," . neg();
is($mixed, "-5,18446744073709551615,-5", "signed and unsigned results through one call site");
sub maybe { return $_[0] ? 2.5 : undef }
my @m = map { defined(scalar maybe($_)) ? "d" : "u" } 0, 1, 0;
is("@m", "u d u", "undef and a number through one call site");
@log = ();
sub fresh { return Noisy->new($_[0]) }
{ my $o = fresh(9); }
is("@log", "d9:300", "a returned object is freed when its last holder goes");
tie my $t2, "Counted";
sub tied_scalar { return $t2 }
my @f = (scalar(tied_scalar()), scalar(tied_scalar()));
is("@f", "1 2", "a tied result is fetched on each call");

# A return that ends the body gives what return gives anywhere else.
my @arr = (4, 5, 6);
my %h = (k => 1);
sub ret_list { return (1, 2, 3) }
sub ret_array { return @arr }
sub ret_none { return }
sub ret_ctx { return wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
sub ret_do { return do { my $t = 7; $t * 2 } }
sub ret_nested { my $d = shift; return $d ? ret_nested($d - 1) . $d : "" }
my @results = (
    [scalar(ret_list()), 3, "a list in scalar context: its last value"],
    [join(",", ret_list()), "1,2,3", "a list in list context"],
    [scalar(ret_array()), 3, "an array in scalar context: its size"],
    [join(",", ret_array()), "4,5,6", "an array in list context"],
    [defined(scalar ret_none()) ? "def" : "undef", "undef", "a bare return in scalar context"],
    [scalar(my @e = ret_none()), 0, "a bare return in list context"],
    [scalar(ret_ctx()) . "," . (ret_ctx())[0], "scalar,list", "the caller's context"],
    [ret_do(), 14, "a do block"],
    [ret_nested(4), "1234", "recursion"],
    [join(",", sort by_num 3, 1, 2), "1,2,3", "a sort sub"],
    [join(",", sort { by_num() } 3, 1, 2), "1,2,3", "a sub called by a sort block"],
);
sub by_num { return $a <=> $b }
is($_->[0], $_->[1], "return at the end: " . $_->[2]) for @results;
# Values with magic or of a special kind come back whole through each way
# out of a sub (return, the last statement, a one-value list), read before
# the sub's scope restores what it localised or matched.
use Scalar::Util qw(weaken isweak dualvar);
our $pkg = "outer";
my $wtarget = [1];
my $weakref = $wtarget;
weaken($weakref);
package Str;
use overload '""' => sub { $main::str_calls++; "S" . ${$_[0]} }, fallback => 1;
package main;
our $str_calls = 0;
my @special = (
    # name, sub, check of the result
    ["a localised package scalar", sub { local $pkg = "inner"; return $pkg }, sub { $_[0] eq "inner" && $pkg eq "outer" }],
    ["a localised package scalar, last statement", sub { local $pkg = 5; $pkg }, sub { $_[0] == 5 && $pkg eq "outer" }],
    ["a capture of the sub's match", sub { "ab" =~ /(a)(b)/; return $2 }, sub { $_[0] eq "b" }],
    ["a capture, last statement", sub { "cd" =~ /(c)/; $1 }, sub { $_[0] eq "c" }],
    ["pos of a lexical", sub { my $t = "aaa"; $t =~ /a/g; $t =~ /a/g; return pos($t) }, sub { $_[0] == 2 }],
    ["a dual value", sub { dualvar(5, "five") }, sub { $_[0] == 5 && $_[0] eq "five" }],
    ["the error variable", sub { $! = 2; return $! }, sub { $_[0] == 2 && length("$_[0]") > 1 }],
    ["a version string", sub { return v1.22.333 }, sub { ref(\$_[0]) eq "VSTRING" && sprintf("%vd", $_[0]) eq "1.22.333" }],
    ["a weak reference comes back strong", sub { return $weakref }, sub { !isweak($_[0]) && $_[0] == $wtarget }],
    ["a wide-character string", sub { my $w = "\x{263a}x"; return $w }, sub { length($_[0]) == 2 && ord($_[0]) == 0x263a }],
    ["an integer with its cached string", sub { my $n = 10; my $t = "$n"; return $n }, sub { $_[0] + 1 == 11 && "$_[0]" eq "10" }],
    ["a string with its cached number", sub { no warnings; my $t = "3abc"; my $u = $t + 0; $t }, sub { $_[0] eq "3abc" }],
    ["the 64-bit edges", sub { return (-9223372036854775807 - 1) }, sub { $_[0] eq "-9223372036854775808" }],
    ["a deleted hash value", sub { my %h = (k => "gone"); return delete $h{k} }, sub { $_[0] eq "gone" }],
    ["an overloaded object", sub { my $v = 4; return bless \$v, "Str" }, sub { ref($_[0]) eq "Str" && "$_[0]" eq "S4" }],
);
for my $c (@special) {
    my ($name, $code, $ok) = @$c;
    my $sc = $code->();
    my ($li) = $code->();
    my @all = $code->();
    ok($ok->($sc) && $ok->($li) && @all == 1 && $ok->($all[0]) ? 1 : 0, "special result: $name");
}
"x" =~ /(x)/;
my $cap = $special[2][1]->();
is($1, "x", "the caller's captures are its own again");
$str_calls = 0;
my $joined = "" . $special[-1][1]->();
is("$joined|$str_calls", "S4|1", "an overloaded result is stringified once");
# A recursive call's holds of the arguments it passed go when it returns a
# plain value, their destructors running then, also one that redefines
# the sub being left.
package Held;
sub DESTROY { push @main::hlog, "d$_[0][0]"; *main::outer = sub { 99 } if $_[0][0] == 1 }
package main;
our @hlog;
my @objs;
my $ro = \@objs;
sub inner { @objs = (); return $_[0][0] }
sub outer { my $d = shift; return 0 unless $d; @objs = (bless [$d], "Held"); push @hlog, "in$d"; return inner($ro->[0]) + outer($d - 1) }
my $sum = outer(3);
push @hlog, "end";
is("$sum " . join(",", @hlog), "6 in3,in2,in1,d1,d2,d3,end", "held arguments freed as each call returns");
is(outer(1), 99, "and the sub a destructor redefined is the new one afterwards");
done_testing();
