# requires: programs patterns modules
# @INC hooks: objects whose INC method supplies source text, what %INC
# records for them, the names the compiled files get, hooks that decline,
# hooks that die, do FILE through a hook, hooks that hand over an open
# handle, alone or after text of their own, code and array hooks, and the
# source filters hooks install.
require "./t/lib/test.tqk";
plan(27);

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

# A code hook that returns only a filter sub: the sub alone makes the
# source, a line per call into $_, and 0 ends it.
@made = ("\$Filt::a = 1;\n", "\$Filt::b = 2;\n", "1;\n");
$code_hook = sub {
    my ($self, $file) = @_;
    return unless $file eq "Filt.tqk";
    return sub { my $l = shift @made; return 0 unless defined $l; $_ .= $l; return 1; };
};
unshift @INC, $code_hook;
require Filt;
is("$Filt::a $Filt::b", "1 2", "a filter sub alone produces the file");
ok($INC{"Filt.tqk"} == $code_hook, "%INC holds the code hook");

# A sub that makes several lines at once hands them out one by one.
$once = "\$Many::x = 1;\n\$Many::y = __LINE__;\n1;\n";
unshift @INC, sub {
    return unless $_[1] eq "Many.tqk";
    return sub { return 0 if $once eq ""; $_ .= $once; $once = ""; return 1; };
};
require Many;
is("$Many::x $Many::y", "1 2", "lines made at once are read one at a time");

# An array hook: its element 0 is called with the array itself.
push @INC, [ sub {
    my ($ref, $file) = @_;
    return unless $file eq "Arr.tqk";
    $Arr::seen = ref($ref) . " " . $ref->[1];
    my $src = "\$Arr::x = 'from the array hook'; 1;";
    return \$src;
}, "extra" ];
require Arr;
is($Arr::x, "from the array hook", "an array's element 0 is the hook");
is($Arr::seen, "ARRAY extra", "and gets the array as its first argument");

# A filter over a handle: the sub gets each line of the file in $_ and
# its state as its second argument.
unshift @INC, sub {
    return unless $_[1] eq "Over.tqk";
    open(my $fh, "<", "t/op/data/Handled.tqk") or return;
    return ($fh, sub {
        my ($zero, $state) = @_;
        return 0 if $_ eq "";
        $_ = "\$Over::lines++; \$Over::state = q{$state}; " . $_;
        return 1;
    }, "the state");
};
$Handled::count = 0;
require Over;
is($Over::lines, 3, "a filter over a handle sees every line of the file");
ok($Over::state eq "the state" && $Handled::count == 1, "with its state, and the file still runs");

# A filter sub whose file stops compiling halfway: require dies with the
# syntax error, %INC records the failure, and the filter and its state are
# let go (the sanitizer build checks nothing leaks).
@made = ("\$Broken::a = 1;\n", "\$Broken::b = = ;\n", "1;\n");
unshift @INC, sub {
    return unless $_[1] eq "Broken.tqk";
    return (sub { my $l = shift @made; return 0 unless defined $l; $_ .= $l; return 1; }, [1 .. 3]);
};
ok(!eval { require Broken; 1 } && $@ =~ /^syntax error at \/loader\/0x[0-9a-f]+\/Broken.tqk line 2/,
   "a filtered file with a compile error fails to load");
ok(exists $INC{"Broken.tqk"} && !defined $INC{"Broken.tqk"}, "and %INC holds undef for it");

# do FILE when every hook declines and no directory has the file.
{
    local @INC = (sub { return });
    $! = 0;
    my $r = do "Nowhere.tqk";
    ok(!defined $r && $!{ENOENT}, "do FILE gives undef with ENOENT set");
}
