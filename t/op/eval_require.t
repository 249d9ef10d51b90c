# requires: programs
# eval STRING, require and do FILE: a file loads once, do FILE always
# reloads, compile errors and false results die with their texts, and a
# failed require is not retried.
require "./t/op/data/Mod.tqk";
print $Mod::x, "\n";
print require "./t/op/data/Mod.tqk" ? "loaded once\n" : "reloaded\n";
$r = eval "1 + 2";
print "eval: ", $r, "\n";
$r = eval "1 +";
print "undef after a syntax error\n" unless defined $r;
print "error set\n" if $@ ne "";
eval "2";
print "cleared\n" if $@ eq "";
$v = do "./t/op/data/Mod.tqk";
print "do: ", $v, "\n";
print "missing do: undef\n" unless defined(do "./t/op/data/Missing.tqk");
eval { require "./t/op/data/False.tqk" }; $want = "./t/op/data/False.tqk did not return a true value at " . __FILE__ . " line " . __LINE__ . ".\n";
print $@ eq $want ? "false file dies\n" : "wrong: $@";
eval { require "./t/op/data/Broken.tqk" };
print "broken: compile failed\n" if $@ ne "";
eval { require "./t/op/data/Broken.tqk" }; $want = "Attempt to reload ./t/op/data/Broken.tqk aborted.\nCompilation failed in require at " . __FILE__ . " line " . __LINE__ . ".\n";
print $@ eq $want ? "no retry\n" : "wrong: $@";
eval { require "" }; $want = "Null filename used at " . __FILE__ . " line " . __LINE__ . ".\n";
print $@ eq $want ? "null name dies\n" : "wrong: $@";
# eval STRING sees the lexicals in scope, returns its last value in the
# caller's context, nests, and names its text "(eval N)".
my $lex = "outer";
sub in_sub { my $mine = $_[0]; return eval '$mine . "-" . $lex'; }
print "lexicals: ", in_sub("arg"), "\n";
eval '$lex = "changed"';
print "assigned through: $lex\n";
@l = eval '(1, 2, 3)';
$s = eval '(4, 5, 6)';
print "list: @l scalar: $s\n";
print "nested: ", eval('eval q{eval "7 * 6"}'), "\n";
$n1 = eval '__FILE__'; $n2 = eval '__FILE__';
print "names differ: ", ($n1 ne $n2 ? "yes" : "no"), "\n";
eval "1 +\n"; print "syntax: $@";
eval 'die "inside\n"'; print "die in eval: $@";
$v = eval 'my $x = 5; sub made_in_eval { return "sub from eval" } $x';
print "value $v, ", made_in_eval(), "\n";
eval '$@ = "kept"; 1'; print "cleared after success: '", $@, "'\n";
