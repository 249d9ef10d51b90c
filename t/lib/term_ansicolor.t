# requires: modules
# Term::ANSIColor: the sequences of names, the 256-colour and 24-bit
# forms, colored in both forms and by line, uncolor back to names,
# colorstrip, colorvalid, aliases, the constants with AUTORESET, and the
# environment switching it all off.
require "./t/lib/test.tqk";
use Term::ANSIColor qw(:constants color colored uncolor colorstrip colorvalid coloralias);

sub vis { my @r = map { my $s = $_; $s =~ s/\e\[/</g; $s } @_; return join('|', @r) }

my @color = (
    ['bold red', '<1;31m'],
    ['on_bright_blue,underline', '<104;4m'],
    ['RESET', '<0m'],
    ['dark italic blink reverse concealed', '<2;3;5;7;8m'],
    ['bright_white on_black', '<97;40m'],
    ['ansi200 on_ansi0', '<38;5;200;48;5;0m'],
    ['rgb123 on_rgb555', '<38;5;67;48;5;231m'],
    ['grey0 on_grey23', '<38;5;232;48;5;255m'],
    ['r255g0b10 on_r1g2b3', '<38;2;255;0;10;48;2;1;2;3m'],
    ['', ''],
);
for my $c (@color) {
    is(vis(color($c->[0])), $c->[1], "color('$c->[0]')");
}
ok(!eval { color('bold', 'purple'); 1 } && $@ =~ /^Invalid attribute name purple at / ? 1 : 0, 'an unknown name dies');
ok(!eval { color('ansi256'); 1 } && !eval { color('rgb600'); 1 } ? 1 : 0, 'numbers out of range are unknown');

is(vis(colored('text', 'green'), colored(['bold', 'on_red'], 'a', 'b')), '<32mtext<0m|<1;41mab<0m', 'colored, both forms');
{
    local $Term::ANSIColor::EACHLINE = "\n";
    is(vis(colored("one\n\ntwo\n", 'red')), "<31mone<0m\n\n<31mtwo<0m\n", 'EACHLINE: each line on its own, empty ones plain');
}
is(join(',', uncolor("\e[1;31m", '0;4;2'), uncolor('38;5;9;48;2;1;2;3')), 'bold,red,clear,underline,dark,ansi9,on_r1g2b3',
   'uncolor gives the names back');
ok(!eval { uncolor("\e[1;99m"); 1 } && $@ =~ /^No name for escape sequence 99 at / ? 1 : 0, 'a code with no name dies');
is(join('|', colorstrip("\e[1mbold\e[0m plain", "\e[38;5;9mx\e[m")), 'bold plain|x', 'colorstrip');
is(colorvalid('blue', 'on_rgb000 bold') . colorvalid('blue', 'nosuch'), '10', 'colorvalid');
is(coloralias('alert', 'bright_red') . ' ' . vis(color('alert')), 'bright_red <91m', 'coloralias');
ok(!eval { coloralias('red', 'blue'); 1 } && $@ =~ /^Cannot alias standard color red/ ? 1 : 0, 'a standard name cannot be an alias');

is(vis(BOLD, BOLD('x', 'y'), ON_BRIGHT_CYAN, RESET), '<1m|<1mxy|<106m|<0m', 'the constants, with and without text');
{
    local $Term::ANSIColor::AUTORESET = 1;
    is(vis(RED('t'), RED), '<31mt<0m|<31m', 'AUTORESET resets after text');
}
ok(!eval { Term::ANSIColor::NOT_A_COLOR(); 1 } && $@ =~ /undefined subroutine &Term::ANSIColor::NOT_A_COLOR called/ ? 1 : 0,
   'an unknown constant dies');
{
    local $ENV{ANSI_COLORS_DISABLED} = 1;
    is(vis(color('red'), colored('t', 'red'), BOLD('x')), '|t|x', 'ANSI_COLORS_DISABLED: no sequences');
}
{
    local $ENV{NO_COLOR} = '';
    is(vis(color('red')), '', 'and NO_COLOR');
}
done_testing();
