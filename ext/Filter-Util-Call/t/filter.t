# requires: programs modules
# Filter::Util::Call: filters that rewrite the source of the file that uses
# them, written as a closure and as an object.
require "./t/lib/test.tqk";
plan(6);

my $dir = 'ext/Filter-Util-Call/t/lib';
sub run_file {
    my ($name, $text) = @_;
    my $file = "/tmp/tq_filter_$$\_$name.tq";
    open(my $fh, '>', $file) or die "$file: $!";
    print $fh $text;
    close $fh;
    my $r = do $file;
    unlink $file;
    return $r;
}
unshift @INC, $dir;

is(run_file('up', "use Upcase;\nmy \$s = 'hello world';\n\$s;\n"), 'HELLO world', 'a closure filter rewrites the rest of the file');
is(run_file('stop', "use Upcase;\nmy \$s = 'hello';\nSTOP\n\$s .= ' hello';\n\$s;\n"), 'HELLO hello',
   'after filter_del the text passes through unchanged');
ok(!defined(run_file('die', "use Upcase;\nDIE\n1;\n")) && $@ =~ /^filter died/ ? 1 : 0, 'a filter that dies fails the compile');
is(run_file('after', "my \$t = 'hello';\n\$t;\n"), 'hello', 'a later file is not filtered');
run_file('triple', "use Triple;\n1;\n");
is("@main::tripled", "a b c", 'three lines from one call of a filter object');
my $idle = run_file('idle', "use Idle;\n42;\n");
ok((!defined($idle) || $idle ne '42') ? 1 : 0, 'a filter that neither reads nor writes ends the input instead of looping');
