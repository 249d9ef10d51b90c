# requires: programs string-ops
# A constant sprintf pattern is read once into its conversions and kept
# with the op; each call must give what the same pattern held in a
# variable (read afresh every time) gives: the text and every warning,
# for random values over every conversion, flag and argument form.
require "./t/lib/test.tqk";
use warnings;

my @formats = (
    '%s', '%5s|%-5s|%.2s', '%d', '%+d % d %05d %-6d|', '%i %u %U %D', '%x %X %#x %#X %o %#o %O %b %#b %B',
    '%e %E %.3e %+.0e', '%f %.2f %08.3f %-9.1f| %+.0f %.0f', '%g %G %.3g %#g %-12.5g|', '%F %.10f',
    '%c%c', '%%|%5%|', '%2$s %1$s', '%1$d %1$x %1$o', '%*d|%-*d|', '%.*f %.*s', '%*3$d|%3$d',
    '%vd %v02x %#vo', '%*vd', '%hd %ld %lld %qd %hu %lu', '%Vd', 'lit only', '', 'a %s b %d c %.2f d',
    "wide \x{263a} %s %d", '%s%s%s%s', '%.0f %.1f %.2f %.3f', '%.15g %.17g %.1g', '%3$s %s %s',
    '%z %s', '%v%d', '%s %', '%-010d|%+x|% o', '%#.3x %.0d %.0x|', '%5.1s|%-3c|',
);

srand(20261227);
sub rnd {
    my $k = int rand 12;
    return int(rand 2000) - 1000 if $k < 3;
    return (rand() - 0.5) * 10 ** (int(rand 40) - 20) if $k < 6;
    return ("", "abc", "3.5x", "1e3", "0 but true", "-0.0", "inf", "nan")[int rand 8] if $k < 8;
    return (0.125, 2.5, -0.5, 1e300, -1e-300, 9**20)[int rand 6] if $k < 10;
    return "\x{100}\x{263a}z" if $k < 11;
    return undef;
}

for my $fmt (@formats) {
    my $name = join "", map { ord($_) > 126 ? sprintf("\\x{%x}", ord($_)) : $_ } split //, $fmt;
    (my $q = $fmt) =~ s/([\\'])/\\$1/g;
    my $const = eval "sub { sprintf('$q', \@_) }" or die $@;
    my $bad = 0;
    for my $round (1 .. 60) {
        my @args = map { rnd() } 1 .. int rand 6;
        my (@w1, @w2, @a1, @a2);
        @a1 = @a2 = @args;  # (a number read from a string is kept in it)
        my $a = do { local $SIG{__WARN__} = sub { push @w1, $_[0] }; eval { $const->(@a1) } // "died: $@" };
        my $var = $fmt;
        my $b = do { local $SIG{__WARN__} = sub { push @w2, $_[0] }; eval { sprintf($var, @a2) } // "died: $@" };
        s/ at .* line \d+\.\n\z// for $a, $b;
        s/ at .* line \d+\.\n\z//, s/value \S+ in/value in/ for @w1, @w2;
        if ($a ne $b || "@w1" ne "@w2") {
            my $shown = join ",", map { defined $_ ? "'$_'" : "undef" } @args;
            is("$a / @w1", "$b / @w2", "'$name' on ($shown)");
            $bad = 1;
            last;
        }
    }
    ok(!$bad, "constant '$name' agrees with the general path");
}

# The shortcuts of the most common patterns warn of a missing argument as
# the general path does, and format it as an empty string or zero.
for my $case (['%s', ''], ['%.2f', '0.00'], ['%.3g', '0'], ['%.0f', '0'], ['%d', '0']) {
    my ($fmt, $want) = @$case;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $got = sprintf($fmt);
    is($got, $want, "sprintf('$fmt') with no argument");
    is(scalar(@w), 1, "sprintf('$fmt') with no argument warns");
    ok(($w[0] // '') =~ /^Missing argument in sprintf/ ? 1 : 0, "sprintf('$fmt'): the warning");
}

# A pattern at fault (a number too large) dies, cached or not, each call.
for (1 .. 2) {
    my $ok = eval { my $x = sprintf('%99999999999d', 1); 1 } ? 1 : 0;
    ok(!$ok && $@ =~ /^Integer overflow in format string for sprintf/, "an overflowing width dies");
}
done_testing();
