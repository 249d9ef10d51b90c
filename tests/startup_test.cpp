// The start-up surface seen from outside: the built interpreter is run as a
// child process with a given argument vector and environment, and its
// output, error text and exit status are compared.  Switch parsing, the
// environment variables it reads and @INC are only observable this way
// before the whole language runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tarq/tarqconfig.h"

extern char **environ;

namespace {

struct Outcome {
    std::string out, err;
    int status = -1; // exit status, or 128 + signal
};

std::string slurp_fd(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, (size_t)n);
    close(fd);
    return s;
}

std::string real(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string built_tarq() { return real(TARQ_BINARY_DIR "/bin/tarq"); }

// The environment of the child: this process's, without the variables the
// interpreter reads at start-up, plus `extra` ("NAME=value").
std::vector<std::string> child_env(const std::vector<std::string> &extra)
{
    static const char *const drop[] = {"TARQ5OPT=", "TARQ5LIB=", "TARQLIB=", "TARQ5DB=", "TARQ_SIGNALS="};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        bool keep = true;
        for (const char *d : drop)
            if (strncmp(*e, d, strlen(d)) == 0)
                keep = false;
        if (keep)
            env.push_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Runs `binary` with args (argv[0] is the binary), the environment of
// child_env(extra) and `input` on standard input.
Outcome run_tarq(const std::vector<std::string> &args, const std::vector<std::string> &extra = {},
             const std::string &binary = built_tarq(), const std::string &input = "")
{
    std::vector<std::string> argv_s{binary};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = child_env(extra);
    std::vector<char *> envp;
    for (auto &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&fa, fd);
    pid_t pid;
    const int rc = posix_spawn(&pid, binary.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome r;
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return r;
    }
    // Small inputs only: the pipe holds them without blocking.
    if (!input.empty()) {
        ssize_t w = write(in[1], input.data(), input.size());
        (void)w;
    }
    close(in[1]);
    r.err = slurp_fd(err[0]);
    r.out = slurp_fd(out[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

// A scratch directory, removed with everything in it when the test ends.
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/tarq-startup-XXXXXX";
        path = real(mkdtemp(tmpl));
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        int rc = system(cmd.c_str());
        (void)rc;
    }
    std::string mkdir(const std::string &rel) const
    {
        std::string p = path;
        size_t start = 0;
        while (start <= rel.size()) {
            size_t slash = rel.find('/', start);
            if (slash == std::string::npos)
                slash = rel.size();
            p = path + "/" + rel.substr(0, slash);
            ::mkdir(p.c_str(), 0755);
            start = slash + 1;
        }
        return p;
    }
    std::string write(const std::string &rel, const std::string &text) const
    {
        std::string p = path + "/" + rel;
        std::ofstream(p) << text;
        return p;
    }
};

const std::string print_inc = "print join(\"|\", @INC), \"\\n\";";

// The built-in part of @INC for a binary in prefix/bin, then ".".
std::string builtin_inc(const std::string &prefix)
{
    const std::string lib = prefix + "/lib";
    return lib + "/site_tarq/" TARQ_ARCHNAME "|" + lib + "/site_tarq|" + lib + "/" TARQ_ARCHNAME "|" + lib;
}

std::string build_prefix() { return real(TARQ_BINARY_DIR); }

TEST(StartupInc, OrderOfTheSearchPath)
{
    const std::string builtin = builtin_inc(build_prefix());
    struct Case {
        std::vector<std::string> args, env;
        std::string want;
    } cases[] = {
        {{"-e", print_inc}, {}, builtin + "|.\n"},
        {{"-I/x", "-I", "/y", "-e", print_inc}, {}, "/x|/y|" + builtin + "|.\n"},
        // Empty parts of the list are skipped; TARQLIB is read only
        // without TARQ5LIB.
        {{"-I/x", "-e", print_inc}, {"TARQ5LIB=/a::/b:", "TARQLIB=/c"}, "/x|/a|/b|" + builtin + "|.\n"},
        {{"-e", print_inc}, {"TARQLIB=/c:/d"}, "/c|/d|" + builtin + "|.\n"},
    };
    for (const Case &c : cases) {
        Outcome r = run_tarq(c.args, c.env);
        EXPECT_EQ(c.want, r.out) << c.args[0];
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.status);
    }
}

TEST(StartupInc, SubdirectoriesThatExistComeBeforeTheDirectory)
{
    TempDir t;
    t.mkdir("v/" TARQ_VERSION_STRING "/" TARQ_ARCHNAME);
    t.mkdir("a/" TARQ_ARCHNAME);
    t.mkdir("n");
    const std::string v = t.path + "/v", a = t.path + "/a", n = t.path + "/n";
    Outcome r = run_tarq({"-I" + v, "-I" + a, "-I" + n, "-e", print_inc});
    const std::string want = v + "/" TARQ_VERSION_STRING "/" TARQ_ARCHNAME "|" + v + "/" TARQ_VERSION_STRING "|" +
                             v + "|" + a + "/" TARQ_ARCHNAME "|" + a + "|" + n + "|" + builtin_inc(build_prefix()) +
                             "|.\n";
    EXPECT_EQ(want, r.out);
    // TARQ5LIB directories get the same subdirectories; TARQLIB ones do not.
    r = run_tarq({"-e", print_inc}, {"TARQ5LIB=" + a});
    EXPECT_EQ(a + "/" TARQ_ARCHNAME "|" + a + "|" + builtin_inc(build_prefix()) + "|.\n", r.out);
    r = run_tarq({"-e", print_inc}, {"TARQLIB=" + a});
    EXPECT_EQ(a + "|" + builtin_inc(build_prefix()) + "|.\n", r.out);
}

// A copy of the binary in another tree finds that tree's lib/, as an
// installed interpreter does.
TEST(StartupInc, TheBuiltInDirectoriesFollowTheBinary)
{
    TempDir t;
    t.mkdir("inst/bin");
    t.mkdir("inst/lib/Tq");
    const std::string bin = t.path + "/inst/bin/tarq";
    std::string cmd = "cp '" + built_tarq() + "' '" + bin + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
    t.write("inst/lib/Tq/Found.tqk", "package Tq::Found; sub where { return \"installed\"; } 1;\n");
    Outcome r = run_tarq({"-e", print_inc}, {}, bin);
    EXPECT_EQ(builtin_inc(t.path + "/inst") + "|.\n", r.out);
    r = run_tarq({"-e", "require Tq::Found; print Tq::Found::where(), \"\\n\";"}, {}, bin);
    EXPECT_EQ("installed\n", r.out);
    EXPECT_EQ("", r.err);
}

TEST(StartupEnv, EnvironmentFillsEnvHash)
{
    Outcome r = run_tarq({"-e", "print $ENV{TQ_ONE}, \"|\", $ENV{TQ_TWO}, \"|\", defined($ENV{TQ_NONE}) ? 1 : 0, \"\\n\";"},
                     {"TQ_ONE=1", "TQ_TWO=a=b"});
    EXPECT_EQ("1|a=b|0\n", r.out);
    EXPECT_EQ("", r.err);
}

} // namespace
