# @INC as a program sees it, started with -It/run/lib (inc.args).
require "./t/lib/test.tqk";
plan(5);
is($INC[0], "t/run/lib", "-I comes first");
is($INC[-1], ".", "the current directory comes last");
ok(scalar(@INC) == 6, "-I, four built-in directories and the current one");
require Tq::RunInc;
is(Tq::RunInc::where(), "t/run/lib", "a module found through -I");
is($INC{"Tq/RunInc.tqk"}, "t/run/lib/Tq/RunInc.tqk", "%INC records the file found");
