# requires: programs modules
# Storable under taint checks: strings rebuilt from a file or from a
# tainted image are tainted, those from a clean image are not.
require "./t/lib/test.tqk";
use Storable qw(nstore retrieve freeze thaw);
use Scalar::Util qw(tainted);
plan(3);

my $file = "/tmp/tq_storable_taint_$$";
nstore(['from a file'], $file) or die;
ok(tainted(retrieve($file)->[0]) ? 1 : 0, 'a string retrieved from a file is tainted');
unlink $file;
my $image = freeze(['x']);
ok(!tainted(thaw($image)->[0]) ? 1 : 0, 'a clean image gives clean strings');
ok(tainted(thaw($image . substr($ENV{PATH}, 0, 0))->[0]) ? 1 : 0, 'a tainted image gives tainted strings');
