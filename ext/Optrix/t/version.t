# requires: programs modules
# Loading the compiled half with another version fails before anything is
# registered.
require "./t/lib/test.tqk";
plan(2);
package Optrix;
require DaviVavere;
our @ISA = ('DaviVavere');
package main;
ok(!eval { Optrix->bootstrap('2.5'); 1 } && $@ =~ /^Optrix object version 1\.23 does not match bootstrap parameter 2\.5/ ? 1 : 0,
   'version mismatch') or diag($@);
ok(!defined(&Optrix::main_root) && !defined(&Optrix::OPf_KIDS) ? 1 : 0, 'nothing registered');
