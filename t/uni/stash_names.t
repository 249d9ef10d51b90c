# requires: utf8-idents
# A symbol table read as a hash finds a glob named beyond ASCII by the
# same character string the program wrote, its keys read back as those
# characters, and methods, can, AUTOLOAD and the class-name cache agree
# with it whichever form (characters, Latin-1 bytes) the name arrives in.
use utf8;
require "./t/lib/test.tqk";

package Café;
sub new { return bless {}, shift }
sub naïve { return "naïve" }
sub ĉu { return "ĉu" }
our $AUTOLOAD;
sub AUTOLOAD { my $n = $AUTOLOAD; return if $n =~ /::DESTROY$/; return "auto $n" }

package main;
our $café = 5;
our @ŭ = (1, 2);
sub ŝ { return "ŝ" }

sub chars { my ($s) = @_; return utf8::is_utf8($s) ? "$s/" . length($s) : "bytes:" . length($s) }

ok(exists $main::{"café"} && ${ $main::{"café"} } == 5 ? 1 : 0, "a Latin-1 name, written in UTF-8, as a key of %main::");
is(scalar @{ $main::{"ŭ"} }, 2, "a wide name as a key");
ok(exists $main::{"caf\xe9"} ? 1 : 0, "the same name as Latin-1 bytes");
{ no utf8; ok(!exists $main::{"caf\xc3\xa9"} ? 1 : 0, "its UTF-8 bytes name another symbol"); }
is(join(",", map { chars($_) } sort grep { /^(café|ŭ|ŝ)$/ } keys %main::), "café/4,ŝ/1,ŭ/1", "keys read back as characters");
ok(exists $Café::{"naïve"} && exists $main::{"Café::"} ? 1 : 0, "a package's own table and its entry in main");

my $o = Café->new;
is(join(" ", $o->naïve, $o->ĉu), "naïve ĉu", "methods named in the program");
my ($m1, $m2) = ("naïve", "na\xefve");
is(join(" ", $o->$m1, $o->$m2), "naïve naïve", "a method name in a string, as characters or Latin-1 bytes");
ok(Café->can("ĉu") && "Caf\xe9"->can("new") && main->can("ŝ") ? 1 : 0, "can with wide and Latin-1 names");
is(&{"ŝ"}(), "ŝ", "a sub through a symbolic name");
is($o->ŵ . "|" . chars($o->ĵ), "auto Café::ŵ|auto Café::ĵ/12", "\$AUTOLOAD holds the characters of class and method");
@Sub::ISA = ("Café");
is(Sub->naïve, "naïve", "an inherited wide method");

is("" . *ŝ, "*main::ŝ", "a glob reads as its characters");
{ no warnings; local *ŝ = sub { "local" }; }
my $copy = $main::{"ŝ"};
is(chars("$copy"), "*main::ŝ/8", "and so does a copy of it in a scalar");

open(my $ĥ, '<', $0) or die "$0: $!";
is(chars("" . *$ĥ), '*main::$ĥ/9', "a handle made for a lexical is named by its characters");
our $ĝ;
open($ĝ, '<', $0) or die "$0: $!";
is("" . *$ĝ, '*main::$ĝ', "and one made for a package variable");

delete $Café::{"naïve"};
is($o->naïve, "auto Café::naïve", "a method deleted through the table is gone");
delete $main::{"Café::"};
ok(!"Café"->can("new") ? 1 : 0, "a class removed from main is no longer found by its name");
eval 'package Café; sub new { return "remade" } 1' or die $@;
is(Café->new, "remade", "and the class made again is the new one");
done_testing();
