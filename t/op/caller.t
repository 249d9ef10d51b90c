# requires: programs
# caller: the frames of subs, eval blocks, eval strings and require, the
# short and the scalar forms, and @DB::args for the debugger's package.
require "./t/lib/test.tqk";
plan(33);

$f = __FILE__;

@c = caller;
is(scalar(@c), 0, "the main program has no caller: empty list");
ok(!defined(caller), "and undef in scalar context");

sub frame { @got = caller(0); }
frame(1, 2); $l = __LINE__;
is(scalar(@got), 11, "caller(0) in a sub gives eleven values");
is(join("|", $got[0], $got[1], $got[2], $got[3]), "main|$f|$l|main::frame",
   "package, file, line of the call and the sub's full name");
is($got[4], 1, "hasargs is true for a call with parentheses");
ok(!defined $got[5], "wantarray is undef for a call in void context");
ok(!defined $got[6] && !defined $got[7], "no eval text and no require for a sub frame");
&frame;
is($got[4], "", "a call with & and no list has no arguments of its own");
@r = frame();
is($got[5], 1, "wantarray is true for a call in list context");
$r = frame();
ok(defined $got[5] && $got[5] eq "", "wantarray is false for a call in scalar context");

sub short { @got = caller; $n = scalar(@got); }
short(); $l = __LINE__;
is($n, 3, "caller without an argument gives three values");
is(join("|", @got), "main|$f|$l", "package, file and line");

sub pkg { return scalar(caller); }
package Other;
$p = main::pkg();
package main;
is($Other::p, "Other", "scalar caller is the calling package");

sub outer { inner(); }
sub inner { @one = caller(1); @two = caller(2); }
outer(); $l = __LINE__;
is(join("|", $one[2], $one[3]), "$l|main::outer", "caller(1) is the frame below");
is(scalar(@two), 0, "a count beyond the outermost frame gives the empty list");
sub deep { return defined(scalar caller(5)) ? "defined" : "undef"; }
is(deep(), "undef", "and undef in scalar context");

eval { @got = caller(0); }; $l = __LINE__;
is(join("|", $got[2], $got[3], $got[4]), "$l|(eval)|0", "an eval block frame is (eval) with hasargs 0");
ok(!defined $got[6] && !defined $got[7], "an eval block has no text and is no require");

$text = '@got = caller(0); 1;';
eval $text;
is($got[3], "(eval)", "an eval string frame is (eval)");
is($got[6], $text, "item 7 is the eval's text");
is($got[7], "", "item 8 is false for an eval string");

require "./t/op/data/Caller.tqk"; $l = __LINE__;
is($Caller::top[3], "(eval)", "a required file runs in an (eval) frame");
is($Caller::top[6], "./t/op/data/Caller.tqk", "item 7 is the file being required");
is($Caller::top[7], 1, "item 8 is true for require");
is($Caller::top[2], $l, "the line is the require's");

# @DB::args: filled only when caller runs in package DB.
package DB;
sub args_of { @DB::args = (); my @c = caller($_[0]); return scalar(@DB::args); }
package main;
sub plain { return DB::args_of(1); }
is(plain("a", "b", "c"), 3, "caller from package DB fills \@DB::args");
is(join(",", @DB::args), "a,b,c", "with the frame's arguments");
sub made { return "made" . $_[0]; }
sub keep { DB::args_of(1); }
sub wrap { keep(made(1), made(2)); }
wrap();
is(join(",", @DB::args), "made1,made2", "values in \@DB::args outlive their frame");
sub notdb { @c = caller(0); return scalar(@DB::args); }
@DB::args = ("x");
notdb(1, 2);
is(join(",", @DB::args), "x", "caller outside package DB leaves \@DB::args alone");
sub shifted { my $first = shift; shift; return DB::args_of(1); }
is(shifted("p", "q", "r"), 3, "arguments shifted off \@_ are still counted");
is(join(",", @DB::args), "p,q,r", "and given in their places");
sub reified { @_ = (made(3), made(4), made(5)); shift; my $t = made(6); return DB::args_of(1); }
reified();
is(scalar(@DB::args), 3, "a shifted value of a rebuilt \@_ keeps its slot");
is(join(",", map { defined $_ ? $_ : "u" } @DB::args[1, 2]), "made4,made5", "the values left in \@_");
