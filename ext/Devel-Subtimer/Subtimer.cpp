// The compiled half of Devel::Subtimer, the subroutine profiler.
//
// Loaded as the debugger of a run, it defines DB::sub (and DB::goto) and
// sets the debugger flags so that every sub call made outside package DB
// comes here.  Each call, return, goto and unwinding by die becomes an
// event, preceded by a time record when the user, system or real clock
// ticks moved since the last one.  Events wait in a word buffer that is
// written when it passes its limit (TARQ_SUBTIMER_BUFFER words; 0 writes
// every event at once) to the profile file (TARQ_SUBTIMER_OUT_FILE_NAME,
// else "tmon.out").  The file starts with a small program text that sets
// the clock rate and the profiler's own calibrated overhead, keeps a
// blank line that the totals overwrite at the end, and goes on after
// "PART2" with one record a line.  Only the process that started
// profiling writes: a forked child switches profiling off for itself.
//
// A write that fails stops the writing: the totals are then never
// written, so the blank placeholder marks the profile as incomplete, and
// the failure is reported on standard error and in the exit status.
#include "tarq/tarq.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/times.h>
#include <unistd.h>

TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));

namespace {

const char FILE_NAME[] = "Subtimer";
const char VERSION[] = "20080331.00";

// Event codes in the buffer: the op numbers of time (a time record), gv
// (a sub's definition), entersub, leavesub, goto and die.
constexpr uintptr_t EV_TIME = OP_TIME;
constexpr uintptr_t EV_DEFINE = OP_GV;
constexpr uintptr_t EV_CALL = OP_ENTERSUB;
constexpr uintptr_t EV_RETURN = OP_LEAVESUB;
constexpr uintptr_t EV_GOTO = OP_GOTO;
constexpr uintptr_t EV_DIE = OP_DIE;

// The debugger flags while profiling: calls go through DB::sub (0x01), a
// goto to a sub calls DB::goto first (0x80), and 0x40 (bit 6) as the
// profiler has always set it.
constexpr U32 DEBUGGER_FLAGS = 0xC1;
constexpr int DEFAULT_BUFFER_LIMIT = 16384;
constexpr size_t INITIAL_CAPACITY = 128;
// Width of the placeholder line that the totals overwrite.
constexpr int TOTALS_WIDTH = 240;
// Calls of the calibration: batches × calls a batch.
constexpr int CAL_BATCHES = 100;
constexpr int CAL_CALLS = 100;

struct Ticks {
    clock_t user, sys, real;
};

struct ProfState {
    char *out_file_name;
    TarqIO *fp;
    Off_t totals_position;
    int buffer_limit;
    pid_t pid;
    Ticks start, end;
    Ticks write;   // spent writing full buffers
    Ticks last;    // at the last time record
    uintptr_t *events;
    size_t events_capacity;
    size_t events_used;
    HV *sub_ids;
    SV *key_buffer;
    long marks;
    long last_id;
    U32 debugger_flag_value;
    int depth;
    CV *end_cv;      // Devel::Subtimer::END's code value
    int write_errno; // the first write failure, 0 while all is well
    bool finished;   // END has run
};

ProfState g_prof_state;

Ticks now()
{
    struct tms t;
    const clock_t real = times(&t);
    return Ticks{t.tms_utime, t.tms_stime, real};
}

bool in_profiling_process()
{
    return g_prof_state.pid == getpid();
}

// The file can take more records: it is open, nothing failed so far, and
// this is the process that writes it.
bool can_write()
{
    return g_prof_state.fp && !g_prof_state.write_errno && in_profiling_process();
}

// Notes a write failure once (when the handle's error flag or a result
// shows one) and says so on standard error; writing stops from here on.
void check_write(bool failed)
{
    ProfState &s = g_prof_state;
    if (s.write_errno || !(failed || Tarq_TarqIO_error(s.fp)))
        return;
    s.write_errno = errno ? errno : EIO;
    TarqIO_printf(Tarq_TarqIO_stderr(), "Subtimer: error writing '%s': %s; the profile is incomplete\n",
                  s.out_file_name, strerror(s.write_errno));
}

void flush_file()
{
    if (g_prof_state.fp && !g_prof_state.write_errno)
        check_write(Tarq_TarqIO_flush(g_prof_state.fp) != 0);
}

// The records of the file; each checks its own write.
void prof_dumpt(long user, long sys, long real)
{
    check_write(TarqIO_printf(g_prof_state.fp, "@ %ld %ld %ld\n", user, sys, real) < 0);
}

void prof_dumps(long id, const char *pkg, const char *name)
{
    check_write(TarqIO_printf(g_prof_state.fp, "& %lx %s %s\n", id, pkg, name) < 0);
}

void prof_dumpa(uintptr_t code, long id)
{
    const char *fmt = code == EV_CALL ? "+ %lx\n" : code == EV_RETURN ? "- %lx\n" : code == EV_GOTO ? "* %lx\n" : "/ %lx\n";
    check_write(TarqIO_printf(g_prof_state.fp, fmt, id) < 0);
}

// Writes the first n words of the event buffer, then the time that took
// as a write pseudo-call (left out of the run's totals).
void prof_dump_until(size_t n)
{
    ProfState &s = g_prof_state;
    const Ticks before = now();
    for (size_t i = 0; i < n && !s.write_errno;) {
        const uintptr_t code = s.events[i];
        if (code == EV_TIME) {
            prof_dumpt((long)(intptr_t)s.events[i + 1], (long)(intptr_t)s.events[i + 2], (long)(intptr_t)s.events[i + 3]);
            i += 4;
        } else if (code == EV_DEFINE) {
            prof_dumps((long)s.events[i + 1], (const char *)s.events[i + 2], (const char *)s.events[i + 3]);
            i += 4;
        } else {
            prof_dumpa(code, (long)s.events[i + 1]);
            i += 2;
        }
    }
    flush_file();
    const Ticks after = now();
    if (after.user != before.user || after.sys != before.sys || after.real != before.real) {
        const Ticks d = {after.user - before.user, after.sys - before.sys, after.real - before.real};
        s.write.user += d.user;
        s.write.sys += d.sys;
        s.write.real += d.real;
        if (!s.write_errno) {
            check_write(TarqIO_puts(s.fp, "+ & Devel::Subtimer::write\n") < 0);
            prof_dumpt((long)d.user, (long)d.sys, (long)d.real);
            check_write(TarqIO_puts(s.fp, "- & Devel::Subtimer::write\n") < 0);
        }
        s.last = after;
        flush_file();
    }
}

// Room for one more event group (a time record, a definition and an
// event: at most ten words).
void reserve_events()
{
    ProfState &s = g_prof_state;
    if (s.events_used + 10 <= s.events_capacity)
        return;
    size_t cap = s.events_capacity / 2 * 3;
    if (cap < s.events_used + 10)
        cap = s.events_used + 10;
    MEM_WRAP_CHECK(cap, uintptr_t);
    Renew(s.events, cap, uintptr_t);
    s.events_capacity = cap;
}

void push_events(uintptr_t a, uintptr_t b)
{
    ProfState &s = g_prof_state;
    s.events[s.events_used++] = a;
    s.events[s.events_used++] = b;
}

// The code value that $DB::sub names: an address, a sub name (the glob
// is created when absent) or a reference to it.  Dies for anything else.
CV *db_get_cv(SV *sv)
{
    CV *cv = NULL;
    if (SvIOK(sv)) {
        cv = INT2PTR(CV *, SvIVX(sv));
    } else if (SvPOK(sv)) {
        cv = Tarq_get_cvn_flags(SvPVX(sv), SvCUR(sv), GV_ADD | (SvUTF8(sv) ? SVf_UTF8 : 0));
    } else if (SvROK(sv)) {
        cv = (CV *)SvRV(sv);
    }
    if (!cv || SvTYPE(cv) != SVt_PVCV)
        Tarq_croak("Subtimer: don't know what subroutine to profile");
    return cv;
}

// The entry of a code value in sub_ids, found by its address and names;
// a new sub's entry is undefined until sub_define gives it an id.
SV *sub_entry(CV *cv, const char *pkg, STRLEN plen, const char *name, STRLEN nlen)
{
    ProfState &s = g_prof_state;
    const STRLEN klen = sizeof(void *) + plen + 2 + nlen;
    char *const key = SvGROW(s.key_buffer, klen + 1);
    memcpy(key, &cv, sizeof(void *));
    memcpy(key + sizeof(void *), pkg, plen);
    memcpy(key + sizeof(void *) + plen, "::", 2);
    memcpy(key + sizeof(void *) + plen + 2, name, nlen);
    return *Tarq_hv_fetch(s.sub_ids, key, (I32)klen, 1);
}

// Gives a new sub's entry the next id, and keeps in it "PKG\0NAME\0",
// the texts its definition record refers to (the entry lives as long as
// the profile).  Returns the id.
long sub_define(SV *entry, const char *pkg, STRLEN plen, const char *name, STRLEN nlen)
{
    ProfState &s = g_prof_state;
    if (SvTYPE(entry) < SVt_PVIV)
        Tarq_sv_upgrade(entry, SVt_PVIV);
    Tarq_sv_setpvn(entry, pkg, plen + 1);
    Tarq_sv_catpvn_flags(entry, name, nlen + 1, 0);
    SvIV_set(entry, ++s.last_id);
    SvIOK_on(entry);
    return s.last_id;
}

// Records one event of the sub that $DB::sub names (with the time that
// passed before it, and its definition the first time).
void prof_mark(uintptr_t code)
{
    ProfState &s = g_prof_state;
    // The debugger's globals are gone once the symbol table is released.
    if (!TQ_DBsub)
        return;
    const bool buffered = s.buffer_limit != 0;
    if (buffered)
        reserve_events();

    const Ticks t = now();
    if (t.user != s.last.user || t.sys != s.last.sys || t.real != s.last.real) {
        const long du = (long)(t.user - s.last.user), ds = (long)(t.sys - s.last.sys),
                   dr = (long)(t.real - s.last.real);
        if (buffered) {
            push_events(EV_TIME, (uintptr_t)du);
            push_events((uintptr_t)ds, (uintptr_t)dr);
        } else if (can_write()) {
            prof_dumpt(du, ds, dr);
            flush_file();
        }
        s.last = t;
    }

    CV *const cv = db_get_cv(GvSVn(TQ_DBsub));
    GV *const gv = CvGV(cv);
    const char *name = NULL, *pkg = NULL;
    if (gv && isGV_with_GP(gv) && (SvTYPE(gv) == SVt_PVGV || SvTYPE(gv) == SVt_PVLV)) {
        name = GvNAME(gv);
        HV *const stash = GvSTASH(gv);
        pkg = stash ? HvNAME_get(stash) : NULL;
    }
    if (!name)
        name = "(null)";
    if (!pkg)
        pkg = "(null)";

    const STRLEN plen = strlen(pkg), nlen = strlen(name);
    SV *const entry = sub_entry(cv, pkg, plen, name, nlen);
    long id;
    if (SvOK(entry)) {
        id = (long)SvIVX(entry);
    } else {
        id = sub_define(entry, pkg, plen, name, nlen);
        if (cv == s.end_cv)
            return;
        const char *const epkg = SvPVX(entry);
        const char *const ename = epkg + plen + 1;
        if (buffered) {
            push_events(EV_DEFINE, (uintptr_t)id);
            push_events((uintptr_t)epkg, (uintptr_t)ename);
        } else if (!in_profiling_process()) {
            TQ_tarqdb = 0;
        } else if (can_write()) {
            prof_dumps(id, epkg, ename);
            flush_file();
        }
    }

    s.marks++;
    if (buffered) {
        push_events(code, (uintptr_t)id);
        if (s.events_used > (size_t)s.buffer_limit) {
            if (!in_profiling_process())
                TQ_tarqdb = 0;
            else if (can_write())
                prof_dump_until(s.events_used);
            s.events_used = 0;
        }
    } else if (!in_profiling_process()) {
        TQ_tarqdb = 0;
    } else if (can_write()) {
        prof_dumpa(code, id);
        flush_file();
    }
}

// Run when the scope of a DB::sub call is left (the remembered depth in
// p): levels left without a return were unwound by die.
void check_depth(void *p)
{
    ProfState &s = g_prof_state;
    const int need = (int)PTR2IV(p);
    if (need == s.depth)
        return;
    if (need > s.depth) {
        Tarq_warn("garbled call depth when profiling");
        return;
    }
    for (int marks = s.depth - need; marks > 0; marks--)
        prof_mark(EV_DIE);
    s.depth = need;
}

// Times 10000 calls of an empty sub through DB::sub and as many straight
// calls; the difference is the profiler's overhead, as user, system and
// real ticks.
Ticks test_time(CV *probe)
{
    ProfState &s = g_prof_state;
    const int old_limit = s.buffer_limit;
    const long old_marks = s.marks;
    HV *const old_stash = TQ_curstash;
    const U32 old_tarqdb = TQ_tarqdb;
    Ticks pass[2];
    s.buffer_limit = 1000000;
    for (int k = 0; k < 2; k++) {
        // Calls made from package DB do not go through DB::sub.
        TQ_curstash = k ? TQ_debstash : TQ_defstash;
        TQ_tarqdb = s.debugger_flag_value;
        const Ticks t0 = now();
        for (int j = 0; j < CAL_BATCHES; j++) {
            s.events_used = 0;
            for (int i = 0; i < CAL_CALLS; i++) {
                dSP;
                PUSHMARK(sp);
                PUTBACK;
                (void)Tarq_call_sv((SV *)probe, G_SCALAR | G_DISCARD);
            }
        }
        const Ticks t1 = now();
        pass[k] = Ticks{t1.user - t0.user, t1.sys - t0.sys, t1.real - t0.real};
    }
    s.events_used = 0;
    s.buffer_limit = old_limit;
    s.marks = old_marks;
    TQ_curstash = old_stash;
    TQ_tarqdb = old_tarqdb;
    return Ticks{pass[0].user - pass[1].user, pass[0].sys - pass[1].sys, pass[0].real - pass[1].real};
}

// The header of the file, calibration included.  Dies when the header
// cannot be written.
void write_header(CV *probe)
{
    ProfState &s = g_prof_state;
    TarqIO *const fp = s.fp;
    TarqIO_printf(fp, "#fOrTyTwO\n");
    TarqIO_printf(fp, "$hz=%ld;\n", (long)sysconf(_SC_CLK_TCK));
    TarqIO_printf(fp, "$XS_VERSION='Subtimer %s';\n", VERSION);
    TarqIO_printf(fp, "# All values are given in HZ\n");
    const Ticks over = test_time(probe);
    TarqIO_printf(fp, "$over_utime=%ld; $over_stime=%ld; $over_rtime=%ld;\n", (long)over.user, (long)over.sys,
                  (long)over.real);
    TarqIO_printf(fp, "$over_tests=%d;\n", CAL_BATCHES * CAL_CALLS);
    s.totals_position = Tarq_TarqIO_tell(fp);
    TarqIO_printf(fp, "%*s\n", TOTALS_WIDTH, "");
    TarqIO_printf(fp, "\n");
    TarqIO_printf(fp, "PART2\n");
    errno = 0;
    if (Tarq_TarqIO_flush(fp) != 0 || Tarq_TarqIO_error(fp) || s.totals_position < 0) {
        const int e = errno ? errno : EIO;
        (void)Tarq_TarqIO_close(fp);
        s.fp = NULL;
        Tarq_croak("Subtimer: unable to write '%s', errno = %d\n", s.out_file_name, e);
    }
}

// The end of the run: the rest of the buffer, then the totals over the
// placeholder, and the file closed.  After a write failure the totals
// stay blank and the failure is reported again, in the exit status too.
void prof_record()
{
    ProfState &s = g_prof_state;
    if (!s.fp)
        return;
    if (s.buffer_limit && s.events_used && !s.write_errno)
        prof_dump_until(s.events_used);
    s.events_used = 0;
    flush_file();
    if (!s.write_errno) {
        if (Tarq_TarqIO_seek(s.fp, s.totals_position, SEEK_SET) != 0) {
            check_write(true);
        } else {
            TarqIO_printf(s.fp, "$rrun_utime=%ld; $rrun_stime=%ld; $rrun_rtime=%ld;",
                          (long)(s.end.user - s.start.user - s.write.user),
                          (long)(s.end.sys - s.start.sys - s.write.sys),
                          (long)(s.end.real - s.start.real - s.write.real));
            TarqIO_printf(s.fp, "\n$total_marks=%ld", s.marks);
            flush_file();
        }
    }
    errno = 0;
    const bool close_failed = Tarq_TarqIO_close(s.fp) != 0;
    s.fp = NULL;
    if (close_failed && !s.write_errno) {
        s.write_errno = errno ? errno : EIO;
        TarqIO_printf(Tarq_TarqIO_stderr(), "Subtimer: error closing '%s': %s\n", s.out_file_name,
                      strerror(s.write_errno));
    } else if (s.write_errno) {
        TarqIO_printf(Tarq_TarqIO_stderr(), "Subtimer: the profile '%s' is incomplete: %s\n", s.out_file_name,
                      strerror(s.write_errno));
    }
    if (s.write_errno && TQ_statusvalue == 0)
        TQ_statusvalue = 1;
}

} // namespace

// Devel::Subtimer::END: the totals, once, by the profiling process.
static void XS_Devel__Subtimer_END(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    ProfState &s = g_prof_state;
    if (TQ_DBsub && !s.finished && in_profiling_process()) {
        s.finished = true;
        s.end = now();
        prof_record();
    }
    Tarq_xs_return_empty(ax);
}

static void XS_Devel__Subtimer_NONESUCH(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    Tarq_xs_return_empty(ax);
}

// DB::goto: the interpreter calls it before a goto to a sub.
static void XS_DB_goto(CV *cv)
{
    (void)cv;
    SV **const mark = TQ_stack_base + POPMARK;
    prof_mark(EV_GOTO);
    TQ_stack_sp = mark;
}

// DB::sub: times the call of the sub that $DB::sub names, with the
// caller's arguments and context; its results stay on the stack.
static void XS_DB_sub(CV *cv)
{
    (void)cv;
    ProfState &s = g_prof_state;
    const I32 markix = POPMARK;
    HV *const old_stash = TQ_curstash;
    const int old_depth = s.depth;
    const I32 old_scope = TQ_scopestack_ix;
    const I32 old_cxix = cxstack_ix;

    SAVEDESTRUCTOR_X(check_depth, INT2PTR(void *, (IV)old_depth));
    s.depth++;
    prof_mark(EV_CALL);

    const U8 want = TQ_op->flags & OPf_WANT;
    const I32 gimme = want ? (I32)want : Tarq_block_gimme();
    CV *const target = db_get_cv(GvSVn(TQ_DBsub));
    PUSHMARK(TQ_stack_base + markix);
    (void)Tarq_call_sv((SV *)target, gimme | G_NODEBUG);

    TQ_curstash = old_stash;
    if (TQ_scopestack_ix != old_scope || cxstack_ix != old_cxix)
        Tarq_croak("panic: Devel::Subtimer inconsistent subroutine return");
    prof_mark(EV_RETURN);
    s.depth--;
}

// Starts profiling: the hooks, the file and its header, the clocks.
static void S_start_profiling(void)
{
    ProfState &s = g_prof_state;
    s.buffer_limit = DEFAULT_BUFFER_LIMIT;
    s.events_capacity = INITIAL_CAPACITY;
    s.debugger_flag_value = DEBUGGER_FLAGS;
    if (!TQ_DBsub)
        Tarq_croak("Subtimer: run tarq with -d to use Subtimer.\n");
    CV *const probe = Tarq_get_cvn_flags("Devel::Subtimer::NONESUCH_noxs", 30, 0);
    if (!probe || !CvROOT(probe))
        Tarq_croak("Subtimer: Devel::Subtimer::NONESUCH_noxs is not defined; load Devel::Subtimer through its module\n");

    const U8 old_dowarn = TQ_dowarn;
    TQ_dowarn = 0;
    Tarq_newXS("DB::sub", XS_DB_sub, FILE_NAME);
    Tarq_newXS("DB::goto", XS_DB_goto, FILE_NAME);
    TQ_dowarn = old_dowarn;
    Tarq_sv_setiv(TQ_DBsingle, 0);

    if (const char *b = getenv("TARQ_SUBTIMER_BUFFER")) {
        const long n = strtol(b, NULL, 10);
        s.buffer_limit = n < 0 ? 0 : n > INT_MAX / 2 ? INT_MAX / 2 : (int)n;
    }
    const char *const name = getenv("TARQ_SUBTIMER_OUT_FILE_NAME");
    s.out_file_name = Tarq_savepv(name ? name : "tmon.out");
    s.fp = TarqIO_open(s.out_file_name, "w");
    if (!s.fp)
        Tarq_croak("Subtimer: unable to write '%s', errno = %d\n", s.out_file_name, errno);

    s.sub_ids = Tarq_newHV();
    s.key_buffer = Tarq_newSV(256);
    Tarq_sv_setpvn(s.key_buffer, "", 0);
    s.pid = getpid();
    Newx(s.events, s.events_capacity, uintptr_t);
    s.events_used = 0;

    write_header(probe);

    s.start = now();
    s.last = s.start;
    TQ_tarqdb = s.debugger_flag_value;
}

TQ_API void boot_Devel__Subtimer(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start(VERSION, sizeof VERSION - 1);
    g_prof_state.end_cv = Tarq_newXS("Devel::Subtimer::END", XS_Devel__Subtimer_END, FILE_NAME);
    Tarq_newXS("Devel::Subtimer::NONESUCH", XS_Devel__Subtimer_NONESUCH, FILE_NAME);
    S_start_profiling();
    Tarq_xs_boot_end(ax);
}
