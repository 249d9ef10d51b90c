# requires: programs modules io readline patterns
# Names the package declared or defined before the module boots: a known
# one becomes a real constant sub, a missing one a declaration without a
# body that is still recorded as missing.
require "./t/lib/test.tqk";
BEGIN { eval "sub Fcntl::O_RDWR; sub Fcntl::S_IFWHT { 5 }"; }
require Fcntl;
plan(4);
ok(defined(&Fcntl::O_RDWR) && defined(Fcntl::O_RDWR()), 'a declared name gets its value');
ok(exists(&Fcntl::S_IFWHT) && !defined(&Fcntl::S_IFWHT), 'a missing name loses its body');
ok(!eval { Fcntl::S_IFWHT(); 1 } && $@ =~ /^Your vendor has not defined Fcntl macro S_IFWHT, used at /,
   'and calling it says why');
ok($ExtUtils::Constant::ProxySubs::Missing{Fcntl}{S_IFWHT}, 'it is recorded as missing');
