# requires: strict loops modules list-ops
# The small pragmas: vars, lib, integer, bytes, locale, constant, base and
# parent.
require "./t/lib/test.tqk";

sub run_case {
    my $ok = eval "#line 1 case\n" . $_[0] . "\n1;";
    return $ok ? '' : $@;
}

# vars: declared names pass strict vars and are the package's variables.
package Declares;
use strict;
use vars qw($scalar @array %hash);
$scalar = 1;
@array = (1, 2);
%hash = (k => 'v');
package main;

# constant
use constant PI => 3;
use constant LIST => (1, 2, 3);
use constant EMPTY => ();
use constant { ONE => 1, TWO => 2 };

# base and parent, with classes defined in this file.
{
    package Animal;
    sub new { return bless {}, shift }
    sub sound { 'generic' }
    package Dog;
    use base 'Animal';
    sub sound { 'woof' }
    package Puppy;
    use parent -norequire, 'Dog';
}

my @values = (
    [$Declares::scalar . "@Declares::array" . $Declares::hash{k}, '11 2v', 'use vars declares package variables'],
    [PI, 3, 'a scalar constant'],
    [join(',', LIST), '1,2,3', 'a list constant'],
    [scalar(my @e = EMPTY), 0, 'an empty constant'],
    [ONE + TWO, 3, 'constants from a hash'],
    [defined &main::PI && defined prototype('main::PI') && prototype('main::PI') eq '' ? 1 : 0, 1,
     'a constant has an empty prototype'],
    [$constant::declared{'main::ONE'}, 1, 'declared constants are recorded'],
    [join(',', @Dog::ISA), 'Animal', 'use base sets @ISA'],
    [join(',', @Puppy::ISA), 'Dog', 'use parent -norequire sets @ISA'],
    [Puppy->new->sound, 'woof', 'methods are inherited'],
    [do { use integer; 7 / 2 }, 3, 'use integer divides integers'],
    [do { use integer; -7 / 2 }, -3, 'use integer truncates toward zero'],
    [7 / 2, 3.5, 'outside use integer division is exact'],
    [do { my $s = "\x{100}ab"; use bytes; length($s) }, 4, 'use bytes counts bytes'],
    [bytes::length("\x{100}ab"), 4, 'bytes::length'],
    [length("\x{100}ab"), 3, 'without bytes characters are counted'],
    [do { use locale; BEGIN { our $in_locale = $^H & 0x4 } our $in_locale }, 4, 'use locale sets its hint'],
    [do { use locale; no locale; BEGIN { our $no_locale = $^H & 0x4 } our $no_locale }, 0, 'no locale clears it'],
    [do { BEGIN { our $outside = $^H & 0x4 } our $outside }, 0, 'outside the block it is off'],
);

my @errors = (
    ['use strict; use vars q($x); $x = 1; $y = 2;',
     qq{Global symbol "\$y" requires explicit package name at case line 1.\n}],
    ['use vars q(x);', "'x' is not a valid variable name at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
    ['use vars q($x[1]);',
     "Can't declare individual elements of hash or array at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
    ['use constant "1x" => 1;',
     "Constant name '1x' has invalid characters at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
    ['use constant "__X" => 1;',
     "Constant name '__X' begins with '__' at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
    ['use constant BEGIN => 1;',
     "Constant name 'BEGIN' is a tarq keyword at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
    ['use constant undef, 1;',
     "Can't use undef as constant name at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
    ['package Empty::Base::Class; use base "No::Such::Base::Class";',
     qq{Base class package "No::Such::Base::Class" is empty.\n}
     . "    (Perhaps you need to 'use' the module which defines that package first,\n"
     . "    or make that module available in \@INC (\@INC contains: @INC).\n"
     . " at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
);

# lib: directories in front of @INC, each once; no lib takes them out.
my @before = @INC;
eval q{ use lib 't/lib/x', 't/lib/y'; BEGIN { our @with = @INC } no lib 't/lib/x'; BEGIN { our @without = @INC } };
@INC = @before;    # the messages above name @INC as it was
our (@with, @without);

plan(@values + @errors + 3);
foreach my $v (@values) {
    is($v->[0], $v->[1], $v->[2]);
}
foreach my $e (@errors) {
    is(run_case($e->[0]), $e->[1], $e->[0]);
}
is(join(' ', @with[0, 1]), 't/lib/x t/lib/y', 'use lib puts its directories first');
is(scalar(@with), @before + 2, 'use lib adds each directory once');
is(join(' ', grep { $_ eq 't/lib/x' } @without), '', 'no lib removes a directory');
