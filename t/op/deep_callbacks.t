# requires: programs require
# Callbacks that call back without end (an overloaded operator that uses
# its own object, a destructor that makes another object of its class, a
# sort routine that sorts again, a pattern whose code matches it again)
# nest the run loop in the machine stack: they die with a message an eval catches instead of
# overflowing the stack, and the program goes on.
require "./t/lib/test.tqk";

my $deep = qr/^Deep recursion: the machine stack is used up at /;

package Str;
use overload '""' => sub { "<" . $_[0] . ">" };
package Chain;
our $made = 0;
sub DESTROY { $made++; my $next = bless {}, 'Chain' }
package main;

sub sorts { my @x = sort { sorts(); $a <=> $b } 2, 1; 1 }
my @cases = (
    ['an overloaded operator using its own object', sub { my $o = bless {}, 'Str'; "$o" }],
    ['a sort routine that sorts', sub { sorts() }],
    ['a pattern code block that matches again', sub { my $re; $re = qr/a(??{ "a" =~ $re ? "" : "" })/; "a" =~ $re }],
);
for my $c (@cases) {
    my ($name, $code) = @$c;
    my $ok = eval { $code->(); 1 };
    ok(!$ok && $@ =~ $deep ? 1 : 0, $name) or diag($@);
}

# A destructor's error is a warning (written straight to standard error
# when even the warning handler has no room left): the innermost
# destructor dies, the others return, and the program goes on.
{
    my $first = bless {}, 'Chain';
    undef $first;
}
ok($Chain::made > 100 ? 1 : 0, 'a destructor that makes another object');
is(join(',', sort { $a <=> $b } 3, 1, 2), '1,2,3', 'sorting works afterwards');
done_testing();
