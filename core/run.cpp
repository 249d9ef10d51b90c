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
 */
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
