# requires: strict loops list-ops modules
# use strict and no strict: each refusal with its exact message, and what
# stays allowed.
require "./t/lib/test.tqk";

# Runs CODE as line 1 of "case" and returns the error ('' when none).
sub run_case {
    eval "#line 1 case\n" . $_[0] . "\n1;";
    return $@;
}

my @cases = (
    ['use strict; $x = 1;',
     qq{Global symbol "\$x" requires explicit package name at case line 1.\n}],
    ['use strict; @y = (1); %z = ();',
     qq{Global symbol "\@y" requires explicit package name at case line 1.\n}
     . qq{Global symbol "%z" requires explicit package name at case line 1.\n}],
    ['use strict "vars"; my $n = "v"; $$n = 1;', ''],
    ['use strict; my $n = "v"; $$n = 1;',
     qq{Can't use string ("v") as a SCALAR ref while "strict refs" in use at case line 1.\n}],
    ['use strict; my $n = "v"; my @a = @$n;',
     qq{Can't use string ("v") as an ARRAY ref while "strict refs" in use at case line 1.\n}],
    ['use strict; my $n = "v"; my %h = %$n;',
     qq{Can't use string ("v") as a HASH ref while "strict refs" in use at case line 1.\n}],
    ['use strict; my $n = "f"; &$n;',
     qq{Can't use string ("f") as a subroutine ref while "strict refs" in use at case line 1.\n}],
    ['use strict; my $x = foo;',
     qq{Bareword "foo" not allowed while "strict subs" in use at case line 1.\n}],
    ['use strict qw(refs vars); my $x = foo; 1;', ''],
    ['use strict; no strict "vars"; $x = 1;', ''],
    ['use strict; no strict; my $n = "v"; $$n = 1; $q = bar;', ''],
    ['use strict; our $x = 1; $main::y = 2; my %h = (k => 1);', ''],
    ['{ use strict; } $x = 1;', ''],
    ['use strict; eval qq{#line 7 "inner"\n1;} or die $@; $main::line = eval qq{#line 9 inner\n__LINE__};',
     ''],
    ['use strict "nonesuch";',
     "Unknown 'strict' tag(s) 'nonesuch' at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
);

plan(scalar @cases);
foreach my $c (@cases) {
    is(run_case($c->[0]), $c->[1], $c->[0]);
}
