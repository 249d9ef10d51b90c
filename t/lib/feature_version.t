# requires: feature-pragma feature-bundle loops modules list-ops
# use VERSION loads the feature bundle of that version (and from 5.11 on
# the strictures).
require "./t/lib/test.tqk";

sub features_now {
    my @on = grep { $^H{"feature_$_"} } qw(say state switch unicode_strings);
    return join(',', @on) . (($^H & 0x800) ? ' +uni8bit' : '');
}

my %seen;
{
    use 5.010;
    BEGIN { $seen{v510} = features_now(); $seen{v510strict} = $^H & 0x602 }
}
{
    use 5.012;
    BEGIN { $seen{v512} = features_now(); $seen{v512strict} = $^H & 0x602 }
}
{
    use v5.10.1;
    BEGIN { $seen{v5101} = features_now() }
}

plan(5);
is($seen{v510}, 'say,state,switch', 'use 5.010: the 5.10 bundle');
is($seen{v510strict}, 0, 'use 5.010: no strictures');
is($seen{v512}, 'say,state,switch,unicode_strings +uni8bit', 'use 5.012: the 5.12 bundle');
is($seen{v512strict}, 0x602, 'use 5.012: the strictures');
is($seen{v5101}, 'say,state,switch', 'use v5.10.1: the 5.10 bundle');
