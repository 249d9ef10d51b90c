# requires: programs modules
# Opcode: op sets and their words, tags, the op mask; Safe compartments.
require "./t/lib/test.tqk";
use Opcode qw(opset opset_to_ops full_opset empty_opset invert_opset verify_opset opcodes opmask opmask_add
              define_optag opdesc);
use Safe;

my $n = opcodes();
# [words, expected number of ops in the set, or the expected error]
my @sets = (
    [[':all', '!print'], $n - 1],
    [['!print'],         0],
    [['print', 'time'],  2],
    [[':none'],          0],
    [['!!print'],        qr/^Can't negate operators here \("!print"\)/],
    [['nosuchop'],       qr/^Unknown operator name "nosuchop"/],
    [[':nosuchtag'],     qr/^Unknown operator tag ":nosuchtag"/],
    [['3'],              qr/^Unknown operator prefix "3"/],
);
plan(@sets + 22);
for my $s (@sets) {
    my @ops = eval { opset_to_ops(opset(@{$s->[0]})) };
    if (ref $s->[1]) {
        ok($@ =~ $s->[1] ? 1 : 0, "opset(@{$s->[0]}) dies") or diag($@);
    } else {
        is(scalar(@ops), $s->[1], "opset(@{$s->[0]})");
    }
}

ok(length(full_opset()) == int(($n + 7) / 8) && length(full_opset()) == length(empty_opset()), 'set length');
is(unpack('B8', substr(full_opset(), -1)) =~ tr/1//, $n % 8 || 8, 'the last byte of the full set holds only real ops');
ok(invert_opset(empty_opset()) eq full_opset() && invert_opset(full_opset()) eq empty_opset(), 'invert_opset');
ok(!verify_opset(undef) && !verify_opset('x' x (length(empty_opset()) - 1)) && verify_opset(empty_opset()), 'verify_opset');
ok(!eval { verify_opset(undef, 1); 1 } && $@ =~ /^Invalid opset: undefined/ ? 1 : 0, 'fatal verify: undefined');
ok(!eval { verify_opset('x', 1); 1 } && $@ =~ /^Invalid opset: wrong size/ ? 1 : 0, 'fatal verify: wrong size');
ok(!eval { define_optag(':all', empty_opset()); 1 } && $@ =~ /^Opcode tag ":all" already defined/ ? 1 : 0,
   'a built-in tag cannot be redefined');
ok(!eval { define_optag('print', empty_opset()); 1 } && $@ =~ /^Opcode tag "print" already defined/ ? 1 : 0,
   'an op name cannot become a tag');
ok(!eval { my @l = opcodes(); 1 } && $@ =~ /^opcodes in list context not yet implemented/ ? 1 : 0, 'opcodes in list context');
is(join(',', opset_to_ops(opset(':subprocess'))), join(',', opset_to_ops(opset(qw(backtick system fork wait waitpid glob)))),
   'a standard tag');
is(scalar(my @d = opdesc('print', ':subprocess')), 7, 'opdesc of a name and a tag');
ok(opmask() eq empty_opset(), 'no op mask yet');

# Compartments.
my $c = Safe->new;
is($c->reval('2 + 3'), 5, 'reval');
ok(!defined($c->reval('system("true")')) && $@ =~ /^'system' trapped by operation mask/ ? 1 : 0, 'a denied op is trapped');
$c->reval('$inside = 42; 1');
no strict 'refs';
is(${$c->root . '::inside'}, 42, 'main:: inside is the compartment');
ok(!defined $main::inside, 'the real main:: is untouched');
is($c->reval('join ",", scalar(@_)'), 3, 'the code gets the three arguments');
my %inc_before = %INC;
$c->reval('require Nothing::Here; 1');
ok(join(',', sort keys %INC) eq join(',', sort keys %inc_before) ? 1 : 0, '%INC is back afterwards');
$c->permit('time');
ok($c->reval('time') > 0 ? 1 : 0, 'a permitted op');
ok(!eval { Opcode::permit([], 'print'); 1 } && $@ =~ /^Not a Safe object/ ? 1 : 0, 'permit on a non-compartment');
ok(!eval { Opcode::permit(bless({}, 'Safe'), 'print'); 1 } && $@ =~ /^Invalid opset: undefined/ ? 1 : 0,
   'permit on a compartment without a mask');

# The op mask only grows: after this, time cannot be compiled anywhere.
opmask_add(opset('time'));
ok(!eval 'my $t = time; 1' && $@ =~ /^'time' trapped by operation mask/ ? 1 : 0, 'opmask_add');
