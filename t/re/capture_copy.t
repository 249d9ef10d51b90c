# requires: programs arrays tie
# Copies of the capture variables ($1, $&, $`, $') hold what the match
# captured when the copy was made, wherever they go: new and old
# variables, elements, lists, sums; an unset group or no match gives
# undef, and a match in an inner block ends with it.
require "./t/lib/test.tqk";

sub show { return join "|", map { defined $_ ? $_ : "u" } @_ }
my $subject = "key=value; caf\x{e9} \x{263a}\x{263b}!";
$subject =~ /(\w+)=(\w+)(X)?; (\S+) (\S+)/ or die;
my $k = $1;
my $old = 42;
$old = $2;
my @l = ($1, $3, $4);
my %h = (k => $2);
my $n = "a12b" =~ /(\d+)/ ? $1 + 0 : -1;
my ($pre, $all, $post) = ("xaby" =~ /ab/) ? ($`, $&, $') : ();
is(show($k, $old, @l, $h{k}), "key|value|key|u|caf\x{e9}|value", "into variables, a list and a hash");
is("$n $pre $all $post", "12 x ab y", "a sum and the match's surroundings");
"\x{263a}\x{263b}!" =~ /(\W+)/;
my $wide = $1;
is(length($wide) . " " . (utf8::is_utf8($wide) ? "chars" : "bytes"), "3 chars", "a capture of wide characters");
my $copy = $1;
"zzz" =~ /(q)/;
is(show($1, $copy), "\x{263a}\x{263b}!|\x{263a}\x{263b}!", "a failed match leaves the last captures");
"outer" =~ /(out)/;
{ "inner" =~ /(inn)/; my $in = $1; is($in, "inn", "an inner match's capture") }
my $after = $1;
is($after, "out", "the outer match again once the block is left");
"abcdefghijkl" =~ /(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)/;
my @many = ($1, $10, $12, $13, ${99999999999});
is(show(@many), "a|j|l|u|u", "numbers of two digits, past the groups and past any count");
my $r = \$1;
"again" =~ /(ga)/;
my $through = $$r;
is($through, "ga", "read through a reference: the current match");

package Rec;
sub TIESCALAR { my @log; return bless \@log }
sub STORE { push @{ $_[0] }, "STORE $_[1]" }
sub FETCH { return "f" }
package main;
my $log = tie my $t, "Rec";
"tied" =~ /(ie)/;
$t = $1;
is(join(",", @$log), "STORE ie", "into a tied variable: one store of the capture");
done_testing();
