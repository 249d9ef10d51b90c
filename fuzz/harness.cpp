/* The interpreter that every fuzz target feeds (see harness.h). */
#include "harness.h"

#include "tarq/tarq.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void S_xs_init(void) { Tarq_newXS("DaviVavere::boot_DaviVavere", boot_DaviVavere, __FILE__); }

void tq_fuzz_start(const char *program)
{
    /* the same hash order in every run, so that a reproduction replays */
    setenv("TARQ_HASH_SEED", "0", 1);
    static char arg0[] = "tarq-fuzz", arg1[] = "-e";
    char *argv[] = {arg0, arg1, const_cast<char *>(program), nullptr};
    int argc = 3;
    char **args = argv;
    char **env = environ;
    Tarq_sys_init3(&argc, &args, &env);
    TarqInterpreter *my_tarq = tarq_alloc();
    if (!my_tarq)
        exit(1);
    tarq_construct(my_tarq);
    TQ_exit_flags |= EXIT_FLAG_END_AT_DESTRUCT;
    if (tarq_parse(my_tarq, S_xs_init, argc, args, nullptr) || tarq_run(my_tarq)) {
        fprintf(stderr, "tarq-fuzz: the target's program failed\n");
        exit(1);
    }
    SV *const err = Tarq_errsv();
    if (err && SvTRUE(err)) {
        fprintf(stderr, "tarq-fuzz: %s\n", SvPV_nolen(err));
        exit(1);
    }
}

/* Calls sub (a name when held is null) with the one argument. */
static void S_call(const char *sub, CV *held, const uint8_t *data, size_t size)
{
    /* an offset: the stack may move while the sub runs */
    const SSize_t base = TQ_stack_sp - TQ_stack_base;
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn((const char *)data, size)));
    PUTBACK;
    if (held)
        (void)Tarq_call_sv((SV *)held, G_VOID | G_DISCARD | G_EVAL);
    else
        (void)Tarq_call_pv(sub, G_VOID | G_DISCARD | G_EVAL);
    FREETMPS;
    LEAVE;
    TQ_stack_sp = TQ_stack_base + base;
}

void tq_fuzz_call(const char *sub, const uint8_t *data, size_t size)
{
    S_call(sub, nullptr, data, size);
}

void *tq_fuzz_hold(const char *sub)
{
    CV *const cv = Tarq_get_cv(sub, 0);
    if (!cv) {
        fprintf(stderr, "tarq-fuzz: no sub %s\n", sub);
        exit(1);
    }
    SvREFCNT_inc_simple_void_NN((SV *)cv);
    return cv;
}

void tq_fuzz_call_held(void *held, const uint8_t *data, size_t size)
{
    S_call(nullptr, (CV *)held, data, size);
}

void tq_fuzz_compile(const uint8_t *data, size_t size)
{
    const SSize_t base = TQ_stack_sp - TQ_stack_base;
    SV *const text = Tarq_newSVpvn((const char *)data, size);
    TQ_compile_only = true;
    (void)Tarq_eval_sv(text, G_VOID | G_DISCARD);
    TQ_compile_only = false;
    SvREFCNT_dec(text);
    TQ_stack_sp = TQ_stack_base + base;
}

int tq_fuzz_catch(void (*fn)(void *), void *arg)
{
    const SSize_t base = TQ_stack_sp - TQ_stack_base;
    const I32 scope = TQ_scopestack_ix;
    ENTER;
    SAVETMPS;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    if (ret == 0)
        fn(arg);
    JMPENV_POP;
    /* a croak leaves the scopes above ours for us to pop */
    while (TQ_scopestack_ix > scope + 1)
        Tarq_pop_scope();
    FREETMPS;
    LEAVE;
    TQ_stack_sp = TQ_stack_base + base;
    return ret;
}
