# requires: programs loops list-ops
# sort blocks that compare keys of $a and $b ($a->{k} cmp $b->{k}, <=>,
# integer <=>, reversed, chained with || and or, $a->[i], length($a), $a):
# the same order as the general way of running the block (forced below
# by a block that declares a lexical), stability, and the values the
# general way must still see (undef, numeric strings, numbers under cmp,
# unsigned integers, strings of both kinds, ties, overloading, elements
# that are not references, another package's $a).
require "./t/lib/test.tqk";

my $seed = 11;
sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return ($seed >> 8) % $_[0]; }
my @words = ("ab", "abc", "b", "ba", "abcdefg", "abcdefg\0", "abcdefgh", "abcdefgh\0", "abcdefghij",
             "abcdefghik", "", "\0", "zz" x 9);
my @rows = map {
    { id => $_, s => $words[rnd(13)], n => rnd(5) - 2, big => (rnd(2) ? 9223372036854775807 : -9223372036854775807) - rnd(3),
      f => rnd(7) - 3.5, v => [rnd(3), $words[rnd(13)]], u => "\x{100}" . $words[rnd(13)], ns => (" ", "+", "-", "")[rnd(4)] . rnd(20) }
} 1 .. 600;
sub ids { join ",", map { $_->{id} } @_ }

# Each block against the same comparison run the general way.
my @pairs = (
    [ "string key", sub { sort { $a->{s} cmp $b->{s} } @_ }, sub { sort { my $r = $a->{s} cmp $b->{s}; $r } @_ } ],
    [ "reversed numeric, then string", sub { sort { $b->{n} <=> $a->{n} || $a->{s} cmp $b->{s} } @_ },
      sub { sort { my $r = $b->{n} <=> $a->{n} || $a->{s} cmp $b->{s}; $r } @_ } ],
    [ "three keys with or", sub { sort { $a->{n} <=> $b->{n} or $b->{s} cmp $a->{s} or $b->{id} <=> $a->{id} } @_ },
      sub { sort { my $r = $a->{n} <=> $b->{n} || $b->{s} cmp $a->{s} || $b->{id} <=> $a->{id}; $r } @_ } ],
    [ "doubles", sub { sort { $b->{f} <=> $a->{f} } @_ }, sub { sort { my $r = $b->{f} <=> $a->{f}; $r } @_ } ],
    [ "integers at the 64-bit edges", sub { sort { $a->{big} <=> $b->{big} } @_ },
      sub { sort { my $r = $a->{big} <=> $b->{big}; $r } @_ } ],
    [ "UTF-8 strings", sub { sort { $a->{u} cmp $b->{u} } @_ }, sub { sort { my $r = $a->{u} cmp $b->{u}; $r } @_ } ],
    [ "integers written as strings", sub { sort { $b->{ns} <=> $a->{ns} || $a->{id} <=> $b->{id} } @_ },
      sub { sort { my $r = $b->{ns} <=> $a->{ns} || $a->{id} <=> $b->{id}; $r } @_ } ],
    [ "integers written as strings, second", sub { sort { $a->{n} <=> $b->{n} || $a->{ns} <=> $b->{ns} } @_ },
      sub { sort { my $r = $a->{n} <=> $b->{n} || $a->{ns} <=> $b->{ns}; $r } @_ } ],
    [ "integer <=>", sub { use integer; sort { $b->{n} <=> $a->{n} } @_ },
      sub { use integer; sort { my $r = $b->{n} <=> $a->{n}; $r } @_ } ],
    [ "four keys", sub { sort { $a->{n} <=> $b->{n} || $a->{f} <=> $b->{f} || $a->{s} cmp $b->{s} || $a->{id} <=> $b->{id} } @_ },
      sub { sort { my $r = $a->{n} <=> $b->{n} || $a->{f} <=> $b->{f} || $a->{s} cmp $b->{s} || $a->{id} <=> $b->{id}; $r } @_ } ],
    [ "five keys", sub { sort { $a->{n} <=> $b->{n} || $a->{f} <=> $b->{f} || $a->{s} cmp $b->{s} || $a->{u} cmp $b->{u} || $a->{id} <=> $b->{id} } @_ },
      sub { sort { my $r = $a->{n} <=> $b->{n} || $a->{f} <=> $b->{f} || $a->{s} cmp $b->{s} || $a->{u} cmp $b->{u} || $a->{id} <=> $b->{id}; $r } @_ } ],
);
for my $p (@pairs) {
    my ($name, $fast, $general) = @$p;
    is(ids($fast->(@rows)), ids($general->(@rows)), $name);
    is(ids($fast->(@rows[0 .. 3])), ids($general->(@rows[0 .. 3])), "$name, four elements");
}
my @v = map { $_->{v} } @rows;
is(join(" ", map { "@$_" } sort { $a->[0] <=> $b->[0] || $b->[-1] cmp $a->[-1] } @v),
   join(" ", map { "@$_" } sort { my $r = $a->[0] <=> $b->[0] || $b->[-1] cmp $a->[-1]; $r } @v), "array elements");
my @s = map { $_->{s} } @rows;
is(join("|", sort { length($a) <=> length($b) || $a cmp $b } @s),
   join("|", sort { my $r = length($a) <=> length($b) || $a cmp $b; $r } @s), "lengths, then the strings");
sub shown { my $x = $_[0]; $x =~ tr/\0/0/; $x }
is(join("|", map { shown($_->{s}) } sort { $a->{s} cmp $b->{s} } map { { s => $_ } } "abcdefgh\0", "abcdefgh", "abcdefg\0", "abcdefg", "abcdefghij", "abcdefghi"),
   "abcdefg|abcdefg0|abcdefgh|abcdefgh0|abcdefghi|abcdefghij", "strings sharing their first bytes, with NULs");

# Stability, reverse sort, sorting an array in place.
my @t = map { { k => $_ % 3, id => $_ } } 1 .. 12;
is(ids(sort { $a->{k} <=> $b->{k} } @t), "3,6,9,12,1,4,7,10,2,5,8,11", "ties keep their order");
is(ids(reverse sort { $a->{k} <=> $b->{k} } @t), "11,8,5,2,10,7,4,1,12,9,6,3", "reverse sort");
my @in = @t;
@in = sort { $b->{k} <=> $a->{k} } @in;
is(ids(@in), "2,5,8,11,1,4,7,10,3,6,9,12", "in place");

# Values the keys cannot be taken from: the general way decides.
is(ids(sort { $a->{x} <=> $b->{x} } map { { x => $_->[0], id => $_->[1] } } ["10", 1], ["9", 2], [" 3", 3], ["2.5", 4]),
   "4,3,2,1", "numeric strings under <=>");
my @ns = map { { x => $_ } } "+7", " 3", "-0", "12";
is(join(",", map { $_->{x} } sort { $a->{x} <=> $b->{x} } @ns), "-0, 3,+7,12", "integers written as strings keep their strings");
is(join(",", map { $_->{x} + 1 } @ns), "8,4,1,13", "and their numbers");
is(ids(sort { $a->{x} cmp $b->{x} } map { { x => $_ , id => $_ } } 10, 9, 100, -1), "-1,10,100,9", "numbers under cmp");
is(ids(sort { $a->{x} <=> $b->{x} } map { { x => $_->[0], id => $_->[1] } } [18446744073709551615, 1], [-1, 2], [9223372036854775807, 3], [0.5, 4]),
   "2,4,3,1", "an unsigned integer and a double among integers");
is(join(",", map { sprintf "%vd", $_->{x} } sort { $a->{x} cmp $b->{x} } map { { x => $_ } } "\xe9", "\x{e8}\x{100}", "e", "\xff"),
   "101,232.256,233,255", "strings of both kinds compare as characters");
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    my @r = sort { $a->{x} cmp $b->{x} || $a->{id} <=> $b->{id} } { x => "b", id => 1 }, { id => 2 }, { x => "", id => 3 }, { x => "a", id => 4 };
    is(ids(@r), "2,3,4,1", "a missing key sorts as the empty string");
    ok(@w && !grep({ !/uninitialized/ } @w) ? 1 : 0, "and warns");
}
{
    package Tally;
    sub TIEHASH { bless { n => 0, h => $_[1] }, $_[0] }
    sub FETCH { $_[0]{n}++; $_[0]{h}{$_[1]} }
    package Str;
    use overload '""' => sub { ${ $_[0] } }, fallback => 1;
    package main;
    my @h = map { my %h; tie %h, 'Tally', { k => $_ }; \%h } 3, 1, 2;
    is(join(",", map { $_->{k} } sort { $a->{k} <=> $b->{k} } @h), "1,2,3", "tied hashes");
    ok((tied %{ $h[0] })->{n} > 1 ? 1 : 0, "their FETCH runs");
    is(join(",", map { "$_->{k}" } sort { $a->{k} cmp $b->{k} } map { my $s = $_; { k => bless \$s, 'Str' } } "b", "c", "a"),
       "a,b,c", "overloaded string values");
}
{
    my @r = ({ k => 2 }, undef, { k => 1 });
    no warnings;
    @r = sort { $a->{k} <=> $b->{k} } @r;
    is(join(",", map { ref($_) . ($_->{k} // "u") } @r), "HASHu,HASH1,HASH2", "an undef element is vivified");
    use strict;
    my $ok = eval { my @x = sort { $a->{k} <=> $b->{k} } { k => 1 }, "str"; 1 };
    ok(!$ok && $@ =~ /^Can't use string \("str"\) as a HASH ref/ ? 1 : 0, "a string element under strict refs dies");
}
{
    package Other;
    $main::a = { k => 0 };
    $main::b = { k => 0 };
    my @r = sort { $main::a->{k} <=> $main::b->{k} } map { { k => $_ } } 3, 1, 2;
    main::is(join(",", map { $_->{k} } @r), "3,1,2", "another package's \$a and \$b are not the sort's");
    @r = sort { $a->{k} <=> $b->{k} } map { { k => $_ } } 3, 1, 2;
    main::is(join(",", map { $_->{k} } @r), "1,2,3", "the package's own");
}
done_testing();
