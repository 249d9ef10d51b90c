# requires: programs loops arrays tie modules
# Values waiting on the argument stack while an op runs code (a block, a
# FETCH, an overloaded operator, a destructor) that frees their
# container: each op still sees the values the list had when it was made.
require "./t/lib/test.tqk";

package Clear;   # FETCH empties @main::a
sub TIESCALAR { bless [$_[1]] } sub FETCH { @main::a = (); $_[0][0] }
package Str;     # "" and cmp empty @main::a
use overload '""' => sub { @main::a = (); $_[0][0] }, 'cmp' => sub { @main::a = (); my ($x, $y) = $_[2] ? @_[1, 0] : @_[0, 1]; "$x" cmp "$y" };
package Gone;    # its destructor empties @main::a
sub DESTROY { @main::a = () }
package main;

our (@a, @g, %g);
# @a holds six long strings (so that a freed one is not read by chance);
# the second is tied, overloaded or as given.
sub fill { @a = map { "v$_" x 3 } 1 .. 6; $a[1] = $_[0] if @_; }
sub tied_a  { fill(); tie $a[1], 'Clear', 'zz'; }
sub ovl_a   { fill(bless ['zz'], 'Str'); }
my $all = "v1v1v1 zz v3v3v3 v4v4v4 v5v5v5 v6v6v6";
sub f_args { my @r = @_; "@r" }
sub f_ret  { return @a }
sub lv_g :lvalue { $g[1] }
require List::Util;
my @cases = (
    # [ name, setup, code returning a string, expected ]
    [ "foreach over a list, the body empties the array", sub { fill() },
      sub { my $s = ""; for my $x (@a, "end") { @a = (); $s .= "$x;" } $s },
      "v1v1v1;v2v2v2;v3v3v3;v4v4v4;v5v5v5;v6v6v6;end;" ],
    [ "foreach over a list, a FETCH empties it", \&tied_a, sub { my @s; push @s, "$_" for @a, "end"; "@s" }, "$all end" ],
    [ "map, the block empties the array", sub { fill() }, sub { join " ", map { @a = (); "$_" } @a }, "v1v1v1 v2v2v2 v3v3v3 v4v4v4 v5v5v5 v6v6v6" ],
    [ "grep, a FETCH empties it", \&tied_a, sub { join " ", grep { length "$_" } @a }, $all ],
    [ "sort block empties the array", sub { fill() }, sub { join " ", sort { @a = (); $a cmp $b } @a }, "v1v1v1 v2v2v2 v3v3v3 v4v4v4 v5v5v5 v6v6v6" ],
    [ "sort block assigns the array", sub { fill() }, sub { join " ", reverse sort { @a = (1); $a cmp $b } @a }, "v6v6v6 v5v5v5 v4v4v4 v3v3v3 v2v2v2 v1v1v1" ],
    [ "sort by a sub with a prototype", sub { fill() }, sub { my $c = sub ($$) { @a = (); $_[0] cmp $_[1] }; join " ", sort $c @a }, "v1v1v1 v2v2v2 v3v3v3 v4v4v4 v5v5v5 v6v6v6" ],
    [ "sort, an overloaded cmp", \&ovl_a, sub { join " ", sort @a }, "v1v1v1 v3v3v3 v4v4v4 v5v5v5 v6v6v6 zz" ],
    [ "sort, a FETCH", \&tied_a, sub { join " ", sort @a }, "v1v1v1 v3v3v3 v4v4v4 v5v5v5 v6v6v6 zz" ],
    [ "join, a FETCH", \&tied_a, sub { join " ", @a }, $all ],
    [ "join, an overloaded \"\"", \&ovl_a, sub { join " ", @a }, $all ],
    [ "interpolation", \&ovl_a, sub { "@a" }, $all ],
    [ "sprintf", \&tied_a, sub { sprintf "%s %s %s %s %s %s", @a }, $all ],
    [ "pack", \&tied_a, sub { pack "A6" x 6, @a }, "v1v1v1zz    v3v3v3v4v4v4v5v5v5v6v6v6" ],
    [ "list assignment", \&tied_a, sub { my @c = @a; "@c" }, $all ],
    [ "list assignment over an array whose element's destructor empties the right side",
      sub { fill() }, sub { my @c = (bless [], 'Gone'); @c = @a; "@c" }, "v1v1v1 v2v2v2 v3v3v3 v4v4v4 v5v5v5 v6v6v6" ],
    [ "list assignment over a scalar holding such an object",
      sub { fill() }, sub { my $x = bless [], 'Gone'; my @r; ($x, @r) = @a; "$x @r" }, "v1v1v1 v2v2v2 v3v3v3 v4v4v4 v5v5v5 v6v6v6" ],
    [ "push", \&tied_a, sub { my @p; push @p, @a; "@p" }, $all ],
    [ "unshift", \&tied_a, sub { my @p = (0); unshift @p, @a; "@p" }, "$all 0" ],
    [ "splice", \&tied_a, sub { my @p = (0, 9); splice @p, 1, 0, @a; "@p" }, "0 $all 9" ],
    [ "[...]", \&tied_a, sub { "@{[ @a ]}" }, $all ],
    [ "{...}", \&tied_a, sub { my $h = { @a }; join ",", map { "$_=$h->{$_}" } sort keys %$h }, "v1v1v1=zz,v3v3v3=v4v4v4,v5v5v5=v6v6v6" ],
    [ "hash slice keys", \&tied_a, sub { my %h; @h{@a} = (); join " ", sort keys %h }, "v1v1v1 v3v3v3 v4v4v4 v5v5v5 v6v6v6 zz" ],
    [ "a sub's list result", \&tied_a, sub { my @r = f_ret(); "@r" }, $all ],
    [ "arguments, a FETCH", \&tied_a, sub { f_args(@a) }, $all ],
    [ "\@_ aliases an array the sub empties", sub { @g = map { "g$_" x 3 } 1 .. 4 },
      sub { (sub { @g = (); my $x = shift; my ($y, @r) = @_; "$x $y @r" })->(@g) }, "g1g1g1 g2g2g2 g3g3g3 g4g4g4" ],
    [ "\@_ aliases hash values the sub empties", sub { %g = map { ("k$_" => "h$_" x 3) } 1 .. 3 },
      sub { (sub { %g = (); join " ", sort @_ })->(values %g) }, "h1h1h1 h2h2h2 h3h3h3" ],
    [ "an extension's result as an argument", sub { @g = map { "g$_" x 3 } 1 .. 3 },
      sub { (sub { @g = (); push my @n, "n$_" for 1 .. 3; "@_" })->(List::Util::maxstr(@g), List::Util::first(sub { 1 }, @g)) },
      "g3g3g3 g1g1g1" ],
    [ "an lvalue sub's result as an argument", sub { @g = map { "g$_" x 3 } 1 .. 3 },
      sub { (sub { @g = (); push my @n, "n$_" for 1 .. 3; "@_" })->(lv_g(), lv_g()) }, "g2g2g2 g2g2g2" ],
    [ "an element of \@_ freed by its array is not written over a new value",
      sub { @g = map { "g$_" x 3 } 1 .. 3 },
      sub { my @n; (sub { @g = (); push @n, "n$_" for 1 .. 3; $_[0] = "X"; $_[1] = "Y" })->(@g); "@n" }, "n1 n2 n3" ],
);
for my $c (@cases) {
    my ($name, $setup, $code, $want) = @$c;
    $setup->();
    my $got = eval { $code->() };
    is(defined $got ? $got : "died: $@", $want, $name);
}

{
    # print, with and without $,
    my $out = "";
    open my $fh, ">", \$out or die;
    tied_a(); print $fh @a;
    tied_a(); { local $, = "-"; print $fh @a; }
    close $fh;
    is($out, "v1v1v1zzv3v3v3v4v4v4v5v5v5v6v6v6v1v1v1-zz-v3v3v3-v4v4v4-v5v5v5-v6v6v6", "print, a FETCH");
}
{
    # a sort in place makes the array read-only meanwhile
    fill();
    my $died = eval { @a = sort { @a = (); $a cmp $b } @a; 1 } ? 0 : 1;
    ok($died && $@ =~ /^Modification of a read-only value attempted/ ? 1 : 0, "emptying an array sorted in place dies");
    is(scalar(@a), 6, "and leaves it whole");
}
{
    # An op's own operands: the FETCH of one frees the container of
    # another (or the variable an assignment writes, the array or hash an
    # element is taken from), which the op then reads.
    package ClearB; sub TIESCALAR { bless [$_[1]] } sub FETCH { @main::b = (); %main::hb = (); main::churn(); $_[0][0] }
    package main;
    our (@b, %hb, @x);
    sub churn { push my @j, map { "q$_" x 4 } 1 .. 20 }
    tie my $t, 'ClearB', 'zz';
    tie my $two, 'ClearB', 2;
    my @own = (
        [ "concat", sub { $t . $b[2] }, "zzv3v3v3" ],
        [ "numeric", sub { @b = (7, 5); $b[0] - $two }, 5 ],
        [ "scalar assignment", sub { $b[2] = $t; churn(); scalar(@b) }, 0 ],
        [ "repetition", sub { @b = ("ab"); $b[0] x $two }, "abab" ],
        [ "list repetition", sub { @b = ("ab", "cd"); join ",", ($b[0], $b[1]) x $two }, "ab,cd,ab,cd" ],
        [ "range", sub { @b = (1, 3); join ",", $two .. $b[1] }, "2,3" ],
        [ "hash element", sub { $hb{r} = { zz => "vv" x 5 }; $hb{r}{$t} }, "vvvvvvvvvv" ],
        [ "array element", sub { @b = ([ map { "e$_" x 3 } 0 .. 3 ]); $b[0][$two] }, "e2e2e2" ],
        [ "exists and delete", sub { $hb{r} = { zz => 1 }; my $e = exists $hb{r}{$t}; $hb{r} = { zz => "d" x 3 }; ($e ? "y" : "n") . delete $hb{r}{$t} }, "yddd" ],
        [ "array slice", sub { @x = map { "x$_" } 0 .. 9; @b = (3); join ",", @x[$b[0], $two, $b[0]] }, "x3,x2,x3" ],
        [ "array slice, the elements taken", sub { @b = map { "s$_" x 3 } 0 .. 3; join ",", @b[1, $two] }, "s1s1s1," ],
        [ "hash slice, the values taken", sub { %hb = (a => "A" x 3, zz => "Z"); join ",", map { defined($_) ? $_ : "undef" } @hb{"a", $t} }, "AAA,undef" ],
        [ "delete of a hash slice", sub { my %d = map { $_ => "<$_>" } "zz", "v3v3v3"; join ",", delete @d{$t, $b[2]} }, "<zz>,<v3v3v3>" ],
        [ "list slice", sub { @b = map { "v$_" x 3 } 1 .. 3; join ",", ($b[0], $b[1], $b[2])[$two, 1] }, "v3v3v3,v2v2v2" ],
        [ "printf", sub { my $s = ""; open my $fh, ">", \$s; printf $fh "%s %s", $t, $b[2]; close $fh; $s }, "zz v3v3v3" ],
        [ "unpack", sub { @b = ("A2 A1"); join ",", unpack $b[0], $t }, "zz," ],
        [ "split", sub { @b = ("a,b,c,d"); join "|", split /,/, $b[0], $two }, "a|b,c,d" ],
        [ "vec", sub { @b = ("ABC"); vec($b[0], $two, 8) }, 67 ],
        [ "formline", sub { local $^A = ""; formline "@<<<<< @<<<<<", $t, $b[2]; $^A }, "zz     v3v3v3" ],
        [ "a list opened", sub { open my $p, "-|", "echo", $t, $b[2] or die; my $l = <$p>; chomp $l; $l }, "zz v3v3v3" ],
        [ "system", sub { system("sh", "-c", 'test "$*" = "zz v3v3v3"', "x", $t, $b[2]) == 0 ? "ok" : "bad" }, "ok" ],
        [ "kill", sub { @b = (0); tie my $pid, 'ClearB', $$; kill $b[0], $pid }, 1 ],
    );
    for my $c (@own) {
        my ($name, $code, $want) = @$c;
        @b = map { "v$_" x 3 } 1 .. 6;
        my $got = eval { $code->() };
        is(defined $got ? $got : "died: $@", $want, "$name, a FETCH frees another operand");
    }
}
{
    # A warning's hook that empties the array the op's values came from.
    use warnings;
    our @w;
    local $SIG{__WARN__} = sub { @w = (); push my @j, map { "q$_" x 4 } 1 .. 20 };
    my $s = "";
    open my $fh, ">", \$s or die;
    my @warned = (
        [ "join", sub { join ",", @w }, "w1w1w1,,w3w3w3,w4w4w4" ],
        [ "concat", sub { $w[1] . $w[2] }, "w3w3w3" ],
        [ "sprintf", sub { sprintf "%s|%s|%s", @w[1, 2, 3] }, "|w3w3w3|w4w4w4" ],
        [ "pack", sub { pack "A6A6A6A6", @w }, "w1w1w1      w3w3w3w4w4w4" ],
        [ "interpolation", sub { "@w" }, "w1w1w1  w3w3w3 w4w4w4" ],
        [ "print", sub { print $fh @w; $s }, "w1w1w1w3w3w3w4w4w4" ],
        [ "hash slice", sub { my %h; @h{@w} = (); join ",", sort keys %h }, ",w1w1w1,w3w3w3,w4w4w4" ],
    );
    for my $c (@warned) {
        my ($name, $code, $want) = @$c;
        @w = ("w1w1w1", undef, "w3w3w3", "w4w4w4");
        my $got = eval { $code->() };
        is(defined $got ? $got : "died: $@", $want, "$name, a warning's hook empties the array");
    }
}
{
    # A signal's handler that empties the array whose elements wait on the
    # stack (the signal is sent by an item of the list itself).
    our @sg = map { "s$_" x 3 } 1 .. 4;
    local $SIG{USR1} = sub { @sg = (); push my @j, map { "q$_" x 4 } 1 .. 20 };
    is(join(",", $sg[0], $sg[1], kill(USR1 => $$), $sg[2]), "s1s1s1,s2s2s2,1,", "a signal's handler empties the array");
}
{
    # The same tied value on both sides of a comparison: FETCHed twice,
    # the first string kept while the second is fetched.
    package Longer; my $n = 0; sub TIESCALAR { bless [] } sub FETCH { $n++; "s" . ("x" x (10 * $n)) }
    package main;
    tie my $l, 'Longer';
    is(join(" ", $l cmp $l, $l lt $l ? 1 : 0, scalar(() = sort $l, $l, "a")), "-1 1 3", "cmp and sort of a value with itself");
}
done_testing();
