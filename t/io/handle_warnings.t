# requires: io
# Unusable handles warn with the operator, the state and the name.

print NEVER "x";
my $line = <NEVER>;
open(IN, "<", "t/io/handle_warnings.t");
print IN "x";
printf IN "%s", "x";
close(IN);
$line = <IN>;
print STDOUT "done\n";
