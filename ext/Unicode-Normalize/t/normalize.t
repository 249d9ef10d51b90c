# requires: programs modules loops patterns
# Unicode::Normalize: the forms and stages on the cases that tell the
# rules apart (reordering, blocking, exclusions, Hangul, contiguous
# composition), the quick checks, the per-character queries, long runs
# of marks, byte strings, the language half, and the errors.
require "./t/lib/test.tqk";
use Unicode::Normalize qw(:all);

sub u { pack('U*', map { hex } split / /, $_[0]) }
sub hexs { defined $_[0] ? join(' ', map { sprintf '%04X', $_ } unpack 'U*', $_[0]) : 'undef' }

my @forms = (
    # function, source, result
    ['NFD', '00C5 0301', '0041 030A 0301'],
    ['NFD', '0041 0328 0301', '0041 0328 0301'],
    ['NFD', '0041 0301 0328', '0041 0328 0301'],
    ['NFD', '1E69', '0073 0323 0307'],
    ['NFD', 'AC01', '1100 1161 11A8'],
    ['NFD', 'AC00', '1100 1161'],
    ['NFD', 'D7A3', '1112 1175 11C2'],
    ['NFD', '2000 0344', '2002 0308 0301'],
    ['NFD', '1109A', '11099 110BA'],
    ['NFD', '0859 1DFC', '0859 1DFC'],
    ['reorder', '0061 0301 0300', '0061 0301 0300'],
    ['reorder', '0061 0301 0316 0062 0345 0301', '0061 0316 0301 0062 0301 0345'],
    ['NFC', '0045 0304 0300', '1E14'],
    ['NFC', '0041 0328 0301', '0104 0301'],
    ['NFC', '0915 093C', '0915 093C'],
    ['NFC', '0958', '0915 093C'],
    ['NFC', '1100 1161 11A8', 'AC01'],
    ['NFC', 'AC01 11A8', 'AC01 11A8'],
    ['NFC', '0B47 0B3E', '0B4B'],
    ['NFC', '0301 0041 0301', '0301 00C1'],
    ['NFC', '2126 212B', '03A9 00C5'],
    ['NFC', '11099 110BA', '1109A'],
    ['NFC', '1D15E', '1D157 1D165'],
    ['compose', '0061 0323 0302', '1EAD'],
    ['compose', '0061 0316 0301', '00E1 0316'],
    ['composeContiguous', '0061 0316 0301', '0061 0316 0301'],
    ['composeContiguous', '0061 0301 0316', '00E1 0316'],
    ['FCC', '0061 0316 0301', '0061 0316 0301'],
    ['NFKC', 'FB01', '0066 0069'],
    ['NFC', 'FB01', 'FB01'],
    ['NFKD', '01C4', '0044 005A 030C'],
    ['NFKD', 'FDFA', '0635 0644 0649 0020 0627 0644 0644 0647 0020 0639 0644 064A 0647 0020 0648 0633 0644 0645'],
    ['decompose', '00E1 0316', '0061 0301 0316'],
    ['decompose', '1E9B 0323', '017F 0307 0323'],
    ['FCD', '00E1 0316', '0061 0316 0301'],
    ['FCD', '00C1 0042', '00C1 0042'],
);
my @checks = (
    # function, source, 1 / '' / undef
    ['checkNFC', '0041 0301', undef],
    ['checkNFC', '00C1', 1],
    ['checkNFC', '0958', ''],
    ['checkNFC', '0061 0301 0316', ''],
    ['checkNFC', 'AC01 0041', 1],
    ['checkNFKC', 'FB01', ''],
    ['checkNFKC', '0041 0301', undef],
    ['checkNFD', '00C1', ''],
    ['checkNFD', 'AC00', ''],
    ['checkNFD', '0041 0316 0301', 1],
    ['checkNFKD', '01C4', ''],
    ['checkNFD', '01C4', 1],
    ['checkFCD', '00E1 0316', ''],
    ['checkFCD', '00E1 0301', 1],
    ['checkFCC', '0041 0301', undef],
    ['checkFCC', '2126', ''],
);
my @queries = (
    # function, arguments, result
    ['getCombinClass', [0x301], 230], ['getCombinClass', [0x345], 240],
    ['getCombinClass', [0x41], 0], ['getCombinClass', [0x110000], 0],
    ['getCombinClass', [0x1D165], 216], ['getCombinClass', [0x1DFC], 0],
    ['getComposite', [0x41, 0x300], 192], ['getComposite', [0x915, 0x93C], 2392],
    ['getComposite', [0x308, 0x301], undef], ['getComposite', [0x41, 0], undef],
    ['getComposite', [0x1100, 0x1161], 0xAC00], ['getComposite', [0xAC00, 0x11A8], 0xAC01],
    ['getComposite', [0xAC01, 0x11A8], undef], ['getComposite', [0x55, 0x308], 0xDC],
    ['isExclusion', [0x958], 1], ['isExclusion', [0x2ADC], 1], ['isExclusion', [0x1D1C0], 1],
    ['isExclusion', [0xC0], ''], ['isSingleton', [0x212B], 1], ['isSingleton', [0x2FA1D], 1],
    ['isSingleton', [0x344], ''], ['isNonStDecomp', [0x344], 1], ['isNonStDecomp', [0x340], ''],
    ['isComp2nd', [0x301], 1], ['isComp2nd', [0x11A8], 1], ['isComp2nd', [0x93C], 1],
    ['isComp2nd', [0x41], ''], ['isNFC_MAYBE', [0x1161], 1], ['isNFKC_MAYBE', [0x300], 1],
    ['isNFD_NO', [0xAC00], 1], ['isNFD_NO', [0xC0], 1], ['isNFD_NO', [0x1C4], ''],
    ['isNFKD_NO', [0x1C4], 1], ['isComp_Ex', [0x2126], 1], ['isNFC_NO', [0x344], 1],
    ['isNFC_NO', [0xFB01], ''], ['isNFKC_NO', [0xFB01], 1], ['isNFKC_NO', [0xC0], ''],
);
my @strings = (
    # function, code point, decomposition
    ['getCanon', 0xC0, '0041 0300'], ['getCanon', 0x1C4, 'undef'],
    ['getCompat', 0x1C4, '0044 005A 030C'], ['getCanon', 0xAC00, '1100 1161'],
    ['getCompat', 0xD7A3, '1112 1175 11C2'], ['getCanon', 0xAC00 - 1, 'undef'],
    ['getCompat', 0x41, 'undef'], ['getCanon', 0x1E69, '0073 0323 0307'],
);
plan(@forms + @checks + @queries + @strings + 17);

foreach my $t (@forms) {
    my ($f, $src, $want) = @$t;
    is(hexs(&{\&$f}(u($src))), $want, "$f($src)");
}
foreach my $t (@checks) {
    my ($f, $src, $want) = @$t;
    is(&{\&$f}(u($src)), $want, "$f($src)");
}
foreach my $t (@queries) {
    my ($f, $args, $want) = @$t;
    is(&{\&$f}(@$args), $want, "$f(" . join(', ', map { sprintf '0x%X', $_ } @$args) . ")");
}
foreach my $t (@strings) {
    my ($f, $uv, $want) = @$t;
    is(hexs(&{\&$f}($uv)), $want, sprintf("%s(0x%X)", $f, $uv));
}

# The empty string.
my @empty = map { &{\&$_}('') } qw(NFC NFD NFKC NFKD FCC FCD decompose reorder compose composeContiguous);
is(join(',', map { length } @empty), '0,0,0,0,0,0,0,0,0,0', 'every form of the empty string is empty');
is(join(',', map { &{\&$_}('') } qw(checkNFC checkNFD checkNFKC checkNFKD checkFCD checkFCC)), '1,1,1,1,1,1',
   'every check of the empty string is true');
my @split = splitOnLastStarter('');
is(scalar(@split) . join('|', @split), '2|', 'splitOnLastStarter of the empty string: two empty strings');
@split = splitOnLastStarter(u('0041 0301 0042 0300 0301'));
is(join('|', map { hexs($_) } @split), '0041 0301|0042 0300 0301', 'split before the last starter');
@split = splitOnLastStarter(u('0301 0300'));
is(join('|', map { hexs($_) } @split), '|0301 0300', 'no starter: all of it is the second part');

# Byte strings are upgraded; results are UTF-8 and the argument keeps its bytes.
my $bytes = "\xC0";
my $nfd = NFD($bytes);
is(hexs($nfd) . '|' . (utf8::is_utf8($nfd) ? 1 : 0) . '|' . length($bytes) . (utf8::is_utf8($bytes) ? 1 : 0),
   '0041 0300|1|10', 'NFD of the byte 0xC0');

# Runs longer than the fixed stores: 40 marks of two classes.
my $marks = 'a' . ("\x{301}\x{316}" x 20);
is(NFD($marks), 'a' . ("\x{316}" x 20) . ("\x{301}" x 20), 'a long run keeps the order of equal classes');
is(NFC($marks), "\x{E1}" . ("\x{316}" x 20) . ("\x{301}" x 19), 'a long queue behind the starter');
is(NFC("\x{1100}\x{1161}\x{11A8}" x 5000), "\x{AC01}" x 5000, 'decomposition grows its buffer');

# The language half.
is(hexs(normalize('C', u('0041 0301'))) . ',' . hexs(normalize('NFKD', u('FB01'))), '00C1,0066 0069',
   'normalize by short and long names');
my $e = eval { normalize('X', 'a'); 1 } ? '' : $@;
ok($e =~ /^Unicode::Normalize::normalize: Invalid form name: X at / ? 1 : 0, 'an unknown form name dies');
ok(!defined(check('NFC', u('0041 0301'))) && check('D', 'abc') eq '1' ? 1 : 0, 'check by name');
my $text = u('0041 0301 0042 0300');
is(hexs(NFC_partial($text)) . '|' . hexs($text), '00C1|0042 0300', 'NFC_partial keeps the tail');
is(hexs(reorder(u('0041 0301 0316'))) . ',' . Unicode::Normalize::UNICODE_VERSION(), '0041 0316 0301,5.2.0',
   'reorder; the data release');

# Errors: usage, and a die in the middle of a form (a fatal warning of the
# codec) that leaves nothing behind.
my @usage = (
    [sub { &Unicode::Normalize::NFC() }, 'Unicode::Normalize::NFC(src)'],
    [sub { &Unicode::Normalize::decompose('a', 1, 2) }, 'Unicode::Normalize::decompose(src, compat = &TQ_sv_no)'],
    [sub { &Unicode::Normalize::getComposite(1) }, 'Unicode::Normalize::getComposite(uv, uv2)'],
);
my $usage = 0;
foreach my $t (@usage) {
    $usage++ if !eval { $t->[0]->(); 1 } && index($@, "Usage: $t->[1] at ") == 0;
}
is($usage, scalar(@usage), 'argument counts are checked');
my $died = 0;
my $bad = ('a' x 100000) . "\x{301}" . chr(0xD800);
{
    use warnings FATAL => 'utf8';
    for (1 .. 3) {
        $died++ if !eval { NFC($bad); 1 } && $@ =~ /surrogate/;
    }
}
is($died, 3, 'a fatal warning dies out of NFC');

# A warning handler that assigns to the argument while a stage reads it:
# the stage goes on with the text it was given.
my $kept = 0;
foreach my $f (\&NFD, \&reorder, \&compose, \&NFKC) {
    my $orig = ('a' x 1000) . chr(0xD800) . ('b' x 1000);
    my $src = $orig;
    my $warned = 0;
    my $r;
    {
        use warnings;
        local $SIG{__WARN__} = sub { $warned++; $src = 'x' x 50000 };
        $r = $f->($src);
    }
    $kept++ if $warned && $r eq $orig;
}
is($kept, 4, 'a warning handler that changes the argument changes no result');
