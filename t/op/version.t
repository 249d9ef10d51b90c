# requires: programs
# Version objects from the language: parsing, the output forms, the
# overloaded comparison and string conversion, the refusals.
my $v = version->new("1.2.3");
print $v->normal, " ", $v->numify, " ", $v->stringify, "\n";
print "$v\n";
print version->new("v1.2")->normal, " ", version->new("1.23")->normal, " ", version->new("1.2345")->numify, "\n";
print version->new("1.23_01")->is_alpha ? "alpha\n" : "not alpha\n";
print version->new("1.2.3")->is_qv ? "qv\n" : "not qv\n";
print version->parse("1.02_03")->numify, "\n";
print version->new()->stringify, " ", version->new("undef")->stringify, "\n";
print version::qv("1.2")->stringify, " ", version->declare("1.2")->normal, "\n";
print version->new(1.10)->stringify, "\n";
print(($v == "1.2.3") ? "==\n" : "!=\n");
print(($v < "1.2.4") ? "<\n" : ">=\n");
print(($v eq "v1.2.3") ? "eq\n" : "ne\n");
print(version->new("1.2") <=> version->new("v1.2.0"), " ", version->new("1.2") <=> version->new("1.200"), "\n");
print((version->new("1.23_01") <=> version->new("1.230100")), "\n");
print $v ? "true\n" : "false\n";
print version->new("0.0") ? "true\n" : "false\n";
eval { version->new("1.2_3_4") }; print $@;
eval { version->new("1._2") }; print $@;
eval { version::normal("1.2") }; print $@;
