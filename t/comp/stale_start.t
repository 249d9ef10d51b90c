# The start of an earlier eval's code (freed once it ran) is not read by
# a later compile: `$[` among a call's arguments looks at the start of the
# code being compiled.
require "./t/lib/test.tqk";

sub f { return scalar(@_) }
for my $n (1 .. 3) {
    eval "$n + 1" or die;
    my $got = eval q{ f($[) };
    ok(!defined($got) && $@ =~ /^That use of \$\[ is unsupported/ ? 1 : 0, "\$[ as an argument after eval $n") or diag($@);
}

done_testing();
