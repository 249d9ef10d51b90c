# requires: programs
# Named subs: definition, calls with arguments, return values, forward
# declarations, recursion and the variables a sub sees.
sub greet { return "hello " . $_[0]; }
print greet("world"), "\n";
sub add { return $_[0] + $_[1]; }
print add(2, 3), "\n";
print add(add(1, 2), add(3, 4)), "\n";
sub last_value { "no return" }
print last_value(), "\n";
sub early { if ($_[0]) { return "early" } return "late" }
print early(1), " ", early(0), "\n";
$g = "global";
sub reads_global { return $g }
print reads_global(), "\n";
my $lex = "captured";
sub reads_lexical { return $lex }
print reads_lexical(), "\n";
print &add(10, 20), "\n";
sub later;
print later(5), "\n";
sub later { return $_[0] + 100 }
sub count { return $_[0] == 3 ? "done at " . $_[0] : count($_[0] + 1) }
print count(0), "\n";
sub sets { $_[0] = "changed" }
$arg = "original";
sets($arg);
print $arg, "\n";
