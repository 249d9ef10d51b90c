# requires: io
# -i.bak with -p: each file is rewritten through the loop, the old text
# is kept under the backup name and the permissions stay.
BEGIN {
    $dir = "t/io/tmp-inplace-$$";
    system("mkdir", "-p", $dir);
    open(NEW, ">", "$dir/a.txt");
    print NEW "one\ntwo\n";
    close(NEW);
    system("chmod", "604", "$dir/a.txt");
    @ARGV = ("$dir/a.txt");
}
$_ = "edited $_";
END {
    open(GOT, "<", "$dir/a.txt");
    print STDOUT "new: $_" while <GOT>;
    close(GOT);
    open(GOT, "<", "$dir/a.txt.bak");
    print STDOUT "backup: $_" while <GOT>;
    close(GOT);
    print STDOUT "mode: ", `stat -c %a $dir/a.txt`;
    system("rm", "-rf", $dir);
}
