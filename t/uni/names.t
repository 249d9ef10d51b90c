# requires: utf8-idents
# Package and glob names beyond ASCII read back as the characters they
# were written with: ref, blessed, the text of a reference, __PACKAGE__,
# caller and *glob{NAME}/{PACKAGE} give character strings, and a class
# named in one of those strings is the same class.
use utf8;
require "./t/lib/test.tqk";
use Scalar::Util qw(blessed);

package Ünï;
sub new { return bless {}, shift }
sub whoami { return (caller(0))[3] }
sub Ωmega { return __PACKAGE__ }
our $café = 5;

package main;

sub chars_ok {
    my ($got, $want, $name) = @_;
    ok(defined $got && $got eq $want && length($got) == length($want) ? 1 : 0, $name);
}

my $o = Ünï->new;
chars_ok(ref($o), "Ünï", "ref of an object of a class named in the program");
chars_ok(blessed($o), "Ünï", "blessed gives the same");
chars_ok(Ünï::whoami(), "Ünï::whoami", "caller's sub name");
chars_ok(Ünï->Ωmega, "Ünï", "__PACKAGE__ and a method with a wide name");
chars_ok(*Ünï::café{NAME}, "café", "a glob's NAME");
chars_ok(*Ünï::café{PACKAGE}, "Ünï", "a glob's PACKAGE");
ok(ref($o)->can("whoami") ? 1 : 0, "the name ref gives finds the class again");
my $class = ref $o;
chars_ok(ref($class->new), "Ünï", "and makes its objects");

my $wide = "Caf\x{e9}\x{263a}";
my $w = bless [], $wide;
chars_ok(ref($w), $wide, "a class named at run time with a wide character");
ok("$w" =~ /^\Q$wide\E=ARRAY\(0x[0-9a-f]+\)$/ ? 1 : 0, "the text of the reference has the class's characters");
chars_ok(blessed(bless({}, $wide)), $wide, "blessing into it again gives the same class");

no utf8;
my $bytes = "caf\xc3\xa9";
my $b = bless [], $bytes;
ok(ref($b) eq $bytes && !utf8::is_utf8(ref $b) ? 1 : 0, "a class named with bytes keeps its bytes");
done_testing();
