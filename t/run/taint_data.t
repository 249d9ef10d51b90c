# requires: programs io readline patterns
# Under -T: data read from files and commands is tainted, literals are
# not, and commands refuse to run while the environment is unsafe.
require "./t/lib/test.tqk";
plan(12);

# Tainted data makes a file-changing operator die.
sub tainted { my $v = $_[0]; return !eval { unlink("/nonexistent/" . substr($v, 0, 0)); 1 } }

my $file = "/tmp/tq_taint_$$";
open(my $out, '>', $file) or die "$file: $!";
print $out "one\ntwo\nthree\n";
close $out;

open(my $in, '<', $file) or die "$file: $!";
my $line = <$in>;
ok(tainted($line), 'a line read in scalar context');
my @rest = <$in>;
ok(@rest == 2 && tainted($rest[0]) && tainted($rest[1]), 'each line read in list context');
seek($in, 0, 0);
read($in, my $buf, 3);
ok(tainted($buf), 'what read puts in its buffer');
sysseek($in, 0, 0);
sysread($in, $buf, 3);
ok(tainted($buf), 'and sysread');
seek($in, 0, 0);
ok(tainted(getc($in)), 'a character from getc');
close $in;
ok(!tainted("a literal"), 'a literal is clean');
ok(!tainted($file), 'so is a string built from clean parts');

# The environment check comes before any command runs.
ok(!eval { system("true"); 1 } && $@ =~ /^Insecure \$ENV\{PATH\} while running with -T switch/,
   'system refuses to run while PATH is tainted');
ok(!eval { my $x = `true`; 1 } && $@ =~ /^Insecure \$ENV\{PATH\}/, 'so do backquotes');
ok(!eval { open(my $p, '-|', 'true'); 1 } && $@ =~ /^Insecure \$ENV\{PATH\}/, 'and a piped open');

$ENV{PATH} = '/bin:/usr/bin';
delete @ENV{qw(IFS CDPATH ENV BASH_ENV)};
my $said = `echo hello`;
is($said, "hello\n", 'with a clean environment a command runs');
ok(tainted($said), 'and its output is tainted');
unlink $file;
