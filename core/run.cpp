/* The run loop, the run phase and the phase-block queues.
 *
 * Tarq_runops_standard calls op functions one after another until one
 * returns NULL, dispatching pending signals between two ops (never inside
 * one).  tarq_run pushes the run phase's jump frame: the program always
 * leaves it through a code-2 jump (Tarq_my_exit(0) at its end, the exit
 * operator, or the failure exit of an uncaught error), and a code-3 jump
 * resumes the loop at the op an eval left in TQ_restartop.
 *
 * Tarq_call_list runs a queue of BEGIN, UNITCHECK, CHECK, INIT or END
 * blocks, shifting each block off before it runs it, so an exit from one
 * block leaves the rest queued for whoever catches the exit.
 *
 * This file also holds the least of the exception unwinder that calls
 * made with G_EVAL need: the eval-block context they push and the die
 * path that resumes at it. */
#include "tarq/tarq.h"
#include "tarq/tarqvars.h"
#include "op.h"
#include "pending.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

runops_proc_t TQ_runops = Tarq_runops_standard;

/* Runs ops from TQ_op until an op function returns NULL.  Returns 0.  Can
 * die (through the ops and the signal handlers). */
int Tarq_runops_standard(void)
{
    OP *op = TQ_op;
    TQ_op = op = op->ppaddr();
    while (op) {
        if (TQ_UNLIKELY(TQ_sig_pending))
            Tarq_despatch_signals();
        TQ_op = op = op->ppaddr();
    }
    TQ_tainted = false;
    return 0;
}

static void S_write_stderr(const char *text)
{
    ssize_t w = write(2, text, strlen(text));
    (void)w;
}

/* Runs the program: INIT blocks, then the main op tree (or the op an eval
 * left to resume at).  Never returns: a normal end exits with 0. */
static void S_run_body(I32 oldscope) __attribute__((noreturn));
static void S_run_body(I32 oldscope)
{
    if (!TQ_restartop) {
        if (TQ_minus_c) {
            fprintf(stderr, "%s syntax OK\n", TQ_origfilename ? TQ_origfilename : "-");
            Tarq_my_exit(0);
        }
        if (TQ_initav)
            Tarq_call_list(oldscope, TQ_initav);
    }
    if (TQ_restartop) {
        TQ_op = TQ_restartop;
        TQ_restartop = NULL;
        TQ_runops();
    } else if (TQ_main_start) {
        if (TQ_main_cv)
            CvDEPTH(TQ_main_cv) = 1;
        TQ_op = TQ_main_start;
        TQ_runops();
    }
    Tarq_my_exit(0);
}

/* The run phase; returns the exit status. */
int tarq_run(TarqInterpreter *my_tarq)
{
    (void)my_tarq;
    const I32 oldscope = TQ_scopestack_ix;
    volatile int ret = 0;
    dJMPENV;
    int code;
    JMPENV_PUSH(code);
    switch (code) {
    case 1:
        TQ_curstackinfo->si_cxix = -1;
        /* FALLTHROUGH */
    case 0:
    redo_body:
        S_run_body(oldscope);
    case 2:
        while (TQ_scopestack_ix > oldscope)
            Tarq_pop_scope();
        FREETMPS;
        TQ_curstash = TQ_defstash;
        if (!(TQ_exit_flags & EXIT_FLAG_END_AT_DESTRUCT) && TQ_endav && !TQ_minus_c)
            Tarq_call_list(oldscope, TQ_endav);
        ret = TQ_statusvalue;
        break;
    case 3:
        if (TQ_restartop) {
            while (TQ_curstackinfo->si_prev) {
                Tarq_dounwind(-1);
                Tarq_pop_stackinfo();
            }
            goto redo_body;
        }
        S_write_stderr("panic: restartop\n");
        FREETMPS;
        ret = 1;
        break;
    }
    JMPENV_POP;
    return ret;
}

/* The name a queue's failure message uses. */
static const char *S_queue_name(AV *queue)
{
    if (queue == TQ_checkav)
        return "CHECK";
    if (queue == TQ_initav)
        return "INIT";
    if (queue == TQ_unitcheckav)
        return "UNITCHECK";
    return "END";
}

/* Runs and empties a queue of phase blocks.  A block that dies makes the
 * runner die with its message and the queue's failure text; an exit from
 * a block is passed on outward with the rest of the queue unrun. */
void Tarq_call_list(I32 oldscope, AV *paramList)
{
    const U32 oldline = TQ_curcop ? TQ_curcop->line : 0;
    dJMPENV;

    while (Tarq_av_len(paramList) >= 0) {
        CV *cv = (CV *)Tarq_av_shift(paramList);
        if (TQ_savebegin && (paramList == TQ_beginav || paramList == TQ_checkav || paramList == TQ_unitcheckav)) {
            AV **save = paramList == TQ_beginav   ? &TQ_beginav_save
                        : paramList == TQ_checkav ? &TQ_checkav_save
                                                  : &TQ_unitcheckav_save;
            Tarq_av_create_and_push(save, (SV *)cv);
        } else {
            SAVEFREESV(cv);
        }
        int ret;
        JMPENV_PUSH(ret);
        switch (ret) {
        case 0: {
            dSP;
            PUSHMARK(sp);
            PUTBACK;
            Tarq_call_sv((SV *)cv, G_EVAL | G_DISCARD);
            SV *err = Tarq_errsv();
            STRLEN len = 0;
            if (err)
                (void)SvPV(err, len);
            if (len) {
                TQ_curcop = &TQ_compiling;
                TQ_curcop->line = oldline;
                if (paramList == TQ_beginav)
                    sv_catpvs(err, "BEGIN failed--compilation aborted");
                else
                    Tarq_sv_catpvf(err, "%s failed--call queue aborted", S_queue_name(paramList));
                while (TQ_scopestack_ix > oldscope)
                    Tarq_pop_scope();
                JMPENV_POP;
                Tarq_croak("%s", SvPV_nolen(err));
            }
            break;
        }
        case 1:
            TQ_statusvalue = TQ_statusvalue_posix = 1;
            /* FALLTHROUGH */
        case 2:
            while (TQ_scopestack_ix > oldscope)
                Tarq_pop_scope();
            FREETMPS;
            TQ_curstash = TQ_defstash;
            TQ_curcop = &TQ_compiling;
            TQ_curcop->line = oldline;
            JMPENV_POP;
            Tarq_my_exit_jump();
        case 3:
            if (TQ_restartop) {
                TQ_curcop = &TQ_compiling;
                TQ_curcop->line = oldline;
                JMPENV_POP;
                if (!TQ_top_env->je_prev) {
                    S_write_stderr("panic: top_env\n");
                    _exit(1);
                }
                JMPENV_JUMP(3);
            }
            S_write_stderr("panic: restartop\n");
            FREETMPS;
            break;
        }
        JMPENV_POP;
    }
}

/* ------------------------------------------ the least of the unwinder */

/* The innermost eval context at or below startingblock, or -1. */
I32 Tarq_dopoptoeval(I32 startingblock)
{
    if (!TQ_curstackinfo)
        return -1;
    for (I32 i = startingblock; i >= 0; i--)
        if ((TQ_curstackinfo->si_cxstack[i].cx_type & 0x0f) == CXt_EVAL)
            return i;
    return -1;
}

/* Pops context entries down to cxix (all of them with -1). */
void Tarq_dounwind(I32 cxix)
{
    if (!TQ_curstackinfo)
        return;
    if (TQ_curstackinfo->si_cxix > cxix)
        TQ_curstackinfo->si_cxix = cxix < -1 ? -1 : cxix;
}

/* Pushes an eval-block context for a call made with G_EVAL, recording
 * the positions a caught error returns to, and clears $@ unless
 * G_KEEPERR. */
void Tarq_create_eval_scope(U32 flags)
{
    ENTER;
    if (TQ_curstackinfo->si_cxix + 1 > TQ_curstackinfo->si_cxmax)
        (void)Tarq_cxinc();
    const I32 ix = ++TQ_curstackinfo->si_cxix;
    context_entry *cx = &TQ_curstackinfo->si_cxstack[ix];
    memset((void *)cx, 0, sizeof *cx);
    cx->cx_type = CXt_EVAL | CXp_TRYBLOCK;
    cx->blk_gimme = (U8)(flags & G_WANT);
    cx->blk_oldsp = (I32)(TQ_stack_sp - TQ_stack_base);
    cx->blk_oldmarksp = (I32)(TQ_markstack_ptr - TQ_markstack);
    cx->blk_oldscopesp = TQ_scopestack_ix;
    cx->blk_oldsaveix = TQ_savestack_ix;
    cx->blk_oldcop = TQ_curcop;
    cx->cx_u[0] = (void *)(flags & G_FAKINGEVAL ? NULL : TQ_op ? TQ_op->next : NULL);
    if (!(flags & G_KEEPERR)) {
        SV *err = Tarq_errsv();
        if (err)
            Tarq_sv_setpvn(err, "", 0);
    }
}

/* Removes the eval-block context and its scope after a call. */
void Tarq_delete_eval_scope(void)
{
    I32 ix = Tarq_dopoptoeval(TQ_curstackinfo->si_cxix);
    if (ix < 0)
        return;
    context_entry *cx = &TQ_curstackinfo->si_cxstack[ix];
    TQ_curcop = cx->blk_oldcop;
    TQ_curstackinfo->si_cxix = ix - 1;
    LEAVE;
}

/* Delivers the fatal error msv: inside an eval it becomes $@ and the
 * innermost eval context resumes (a code-3 jump, with TQ_restartop the op
 * after the eval, NULL for a call's fake eval); outside any eval the
 * message goes to standard error and the failure exit follows.  Never
 * returns. */
void Tarq_die_where(SV *msv)
{
    const I32 cxix = TQ_curstackinfo ? Tarq_dopoptoeval(TQ_curstackinfo->si_cxix) : -1;
    if (cxix >= 0) {
        SV *err = Tarq_errsv();
        if (err)
            Tarq_sv_setsv_flags(err, msv, SV_GMAGIC);
        context_entry *cx = &TQ_curstackinfo->si_cxstack[cxix];
        TQ_curstackinfo->si_cxix = cxix;
        TQ_stack_sp = TQ_stack_base + cx->blk_oldsp;
        TQ_markstack_ptr = TQ_markstack + cx->blk_oldmarksp;
        TQ_curcop = cx->blk_oldcop;
        TQ_restartop = (OP *)cx->cx_u[0];
        /* The eval's own scope stays for Tarq_delete_eval_scope; the
         * inner ones go now. */
        while (TQ_scopestack_ix > cx->blk_oldscopesp)
            Tarq_pop_scope();
        LEAVE_SCOPE(cx->blk_oldsaveix);
        JMPENV_JUMP(3);
    }
    const int eno = errno;
    STRLEN len;
    const char *text = SvPV(msv, len);
    if (len) {
        ssize_t w = write(2, text, len);
        (void)w;
    }
    errno = eno;
    Tarq_my_failure_exit();
}
