# requires: inc list-ops modules
# The loader: a compiled test extension found along @INC and booted, and
# the messages of a missing shared object and of version mismatches.
BEGIN {
    # The test extension is built into lib/test of the build tree, beside
    # the interpreter's bin/.
    unshift @INC, substr($^X, 0, rindex($^X, '/')) . '/../lib/test';
}
use TestExt;
require "./t/lib/test.tqk";

plan(9);

is(TestExt::sum(1, 2, 39), 42, 'a compiled function of the extension');
is(TestExt::greeting(), 'hello from TestExt', 'a second function');
ok(defined &TestExt::bootstrap, 'the boot function is installed as Pkg::bootstrap');
is(substr($DaviVavere::dl_shared_objects[-1], -32), 'lib/test/auto/TestExt/TestExt.so',
   'the shared object came from auto/Pkg/Pkg.so');

sub starts_with {
    my ($got, $want, $name) = @_;
    return is(substr($got, 0, length $want), $want, $name);
}

eval { DaviVavere::bootstrap('TestExt', '9.99') };
starts_with($@, "TestExt object version 1.00 does not match bootstrap parameter 9.99 at ",
            'version mismatch with the bootstrap parameter');

{
    local $TestExt::VERSION = '2.00';
    eval { DaviVavere::bootstrap('TestExt') };
}
starts_with($@, 'TestExt object version 1.00 does not match $TestExt::VERSION 2.00 at ',
            'version mismatch with $VERSION');

my $line = __LINE__ + 1;
eval { DaviVavere::bootstrap('No::Such') };
is($@, "Can't locate loadable object for module No::Such in \@INC (\@INC contains: @INC)"
       . " at t/lib/loader.t line $line.\n", 'no shared object along @INC');

$line = __LINE__ + 1;
my $handle = DaviVavere::dl_load_file('/nonexistent/Nope.so');
ok(!defined $handle, 'dl_load_file of a missing file is undef');
my $err = DaviVavere::dl_error();
is(substr($err, -length(" at t/lib/loader.t line $line.\n")), " at t/lib/loader.t line $line.\n",
   "the loader's error names the caller's line");
