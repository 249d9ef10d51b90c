# requires: programs arrays patterns
# `@x = split ...` fills the array itself (a lexical, a new `my`, or a
# package array) instead of going through a list assignment: every field,
# count and context must come out as the list assignment
# `@x = (split(...), ())` gives them.
require "./t/lib/test.tqk";

sub show { join "|", map { defined $_ ? "<$_>" : "u" } @_ }

our @pkg;
my @lex;
my @cases = (
    # subject, pattern
    ["a,b,,c,,", qr/,/], ["", qr/,/], [",", qr/,/], [",,a", qr/,/], ["abc", qr/,/],
    ["a1b22c", qr/(\d)/], ["a-b_c", qr/(-)|(_)/], ["  x  y z ", " "], ["a b", qr/\s*/],
    ["l1\nl2\n\nl3\n", qr/^/], ["\x{100},\x{101},", qr/,/], ["aXbxc", qr/x/i],
);
for my $c (@cases) {
    my ($str, $pat) = @$c;
    for my $limit (-2, -1, 0, 1, 2, 3) {
        my $shown = join "", map { ord($_) > 126 || ord($_) < 32 ? sprintf("\\x{%x}", ord($_)) : $_ } split //, $str;
        my $name = "'$shown' on $pat, limit $limit";
        my @want = (split($pat, $str, $limit), ());
        my $want = show(@want);
        my @mine = split $pat, $str, $limit;
        @lex = ("old", "values", "here", "to", "be", "cleared");
        @lex = split $pat, $str, $limit;
        @pkg = ("old");
        @pkg = split $pat, $str, $limit;
        is(show(@mine) . " " . show(@lex) . " " . show(@pkg), "$want $want $want", $name);
        my $n = (@lex = split $pat, $str, $limit);
        is($n, scalar(@want), "$name: the count in scalar context");
    }
}

# A new `my` array each time round, even when the last one is still
# referenced; a reference taken before the assignment sees the new fields.
my @kept;
for my $l ("a,b", "c", "") {
    my @f = split /,/, $l;
    push @kept, \@f;
}
is(join(" ", map { show(@$_) } @kept), "<a>|<b> <c> ", "a `my` array referenced from elsewhere is left to it");
my @r = (1, 2, 3);
my $ref = \@r;
@r = split /:/, "x:y";
is(show(@$ref), "<x>|<y>", "a reference to the array sees the fields");
sub depth { my ($n) = @_; my @f = split /,/, "$n,$n"; my $inner = $n ? depth($n - 1) : ""; return "@f/$inner" }
is(depth(2), "2 2/1 1/0 0/", "each call's `my` array is its own");

# The subject belongs to the array being filled.
my @s = ("p:q:r", "tail");
@s = split /:/, $s[0];
is(show(@s), "<p>|<q>|<r>", "a lexical array's element as the subject");
@s = ("abc");
@s = split //, $s[0];
is(show(@s), "<a>|<b>|<c>", "split // of the array's element");
our @g = ("1,2,3");
my $alias = \$g[0];
@g = split /,/, $$alias;
is(show(@g), "<1>|<2>|<3>", "the subject reached through a reference to the element");
@g = ("m1n2o");
$alias = \$g[0];
@g = split /(\d)/, $$alias;
is(show(@g), "<m>|<1>|<n>|<2>|<o>", "captures with the subject the element");

# Scalar context, list context (the result aliases the array's elements),
# local.
my $count = split /,/, "a,b,c,,";
is($count, 3, "split in scalar context counts the fields");
my @l;
$_ .= "!" for (@l = split /,/, "a,b");
is(show(@l), "<a!>|<b!>", "the list result is the array's elements");
is(show(my @m = split /,/, "x,y,,"), "<x>|<y>", "a `my` array's list result");
our @loc = ("keep");
sub seen { show(@loc) }
{
    local @loc = split /,/, "l1,l2";
    is(seen(), "<l1>|<l2>", "local \@a = split");
}
is(seen(), "<keep>", "local \@a = split is undone at scope end");

# Tied and magical arrays are stored as a list assignment stores them.
{
    package Logged;
    sub TIEARRAY { bless { a => [], log => $_[1] }, $_[0] }
    sub FETCH { $_[0]{a}[$_[1]] }
    sub STORE { push @{ $_[0]{log} }, "S$_[1]=$_[2]"; $_[0]{a}[$_[1]] = $_[2] }
    sub FETCHSIZE { scalar @{ $_[0]{a} } }
    sub STORESIZE { push @{ $_[0]{log} }, "Z$_[1]"; $#{ $_[0]{a} } = $_[1] - 1 }
    sub CLEAR { push @{ $_[0]{log} }, "C"; @{ $_[0]{a} } = () }
    sub EXTEND { push @{ $_[0]{log} }, "E$_[1]" }
    sub PUSH { my $s = shift; push @{ $s->{log} }, "P@_"; push @{ $s->{a} }, @_ }
}
my (@log1, @log2);
tie my @t1, "Logged", \@log1;
tie my @t2, "Logged", \@log2;
@t1 = split /,/, "a,b,,";
@t2 = (split(/,/, "a,b,,"), ());
is("@log1", "@log2", "a tied array gets the calls of a list assignment");
is(show(@t1), "<a>|<b>", "a tied array's fields");
{ package Base; sub hello { "hello from $_[0]" } }
@Derived::ISA = split / /, "Base";
is(Derived->hello, "hello from Derived", "\@ISA = split makes the class inherit");
done_testing();
