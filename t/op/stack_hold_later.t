# requires: programs loops arrays tie modules
# Values an earlier operand left waiting on the argument stack, freed by
# code a later operand runs (a call, a FETCH, a tie method, an overloaded
# operator) before the op that takes them starts: each op still sees the
# values as they were when they were taken.
require "./t/lib/test.tqk";

our (@b, %h, @tb, $gx);
sub churn { push my @j, map { "q$_" x 4 } 1 .. 20 }
sub f { @b = (); %h = (); churn(); 1 }
sub g { %h = (); churn(); "g" }
sub args { join "|", @_ }
sub fx { @b = (); churn(); "$_[0]$_[1]" }
sub ret_list { return ($b[0], f()) }
sub Obj::m { @b = (); churn(); "m" }

package Clear;   # a tied scalar whose FETCH empties @b and %h
sub TIESCALAR { bless [$_[1]] } sub FETCH { @main::b = (); %main::h = (); main::churn(); $_[0][0] }
package ClearH;  # a tied hash whose FETCH does the same
sub TIEHASH { bless {} } sub FETCH { @main::b = (); main::churn(); "th" }
package ClearA;  # a tied array whose FETCHSIZE does the same
sub TIEARRAY { bless [] } sub FETCHSIZE { @main::b = (); main::churn(); 3 } sub FETCH { "ta" }
package Num;     # + empties @b
use overload '+' => sub { @main::b = (); main::churn(); 40 + $_[1] }, '""' => sub { "num" };
package Gone;    # the destructor empties @b
sub DESTROY { @main::b = (); main::churn() }
package main;

tie my $t, 'Clear', 'zz';
tie my %th, 'ClearH';
tie @tb, 'ClearA';
my $num = bless [], 'Num';
my $ref;
my @cases = (
    # [ name, code returning a string, expected ]
    [ "print, a later call", sub { my $s = ""; open my $fh, ">", \$s or die; print $fh $b[0], f(); close $fh; $s }, "v0v0v01" ],
    [ "substr, its length a call", sub { substr($b[2], 1, f()) }, "2" ],
    [ "repetition, its count a FETCH", sub { $b[2] x length($t) }, "v2v2v2v2v2v2" ],
    [ "join, a hash element and a call", sub { join ",", $h{a}, g() }, "aaaaaaaaa,g" ],
    [ "arguments, a later argument a call", sub { args($b[0], f()) }, "v0v0v0|1" ],
    [ "a call of lexicals and constants", sub { my $l = 5; join ",", $b[0], fx($l, 1), $b[1] . fx($l + 1, 2) }, "v0v0v0,51,62" ],
    [ "nested calls", sub { join ",", $b[0], args($b[1], f()) }, "v0v0v0,v1v1v1|1" ],
    [ "a method call", sub { join ",", $b[0], Obj->m }, "v0v0v0,m" ],
    [ "a method call on a lexical", sub { my $o = bless {}, 'Obj'; join ",", $b[0], $o->m, $b[1] . $o->m }, "v0v0v0,m,m" ],
    [ "a FETCH in a later operand", sub { join ",", $b[0], length($t) }, "v0v0v0,2" ],
    [ "a tied hash's FETCH in a later operand", sub { join ",", $b[0], uc($th{x}) }, "v0v0v0,TH" ],
    [ "a tie method in a later operand", sub { join ",", $b[0], scalar(@tb) }, "v0v0v0,3" ],
    [ "an overloaded operator in a later operand", sub { $b[0] . ($num + 2) }, "v0v0v042" ],
    [ "a destructor in a later operand", sub { my $o = bless [], 'Gone'; join ",", $b[0], ($o = 1) }, "v0v0v0,1" ],
    [ "a do block of one statement", sub { join ",", $b[0], do { f() } }, "v0v0v0,1" ],
    [ "a do block of two statements", sub { join ",", $b[0], do { f(); "d" } }, "v0v0v0,d" ],
    [ "a warning's hook in a do block", sub { local $SIG{__WARN__} = sub { @b = (); churn() }; join ",", $b[0], do { my $x = 1; warn "w\n"; 2 } }, "v0v0v0,2" ],
    [ "an eval block", sub { join ",", $b[0], eval { f(); "e" } }, "v0v0v0,e" ],
    [ "a ?: and an && with the call in a branch", sub { my $c = 1; join ",", $b[0], ($c ? f() : 0), $b[1], ($c && f()) }, "v0v0v0,1,,1" ],
    [ "an array's items before a call", sub { join ",", @b, f() }, "v0v0v0,v1v1v1,v2v2v2,v3v3v3,1" ],
    [ "300 items before a call", sub { @b = map { "w$_" } 1 .. 300; my $s = join ",", @b, f(); length($s) . " " . substr($s, -10) }, "1393 299,w300,1" ],
    [ "a slice before a call", sub { join ",", @b[1, 3], f() }, "v1v1v1,v3v3v3,1" ],
    [ "a list assignment", sub { my @r = ($b[0], $h{a}, f()); "@r" }, "v0v0v0 aaaaaaaaa 1" ],
    [ "[...]", sub { "@{[ $b[3], f() ]}" }, "v3v3v3 1" ],
    [ "a returned list", sub { my @r = ret_list(); "@r" }, "v0v0v0 1" ],
    [ "a global whose glob the call clears", sub { $gx = "gx" x 3; join ",", $gx, do_undef_gx() }, "gxgxgx,1" ],
    [ "\$\$ref, the reference dropped by the call", sub { $ref = \ join("", "rv" x 3); join ",", $$ref, drop_ref() }, "rvrvrv,1" ],
    [ ".= a call that deletes the element", sub { my $r = ($h{a} .= g()); $r . "|" . join(",", keys %h) }, "aaaaaaaaag|" ],
    [ "||= a call that deletes the element", sub { $h{a} = ""; my $r = ($h{a} ||= g()); $r . "|" . join(",", keys %h) }, "g|" ],
    [ "in a map block", sub { join ",", map { $b[$_] . f() } 0 .. 1 }, "v0v0v01,1" ],
);
sub do_undef_gx { undef *gx; churn(); 1 }
sub drop_ref { $ref = undef; churn(); 1 }
for my $c (@cases) {
    my ($name, $code, $want) = @$c;
    @b = map { "v$_" x 3 } 0 .. 3;
    %h = (a => "aaa" x 3, b => "bbb" x 3);
    my $got = eval { $code->() };
    is(defined $got ? $got : "died: $@", $want, $name);
}
done_testing();
