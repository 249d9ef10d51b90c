# requires: programs modules filesys
# Test::More, Test::Simple and Test::Builder as a harness sees them: each
# case is a small test script run by its own interpreter, whose whole
# standard output, standard error and exit status are checked.
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);

# Runs SCRIPT as case.t in the scratch folder; returns (out, err, status).
sub run_script {
    my ($script) = @_;
    open(my $fh, '>', "$dir/case.t") or die "case.t: $!";
    print $fh $script;
    close $fh;
    system("cd '$dir' && '$^X' case.t >out 2>err");
    my $status = $? >> 8;
    my @got;
    for my $f ('out', 'err') {
        open(my $in, '<', "$dir/$f") or die "$f: $!";
        local $/;
        my $text = <$in>;
        push @got, defined $text ? $text : '';
    }
    return (@got, $status);
}

# [name, script, stdout, stderr (a string, or a pattern), exit status]
my @cases = (
    ['a plan and passing tests', <<'T', <<'O', '', 0],
use Test::More tests => 4;
ok(1, 'first');
is('a', 'a', 'second');
pass();
cmp_ok(10, '>', 9);
T
1..4
ok 1 - first
ok 2 - second
ok 3
ok 4
O
    ['the diagnostics of each comparison', <<'T', <<'O', <<'E', 7],
use Test::More tests => 7;
ok(0);
is(undef, 'x', 'is');
isnt('a', 'a', 'isnt');
like('foo', '/b.r/', 'like');
unlike('foo', '/o+/', 'unlike');
cmp_ok(2, '>=', 3, 'hash # in name');
cmp_ok(1.5, '==', 2, 'numbers');
T
1..7
not ok 1
not ok 2 - is
not ok 3 - isnt
not ok 4 - like
not ok 5 - unlike
not ok 6 - hash \# in name
not ok 7 - numbers
O
#   Failed test at case.t line 2.
#   Failed test 'is'
#   at case.t line 3.
#          got: undef
#     expected: 'x'
#   Failed test 'isnt'
#   at case.t line 4.
#          got: 'a'
#     expected: anything else
#   Failed test 'like'
#   at case.t line 5.
#                   'foo'
#     doesn't match '/b.r/'
#   Failed test 'unlike'
#   at case.t line 6.
#                   'foo'
#           matches '/o+/'
#   Failed test 'hash # in name'
#   at case.t line 7.
#     '2'
#         >=
#     '3'
#   Failed test 'numbers'
#   at case.t line 8.
#          got: 1.5
#     expected: 2
# Looks like you failed 7 tests of 7.
E
    ['is_deeply shows where the structures part', <<'T', <<'O', <<'E', 5],
use Test::More tests => 8;
is_deeply([1, [2, 3]], [1, [2, 4]], 'array');
is_deeply({a => {b => 1}}, {a => {b => 1, c => 2}}, 'hash');
is_deeply([1], [1, undef], 'length');
is_deeply(\'x', \'y', 'scalar ref');
my ($p, $q) = ([], []); push @$p, $p; push @$q, $q;
is_deeply($p, $q, 'cycles end');
is_deeply(bless({k => [1]}, 'Obj'), {k => [1]}, 'blessing is not compared');
is_deeply([Str->new('x')], ['x'], 'an object as its string');
is_deeply({k => Str->new('x')}, {k => 'y'}, 'an object as its string, differing');
package Str; use overload '""' => sub { ${$_[0]} }; sub new { my $s = $_[1]; bless \$s, $_[0] }
T
1..8
not ok 1 - array
not ok 2 - hash
not ok 3 - length
not ok 4 - scalar ref
ok 5 - cycles end
ok 6 - blessing is not compared
ok 7 - an object as its string
not ok 8 - an object as its string, differing
O
#   Failed test 'array'
#   at case.t line 2.
#     Structures begin differing at:
#          $got->[1][1] = '3'
#     $expected->[1][1] = '4'
#   Failed test 'hash'
#   at case.t line 3.
#     Structures begin differing at:
#          $got->{a}{c} = Does not exist
#     $expected->{a}{c} = '2'
#   Failed test 'length'
#   at case.t line 4.
#     Structures begin differing at:
#          $got->[1] = Does not exist
#     $expected->[1] = undef
#   Failed test 'scalar ref'
#   at case.t line 5.
#     Structures begin differing at:
#          ${$got} = 'x'
#     ${$expected} = 'y'
#   Failed test 'an object as its string, differing'
#   at case.t line 10.
#     Structures begin differing at:
#          $got->{k} = 'x'
#     $expected->{k} = 'y'
# Looks like you failed 5 tests of 8.
E
    ['SKIP, TODO and todo_skip under no_plan', <<'T', <<'O', '', 0],
use Test::More 'no_plan';
SKIP: {
    skip 'no network', 2;
    ok(0, 'never');
}
TODO: {
    local $TODO = 'later';
    ok(0, 'not yet');
    ok(1, 'passes anyway');
    diag('inside the TODO');
}
TODO: { todo_skip 'broken', 1; }
T
ok 1 # skip no network
ok 2 # skip no network
not ok 3 - not yet # TODO later
#   Failed (TODO) test 'not yet'
#   at case.t line 8.
ok 4 - passes anyway # TODO later
# inside the TODO
not ok 5 # TODO & SKIP broken
1..5
O
    ['fewer tests than planned, one failing', <<'T', "1..3\nok 1\nnot ok 2 - x\n", <<'E', 1],
use Test::More tests => 3;
ok(1);
ok(0, 'x');
T
#   Failed test 'x'
#   at case.t line 3.
# Looks like you planned 3 tests but ran 2.
# Looks like you failed 1 test of 2 run.
E
    ['more tests than planned', <<'T', "1..1\nok 1\nok 2\n", "# Looks like you planned 1 test but ran 2.\n", 255],
use Test::More tests => 1;
ok(1); ok(1);
T
    ['an exit part way', <<'T', "1..2\nok 1\n", <<'E', 3],
use Test::More tests => 2;
ok(1);
exit 3;
T
# Looks like you planned 2 tests but ran 1.
# Looks like your test exited with 3 just after 1.
E
    ['done_testing with a count', <<'T', "ok 1\nok 2\n1..2\n", '', 0],
use Test::More;
ok(1); ok(1);
done_testing(2);
T
    ['done_testing against a plan', <<'T', "1..2\nok 1\nnot ok 2 - planned to run 2 but done_testing() expects 3\n", <<'E', 1],
use Test::More tests => 2;
ok(1);
done_testing(3);
T
#   Failed test 'planned to run 2 but done_testing() expects 3'
#   at case.t line 3.
# Looks like you failed 1 test of 2.
E
    ['skip_all', "use Test::More skip_all => 'no fork';\nok(0);\n", "1..0 # SKIP no fork\n", '', 0],
    ['no tests at all', "use Test::More;\n", '', "# No tests run!\n", 255],
    ['tests without a plan', "use Test::More;\nok(1);\n", "ok 1\n",
     "# Tests were run but no plan was declared and done_testing() was not seen.\n", 254],
    ['BAIL_OUT', "use Test::More tests => 3;\nok(1);\nBAIL_OUT('no db');\nok(1);\n",
     "1..3\nok 1\nBail out!  no db\n", '', 255],
    ['more than 254 failures', "use Test::More tests => 300;\nok(0) for 1 .. 300;\n",
     join('', "1..300\n", map { "not ok $_\n" } 1 .. 300),
     join('', map { "#   Failed test at case.t line 2.\n" } 1 .. 300) . "# Looks like you failed 300 tests of 300.\n", 254],
    ['subtests', <<'T', <<'O', <<'E', 2],
use Test::More;
subtest 'planned' => sub {
    plan tests => 2;
    ok(1, 'a');
    ok(1, 'b');
};
subtest 'failing' => sub {
    ok(1, 'x');
    is(1, 2, 'y');
};
subtest 'skipped' => sub { plan skip_all => 'nope'; ok(0) };
subtest 'empty' => sub { };
done_testing;
T
# Subtest: planned
    1..2
    ok 1 - a
    ok 2 - b
ok 1 - planned
# Subtest: failing
    ok 1 - x
    not ok 2 - y
    1..2
not ok 2 - failing
# Subtest: skipped
    1..0 # SKIP nope
ok 3 # skip nope
# Subtest: empty
not ok 4 - empty
1..4
O
    #   Failed test 'y'
    #   at case.t line 9.
    #          got: '1'
    #     expected: '2'
#   Failed test 'failing'
#   at case.t line 10.
#   Failed test 'empty'
#   at case.t line 12.
# No tests run for subtest "empty"
# Looks like you failed 2 tests of 4.
E
    ['diag, note and explain', <<'T', <<'O', <<'E', 0],
use Test::More tests => 1;
note("two\nlines");
diag('to', ' stderr');
note(explain({b => [1, 'x'], a => undef}), explain('plain'));
ok(!diag('diag is false'), 'diag returns false');
T
1..1
# two
# lines
# {
#   'a' => undef,
#   'b' => [
#     1,
#     'x'
#   ]
# }
# plain
ok 1 - diag returns false
O
# to stderr
# diag is false
E
    ['classes and modules', <<'T', <<'O', <<'E', 2],
use Test::More tests => 11;
can_ok('Foo', 'new', 'size');
can_ok(Foo->new, 'grow');
isa_ok([], 'ARRAY');
isa_ok(Foo->new, 'Foo');
isa_ok(Foo->new, 'Bar', 'the thing');
isa_ok('Foo', 'Foo');
my $o = new_ok('Foo' => [7]);
is($o->size, 7, 'new_ok returns the object');
use_ok('File::Basename', 'basename');
require_ok('File::Spec');
ok(!eq_set([1, [3]], [[3], 2]) && eq_set([1, [3], 1], [[3], 1, 1]), 'eq_set');
package Foo;
sub new { my ($class, $n) = @_; bless { n => $n }, $class }
sub size { $_[0]{n} }
T
1..11
ok 1 - Foo->can(...)
not ok 2 - Foo->can('grow')
ok 3 - A reference of type 'ARRAY' isa 'ARRAY'
ok 4 - An object of class 'Foo' isa 'Foo'
not ok 5 - the thing isa 'Bar'
ok 6 - The class (or class-like) 'Foo' isa 'Foo'
ok 7 - An object of class 'Foo' isa 'Foo'
ok 8 - new_ok returns the object
ok 9 - use File::Basename;
ok 10 - require File::Spec;
ok 11 - eq_set
O
#   Failed test 'Foo->can('grow')'
#   at case.t line 3.
#     Foo->can('grow') failed
#   Failed test 'the thing isa 'Bar''
#   at case.t line 6.
#     the thing isn't a 'Bar'
# Looks like you failed 2 tests of 11.
E
    ['isa_ok failures', <<'T', <<'O', <<'E', 4],
use Test::More tests => 4;
isa_ok(bless([], 'Foo'), 'Bar');
isa_ok({}, 'ARRAY');
isa_ok(undef, 'Foo');
isa_ok('Foo', 'Bar');
T
1..4
not ok 1 - An object of class 'Foo' isa 'Bar'
not ok 2 - A reference of type 'HASH' isa 'ARRAY'
not ok 3 - undef isa 'Foo'
not ok 4 - The class (or class-like) 'Foo' isa 'Bar'
O
#   Failed test 'An object of class 'Foo' isa 'Bar''
#   at case.t line 2.
#     The object of class 'Foo' isn't a 'Bar'
#   Failed test 'A reference of type 'HASH' isa 'ARRAY''
#   at case.t line 3.
#     The reference of type 'HASH' isn't a 'ARRAY'
#   Failed test 'undef isa 'Foo''
#   at case.t line 4.
#     undef isn't defined
#   Failed test 'The class (or class-like) 'Foo' isa 'Bar''
#   at case.t line 5.
#     The class (or class-like) 'Foo' isn't a 'Bar'
# Looks like you failed 4 tests of 4.
E
    ['use_ok of a module that dies', <<'T', "1..3\nnot ok 1 - use Broken;\nok 2 - use File::Basename;\nok 3 - imported at run time\n",
use Test::More tests => 3;
BEGIN { open(my $fh, '>', 'Broken.tqk') or die; print $fh "package Broken; die qq{broken here\\n};\n"; close $fh; unshift @INC, '.' }
use_ok('Broken');
use_ok('File::Basename'); is(basename('/a/b'), 'b', 'imported at run time');
T
     qr/\A#   Failed test 'use Broken;'\n#   at case.t line 3.\n#     Tried to use 'Broken'.\n#     Error:  broken here\n/, 1],
    ['Test::Simple', "use Test::Simple tests => 2;\nok(1, 'a');\nok(0, 'b');\n", "1..2\nok 1 - a\nnot ok 2 - b\n",
     "#   Failed test 'b'\n#   at case.t line 3.\n# Looks like you failed 1 test of 2.\n", 1],
    ['a child builder, finalized', <<'T', <<'O', <<'E', 1],
use Test::Builder;
my $tb = Test::Builder->new;
$tb->plan(tests => 2);
my $c = $tb->child('kid');
$c->ok(1, 'in kid');
$c->ok(0, 'fails');
$c->finalize;
$tb->ok(1, 'after');
T
1..2
    ok 1 - in kid
    not ok 2 - fails
    1..2
not ok 1 - kid
ok 2 - after
O
    #   Failed test 'fails'
    #   at case.t line 6.
#   Failed test 'kid'
#   at case.t line 7.
# Looks like you failed 1 test of 2.
E
    ['Test::Builder::Tester', <<'T', <<'O', <<'E', 1],
use Test::Builder::Tester tests => 3;
use Test::More;
test_out('not ok 1 - foo', 'ok 2');
test_fail(+1);
fail('foo');
pass();
test_test('fail reports itself');
test_out('not ok 1 - is');
test_fail(+2);
test_diag("         got: 'a'", "    expected: 'b'");
is('a', 'b', 'is');
test_test(name => 'the diagnostics of is');
test_out('ok 1 - other');
pass('wrong');
test_test('a mismatch fails');
T
1..3
ok 1 - fail reports itself
ok 2 - the diagnostics of is
not ok 3 - a mismatch fails
O
#   Failed test 'a mismatch fails'
#   at case.t line 15.
# STDOUT is:
# ok 1 - wrong
# not:
# ok 1 - other
# as expected
# Looks like you failed 1 test of 3.
E
    ['the builder itself', <<'T', "1..4\nok 1 - one\nok 2\nnot ok 3\n# 1,1,0 4 0\n", '', 1],
use Test::Builder;
my $tb = Test::Builder->new;
$tb->plan(tests => 4);
$tb->ok(1, 'one');
$tb->ok(1);
my $log = '';
$tb->failure_output(\$log);
$tb->ok(0);
$tb->current_test(4);
print '# ', join(',', ($tb->summary)[0 .. 2]), ' ', $tb->current_test, ' ', $tb->is_passing, "\n";
exit 1 unless $log =~ /^#   Failed test at case.t line 8.\n\z/;
T
);

plan(3 * @cases);
for my $c (@cases) {
    my ($name, $script, $out, $err, $status) = @$c;
    my ($got_out, $got_err, $got_status) = run_script($script);
    is($got_out, $out, "$name: output");
    if (ref $err) {
        ok($got_err =~ $err ? 1 : 0, "$name: errors");
        diag($got_err) unless $got_err =~ $err;
    } else {
        is($got_err, $err, "$name: errors");
    }
    is($got_status, $status, "$name: status");
    unlink("$dir/Broken.tqk");
}
