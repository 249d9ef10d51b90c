# requires: patterns
# Run-time patterns: objects that overload qr or concatenation, and a
# computed replacement that runs its own substitution again.
require "./t/lib/test.tqk";

package Pat;
use overload 'qr' => sub { qr/b+/ }, '""' => sub { "text" };
package NotPat;
use overload 'qr' => sub { "b+" };
package Dash;
# joins with a dash, so that its use shows in the result
use overload '.' => sub { my ($a, $b, $swap) = @_; bless { s => ($swap ? "$b-$a->{s}" : "$a->{s}-$b") }, 'Dash' },
    '""' => sub { $_[0]{s} };
package main;

my $p = bless {}, 'Pat';
ok("abbbc" =~ $p && $& eq 'bbb', 'an object with qr overloading is the pattern it returns');
ok("xabbc" =~ /a$p/ && $& eq 'abb', '... also inside a bigger pattern');
ok("text" !~ /^$p$/, '... not its string form');
my $np = bless {}, 'NotPat';
ok(!eval { "a" =~ $np; 1 } && $@ =~ /^Overloaded qr did not return a REGEXP/, 'qr overloading must return a pattern');
my $d = bless { s => "q" }, 'Dash';
ok("x-q-y" =~ /^x${d}y$/, 'concatenation overloading joins the pieces');

# The inner call runs the same s/// op; the outer one keeps its own match.
sub expand {
    my $t = shift;
    $t =~ s/(\w)/$1 eq "b" ? expand("xy") : uc $1/ge;
    return "$t|$1";
}
is(expand("ab"), 'AXY|y|b', 'a replacement running its own substitution');
sub once {
    my $t = shift;
    $t =~ s/(\w)(\w)?/$1 eq "b" ? once("xy") : "$2$1"/e;
    return "$t|$1";
}
is(once("bc"), 'yx|x|b', '... without /g');
my $n = 0;
my $r = eval { my $s = "abc"; $s =~ s/(\w)/die "stop\n" if $1 eq "b"; $n++; $1/ge; 1 };
ok(!$r && $@ eq "stop\n" && $n == 1, 'a replacement that dies');
"zz" =~ /(z)/;
is($1, 'z', 'matches after the die work');
done_testing();
