# requires: io
# The <> reader over @ARGV, eof() across its files, and in-place editing
# with $^I: backups, kept permissions, removed originals, skipped names.
require "./t/lib/test.tqk";
plan(16);

my $dir = "t/io/tmp-argv-$$";
system("mkdir", "-p", $dir);
sub put {
    my ($name, $text) = @_;
    open(PUT, ">", "$dir/$name");
    print PUT $text;
    close(PUT);
}
sub slurp {
    open(GET, "<", "$dir/$_[0]") or return "(missing)";
    my @l = <GET>;
    close(GET);
    return join("", @l);
}
put("a", "a1\na2\n");
put("b", "b1\n");

@ARGV = ("$dir/a", "$dir/b");
my @got = <>;
is(join("", @got), "a1\na2\nb1\n", "<> reads the files in turn");
is($ARGV, "$dir/b", "\$ARGV names the last file");

# Names are files to read: a name that looks like a command or a mode is
# only ever a file name.
put("x |", "pipe-looking\n");
@ARGV = ("$dir/x |", ">$dir/a");
my @safe = <>;
is(join("", @safe), "pipe-looking\n", "a name ending in | is read as a file");
is(slurp("a"), "a1\na2\n", "a name starting with > is not opened for writing");

@ARGV = ("$dir/a", "$dir/b");
my $marks = "";
$marks .= (eof() ? "E" : "-") while <>;
is($marks, "--E", "eof() is true only at the end of the last file");

# In-place editing.
system("chmod", "640", "$dir/a");
$^I = ".bak";
@ARGV = ("$dir/a");
print "X$_" while <>;
is(slurp("a"), "Xa1\nXa2\n", "the file is rewritten");
is(slurp("a.bak"), "a1\na2\n", "the backup keeps the old text");
is(scalar(`stat -c %a $dir/a`), "640\n", "the new file keeps the permissions");

# The name replaces each * whole, directory included: a file of the
# current directory shows it plainly.
my $here = "tmp-argv-$$";
open(PUT, ">", $here);
print PUT "b1\n";
close(PUT);
$^I = "orig_*";
@ARGV = ($here);
print "Y$_" while <>;
is(slurp("../../../orig_$here"), "b1\n", "an extension with * names the backup");
system("mv", $here, "$dir/b");
system("rm", "-f", "orig_$here");
is(slurp("b"), "Yb1\n", "edited");

$^I = "*.old";
@ARGV = ("$dir/b");
print "Z$_" while <>;
is(slurp("b.old"), "Yb1\n", "*.old appends to the name");

$^I = "";
@ARGV = ("$dir/b");
print "W$_" while <>;
is(slurp("b"), "WZYb1\n", "an empty extension edits without a backup");
is(slurp("b.bak"), "(missing)", "no backup made");

open(SEL, ">", "$dir/sel");
my $old = select(SEL);
@ARGV = ("$dir/a");
print "V$_" while <>;
print "after the loop\n";
select($old);
close(SEL);
is(slurp("sel"), "after the loop\n", "the handle selected before the loop is selected again");

$^I = ".bak";
@ARGV = ($dir, "$dir/a");
print "U$_" while <>;
is(slurp("a"), "UVXa1\nUVXa2\n", "the next file is edited");
$^I = $NONE;
ok(1, "done");

system("rm", "-rf", $dir);
