# requires: modules
# English: the long names are the special variables themselves (every
# kind, local, magic), -no_match_vars; Env: scalars and arrays tied to the
# environment, in the process and in what a child sees.
require "./t/lib/test.tqk";

package WithMatch;
use English;
sub matched { 'hello world' =~ /o w/; return "$PREMATCH|$MATCH|$POSTMATCH" }

package NoMatch;
use English qw(-no_match_vars);
sub has_match { no strict 'refs'; return defined *{'NoMatch::MATCH'}{SCALAR} && \$NoMatch::MATCH == \$& ? 1 : 0 }
sub has_arg { return \$NoMatch::ARG == \$_ ? 1 : 0 }

package main;
use English;

is(WithMatch::matched(), 'hell|o w|orld', '$PREMATCH, $MATCH and $POSTMATCH');
is(NoMatch::has_match() . NoMatch::has_arg(), '01', '-no_match_vars leaves out only the match variables');
$_ = 'topic';
sub count_args { return scalar(@ARG) . ":$ARG[1]" }
is("$ARG " . count_args(7, 8, 9), 'topic 3:8', '$ARG is $_ and @ARG is @_');
'abc' =~ /(?<first>b)(c)/;
is("$LAST_PAREN_MATCH @LAST_MATCH_START|@LAST_MATCH_END $LAST_PAREN_MATCH{first}", 'c 1 1 2|3 2 3 b',
   '$+, @-, @+ and %+ under their long names');
{
    local $OUTPUT_FIELD_SEPARATOR = '-';
    local $LIST_SEPARATOR = ':';
    my @x = (1, 2);
    is(join('', "@x", $,), '1:2-', 'local on a long name localises the variable');
}
is(defined($,) ? 'set' : 'undef', 'undef', 'and gives it back');
$! = 2;
ok($ERRNO == 2 && $OS_ERROR eq "$!" && $ERRNO{ENOENT} ? 1 : 0, '$ERRNO and %ERRNO are $! and %!');
eval { die "oops\n" };
is($EVAL_ERROR, "oops\n", '$EVAL_ERROR');
system($^X, '-e', 'exit 3');
is($CHILD_ERROR >> 8, 3, '$CHILD_ERROR');
is(join(' ', $PID == $$, $PROGRAM_NAME eq $0, $OSNAME eq $^O, $EXECUTABLE_NAME eq $^X, $TARQ_VERSION eq $^V, $BASETIME == $^T),
   '1 1 1 1 1 1', 'the process and program names');
open(my $fh, '<', $0) or die;
<$fh> for 1 .. 3;
is("$INPUT_LINE_NUMBER $NR", '3 3', '$INPUT_LINE_NUMBER and $NR');
{
    local $INPUT_RECORD_SEPARATOR = undef;
    my $rest = <$fh>;
    ok(length($rest) > 100 ? 1 : 0, 'local $RS = undef reads the rest');
}
close $fh;
ok(!eval 'use English qw(-bogus); 1' && $@ =~ /^English: unknown option '-bogus'/ ? 1 : 0, 'an unknown option dies');

# Env
$ENV{TQ_ENV_ONE} = 'first';
$ENV{TQ_ENV_PATH} = '/a:/b';
eval q{
    use Env qw(TQ_ENV_ONE $TQ_ENV_TWO @TQ_ENV_PATH);
    is($TQ_ENV_ONE, 'first', 'a scalar reads the variable');
    $TQ_ENV_TWO = 'second';
    is($ENV{TQ_ENV_TWO}, 'second', 'and writes it');
    is(`$^X -e 'print \$ENV{TQ_ENV_TWO}'`, 'second', 'a child sees it');
    undef $TQ_ENV_TWO;
    is(exists $ENV{TQ_ENV_TWO} ? 'there' : 'gone', 'gone', 'undef deletes it');
    is(join(',', scalar(@TQ_ENV_PATH), @TQ_ENV_PATH), '2,/a,/b', 'an array is the value split at colons');
    push @TQ_ENV_PATH, '/c';
    unshift @TQ_ENV_PATH, '/z';
    is($ENV{TQ_ENV_PATH}, '/z:/a:/b:/c', 'push and unshift join it back');
    $TQ_ENV_PATH[1] = '/y';
    splice(@TQ_ENV_PATH, 2, 1);
    is($ENV{TQ_ENV_PATH}, '/z:/y:/c', 'an element stored, one spliced out');
    is(pop(@TQ_ENV_PATH) . shift(@TQ_ENV_PATH) . $ENV{TQ_ENV_PATH}, '/c/z/y', 'pop and shift');
    @TQ_ENV_PATH = ();
    is(exists $ENV{TQ_ENV_PATH} ? 'there' : 'gone', 'gone', 'an empty array deletes it');
    1;
} or die $@;
{
    package AllOfThem;
    local $ENV{TQ_ENV_ALL} = 'x';
    eval 'use Env; 1' or die $@;
    main::is($AllOfThem::TQ_ENV_ALL, 'x', 'use Env with no list ties every variable');
}
{
    # the variables are imported, so strict vars allows them
    local $ENV{TQ_ENV_STRICT} = 's';
    local $ENV{TQ_ENV_SPATH} = '/p:/q';
    my $r = eval q{ package StrictEnv; use strict; use Env qw(TQ_ENV_STRICT @TQ_ENV_SPATH); "$TQ_ENV_STRICT " . scalar(@TQ_ENV_SPATH) };
    is(defined $r ? $r : $@, 's 2', 'use Env under strict vars');
}
done_testing();
