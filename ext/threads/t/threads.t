# requires: programs modules
# threads: the module loads and its version is checked; creating a thread
# is refused with a clear message.
require "./t/lib/test.tqk";
plan(5);
ok(eval { require threads; 1 }, 'threads loads') or diag($@);
ok(!defined &threads::tid_xs && !grep({ defined &{"threads::$_"} } qw(_handle join detach)), 'no compiled functions');
ok(!eval { threads->create(sub { 1 }); 1 } && $@ =~ /^This interpreter runs everything in one thread/ ? 1 : 0, 'create is refused');
my @running = threads->list;
is(scalar(@running), 0, 'no threads');
ok(!eval { DaviVavere::bootstrap('threads', '1.76'); 1 }
   && $@ =~ /^threads object version 1.75 does not match bootstrap parameter 1.76/ ? 1 : 0, 'a bootstrap version that differs');
