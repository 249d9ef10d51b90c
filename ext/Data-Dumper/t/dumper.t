# requires: programs modules loops patterns
# Data::Dumper: the text of each kind of value under each layout setting,
# names and seen values, Purity's post statements (evaluated back into
# the same structure), the settings that call code, and the bounds.
require "./t/lib/test.tqk";
use Data::Dumper;

$Data::Dumper::Sortkeys = 1;
my $s = {a => 1, b => [1, 'two', undef], c => \'x'};
my $r = [1];
my $cycle = [];
push @$cycle, $cycle;

# settings, values, expected text, name
my @dumps = (
    [{}, [$s], <<'T', 'Indent 2 lines values up under their brackets'],
$VAR1 = {
          'a' => 1,
          'b' => [
                   1,
                   'two',
                   undef
                 ],
          'c' => \'x'
        };
T
    [{Indent => 1}, [$s], <<'T', 'Indent 1 steps by two spaces'],
$VAR1 = {
  'a' => 1,
  'b' => [
    1,
    'two',
    undef
  ],
  'c' => \'x'
};
T
    [{Indent => 0}, [$s], q{$VAR1 = {'a' => 1,'b' => [1,'two',undef],'c' => \'x'};}, 'Indent 0 is one line'],
    [{Indent => 1, Terse => 1}, [[1, 2]], "[\n  1,\n  2\n]\n", 'Terse leaves out the name'],
    [{Indent => 0, Quotekeys => 0, Pair => ': '}, [$s], q{$VAR1 = {a: 1,b: [1,'two',undef],c: \'x'};},
     'Quotekeys 0 and a Pair of its own'],
    [{Indent => 3}, [[7, 8]], "\$VAR1 = [\n          #0\n          7,\n          #1\n          8\n        ];\n",
     'Indent 3 numbers the elements'],
    [{Indent => 1, Pad => '# ', Varname => 'X'}, [[1]], "# \$X1 = [\n#   1\n# ];\n", 'Pad and Varname'],
    [{}, [bless([1, 2], 'Foo')], <<'T', 'an object under Indent 2'],
$VAR1 = bless( [
                 1,
                 2
               ], 'Foo' );
T
    [{Indent => 0, Toaster => 'thaw', Bless => 'Foo::mk'}, [bless({}, "O'k")], q{$VAR1 = Foo::mk( {}, 'O\'k' )->thaw();},
     'Bless and Toaster'],
    [{Indent => 0}, [[$r, $r]], q{$VAR1 = [[1],$VAR1->[0]];}, 'a reference seen twice is named'],
    [{Indent => 0, Deepcopy => 1}, [[$r, $r]], q{$VAR1 = [[1],[1]];}, 'Deepcopy dumps it again'],
    [{Indent => 0, Deepcopy => 1}, [$cycle], q{$VAR1 = [$VAR1];}, 'but not a cycle'],
    [{Indent => 1}, [$r, [$r]], "\$VAR1 = [\n  1\n];\n\$VAR2 = [\n  \$VAR1\n];\n", 'values share the seen table'],
    [{Indent => 1, Purity => 1}, [$cycle], "\$VAR1 = [\n  []\n];\n\$VAR1->[0] = \$VAR1;\n",
     'Purity writes a placeholder and a post statement'],
    [{Indent => 1, Terse => 1, Purity => 1}, [$cycle], "\$VAR1 = [\n  []\n];\n\$VAR1->[0] = \$VAR1;\n",
     'Terse keeps the name when there are post statements'],
    [{Indent => 0}, [\[$r, $r]], q{$VAR1 = \[[1],${$VAR1}->[0]];}, 'a reference to a reference'],
    [{Indent => 0}, [[[$r, $r]]], q{$VAR1 = [[[1],$VAR1->[0][0]]];}, 'no arrow after a subscript'],
    [{Indent => 0}, [12345678901, -1234567890, 1234567890, 1.5, "it's \\"],
     q{$VAR1 = '12345678901';$VAR2 = '-1234567890';$VAR3 = 1234567890;$VAR4 = '1.5';$VAR5 = 'it\'s \\\\';},
     'numbers and strings'],
    [{Indent => 0}, [do { my $v = ' 12'; my $n = $v + 0; $v }], q{$VAR1 = ' 12';}, 'a string that reads as a number'],
    [{Indent => 0}, ["\x{263a}\$"], q{$VAR1 = "\x{263a}\$";}, 'a wide string in double quotes'],
    [{Indent => 0, Quotekeys => 0}, [{map { ($_ => 1) } 'foo', 'Foo::Qux', '::foo', '_x', '1a', 'x-y', 'Foo::', ''}],
     q{$VAR1 = {'' => 1,'1a' => 1,::foo => 1,'Foo::' => 1,Foo::Qux => 1,_x => 1,foo => 1,'x-y' => 1};},
     'keys that need quotes'],
    [{Indent => 0, Quotekeys => 0}, [{map { ($_ => 1) } 's::x', 'tr::y', 'q::z', 's', 'qq', 'Foo::s', 'sx::y'}],
     q{$VAR1 = {Foo::s => 1,'q::z' => 1,qq => 1,s => 1,'s::x' => 1,sx::y => 1,'tr::y' => 1};},
     'a key whose first word is a quote operator before ::'],
    [{Indent => 0}, [sub { 1 }], q{$VAR1 = sub { "DUMMY" };}, 'code'],
    [{Indent => 0}, [\*STDOUT, \*main::x], q{$VAR1 = \*::STDOUT;$VAR2 = \*::x;}, 'globs'],
    [{Indent => 0}, [bless(\(my $o = 3), 'Bar')], q{$VAR1 = bless( do{\(my $o = 3)}, 'Bar' );}, 'a blessed scalar'],
    [{Indent => 0}, [bless([], "W\x{263a}de\$"), bless({}, "caf\xe9'")],
     q{$VAR1 = bless( [], "W\x{263a}de\$" );$VAR2 = bless( {}, 'caf} . "\xe9" . q{\'' );}, 'class names in UTF-8 and in bytes'],
    [{Indent => 0, Useqq => 1}, ["a\nb\t\x{1}", "\x{1}2", "q\"\$x\@y\\", "\x7f\e\a\r\f\b", 7, "010"],
     q{$VAR1 = "a\nb\t\1";$VAR2 = "\0012";$VAR3 = "q\"\$x\@y\\\\";$VAR4 = "\177\e\a\r\f\b";$VAR5 = 7;$VAR6 = "010";},
     'Useqq: named escapes, octal that cannot run into a digit, quoted sigils'],
    [{Indent => 0, Useqq => 1}, ["caf\x{e9}", "caf\x{e9}\x{263a}", {"k\n" => 1, k => 2}],
     q{$VAR1 = "caf\351";$VAR2 = "caf\x{e9}\x{263a}";$VAR3 = {"k" => 2,"k\n" => 1};},
     'Useqq: high bytes in octal, wide characters in hexadecimal, keys quoted the same way'],
    [{Indent => 0, Useqq => 1}, [12345678901, -1234567890, 1234567890, 1.5, 18446744073709551615],
     q{$VAR1 = "12345678901";$VAR2 = "-1234567890";$VAR3 = 1234567890;$VAR4 = "1.5";$VAR5 = "18446744073709551615";},
     'Useqq: long numbers in double quotes too'],
);

plan(@dumps + 24);
foreach my $c (@dumps) {
    my ($set, $vals, $want, $name) = @$c;
    my $d = Data::Dumper->new($vals);
    $d->$_($set->{$_}) foreach sort keys %$set;
    is(scalar($d->Dump), $want, $name);
}

# The smallest layout: every pad empty, an equals sign as pair.
my $d = Data::Dumper->new([[1, 'two', undef], {a => 1}], ['X', 'Y']);
@$d{qw(indent xpad sep pair)} = (1, '', '', '=');
is(scalar($d->Dump), q{$X = [1,'two',undef];$Y = {'a'=1};}, 'settings read from the object itself');

# Names.
is(scalar(Data::Dumper->new([[1, 2], {a => 1}, \3, 7], ['*foo', '*bar', '*baz', 3])->Indent(1)->Dump),
   "\@foo = (\n  1,\n  2\n);\n%bar = (\n  'a' => 1\n);\n\$baz = \\3;\n\$3 = 7;\n", 'names with * and numbers');
my @list = Data::Dumper->new([1, 2])->Indent(0)->Dump;
is(join('|', @list), '$VAR1 = 1;|$VAR2 = 2;', 'one string per value in list context');
is(scalar(Data::Dumper->Dumpxs([1], ['x'])), "\$x = 1;\n", 'Dumpxs called with a class name');
is(scalar(Dumper(1, 'a')), "\$VAR1 = 1;\n\$VAR2 = 'a';\n", 'Dumper');
my $seen = Data::Dumper->new([[$r]])->Indent(0)->Seen({'*r' => $r});
is(scalar($seen->Dump), q{$VAR1 = [\@r];}, 'Seen names a value');

# Purity output evaluates back to the same structure, cycles included.
my $tree = {name => 'root', kids => []};
push @{ $tree->{kids} }, {name => 'kid', parent => $tree};
$tree->{self} = $tree;
our $VAR1;
my $text = Data::Dumper->new([$tree])->Purity(1)->Dump;
eval $text;
ok(!$@ && $VAR1->{self} == $VAR1 && $VAR1->{kids}[0]{parent} == $VAR1 && $VAR1->{kids}[0]{name} eq 'kid',
   'eval of Purity output rebuilds the cycles');

# A dumper without a seen table still stops at a cycle.
my $plain = Data::Dumper->new([[$r, $r, $cycle]])->Indent(0);
delete $plain->{seen};
is(scalar($plain->Dump), q{$VAR1 = [[1],[1],[$VAR1->[2]]];}, 'no seen table: repeats in full, a cycle by name');

# Maxdepth, Sortkeys as code, Freezer.
like_text(Data::Dumper->new([[[1]]])->Indent(0)->Maxdepth(1)->Dump, qr/^\$VAR1 = \['ARRAY\(0x[0-9a-f]+\)'\];$/,
          'Maxdepth writes the deeper value as its string form');
is(scalar(Data::Dumper->new([{a => 1, b => 2}])->Indent(0)->Sortkeys(sub { [reverse sort keys %{ $_[0] }] })->Dump),
   q{$VAR1 = {'b' => 2,'a' => 1};}, 'Sortkeys as a routine');
my @w;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    is(scalar(Data::Dumper->new([{a => 1}])->Indent(0)->Sortkeys(sub { 1 })->Dump), q{$VAR1 = {};},
       'a sort routine that returns no array');
}
is($w[0], "Sortkeys subroutine did not return ARRAYREF\n", 'warns');
{
    package Frosty;
    sub freeze { $_[0]{frozen} = 1 }
    sub melt { die "melted\n" }
}
is(scalar(Data::Dumper->new([bless({}, 'Frosty')])->Indent(0)->Freezer('freeze')->Dump),
   q{$VAR1 = bless( {'frozen' => 1}, 'Frosty' );}, 'Freezer runs before the object is dumped');
@w = ();
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    Data::Dumper->new([bless({}, 'Frosty')])->Freezer('melt')->Dump;
}
like_text($w[0], qr/^WARNING\(Freezer method call failed\): melted/, 'a failing freezer warns');
{
    package Melter;
    sub to_plain { $_[0] = 'plain' }
    sub to_undef { $_[0] = undef; die "gone\n" }
}
is(scalar(Data::Dumper->new([bless({}, 'Melter')])->Indent(0)->Freezer('to_plain')->Dump),
   q{$VAR1 = 'plain';}, 'a freezer that replaces the object by a plain value');
{
    local $SIG{__WARN__} = sub { };
    is(scalar(Data::Dumper->new([[bless({}, 'Melter')]])->Indent(0)->Freezer('to_undef')->Dump),
       q{$VAR1 = [undef];}, 'or by undef, and dies');
}
{
    # A freezer that empties the array being dumped: the value being
    # walked stays whole, the rest reads as what is left.
    package Emptier;
    sub empty { @main::dd = (); push my @j, map { "q$_" x 4 } 1 .. 20 }
    package main;
    our @dd = (bless({ x => [1, 2] }, 'Emptier'), "s" x 5);
    is(scalar(Data::Dumper->new([\@dd])->Indent(0)->Freezer('empty')->Dump),
       q{$VAR1 = [bless( {'x' => [1,2]}, 'Emptier' ),undef];}, 'a freezer that empties the array');
}

# Very deep nesting dies cleanly instead of overflowing the stack.
my $deep = [];
$deep = [$deep] for 1 .. 40000;
ok(!eval { Dumper($deep); 1 } && $@ =~ /^Data::Dumper: the structure is nested too deeply \(\d+ levels\) at \Q$0\E line \d+\.$/ ? 1 : 0,
   'a bound on the depth, reported at the caller');
ok(!eval { Data::Dumper->new([$deep])->Dump; 1 } && $@ =~ / at \Q$0\E line \d+\.$/ ? 1 : 0, 'and through the object');
undef $deep;
ok(!eval { &Data::Dumper::Dumpxs(); 1 } && $@ =~ /^Usage: Data::Dumper::Dumpxs\(href, \.\.\.\)/, 'the usage message');
ok(!eval { Data::Dumper::Dumpxs('Data::Dumper'); 1 } && $@ =~ /^Usage: Data::Dumper::Dumpxs\(PACKAGE, VAL_ARY_REF/,
   'a class name without values');
ok(!eval { Data::Dumper::Dumpxs([]); 1 } && $@ =~ /^Call to new\(\) method failed to return HASH ref/,
   'an object that is no hash');
is(scalar(Data::Dumper->new([])->Dump), '', 'no values');
{
    local $Data::Dumper::Useqq = 1;
    my $text = Data::Dumper->new([["\0\1\n\x{ff}9\$", "\x{263a}"]], ['r'])->Dump;
    my $r;
    eval $text;
    is(join(',', map { join '.', map { ord } split // } @$r), '0.1.10.255.57.36,9786', 'a Useqq dump evaluates back to the same strings');
}

sub like_text { ok(defined($_[0]) && $_[0] =~ $_[1], $_[2]) }
