# requires: loops modules list-ops
# Carp: croak and carp name the caller's line; confess and cluck give the
# whole call chain with arguments; trusted packages are skipped.
require "./t/lib/test.tqk";
use Carp qw(carp croak confess cluck);

my @warned;
$SIG{__WARN__} = sub { push @warned, $_[0] };

package Lib;
sub check   { Carp::croak("bad value") }
sub note    { Carp::carp("odd value") }
sub deep    { inner(@_) }
sub inner   { Carp::confess("broken") }
sub look    { Carp::cluck("look") }
sub through { Lib::Helper::help() }

package Lib::Helper;
our @CARP_NOT = ('Lib');
sub help { Carp::croak("from the helper") }

package main;

sub line_here { return (caller)[2] }
my @results;

my $l = line_here(); eval { Lib::check() };
push @results, [$@, "bad value at t/lib/carp.t line $l.\n", 'croak names the caller'];

$l = line_here(); Lib::note();
push @results, [$warned[-1], "odd value at t/lib/carp.t line $l.\n", 'carp names the caller'];

$l = line_here(); eval { Lib::deep(1, "two", undef) };
push @results, [$@, "broken at t/lib/carp.t line 14.\n"
    . "\tLib::inner(1, 'two', undef) called at t/lib/carp.t line 13\n"
    . "\tLib::deep(1, 'two', undef) called at t/lib/carp.t line $l\n"
    . "\teval {...} called at t/lib/carp.t line $l\n",
    'confess gives the call chain with arguments'];

$l = line_here(); Lib::look("it's");
push @results, [$warned[-1], "look at t/lib/carp.t line 15.\n"
    . "\tLib::look('it\\'s') called at t/lib/carp.t line $l\n",
    'cluck warns with the call chain'];

$l = line_here(); eval { Lib::through() };
push @results, [$@, "from the helper at t/lib/carp.t line $l.\n",
    'a package in @CARP_NOT is trusted and skipped'];

$l = line_here(); eval { croak("top") };
push @results, [$@, "top at t/lib/carp.t line $l.\n\teval {...} called at t/lib/carp.t line $l\n",
    'croak with no caller outside gives the chain'];

eval { croak("with newline\n") };
push @results, [substr($@, 0, 13), "with newline\n", 'the message is kept as given'];

my $obj = bless {}, 'Some::Error';
eval { croak($obj) };
push @results, [ref $@, 'Some::Error', 'croak with an object dies with the object'];

$l = line_here(); my $m = Carp::shortmess("short");
push @results, [$m, "short at t/lib/carp.t line $l.\n", 'shortmess returns the message'];

plan(scalar @results);
is($_->[0], $_->[1], $_->[2]) foreach @results;
