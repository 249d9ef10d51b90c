# requires: programs modules io readline patterns
# POSIX mathematics, number parsing, character classes and the wait
# status of real children.
require "./t/lib/test.tqk";
use POSIX qw(floor ceil fmod frexp ldexp modf strtod strtol strtoul :sys_wait_h);

plan(19);

my @math = ([floor(-2.5), -3], [ceil(2.1), 3], [fmod(7, 3), 1], [fmod(-7, 3), -1], [ldexp(0.5, 4), 8],
            [POSIX::log10(1000), 3], [POSIX::tan(0), 0], [POSIX::acos(1), 0], [POSIX::sinh(0), 0],
            [POSIX::tanh(0), 0], [POSIX::cosh(0), 1], [POSIX::asin(0), 0], [POSIX::atan(0), 0]);
is(join(',', map { $_->[0] } @math), join(',', map { $_->[1] } @math), 'the mathematics functions');
is(join(',', modf(2.5)), '0.5,2', 'modf gives the fraction, then the whole part');
is(join(',', frexp(8)), '0.5,4', 'frexp gives the mantissa and the exponent');
ok(POSIX::acos(2) != POSIX::acos(2), 'a domain error is NaN');

# Parsing: value, then the length left unparsed (list context only).
my @parse = (
    [[strtol('0x1f', 0)], '31,0'], [[strtol('0x1f', 10)], '0,3'], [[strtol('777', 8)], '511,0'],
    [[strtol('  -12abc')], '-12,3'], [[strtol('zz', 36)], '1295,0'], [[strtol('', 10)], '0,0'],
    [[strtod('3.5abc')], '3.5,3'], [[strtod('1e3')], '1000,0'], [[strtod('x')], '0,1'],
    [[strtoul('4294967295')], '4294967295,0'], [[strtoul('ff', 16)], '255,0'],
);
is(join(' | ', map { join(',', @{ $_->[0] }) } @parse), join(' | ', map { $_->[1] } @parse),
   'strtol, strtod and strtoul in list context');
is(scalar(strtod('3.5abc')), 3.5, 'in scalar context the value only');
my $big = strtoul('18446744073709551615');
ok($big > 9.2e18 && $big == 18446744073709551615, 'strtoul above the largest integer is a positive number');
is(scalar(strtoul('9223372036854775807')), '9223372036854775807', 'the largest integer stays an integer');
my $max = strtol('99999999999999999999');
is($max, '9223372036854775807', 'strtol saturates');

# Character classes over whole strings.
my @classes = (
    ['isdigit', '123', 1], ['isdigit', '12a', 0], ['isspace', "  \t", 1], ['isalpha', 'abC', 1],
    ['isupper', 'ABc', 0], ['isxdigit', 'fF09', 1], ['ispunct', '!?', 1], ['iscntrl', "\t\n", 1],
    ['isdigit', "1\0002", 0], ['isprint', 'a b', 1], ['isgraph', 'a b', 0], ['islower', 'abc', 1],
    ['isalnum', 'a1', 1],
);
is(join(',', map { eval "POSIX::$_->[0](\$_->[1])" } @classes), join(',', map { $_->[2] } @classes),
   'the class tests look at every byte');
is(join('', map { eval "POSIX::$_('')" } qw(isalnum isalpha iscntrl isdigit isgraph islower isprint ispunct
                                           isspace isupper isxdigit)), '1' x 11, 'every class holds the empty string');

# Wait statuses: the macros' own formulas, and real children.
my @w = ([WIFEXITED(0), 1], [WEXITSTATUS(256), 1], [WIFSIGNALED(9), 1], [WTERMSIG(9), 9],
         [WIFSTOPPED(0x137f), 1], [WSTOPSIG(0x137f), 0x13], [WIFEXITED(9), 0], [WIFSIGNALED(0x137f), 0]);
is(join(',', map { $_->[0] } @w), join(',', map { $_->[1] } @w), 'the wait-status formulas');
system($^X, '-e', 'exit 3');
my $exited = $?;
ok(WIFEXITED($exited) && WEXITSTATUS($exited) == 3 && !WIFSIGNALED($exited), 'a child that exited with 3');
system($^X, '-e', 'kill "TERM", $$; sleep 5');
my $killed = $?;
ok(WIFSIGNALED($killed) && WTERMSIG($killed) == POSIX::SIGTERM() && !WIFEXITED($killed), 'a child killed by SIGTERM');
my $pid = fork();
if (!$pid) { kill 'STOP', $$; POSIX::_exit(0) }
# ($? holds no stopped status; the system's own status is kept apart.)
my $r = waitpid($pid, WUNTRACED);
my $stopped = ${^CHILD_ERROR_NATIVE};
kill 'CONT', $pid;
waitpid($pid, 0);
ok($r == $pid && WIFSTOPPED($stopped) && WSTOPSIG($stopped) == POSIX::SIGSTOP(), 'a child stopped by SIGSTOP');
ok(WIFEXITED($?) && WEXITSTATUS($?) == 0, 'and _exit ends it with its status');
ok(!eval { WEXITSTATUS(); 1 } && $@ =~ /^Usage: POSIX::WEXITSTATUS\(status\) at /, 'the usage names the alias');
ok(!eval { POSIX::floor(1, 2); 1 } && $@ =~ /^Usage: POSIX::floor\(x\) at /, 'and so do the mathematics aliases');
ok(!eval { POSIX::isdigit(); 1 } && $@ =~ /^Usage: POSIX::isdigit\(charstring\) at /, 'and the class tests');
