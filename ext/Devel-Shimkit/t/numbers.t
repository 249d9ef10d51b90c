# requires: programs modules loops sub-refs patterns
# Devel::Shimkit's number parsing and stack macro tests: the parsers (both
# spellings), the integer-type checks, the call flags, results pushed with
# and without growing the stack per value, through the target, and a
# variable number of them.
require "./t/lib/test.tqk";
use Devel::Shimkit;

sub show { return join(",", map { defined $_ ? "'$_'" : 'undef' } @_); }

my @cases = (
    ['grok_number', ["42"], "'42'"],
    ['grok_number', ["abc"], "undef"],
    ['grok_number', [" 12 "], "'12'"],
    ['grok_number', ["-3"], "'3'"],
    ['grok_number', ["18446744073709551615"], "'18446744073709551615'"],
    ['grok_number', ["12abc"], "undef"],
    ['grok_hex', ["ff"], "'255'"],
    ['grok_hex', ["0xFF"], "'255'"],
    ['grok_hex', ["ffffffffffffffff"], "'18446744073709551615'"],
    ['grok_bin', ["1010"], "'10'"],
    ['grok_bin', ["0b11"], "'3'"],
    ['grok_oct', ["777"], "'511'"],
    ['grok_oct', ["789"], "'7'"],
    ['grok_oct', ["1777777777777777777777"], "'18446744073709551615'"],
    ['iv_size', [], "'1'"],
    ['uv_size', [], "'1'"],
    ['iv_type', [], "'1'"],
    ['uv_type', [], "'1'"],
    ['G_SCALAR', [], "'2'"],
    ['G_ARRAY', [], "'3'"],
    ['G_DISCARD', [], "'4'"],
    ['prepush', [], "'42'"],
    ['mPUSHs', [], "'foo','bar','42'"],
    ['mXPUSHs', [], "'foo','bar','42'"],
    ['mPUSHp', [], "'one','two','three'"],
    ['mXPUSHp', [], "'one','two','three'"],
    ['mPUSHn', [], "'0.5','-0.25','0.125'"],
    ['mXPUSHn', [], "'0.5','-0.25','0.125'"],
    ['mPUSHi', [], "'-1','2','-3'"],
    ['mXPUSHi', [], "'-1','2','-3'"],
    ['mPUSHu', [], "'1','2','3'"],
    ['mXPUSHu', [], "'1','2','3'"],
    ['PUSHu', [], "'42'"],
    ['XPUSHu', [], "'43'"],
    ['XSRETURN_UV', [], "'42'"],
    ['xsreturn', [0], "'test1'"],
    ['xsreturn', [1], "'test1','test2'"],
    ['TARQ_ABS', [-7], "'7'"],
    ['TARQ_ABS', [7], "'7'"],
    ['TARQ_ABS', ["-9223372036854775807"], "'9223372036854775807'"],
    ['dXSTARG', [41], "'42'"],
    ['dAXMARK', [43], "'42'"],
);

plan(2 * 4 + @cases + 5);

# The explicit-context spellings parse the same way.
for my $p (['number', " 77 "], ['bin', "111"], ['hex', "abc"], ['oct', "17"]) {
    my ($kind, $text) = @$p;
    my $plain = \&{"Devel::Shimkit::grok_$kind"};
    my $tarq = \&{"Devel::Shimkit::Tarq_grok_$kind"};
    is(show($tarq->($text)), show($plain->($text)), "Tarq_grok_$kind agrees with grok_$kind");
    ok(defined $plain->($text), "grok_$kind($text) gives a value");
}

for my $c (@cases) {
    my ($name, $args, $want) = @$c;
    my $f = \&{"Devel::Shimkit::$name"};
    is(show($f->(@$args)), $want, "$name(" . join(", ", @$args) . ")");
}

my @s = Devel::Shimkit::mPUSHs();
is(length $s[1], 3, 'the second string takes 3 bytes of a longer literal');
my @three = (Devel::Shimkit::XSRETURN_UV(), Devel::Shimkit::PUSHu());
is(scalar(@three), 2, 'XSRETURN_UV and PUSHu give exactly one value each');

{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    Devel::Shimkit::grok_oct("789");
    ok(@w == 1 && $w[0] =~ /^Illegal octal digit '8' ignored/ ? 1 : 0, 'grok_oct warns at 8');
    @w = ();
    Devel::Shimkit::grok_oct("7a");
    is(scalar(@w), 0, 'and not at other characters');
    @w = ();
    Devel::Shimkit::grok_hex("1g");
    ok(@w == 1 && $w[0] =~ /^Illegal hexadecimal digit 'g' ignored/ ? 1 : 0, 'grok_hex warns at an illegal digit');
}
