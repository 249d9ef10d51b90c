// A copy that dies -- a tied FETCH that dies, or an array found among a
// list's values (an extension or a damaged stored image can leave one
// there) -- leaves nothing behind: the value made to hold the copy goes
// with the temporaries.  Run in a child: it builds a whole interpreter.
#include "tq_test.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

const char *const kCases[] = {
    "my @t = ($x)",      "push my @t, $x",         "unshift my @t, $x", "my $h = {a => $x}",
    "my %h = (a => $x)", "my @t = f($x)",          "my @t = g($x)",     "my @t = map { $_ } $x",
    "my $t = f($x)",     "my @t = @b",             "push my @t, @b",    "my $h = {a => $b[0]}",
    "my @t = h()",       "my @t = grep { 1 } @b",  "splice my @t, 0, 0, $x",
};

void call(const char *name)
{
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    PUTBACK;
    (void)Tarq_call_pv(name, G_VOID | G_DISCARD | G_EVAL);
    FREETMPS;
    LEAVE;
}

// Exits with 0 when no case leaves values behind, else the number of the
// first that does.
void copy_die_program()
{
    TarqInterpreter *t = tarq_alloc();
    tarq_construct(t);
    char a0[] = "tarq", a1[] = "-e",
         a2[] = "package Dies; sub TIESCALAR { bless [] } sub FETCH { die qq{no\\n} }"
                " package main; tie our $x, 'Dies'; our @b;"
                " sub f { return $_[0] } sub g { return (1, $_[0]) } sub h { return @b }";
    char *argv[] = {a0, a1, a2, NULL};
    if (tarq_parse(t, NULL, 3, argv, NULL) || tarq_run(t))
        exit(100);
    // an array as an element of @b
    Tarq_av_push(Tarq_get_av("main::b", 0), Tarq_newSV_type(SVt_PVAV));
    const int n = (int)(sizeof kCases / sizeof kCases[0]);
    for (int i = 0; i < n; i++) {
        char text[256];
        snprintf(text, sizeof text, "sub case%d { for (1 .. 50) { eval { %s }; die 'copied' unless $@ } }", i,
                 kCases[i]);
        (void)Tarq_eval_pv(text, 1);
    }
    for (int i = 0; i < n; i++) {
        char name[32];
        snprintf(name, sizeof name, "case%d", i);
        call(name);
        const IV before = TQ_sv_count;
        call(name);
        if (SvTRUE(Tarq_errsv()) || TQ_sv_count != before) {
            fprintf(stderr, "%s: %ld values left\n", kCases[i], (long)(TQ_sv_count - before));
            exit(i + 1);
        }
    }
    exit(0);
}

TEST(CopyDie, TheValueMadeForTheCopyIsFreed)
{
    EXPECT_EXIT(copy_die_program(), testing::ExitedWithCode(0), "");
}

} // namespace
