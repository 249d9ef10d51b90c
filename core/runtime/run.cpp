/* The run loops, the run phase and the phase-block queues.
 *
 * Tarq_runops_standard calls op functions one after another until one
 * returns NULL, dispatching pending signals between two ops (never inside
 * one).  Tarq_runops_debug does the same with traces between the ops, as
 * the bits of TQ_debug select them, and counts executed ops per op type.  tarq_run pushes the run phase's jump frame: the program always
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
#include "tarqio_graves.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

runops_proc_t TQ_runops = Tarq_runops_standard;

static void S_debprof(const OP *o);

/* Runs ops from TQ_op until an op function returns NULL: each op function
 * gets its op, which is also stored in TQ_op before the call.  Returns 0.
 * Can die (through the ops and the signal handlers). */
int Tarq_runops_standard(void)
{
    OP *op = TQ_op;
    TQ_op = op = op->ppaddr(op);
    while (op) {
        if (TQ_UNLIKELY(TQ_sig_pending))
            Tarq_despatch_signals_op();
        TQ_op = op = op->ppaddr(op);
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

/* An error no eval catches jumps here with the contexts it came out of
 * still pushed (the exit path has popped its own): they go first, each
 * sub's entry putting its caller's pad back, so that the program's scopes
 * are left in the program's pad and not in that of the sub that died.
 * An error while they are popped comes back here and is not retried. */
static void S_unwind_contexts(void)
{
    static bool busy;
    if (busy)
        return;
    busy = true;
    while (TQ_curstackinfo && TQ_curstack != TQ_mainstack && TQ_curstackinfo->si_prev) {
        Tarq_dounwind(-1);
        Tarq_pop_stackinfo();
    }
    if (TQ_curstackinfo)
        Tarq_dounwind(-1);
    busy = false;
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
        Tarq_cx_set_top(-1);
        /* FALLTHROUGH */
    case 0:
    redo_body:
        S_run_body(oldscope);
    case 2:
        S_unwind_contexts();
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

/* ------------------------------------------------------------------------
 * The debugging run loop.  Between two ops it reports a watched word that
 * changed, lists the argument stack (TQ_debug bit 0x02, the full listing
 * with 0x100000), traces the op about to run (0x08) and counts it (0x40).
 * Statements of the debugger's own package are left out of the trace and
 * the counts unless bit 0x80000 is set.
 * ------------------------------------------------------------------------ */

char **TQ_watchaddr;
char *TQ_watchok;
U32 *TQ_profiledata;

/* Whether the statement being run is the debugger's own and is to be left
 * out. */
static bool S_in_debugger(void)
{
    return TQ_curcop && TQ_debstash && TQ_curcop->stash == TQ_debstash && !(TQ_debug & 0x80000);
}

/* Runs ops from TQ_op like the standard loop, with the traces TQ_debug
 * asks for.  Returns 0.  Can die (through the ops). */
/* The function the debugging loop runs for op: for a statement, a
 * constant, a lexical read or an arithmetic op that runs the next op
 * itself, its plain function, so that the loop sees (traces and counts)
 * each of them. */
static Tarq_ppaddr_t S_one_op(const OP *op)
{
    const Tarq_ppaddr_t f = op->ppaddr;
    if (f == Tarq_pp_nextstate_go || f == Tarq_pp_nextstate_mark)
        return Tarq_pp_nextstate;
    if (f == Tarq_pp_const_go)
        return Tarq_pp_const;
    if (f == Tarq_pp_padsv_go)
        return Tarq_pp_padsv;
    if (f == Tarq_pp_add_go || f == Tarq_pp_add_assign_go)
        return Tarq_pp_add;
    if (f == Tarq_pp_subtract_go || f == Tarq_pp_subtract_assign_go)
        return Tarq_pp_subtract;
    if (f == Tarq_pp_multiply_go || f == Tarq_pp_multiply_assign_go)
        return Tarq_pp_multiply;
    if (f == Tarq_pp_divide_go)
        return Tarq_pp_divide;
    if (f == Tarq_pp_preinc_go)
        return Tarq_pp_preinc;
    if (f == Tarq_pp_predec_go)
        return Tarq_pp_predec;
    return f;
}

int Tarq_runops_debug(void)
{
    if (!TQ_op) {
        Tarq_ck_warner_d(packWARN(WARN_DEBUGGING), "NULL OP IN RUN");
        return 0;
    }
    do {
        if (TQ_UNLIKELY(TQ_sig_pending))
            Tarq_despatch_signals_op();
        if (TQ_debug) {
            if (TQ_watchaddr && *TQ_watchaddr != TQ_watchok)
                TarqIO_printf(Tarq_TarqIO_stderr(), "WARNING: %lx changed from %lx to %lx\n",
                              (unsigned long)PTR2UV(TQ_watchaddr), (unsigned long)PTR2UV(TQ_watchok),
                              (unsigned long)PTR2UV(*TQ_watchaddr));
            if (TQ_debug & 0x02) {
                if (TQ_debug & 0x100000) {
                    TarqIO_printf(Tarq_TarqIO_stderr(), "\n");
                    Tarq_deb_stack_all();
                } else {
                    Tarq_debstack();
                }
            }
            if (TQ_debug & 0x08)
                Tarq_debop(TQ_op);
            if (TQ_debug & 0x40)
                S_debprof(TQ_op);
        }
    } while ((TQ_op = S_one_op(TQ_op)(TQ_op)));
    TQ_tainted = false;
    return 0;
}

/* The sub whose pad names the lexicals at context index ix: the nearest
 * sub or format entry at or below it, the code being compiled for a string
 * eval, else the main program's (on the main stack only). */
static CV *S_deb_curcv(I32 ix)
{
    for (; ix >= 0; ix--) {
        const context_entry *cx = &cxstack[ix];
        if (CxTYPE(cx) == CXt_SUB)
            return cx->u.sub.cv;
        if (CxTYPE(cx) == CXt_FORMAT)
            return cx->u.format.cv;
        if (CxTYPE(cx) == CXt_EVAL && !CxTRYBLOCK(cx))
            return cx->u.eval.cv ? cx->u.eval.cv : TQ_compcv;
    }
    return TQ_curstack == TQ_mainstack ? TQ_main_cv : NULL;
}

/* One trace line for an op: its name (for the debugging output) and, on
 * standard error, its operand: a constant's summary, a glob's name or a
 * lexical's name.  Returns 0. */
I32 Tarq_debop(const OP *o)
{
    if (S_in_debugger())
        return 0;
    Tarq_deb("%s", OP_NAME(o));
    TarqIO *err = Tarq_TarqIO_stderr();
    switch (o->type) {
    case OP_CONST:
    case OP_HINTSEVAL:
        TarqIO_printf(err, "(%s)", Tarq_sv_peek(cSVOPx_sv(o)));
        break;
    case OP_GVSV:
    case OP_GV: {
        GV *gv = (GV *)cSVOPx_sv(o);
        if (gv && isGV_with_GP(gv)) {
            SV *name = Tarq_sv_newmortal();
            Tarq_gv_fullname4(name, gv, NULL, true);
            TarqIO_printf(err, "(%s)", SvPV_nolen(name));
        } else {
            TarqIO_printf(err, "(NULL)");
        }
        break;
    }
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV: {
        CV *cv = S_deb_curcv(cxstack_ix);
        SV *name = NULL;
        if (cv && CvPADLIST(cv)) {
            AV *names = PadlistNAMES(CvPADLIST(cv));
            if (names && (SSize_t)o->targ <= AvFILLp(names))
                name = AvARRAY(names)[o->targ];
        }
        if (name && SvPOK(name))
            TarqIO_printf(err, "(%s)", SvPVX(name));
        else
            TarqIO_printf(err, "[%lu]", (unsigned long)o->targ);
        break;
    }
    default:
        break;
    }
    TarqIO_printf(err, "\n");
    return 0;
}

/* Starts watching the word at addr: every op run by the debugging loop
 * after it changes reports the change. */
void Tarq_watch(char **addr)
{
    TQ_watchaddr = addr;
    TQ_watchok = *addr;
    TarqIO_printf(Tarq_TarqIO_stderr(), "WATCHING, %lx is currently %lx\n", (unsigned long)PTR2UV(addr),
                  (unsigned long)PTR2UV(TQ_watchok));
}

/* Counts one executed op of o's type. */
static void S_debprof(const OP *o)
{
    if (S_in_debugger())
        return;
    if (!TQ_profiledata)
        Newxz(TQ_profiledata, TQ_maxo, U32);
    ++TQ_profiledata[o->type];
}

/* Prints the count of each op type that ran, in op-number order. */
void Tarq_debprofdump(void)
{
    if (!TQ_profiledata)
        return;
    for (unsigned i = 0; i < TQ_maxo; i++)
        if (TQ_profiledata[i])
            TarqIO_printf(Tarq_TarqIO_stderr(), "%5lu %s\n", (unsigned long)TQ_profiledata[i], TQ_op_name[i]);
}
