# requires: programs modules
# attributes: the built-in attributes, the handlers of a package, get.
require "./t/lib/test.tqk";
use attributes ();

our $g;
sub lv :lvalue { $g }
sub both :lvalue :method { $g }
sub plain { 1 }

package Handler;
our @seen;
sub MODIFY_CODE_ATTRIBUTES { my ($pkg, $ref, @a) = @_; push @seen, "@a"; return grep { !/^Good/ } @a }
sub FETCH_CODE_ATTRIBUTES { ('Good') }
sub f :Good :method { 1 }
package main;

# [reference, words, words handed back]
my @modify = (
    [\&plain, ['lvalue', '-method', 'foo'], 'foo'],
    [\&plain, ['shared'],                   'shared'],
    [\my $s,  ['lvalue', 'shared', 'sharedx', '-foo'], 'lvalue,-foo'],
    [\&plain, [],                           ''],
);
plan(@modify + 12);
is(join(',', attributes::_modify_attrs($_->[0], @{$_->[1]})), $_->[2], "_modify_attrs: @{$_->[1]}") for @modify;

is(join(',', attributes::get(\&both)), 'lvalue,method', 'get of a sub with both built-in attributes');
is(join(',', attributes::get(\&plain)), 'lvalue', 'lvalue set by _modify_attrs above');
is(join(',', attributes::_fetch_attrs({})), '', '_fetch_attrs of a hash');
ok(!eval { attributes::_modify_attrs(\my $t, '-shared'); 1 } && $@ =~ /^A variable may not be unshared/ ? 1 : 0,
   'negated shared');
is(join('|', map { defined $_ ? $_ : 'undef' }
        attributes::_guess_stash(bless {}, 'Cls'), attributes::_guess_stash(\&Handler::f),
        attributes::_guess_stash(\1)), 'Cls|Handler|undef', '_guess_stash');
is(attributes::reftype(bless [], 'X'), 'ARRAY', 'reftype ignores the class');
ok(!eval { attributes::reftype(1); 1 } && $@ =~ /^Usage: attributes::reftype\(\$reference\)/ ? 1 : 0, 'reftype of a non-reference');

is("@Handler::seen", 'Good', 'the handler got only the words not built in');
is(join(',', attributes::get(\&Handler::f)), 'method,Good', 'get adds the handler\'s attributes');
# The refusals through the call the compiler makes for an attribute list.
sub g { 1 }
ok(!eval { attributes->import('Handler', \&g, 'Bad'); 1 } && $@ =~ /^Invalid CODE attribute: Bad at/ ? 1 : 0,
   'a word the handler refuses');
ok(!eval { attributes->import('main', \&g, 'Nope', 'Nor'); 1 } && $@ =~ /^Invalid CODE attributes: Nope : Nor at/ ? 1 : 0,
   'no handler');
lv() = 5;
is($g, 5, 'an lvalue sub');
