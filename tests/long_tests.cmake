# Read by ctest before a run (a TEST_INCLUDE_FILES entry of tests/, after
# the unit tests are listed): the tests that take seconds, each with about
# its time in the sanitizer build.  ctest starts tests in the order of
# their cost, and in a build folder without timings of an earlier run
# (every CI run) it knows no other: these would otherwise start in the
# order they are listed, the longest near the end, and the run would end
# waiting on them alone.  Measured times replace these once a run is done.
# (The long tests of tests/ itself get their COST where they are added.)
set_tests_properties(TokenStream.TruncatedAndRandomText PROPERTIES COST 20)
set_tests_properties(t/op/deep_free t/comp/deep_nesting PROPERTIES COST 14)
set_tests_properties(ext/Unicode-Normalize/t/conformance PROPERTIES COST 8)
set_tests_properties(tqconv/hostile t/op/write tqconv/diff PROPERTIES COST 6)
set_tests_properties(RegcompTest.RandomPatternsGiveOnlyTheEnginesErrors ext/Encode/t/tables
                     ext/Compress-Raw-Zlib/t/zlib OpTableGenerator.RefusesFaultyTables t/op/time
                     ext/Data-Dumper/t/dumper PROPERTIES COST 4)
set_tests_properties(t/re/class_utf8 t/op/sprintf_float ext/Devel-Subtimer/t/subtimer
                     t/op/array_tree_free t/op/signals ext/Compress-Raw-Bzip2/t/bzip2
                     t/op/sprintf_cached StartupSwitches.WhatEachSwitchSets
                     PackTest.HostileTemplatesEndQuickly tqconv/timing ext/Time-Precise/t/precise
                     t/op/fork PROPERTIES COST 2)
