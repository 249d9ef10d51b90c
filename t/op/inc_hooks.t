# requires: programs
# @INC hooks: objects whose INC method supplies source text, what %INC
# records for them, the names the compiled files get, hooks that decline,
# hooks that die, do FILE through a hook, and hooks that hand over an
# open handle, alone or after text of their own.
require "./t/lib/test.tqk";
plan(17);

@Loader::asked = ();
sub Loader::INC {
    my ($self, $file) = @_;
    push @Loader::asked, $file;
    return if $$self ne "all" && $file ne $$self;
    die "hook refuses\n" if $file eq "Refused.tqk";
    $INC{$file} = "kept by the hook" if $file eq "Own.tqk";
    my $src = "\$Hooked::file = __FILE__;\n\$Hooked::n++;\n\$Hooked::name = '$file';\n1;\n";
    return \$src;
}

$decline = "nothing";
$gen = "Gen.tqk";
$declining = bless \$decline, "Loader";
$generating = bless \$gen, "Loader";
@INC = ($declining, $generating, @INC);

ok(require Gen, "require through a hook");
is($Hooked::name, "Gen.tqk", "the hook's text ran");
is(join(",", @Loader::asked), "Gen.tqk,Gen.tqk", "a declining hook lets the walk go on to the next");
ok(ref($INC{"Gen.tqk"}) eq "Loader" && $INC{"Gen.tqk"} == $generating, "%INC holds the hook that supplied the file");
@hexdigit = (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, "a", "b", "c", "d", "e", "f");
sub hex_of { my $n = $_[0]; return $n ? hex_of(int($n / 16)) . $hexdigit[$n % 16] : ""; }
$want = "/loader/0x" . hex_of($generating + 0) . "/Gen.tqk";
is($Hooked::file, $want, "the compiled file is named after the hook");
require Gen;
is($Hooked::n, 1, "a file a hook supplied loads once");

$all = "all";
unshift @INC, bless(\$all, "Loader");
require Own;
is($INC{"Own.tqk"}, "kept by the hook", "an %INC entry the hook stored itself stays");
is($Hooked::file, "kept by the hook", "and names the compiled file");

$Hooked::n = 0;
$r = do "Again.tqk";
ok($r && $Hooked::n == 1, "do FILE goes through the hooks");
do "Again.tqk";
is($Hooked::n, 2, "and loads again each time");

eval { require Refused; };
is($@, "hook refuses\n", "a hook that dies stops the require with its error");
ok(!exists $INC{"Refused.tqk"}, "and records nothing");

shift @INC;
@Loader::asked = ();
eval { require "./t/op/data/Absent.tqk"; };
is(join(",", @Loader::asked), "./t/op/data/Absent.tqk,./t/op/data/Absent.tqk",
   "hooks are asked for a path that starts with ./ too");
ok($@ ne "" && !exists $INC{"./t/op/data/Absent.tqk"}, "which is missing all the same");

# A hook may hand over a handle to read the file from, with text of its
# own to be read first.
sub FileLoader::INC {
    my ($self, $file) = @_;
    return unless $file eq "Handle.tqk" || $file eq "Prefixed.tqk";
    open(my $fh, "<", "t/op/data/Handled.tqk") or return;
    return $fh if $file eq "Handle.tqk";
    my $pre = "\$Handled::pre = 'read first';\n";
    return (\$pre, $fh);
}
unshift @INC, bless(\$fl, "FileLoader");
require Handle;
is($Handled::count, 1, "a file read from the hook's handle");
require Prefixed;
is($Handled::pre, "read first", "text the hook gave is read before the handle");
is($Handled::count, 2, "and then the handle");
