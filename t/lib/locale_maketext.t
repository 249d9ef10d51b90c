# requires: modules
# Locale::Maketext: a handle by language tag (with its shorter forms,
# from the environment, the fallbacks), lexicons inherited, the bracket
# notation (arguments, methods, quant, numf, sprintf, escapes), _AUTO,
# fail_with, and the errors.
require "./t/lib/test.tqk";

{
    package MyApp::L10N;
    our @ISA = ('Locale::Maketext');
    require Locale::Maketext;
    our %Lexicon = (_AUTO => 1, 'Hello [_1]' => 'Hello, [_1]!');
    sub shout { uc $_[1] }
    package MyApp::L10N::en;
    our @ISA = ('MyApp::L10N');
    our %Lexicon = ('[_1] files' => '[quant,_1,file,files,no files]');
    package MyApp::L10N::fr;
    our @ISA = ('MyApp::L10N');
    our %Lexicon = ('Hello [_1]' => 'Bonjour [_1]', '[_1] files' => '[quant,_1,fichier,fichiers]');
    package Strict::L10N;
    our @ISA = ('Locale::Maketext');
    our %Lexicon;
    package Strict::L10N::en;
    our @ISA = ('Strict::L10N');
    our %Lexicon = (known => 'known text');
    package Lonely::L10N;
    our @ISA = ('Locale::Maketext');
    package Lonely::L10N::fr;
    our @ISA = ('Lonely::L10N');
    our %Lexicon = (_AUTO => 1);
}

my $fr = MyApp::L10N->get_handle('fr-ca');
is(ref($fr) . ' ' . $fr->language_tag, 'MyApp::L10N::fr fr', 'fr-ca finds fr');
is($fr->maketext('Hello [_1]', 'Ana'), 'Bonjour Ana', 'a key of the language');
is(join('|', map { $fr->maketext('[_1] files', $_) } 1, 2, 1234567), '1 fichier|2 fichiers|1,234,567 fichiers', 'quant and numf');
my $en = MyApp::L10N->get_handle('de', 'en-gb');
is(ref $en, 'MyApp::L10N::en', 'the first tag that has a class');
is(join('|', map { $en->maketext('[_1] files', $_) } 0, 1, 3), 'no files|1 file|3 files', 'a form for zero');
is($en->maketext('Hello [_1]', 'Bo'), 'Hello, Bo!', 'a key found in a parent class');
{
    local @ENV{qw(LANGUAGE LC_ALL LC_MESSAGES LANG)} = ('', '', '', 'fr_FR.UTF-8');
    is(ref(MyApp::L10N->get_handle), 'MyApp::L10N::fr', 'the language of the environment');
    local $ENV{LANG} = 'xx_YY';
    is(ref(MyApp::L10N->get_handle), 'MyApp::L10N::en', 'else a fallback language');
}
my @notation = (
    ['Plain ~[not a group~] and ~~ and ~, here', [], 'Plain [not a group] and ~ and , here'],
    ['[_2] then [_1]', ['a', 'b'], 'b then a'],
    ['all: [_*]', ['x', 'y'], 'all: xy'],
    ['[shout,_1] [shout,loud~, and clear]', ['quiet'], 'QUIET LOUD, AND CLEAR'],
    ['[sprintf,%.2f,_1] [#,_2] [*,_3,box,boxes]', [3.14159, 9999, 2], '3.14 9,999 2 boxes'],
    ['[,_1,-,_2]', ['a', 'b'], 'a-b'],
);
for my $n (@notation) {
    my ($text, $args, $want) = @$n;
    is($en->maketext($text, @$args), $want, "notation: $text");
}
my $st = Strict::L10N->get_handle('en');
is($st->maketext('known'), 'known text', 'a strict lexicon');
ok(!eval { $st->maketext('unknown key'); 1 } && $@ =~ /^maketext doesn't know how to say:\nunknown key\nas needed at / ? 1 : 0,
   'a key no lexicon has and no _AUTO: dies');
$st->fail_with(sub { "<$_[1]>" });
is($st->maketext('unknown key'), '<unknown key>', 'fail_with says it instead');
ok(!defined Lonely::L10N->get_handle('zz') && ref(Lonely::L10N->get_handle('fr')) eq 'Lonely::L10N::fr' ? 1 : 0,
   'no class for any tag or fallback: undef');
ok(!eval { $en->maketext('[_1'); 1 } && $@ =~ /^Unterminated bracket group/ ? 1 : 0, 'an unterminated group dies');
ok(!eval { $en->maketext('[nosuchmethod,_1]', 1); 1 } && $@ =~ /^Can't locate method "nosuchmethod"/ ? 1 : 0, 'an unknown method dies');
done_testing();
