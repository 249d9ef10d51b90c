# requires: programs modules loops sub-refs patterns
# Devel::Shimkit's symbol table and special variable tests: globs and
# stashes by name, package variables looked up or made, hash elements by a
# literal key, stash names (refused for anything but a hash reference),
# the glob's scalar slot, $_ and $@, and the running statement's package
# and file.
require "./t/lib/test.tqk";
use Devel::Shimkit;

sub show { return join(",", map { defined $_ ? "'$_'" : 'undef' } @_); }

# Lookups by name: not found without create, made with it, found after.
my @lookups = (
    ['gv_stashpvn', "Shim::Fresh::Pkg"],
    ['get_sv', "Shim::fresh_scalar"],
    ['get_av', "Shim::fresh_array"],
    ['get_hv', "Shim::fresh_hash"],
    ['get_cv', "Shim::fresh_sub"],
);

my $stash = Devel::Shimkit::gv_stashpvs();
my @names = (
    [$stash, "'Devel::Shimkit'", "'14'"],
    [\%main::, "'main'", "'4'"],
    [{a => 1}, "undef", "'0'"],
);
my @not_hashes = ([], \1, "string", undef, sub { 1 });

plan(3 * @lookups + 2 * @names + 3 * @not_hashes + 17);

for my $l (@lookups) {
    my ($name, $what) = @$l;
    my $f = \&{"Devel::Shimkit::$name"};
    is($f->($what, 0), 0, "$name($what, 0) before");
    is($f->($what, 1), 1, "$name($what, 1) makes it");
    is($f->($what, 0), 1, "$name($what, 0) after");
}

for my $n (@names) {
    is(show(Devel::Shimkit::HvNAME_get($n->[0])), $n->[1], "HvNAME_get $n->[1]");
    is(show(Devel::Shimkit::HvNAMELEN_get($n->[0])), $n->[2], "HvNAMELEN_get $n->[1]");
}
my $i = 0;
for my $bad (@not_hashes) {
    $i++;
    for my $f (\&Devel::Shimkit::HvNAME_get, \&Devel::Shimkit::HvNAMELEN_get, \&Devel::Shimkit::hv_fetchs) {
        my $ok = eval { $f->($bad); 1 };
        ok(!$ok && $@ =~ /^hv is not a hash reference at / ? 1 : 0, "not a hash reference ($i)");
    }
}

my $glob = Devel::Shimkit::gv_fetchpvn_flags();
is(ref($glob) . " " . *{$glob}{NAME} . " " . ${*{$glob}{SCALAR}}, "GLOB VERSION 3.19",
   'gv_fetchpvn_flags: a reference to the VERSION glob');
ok(Devel::Shimkit::gv_fetchpvs() == $glob, 'gv_fetchpvs: the same glob');
is(ref($stash) . " " . ($stash == \%Devel::Shimkit:: ? 1 : 0), "HASH 1", 'gv_stashpvs: the module stash');

my %h;
Devel::Shimkit::hv_stores(\%h, "stored");
is(show(%h), "'hv_stores','stored'", 'hv_stores: the one key and its value');
is(show(Devel::Shimkit::hv_fetchs({hv_fetchs => 42, other => 1})), "'42'", 'hv_fetchs: the value');
is(show(Devel::Shimkit::hv_fetchs({})), "undef", 'hv_fetchs of a missing key: undef');

ok(!exists $Devel::Shimkit::{GvTest}, 'no GvTest glob before');
is(Devel::Shimkit::GvSVn() . Devel::Shimkit::isGV_with_GP(), "12", 'GvSVn and isGV_with_GP');
ok(exists $Devel::Shimkit::{GvTest} && ref(*{"Devel::Shimkit::GvTest"}{SCALAR}) eq 'SCALAR' ? 1 : 0,
   'GvSVn made the glob and its scalar');

$_ = "global";
is(show(Devel::Shimkit::DEFSV(), Devel::Shimkit::DEFSV_modify()), "'global','global','DEFSV','global'",
   'DEFSV and DEFSV_modify');
is($_, "global", '$_ is back afterwards');
{
    my $_ = "lexical";
    is(Devel::Shimkit::UNDERBAR(), "lexical", 'UNDERBAR finds a lexical $_');
}
is(Devel::Shimkit::UNDERBAR(), "global", 'and the global one elsewhere');

my @errsv;
eval { 1 };
push @errsv, Devel::Shimkit::ERRSV();
eval { die "x\n" };
push @errsv, Devel::Shimkit::ERRSV();
for my $v ("0", "00", "", 0, 0.0, 2, 0.5, undef) {
    $@ = $v;
    push @errsv, Devel::Shimkit::ERRSV();
}
is(join("", @errsv), "0101000110", 'ERRSV after evals and for "0", "00", "", 0, 0.0, 2, 0.5, undef');

is(Devel::Shimkit::CopSTASHPV(), "main", 'CopSTASHPV in main');
package Other::Place;
main::is(Devel::Shimkit::CopSTASHPV(), "Other::Place", 'CopSTASHPV in another package');
package main;
is(Devel::Shimkit::CopFILE(), __FILE__, 'CopFILE: the script');
