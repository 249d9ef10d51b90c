# requires: programs tie
# Arithmetic and numeric comparisons on values with get magic (a tied
# scalar, an element of a tied array or hash) give what the plain value
# gives: a fetched integer past 2**53, or a numeric string of one, keeps
# every digit, and each operand is fetched once.
require "./t/lib/test.tqk";

package Count;
my $fetches = 0;
sub TIESCALAR { my ($c, $v) = @_; bless \$v, $c }
sub FETCH { $fetches++; ${ $_[0] } }
sub STORE { ${ $_[0] } = $_[1] }
sub TIEARRAY { bless [], $_[0] }
sub FETCHSIZE { scalar @{ $_[0] } }
sub STORESIZE { }
sub TIEHASH { bless {}, $_[0] }
sub EXISTS { 1 }
package CountA;
our @ISA = ('Count');
sub FETCH { $fetches++; $_[0][$_[1]] }
sub STORE { $_[0][$_[1]] = $_[2] }
package CountH;
our @ISA = ('Count');
sub FETCH { $fetches++; $_[0]{$_[1]} }
sub STORE { $_[0]{$_[1]} = $_[2] }
package main;

# Each expression reads $v once (an assignment form also stores it) and
# gives its result; `$v` stands for a plain lexical, a tied scalar, a tied
# array's element and a tied hash's element in turn.
my @exprs = ('$v + 1', '1 + $v', '$v - 1', '0 - $v', '$v * 1', '$v * -1', '$v % 10', '$v ** 1',
             '$v == 9007199254740992', '$v != 9007199254740992', '$v < 9007199254740994', '$v <=> 9007199254740992',
             'abs($v)', 'int($v)', '-$v', '$v += 1; $v', '$v -= 1; $v', '$v *= 1; $v', '$v++; $v', '--$v; $v');
# (the last value has its double cached beside the integer)
my @values = (9007199254740993, '9007199254740993', -9007199254740993, 18446744073709551615, -9223372036854775808, 1.5,
              do { my $x = 9007199254740993; my $y = $x + 0.5; $x });
my $fails = 0;
for my $e (@exprs) {
    my $plain = eval "sub { my \$v = \$_[0]; $e }" or die $@;
    (my $ea = $e) =~ s/\$v/\$a[1]/g;
    (my $eh = $e) =~ s/\$v/\$h{k}/g;
    my %forms = (scalar => eval "sub { tie my \$v, 'Count', \$_[0]; $e }",
                 array => eval "sub { tie my \@a, 'CountA'; \$a[1] = \$_[0]; $ea }",
                 hash => eval "sub { tie my \%h, 'CountH'; \$h{k} = \$_[0]; $eh }");
    for my $val (@values) {
        my $want = $plain->($val);
        for my $form (sort keys %forms) {
            $fetches = 0;
            my $got = $forms{$form}->($val);
            my $reads = () = $e =~ /\$v/g;
            next if $got eq $want && $fetches == $reads;
            $fails++;
            diag("$e over $val, $form: got $got with $fetches fetches, want $want with $reads");
        }
    }
}
is($fails, 0, 'tied operands give the plain results, each read fetched once');

# What the plain forms give at those edges.
my $big = 9007199254740993;
my $str = '9007199254740993';
is(join(' ', $big + 1, $str + 1, $big - 2, $big * 1, $big % 10, $big == 9007199254740992 ? 'eq' : 'ne', int($str)),
   '9007199254740994 9007199254740994 9007199254740991 9007199254740993 3 ne 9007199254740993', 'the plain results');

# An undefined operand read through a tie is named in the warning.
{
    use warnings;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(Use of uninitialized value \S* ?in \w+)/ ? $1 : $_[0] };
    tie my $u, 'Count', undef;
    my $x = $u + 1;
    $x = 2 * $u;
    $x = $u < 1;
    is(join('; ', @w), 'Use of uninitialized value $u in addition; Use of uninitialized value $u in multiplication; Use of uninitialized value $u in numeric',
       'the tied operand is named in the warning');
}

# A tied value that fetches an overloaded object: its methods answer from
# the first read on.
package Ov;
use overload '+' => sub { "plus($_[0]{v},$_[1])" }, '==' => sub { 'eq' }, 'abs' => sub { 'abs' }, fallback => 1;
package main;
tie my $o, 'Count', bless({ v => 7 }, 'Ov');
is(join(' ', $o + 1, 1 + $o, $o == 1, abs($o)), 'plus(7,1) plus(7,1) eq abs', 'a fetched object is overloaded at once');

done_testing();
