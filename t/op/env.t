# %ENV: filled from the environment, and stores and deletes reach the
# environment of child processes.
require "./t/lib/test.tqk";
plan(6);
ok(defined $ENV{PATH}, "PATH is in %ENV");
$ENV{TQ_ENV_TEST} = "some value";
is($ENV{TQ_ENV_TEST}, "some value", "a stored value reads back");
system("/bin/sh", "-c", 'test "$TQ_ENV_TEST" = "some value"');
is($?, 0, "a stored value reaches a child");
delete $ENV{TQ_ENV_TEST};
ok(!defined $ENV{TQ_ENV_TEST}, "a deleted value is gone");
system("/bin/sh", "-c", 'test -z "${TQ_ENV_TEST+set}"');
is($?, 0, "a deleted value is gone from a child's environment");
{
    local $ENV{TQ_ENV_LOCAL} = "inner";
    system("/bin/sh", "-c", 'test "$TQ_ENV_LOCAL" = inner');
}
is($?, 0, "a localized value reaches a child");
