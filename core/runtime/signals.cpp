/* Signals.  The system-level handler Tarq_csighandler normally only counts
 * a delivery: TQ_psig_pend[sig] and TQ_sig_pending go up, nothing else is
 * touched, and the language handler runs later from a safe point (the run
 * loop between two ops, I/O retries, waits) through
 * Tarq_despatch_signals, with that signal blocked while it runs.  A signal
 * delivered several times between two safe points runs its handler once.
 * SIGILL, SIGBUS and SIGSEGV, and every signal under TARQ_SIGNALS=unsafe,
 * run the handler at once.
 *
 * When 120 deliveries are pending the handler does not die from inside
 * the asynchronous context (which could be in the middle of malloc or of
 * any half-done update): it records the overflow, and the next safe point
 * dies with the same message.
 *
 * The name table is this system's: every number below NSIG gets a name
 * ("NUMnn" where the system has none, RTMIN and RTMAX at the real-time
 * bounds), followed by the aliases IOT, CLD and POLL. */
#include "tarq/tarq.h"
#include "pending.h"
#include "scope_inline.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define TARQ_SIG_PENDING_MAX 120

constinit volatile sig_atomic_t TQ_sig_pending = 0;
constinit volatile sig_atomic_t TQ_cx_limit = -1;
volatile sig_atomic_t TQ_sig_overflow = 0;
volatile sig_atomic_t *TQ_psig_pend;
SV **TQ_psig_ptr;
SV **TQ_psig_name;
U32 TQ_signals;
Sighandler_t TQ_sighandlerp = Tarq_sighandler;
Sighandler_t TQ_csighandlerp = Tarq_csighandler;
const char *TQ_sig_name[TARQ_SIG_SLOTS + 4];
int TQ_sig_num[TARQ_SIG_SLOTS + 4];

namespace {
struct signame {
    const char *name;
    int num;
};
}

/* The names this system gives; numbers without one are named NUMnn. */
static const signame S_sysnames[] = {
    {"HUP", SIGHUP},       {"INT", SIGINT},       {"QUIT", SIGQUIT},   {"ILL", SIGILL},
    {"TRAP", SIGTRAP},     {"ABRT", SIGABRT},     {"BUS", SIGBUS},     {"FPE", SIGFPE},
    {"KILL", SIGKILL},     {"USR1", SIGUSR1},     {"SEGV", SIGSEGV},   {"USR2", SIGUSR2},
    {"PIPE", SIGPIPE},     {"ALRM", SIGALRM},     {"TERM", SIGTERM},   {"STKFLT", SIGSTKFLT},
    {"CHLD", SIGCHLD},     {"CONT", SIGCONT},     {"STOP", SIGSTOP},   {"TSTP", SIGTSTP},
    {"TTIN", SIGTTIN},     {"TTOU", SIGTTOU},     {"URG", SIGURG},     {"XCPU", SIGXCPU},
    {"XFSZ", SIGXFSZ},     {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},   {"WINCH", SIGWINCH},
    {"IO", SIGIO},         {"PWR", SIGPWR},       {"SYS", SIGSYS},
};

/* Storage for the NUMnn names (at most three digits each). */
static char S_numnames[TARQ_SIG_SLOTS][16]; /* "NUM" and any int */

/* Fills TQ_sig_name and TQ_sig_num (once) and, when missing, the
 * per-signal tables.  Does not die. */
void Tarq_init_signal_tables(void)
{
    if (!TQ_sig_name[0]) {
        TQ_sig_name[0] = "ZERO";
        TQ_sig_num[0] = 0;
        for (int i = 1; i < TARQ_SIG_SLOTS; i++) {
            const char *name = NULL;
            for (const signame &s : S_sysnames)
                if (s.num == i && !name)
                    name = s.name;
            if (!name && i == SIGRTMIN)
                name = "RTMIN";
            if (!name && i == SIGRTMAX)
                name = "RTMAX";
            if (!name) {
                snprintf(S_numnames[i], sizeof S_numnames[i], "NUM%d", i);
                name = S_numnames[i];
            }
            TQ_sig_name[i] = name;
            TQ_sig_num[i] = i;
        }
        TQ_sig_name[TARQ_SIG_SLOTS] = "IOT";
        TQ_sig_num[TARQ_SIG_SLOTS] = SIGIOT;
        TQ_sig_name[TARQ_SIG_SLOTS + 1] = "CLD";
        TQ_sig_num[TARQ_SIG_SLOTS + 1] = SIGCHLD;
        TQ_sig_name[TARQ_SIG_SLOTS + 2] = "POLL";
        TQ_sig_num[TARQ_SIG_SLOTS + 2] = SIGPOLL;
        TQ_sig_name[TARQ_SIG_SLOTS + 3] = NULL;
        TQ_sig_num[TARQ_SIG_SLOTS + 3] = 0;
    }
    if (!TQ_psig_pend) {
        TQ_psig_pend = (volatile sig_atomic_t *)Tarq_safesyscalloc(TARQ_SIG_SLOTS, sizeof(sig_atomic_t));
        Newxz(TQ_psig_ptr, TARQ_SIG_SLOTS, SV *);
        Newxz(TQ_psig_name, TARQ_SIG_SLOTS, SV *);
    }
}

/* Frees the per-signal tables and the values they hold. */
void Tarq_free_signal_tables(void)
{
    if (!TQ_psig_pend)
        return;
    for (int i = 0; i < TARQ_SIG_SLOTS; i++) {
        SvREFCNT_dec(TQ_psig_ptr[i]);
        SvREFCNT_dec(TQ_psig_name[i]);
    }
    Safefree(TQ_psig_ptr);
    Safefree(TQ_psig_name);
    Tarq_safesysfree((void *)TQ_psig_pend);
    TQ_psig_pend = NULL;
    TQ_psig_ptr = TQ_psig_name = NULL;
}

/* The number of a signal name (first match), -1 when unknown. */
int Tarq_whichsig(const char *sig)
{
    if (!TQ_sig_name[0])
        Tarq_init_signal_tables();
    for (int i = 0; TQ_sig_name[i]; i++)
        if (strcmp(sig, TQ_sig_name[i]) == 0)
            return TQ_sig_num[i];
    return -1;
}

/* The handler installed for every handled signal.  Async-signal-safe in
 * deferred mode: it only increments counters. */
void Tarq_csighandler(int sig)
{
    Tarq_csighandler_info(sig, NULL, NULL);
}

/* The same as the system calls it, with the signal information, which
 * reaches a language handler that runs at once. */
void Tarq_csighandler_info(int sig, siginfo_t *info, void *uap)
{
    if (sig == SIGILL || sig == SIGBUS || sig == SIGSEGV || (TQ_signals & TARQ_SIGNALS_UNSAFE_FLAG)) {
        if (TQ_sighandlerp == Tarq_sighandler)
            Tarq_sighandler_info(sig, info, uap);
        else
            TQ_sighandlerp(sig);
        return;
    }
    if (!TQ_psig_pend || sig <= 0 || sig >= TARQ_SIG_SLOTS)
        return;
    TQ_psig_pend[sig] = TQ_psig_pend[sig] + 1;
    TQ_sig_pending = TQ_sig_pending + 1;
    TQ_cx_limit = -1; /* (after the count: see TQ_cx_limit) */
    if (TQ_sig_pending >= TARQ_SIG_PENDING_MAX)
        TQ_sig_overflow = 1;
}

/* Runs the handler of every pending signal once, in ascending order, each
 * with its signal blocked.  Dies when the pending count overflowed, and
 * when a handler dies. */
void Tarq_despatch_signals(void)
{
    TQ_sig_pending = 0;
    Tarq_cx_limit_sync();
    if (TQ_sig_overflow) {
        TQ_sig_overflow = 0;
        /* The counted deliveries stay pending for the next safe point. */
        Tarq_sig_raise();
        Tarq_croak("Maximal count of pending signals (%lu) exceeded", (unsigned long)TARQ_SIG_PENDING_MAX);
    }
    if (!TQ_psig_pend)
        return;
    Tarq_hold_statement_values();
    for (int sig = 1; sig < TARQ_SIG_SLOTS; sig++) {
        if (!TQ_psig_pend[sig])
            continue;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        TQ_psig_pend[sig] = 0;
        sigprocmask(SIG_BLOCK, &set, NULL);
        TQ_sighandlerp(sig);
        sigprocmask(SIG_UNBLOCK, &set, NULL);
    }
}

/* Writes a message where the STDERR handle would take it. */
static void S_sig_message(const char *text)
{
    ssize_t w = write(2, text, strlen(text));
    (void)w;
}

/* Runs the language handler of one signal on a run level of its own,
 * trapping its errors; a handler that died makes this die again with $@
 * after unblocking the signal.  With no handler set the process exits
 * with the signal number. */
void Tarq_sighandler(int sig)
{
    Tarq_sighandler_info(sig, NULL, NULL);
}

/* Pushes the extra handler arguments of a signal installed with
 * SA_SIGINFO: a reference to a hash of its number and code, and the raw
 * information record. */
static void S_push_siginfo(int sig, const siginfo_t *info)
{
    struct sigaction oact;
    if (!info || sigaction(sig, NULL, &oact) != 0 || !(oact.sa_flags & SA_SIGINFO))
        return;
    HV *const hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    (void)Tarq_hv_store(hv, "signo", 5, Tarq_newSViv(info->si_signo), 0);
    (void)Tarq_hv_store(hv, "code", 4, Tarq_newSViv(info->si_code), 0);
    dSP;
    EXTEND(sp, 2);
    PUSHs(Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)hv)));
    PUSHs(Tarq_sv_2mortal(Tarq_newSVpvn((const char *)info, sizeof *info)));
    PUTBACK;
}

/* The name of a handler for the not-defined warning: the glob's
 * effective name, the sub's glob name, or "__ANON__". */
static const char *S_handler_name(SV *handler, CV *cv)
{
    if (isGV_with_GP(handler)) {
        GV *const egv = GvEGV((GV *)handler) ? GvEGV((GV *)handler) : (GV *)handler;
        return GvNAME(egv);
    }
    if (cv && CvGV(cv) && GvNAME_HEK(CvGV(cv)))
        return GvNAME(CvGV(cv));
    return "__ANON__";
}

/* Gives back the stack slots a handler run reserved above the interrupted
 * code's (flags as Tarq_sighandler_info sets them) and makes myop the
 * running op again. */
/* Run when an unwinding (exit from the handler, a die past it) leaves the
 * handler's scope: drops the words reserved below the entry calling it,
 * which are not save records. */
static void S_unwind_handler_stack(void *)
{
    TQ_savestack_ix -= 5;
}

/* The clean-up after the handler: the reserved words and the entry above
 * them go without running it (savestack_ix is the index before them). */
static void S_release_reserve(U32 flags, OP *myop, I32 savestack_ix)
{
    if (flags & 1)
        TQ_savestack_ix = savestack_ix;
    if (flags & 4)
        TQ_markstack_ptr--;
    if (flags & 16)
        TQ_scopestack_ix--;
    TQ_op = myop;
}

void Tarq_sighandler_info(int sig, siginfo_t *info, void *uap)
{
    (void)uap;
    OP *const myop = TQ_op;
    SV *handler = TQ_psig_ptr && sig > 0 && sig < TARQ_SIG_SLOTS ? TQ_psig_ptr[sig] : NULL;
    const char *name = sig >= 0 && sig < TARQ_SIG_SLOTS && TQ_sig_name[sig] ? TQ_sig_name[sig] : "UNKNOWN";
    if (!handler) {
        char buf[128];
        snprintf(buf, sizeof buf, "Signal SIG%s received, but no signal handler set.\n", name);
        S_sig_message(buf);
        exit(sig);
    }

    /* Keep the interrupted code's stacks intact (it may be in the middle
     * of a push): reserve slots above what it uses. */
    U32 flags = 0;
    if (TQ_savestack_ix + 15 <= TQ_savestack_max)
        flags |= 1;
    if (TQ_markstack_ptr < TQ_markstack_max - 2)
        flags |= 4;
    if (TQ_scopestack_ix < TQ_scopestack_max - 3)
        flags |= 16;
    const I32 savestack_ix = TQ_savestack_ix;
    if (flags & 1) {
        TQ_savestack_ix += 5;
        SAVEDESTRUCTOR_X(S_unwind_handler_stack, nullptr);
    }
    if (flags & 4)
        TQ_markstack_ptr++;
    /* the reserved scope reads as one opened here, should an unwinding
     * past the handler (exit) pop it */
    if (flags & 16)
        TQ_scopestack[TQ_scopestack_ix++] = savestack_ix;

    CV *cv = NULL;
    if (SvTYPE(handler) == SVt_PVCV)
        cv = (CV *)handler;
    else if (SvROK(handler) && SvTYPE(SvRV(handler)) == SVt_PVCV)
        cv = (CV *)SvRV(handler);
    else {
        HV *stash;
        GV *gv;
        cv = Tarq_sv_2cv(handler, &stash, &gv, GV_ADD);
    }

    if (!cv || (!CvISXSUB(cv) && !CvROOT(cv))) {
        Tarq_ck_warner(packWARN(WARN_SIGNAL), "SIG%s handler \"%s\" not defined.\n", name,
                       S_handler_name(handler, cv));
    } else {
        SV *arg = TQ_psig_name && TQ_psig_name[sig] ? Tarq_sv_mortalcopy(TQ_psig_name[sig])
                                                    : Tarq_sv_2mortal(Tarq_newSVpv(name, 0));
        Tarq_push_stackinfo(TARQSI_SIGNAL);
        {
            dSP;
            PUSHMARK(sp);
            XPUSHs(arg);
            PUTBACK;
        }
        S_push_siginfo(sig, info);
        Tarq_call_sv((SV *)cv, G_DISCARD | G_EVAL);
        Tarq_pop_stackinfo();
        SV *err = Tarq_errsv();
        if (err && SvTRUE(err)) {
            S_release_reserve(flags, myop, savestack_ix);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, sig);
            sigprocmask(SIG_UNBLOCK, &set, NULL);
            Tarq_croak("%s", SvPV_nolen(err));
        }
    }
    S_release_reserve(flags, myop, savestack_ix);
}

/* ------------------------------------------------- %SIG element magic */

SV *TQ_diehook;
SV *TQ_warnhook;

/* The key of an element's record: its owned name or its key value. */
static const char *S_sig_key(const MAGIC *mg, STRLEN *lenp)
{
    if (mg->mg_len == HEf_SVKEY)
        return SvPV((SV *)mg->mg_ptr, *lenp);
    *lenp = mg->mg_ptr ? strlen(mg->mg_ptr) : 0;
    return mg->mg_ptr ? mg->mg_ptr : "";
}

/* The signal number of an element, cached in the record's private field
 * (0: not looked up yet; a negative number: not a signal). */
static I32 S_sig_number(MAGIC *mg, const char *key)
{
    I32 i = (I16)mg->mg_private;
    if (!i) {
        i = Tarq_whichsig(key);
        mg->mg_private = (U16)(I16)i;
    }
    return i;
}

/* Reading $SIG{NAME}: the stored handler, or what the process does with
 * the signal now ("IGNORE" or undef), which is then remembered. */
int Tarq_magic_getsig(SV *sv, MAGIC *mg)
{
    STRLEN len;
    const char *key = S_sig_key(mg, &len);
    const I32 i = S_sig_number(mg, key);
    if (i > 0 && i < TARQ_SIG_SLOTS && TQ_psig_ptr) {
        if (TQ_psig_ptr[i]) {
            Tarq_sv_setsv_flags(sv, TQ_psig_ptr[i], SV_GMAGIC);
        } else {
            if (Tarq_rsignal_state(i) == SIG_IGN)
                Tarq_sv_setpv(sv, "IGNORE");
            else
                Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
            TQ_psig_ptr[i] = SvREFCNT_inc(sv);
            SvTEMP_off(sv);
        }
    }
    return 0;
}

/* Restores the signal mask saved in the string of a value (a scope-exit
 * destructor). */
static void S_restore_sigmask(void *p)
{
    SV *save_sv = (SV *)p;
    sigprocmask(SIG_SETMASK, (sigset_t *)SvPVX(save_sv), NULL);
}

/* Setting (sv non-NULL) or deleting (sv NULL) $SIG{NAME}: keeps the
 * handler tables and the process's disposition in step; "__DIE__" and
 * "__WARN__" set the hooks.  Dies for an unknown hook name. */
int Tarq_magic_setsig(SV *sv, MAGIC *mg)
{
    STRLEN len;
    const char *key = S_sig_key(mg, &len);
    I32 i = 0;
    SV **svp = NULL;
    SV *to_dec = NULL;
    sigset_t set, save;

    if (*key == '_') {
        if (strcmp(key, "__DIE__") == 0)
            svp = &TQ_diehook;
        else if (strcmp(key, "__WARN__") == 0 && (sv || TQ_warnhook != &TQ_sv_placeholder))
            svp = &TQ_warnhook;
        else if (sv)
            Tarq_croak("No such hook: %s", key);
        if (svp && *svp) {
            if (*svp != &TQ_sv_placeholder)
                to_dec = *svp;
            *svp = NULL;
        }
    } else {
        i = S_sig_number(mg, key);
        if (i <= 0 || i >= TARQ_SIG_SLOTS) {
            if (sv)
                Tarq_ck_warner(packWARN(WARN_SIGNAL), "No such signal: SIG%s", key);
            return 0;
        }
        if (!TQ_psig_ptr)
            Tarq_init_signal_tables();
        sigemptyset(&set);
        sigaddset(&set, i);
        sigprocmask(SIG_BLOCK, &set, &save);
        ENTER;
        SV *save_sv = Tarq_newSVpvn((const char *)&save, sizeof save);
        SAVEFREESV(save_sv);
        SAVEDESTRUCTOR_X(S_restore_sigmask, save_sv);
        if (TQ_sig_pending)
            Tarq_despatch_signals();
        to_dec = TQ_psig_ptr[i];
        if (sv) {
            TQ_psig_ptr[i] = SvREFCNT_inc(sv);
            SvTEMP_off(sv);
            if (!TQ_psig_name[i]) {
                TQ_psig_name[i] = Tarq_newSVpvn(key, len);
                SvREADONLY_on(TQ_psig_name[i]);
            }
        } else {
            SvREFCNT_dec(TQ_psig_name[i]);
            TQ_psig_name[i] = NULL;
            TQ_psig_ptr[i] = NULL;
        }
    }

    if (sv && (SvTYPE(sv) == SVt_PVGV || SvROK(sv))) {
        if (i)
            Tarq_rsignal(i, TQ_csighandlerp);
        else if (svp)
            *svp = SvREFCNT_inc(sv);
    } else {
        const char *s = NULL;
        STRLEN slen = 0;
        if (sv && SvOK(sv))
            s = SvPV_force(sv, slen);
        if (s && strcmp(s, "IGNORE") == 0) {
            if (i)
                Tarq_rsignal(i, SIG_IGN);
        } else if (!s || slen == 0 || strcmp(s, "DEFAULT") == 0) {
            if (i)
                Tarq_rsignal(i, SIG_DFL);
        } else {
            /* A sub name: unqualified names are in main. */
            if (!memchr(s, ':', slen) && !memchr(s, '\'', slen)) {
                SV *full = Tarq_newSVpvf("main::%s", s);
                Tarq_sv_setsv_flags(sv, full, 0);
                SvREFCNT_dec(full);
            }
            if (i)
                Tarq_rsignal(i, TQ_csighandlerp);
            else if (svp)
                *svp = SvREFCNT_inc(sv);
        }
    }
    if (i)
        LEAVE;
    SvREFCNT_dec(to_dec);
    return 0;
}

/* Deleting $SIG{NAME}: back to the default, and the element loses its
 * signal magic. */
int Tarq_magic_clearsig(SV *sv, MAGIC *mg)
{
    Tarq_magic_setsig(NULL, mg);
    return Tarq_sv_unmagic(sv, 's');
}
