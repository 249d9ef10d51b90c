# Calls of subs whose body begins by binding its arguments (`my (...) =
# @_;`, `my $x = shift;`), which a call enters by its own short way, against
# twins whose first statement is something else (entered the general way):
# every shape of arguments must give the same results, @_ and aliasing
# included, and a sub that changes its body between calls is entered as
# its current body asks.
require "./t/lib/test.tqk";
use warnings;

my $show = sub { join ",", map { defined $_ ? (ref $_ ? ref $_ : $_) : "u" } @_ };

sub l3 { my ($x, $y, $z) = @_; return $show->($x, $y, $z, scalar(@_), $_[2]) }
sub g3 { my $w; my ($x, $y, $z) = @_; return $show->($x, $y, $z, scalar(@_), $_[2]) }
sub l2 { my ($x, $y) = @_; return $show->($x, $y, scalar(@_), $_[2], $_[3]) }
sub g2 { my $w; my ($x, $y) = @_; return $show->($x, $y, scalar(@_), $_[2], $_[3]) }
sub ls { my $n = shift; return $show->($n, scalar(@_), @_) }
sub gs { my $w; my $n = shift; return $show->($n, scalar(@_), @_) }

my @e = (7, "seven");
my %h = (k => 8);
my $max = ~0;
my $imax = $max >> 1;
my @shapes = (
    [ "three integers",        sub { (1, 2, 3) } ],
    [ "fewer than lexicals",   sub { (1) } ],
    [ "none",                  sub { () } ],
    [ "more than lexicals",    sub { (1, 2, 3, 4, 5) } ],
    [ "a string in the middle", sub { (1, "two", 3) } ],
    [ "a string first",        sub { ("one", 2, 3) } ],
    [ "float, undef, ref",     sub { (1.5, undef, [1]) } ],
    [ "class name",            sub { ("main", 1) } ],
    [ "64-bit edges",          sub { ($imax, $max, -$imax - 1) } ],
    [ "elements",              sub { ($e[0], $e[1], $h{k}) } ],
    [ "expressions",           sub { my $i = 4; ($i - 1, $i * 2, "$i") } ],
);
for my $s (@shapes) {
    my ($name, $args) = @$s;
    is(l3($args->()), g3($args->()), "my (3) = \@_: $name");
    is(l2($args->()), g2($args->()), "my (2) = \@_: $name");
    is(ls($args->()), gs($args->()), "shift: $name");
}

# Calls whose argument lists are written out (each argument one value, a
# fixed count the call site knows), into subs that name @_ and subs that
# leave it aside, against the general way.
sub la3 { my ($x, $y, $z) = @_; return $show->($x, $y, $z) }
sub ga3 { my $w; my ($x, $y, $z) = @_; return $show->($x, $y, $z) }
sub l1 { my ($x) = @_; return $show->($x, scalar(@_), $_[-1]) }
sub g1 { my $w; my ($x) = @_; return $show->($x, scalar(@_), $_[-1]) }
sub la4 { my ($x, $y, $z, $v) = @_; return $show->($x, $y, $z, $v) }
sub ga4 { my $w; my ($x, $y, $z, $v) = @_; return $show->($x, $y, $z, $v) }
sub args_seen { package DB; my @c = caller(1); return join ",", map { defined($_) ? $_ : "u" } @DB::args }
sub las { my $n = shift; return $show->($n, args_seen()) }
sub gas { my $w; my $n = shift; return $show->($n, args_seen()) }
for my $list ('1, 2, 3', '1', '1, 2, 3, 4, 5', '1, "two", 3', '$i - 1, $i * 2, "$i"', '$imax, -$i, $e[1]',
              'undef, $i, 1.5', '\\@e, $i, $h{k}', '$i, "x"', '1, 2, 3, $i', '1, 2, "x", $i', '"x"') {
    for my $pair ([qw(l1 g1)], [qw(l2 g2)], [qw(l3 g3)], [qw(la3 ga3)], [qw(la4 ga4)], [qw(ls gs)], [qw(las gas)]) {
        my ($l, $g) = map { eval "sub { my \$i = 4; $_($list) }" or die $@ } @$pair;
        is($l->(), $g->(), "$pair->[0]($list)");
    }
}

# @_ still aliases the caller's values after the binding.
sub lset { my ($x, $y) = @_; $_[0] = $x + $y; $_[1] .= "!"; return $x }
my ($p, $q) = (3, 4);
is(lset($p, $q) . " $p $q", "3 7 4!", "assigning through \@_ after the binding");
sub lshift_set { my $x = shift; $_[0] = $x; return scalar(@_) }
my $r = 0;
is(lshift_set(5, $r) . " $r", "1 5", "\@_ after shift aliases the rest");

# Each level of a recursion has its own lexicals; a lexical held by a
# closure outlives its call.
sub depth_list { my ($n, $acc) = @_; return $n ? depth_list($n - 1, "$acc$n") . ":$n" : $acc }
is(depth_list(4, ""), "4321:1:2:3:4", "recursion keeps each level's lexicals");
sub make_counter { my ($start) = @_; return sub { return $start++ } }
my ($c1, $c2) = (make_counter(10), make_counter(20));
$c1->();
is($c1->() . " " . $c2->(), "11 20", "lexicals captured by closures survive the call");

# Many lexicals bound at once.
my $names = join ", ", map { "\$v$_" } 1 .. 300;
eval "sub many { my ($names) = \@_; return \$v1 + \$v150 + (\$v300 // 0) + scalar(\@_) } 1" or die $@;
is(many(1 .. 300), 1 + 150 + 300 + 300, "300 lexicals");
is(many(1 .. 150), 1 + 150 + 150, "300 lexicals, 150 arguments");

# A sub whose body changes between calls: redefined into and out of the
# binding form, undefined and defined again.
no warnings "redefine";
sub changes { my ($x) = @_; return "light $x" }
is(changes(1), "light 1", "before redefining");
eval 'sub changes { my $w = "general"; return "$w @_" } 1' or die $@;
is(changes(2), "general 2", "redefined without the binding");
eval 'sub changes { my $x = shift; return "shift $x @_" } 1' or die $@;
is(changes(3, 4), "shift 3 4", "redefined with shift");
undef &changes;
ok(!eval { changes(5); 1 } && $@ =~ /Undefined subroutine/ ? 1 : 0, "undefined");
eval 'sub changes { my ($a, $b) = @_; return "two $a $b" } 1' or die $@;
is(changes(6, 7), "two 6 7", "defined again");

# Ways in that are not a plain call.
sub via_amp { my ($x, $y) = @_; return "$x$y" }
sub amp_caller { return &via_amp }
is(amp_caller("a", "b"), "ab", "&name; into a binding sub");
sub goto_caller { goto &via_amp }
is(goto_caller("c", "d"), "cd", "goto &sub into a binding sub");
{
    package Obj;
    sub new { my ($class, $v) = @_; return bless { v => $v }, $class }
    sub get { my ($self, $add) = @_; return $self->{v} + ($add // 0) }
}
my $o = Obj->new(40);
is($o->get(2) . " " . $o->get, "42 40", "method calls");

# The arguments are visible to a callee through caller() from package DB.
sub peek { package DB; no warnings "once"; my @c = caller(1); return join ",", @DB::args }
sub lpeek { my ($x, $y) = @_; return peek() }
sub speek { my $x = shift; return peek() }
is(lpeek(1, "b", 3), "1,b,3", "\@DB::args of a binding sub");
is(speek(1, 2), "1,2", "\@DB::args of a shift sub, the shifted value included");

# A reference made for the result, the call's only temporary, is handed
# to the caller as it is: alive until the caller's statement ends, in
# either context, through recursion.
my @freed;
{
    package Tmp;
    sub new { my ($class, $n) = @_; return bless { n => $n }, $class }
    sub DESTROY { push @freed, $_[0]{n} }
}
sub tree { my $d = shift; return $d ? [tree($d - 1), tree($d - 1)] : [] }
sub count { my $t = shift; return @$t ? 1 + count($t->[0]) + count($t->[1]) : 1 }
is(count(tree(3)), 15, "fresh references through recursion, list context");
my $t = tree(2);
is(scalar(@$t) . " " . scalar(@{ $t->[1] }), "2 2", "scalar context");
sub own_ref { my ($x) = @_; return \$x }
my ($r1, $r2) = (own_ref(1), own_ref(2));
is("$$r1 $$r2", "1 2", "a reference to a bound lexical outlives the call");
$$r1 = 5;
is(${ own_ref(3) } . " $$r1", "3 5", "and the next call binds a lexical of its own");
is(Tmp->new(7)->{n} . " @freed", "7 ", "an object made for the result lives to the statement's end");
is("@freed", "7", "then it is freed");
sub pass_on { my ($n) = @_; return Tmp->new($n) }
{ my $o = pass_on(8); is($o->{n} . " @freed", "8 7", "a result passed on by a second call"); }
is("@freed", "7 8", "freed with its last holder");
my @list = (tree(1), tree(0));
is(scalar(@list) . " " . scalar(@{ $list[0] }), "2 2", "two results of one statement");

# A call whose body names no @_ leaves the caller's @_ current; whatever
# reaches the call's own @_ another way still finds it: a symbolic name,
# a named sub run as a block, the general copies of an argument of
# another kind, caller() from package DB, leaving through die, a loop or
# a restored `local`.
sub by_name { no strict "refs"; my ($x, $y) = @_; my $n = "_"; return scalar(@$n) . " ${$n}[1] " . scalar(@{"main::_"}) }
is(by_name(4, 5, 6), "3 5 3", "\@_ by a symbolic name");
sub by_stash { no strict "refs"; my ($x, $y) = @_; my $s = "main::"; return scalar(@{ ${$s}{"_"} }) }
is(by_stash(1, 2, 3), 3, "\@_ through the main stash by name");
sub shift_by_name { no strict "refs"; my $x = shift; my $n = "_"; return "$x " . scalar(@$n) . " ${$n}[0] " . peek() }
is(shift_by_name(1, 2, 3), "1 2 2 1,2,3", "\@_ by name after `my \$x = shift;`");
use List::Util qw(first);
sub first_arg { return $_ == $_[0] }
sub by_block { my ($want) = @_; return first(\&first_arg, 1 .. 5) }
is(by_block(3), 3, "a named sub run as a block sees the caller's \@_");
sub dies_aside { my ($x) = @_; die "no $x\n" }
sub around_die { eval { dies_aside(1) }; return "$@@_" }
is(around_die("a", "b"), "no 1\na b", "a die leaves the caller's \@_ in place");
sub from_loop { my ($x) = @_; for my $i (1 .. 5) { return $i * 10 if $i == $x } return -1 }
is(from_loop(3) . " " . from_loop(9), "30 -1", "a return out of a loop");
our $g = "g";
sub with_local { my ($v) = @_; local $g = $v; return read_g() }
sub read_g { return $g }
is(with_local("x") . " $g", "x g", "an argument copied the general way, a local restored");
sub strings_aside { my ($a, $b, $c) = @_; return "$a|" . ($b // "u") . "|" . scalar(@_) . "|" . peek() }
is(strings_aside(1, "two", 3.5), "1|two|3|1,two,3.5", "\@DB::args with arguments of every kind");
is(strings_aside(1), "1|u|1|1", "fewer arguments than lexicals");
sub all_args { return "@_" }
is(all_args(strings_aside(7, 8, 9), "z"), "7|8|3|7,8,9 z", "the caller's \@_ is its own after the call");

done_testing();
