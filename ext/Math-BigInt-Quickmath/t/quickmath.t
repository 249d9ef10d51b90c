# requires: programs modules
# Math::BigInt::Quickmath: the chunk primitives around chunk boundaries
# (5 digits per chunk).  Expected chunks were computed with python3's
# integers when the test was written.
require "./t/lib/test.tqk";
require Math::BigInt::Quickmath;
my $Q = 'Math::BigInt::Quickmath';

sub chunks { join ',', map { 0 + $_ } @{$_[0]} }

# [number, its chunks, chunks of number+1, chunks of number-1, digits]
my @table = (
    ['1234567',              '34567,12',                  '34568,12',                  '34566,12',                  7],
    ['99999',                '99999',                     '0,1',                       '99998',                     5],
    ['100000',               '0,1',                       '1,1',                       '99999',                     6],
    ['9999999999',           '99999,99999',               '0,0,1',                     '99998,99999',               10],
    ['100000000000000000000', '0,0,0,0,1',                '1,0,0,0,1',                 '99999,99999,99999,99999',   21],
    ['12345678901234567890', '67890,12345,67890,12345',   '67891,12345,67890,12345',   '67889,12345,67890,12345',   20],
);
plan(5 * @table + 17);
for my $t (@table) {
    my ($n, $c, $inc, $dec, $len) = @$t;
    my $x = $Q->_new($n);
    is(chunks($x), $c, "_new $n");
    is($Q->_len($x), $len, "_len $n");
    is(chunks($Q->_inc($Q->_copy($x))), $inc, "_inc $n");
    is(chunks($Q->_dec($Q->_new($n))), $dec, "_dec $n");
    is($Q->_str($x), $n, "_str $n");
}

my $x = $Q->_new('1234567');
ok(!ref($x->[0]) && $x->[0] eq '34567', '_new makes string chunks');
my $u = 4000000000;
is(chunks($Q->_new($u)), '0,40000', 'an integer not flagged unsigned takes the string path');
is(chunks($Q->_dec($Q->_zero)), '99999', '_dec of 0 drops the borrow out of the top chunk');
is(chunks(Math::BigInt::Quickmath::__strip_zeros([])), '0', '__strip_zeros of an empty array');
is(chunks(Math::BigInt::Quickmath::__strip_zeros([5, 0, 0])), '5', '__strip_zeros of 5,0,0');
is($Q->_acmp($Q->_new('1234567'), $Q->_copy($Q->_new('1234567'))), 0, '_acmp of strings and doubles');
is($Q->_acmp($Q->_new('100'), $Q->_new('99')), 1, '_acmp by length');
is($Q->_acmp($Q->_new('99999'), $Q->_new('100000')), -1, '_acmp by chunk count');
is($Q->_acmp($Q->_new('12345'), $Q->_new('12346')), -1, '_acmp by value');
ok(!$Q->_is_one([1, 0]) && $Q->_is_one($Q->_one) && $Q->_is_ten($Q->_ten) && $Q->_is_two($Q->_two), '_is_one and friends');
ok($Q->_is_zero($Q->_zero) && $Q->_is_odd($Q->_new('7')) && $Q->_is_even($Q->_new('100000')), '_is_zero, odd, even');
my $one = $Q->_new('42');
ok(\($Q->_num($one)) == \($one->[0]), '_num of one chunk is the chunk itself');
is($Q->_num($Q->_new('1234567')), 1234567, '_num of two chunks');

ok(!eval { $Q->_inc('x'); 1 } && $@ =~ /_inc: the operand is not a reference to a chunk array/ ? 1 : 0, 'a non-reference operand');
ok(!eval { $Q->_len([]); 1 } && $@ =~ /_len: the operand is an empty chunk array/ ? 1 : 0, 'an empty chunk array');
ok(!eval { $Q->_new(); 1 } && $@ =~ /^Usage: Math::BigInt::Quickmath::_new\(class, x\)/ ? 1 : 0, 'usage');
Math::BigInt::Quickmath::_set_XS_BASE(0, 0);
ok(!eval { $Q->_new('5'); 1 } && $@ =~ /the chunk base is not set/ ? 1 : 0, '_new without a base');
