# requires: string-ops loops
# utf8::SWASHNEW builds table objects from the generated Unicode tables:
# loose names, the "Is" prefix, name=value forms, the mappings, classes
# combined from other tables, and properties the program defines.
require "./t/lib/test.tqk";
require "utf8_heavy.tqk";
plan(11);

sub first_line { my $l = $_[0]{LIST}; return substr($l, 0, index($l, "\n")) }

my $lu = utf8::SWASHNEW("utf8", "Lu", undef, 1, 0);
is(ref($lu), "HASH", "a table object is a hash");
is(first_line($lu), "0041\t005A", "its definition starts with A-Z");
is($lu->{BITS}, 1, "a class has one bit per character");
is(first_line(utf8::SWASHNEW("utf8", "Uppercase Letter", undef, 1, 0)), "0041\t005A", "the long name, loosely");
is(first_line(utf8::SWASHNEW("utf8", "IsLu", undef, 1, 0)), "0041\t005A", "the Is prefix");
is(first_line(utf8::SWASHNEW("utf8", "gc=Lu", undef, 1, 0)), "0041\t005A", "a name=value form");
my $up = utf8::SWASHNEW("utf8", "ToUpper", undef, 4, 0);
is($up->{BITS}, 32, "a mapping has wide units");
is(first_line($up), "0061\t007A\t0041", "a to A for a range");
is($utf8::ToSpecUpper{"\xC3\x9F"}, "SS", "the multi-character mappings come with it");
my $mixed = utf8::SWASHNEW("utf8", "", "+utf8::IsDigit\n0041\t0046\n", 1, 0);
ok($mixed->{EXTRAS} eq "+utf8::IsDigit\n" && ref($mixed->{"utf8::IsDigit"}) eq "HASH" && $mixed->{LIST} eq "0041\t0046\n",
   "a class definition splits into ranges and tables it names");
is(utf8::SWASHNEW("utf8", "NoSuchThing", undef, 1, 0), "NoSuchThing", "an unknown name comes back as the name");
