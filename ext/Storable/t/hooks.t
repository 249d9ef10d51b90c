# requires: programs modules loops patterns
# Storable class hooks: freeze methods and their listed values, thaw and
# attach, nested operations from inside a hook, the errors hooks can
# cause, and code references under Deparse and Eval.
require "./t/lib/test.tqk";
use Storable qw(freeze nfreeze thaw dclone);
plan(30);

my @log;

package Pt;
sub new { my ($c, %a) = @_; bless {%a}, $c }
sub STORABLE_freeze {
    my ($self, $cloning) = @_;
    push @log, 'freeze:' . Storable::is_storing() . Storable::is_retrieving() . ":$cloning";
    return ("x=$self->{x}", $self->{list}, $self->{other});
}
sub STORABLE_thaw {
    my ($self, $cloning, $frozen, $list, $other) = @_;
    push @log, 'thaw:' . Storable::is_storing() . Storable::is_retrieving() . ":$cloning";
    ($self->{x}) = $frozen =~ /x=(\d+)/;
    @$self{qw(list other)} = ($list, $other);
}
package main;

my $shared = [1, 2];
my $pt = Pt->new(x => 7, list => $shared, other => {k => 'v'});
@log = ();
my $back = thaw(freeze([$pt, $shared]));
is("@log", 'freeze:10:0 thaw:01:0', 'the hooks run with is_storing / is_retrieving and cloning 0');
is(ref($back->[0]) . " $back->[0]{x} @{$back->[0]{list}} $back->[0]{other}{k}", 'Pt 7 1 2 v', 'thawed object');
ok($back->[0]{list} == $back->[1] ? 1 : 0, 'a listed value stays shared with the rest of the image');
@log = ();
my $c = dclone($pt);
is("@log", 'freeze:10:1 thaw:01:1', 'a deep copy calls the hooks with cloning 1');

# A listed value written before the frame: a tag list without inserted items.
my $img = nfreeze([$shared, $pt->{other}, $pt]);
ok(index($img, "\x13\x82") >= 0 ? 1 : 0, 'a frame whose listed values are already written has no inserted items');

# A hook may list values that had a single owner, written before it or
# after it: they stay shared with the rest of the image.
package Reach;
our $top;
sub STORABLE_freeze { return ('r', $top->[1], \$top->[3]) }
sub STORABLE_thaw { my ($self, $cloning, $s, $h, $sref) = @_; @$self{qw(h s)} = ($h, $sref) }
package main;
{
    local $Reach::top = [$shared, {a => 1}, bless({}, 'Reach'), 'str'];
    my $r = thaw(freeze($Reach::top));
    ok($r->[2]{h} == $r->[1] && $r->[2]{s} == \$r->[3] ? 1 : 0, 'values of one owner listed by a hook stay shared');
}

# A freeze hook that replaces every entry of the hash being written: the
# write goes on through the hash's iterator, nothing freed is read.
package Churn;
our $h;
sub STORABLE_freeze { %$Churn::h = map { ("n$_" => [$_]) } 1 .. 200; return 'c' }
sub STORABLE_thaw { }
package main;
{
    local $Churn::h = {map { ("k$_" => $_) } 1 .. 20};
    $Churn::h->{obj} = bless {}, 'Churn';
    my $img = freeze($Churn::h);
    ok(!defined($img) || ref(thaw($img)) eq 'HASH' ? 1 : 0, 'a hook that replaces the entries of the hash being written');
}

# A thaw hook that overwrites the very string being thawed does not change
# what the rest of the read sees.
package Mut;
our $img;
sub STORABLE_freeze { 'm' }
sub STORABLE_thaw { $Mut::img =~ tr/\0-\377/\0/; }
package main;
$Mut::img = freeze([bless({}, 'Mut'), 'after', [1 .. 50]]);
my $mut = thaw($Mut::img);
is(ref($mut->[0]) . " $mut->[1] " . scalar(@{$mut->[2]}), 'Mut after 50', 'a hook that overwrites the image being thawed');

# Attach replaces the frame's object.
package At;
sub STORABLE_freeze { return "id=$_[0]{id}" }
sub STORABLE_attach { my ($class, $cloning, $s) = @_; my ($id) = $s =~ /(\d+)/; bless {id => $id, via => "attach:$cloning"}, $class }
package main;
my $at = thaw(freeze([bless {id => 3}, 'At']))->[0];
is("$at->{id} $at->{via}", '3 attach:0', 'STORABLE_attach gets the class, the cloning flag and the frozen string');

package AtBad;
sub STORABLE_freeze { return ('s', [1]) }
sub STORABLE_attach { return bless {}, 'Other' }
package main;
ok(!eval { freeze(bless {}, 'AtBad'); 1 } && $@ =~ /^Freeze cannot return references if AtBad class is using STORABLE_attach/ ? 1 : 0,
   'attach with listed references');

# A hook that runs a deep copy of its own works in a nested context.
package Nest;
sub STORABLE_freeze { my $copy = Storable::dclone({n => [1, 2, 3]}); return 'n=' . scalar(@{$copy->{n}}) }
sub STORABLE_thaw { my $inner = Storable::thaw(Storable::freeze([9])); $_[0]{n} = $_[2] . ",$inner->[0]" }
package main;
my $n = thaw(freeze([bless({}, 'Nest'), 'after']));
is("$n->[0]{n} $n->[1]", 'n=3,9 after', 'a nested store and retrieve inside hooks');
is(Storable::is_storing() . Storable::is_retrieving(), '00', 'no operation runs afterwards');

# A freeze method returning nothing makes its class plain for the store.
package Plain;
sub STORABLE_freeze { return }
package main;
my $p = dclone([bless({a => 1}, 'Plain'), bless({a => 2}, 'Plain')]);
is(ref($p->[0]) . " $p->[1]{a}", 'Plain 2', 'an empty freeze: stored as plain objects');
package Late;
my $calls = 0;
sub STORABLE_freeze { return $calls++ ? () : 'first' }
sub STORABLE_thaw { }
package main;
ok(!eval { freeze([bless({}, 'Late'), bless({}, 'Late')]); 1 } && $@ =~ /^Too late to ignore hooks for storing class "Late"/ ? 1 : 0,
   'an empty freeze after an object of the class was written');

package BadRef;
sub STORABLE_freeze { return ('s', 'not a ref') }
package main;
ok(!eval { freeze(bless {}, 'BadRef'); 1 } && $@ =~ /^Item #1 returned by STORABLE_freeze for BadRef is not a reference/ ? 1 : 0,
   'a listed value that is not a reference');

# A class without a thaw method is loaded once as a module first.
package NoThaw;
sub STORABLE_freeze { 'z' }
package main;
my $nt = freeze(bless {}, 'NoThaw');
undef &NoThaw::STORABLE_freeze;
$INC{'NoThaw.tqk'} = 1;
ok(!eval { thaw($nt); 1 } && $@ =~ /^No STORABLE_thaw defined for objects of class NoThaw \(even after a "require NoThaw;"\)/ ? 1 : 0,
   'no thaw method');
is(${thaw(freeze(\'ok'))}, 'ok', 'the operation after a failed one works');

# A die inside a hook propagates and leaves Storable usable.
package Dies;
sub STORABLE_freeze { die "hook died\n" }
package main;
ok(!eval { freeze(bless {}, 'Dies'); 1 } && $@ eq "hook died\n" ? 1 : 0, 'an error of a hook propagates');
is(Storable::is_storing() . ${thaw(nfreeze(\5))} . Storable::last_op_in_netorder(), '051',
   'afterwards no store runs and the next operation works');

# Hooks in large frames: a 256-byte frozen string and 256 listed values.
package Big;
sub STORABLE_freeze { return ('f' x 256, map { \(my $x = $_) } 1 .. 256) }
sub STORABLE_thaw { my ($self, $cl, $f, @l) = @_; $self->{f} = length $f; $self->{n} = scalar @l; $self->{last} = ${$l[-1]} }
package main;
my $big = thaw(nfreeze(bless {}, 'Big'));
is("$big->{f} $big->{n} $big->{last}", '256 256 256', 'large frozen string and list');

package Empty;
sub STORABLE_freeze { return ('') }
sub STORABLE_thaw { $_[0]{len} = length $_[2] }
package main;
is(dclone(bless {}, 'Empty')->{len}, 0, 'an empty frozen string');

# Code references.
ok(!eval { freeze(sub { 1 }); 1 } && $@ =~ /^Can't store CODE items/ ? 1 : 0, 'a code reference without Deparse');
{
    local $Storable::Deparse = 1;
    ok(!eval { freeze(sub { 1 }); 1 } && $@ =~ /Optrix\/Deparse/ ? 1 : 0, 'Deparse needs the code deparser');
}
my $code_img = "\x05\x07\x1A\x0A\x0D" . '{ $_[0] * 2 }';
{
    local $Storable::Eval = 1;
    is(thaw($code_img)->(21), 42, '$Storable::Eval compiles the text');
    local $Storable::Eval = sub { my $cv = eval $_[0]; $cv };
    is(thaw($code_img)->(4), 8, 'a code reference as $Storable::Eval');
}
{
    local $Storable::forgive_me = 1;
    is(${thaw($code_img)}, 'sub { $_[0] * 2 }', 'without Eval but with forgive_me: the source text');
}

# With a code deparser (a stand-in that returns fixed text): MK_CODE
# items, their two tags, and code blessed on the way out coming back
# unblessed.
package Optrix::Deparse;
our $VERSION = '0.70';
sub new { bless {}, shift }
sub coderef2text { my ($self, $cv) = @_; return '{ ' . $cv->() . ' }' }
package main;
$INC{'Optrix/Deparse.tqk'} = 1;
{
    local $Storable::Deparse = 1;
    local $Storable::Eval = 1;
    my $code = sub { 42 };
    my $img = nfreeze([$code, $code]);
    is(join(' ', map { sprintf('%02X', ord) } split(//, substr($img, 2))),
       '02 00 00 00 02 04 1A 0A 06 7B 20 34 32 20 7D 04 00 00 00 00 02', 'a code item and a back-reference past its text');
    my $back = thaw($img);
    ok($back->[0]->() == 42 && $back->[0] == $back->[1] ? 1 : 0, 'the code comes back compiled, shared');
    my $bl = thaw(nfreeze(bless sub { 7 }, 'Cls'));
    is(ref($bl) . ' ' . $bl->(), 'CODE 7', 'a blessed code reference comes back unblessed');
    no warnings;
    local *Optrix::Deparse::coderef2text = sub { ';' };
    ok(!eval { freeze(sub { 1 }); 1 } && $@ =~ /^The result of Optrix::Deparse::coderef2text was empty/ ? 1 : 0,
       'a deparse result of only ";"');
}
