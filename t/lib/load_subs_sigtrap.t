# requires: modules io
# Module::Load and Module::Loaded, the subs pragma, sigtrap's handlers
# and Term::ReadLine's plain reader.
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);

use Module::Load;
use Module::Loaded;
load 'Text::Abbrev';
ok(defined &Text::Abbrev::abbrev && !defined &main::abbrev ? 1 : 0, 'load by module name, importing nothing');
load 'Text::Tabs', 'expand';
is(expand("a\tb"), 'a       b', 'load with names imports them');
my $dir = tempdir(CLEANUP => 1);
open(my $fh, '>', "$dir/helper.tq") or die;
print $fh "package Helper; sub helper_here { 'helped' } 1;\n";
close $fh;
load "$dir/helper.tq";
is(Helper::helper_here(), 'helped', 'load of a file by its name');
ok(!eval { load 'No::Such::Module::Here'; 1 } && $@ =~ /^Can't locate No\/Such\/Module\/Here\.tqk/ ? 1 : 0, 'a module that is not there dies as require does');
mark_as_loaded('Pretend::Module');
ok(eval { require Pretend::Module; 1 } && is_loaded('Pretend::Module') eq $0 ? 1 : 0, 'mark_as_loaded: require is satisfied');
mark_as_unloaded('Pretend::Module');
ok(!is_loaded('Pretend::Module') && !eval { mark_as_unloaded('Pretend::Module'); 1 } ? 1 : 0, 'mark_as_unloaded, twice dies');

use subs qw(shout);
my $said = shout 'quiet';
sub shout { return uc "@_" }
is($said, 'QUIET', 'use subs: a call without parentheses before the definition');

{
    use sigtrap qw(die normal-signals);
    ok(!eval { kill 'TERM', $$; sleep 5; 1 } && $@ =~ /^Caught a SIGTERM at / ? 1 : 0, 'sigtrap die: the signal dies');
    $SIG{$_} = 'DEFAULT' for qw(HUP INT PIPE TERM);
}
my @got;
sub catcher { push @got, $_[0] }
use sigtrap handler => 'catcher', 'USR1';
kill 'USR1', $$;
select(undef, undef, undef, 0.2) until @got || ++$main::tries > 20;
is("@got", 'USR1', 'a handler named by its sub');
$SIG{USR2} = sub { };
my $before = $SIG{USR2};
eval 'use sigtrap qw(untrapped die USR2); 1' or die $@;
is($SIG{USR2}, $before, 'untrapped leaves a handler already set');
# (Through the shell, a death by a signal shows as the status 128 + its number.)
my $err = `$^X -Mstrict -e 'use sigtrap; sub f { kill q{ABRT}, \$\$; sleep 5 } f()' 2>&1`;
ok((($? & 127) == 6 || ($? >> 8) == 128 + 6) && $err =~ /^Caught a SIGABRT at -e line 1\n/ && $err =~ /main::f called at -e line 1/ ? 1 : 0,
   'stack-trace: the place, the calls, then the signal\'s own end');
ok(!eval q{use sigtrap qw(bogus-group); 1} && $@ =~ /^Unrecognized argument 'bogus-group' to sigtrap/ ? 1 : 0, 'an unknown argument dies');

use Term::ReadLine;
my $input = "first\nsecond";
open(my $in, '<', \$input) or die;
my $shown = '';
open(my $out, '>', \$shown) or die;
my $term = Term::ReadLine->new('test', $in, $out);
my @lines;
while (defined(my $l = $term->readline('> '))) { push @lines, $l; $term->addhistory($l) }
is(join('|', @lines) . " [$shown] " . $term->ReadLine, 'first|second [> > > ] Term::ReadLine::Stub',
   'Term::ReadLine: prompts, lines without newlines, undef at the end');

done_testing();
