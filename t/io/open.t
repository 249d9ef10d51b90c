# requires: io
# Opening files in the two- and three-argument forms, reading records,
# printing, end of file, positions and closing.
require "./t/lib/test.tqk";
plan(30);

my $dir = "t/io/tmp-open-$$";
system("mkdir", "-p", $dir);
my $f = "$dir/a.txt";

ok(open(OUT, ">", $f), "three-argument write open");
print OUT "one\n", "two\n";
printf OUT "%s-%d\n", "three", 3;
ok(close(OUT), "close after writing");

ok(open(IN, "  <  $f  "), "two-argument open trims blanks around mode and name");
is(scalar(<IN>), "one\n", "first record");
is($., 1, "line counter");
is(tell(IN), 4, "tell after one record");
ok(!eof(IN), "not at end of file");
my @rest = <IN>;
is(join("|", @rest), "two\n|three-3\n", "list context reads the rest");
ok(eof(IN), "at end of file");
ok(eof, "eof without operand tests the last read handle");
is(scalar(<IN>), $NONE, "undef at end of input");
ok(seek(IN, 4, 0), "seek");
is(scalar(<IN>), "two\n", "record after seek");
is(sysseek(IN, 0, 0), "0 but true", "sysseek to 0");
ok(close(IN), "close");
ok(!close(IN), "second close fails");

ok(open(APP, ">>$f"), "two-argument append");
print APP "four\n";
close(APP);
open(IN, $f);
my @all = <IN>;
is(scalar(@all), 4, "append added a record");
close(IN);

ok(open(RW, "+<", $f), "read-write open");
is(scalar(<RW>), "one\n", "read from read-write handle");
close(RW);

ok(!open(IN, "<", "$dir/missing"), "missing file fails");
ok(!defined(open(IN, "$dir/missing")), "two-argument open of a missing file gives undef");

# A handle operand alone opens the file named in the package scalar.
$CFG = "<$f";
ok(open(CFG), "open with only a handle uses its scalar");
is(scalar(<CFG>), "one\n", "read through it");
close(CFG);

# Lexical handles.
ok(open(my $fh, "<", $f), "lexical handle");
is(scalar(<$fh>), "one\n", "read a lexical handle");
is(fileno($fh) > 2 ? "high" : "low", "high", "descriptor above the standard ones");
close($fh);
is(fileno($fh), $NONE, "fileno of a closed handle");

# Reading an empty file in slurp mode gives "" once, then undef.
open(E, ">", "$dir/empty");
close(E);
open(E, "<", "$dir/empty");
sub slurp_twice {
    local $/;
    is(scalar(<E>), "", "slurp of an empty file: empty string first");
    is(scalar(<E>), $NONE, "then undef");
}
slurp_twice();
close(E);

system("rm", "-rf", $dir);
