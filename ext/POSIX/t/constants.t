# requires: programs modules io readline patterns
# POSIX constants against the headers (through a probe built from them),
# the kinds of the proxy tables, the missing names, the values computed
# at load time, and every registered function callable after the boot.
require "./t/lib/test.tqk";
use POSIX ();

(my $probe = $^X) =~ s{bin/[^/]*$}{lib/test/posix_probe};
open(my $ph, '-|', $probe) or die "no probe $probe: $!";
my @probe = <$ph>;
close $ph;

my @functions = qw(
    SigSet::new SigSet::DESTROY SigSet::addset SigSet::delset SigSet::emptyset SigSet::fillset
    SigSet::ismember Termios::new Termios::DESTROY Termios::getattr Termios::setattr
    Termios::getispeed Termios::getospeed Termios::getiflag Termios::getoflag Termios::getcflag
    Termios::getlflag Termios::getcc Termios::setispeed Termios::setospeed Termios::setiflag
    Termios::setoflag Termios::setcflag Termios::setlflag Termios::setcc constant WIFSIGNALED
    WIFSTOPPED WIFEXITED WEXITSTATUS WTERMSIG WSTOPSIG isalnum isalpha iscntrl isdigit isgraph
    islower isprint ispunct isspace isupper isxdigit open localeconv setlocale acos asin atan ceil
    cosh floor fmod frexp ldexp log10 modf sinh tan tanh sigaction sigpending sigprocmask
    sigsuspend _exit close dup dup2 lseek nice pipe read setpgid setsid tcgetpgrp tcsetpgrp uname
    write tmpnam abort mblen mbstowcs mbtowc wcstombs wctomb strcoll strtod strtol strtoul strxfrm
    mkfifo tcdrain tcflow tcflush tcsendbreak asctime clock ctime times difftime mktime strftime
    tzset tzname access ctermid cuserid fpathconf pathconf pause setgid setuid sysconf ttyname
    getcwd lchown
);
plan(scalar(@probe) + 12);

ok(!grep({ ref($POSIX::{$_}) ne 'SCALAR' } qw(E2BIG DBL_MAX_10_EXP SA_NOCLDWAIT _POSIX_SAVED_IDS CLK_TCK)),
   'constants of every kind are proxy entries before their first use');
foreach my $line (@probe) {
    my ($kind, $name, $want) = split ' ', $line;
    if ($kind eq '-') {
        is(POSIX::constant($name), "Your vendor has not defined POSIX macro $name, used", "$name is missing here");
    } elsif ($kind eq 'n') {
        my $got = eval "POSIX::$name()";
        ok(defined($got) && $got == $want, "$name is the headers' number") or diag("got $got, want $want");
    } else {
        is(eval "POSIX::$name()", $want, "$name is the headers' value");
    }
}

is(scalar(@functions), 116, 'the registered names');
is(join(' ', grep { !defined(&{"POSIX::$_"}) } @functions), '', 'every one is defined after the boot');
ok(eval 'POSIX::_POSIX_JOB_CONTROL()' == 1 && eval '\POSIX::_POSIX_SAVED_IDS()' == \!!1,
   'the yes names are the true value');
ok(POSIX::HUGE_VAL() == 9**9**9 && POSIX::SIG_ERR() == -1 && POSIX::SIG_IGN() == 1, 'computed values');
ok(POSIX::MB_CUR_MAX() >= 1, 'MB_CUR_MAX is the loading locale\'s');
ok(!eval { POSIX::EPROCLIM(); 1 } && $@ =~ /^Your vendor has not defined POSIX macro EPROCLIM, used at /,
   'a missing constant dies with the vendor message');
is(POSIX::constant('NOT_A_POSIX_NAME'), 'NOT_A_POSIX_NAME is not a valid POSIX macro', 'an unknown name');
ok($ExtUtils::Constant::ProxySubs::Missing{POSIX}{L_tmpname} && POSIX::L_tmpnam() > 0,
   'L_tmpname is missing, L_tmpnam is not');
ok(!eval { DaviVavere::bootstrap('POSIX', '9.99'); 1 }
   && $@ =~ /^POSIX object version 1.19 does not match bootstrap parameter 9.99 at /, 'the version is checked');
ok(!eval { POSIX::constant(); 1 } && $@ =~ /^Usage: POSIX::constant\(sv\) at /, 'constant takes one name');
ok(!eval { POSIX::close(); 1 } && $@ =~ /^Usage: POSIX::close\(fd\) at /, 'functions check their argument count');
