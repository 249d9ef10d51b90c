# requires: programs modules loops patterns io
# Daver::Orav: the value dumps on standard error (two spaces a level, the
# nesting limit, the string limit, op trees), reference counts read and
# changed, the glob of a code value, the pad report, the allocator
# statistics that are not there, and the switch between the run loops.
require "./t/lib/test.tqk";
use Daver::Orav;
use Scalar::Util qw(weaken);

my $dir = "/tmp/tq_orav_$$";
mkdir $dir or die "mkdir $dir: $!";
my $errfile = "$dir/err";

# What code writes on standard error, with every address masked.
sub stderr_of {
    my ($code) = @_;
    open(my $save, '>&', \*STDERR) or die;
    open(STDERR, '>', $errfile) or die;
    my $ok = eval { $code->(); 1 };
    my $err = $@;
    open(STDERR, '>&', $save) or die;
    die $err unless $ok;
    open(my $fh, '<', $errfile) or die;
    local $/;
    my $text = <$fh>;
    close $fh;
    $text =~ s/0x[0-9a-f]+/0xADDR/g;
    return $text;
}

# Package variables: a lexical would be counted once more by each closure
# of the table that captures it.
our ($u, $i, $n, $s) = (undef, 42, 1.5, "hi");
our $nested = [[7]];
our $long = "abcdefghijklmnopqrstuvwxyz";
my @dumps = (
    [sub { Dump($u) }, <<'T', 'undef'],
SV = NULL(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = ()
T
    [sub { Dump($i) }, <<'T', 'an integer'],
SV = IV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (IOK,pIOK)
  IV = 42
T
    [sub { Dump($n) }, <<'T', 'a number'],
SV = NV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (NOK,pNOK)
  NV = 1.5
T
    [sub { Dump($s) }, <<'T', 'a string'],
SV = PV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (POK,pPOK)
  PV = 0xADDR "hi"\0
  CUR = 2
  LEN = 4
T
    [sub { Dump("\x{100}") }, <<'T', 'a UTF-8 string'],
SV = PV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (POK,READONLY,pPOK,UTF8)
  PV = 0xADDR "\304\200"\0 [UTF8 "\x{100}"]
  CUR = 2
  LEN = 4
T
    [sub { Dump(__PACKAGE__) }, <<'T', 'a constant shared key string is marked PROTECT'],
SV = PV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (PROTECT,POK,FAKE,READONLY,pPOK)
  PV = 0xADDR "main"
  CUR = 4
  LEN = 0
T
    [sub { Dump($nested, 0) }, <<'T', 'nesting 0: the top level only'],
SV = IV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (ROK)
  RV = 0xADDR
T
    [sub { Dump($nested, 1) }, <<'T', 'nesting 1: the referent, not its elements'],
SV = IV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (ROK)
  RV = 0xADDR
  SV = PVAV(0xADDR) at 0xADDR
    REFCNT = 1
    FLAGS = ()
    ARRAY = 0xADDR
    FILL = 0
    MAX = 0
    ARYLEN = 0xADDR
    FLAGS = (REAL)
T
    [sub { local $Daver::Orav::pv_limit = 10; Dump($long) }, <<'T', 'pv_limit cuts a long string'],
SV = PV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (POK,pPOK)
  PV = 0xADDR "abcdefghij"...\0
  CUR = 26
  LEN = 28
T
    [sub { DumpArray(0, $i, $s) }, <<'T', 'DumpArray numbers the values and gives their addresses'],
Elt No. 0  0xADDR
SV = IV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (IOK,pIOK)
  IV = 42
Elt No. 1  0xADDR
SV = PV(0xADDR) at 0xADDR
  REFCNT = 1
  FLAGS = (POK,pPOK)
  PV = 0xADDR "hi"\0
  CUR = 2
  LEN = 4
T
    [sub { mstat(); mstat("here") }, <<'T', 'mstat says there are no statistics'],
Daver::Orav::mstat: : tarq not compiled with MYMALLOC
here: tarq not compiled with MYMALLOC
T
);
plan(@dumps + 24);
is(stderr_of($_->[0]), $_->[1], "Dump: $_->[2]") for @dumps;

# Op trees: only with dump_ops (DumpWithOP sets it for one call).
sub small { return $_[0] + 1 }
my $plain = stderr_of(sub { Dump(\&small) });
my $ops = stderr_of(sub { DumpWithOP(\&small) });
ok($plain =~ /GVGV::GV = 0xADDR\t"main" :: "small"/ && $plain !~ /TYPE = leavesub/,
   'a code value shows its glob, and no op tree by default');
ok($ops =~ /TYPE = leavesub/ && $ops =~ /TYPE = add/ ? 1 : 0, 'DumpWithOP shows the op tree');
my $prog = stderr_of(sub { DumpProg() });
ok($prog =~ /\Adumpindent is 4 at / && $prog =~ /TYPE = leave / ? 1 : 0, 'DumpProg warns the indent and dumps the main program');

# Reference counts: the value passed itself, not a copy.
my $x = "v";
is(SvREFCNT($x), 1, 'SvREFCNT of a lexical');
my $ref = \$x;
is(SvREFCNT($x), 2, 'a reference adds one');
is(SvREFCNT($$ref), 2, 'the same value through the reference');
is(SvREFCNT($ref), 1, 'the reference itself');
my @arr = ($x);
is(SvREFCNT($arr[0]), 1, 'an array element is a value of its own');
is(SvREFCNT_inc($x), "v", 'SvREFCNT_inc gives back its argument');
is(SvREFCNT($x), 3, 'SvREFCNT_inc adds one');
is(SvREFCNT_dec($x), "v", 'SvREFCNT_dec gives back a value that lives on');
is(SvREFCNT($x), 2, 'SvREFCNT_dec takes one');
# A value whose last count is one SvREFCNT_inc too many: a weak reference
# sees it go when SvREFCNT_dec lets go of it.
my $weak;
{
    my $gone = "g";
    SvREFCNT_inc($gone);
    $weak = \$gone;
    weaken($weak);
}
is(SvREFCNT($$weak), 1, 'a leaked value held only by its extra count');
my $after = SvREFCNT_dec($$weak);
ok(!defined $after && !defined $weak, 'SvREFCNT_dec of the last count frees the value and gives back undef');

# CvGV: the glob of a code value, undef for anything else.
is(CvGV(\&small), '*main::small', 'CvGV of a named sub');
is(CvGV(sub { 1 }), '*main::__ANON__', 'CvGV of an anonymous sub');
ok(!defined CvGV($x) && !defined CvGV(\$x), 'CvGV of a scalar and of a scalar reference is undef');

# The statistics functions and the argument checks die.
my @dies = (
    [sub { fill_mstats(1) }, qr/^Cannot report mstats without Tarq malloc at /],
    [sub { my %h; mstats2hash(1, %h) }, qr/^Cannot report mstats without Tarq malloc at /],
    [sub { Dump() }, qr/^Usage: Daver::Orav::Dump\(sv, lim=4\) at /],
    [sub { Daver::Orav::runops_debug(1, 2) }, qr/^Usage: Daver::Orav::runops_debug\(flag= -1\) at /],
);
my $died = 0;
for my $d (@dies) {
    $died++ if !eval { $d->[0]->(); 1 } && $@ =~ $d->[1];
}
is($died, scalar @dies, 'the statistics functions and wrong argument counts die with their messages');

# DeadCode: the pad report of every compiled sub; a running one is busy.
our $keep = "s" x 50;
sub holder { my $text = "t" x 40; return length $text }
holder();
my $dead;
my $report = stderr_of(sub { $dead = DeadCode() });
ok(ref $dead eq 'ARRAY' && !@$dead, 'DeadCode gives back a reference to an empty array');
ok($report =~ /GVGV::GV = 0xADDR\t"main" :: "holder"\n    level 1: refs: 0, strings: \d+ in [1-9]\d*,\targsarray: \d+, argsstrings: 0\n/ ? 1 : 0,
   'a sub\'s pad level line counts the strings its lexicals hold');
ok($report =~ /GVGV::GV = 0xADDR\t"main" :: "__ANON__"\n  busy\n/ && $report =~ /\ntotal: refs: \d+, strings: \d+ in \d+\targsarray: \d+, argsstrings: \d+\n\z/ ? 1 : 0,
   'the running sub is busy, and the totals come last');

# The run loop switch, reported in this process and seen in a child: with
# the trace bit of $^D, only the debugging loop traces the ops it runs.
my $was = Daver::Orav::runops_debug();
ok(!$was && !Daver::Orav::runops_debug(1) && Daver::Orav::runops_debug() && Daver::Orav::runops_debug(0)
   && !Daver::Orav::runops_debug(), 'runops_debug reports the loop and switches it both ways');
my @trace;
for my $flags ('1', '1); Daver::Orav::runops_debug(0') {
    my $code = "use Daver::Orav; BEGIN { Daver::Orav::runops_debug($flags) } \$^D = 8; my \$v = 1 + 2;";
    push @trace, scalar `'$^X' -e '$code' 2>&1`;
}
ok($trace[0] =~ /^\(\$v\)$/m && $trace[0] =~ /^\(IV\(3\)\)$/m ? 1 : 0, 'the debugging loop traces the ops');
is($trace[1], '', 'switched back, the standard loop traces nothing');

unlink $errfile;
rmdir $dir;
