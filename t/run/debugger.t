# requires: programs io loops
# Running a program under -d: the bundled tracing debugger and a debugger
# module named with -d:NAME, which sees each statement and each sub call.
require "./t/lib/test.tqk";
plan(6);

my $dir = "/tmp/tq_debugger_$$";
mkdir $dir or die "mkdir $dir: $!";
my $prog = "$dir/prog.tq";
open(my $fh, '>', $prog) or die "$prog: $!";
print $fh "my \$x = 1;\nsub add { return \$_[0] + \$_[1] }\n\$x = add(\$x, 2);\nprint \"x=\$x\\n\";\n";
close $fh;

sub run {
    my ($switch, $env) = @_;
    my $cmd = "$env '$^X' -It/run/lib $switch '$prog' 2>'$dir/err'";
    my $out = `$cmd`;
    open(my $e, '<', "$dir/err") or die;
    local $/;
    my $err = <$e>;
    close $e;
    return ($out, $? >> 8, $err);
}

my ($out, $status, $err) = run('-d', 'TARQDB_OPTS=t');
is($out, "x=3\n", 'the program runs under the tracing debugger');
is($err, "main::($prog:1):\tmy \$x = 1;\nmain::($prog:3):\t\$x = add(\$x, 2);\n"
    . "main::($prog:2):\tsub add { return \$_[0] + \$_[1] }\nmain::($prog:4):\tprint \"x=\$x\\n\";\n",
    'each statement is traced with its place and source line');

($out, $status, $err) = run('-d', 'TARQDB_OPTS=');
is($err, '', 'without the trace option the debugger is silent');

($out, $status, $err) = run('-d:TqCount=a,b', '');
is($out, "x=3\n", 'the program runs under a -d:NAME debugger');
is($err, "statements=4 calls=2 subs=Devel::TqCount::import main::add args=a,b\n",
   'the debugger module sees every statement, the sub calls (the import of its own use line too) and its arguments');
is($status, 0, 'the exit status is the program\'s');

unlink $prog, "$dir/err";
rmdir $dir;
