// The op-table generator refuses a faulty data file: it exits non-zero
// and names the line and the fault, instead of writing tables from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A directory of this process's own: test runs of several build trees
// share the temporary directory.
const std::string &scratch_dir()
{
    static std::string dir = [] {
        std::string tmpl = testing::TempDir() + "/tq_opgen_XXXXXX";
        char *made = mkdtemp(tmpl.data());
        return std::string(made ? made : testing::TempDir().c_str());
    }();
    return dir;
}

// Runs the generator on `table`; returns its exit status and leaves its
// diagnostics in *err.
int run_generator(const std::string &table, std::string *err)
{
    const std::string &dir = scratch_dir();
    const std::string tbl = dir + "/ops_test.tbl", log = dir + "/ops_test.log";
    std::ofstream(tbl) << table;
    const std::string cmd = "python3 " TARQ_SOURCE_DIR "/tools/gen_tables.py " + tbl + " " + dir + "/opcode_test.h " +
                            dir + "/opcode_test.cpp 2>" + log;
    int status = std::system(cmd.c_str());
    *err = read_file(log);
    return status;
}

struct BadTable {
    const char *what;
    const char *from;  // text of the real table to replace (first occurrence)
    const char *to;
    const char *message;
};

TEST(OpTableGenerator, RefusesFaultyTables)
{
    const std::string good = read_file(TARQ_SOURCE_DIR "/core/compiler/ops.tbl");
    ASSERT_FALSE(good.empty());
    std::string err;
    ASSERT_EQ(0, run_generator(good, &err)) << err;

    const BadTable cases[] = {
        {"duplicate name", "5   const ", "5   stub  ", "duplicate op name \"stub\""},
        {"unknown flag", "OA_RETSCALAR|OA_DANGEROUS", "OA_RETSCALAR|OA_DANGEROUSLY", "unknown flag \"OA_DANGEROUSLY\""},
        {"unknown class", "OA_CLASS_SVOP ", "OA_CLASS_XVOP ", "unknown class \"OA_CLASS_XVOP\""},
        {"opargs mismatch", "0x00000c04", "0x00000c05", "does not match"},
        {"number out of order", "\n7   gv ", "\n9   gv ", "out of order"},
    };
    for (const BadTable &c : cases) {
        SCOPED_TRACE(c.what);
        std::string table = good;
        size_t at = table.find(c.from);
        ASSERT_NE(std::string::npos, at);
        table.replace(at, strlen(c.from), c.to);
        EXPECT_NE(0, run_generator(table, &err));
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        EXPECT_NE(std::string::npos, err.find("ops_test.tbl:")) << err;  // names the line
    }

    for (const char *f : {"/ops_test.tbl", "/ops_test.log", "/opcode_test.h", "/opcode_test.cpp"})
        std::remove((scratch_dir() + f).c_str());
    rmdir(scratch_dir().c_str());
}

}  // namespace
