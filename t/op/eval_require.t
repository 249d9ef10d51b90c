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
