# requires: modules
# Math::Trig: each function against python3's math (to 15 digits), the
# real domain and the poles, the angle conversions and their wrapping,
# the coordinate conversions, and the great circle from London to Tokyo
# (distance and bearing as python3 computes them).
require "./t/lib/test.tqk";
use Math::Trig qw(:DEFAULT :radial :great_circle);

my @values = (
    ['tan', 0.9, '1.26015821755034'],
    ['sec', 1, '1.85081571768093'],
    ['csc', 0.5, '2.08582964293349'],
    ['cot', 2, '-0.457657554360286'],
    ['asin', -0.3, '-0.304692654015398'],
    ['acos', 0.3, '1.2661036727795'],
    ['atan', 5, '1.37340076694502'],
    ['asec', 2, '1.0471975511966'],
    ['acsc', -3, '-0.339836909454122'],
    ['acot', -2, '-0.463647609000806'],
    ['sinh', 0.7, '0.758583701839533'],
    ['cosh', -1.5, '2.35240961524325'],
    ['tanh', 2, '0.964027580075817'],
    ['sech', 1, '0.648054273663885'],
    ['csch', 2, '0.275720564771783'],
    ['coth', 0.5, '2.16395341373865'],
    ['asinh', -0.7, '-0.652666566082356'],
    ['acosh', 3.5, '1.92484730023841'],
    ['atanh', -0.25, '-0.255412811882995'],
    ['asech', 0.5, '1.31695789692482'],
    ['acsch', 2, '0.481211825059603'],
    ['acoth', 3, '0.346573590279973'],
);
for my $v (@values) {
    my ($f, $x, $want) = @$v;
    no strict 'refs';
    is(sprintf('%.15g', &{"Math::Trig::$f"}($x)), $want, "$f($x)");
}
is(sprintf('%.15g %.15g %.15g', pi, pip2, pi4), '3.14159265358979 1.5707963267949 12.5663706143592', 'the constants');
for my $bad (['acos', 2], ['asin', -3], ['acosh', 0.5], ['atanh', 1.5], ['asec', 0.5], ['acoth', 0.5]) {
    my ($f, $x) = @$bad;
    no strict 'refs';
    ok(!eval { &{"Math::Trig::$f"}($x); 1 } && $@ =~ /^Math::Trig::$f: argument \Q$x\E is outside the real domain at / ? 1 : 0,
       "$f($x) has no real value");
}
for my $pole (['cot', 0], ['csc', 0], ['atanh', 1], ['acsch', 0]) {
    my ($f, $x) = @$pole;
    no strict 'refs';
    ok(!eval { &{"Math::Trig::$f"}($x); 1 } && $@ =~ /^Math::Trig::$f: Division by zero at / ? 1 : 0, "$f($x) is a pole");
}
is(join(' ', map { sprintf '%.10g', $_ } deg2rad(90), deg2rad(400), deg2rad(-400), deg2rad(400, 1), rad2deg(-3 * pi), rad2grad(pi), grad2deg(500), deg2grad(90)),
   join(' ', map { sprintf '%.10g', $_ } pi / 2, 40 * pi / 180, -40 * pi / 180, 400 * pi / 180, -180, 200, 90, 100),
   'conversions wrap into one turn, keeping the sign, unless asked not to');
my @sph = cartesian_to_spherical(1, 1, 1);
is(join(' ', map { sprintf '%.12g', $_ } @sph), join(' ', map { sprintf '%.12g', $_ } sqrt(3), pi / 4, acos(1 / sqrt(3))), 'cartesian to spherical');
is(join(' ', map { sprintf '%.12g', $_ } spherical_to_cartesian(@sph)), '1 1 1', 'and back');
is(join(' ', map { sprintf '%.12g', $_ } cylindrical_to_cartesian(cartesian_to_cylindrical(3, -4, 5))), '3 -4 5', 'through cylindrical');

# London (51.5007 N, 0.1246 W) to Tokyo (35.6828 N, 139.7595 E)
sub place { (deg2rad($_[1]), deg2rad(90 - $_[0])) }
my @L = place(51.5007, -0.1246);
my @T = place(35.6828, 139.7595);
is(sprintf('%.6f', great_circle_distance(@L, @T, 6378)), '9572.883629', 'great_circle_distance');
my $dir = great_circle_direction(@L, @T);
is(sprintf('%.6f', rad2deg($dir)), '31.644525', 'great_circle_direction: from north towards east');
my ($th, $ph) = great_circle_destination(@L, $dir, great_circle_distance(@L, @T));
is(sprintf('%.6f %.6f', rad2deg($th), 90 - rad2deg($ph)), '139.759500 35.682800', 'great_circle_destination arrives');
my ($mt, $mp) = great_circle_midpoint(@L, @T);
is(sprintf('%.6f %.6f', rad2deg($mt), 90 - rad2deg($mp)), '89.729114 69.034953', 'great_circle_midpoint');
done_testing();
