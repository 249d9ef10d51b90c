# The start of an earlier eval's code (freed once it ran) is not read by
# a later compile: `local $[` looks at the start of the code being
# compiled.
require "./t/lib/test.tqk";

for my $n (1 .. 3) {
    eval "$n + 1" or die;
    my $got = eval q{ local $[; 7 };
    is($got, 7, "local \$[ after eval $n") or diag($@);
}

done_testing();
