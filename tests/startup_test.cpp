// The start-up surface seen from outside: the built interpreter is run as a
// child process with a given argument vector and environment, and its
// output, error text and exit status are compared.  Switch parsing, the
// environment variables it reads and @INC are only observable this way
// before the whole language runs.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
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
        for (const std::string &x : extra)
            if (strncmp(*e, x.c_str(), x.find('=') + 1) == 0)
                keep = false;
        if (keep)
            env.push_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Runs `binary` with args (argv[0] is the binary), the environment of
// child_env(extra) and `input` on standard input.  A failure that
// carries errno ends with that errno as the status.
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
    // Small inputs only: the pipe holds them without blocking.  A child
    // that exits unread closes the pipe: that is no failure of the test.
    signal(SIGPIPE, SIG_IGN);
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

// ------------------------------------------------------------ switches

struct SwitchCase {
    std::vector<std::string> args, env;
    std::string out, err;
    int status;
};

void check_cases(const SwitchCase *begin, const SwitchCase *end, const std::string &input = "")
{
    for (const SwitchCase *c = begin; c != end; c++) {
        std::string label;
        for (const auto &a : c->args)
            label += "[" + a + "] ";
        for (const auto &e : c->env)
            label += "{" + e + "} ";
        Outcome r = run_tarq(c->args, c->env, built_tarq(), input);
        EXPECT_EQ(c->out, r.out) << label;
        EXPECT_EQ(c->err, r.err) << label;
        EXPECT_EQ(c->status, r.status) << label;
    }
}

TEST(StartupSwitches, RefusedSwitchesAndTheirMessages)
{
    const std::string hint = "  (-h will show valid options).\n";
    const SwitchCase cases[] = {
        {{"-e"}, {}, "", "No code specified for -e.\n", 255},
        {{"-wE"}, {}, "", "No code specified for -E.\n", 255},
        {{"-q"}, {}, "", "Unrecognized switch: -q" + hint, 255},
        {{"-wcq", "-e1"}, {}, "", "Unrecognized switch: -q" + hint, 255},
        {{"--foo"}, {}, "", "Unrecognized switch: --foo" + hint, 255},
        {{"-I"}, {}, "", "No directory specified for -I.\n", 255},
        {{"-M"}, {}, "", "Missing argument to -M.\n", 255},
        {{"-m", "-e1"}, {}, "", "Missing argument to -m.\n", 255},
        {{"-M-", "-e1"}, {}, "", "Module name required with -M option.\n", 255},
        {{"-m=x", "-e1"}, {}, "", "Module name required with -m option.\n", 255},
        {{"-MFoo:Bar::Baz", "-e1"},
         {},
         "",
         "Invalid module name Foo:Bar::Baz with -M option: contains single ':'.\n",
         255},
        {{"-mFoo;", "-e1"}, {}, "", "Can't use ';' after -mname.\n", 255},
        {{"-e1"}, {"TARQ5OPT=-e1"}, "", "Illegal switch in TARQ5OPT: -e.\n", 255},
        {{"-e1"}, {"TARQ5OPT=-w -c -w"}, "", "Illegal switch in TARQ5OPT: -c.\n", 255},
        {{"/nonexistent/prog"}, {}, "", "Can't open tarq script \"/nonexistent/prog\": No such file or directory\n", ENOENT},
        {{"-x/nonexistent", "-e", "1"}, {}, "", "No Tarq script found in input\n", 255},
        // -D has no debugging flags in this build: a warning, and the run goes on.
        {{"-Dtls", "-e", "print 1"},
         {},
         "1",
         "Recompile tarq with -DDEBUGGING to use -D switch (did you mean -d ?)\n",
         0},
    };
    check_cases(std::begin(cases), std::end(cases));
}

TEST(StartupSwitches, WhatEachSwitchSets)
{
    const std::string cmp = "print defined($/) ? ($/ eq \"\" ? \"para\" : $/ eq \"\\0\" ? \"nul\" : $/ eq \"\\n\" ? "
                            "\"nl\" : $/ eq \"A\" ? \"A\" : $/ eq \"\\x{263a}\" ? \"smiley\" : \"other\") : \"undef\";";
    const SwitchCase cases[] = {
        // Two -e texts are two lines of one program.
        {{"-e", "print 1;", "-e", "print __LINE__"}, {}, "12", "", 0},
        // "--" ends the switches; what follows goes to @ARGV.
        {{"-e", "print qq{@ARGV}", "--", "-y", "z"}, {}, "-y z", "", 0},
        // -0: octal (up to 4 digits), paragraph mode, whole files, -0x hex.
        {{"-0", "-e", cmp}, {}, "nul", "", 0},
        {{"-00", "-e", cmp}, {}, "para", "", 0},
        {{"-012", "-e", cmp}, {}, "nl", "", 0},
        {{"-0101", "-e", cmp}, {}, "A", "", 0},
        {{"-0777", "-e", cmp}, {}, "undef", "", 0},
        {{"-0x41", "-e", cmp}, {}, "A", "", 0},
        {{"-0x263A", "-e", cmp}, {}, "smiley", "", 0},
        // -l: octal terminator (4 digits after a 0), or $/ (paragraph mode doubles it).
        {{"-l015", "-e", "print 1"}, {}, "1\r", "", 0},
        {{"-l", "-e", "print 1"}, {}, "1\n", "", 0},
        {{"-00", "-l", "-e", "print 1"}, {}, "1\n\n", "", 0},
        {{"-l", "-0101", "-e", "print 1"}, {}, "1\n", "", 0},
        {{"-i.orig", "-e", "print $^I"}, {}, ".orig", "", 0},
        {{"-i", "-e", "print defined($^I) ? qq{<$^I>} : q{off}"}, {}, "<>", "", 0},
        {{"-e", "print defined($^I) ? qq{<$^I>} : q{off}"}, {}, "off", "", 0},
        {{"-w", "-e", "print $^W"}, {}, "1", "", 0},
        {{"-X", "-w", "-e", "print $^W"}, {}, "0", "", 0},
        {{"-W", "-e", "print $^W"}, {}, "1", "", 0},
        {{"-C7", "-e", "print ${^UNICODE}"}, {}, "7", "", 0},
        // -s: leading switches of the arguments become variables.
        {{"-s", "-e", "print qq{$foo|$bar|@ARGV}", "--", "-foo", "-bar=baz", "--", "-x", "file"},
         {},
         "1|baz|-x file",
         "",
         0},
        // TARQ5OPT: only the first switch of each word; -T alone.
        {{"-e", "print $^W"}, {"TARQ5OPT=-w"}, "1", "", 0},
        {{"-e", "print $^W"}, {"TARQ5OPT= wW"}, "1", "", 0},
        {{"-e", "print $^W"}, {"TARQ5OPT=-T -w"}, "0", "", 0},
    };
    check_cases(std::begin(cases), std::end(cases));
}

// -M, -m and TARQ5OPT's -M and -I reach a module's import and unimport.
TEST(StartupSwitches, ModulesBeforeTheProgram)
{
    TempDir t;
    t.mkdir("Tq");
    t.write("Tq/Imp.tqk", "package Tq::Imp;\n"
                          "sub import { shift; print \"import(\", join(\",\", @_), \")\"; }\n"
                          "sub unimport { shift; print \"unimport(\", join(\",\", @_), \")\"; }\n1;\n");
    const std::string inc = "-I" + t.path;
    const SwitchCase cases[] = {
        {{inc, "-MTq::Imp", "-e", "print q{|run}"}, {}, "import()|run", "", 0},
        {{inc, "-mTq::Imp", "-e", "print q{|run}"}, {}, "|run", "", 0},
        {{inc, "-M-Tq::Imp", "-e", "print q{|run}"}, {}, "unimport()|run", "", 0},
        {{inc, "-MTq::Imp qw(a b)", "-e", "print q{|run}"}, {}, "import(a,b)|run", "", 0},
        {{"-e", "print q{|run}"}, {"TARQ5OPT=" + inc + " -MTq::Imp"}, "import()|run", "", 0},
        // TARQ5OPT's -I comes before the command line's.
        {{"-I/cmd", "-e", "print qq{$INC[0] $INC[1]}"}, {"TARQ5OPT=-I/opt"}, "/opt /cmd", "", 0},
    };
    check_cases(std::begin(cases), std::end(cases));
}

TEST(StartupSwitches, TaintChecksLeaveOutTheEnvironmentsDirectories)
{
    const std::string builtin = builtin_inc(build_prefix());
    const SwitchCase cases[] = {
        {{"-T", "-e", print_inc}, {"TARQ5LIB=/five", "TARQ5OPT=-I/opt"}, builtin + "\n", "", 0},
        {{"-t", "-e", print_inc}, {"TARQLIB=/lib"}, builtin + "\n", "", 0},
        {{"-e", print_inc}, {"TARQ5OPT=-T", "TARQ5LIB=/five"}, builtin + "\n", "", 0},
        {{"-I/cmd", "-T", "-e", print_inc}, {}, "/cmd|" + builtin + "\n", "", 0},
    };
    check_cases(std::begin(cases), std::end(cases));
}

// Under -T the environment, the arguments and $^X come in tainted; -t
// reports the same uses as warnings.
TEST(StartupSwitches, DataFromOutsideIsTainted)
{
    const std::string eval_env = "eval $ENV{TQ_CODE}; print q{after}";
    const SwitchCase cases[] = {
        {{"-T", "-e", eval_env}, {"TQ_CODE=1"}, "", "Insecure dependency in eval while running with -T switch at -e line 1.\n", 255},
        {{"-t", "-e", eval_env}, {"TQ_CODE=1"}, "after", "Insecure dependency in eval while running with -t switch at -e line 1.\n", 0},
        {{"-e", eval_env}, {"TQ_CODE=1"}, "after", "", 0},
        {{"-T", "-e", "eval q{1}; print q{clean}"}, {}, "clean", "", 0},
        {{"-T", "-e", "eval $ARGV[0]", "1"}, {}, "", "Insecure dependency in eval while running with -T switch at -e line 1.\n", 255},
        {{"-T", "-e", "my $x = $^X; eval qq{1;#$x}"}, {}, "", "Insecure dependency in eval while running with -T switch at -e line 1.\n", 255},
        {{"-e", "eval $ENV{TQ_CODE}"}, {"TQ_CODE=1", "TARQ5OPT=-T"}, "", "Insecure dependency in eval while running with -T switch at -e line 1.\n", 255},
    };
    check_cases(std::begin(cases), std::end(cases));
}

TEST(StartupSwitches, ScriptLinesAndExtraction)
{
    TempDir t;
    const std::string lead = t.write("lead", "garbage\n#!/bin/sh\n#!/usr/bin/tarq5.12.3 -l\nprint __LINE__;\nprint 9;\n");
    const std::string shebang = t.write("shebang", "#!/usr/bin/tarq -l\nprint 1;\n");
    const std::string taint = t.write("taint", "#!tarq -T\nprint 1;\n");
    const std::string other = t.write("other", "#!/usr/bin/tarq -k\nprint 1;\n");
    t.mkdir("d");
    const std::string where = t.write("where", "junk\n#!tarq\nprint $ENV{PWD} ne q{} ? 1 : 0;\n");
    const SwitchCase cases[] = {
        // -x skips to the #! line naming tarq and applies its switches;
        // lines are counted from that line.
        {{"-x", lead}, {}, "2\n9\n", "", 0},
        {{shebang}, {}, "1\n", "", 0},
        {{taint}, {}, "", "\"-T\" is on the #! line, it must also be used on the command line at " + taint + " line 1.\n", 255},
        {{"-T", taint}, {}, "1", "", 0},
        {{other}, {}, "", "Can't emulate -k on #! line at " + other + " line 1.\n", 255},
        {{"-x" + t.path + "/none", where}, {}, "", "Can't chdir to " + t.path + "/none.\n", ENOENT},
        {{"-x" + t.path + "/d", where}, {}, "1", "", 0},
    };
    check_cases(std::begin(cases), std::end(cases));
}

TEST(StartupSwitches, SearchAlongPath)
{
    TempDir t;
    const std::string prog = t.write("tq_found_on_path", "print qq{found $0};\n");
    chmod(prog.c_str(), 0755);
    const char *path = getenv("PATH");
    const std::string env = "PATH=" + t.path + ":" + (path ? path : "/bin");
    const SwitchCase cases[] = {
        {{"-S", "tq_found_on_path"}, {env}, "found " + prog, "", 0},
    };
    check_cases(std::begin(cases), std::end(cases));
}

TEST(StartupSwitches, UsageAndVersion)
{
    Outcome r = run_tarq({"-h"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    const std::string head = "\nUsage: " + built_tarq() + " [switches] [--] [programfile] [arguments]\n"
                             "  -0[octal]         specify record separator (\\0, if no argument)\n";
    EXPECT_EQ(head, r.out.substr(0, head.size()));
    const std::string tail = "\n  -X                disable all warnings\n  \n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
    EXPECT_EQ(r.out, run_tarq({"--help"}).out);
    // The usage text has 28 switch lines and the closing blank one.
    size_t lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    EXPECT_EQ(31u, lines);

    r = run_tarq({"-v"});
    EXPECT_EQ(0, r.status);
    const std::string banner = "\nThis is tarq 5, version 12, subversion 3 (v5.12.3) built for " TARQ_ARCHNAME "\n";
    EXPECT_EQ(banner, r.out.substr(0, banner.size()));
    EXPECT_EQ(r.out, run_tarq({"--version"}).out);
    // The rest of the command line is not looked at.
    EXPECT_EQ(r.out, run_tarq({"-v", "-q"}).out);
}

TEST(StartupSwitches, ConfigurationSummary)
{
    if (run_tarq({"-e", "use Config; print 1"}).out != "1")
        GTEST_SKIP() << "the Config module does not load yet";
    if (run_tarq({"-e", "print sort 'b', 'a'"}).out != "ab")
        GTEST_SKIP() << "the summary is sorted, and sort is not there yet";
    Outcome r = run_tarq({"-V:osname"});
    EXPECT_EQ("osname='linux';\n", r.out);
    EXPECT_EQ(0, r.status);
    r = run_tarq({"-V"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find(TARQ_ARCHNAME)) << r.out;
}

// Run as root, a copy of the binary owned by another user and marked
// set-user-id (or set-group-id) runs with differing ids: the switches that
// choose code are refused.
TEST(StartupSwitches, SetIdRefusals)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a set-id copy";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime refuses to run its leak checker set-id.
    GTEST_SKIP() << "a sanitizer build cannot run set-id";
#endif
    TempDir t;
    t.mkdir("bin");
    const std::string bin = t.path + "/bin/tarq";
    std::string cmd = "cp '" + built_tarq() + "' '" + bin + "' && chown 65534:65534 '" + bin + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
    struct Mode {
        mode_t mode;
        const char *kind;
    } modes[] = {{04755, "setuid"}, {02755, "setgid"}};
    const std::string prog = t.write("prog", "print 1;\n");
    chmod(t.path.c_str(), 0755);
    for (const Mode &m : modes) {
        ASSERT_EQ(0, chmod(bin.c_str(), m.mode));
        struct {
            std::vector<std::string> args;
            std::string subject;
        } const refused[] = {
            {{"-e", "print 1"}, "-e"},
            {{"-I/x", prog}, "-I"},
            {{"-MFoo", prog}, "-M"},
            {{"-mFoo", prog}, "-m"},
            {{"-d", prog}, "-d"},
            {{"-s", prog}, "-s"},
            {{"-S", "prog"}, "-S"},
            {{}, "program input from stdin"},
        };
        for (const auto &c : refused) {
            Outcome r = run_tarq(c.args, {}, bin, "print 1;\n");
            EXPECT_EQ("No " + c.subject + " allowed while running " + m.kind + ".\n", r.err) << c.subject;
            EXPECT_EQ(255, r.status);
        }
        // A plain script still runs.
        Outcome r = run_tarq({prog}, {}, bin);
        EXPECT_EQ("1", r.out);
    }
}

} // namespace
