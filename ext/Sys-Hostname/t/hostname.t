# requires: programs modules io readline patterns
# Sys::Hostname: the compiled ghname() and the exported hostname().
require "./t/lib/test.tqk";
use Sys::Hostname;
plan(4);
open(my $fh, '<', '/proc/sys/kernel/hostname') or die "no host name file: $!";
my $want = <$fh>;
chomp $want;
is(Sys::Hostname::ghname(), $want, 'ghname gives the name the system has');
is(hostname(), $want, 'hostname is exported and agrees');
ok(!eval { Sys::Hostname::ghname(1); 1 }, 'ghname takes no arguments');
ok($@ =~ /^Usage: Sys::Hostname::ghname\(\) at /, 'with the usage message');
