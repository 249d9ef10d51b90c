# requires: programs loops list-ops
# The array and hash operators on tied containers call the tie class's
# methods.
require "./t/lib/test.tqk";

# Tied arrays get PUSH, UNSHIFT, POP and SHIFT.
package Log;
sub TIEARRAY { my ($c) = @_; return bless { a => [], log => [] }, $c }
sub FETCHSIZE { scalar @{ $_[0]{a} } }
sub STORESIZE { $#{ $_[0]{a} } = $_[1] - 1 }
sub FETCH { $_[0]{a}[$_[1]] }
sub STORE { $_[0]{a}[$_[1]] = $_[2] }
sub PUSH { my $s = shift; push @{ $s->{log} }, "PUSH(@_)"; push @{ $s->{a} }, @_ }
sub UNSHIFT { my $s = shift; push @{ $s->{log} }, "UNSHIFT(@_)"; unshift @{ $s->{a} }, @_ }
sub POP { my $s = shift; push @{ $s->{log} }, "POP"; pop @{ $s->{a} } }
sub SHIFT { my $s = shift; push @{ $s->{log} }, "SHIFT"; shift @{ $s->{a} } }
sub SPLICE { my $s = shift; push @{ $s->{log} }, "SPLICE(@_)"; my $o = shift; my $l = shift; splice @{ $s->{a} }, $o, $l, @_ }
package main;
my $obj = tie my @t, "Log";
is(push(@t, 1, 2), 2, "tied push returns the count");
is(unshift(@t, 0), 3, "tied unshift returns the count");
is(pop(@t), 2, "tied pop");
is(shift(@t), 0, "tied shift");
is(join(",", splice(@t, 0, 1, "a", "b")), "1", "tied splice returns the method's results");
is(join(" ", @{ $obj->{log} }), "PUSH(1 2) UNSHIFT(0) POP SHIFT SPLICE(0 1 a b)", "the methods called");

# A tied hash answers boolean context through SCALAR, never iterating.
package CountHash;
my @calls;
sub TIEHASH { bless { h => {} }, $_[0] }
sub FETCH { $_[0]{h}{$_[1]} }
sub STORE { $_[0]{h}{$_[1]} = $_[2] }
sub EXISTS { push @calls, "EXISTS"; exists $_[0]{h}{$_[1]} }
sub DELETE { push @calls, "DELETE"; delete $_[0]{h}{$_[1]} }
sub FIRSTKEY { push @calls, "FIRSTKEY"; my @k = sort keys %{ $_[0]{h} }; $k[0] }
sub NEXTKEY { push @calls, "NEXTKEY"; my @k = sort keys %{ $_[0]{h} }; for my $i (0 .. $#k) { return $k[$i + 1] if $k[$i] eq $_[1] } undef }
sub SCALAR { push @calls, "SCALAR"; scalar %{ $_[0]{h} } }
package main;
tie my %th, "CountHash";
$th{a} = 1;
ok(%th ? 1 : 0, "a tied hash in boolean context");
is("@calls", "SCALAR", "asks SCALAR only");
@calls = ();
is(join(",", keys %th), "a", "keys iterates");
is("@calls", "FIRSTKEY NEXTKEY", "through FIRSTKEY and NEXTKEY");
@calls = ();
ok(exists $th{a}, "exists calls EXISTS");
is(delete $th{a}, 1, "delete calls DELETE");
is("@calls", "EXISTS DELETE", "the methods called");
# A tied element made local, the container untied inside the scope: the
# old value goes back into the untied container, which owns it.
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $lo = tie my @la, "Log";
    push @la, 1, 2, 3;
    { local $la[1] = 'x'; undef $lo; untie @la; }
    is(scalar(@la) . ' ' . ($la[1] // 'undef'), '2 2', 'local of a tied array element, untied meanwhile');
    tie my %lh, "CountHash";
    $lh{a} = 1;
    { local $lh{a} = 2; untie %lh; }
    is(join(',', %lh), 'a,1', 'and of a tied hash element');
    is(scalar(@w), 0, 'no warnings') or diag($w[0]);
}
done_testing();
