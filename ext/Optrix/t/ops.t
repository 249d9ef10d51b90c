# requires: programs modules
# Optrix op objects: the class each kind of op gets, and what the op
# classes' accessors read; oplist and its visited marks; an op freed with
# its sub is refused afterwards.
require "./t/lib/test.tqk";
use Optrix qw(svref_2object walkoptree class main_root);

our @collected;
sub Optrix::OP::collect { push @collected, $_[0] }
# The objects of every op of a sub, in tree order.
sub ops_of {
    @collected = ();
    walkoptree(svref_2object($_[0])->ROOT, 'collect');
    my @all = @collected;
    @collected = ();
    return @all;
}
sub first_op { my ($code, $name) = @_; (grep { $_->name eq $name } ops_of($code))[0] }
sub classes { my ($code, $re) = @_; join ' ', map { class($_) } grep { $_->name =~ $re } ops_of($code) }

our @g;
my @lex;
my ($x, $s) = ('', 'a,b');

# The class rule where the op's flags decide: [what, sub, names, classes]
my @rule = (
    ['sassign, plain and backwards', sub { $x = 1; $x ||= 2 },        qr/^sassign$/,   'BINOP UNOP'],
    ['aelemfast, glob and lexical',  sub { $g[0] + $lex[1] },         qr/^aelemfast$/, 'SVOP OP'],
    ['trans, bytes and UTF-8',       sub { $x =~ tr/a/b/; $x =~ tr/\x{100}/b/ }, qr/^trans$/, 'PVOP SVOP'],
    ['loop exits',                   sub { L: for (1) { last; next L } }, qr/^(last|next)$/, 'OP PVOP'],
    ['goto an expression',           sub { goto &ops_of },            qr/^goto$/,      'UNOP'],
    ['file tests',                   sub { -e 'x'; -e STDIN },        qr/^ftis$/,      'UNOP SVOP'],
);

plan(@rule + 30);

for my $r (@rule) {
    is(classes($r->[1], $r->[2]), $r->[3], "class rule: $r->[0]");
}

my $call = first_op(sub { ops_of() }, 'entersub');
is($call->ppaddr, 'TQ_ppaddr[OP_ENTERSUB]', 'ppaddr');
is($call->desc, 'subroutine entry', 'desc');
is(join(',', $call->size, main_root()->size), '40,48', 'size: this build\'s UNOP and LISTOP records');
my $null = first_op(sub { my ($p) = @_ }, 'null');
is($null->ppaddr, 'TQ_ppaddr[OP_NULL]', 'ppaddr of a null op');
my $leave = svref_2object(sub { 1 })->ROOT;
ok(class($leave->next) eq 'NULL' && ${ $leave->next } == 0 ? 1 : 0, 'next of the last op is a null object');
is(Optrix::LISTOP::children(first_op(sub { my @q = (1, 2) }, 'lineseq')), 2, 'children');
is(first_op(sub { print 1, 2, 3 }, 'print')->children, 4, 'children of a list op (pushmark and three)');

# Pattern ops.
my $split = first_op(sub { my @a = split /,/, $s }, 'pushre');
ok(class($split->pmreplroot) eq 'SV' && ${ $split->pmreplroot } == 0 ? 1 : 0, 'split without a target glob');
is(first_op(sub { @g = split /,/, $s }, 'pushre')->pmreplroot->NAME, 'g', 'split into a package array');
my $subst = first_op(sub { $x =~ s/(a)/$1$s/ }, 'subst');
ok($subst->pmreplroot->name eq 'substcont' && class($subst->pmreplstart) ne 'NULL' ? 1 : 0, 'substitution replacement');
my $match = first_op(sub { $x =~ /ab+c/i }, 'match');
ok(class($match->pmstash) eq 'SPECIAL' && ${ $match->pmstash } == 0 ? 1 : 0, 'pmstash without match-once');
is($match->precomp, 'ab+c', 'precomp');
is($match->reflags & Optrix::RXf_PMf_FOLD(), Optrix::RXf_PMf_FOLD(), 'reflags');
my $once = first_op(sub { $x =~ m?x? }, 'match');
is($once->pmstash->NAME, 'main', 'pmstash of a match-once pattern');
ok(!eval { $once->pmreplstart; 1 } && $@ =~ /^Optrix::PMOP::pmreplstart: the op is a match-once pattern/ ? 1 : 0,
   'pmreplstart does not read a stash as an op');
my $runtime = first_op(sub { $x =~ $s }, 'match');
ok(!defined($runtime->precomp) && !defined($runtime->reflags) ? 1 : 0, 'a pattern op without a compiled pattern');

# Transliteration tables: 256 entries, or more for a complement.
is(length(first_op(sub { $x =~ tr/a-c/x/ }, 'trans')->pv), 512, 'tr table');
is(length(first_op(sub { $x =~ tr/\x00-\xfd/abcde/c }, 'trans')->pv), 2 * (257 + 3), 'complemented tr table with 3 extras');
is(first_op(sub { L: for (1) { last L } }, 'last')->pv, 'L', 'the label of a loop exit');

# Statements.
my $line = __LINE__ + 2;
my $cop = first_op(sub {
    HERE: 1;
}, 'nextstate');
is(join('|', $cop->label, $cop->file, $cop->stashpv, class($cop->stash), class($cop->filegv)),
   'HERE|ext/Optrix/t/ops.t|main|HV|GV', 'statement fields');
is($cop->line, $line, 'line');
is($cop->arybase, 0, 'arybase without the hint');
my $plain = first_op(sub { 1 }, 'nextstate');
ok(class($plain->hints_hash) eq 'RHE' && ${ $plain->hints_hash } == 0 && !%{ $plain->hints_hash->HASH } ? 1 : 0,
   'an empty hints chain');
ok(class($plain->warnings) eq 'SPECIAL' && ${ $plain->warnings } == 6 ? 1 : 0, 'standard warnings');
ok(class($plain->io) eq 'SPECIAL' && ${ $plain->io } == 0 ? 1 : 0, 'no lexical layers');
{
    use warnings;
    is(${ first_op(sub { 1 }, 'nextstate')->warnings }, 4, 'all warnings on');
    no warnings 'void';
    is(class(first_op(sub { 1 }, 'nextstate')->warnings), 'PV', 'a warnings mask');
    BEGIN { $^H{optrix} = 'yes' }
    is(first_op(sub { 1 }, 'nextstate')->hints_hash->HASH->{optrix}, 'yes', 'hints chain');
}

# oplist lists a chain once: it clears the opt bit it uses as its mark.
my $start = svref_2object(sub { my $v = shift; $v ? 1 : 2 })->START;
my @list = $start->oplist;
ok(@list > 5 && $list[0]->opt == 0 && scalar(my @again = $start->oplist) == 0 ? 1 : 0, 'oplist, then nothing');

# An op freed with its sub.
my $gone;
{ my $code = eval 'sub { 1 }'; $gone = svref_2object($code)->ROOT; }
ok(!eval { $gone->name; 1 } && $@ =~ /^Optrix::OP::name: o does not stand for a live op \(stale object\)/ ? 1 : 0,
   'an op of a freed sub is refused');
