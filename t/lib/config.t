# requires: loops modules list-ops
# Config: values of this build, and the -V:name printer.
require "./t/lib/test.tqk";
use Config;

my @names = split_words($Config{sig_name});
my @nums = split_words($Config{sig_num});

# The words of a space-separated list.
sub split_words {
    my $text = shift;
    my @w;
    my $at;
    while (($at = index($text, ' ')) >= 0) {
        push @w, substr($text, 0, $at);
        $text = substr($text, $at + 1);
    }
    push @w, $text if $text ne '';
    return @w;
}
my %num;
@num{@names} = @nums;

my @cases = (
    [$Config{osname}, 'linux', 'osname'],
    [substr($Config{archname}, -6), '-linux', 'archname'],
    [$Config{version}, '5.12.3', 'version'],
    [$Config{ivsize}, 8, 'ivsize'],
    [$Config{ptrsize}, 8, 'ptrsize'],
    [$Config{byteorder}, '12345678', 'byteorder'],
    [$Config{dlext}, 'so', 'dlext'],
    [$names[0] . ' ' . $names[1], 'ZERO HUP', 'sig_name starts with ZERO HUP'],
    [scalar(@names), scalar(@nums), 'sig_name and sig_num have one entry each'],
    [$num{KILL}, 9, 'KILL is 9'],
    [$num{CLD}, $num{CHLD}, 'the alias CLD is CHLD'],
    [$Config{sig_count} > $num{RTMAX} ? 1 : 0, 1, 'sig_count is beyond the last signal'],
    [exists $Config{nosuchname} ? 1 : 0, 0, 'unknown names are missing'],
    [index(Config::myconfig(), "osname=linux, osvers="), index(Config::myconfig(), "osname="),
     'myconfig names the platform'],
);

plan(scalar @cases);
is($_->[0], $_->[1], $_->[2]) foreach @cases;
