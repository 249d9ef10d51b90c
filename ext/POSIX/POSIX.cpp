// The compiled half of POSIX: the functions of the system library's
// POSIX interface that the core language lacks, the classes
// POSIX::SigSet and POSIX::Termios over the system's records, and the
// POSIX constants (proxy constants of the stash, with the values computed
// when the module loads).
#include "tarq/tarq.h"

#include "constants.inc"

#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <float.h>
#include <locale.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

// Not declared under the feature set the interface is compiled with.
extern "C" char *cuserid(char *s);

namespace {

// Both names serve twice: new_record blesses with them, and sigset_of, termios_of and exact_sigset
// check arguments against them. A change here alters what the constructors make and what the
// methods accept at once.
constexpr const char SIGSET_CLASS[] = "POSIX::SigSet";
constexpr const char TERMIOS_CLASS[] = "POSIX::Termios";

// Argument n (from 0) of the call whose first slot is ax.
inline SV *arg(I32 ax, I32 n)
{
    return Tarq_xs_arg(ax, n);
}

// The argument conversions of the module: ids, modes and times are
// taken as numbers.
inline IV iv_arg(I32 ax, I32 n)
{
    return SvIV(arg(ax, n));
}
inline UV uv_arg(I32 ax, I32 n)
{
    return SvUV(arg(ax, n));
}
inline NV nv_arg(I32 ax, I32 n)
{
    return SvNV(arg(ax, n));
}
inline const char *pv_arg(I32 ax, I32 n)
{
    return SvPV_nolen(arg(ax, n));
}

// Gives back the status form of r.
inline void return_status(I32 ax, IV r)
{
    // Used where the C call signals failure by -1. Functions whose raw number matters, such as
    // lseek or ismember, return it directly instead.
    Tarq_xs_result(ax, Tarq_xs_status(r));
}

// Puts the values of list in the result slots from ax on (count of them).
void return_list(I32 ax, SV *const *list, I32 count)
{
    // sp starts one slot below the first result, because EXTEND makes room above the pointer it is
    // given. With ax 5 and count 2 it points at slot 4, and the results fill slots 5 and 6.
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, count);
    // The slots are addressed from TQ_stack_base afresh rather than through a pointer taken
    // earlier, so the writes stay right even if making room moved the stack.
    for (I32 i = 0; i < count; i++)
        TQ_stack_base[ax + i] = list[i];
    // The stack pointer ends on the last result, which is how the caller learns how many there
    // are. In the example above that is 5 + 2 - 1 = slot 6.
    TQ_stack_sp = TQ_stack_base + ax + count - 1;
}

// A new object of class holding a fresh record of size bytes (zeroed).
SV *new_record(const char *cls, size_t size, void **rec)
{
    *rec = Tarq_safesyscalloc(1, size);
    // From here the object owns the record: its integer value is the record's address, and the
    // DESTROY of the class frees it with Tarq_safesysfree, the counterpart of the allocator used
    // above.
    return Tarq_sv_setref_pv(Tarq_sv_newmortal(), cls, *rec);
}

// The pointer returned is borrowed. The record still belongs to the object behind sv, so callers
// use it at once and do not free it. func and param name the calling function and its argument.
sigset_t *sigset_of(SV *sv, const char *func, const char *param)
{
    return (sigset_t *)Tarq_xs_live_object(sv, func, param, SIGSET_CLASS);
}

// Works as sigset_of does, with the parameter name fixed because all the Termios methods call
// their object termios_ref.
struct termios *termios_of(SV *sv, const char *func)
{
    return (struct termios *)Tarq_xs_live_object(sv, func, "termios_ref", TERMIOS_CLASS);
}

// The set of an optional argument that must be exactly a POSIX::SigSet
// when it is defined (NULL when it is not).
sigset_t *exact_sigset(SV *sv, const char *what)
{
    // An undefined argument becomes NULL, which sigprocmask understands as "no set given", so
    // scripts can leave out either set by passing undef.
    if (!SvOK(sv))
        return NULL;
    // This test must come before the address is read: SvRV needs a reference, and the integer
    // behind it is a record's address only for an object of this class.
    if (!Tarq_sv_isa(sv, SIGSET_CLASS))
        Tarq_croak("%s is not of type POSIX::SigSet", what);
    return INT2PTR(sigset_t *, SvIV(SvRV(sv)));
}

} // namespace

// ---------------------------------------------------------------- SigSet

// POSIX::SigSet::new(packname, sig ...): a set of the given signals.
static void XS_POSIX__SigSet_new(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, "", &items);
    // The functions here that take two or more arguments make this call before converting the
    // first one; those of a single argument go without it. Keep to that when adding a function.
    Tarq_xs_hold_args(ax, items);
    // The class name is converted to a string and then dropped. The object is blessed into
    // POSIX::SigSet whatever name was passed.
    if (items > 0)
        (void)SvPV_nolen(arg(ax, 0));
    void *rec;
    // The record gets its owner before the signal numbers are converted, so a conversion that dies
    // leaves no record without an object to free it.
    SV *obj = new_record(SIGSET_CLASS, sizeof(sigset_t), &rec);
    sigset_t *set = (sigset_t *)rec;
    // A zeroed record is not yet a valid set by the POSIX rules; sigaddset may only be used on a
    // set that sigemptyset or sigfillset has initialised.
    sigemptyset(set);
    // Slot 0 is the class name, so signals start at 1. The result of sigaddset is dropped, so a
    // number that is no signal is skipped without notice: the list 2, 9999 gives a set holding
    // signal 2 alone.
    for (I32 i = 1; i < items; i++)
        (void)sigaddset(set, (int)iv_arg(ax, i));
    Tarq_xs_result(ax, obj);
}

// Ends the life that new_record began: the record is taken from the object and freed, and nothing
// is returned.
static void XS_POSIX__SigSet_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sigset", NULL);
    Tarq_safesysfree(Tarq_xs_object_take(arg(ax, 0), "POSIX::SigSet::DESTROY", "sigset", SIGSET_CLASS));
    Tarq_xs_return_empty(ax);
}

// addset and delset (sigset, sig): status results.
static void sigset_change(CV *cv, const char *func, int (*op)(sigset_t *, int))
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "sigset, sig", NULL);
    Tarq_xs_hold_args(ax, 2);
    // The number is converted first and the record's address fetched last, so nothing that a
    // conversion runs can come between the address and its use. The Termios methods keep the same
    // order.
    const int sig = (int)iv_arg(ax, 1);
    sigset_t *set = sigset_of(arg(ax, 0), func, "sigset");
    // op is the C library function itself, which gives 0, or -1 with errno EINVAL for a number
    // that is no valid signal.
    return_status(ax, op(set, sig));
}

static void XS_POSIX__SigSet_addset(CV *cv)
{
    sigset_change(cv, "POSIX::SigSet::addset", sigaddset);
}

static void XS_POSIX__SigSet_delset(CV *cv)
{
    sigset_change(cv, "POSIX::SigSet::delset", sigdelset);
}

// The common body of emptyset and fillset. Both rewrite the record in place, so the script's
// object changes and only the status comes back.
static void sigset_whole(CV *cv, const char *func, int (*op)(sigset_t *))
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sigset", NULL);
    return_status(ax, op(sigset_of(arg(ax, 0), func, "sigset")));
}

static void XS_POSIX__SigSet_emptyset(CV *cv)
{
    sigset_whole(cv, "POSIX::SigSet::emptyset", sigemptyset);
}

static void XS_POSIX__SigSet_fillset(CV *cv)
{
    sigset_whole(cv, "POSIX::SigSet::fillset", sigfillset);
}

// Hands back the raw answer of sigismember as a plain integer: 1 for a member, 0 for none, and -1
// for an invalid signal number. It does not go through return_status, so 0 stays an ordinary 0.
static void XS_POSIX__SigSet_ismember(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "sigset, sig", NULL);
    Tarq_xs_hold_args(ax, 2);
    const int sig = (int)iv_arg(ax, 1);
    Tarq_xs_return_iv(ax, sigismember(sigset_of(arg(ax, 0), "POSIX::SigSet::ismember", "sigset"), sig));
}

// --------------------------------------------------------------- Termios

static void XS_POSIX__Termios_new(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, "", &items);
    Tarq_xs_hold_args(ax, items);
    if (items > 0)
        (void)SvPV_nolen(arg(ax, 0));
    void *rec;
    // The record starts as zeros and not as the settings of a terminal. Scripts should call
    // getattr before changing single words, or setattr would send the zeros left in the other
    // fields.
    Tarq_xs_result(ax, new_record(TERMIOS_CLASS, sizeof(struct termios), &rec));
}

static void XS_POSIX__Termios_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "termios_ref", NULL);
    Tarq_safesysfree(Tarq_xs_object_take(arg(ax, 0), "POSIX::Termios::DESTROY", "termios_ref", TERMIOS_CLASS));
    Tarq_xs_return_empty(ax);
}

// getattr(termios_ref, fd = 0)
static void XS_POSIX__Termios_getattr(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "termios_ref, fd = 0", &items);
    Tarq_xs_hold_args(ax, items);
    // Without a descriptor the call works on 0, standard input.
    const int fd = items > 1 ? (int)iv_arg(ax, 1) : 0;
    struct termios *t = termios_of(arg(ax, 0), "POSIX::Termios::getattr");
    // Fills the object's own record, so the readers below see the terminal's settings from here
    // on. A descriptor that is not a terminal gives the failure status, with errno ENOTTY.
    return_status(ax, tcgetattr(fd, t));
}

// setattr(termios_ref, fd = 0, optional_actions = 0)
static void XS_POSIX__Termios_setattr(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 3, "termios_ref, fd = 0, optional_actions = 0", &items);
    Tarq_xs_hold_args(ax, items);
    const int fd = items > 1 ? (int)iv_arg(ax, 1) : 0;
    // The default 0 is TCSANOW on Linux: the change takes effect without waiting for pending
    // output.
    const int actions = items > 2 ? (int)iv_arg(ax, 2) : 0;
    struct termios *t = termios_of(arg(ax, 0), "POSIX::Termios::setattr");
    // This is the step that carries the record to the terminal; the set methods below change only
    // the copy in memory. tcsetattr reports success if it could make any of the changes, so a
    // caller who needs them all must read the settings back.
    return_status(ax, tcsetattr(fd, actions, t));
}

// The readers of one word: alias index 0 to 5 for ispeed, ospeed,
// iflag, oflag, cflag, lflag.
static void XS_POSIX__Termios_getword(CV *cv)
{
    // The order of names must match the cases of the switch below and the getters list in
    // boot_POSIX, since the position in that list becomes the alias index.
    static const char *const names[] = {"POSIX::Termios::getispeed", "POSIX::Termios::getospeed",
                                        "POSIX::Termios::getiflag",  "POSIX::Termios::getoflag",
                                        "POSIX::Termios::getcflag",  "POSIX::Termios::getlflag"};
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = Tarq_xs_args(cv, 1, 1, "termios_ref", NULL);
    struct termios *t = termios_of(arg(ax, 0), names[ix]);
    IV v = 0;
    switch (ix) {
    // The speeds are read through the library because where a termios keeps them is up to the
    // system. The result is a speed_t code to compare with constants such as B9600, not
    // necessarily a rate in bits per second.
    case 0: v = (IV)cfgetispeed(t); break;
    case 1: v = (IV)cfgetospeed(t); break;
    case 2: v = (IV)t->c_iflag; break;
    case 3: v = (IV)t->c_oflag; break;
    case 4: v = (IV)t->c_cflag; break;
    default: v = (IV)t->c_lflag; break;
    }
    Tarq_xs_return_iv(ax, v);
}

// The writers: alias index 0 to 5 for ispeed, ospeed (status results)
// and iflag, oflag, cflag, lflag (no result).
static void XS_POSIX__Termios_setword(CV *cv)
{
    static const char *const names[] = {"POSIX::Termios::setispeed", "POSIX::Termios::setospeed",
                                        "POSIX::Termios::setiflag",  "POSIX::Termios::setoflag",
                                        "POSIX::Termios::setcflag",  "POSIX::Termios::setlflag"};
    // Indexed by the alias number like names, so that a call with the wrong number of arguments
    // shows the parameter name of the method actually called.
    static const char *const usage[] = {"termios_ref, speed", "termios_ref, speed", "termios_ref, iflag",
                                        "termios_ref, oflag", "termios_ref, cflag", "termios_ref, lflag"};
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = Tarq_xs_args(cv, 2, 2, usage[ix], NULL);
    Tarq_xs_hold_args(ax, 2);
    const IV v = iv_arg(ax, 1);
    struct termios *t = termios_of(arg(ax, 0), names[ix]);
    switch (ix) {
    // The two speed setters can fail, so they return a status and leave at once. The plain word
    // assignments cannot fail and fall through to the empty return at the end.
    case 0: return_status(ax, cfsetispeed(t, (speed_t)v)); return;
    case 1: return_status(ax, cfsetospeed(t, (speed_t)v)); return;
    // These assignments change the record alone; no terminal is touched until setattr is called
    // with this object.
    case 2: t->c_iflag = (tcflag_t)v; break;
    case 3: t->c_oflag = (tcflag_t)v; break;
    case 4: t->c_cflag = (tcflag_t)v; break;
    default: t->c_lflag = (tcflag_t)v; break;
    }
    Tarq_xs_return_empty(ax);
}

static void XS_POSIX__Termios_getcc(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "termios_ref, ccix", NULL);
    Tarq_xs_hold_args(ax, 2);
    // The subscript is taken as unsigned, so that one comparison with NCCS covers both ends: -1
    // turns into a huge number and is refused like any other subscript past the table.
    const UV ix = uv_arg(ax, 1);
    struct termios *t = termios_of(arg(ax, 0), "POSIX::Termios::getcc");
    // Comes after the object check, so a wrong object is reported before a wrong subscript. Valid
    // subscripts run from 0 to NCCS - 1.
    if (ix >= NCCS)
        Tarq_croak("Bad getcc subscript");
    Tarq_xs_return_iv(ax, t->c_cc[ix]);
}

static void XS_POSIX__Termios_setcc(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "termios_ref, ccix, cc", NULL);
    Tarq_xs_hold_args(ax, 3);
    const UV ix = uv_arg(ax, 1);
    const IV cc = iv_arg(ax, 2);
    struct termios *t = termios_of(arg(ax, 0), "POSIX::Termios::setcc");
    // Must stand before the store below, since c_cc is a fixed array inside the record and a
    // larger subscript would write past it.
    if (ix >= NCCS)
        Tarq_croak("Bad setcc subscript");
    // cc_t is an unsigned char, so only the low eight bits are kept: 300 is stored as 44.
    t->c_cc[ix] = (cc_t)cc;
    Tarq_xs_return_empty(ax);
}

// --------------------------------------------------------------- signals

namespace {

// The scope-exit step of sigaction: the process mask back as it was.
void restore_sigmask(void *p)
{
    // p is a string scalar whose bytes are a copied sigset_t, made by sigaction below. It must
    // still be alive when this runs, which the order of registration there sees to.
    SV *saved = (SV *)p;
    sigprocmask(SIG_SETMASK, (const sigset_t *)SvPVX(saved), NULL);
}

// The handler an action runs, the interpreter's deferring handler named
// by its one-argument form.
Sighandler_t handler_of(const struct sigaction *act)
{
    // With SA_SIGINFO set, the system uses sa_sigaction, and sa_handler may share its storage, so
    // the flag is tested before the pointer is compared. The mapping back to the one-argument form
    // lets sigaction compare the result with TQ_csighandlerp when it fills in SAFE.
    if ((act->sa_flags & SA_SIGINFO) && act->sa_sigaction == Tarq_csighandler_info)
        return Tarq_csighandler;
    if ((act->sa_flags & SA_SIGINFO) && act->sa_sigaction == Tarq_sighandler_info)
        return Tarq_sighandler;
    // Reached for SIG_DFL, SIG_IGN and handlers installed without signal information, where
    // sa_handler is the field in use.
    return act->sa_handler;
}

// The value of key in hv, without creating it (NULL when absent).
SV *hv_value(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : NULL;
}

// The entry of key in hv, created when missing.
SV *hv_lvalue(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 1);
    return svp ? *svp : NULL;
}

} // namespace

// POSIX::sigaction(sig, optaction, oldaction = 0)
static void XS_POSIX_sigaction(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "sig, optaction, oldaction = 0", &items);
    Tarq_xs_hold_args(ax, items);
    SV *sigsv = arg(ax, 0);
    SV *optaction = arg(ax, 1);
    SV *oldaction = items > 2 ? arg(ax, 2) : NULL;
    // A signal may be given by number or by name. A name such as INT has no numeric value and
    // converts to 0, which sends it to the name lookup below.
    int sig = (int)SvIV(sigsv);
    HV *old_hv = NULL;
    if (oldaction) {
        // The arguments are checked before signals are blocked, so a refusal at this point has
        // nothing to undo.
        if (!SvROK(oldaction) || SvTYPE(SvRV(oldaction)) != SVt_PVHV)
            Tarq_croak("%s: %s is not a hash reference", "POSIX::sigaction", "oldaction");
        old_hv = (HV *)SvRV(oldaction);
    }
    GV *siggv = Tarq_gv_fetchpv("SIG", GV_ADD, SVt_PVHV);
    if (sig < 0)
        Tarq_croak("Negative signals are not allowed");
    if (sig == 0 && SvPOK(sigsv)) {
        const char *s = SvPVX(sigsv);
        sig = Tarq_whichsig(s);
        // The name is tried as given and then without its prefix: SIGINT is not found at first,
        // and the second try looks up INT. A result of 0 or less counts as not found.
        if (sig <= 0 && strncmp(s, "SIG", 3) == 0)
            sig = Tarq_whichsig(s + 3);
        if (sig <= 0) {
            if (Tarq_ckwarn(packWARN(WARN_SIGNAL)))
                Tarq_warner(packWARN(WARN_SIGNAL), "No such signal: SIG%s", s);
            Tarq_xs_result(ax, &TQ_sv_undef);
            return;
        }
    }
    // NSIG itself is no signal either (the name table ends before it).
    if (sig >= NSIG) {
        Tarq_warner(packWARN(WARN_SIGNAL), "No such signal: %d", sig);
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    HV *sighv = GvHVn(siggv);
    // The entry of %SIG is created when missing, because a new action is assigned to it further
    // down and an old one is read from it.
    SV **elemp = Tarq_hv_fetch(sighv, TQ_sig_name[sig], (I32)strlen(TQ_sig_name[sig]), 1);
    SV *elem = elemp ? *elemp : &TQ_sv_undef;
    HV *new_hv = NULL;
    // A false optaction means that no change is wanted: new_hv stays NULL and the call can still
    // report through oldaction.
    if (SvTRUE(optaction)) {
        if (!Tarq_sv_isa(optaction, "POSIX::SigAction"))
            Tarq_croak("action is not of type POSIX::SigAction");
        new_hv = (HV *)SvRV(optaction);
    }
    // All signals that can be blocked are held back while %SIG and the system's disposition are
    // changed one after the other. A signal arriving between the two steps would otherwise meet a
    // handler that does not fit the entry in %SIG.
    sigset_t all, saved;
    sigfillset(&all);
    // Failure here comes before ENTER, so the function can return without a LEAVE.
    if (sigprocmask(SIG_BLOCK, &all, &saved) < 0) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    ENTER;
    // The old mask is kept in a scalar and not just in the local variable, because a croak below
    // leaves this function and the local would be gone by the time the mask is restored.
    SV *saved_sv = Tarq_newSVpvn((const char *)&saved, sizeof saved);
    // Scope-exit steps run last in, first out. The scalar is registered for freeing first and the
    // restoring step second, so the mask is put back before the scalar goes away. Swapping the two
    // lines would make restore_sigmask read freed memory.
    SAVEFREESV(saved_sv);
    SAVEDESTRUCTOR_X(restore_sigmask, saved_sv);
    int r = 0;
    // Tells whether either part below ran. With neither an oldaction nor an action there is no
    // status to report, and the result is undef.
    bool asked = false;
    // The old action is reported before the new one is stored, since the second part overwrites
    // the same %SIG element that this part reads.
    if (old_hv) {
        asked = true;
        SV *handler = hv_lvalue(old_hv, "HANDLER");
        if (!handler)
            Tarq_croak("Can't supply an oldaction without a HANDLER");
        // The handler is reported from %SIG and not from the system, which knows only the
        // interpreter's own C function. An unset or false entry is reported as DEFAULT.
        if (SvTRUE(elem))
            Tarq_sv_setsv(handler, elem);
        else
            Tarq_sv_setpvn(handler, "DEFAULT", 7);
        SvSETMAGIC(handler);
        struct sigaction oact;
        // A NULL action makes this a pure query: it fills oact and changes nothing.
        r = sigaction(sig, NULL, &oact);
        if (r == -1) {
            // LEAVE must come before each return in this scope, because it is what puts the signal
            // mask back.
            LEAVE;
            Tarq_xs_result(ax, &TQ_sv_undef);
            return;
        }
        SV *mask = hv_lvalue(old_hv, "MASK");
        if (mask) {
            sigset_t *set;
            // A SigSet already stored under MASK is filled in place, so other references to that
            // object see the new contents. Otherwise the entry is turned into a new SigSet that
            // owns a record allocated here, in the form its DESTROY expects.
            if (Tarq_sv_isa(mask, SIGSET_CLASS)) {
                set = INT2PTR(sigset_t *, SvIV(SvRV(mask)));
            } else {
                set = (sigset_t *)Tarq_safesyscalloc(1, sizeof(sigset_t));
                Tarq_sv_setref_pv(mask, SIGSET_CLASS, set);
            }
            *set = oact.sa_mask;
        }
        if (SV *flags = hv_lvalue(old_hv, "FLAGS")) {
            Tarq_sv_setiv(flags, oact.sa_flags);
            SvSETMAGIC(flags);
        }
        if (SV *safe = hv_lvalue(old_hv, "SAFE")) {
            // SAFE becomes 1 when the system runs the interpreter's deferring handler and 0
            // otherwise, so the hash can be used as a new action later and select the same
            // handler.
            Tarq_sv_setiv(safe, handler_of(&oact) == TQ_csighandlerp);
            SvSETMAGIC(safe);
        }
    }
    if (new_hv) {
        asked = true;
        SV *safe = hv_value(new_hv, "SAFE");
        // A true SAFE selects the deferring handler; a missing or false one selects the other
        // handler of the interpreter, TQ_sighandlerp.
        const Sighandler_t chosen = safe && SvTRUE(safe) ? TQ_csighandlerp : TQ_sighandlerp;
        SV *handler = hv_value(new_hv, "HANDLER");
        if (!handler)
            Tarq_croak("Can't supply an action without a HANDLER");
        // What the system and %SIG hold now, to put back should the new
        // action be refused.
        struct sigaction before;
        // Taken before the %SIG element is set, because setting that element can itself change the
        // system's disposition.
        const bool have_before = sigaction(sig, NULL, &before) == 0;
        // A copy, since elem is overwritten on the next line. It is mortal, so none of the ways
        // out of this function has to free it.
        SV *elem_before = Tarq_sv_2mortal(Tarq_newSVsv(elem));
        // The %SIG entry and its set magic come first and the explicit sigaction last, so the
        // mask, flags and handler chosen here are what remains installed.
        Tarq_sv_setsv(elem, handler);
        Tarq_mg_set(elem);
        struct sigaction act;
        // Clears the fields that are not assigned below, so that no stray stack contents reach the
        // system.
        memset(&act, 0, sizeof act);
        act.sa_handler = chosen;
        // Only the exact strings IGNORE and DEFAULT change the C handler. A code reference or the
        // name of a function keeps the interpreter's handler, which finds what to run through
        // %SIG.
        if (SvPOK(handler)) {
            if (strcmp(SvPVX(handler), "IGNORE") == 0)
                act.sa_handler = SIG_IGN;
            else if (strcmp(SvPVX(handler), "DEFAULT") == 0)
                act.sa_handler = SIG_DFL;
        }
        // An absent MASK, or one that is not a SigSet, gives an empty set: no further signals are
        // blocked while the handler runs.
        SV *mask = hv_value(new_hv, "MASK");
        if (mask && Tarq_sv_isa(mask, SIGSET_CLASS))
            act.sa_mask = *INT2PTR(sigset_t *, SvIV(SvRV(mask)));
        else
            sigemptyset(&act.sa_mask);
        SV *flags = hv_value(new_hv, "FLAGS");
        act.sa_flags = flags ? (int)SvIV(flags) : 0;
        // The interpreter's handlers in the form that takes the signal
        // information, as it installs them itself.
        if (act.sa_handler == Tarq_csighandler) {
            act.sa_sigaction = Tarq_csighandler_info;
            act.sa_flags |= SA_SIGINFO;
        } else if (act.sa_handler == Tarq_sighandler && (act.sa_flags & SA_SIGINFO)) {
            act.sa_sigaction = Tarq_sighandler_info;
        }
        r = sigaction(sig, &act, NULL);
        if (r == -1) {
            // Refused: %SIG and the system disposition as they were.
            const int saved_errno = errno;
            // The same order as for the installation: the %SIG element and its magic first, then
            // the recorded disposition on top, so that the magic does not have the last word.
            Tarq_sv_setsv(elem, elem_before);
            Tarq_mg_set(elem);
            if (have_before)
                sigaction(sig, &before, NULL);
            errno = saved_errno;
            LEAVE;
            Tarq_xs_result(ax, &TQ_sv_undef);
            return;
        }
    }
    // Restores the mask. Signals held back since the start can be delivered from here on, and they
    // meet %SIG and the system's disposition in agreement.
    LEAVE;
    Tarq_xs_result(ax, asked ? Tarq_xs_status(r) : &TQ_sv_undef);
}

// POSIX::sigprocmask(how, sigset, oldsigset = 0)
static void XS_POSIX_sigprocmask(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "how, sigset, oldsigset = 0", &items);
    Tarq_xs_hold_args(ax, items);
    const int how = (int)iv_arg(ax, 0);
    // An undefined sigset leaves the mask unchanged, so sigprocmask(SIG_BLOCK, undef, $old) just
    // reads the current mask into $old. An object of another class is refused with a message.
    sigset_t *set = exact_sigset(arg(ax, 1), "sigset");
    sigset_t *old = items > 2 ? exact_sigset(arg(ax, 2), "oldsigset") : NULL;
    return_status(ax, sigprocmask(how, set, old));
}

// The pending signals are written into the caller's own SigSet, replacing its contents; the return
// value is only the status.
static void XS_POSIX_sigpending(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sigset", NULL);
    return_status(ax, sigpending(sigset_of(arg(ax, 0), "POSIX::sigpending", "sigset")));
}

// The set replaces the signal mask until a signal has been handled. sigsuspend then comes back
// with -1 and errno EINTR, so the failure status is the normal outcome here.
static void XS_POSIX_sigsuspend(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "signal_mask", NULL);
    return_status(ax, sigsuspend(sigset_of(arg(ax, 0), "POSIX::sigsuspend", "signal_mask")));
}

// As with sigsuspend, coming back means that a handler ran, and the result is the failure status
// with errno EINTR.
static void XS_POSIX_pause(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    return_status(ax, pause());
}

// ------------------------------------------------------------ mathematics

// The functions of one number: alias index into this table.
namespace {
// One row holds the full name for registration and the function to call. boot_POSIX registers each
// row with its position as the alias index, so a new function of one number needs only a new row.
struct math1 {
    const char *name;
    double (*fn)(double);
};
const math1 math1_table[] = {
    {"POSIX::acos", acos}, {"POSIX::asin", asin},   {"POSIX::atan", atan},   {"POSIX::ceil", ceil},
    {"POSIX::cosh", cosh}, {"POSIX::floor", floor}, {"POSIX::log10", log10}, {"POSIX::sinh", sinh},
    {"POSIX::tan", tan},   {"POSIX::tanh", tanh},
};
} // namespace

static void XS_POSIX_math1(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "x", NULL);
    // A domain error such as acos(2) is not trapped: the result is the NaN that the C library
    // gives.
    Tarq_xs_return_nv(ax, math1_table[CvXSUBANY(cv).any_i32].fn(nv_arg(ax, 0)));
}

static void XS_POSIX_fmod(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "x, y", NULL);
    Tarq_xs_hold_args(ax, 2);
    // Converted in a statement of its own because C++ does not fix the order in which the
    // arguments of a call are evaluated, and a conversion can have visible effects.
    const NV x = nv_arg(ax, 0);
    Tarq_xs_return_nv(ax, fmod(x, nv_arg(ax, 1)));
}

static void XS_POSIX_ldexp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "x, exp", NULL);
    Tarq_xs_hold_args(ax, 2);
    const NV x = nv_arg(ax, 0);
    Tarq_xs_return_nv(ax, ldexp(x, (int)iv_arg(ax, 1)));
}

// Returns the mantissa and then the exponent: frexp(12) gives 0.75 and 4, since 0.75 * 16 = 12,
// and ldexp(0.75, 4) puts the number together again. Zero gives 0 and 0.
static void XS_POSIX_frexp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "x", NULL);
    int e = 0;
    const NV m = frexp(nv_arg(ax, 0), &e);
    SV *list[] = {Tarq_sv_2mortal(Tarq_newSVnv(m)), Tarq_sv_2mortal(Tarq_newSViv(e))};
    return_list(ax, list, 2);
}

// Returns the fraction first and the whole part second, both with the sign of x: modf(-3.25) gives
// -0.25 and -3.
static void XS_POSIX_modf(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "x", NULL);
    double whole = 0;
    const NV frac = modf(nv_arg(ax, 0), &whole);
    SV *list[] = {Tarq_sv_2mortal(Tarq_newSVnv(frac)), Tarq_sv_2mortal(Tarq_newSVnv(whole))};
    return_list(ax, list, 2);
}

// --------------------------------------------------------- number parsing

namespace {

bool wants_list(void)
{
    // The running operation carries its context in its flags when that was known beforehand. A
    // value of 0 means it was not, and the context of the enclosing call decides.
    const U8 want = TQ_op->flags & OPf_WANT;
    return want ? want == OPf_WANT_LIST : Tarq_dowantarray() == G_ARRAY;
}

// The number, and in list context the unparsed length.
void return_parsed(I32 ax, SV *num, const char *end)
{
    if (!wants_list()) {
        Tarq_xs_result(ax, num);
        return;
    }
    // The second value counts the characters left after the number, so 0 means that the whole
    // string was used. For strtod, "12abc" gives 12 and 3.
    SV *list[] = {num, end ? Tarq_sv_2mortal(Tarq_newSViv((IV)strlen(end))) : &TQ_sv_undef};
    return_list(ax, list, 2);
}

} // namespace

static void XS_POSIX_strtod(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "str", NULL);
    const char *s = pv_arg(ax, 0);
    // Switches number handling to the program's locale, so that strtod takes the decimal point of
    // that locale.
    Tarq_set_numeric_local();
    char *end = NULL;
    const NV n = strtod(s, &end);
    return_parsed(ax, Tarq_sv_2mortal(Tarq_newSVnv(n)), end);
}

static void XS_POSIX_strtol(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "str, base = 0", &items);
    Tarq_xs_hold_args(ax, items);
    const char *s = pv_arg(ax, 0);
    // Base 0 lets the prefix decide: "0x1f" is read as 31, "017" as octal 15 and "17" as 17.
    const int base = items > 1 ? (int)iv_arg(ax, 1) : 0;
    char *end = NULL;
    // A number out of range comes back as LONG_MAX or LONG_MIN with errno ERANGE. errno is not
    // cleared here, so a script that wants to test it must do so before the call.
    const long n = strtol(s, &end, base);
    return_parsed(ax, Tarq_sv_2mortal(Tarq_newSViv(n)), end);
}

static void XS_POSIX_strtoul(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "str, base = 0", &items);
    Tarq_xs_hold_args(ax, items);
    const char *s = pv_arg(ax, 0);
    const int base = items > 1 ? (int)iv_arg(ax, 1) : 0;
    char *end = NULL;
    const unsigned long n = strtoul(s, &end, base);
    // Values up to IV_MAX stay exact integers. Larger ones become floating point, which on a
    // 64-bit system holds them only to about 16 digits, so 18446744073709551615 comes back as
    // roughly 1.8e19.
    SV *num = n <= (unsigned long)IV_MAX ? Tarq_newSViv((IV)n) : Tarq_newSVnv((NV)n);
    return_parsed(ax, Tarq_sv_2mortal(num), end);
}

// ------------------------------------------------------- character classes

namespace {
// The names lack the package prefix, which boot_POSIX adds when it registers each row under its
// position as the alias index.
struct cclass {
    const char *name;
    int (*test)(int);
};
const cclass cclass_table[] = {
    {"isalnum", isalnum}, {"isalpha", isalpha}, {"iscntrl", iscntrl}, {"isdigit", isdigit},
    {"isgraph", isgraph}, {"islower", islower}, {"isprint", isprint}, {"ispunct", ispunct},
    {"isspace", isspace}, {"isupper", isupper}, {"isxdigit", isxdigit},
};
} // namespace

// isalnum ... (charstring): 1 when every byte is of the class.
static void XS_POSIX_isclass(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "charstring", NULL);
    int (*test)(int) = cclass_table[CvXSUBANY(cv).any_i32].test;
    STRLEN len;
    // The bytes are read as unsigned because the ctype functions accept only EOF and values in the
    // range of unsigned char; a plain char above 127 could arrive as a negative number.
    const unsigned char *s = (const unsigned char *)SvPV(arg(ax, 0), len);
    // Starts as true and is cleared by the first byte outside the class, so an empty string gives
    // 1. For isdigit, "123" gives 1 and "12a" gives 0. Which bytes belong to a class depends on
    // the current locale.
    IV r = 1;
    for (STRLEN i = 0; i < len; i++) {
        if (!test(s[i])) {
            r = 0;
            break;
        }
    }
    Tarq_xs_return_iv(ax, r);
}

// ------------------------------------------------------------ wait status

// WEXITSTATUS, WIFEXITED, WIFSIGNALED, WIFSTOPPED, WSTOPSIG, WTERMSIG
// (status): alias indexes 0 to 5.
static void XS_POSIX_wait_status(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "status", NULL);
    const int status = (int)iv_arg(ax, 0);
    IV r;
    // The index alone selects the macro; boot_POSIX registers the names in another order. The
    // extracting macros mean something only after the matching test: on Linux, status 256 is a
    // normal exit with code 1, and status 9 a death by signal 9.
    switch (CvXSUBANY(cv).any_i32) {
    case 0: r = WEXITSTATUS(status); break;
    case 1: r = WIFEXITED(status) ? 1 : 0; break;
    case 2: r = WIFSIGNALED(status) ? 1 : 0; break;
    case 3: r = WIFSTOPPED(status) ? 1 : 0; break;
    case 4: r = WSTOPSIG(status); break;
    case 5: r = WTERMSIG(status); break;
    // Also ensures that r has a value in every path that reaches the return, as croak does not
    // come back.
    default: Tarq_croak("Illegal alias %d for POSIX::W*", (int)CvXSUBANY(cv).any_i32);
    }
    Tarq_xs_return_iv(ax, r);
}

// ------------------------------------------------------------------ locale

// POSIX::setlocale(category, locale = 0): the locale's name, or undef;
// the interpreter's own locale state follows what was set (a query
// re-reads it too).
static void XS_POSIX_setlocale(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "category, locale = 0", &items);
    Tarq_xs_hold_args(ax, items);
    const int category = (int)iv_arg(ax, 0);
    // A missing or undefined locale becomes NULL, which asks for the current name and changes
    // nothing.
    const char *locale = items > 1 && SvOK(arg(ax, 1)) ? pv_arg(ax, 1) : NULL;
    const char *got = setlocale(category, locale);
    if (!got) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    // The string from setlocale may be overwritten by the next call of it, and the LC_ALL case
    // makes three more, so the name is copied before anything else.
    char *name = Tarq_savepv(got);
    switch (category) {
    case LC_CTYPE: Tarq_new_ctype(name); break;
    case LC_COLLATE: Tarq_new_collate(name); break;
    case LC_NUMERIC: Tarq_new_numeric(name); break;
    // The name of LC_ALL can be a combination of several locales, which does not name any single
    // category. Each category the interpreter tracks is therefore asked for on its own.
    case LC_ALL:
        Tarq_new_ctype(setlocale(LC_CTYPE, NULL));
        Tarq_new_collate(setlocale(LC_COLLATE, NULL));
        Tarq_new_numeric(setlocale(LC_NUMERIC, NULL));
        break;
    // Categories such as LC_TIME or LC_MONETARY are set in the C library, and the interpreter is
    // told nothing about them here.
    default: break;
    }
    Tarq_xs_return_pv(ax, name);
    Tarq_safesysfree(name);
}

static void XS_POSIX_localeconv(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    HV *hv = (HV *)Tarq_sv_2mortal((SV *)Tarq_newHV());
    if (const struct lconv *lc = localeconv()) {
        const struct {
            const char *key;
            const char *value;
        } texts[] = {
            {"decimal_point", lc->decimal_point},     {"thousands_sep", lc->thousands_sep},
            {"grouping", lc->grouping},               {"int_curr_symbol", lc->int_curr_symbol},
            {"currency_symbol", lc->currency_symbol}, {"mon_decimal_point", lc->mon_decimal_point},
            {"mon_thousands_sep", lc->mon_thousands_sep}, {"mon_grouping", lc->mon_grouping},
            {"positive_sign", lc->positive_sign},     {"negative_sign", lc->negative_sign},
        };
        // An empty string means that the locale does not define the item, and its key is left out.
        // In the C locale the hash therefore ends up with a single entry, decimal_point.
        for (const auto &t : texts)
            if (t.value && *t.value)
                Tarq_hv_store(hv, t.key, (I32)strlen(t.key), Tarq_newSVpv(t.value, 0), 0);
        const struct {
            const char *key;
            char value;
        } bytes[] = {
            {"int_frac_digits", lc->int_frac_digits}, {"frac_digits", lc->frac_digits},
            {"p_cs_precedes", lc->p_cs_precedes},     {"p_sep_by_space", lc->p_sep_by_space},
            {"n_cs_precedes", lc->n_cs_precedes},     {"n_sep_by_space", lc->n_sep_by_space},
            {"p_sign_posn", lc->p_sign_posn},         {"n_sign_posn", lc->n_sign_posn},
        };
        // CHAR_MAX is the value lconv uses for "not available". Such keys are left out too, so a
        // script must test whether a key exists and not expect a default.
        for (const auto &b : bytes)
            if (b.value != CHAR_MAX)
                Tarq_hv_store(hv, b.key, (I32)strlen(b.key), Tarq_newSViv((signed char)b.value), 0);
    }
    // The hash is mortal and the reference holds a count of its own, so once the temporaries are
    // cleared the returned reference is what keeps the hash alive.
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newRV((SV *)hv)));
}

// Compares by the collation rules of the current locale. Only the sign of the result means
// anything: negative, zero or positive.
static void XS_POSIX_strcoll(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s1, s2", NULL);
    Tarq_xs_hold_args(ax, 2);
    const char *a = pv_arg(ax, 0);
    const char *b = pv_arg(ax, 1);
    Tarq_xs_return_iv(ax, strcoll(a, b));
}

// The result is a key for sorting: comparing two such keys byte by byte orders the strings as
// strcoll would. Keys made under different locales cannot be compared.
static void XS_POSIX_strxfrm(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "src", NULL);
    STRLEN len;
    const char *src = SvPV(arg(ax, 0), len);
    const STRLEN n = len + 1;
    SV *out = Tarq_sv_2mortal(Tarq_newSV(4 * n + 1));
    size_t d = strxfrm(SvPVX(out), src, n);
    if (d > n) {
        SvGROW(out, d + 1);
        d = strxfrm(SvPVX(out), src, d + 1);
    }
    // The bytes were written directly into the buffer, so the scalar has to be told its length and
    // that it now holds a string.
    SvCUR_set(out, d);
    SvPOK_only(out);
    Tarq_xs_result(ax, out);
}

// ----------------------------------------------------- multibyte characters
//
// The output buffers are grown to hold what the call writes, and take its
// length; the input strings are read no further than their own bytes.

namespace {

// sv made a plain string with room for size bytes and a NUL.
char *output_buffer(SV *sv, STRLEN size)
{
    // An undefined scalar is made an empty string first, so that a caller can pass a fresh
    // variable as the output argument.
    if (!SvOK(sv))
        Tarq_sv_setpvn(sv, "", 0);
    STRLEN len;
    (void)SvPV_force(sv, len);
    // Drops any numeric value the scalar had, which would no longer match the bytes about to be
    // written.
    SvPOK_only(sv);
    // Growing may move the buffer, so callers must write through the pointer returned here and not
    // one taken earlier. The extra byte is for the NUL that output_done adds.
    return SvGROW(sv, size + 1);
}

// The second half of output_buffer, called once the bytes are in place. len must not exceed the
// size asked for there, since a NUL is stored just after it. The set magic comes last so that it
// sees the finished value.
void output_done(SV *sv, STRLEN len)
{
    SvCUR_set(sv, len);
    SvPVX(sv)[len] = '\0';
    SvSETMAGIC(sv);
}

// At most n bytes of s: no more than its length and the NUL after it.
size_t input_limit(STRLEN len, UV n)
{
    // With 3 bytes in s, n = 10 is cut to 4 and n = 2 stays 2. The comparison is made before the
    // cast, so a huge n is already reduced when it becomes a size_t.
    return n > len + 1 ? len + 1 : (size_t)n;
}

} // namespace

static void XS_POSIX_mblen(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s, n", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *s = arg(ax, 0);
    const UV n = uv_arg(ax, 1);
    // As in C, a null string asks whether the encoding keeps a shift state and resets that state;
    // it does not measure a character.
    if (!SvOK(s)) {
        Tarq_xs_return_iv(ax, mblen(NULL, 0));
        return;
    }
    STRLEN len;
    // The string pointer is taken after n has been converted, so the conversion cannot leave it
    // pointing at an old buffer.
    const char *p = SvPV(s, len);
    Tarq_xs_return_iv(ax, mblen(p, input_limit(len, n)));
}

static void XS_POSIX_mbtowc(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "pwc, s, n", NULL);
    Tarq_xs_hold_args(ax, 3);
    SV *pwc = arg(ax, 0);
    SV *s = arg(ax, 1);
    const UV n = uv_arg(ax, 2);
    if (!SvOK(s)) {
        Tarq_xs_return_iv(ax, mbtowc(NULL, NULL, 0));
        return;
    }
    STRLEN len;
    const char *p = SvPV(s, len);
    SV *copy = Tarq_sv_2mortal(Tarq_newSVpvn(p, len));
    wchar_t wc = 0;
    const int r = mbtowc(&wc, SvPVX(copy), input_limit(len, n));
    // After a failure pwc keeps its old value. A result of 0 means the NUL character, which is
    // stored like any other.
    if (r >= 0) {
        char *buf = output_buffer(pwc, sizeof wc);
        // pwc receives the raw bytes of one wchar_t in the machine's own byte order, four bytes on
        // Linux, and not a number.
        memcpy(buf, &wc, sizeof wc);
        output_done(pwc, sizeof wc);
    }
    Tarq_xs_return_iv(ax, r);
}

static void XS_POSIX_mbstowcs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "s, pwcs, n", NULL);
    Tarq_xs_hold_args(ax, 3);
    SV *s = arg(ax, 0);
    STRLEN len;
    const char *p = SvPV(arg(ax, 1), len);
    // The source is copied before n is converted, so whatever that conversion does to the original
    // cannot change the bytes being read.
    SV *copy = Tarq_sv_2mortal(Tarq_newSVpvn(p, len));
    UV n = uv_arg(ax, 2);
    // No more characters than the source has bytes (and its NUL).
    if (n > len + 1)
        n = len + 1;
    // The limit on n above keeps this allocation in proportion to the source. The extra zeroed
    // element means there is something to allocate even when n is 0.
    wchar_t *wbuf = (wchar_t *)Tarq_safesyscalloc((size_t)n + 1, sizeof(wchar_t));
    const size_t r = mbstowcs(wbuf, SvPVX(copy), (size_t)n);
    if (r != (size_t)-1) {
        // r counts wide characters without the final zero one. With 4-byte wchar_t, "abc" and n =
        // 10 give n = 4, r = 3 and 12 bytes in s. To pass the result on to wcstombs, a script must
        // append a zero wide character, which that function insists on.
        char *buf = output_buffer(s, r * sizeof(wchar_t));
        memcpy(buf, wbuf, r * sizeof(wchar_t));
        output_done(s, r * sizeof(wchar_t));
    }
    Tarq_safesysfree(wbuf);
    // Returned as unsigned, so a conversion error appears as the largest unsigned value and not as
    // -1.
    Tarq_xs_return_uv(ax, (UV)r);
}

static void XS_POSIX_wcstombs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "s, pwcs, n", NULL);
    Tarq_xs_hold_args(ax, 3);
    SV *s = arg(ax, 0);
    STRLEN len;
    const char *p = SvPV(arg(ax, 1), len);
    const UV n = uv_arg(ax, 2);
    // The wide string, aligned, and ended within its own bytes.
    const size_t count = len / sizeof(wchar_t);
    wchar_t *wbuf = (wchar_t *)Tarq_safesyscalloc(count + 1, sizeof(wchar_t));
    // The bytes of a scalar need not be aligned for wchar_t, and the copy makes them readable as
    // wide characters.
    memcpy(wbuf, p, count * sizeof(wchar_t));
    bool ended = false;
    for (size_t i = 0; i < count && !ended; i++)
        ended = wbuf[i] == 0;
    if (!ended) {
        // Freed before the croak, which does not return and knows nothing of this buffer.
        Tarq_safesysfree(wbuf);
        Tarq_croak("POSIX::wcstombs: the wide-character string pwcs is not terminated");
    }
    char *buf = output_buffer(s, (STRLEN)n);
    const size_t r = wcstombs(buf, wbuf, (size_t)n);
    Tarq_safesysfree(wbuf);
    // On an error there is no count to set, so the scalar keeps the length it has. Otherwise r is
    // the number of bytes written, and output_done supplies the NUL that wcstombs leaves out when
    // n bytes are full.
    output_done(s, r == (size_t)-1 ? SvCUR(s) : r);
    Tarq_xs_return_iv(ax, (IV)(ssize_t)r);
}

static void XS_POSIX_wctomb(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "s, wchar", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *s = arg(ax, 0);
    const wchar_t wc = (wchar_t)iv_arg(ax, 1);
    // The C meaning of a null buffer: ask about the shift state and reset it, writing nothing.
    if (!SvOK(s)) {
        Tarq_xs_return_iv(ax, wctomb(NULL, wc));
        return;
    }
    // MB_CUR_MAX is read at the time of the call, so the room follows the current locale. It is
    // the most bytes that one character can need.
    char *buf = output_buffer(s, MB_CUR_MAX);
    const int r = wctomb(buf, wc);
    // A wide character that cannot be converted leaves s empty, and -1 is returned.
    output_done(s, r >= 0 ? (STRLEN)r : 0);
    Tarq_xs_return_iv(ax, r);
}

// -------------------------------------------------------------------- time

namespace {

// The broken-down time of the arguments from first on: sec, min, hour,
// mday, mon, year, then wday, yday, isdst or their defaults.
void tm_of_args(I32 ax, I32 first, I32 items, struct tm *tm, int wday, int yday)
{
    // A struct tm can have fields beyond the nine set here, such as the zone on some systems; this
    // call gives them values before the C library reads them.
    Tarq_init_tm(tm);
    // The last default, -1, leaves it to the C library to work out whether daylight saving time
    // applies.
    int f[9] = {0, 0, 0, 0, 0, 0, wday, yday, -1};
    // Stops at whichever ends first, the nine fields or the arguments. A strftime call with 7
    // items and first = 1 fills f[0] to f[5] and keeps the three defaults. The values follow
    // struct tm: months count from 0 and years from 1900, so 2024 is passed as 124.
    for (I32 i = 0; i < 9 && first + i < items; i++)
        f[i] = (int)iv_arg(ax, first + i);
    tm->tm_sec = f[0];
    tm->tm_min = f[1];
    tm->tm_hour = f[2];
    tm->tm_mday = f[3];
    tm->tm_mon = f[4];
    tm->tm_year = f[5];
    tm->tm_wday = f[6];
    tm->tm_yday = f[7];
    tm->tm_isdst = f[8];
}

const char TM_USAGE[] = "sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1";

} // namespace

static void XS_POSIX_asctime(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 6, 9, TM_USAGE, &items);
    Tarq_xs_hold_args(ax, items);
    struct tm tm;
    // asctime prints the weekday it is given and does not work it out from the date, so with the
    // default 0 the text says Sunday.
    tm_of_args(ax, 0, items, &tm, 0, 0);
    Tarq_xs_return_pv(ax, asctime(&tm));
}

static void XS_POSIX_mktime(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 6, 9, TM_USAGE, &items);
    Tarq_xs_hold_args(ax, items);
    struct tm tm;
    tm_of_args(ax, 0, items, &tm, 0, 0);
    // mktime works out the weekday and the day of the year itself and accepts fields out of range,
    // such as day 32. The corrected fields stay in the local tm; the script gets only the time, or
    // the failure status for -1.
    return_status(ax, (IV)mktime(&tm));
}

static void XS_POSIX_strftime(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 7, 10,
                                "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1", &items);
    Tarq_xs_hold_args(ax, items);
    SV *fmt = arg(ax, 0);
    const char *f = SvPV_nolen(fmt);
    struct tm tm;
    // The fields begin after the format, hence first = 1. The weekday and day of the year default
    // to -1 here, a value no real date has, where asctime and mktime use 0.
    tm_of_args(ax, 1, items, &tm, -1, -1);
    char *text = Tarq_my_strftime(f, tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year,
                                  tm.tm_wday, tm.tm_yday, tm.tm_isdst);
    // With no text produced, the script gets its format argument back.
    if (!text) {
        Tarq_xs_result(ax, fmt);
        return;
    }
    SV *out = Tarq_sv_2mortal(Tarq_newSVpv(text, 0));
    Tarq_safesysfree(text);
    // The text contains the literal parts of the format, so it has to carry the same UTF-8 mark
    // for its bytes to be read the same way.
    if (SvUTF8(fmt))
        SvUTF8_on(out);
    Tarq_xs_result(ax, out);
}

static void XS_POSIX_ctime(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "time", NULL);
    // The time is taken as a floating-point number and cut to whole seconds, so 1.9 counts as 1.
    const time_t t = (time_t)nv_arg(ax, 0);
    Tarq_xs_return_pv(ax, ctime(&t));
}

static void XS_POSIX_difftime(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "time1, time2", NULL);
    Tarq_xs_hold_args(ax, 2);
    const time_t a = (time_t)nv_arg(ax, 0);
    const time_t b = (time_t)nv_arg(ax, 1);
    Tarq_xs_return_nv(ax, difftime(a, b));
}

// Processor time in units of CLOCKS_PER_SEC, not seconds; -1 means that it is not available.
static void XS_POSIX_clock(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    Tarq_xs_return_iv(ax, (IV)clock());
}

static void XS_POSIX_times(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    struct tms t;
    const clock_t real = times(&t);
    // The order is elapsed time, then user and system time of this process, then the same two for
    // its finished children. The numbers are clock ticks, to be divided by CLK_TCK, which
    // boot_POSIX defines. The elapsed value counts from an arbitrary moment, so only differences
    // between two calls mean anything.
    SV *list[] = {Tarq_sv_2mortal(Tarq_newSViv((IV)real)), Tarq_sv_2mortal(Tarq_newSViv((IV)t.tms_utime)),
                  Tarq_sv_2mortal(Tarq_newSViv((IV)t.tms_stime)), Tarq_sv_2mortal(Tarq_newSViv((IV)t.tms_cutime)),
                  Tarq_sv_2mortal(Tarq_newSViv((IV)t.tms_cstime))};
    return_list(ax, list, 5);
}

namespace {
void my_tzset(void)
{
    tzset();
}
} // namespace

static void XS_POSIX_tzset(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    my_tzset();
    Tarq_xs_return_empty(ax);
}

// Gives the standard name and then the daylight saving name as the C library last set them. It
// does not call tzset, so a script that changes TZ has to call POSIX::tzset first.
static void XS_POSIX_tzname(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    SV *list[] = {Tarq_sv_2mortal(Tarq_newSVpv(tzname[0], 0)), Tarq_sv_2mortal(Tarq_newSVpv(tzname[1], 0))};
    return_list(ax, list, 2);
}

// ------------------------------------- descriptors, processes, terminals

// POSIX::open(filename, flags = O_RDONLY, mode = 0666)
static void XS_POSIX_open(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 3, "filename, flags = O_RDONLY, mode = 0666", &items);
    Tarq_xs_hold_args(ax, items);
    const char *filename = pv_arg(ax, 0);
    const int flags = items > 1 ? (int)iv_arg(ax, 1) : O_RDONLY;
    // The system applies the mode only when the file is created, and the process's umask then
    // removes bits from it: 0666 under a umask of 022 gives 0644.
    const mode_t mode = items > 2 ? (mode_t)nv_arg(ax, 2) : 0666;
    // O_RDONLY is 0 on Linux and sets none of these bits, so a plain open for reading passes
    // without the taint check.
    if (TQ_tainting && (flags & (O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_EXCL)))
        Tarq_taint_proper("Insecure dependency in %s%s", "open");
    return_status(ax, open(filename, flags, mode));
}

static void XS_POSIX__exit(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "status", NULL);
    // Ends the process at once: handlers registered with atexit do not run, and buffered stdio
    // output is not written.
    _exit((int)iv_arg(ax, 0));
}

static void XS_POSIX_abort(CV *cv)
{
    (void)Tarq_xs_args(cv, 0, 0, "", NULL);
    abort();
}

// The calls of one integer with a status result: alias indexes for
// close, dup, tcdrain.
static void XS_POSIX_fd_status(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "fd", NULL);
    const int fd = (int)iv_arg(ax, 0);
    int r;
    // The indexes are those given to new_alias in boot_POSIX: 0 for close, 1 for dup and 2 for
    // tcdrain. For dup, r is the new descriptor.
    switch (CvXSUBANY(cv).any_i32) {
    case 0: r = close(fd); break;
    case 1: r = dup(fd); break;
    default: r = tcdrain(fd); break;
    }
    return_status(ax, r);
}

// The calls of two integers with a status result: dup2, tcflow,
// tcflush, tcsendbreak.
static void XS_POSIX_fd2_status(CV *cv)
{
    // The order must match the switch below and the indexes in boot_POSIX, so that the usage
    // message fits the function called.
    static const char *const usage[] = {"fd1, fd2", "fd, action", "fd, queue_selector", "fd, duration"};
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = Tarq_xs_args(cv, 2, 2, usage[ix], NULL);
    Tarq_xs_hold_args(ax, 2);
    const int a = (int)iv_arg(ax, 0);
    const int b = (int)iv_arg(ax, 1);
    int r;
    switch (ix) {
    case 0: r = dup2(a, b); break;
    case 1: r = tcflow(a, b); break;
    case 2: r = tcflush(a, b); break;
    default: r = tcsendbreak(a, b); break;
    }
    return_status(ax, r);
}

static void XS_POSIX_lseek(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "fd, offset, whence", NULL);
    Tarq_xs_hold_args(ax, 3);
    const int fd = (int)iv_arg(ax, 0);
    // Taken as a floating-point number, which is exact for whole offsets up to 2 to the power 53
    // even where the integer type is narrower.
    const off_t offset = (off_t)nv_arg(ax, 1);
    const int whence = (int)iv_arg(ax, 2);
    // The position comes back as a plain number, not a status: the start of the file is 0 and a
    // failure is -1.
    Tarq_xs_return_nv(ax, (NV)lseek(fd, offset, whence));
}

static void XS_POSIX_nice(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "incr", NULL);
    const int incr = (int)iv_arg(ax, 0);
    // -1 is also a valid new priority. Clearing errno first is what lets the test below tell that
    // result from a failure.
    errno = 0;
    const int r = nice(incr);
    if (r == -1 && errno != 0) {
        Tarq_xs_return_empty(ax);
        return;
    }
    // A priority of 0 is returned in status form, while other values, -1 among them, are returned
    // as plain integers so that they are not taken for a failure.
    if (r == 0)
        Tarq_xs_result(ax, Tarq_xs_status(0));
    else
        Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSViv(r)));
}

static void XS_POSIX_pipe(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    int fds[2];
    if (pipe(fds) < 0) {
        Tarq_xs_return_empty(ax);
        return;
    }
    // The read end comes first, then the write end. A failure gives an empty list, so a list
    // assignment in a condition can test for it.
    SV *list[] = {Tarq_sv_2mortal(Tarq_newSViv(fds[0])), Tarq_sv_2mortal(Tarq_newSViv(fds[1]))};
    return_list(ax, list, 2);
}

// POSIX::read(fd, buffer, nbytes): into buffer (or the scalar it refers
// to), which takes the length read.
static void XS_POSIX_read(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "fd, buffer, nbytes", NULL);
    Tarq_xs_hold_args(ax, 3);
    const int fd = (int)iv_arg(ax, 0);
    const UV nbytes = uv_arg(ax, 2);
    SV *buf = arg(ax, 1);
    // A reference is followed one level, so a script may pass either the variable or a reference
    // to it.
    if (SvROK(buf))
        buf = SvRV(buf);
    // an aggregate, code or a glob is not made a string: forcing it dies
    if (!SvOK(buf) && SvTYPE(buf) <= SVt_PVLV && !isGV_with_GP(buf))
        Tarq_sv_setpvn(buf, "", 0);
    STRLEN len;
    (void)SvPV_force(buf, len);
    // The pointer from SvPV_force is not kept, as growing can move the buffer. The extra byte is
    // for the NUL written after the data.
    char *p = SvGROW(buf, (STRLEN)nbytes + 1);
    const ssize_t r = read(fd, p, (size_t)nbytes);
    // On an error the buffer keeps its length. At the end of the file r is 0, so the buffer
    // becomes empty and the status is that of 0, which is not a failure.
    if (r >= 0) {
        SvCUR_set(buf, (STRLEN)r);
        SvPOK_only(buf);
        SvPVX(buf)[r] = '\0';
        // Data from a descriptor comes from outside the program, so it is marked tainted when
        // taint checks are on.
        if (TQ_tainting)
            Tarq_sv_taint(buf);
        SvSETMAGIC(buf);
    }
    return_status(ax, (IV)r);
}

// POSIX::write(fd, buffer, nbytes): at most the buffer's own bytes.
static void XS_POSIX_write(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "fd, buffer, nbytes", NULL);
    Tarq_xs_hold_args(ax, 3);
    const int fd = (int)iv_arg(ax, 0);
    const UV nbytes = uv_arg(ax, 2);
    STRLEN len;
    const char *p = SvPV(arg(ax, 1), len);
    // With a 4-byte buffer, nbytes = 10 writes 4 bytes and nbytes = 2 writes 2. The system may
    // write fewer still; the count is returned and nothing is retried here.
    const size_t n = nbytes < len ? (size_t)nbytes : len;
    return_status(ax, (IV)write(fd, p, n));
}

static void XS_POSIX_setpgid(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "pid, pgid", NULL);
    Tarq_xs_hold_args(ax, 2);
    const pid_t pid = (pid_t)nv_arg(ax, 0);
    const pid_t pgid = (pid_t)nv_arg(ax, 1);
    return_status(ax, setpgid(pid, pgid));
}

static void XS_POSIX_setsid(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    // The new session's id, or -1 as a plain number if the process already leads a process group.
    Tarq_xs_return_nv(ax, (NV)setsid());
}

static void XS_POSIX_tcgetpgrp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "fd", NULL);
    Tarq_xs_return_nv(ax, (NV)tcgetpgrp((int)iv_arg(ax, 0)));
}

static void XS_POSIX_tcsetpgrp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "fd, pgrp_id", NULL);
    Tarq_xs_hold_args(ax, 2);
    const int fd = (int)iv_arg(ax, 0);
    return_status(ax, tcsetpgrp(fd, (pid_t)nv_arg(ax, 1)));
}

static void XS_POSIX_uname(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    struct utsname u;
    // A failure gives an empty list. Otherwise the order is that of struct utsname: system, node,
    // release, version, machine.
    if (uname(&u) < 0) {
        Tarq_xs_return_empty(ax);
        return;
    }
    SV *list[] = {Tarq_sv_2mortal(Tarq_newSVpv(u.sysname, 0)), Tarq_sv_2mortal(Tarq_newSVpv(u.nodename, 0)),
                  Tarq_sv_2mortal(Tarq_newSVpv(u.release, 0)), Tarq_sv_2mortal(Tarq_newSVpv(u.version, 0)),
                  Tarq_sv_2mortal(Tarq_newSVpv(u.machine, 0))};
    return_list(ax, list, 5);
}

// POSIX::tmpnam(): a name for a temporary file.  The name is not
// reserved: another process may take it before the caller opens it.  The
// system's tmpnam is reached through the dynamic linker, so that linking
// the module does not draw the linker's warning about that race; the
// module's documentation carries it instead.
static void XS_POSIX_tmpnam(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    typedef char *(*tmpnam_fn)(char *);
    // Looked up once, on the first call, and kept for the life of the process.
    static tmpnam_fn fn = (tmpnam_fn)dlsym(RTLD_DEFAULT, "tmpnam");
    char buf[L_tmpnam + 1];
    buf[0] = '\0';
    // If the function is not found or gives no name, the result is an empty string, which callers
    // should test for.
    if (fn && !fn(buf))
        buf[0] = '\0';
    buf[L_tmpnam] = '\0';
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVpv(buf, 0)));
}

static void XS_POSIX_mkfifo(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "filename, mode", NULL);
    Tarq_xs_hold_args(ax, 2);
    const char *filename = pv_arg(ax, 0);
    const mode_t mode = (mode_t)nv_arg(ax, 1);
    // Unlike open, there is no exemption by flags here, because making a FIFO changes the file
    // system in any case.
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "mkfifo");
    return_status(ax, mkfifo(filename, mode));
}

static void XS_POSIX_access(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "filename, mode", NULL);
    Tarq_xs_hold_args(ax, 2);
    const char *filename = pv_arg(ax, 0);
    // The system judges by the real user and group ids, not the effective ones, so the answer can
    // differ from what open would do in a setuid program.
    return_status(ax, access(filename, (int)nv_arg(ax, 1)));
}

// An argument is allowed but not looked at. NULL makes the library use a buffer of its own, and
// the name is returned as the result.
static void XS_POSIX_ctermid(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 1, "s = 0", NULL);
    Tarq_xs_return_pv(ax, ctermid(NULL));
}

static void XS_POSIX_cuserid(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 1, "s = 0", NULL);
    Tarq_xs_return_pv(ax, cuserid(NULL));
}

static void XS_POSIX_fpathconf(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "fd, name", NULL);
    Tarq_xs_hold_args(ax, 2);
    const int fd = (int)iv_arg(ax, 0);
    // The system gives -1 both for a failure and for a limit that does not exist, changing errno
    // only for a failure. Clearing errno is left to the script; the same holds for pathconf and
    // sysconf.
    return_status(ax, fpathconf(fd, (int)iv_arg(ax, 1)));
}

static void XS_POSIX_pathconf(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "filename, name", NULL);
    Tarq_xs_hold_args(ax, 2);
    const char *filename = pv_arg(ax, 0);
    return_status(ax, pathconf(filename, (int)iv_arg(ax, 1)));
}

static void XS_POSIX_sysconf(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "name", NULL);
    return_status(ax, sysconf((int)iv_arg(ax, 0)));
}

static void XS_POSIX_setgid(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "gid", NULL);
    const int r = setgid((gid_t)nv_arg(ax, 0));
    // The interpreter keeps its own copy of the ids. They are read back from the system and not
    // set from the argument, because setgid changes the real id or just the effective one
    // depending on the process's privileges.
    if (r >= 0) {
        TQ_gid = getgid();
        TQ_egid = getegid();
    }
    return_status(ax, r);
}

static void XS_POSIX_setuid(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "uid", NULL);
    const int r = setuid((uid_t)nv_arg(ax, 0));
    // As in setgid, the cached ids are refreshed from the system after a success; without this the
    // interpreter would go on using the old user.
    if (r >= 0) {
        TQ_uid = getuid();
        TQ_euid = geteuid();
    }
    return_status(ax, r);
}

static void XS_POSIX_ttyname(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "fd", NULL);
    Tarq_xs_return_pv(ax, ttyname((int)iv_arg(ax, 0)));
}

static void XS_POSIX_getcwd(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    SV *dir = Tarq_sv_newmortal();
    if (!Tarq_getcwd_sv(dir)) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    // The directory's name comes from the file system, not from the program, so it counts as
    // outside data under taint checks.
    if (TQ_tainting)
        Tarq_sv_taint(dir);
    Tarq_xs_result(ax, dir);
}

// The ids come before the path, as in the script's chown and unlike the C function. A symbolic
// link is changed itself, not the file it points to.
static void XS_POSIX_lchown(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "uid, gid, path", NULL);
    Tarq_xs_hold_args(ax, 3);
    const uid_t uid = (uid_t)nv_arg(ax, 0);
    const gid_t gid = (gid_t)nv_arg(ax, 1);
    return_status(ax, lchown(pv_arg(ax, 2), uid, gid));
}

// ------------------------------------------------------------------- boot

namespace {

// Registers name with the alias index ix.
void new_alias(const char *name, XSUB fn, I32 ix)
{
    CV *cv = Tarq_newXS(name, fn, "POSIX");
    // The index is stored with the function entry, and the shared C function reads it back through
    // CvXSUBANY. That is how one body serves several script names.
    CvXSUBANY(cv).any_i32 = ix;
}

void add_iv(HV *stash, const char *name, IV v)
{
    S_constant_add_symbol(stash, name, (I32)strlen(name), Tarq_newSViv(v));
}

void add_nv(HV *stash, const char *name, NV v)
{
    S_constant_add_symbol(stash, name, (I32)strlen(name), Tarq_newSVnv(v));
}

} // namespace

TQ_API void boot_POSIX(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.19", 4);
    Tarq_newXS("POSIX::SigSet::new", XS_POSIX__SigSet_new, "POSIX");
    Tarq_newXS("POSIX::SigSet::DESTROY", XS_POSIX__SigSet_DESTROY, "POSIX");
    Tarq_newXS("POSIX::SigSet::addset", XS_POSIX__SigSet_addset, "POSIX");
    Tarq_newXS("POSIX::SigSet::delset", XS_POSIX__SigSet_delset, "POSIX");
    Tarq_newXS("POSIX::SigSet::emptyset", XS_POSIX__SigSet_emptyset, "POSIX");
    Tarq_newXS("POSIX::SigSet::fillset", XS_POSIX__SigSet_fillset, "POSIX");
    Tarq_newXS("POSIX::SigSet::ismember", XS_POSIX__SigSet_ismember, "POSIX");
    Tarq_newXS("POSIX::Termios::new", XS_POSIX__Termios_new, "POSIX");
    Tarq_newXS("POSIX::Termios::DESTROY", XS_POSIX__Termios_DESTROY, "POSIX");
    Tarq_newXS("POSIX::Termios::getattr", XS_POSIX__Termios_getattr, "POSIX");
    Tarq_newXS("POSIX::Termios::setattr", XS_POSIX__Termios_setattr, "POSIX");
    // The position in this list becomes the alias index, so the order must match names and the
    // switch in XS_POSIX__Termios_getword. The setters below depend on XS_POSIX__Termios_setword
    // in the same way.
    static const char *const getters[] = {"POSIX::Termios::getispeed", "POSIX::Termios::getospeed",
                                          "POSIX::Termios::getiflag",  "POSIX::Termios::getoflag",
                                          "POSIX::Termios::getcflag",  "POSIX::Termios::getlflag"};
    for (I32 i = 0; i < 6; i++)
        new_alias(getters[i], XS_POSIX__Termios_getword, i);
    Tarq_newXS("POSIX::Termios::getcc", XS_POSIX__Termios_getcc, "POSIX");
    static const char *const setters[] = {"POSIX::Termios::setispeed", "POSIX::Termios::setospeed",
                                          "POSIX::Termios::setiflag",  "POSIX::Termios::setoflag",
                                          "POSIX::Termios::setcflag",  "POSIX::Termios::setlflag"};
    for (I32 i = 0; i < 6; i++)
        new_alias(setters[i], XS_POSIX__Termios_setword, i);
    Tarq_newXS("POSIX::Termios::setcc", XS_POSIX__Termios_setcc, "POSIX");
    Tarq_newXS("POSIX::constant", XS_POSIX_constant, "POSIX");
    // These six may be registered in any order, but each index must be the matching case in
    // XS_POSIX_wait_status.
    new_alias("POSIX::WIFSIGNALED", XS_POSIX_wait_status, 2);
    new_alias("POSIX::WIFSTOPPED", XS_POSIX_wait_status, 3);
    new_alias("POSIX::WIFEXITED", XS_POSIX_wait_status, 1);
    new_alias("POSIX::WEXITSTATUS", XS_POSIX_wait_status, 0);
    new_alias("POSIX::WTERMSIG", XS_POSIX_wait_status, 5);
    new_alias("POSIX::WSTOPSIG", XS_POSIX_wait_status, 4);
    char name[32];
    for (I32 i = 0; i < (I32)(sizeof cclass_table / sizeof cclass_table[0]); i++) {
        // The longest name, POSIX::isxdigit, takes 16 bytes with its NUL, so 32 leave room for
        // longer rows in the table.
        snprintf(name, sizeof name, "POSIX::%s", cclass_table[i].name);
        new_alias(name, XS_POSIX_isclass, i);
    }
    Tarq_newXS("POSIX::open", XS_POSIX_open, "POSIX");
    Tarq_newXS("POSIX::localeconv", XS_POSIX_localeconv, "POSIX");
    Tarq_newXS("POSIX::setlocale", XS_POSIX_setlocale, "POSIX");
    for (I32 i = 0; i < (I32)(sizeof math1_table / sizeof math1_table[0]); i++)
        new_alias(math1_table[i].name, XS_POSIX_math1, i);
    Tarq_newXS("POSIX::fmod", XS_POSIX_fmod, "POSIX");
    Tarq_newXS("POSIX::frexp", XS_POSIX_frexp, "POSIX");
    Tarq_newXS("POSIX::ldexp", XS_POSIX_ldexp, "POSIX");
    Tarq_newXS("POSIX::modf", XS_POSIX_modf, "POSIX");
    Tarq_newXS("POSIX::sigaction", XS_POSIX_sigaction, "POSIX");
    Tarq_newXS("POSIX::sigpending", XS_POSIX_sigpending, "POSIX");
    Tarq_newXS("POSIX::sigprocmask", XS_POSIX_sigprocmask, "POSIX");
    Tarq_newXS("POSIX::sigsuspend", XS_POSIX_sigsuspend, "POSIX");
    Tarq_newXS("POSIX::_exit", XS_POSIX__exit, "POSIX");
    new_alias("POSIX::close", XS_POSIX_fd_status, 0);
    new_alias("POSIX::dup", XS_POSIX_fd_status, 1);
    new_alias("POSIX::dup2", XS_POSIX_fd2_status, 0);
    Tarq_newXS("POSIX::lseek", XS_POSIX_lseek, "POSIX");
    Tarq_newXS("POSIX::nice", XS_POSIX_nice, "POSIX");
    Tarq_newXS("POSIX::pipe", XS_POSIX_pipe, "POSIX");
    Tarq_newXS("POSIX::read", XS_POSIX_read, "POSIX");
    Tarq_newXS("POSIX::setpgid", XS_POSIX_setpgid, "POSIX");
    Tarq_newXS("POSIX::setsid", XS_POSIX_setsid, "POSIX");
    Tarq_newXS("POSIX::tcgetpgrp", XS_POSIX_tcgetpgrp, "POSIX");
    Tarq_newXS("POSIX::tcsetpgrp", XS_POSIX_tcsetpgrp, "POSIX");
    Tarq_newXS("POSIX::uname", XS_POSIX_uname, "POSIX");
    Tarq_newXS("POSIX::write", XS_POSIX_write, "POSIX");
    Tarq_newXS("POSIX::tmpnam", XS_POSIX_tmpnam, "POSIX");
    Tarq_newXS("POSIX::abort", XS_POSIX_abort, "POSIX");
    Tarq_newXS("POSIX::mblen", XS_POSIX_mblen, "POSIX");
    Tarq_newXS("POSIX::mbstowcs", XS_POSIX_mbstowcs, "POSIX");
    Tarq_newXS("POSIX::mbtowc", XS_POSIX_mbtowc, "POSIX");
    Tarq_newXS("POSIX::wcstombs", XS_POSIX_wcstombs, "POSIX");
    Tarq_newXS("POSIX::wctomb", XS_POSIX_wctomb, "POSIX");
    Tarq_newXS("POSIX::strcoll", XS_POSIX_strcoll, "POSIX");
    Tarq_newXS("POSIX::strtod", XS_POSIX_strtod, "POSIX");
    Tarq_newXS("POSIX::strtol", XS_POSIX_strtol, "POSIX");
    Tarq_newXS("POSIX::strtoul", XS_POSIX_strtoul, "POSIX");
    Tarq_newXS("POSIX::strxfrm", XS_POSIX_strxfrm, "POSIX");
    Tarq_newXS("POSIX::mkfifo", XS_POSIX_mkfifo, "POSIX");
    new_alias("POSIX::tcdrain", XS_POSIX_fd_status, 2);
    new_alias("POSIX::tcflow", XS_POSIX_fd2_status, 1);
    new_alias("POSIX::tcflush", XS_POSIX_fd2_status, 2);
    new_alias("POSIX::tcsendbreak", XS_POSIX_fd2_status, 3);
    Tarq_newXS("POSIX::asctime", XS_POSIX_asctime, "POSIX");
    Tarq_newXS("POSIX::clock", XS_POSIX_clock, "POSIX");
    Tarq_newXS("POSIX::ctime", XS_POSIX_ctime, "POSIX");
    Tarq_newXS("POSIX::times", XS_POSIX_times, "POSIX");
    Tarq_newXS("POSIX::difftime", XS_POSIX_difftime, "POSIX");
    Tarq_newXS("POSIX::mktime", XS_POSIX_mktime, "POSIX");
    Tarq_newXS("POSIX::strftime", XS_POSIX_strftime, "POSIX");
    Tarq_newXS("POSIX::tzset", XS_POSIX_tzset, "POSIX");
    Tarq_newXS("POSIX::tzname", XS_POSIX_tzname, "POSIX");
    Tarq_newXS("POSIX::access", XS_POSIX_access, "POSIX");
    Tarq_newXS("POSIX::ctermid", XS_POSIX_ctermid, "POSIX");
    Tarq_newXS("POSIX::cuserid", XS_POSIX_cuserid, "POSIX");
    Tarq_newXS("POSIX::fpathconf", XS_POSIX_fpathconf, "POSIX");
    Tarq_newXS("POSIX::pathconf", XS_POSIX_pathconf, "POSIX");
    Tarq_newXS("POSIX::pause", XS_POSIX_pause, "POSIX");
    Tarq_newXS("POSIX::setgid", XS_POSIX_setgid, "POSIX");
    Tarq_newXS("POSIX::setuid", XS_POSIX_setuid, "POSIX");
    Tarq_newXS("POSIX::sysconf", XS_POSIX_sysconf, "POSIX");
    Tarq_newXS("POSIX::ttyname", XS_POSIX_ttyname, "POSIX");
    Tarq_newXS("POSIX::getcwd", XS_POSIX_getcwd, "POSIX");
    Tarq_newXS("POSIX::lchown", XS_POSIX_lchown, "POSIX");

    HV *stash = S_install_constants();
    // The ticks per second are asked of the running system; scripts need this number to turn the
    // results of POSIX::times into seconds.
    add_iv(stash, "CLK_TCK", sysconf(_SC_CLK_TCK));
    // Fixed at the value of the locale in force while the module loads. A later setlocale does not
    // change this constant, although wctomb above reads the live value.
    add_iv(stash, "MB_CUR_MAX", (IV)MB_CUR_MAX);
    // The three special handlers as plain numbers, since in C they are casts to a function
    // pointer. sigaction above recognises the strings DEFAULT and IGNORE, not these numbers.
    add_iv(stash, "SIG_DFL", 0);
    add_iv(stash, "SIG_ERR", -1);
    add_iv(stash, "SIG_IGN", 1);
    add_nv(stash, "FLT_ROUNDS", (NV)FLT_ROUNDS);
    add_nv(stash, "HUGE_VAL", HUGE_VAL);
    add_nv(stash, "DBL_MAX", DBL_MAX);
    add_nv(stash, "FLT_MAX", FLT_MAX);
    add_nv(stash, "DBL_EPSILON", DBL_EPSILON);
    add_nv(stash, "DBL_MIN", DBL_MIN);
    add_nv(stash, "FLT_EPSILON", FLT_EPSILON);
    add_nv(stash, "FLT_MIN", FLT_MIN);
    // With glibc the range of real-time signals is found by a call at run time, as the library
    // keeps some of them for itself, so it is read here while loading.
    add_iv(stash, "SIGRTMAX", SIGRTMAX);
    add_iv(stash, "SIGRTMIN", SIGRTMIN);
    // Moves the counter on after all the functions and constants are in place, so that method
    // lookups remembered from before are not used again.
    TQ_sub_generation++;
    Tarq_xs_boot_end(ax);
}
