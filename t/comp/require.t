# requires: programs
# require along @INC: the path recorded in %INC, directories with a
# module's name passed over, the compiled form preferred, a file that
# requires itself, run-time deaths and false values, and the message for
# a module that is nowhere.
require "./t/lib/test.tqk";
plan(21);

@INC = ("t/comp/data/inc1", ".//t/comp/data/inc2", "t/comp/data/inc3");

$r = require Tq::Simple;
is($r, "simple", "require gives the file's last value the first time");
is($INC{"Tq/Simple.tqk"}, "t/comp/data/inc2/Tq/Simple.tqk", "%INC has the directory joined to the name, without a leading ./");
is($Tq::Simple::loaded, 1, "a file that requires itself is already loaded");
is(require Tq::Simple, 1, "and true later, without loading it again");

require Skip;
is($Skip::from, "inc2", "a directory with the module's name is passed over");
is($INC{"Skip.tqk"}, "t/comp/data/inc2/Skip.tqk", "the file found later is recorded");

require Pref;
is($Pref::which, "compiled", "the compiled form next to a module is loaded");
is($Pref::file, "t/comp/data/inc3/Pref.tqk", "under the module's own name");
is($INC{"Pref.tqk"}, "t/comp/data/inc3/Pref.tqk", "which %INC records too");

eval { require Late; }; $l = __LINE__;
is($@, "late death\nCompilation failed in require at " . __FILE__ . " line $l.\n", "a death at run time fails the require");
ok($Late::ran && exists $INC{"Late.tqk"} && !defined $INC{"Late.tqk"}, "and leaves undef in %INC");
eval { require Late; }; $l = __LINE__;
is($@, "Attempt to reload Late.tqk aborted.\nCompilation failed in require at " . __FILE__ . " line $l.\n",
   "so a second require refuses");

eval { require Falsy; };
ok(!exists $INC{"Falsy.tqk"}, "a file ending false is not recorded");

@INC = ("t/comp/data/none", "elsewhere");
eval { require Not::There; }; $l = __LINE__;
is($@, "Can't locate Not/There.tqk in \@INC (\@INC contains: t/comp/data/none elsewhere) at " . __FILE__ . " line $l.\n",
   "a missing module lists the directories searched");
eval { require "./Not/There.tqk"; }; $l = __LINE__;
is($@, "Can't locate ./Not/There.tqk in \@INC (\@INC contains: t/comp/data/none elsewhere) at " . __FILE__ . " line $l.\n",
   "and so does a missing path beginning with ./");
$r = do "Not/There.tqk";
ok(!defined $r, "do FILE of a missing file gives undef");

# The line of the statement a module name ends, however far the name and
# the space after it reach.
for my $c (["require Not::There", 1], ["\n\nrequire Not::There", 3], ["require Not::There\n\n;", 1],
           ["require\nNot::There", 1], ["{ 1;\nrequire Not::There\n\n}\n", 2]) {
    my ($code, $line) = @$c;
    eval $code;
    my ($at) = $@ =~ /^Can't locate Not\/There\.tqk .* at \(eval \d+\) (line \d+)\.$/;
    is($at, "line $line", "the line of " . join('\\n', split /\n/, $code, -1));
}
