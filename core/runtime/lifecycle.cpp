/* The interpreter's lifecycle and the embedding interface.
 *
 * The interpreter has no record of its own: its state is the set of TQ_
 * globals, and tarq_alloc hands out a one-byte placeholder.  Construction
 * makes the immortal values, the stacks and the tables every later phase
 * needs; tarq_parse and tarq_run each push a jump frame and turn an exit
 * or an uncaught fatal error (a code-2 jump) into a returned status;
 * tarq_destruct runs the END blocks, tears the program down and at
 * level 0 leaves the rest to process exit.
 *
 * The exit path: Tarq_my_exit and Tarq_my_failure_exit set the status,
 * unwind the run levels and the save stack and jump with code 2 to the
 * innermost catcher; with no catcher the process ends at once.
 *
 * The embedding calls (Tarq_call_sv and friends) build a fake call op on
 * the native stack and run it the way an entersub op of a program would.
 * A compiled function (XSUB) is called directly; a language sub goes
 * through entersub. */
#include "tarq/tarq.h"
#include "tarq/tarqvars.h"
#include "op.h"
#include "pending.h"
#include "sv_internal.h"
#include "scope_inline.h"
#include "doio.h"
#include "toke.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

U8 TQ_exit_flags;
I32 TQ_statusvalue;
I32 TQ_statusvalue_posix;
I8 TQ_tarq_destruct_level;
U32 TQ_veto_cleanup;
U8 TQ_dirty;
U8 TQ_do_undump;
U8 TQ_minus_c;
TarqInterpreter *TQ_curinterp;
OP *TQ_restartop;

int TQ_origargc;
char **TQ_origargv;
STRLEN TQ_origalen;
char **TQ_origenviron;
char *TQ_origfilename;
time_t TQ_basetime;
uid_t TQ_uid, TQ_euid;
gid_t TQ_gid, TQ_egid;
long TQ_clocktick;
char *TQ_osname;
SV *TQ_patchlevel;
SV *TQ_rs;
HV *TQ_modglobal;
SV *TQ_errors;
HV *TQ_registered_mros;
struct sigaction TQ_sigfpe_saved;

CV *TQ_main_cv;
OP *TQ_main_root;
OP *TQ_main_start;

AV *TQ_beginav, *TQ_unitcheckav, *TQ_checkav, *TQ_initav, *TQ_endav;
AV *TQ_beginav_save, *TQ_checkav_save, *TQ_unitcheckav_save;
U8 TQ_savebegin;

TarqExitListEntry *TQ_exitlist;
I32 TQ_exitlistlen;

int Tarq_nothreadhook(void) { return 0; }
int (*TQ_threadhook)(void) = Tarq_nothreadhook;

/* ------------------------------------------------------------ system */

void Tarq_sys_init(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, &TQ_sigfpe_saved);
}

void Tarq_sys_init3(int *argc, char ***argv, char ***env)
{
    (void)env;
    Tarq_sys_init(argc, argv);
}

void Tarq_sys_term(void)
{
    if (!TQ_veto_cleanup)
        TarqIO_teardown();
}

/* ---------------------------------------------------------- lifecycle */

TarqInterpreter *tarq_alloc(void)
{
    TarqInterpreter *my_tarq = (TarqInterpreter *)calloc(1, sizeof(TarqInterpreter));
    if (my_tarq && !TQ_curinterp)
        TQ_curinterp = my_tarq;
    return my_tarq;
}

/* Makes an immortal value read-only with the largest count a value head
 * can carry short of overflow. */
static void S_immortal(SV *sv)
{
    SvREFCNT(sv) = SvREFCNT_IMMORTAL;
    SvREADONLY_on(sv);
}

/* The stacks at their construction sizes. */
static void S_init_stacks(void)
{
    TQ_curstackinfo = Tarq_new_stackinfo(TARQ_MAINSTACK_ITEMS, TARQ_MAINSTACK_CXITEMS);
    TQ_curstackinfo->si_type = TARQSI_MAIN;
    TQ_curstack = TQ_mainstack = TQ_curstackinfo->si_stack;
    TQ_stack_base = AvARRAY(TQ_curstack);
    TQ_stack_sp = TQ_stack_base;
    TQ_stack_max = TQ_stack_base + AvMAX(TQ_curstack);
    TQ_statement_base = 0;
    Tarq_cx_limit_sync();

    Newx(TQ_tmps_stack, TARQ_TMPS_INITIAL, SV *);
    TQ_tmps_max = TARQ_TMPS_INITIAL;
    TQ_tmps_ix = TQ_tmps_floor = -1;

    Newx(TQ_markstack, TARQ_MARKSTACK_INITIAL, I32);
    TQ_markstack_ptr = TQ_markstack;
    TQ_markstack_max = TQ_markstack + TARQ_MARKSTACK_INITIAL;

    Newx(TQ_scopestack, TARQ_SCOPESTACK_INITIAL, I32);
    TQ_scopestack_ix = 0;
    TQ_scopestack_max = TARQ_SCOPESTACK_INITIAL;

    Newx(TQ_savestack, TARQ_SAVESTACK_INITIAL, ANY);
    TQ_savestack_ix = 0;
    TQ_savestack_max = TARQ_SAVESTACK_INITIAL;
}

/* Frees every run level from the newest back to the main one, then the
 * temporaries, mark, scope and save stacks. */
static void S_nuke_stacks(void)
{
    TQ_cx_limit = -1;
    while (TQ_curstackinfo && TQ_curstackinfo->si_next)
        TQ_curstackinfo = TQ_curstackinfo->si_next;
    while (TQ_curstackinfo) {
        stackinfo *p = TQ_curstackinfo->si_prev;
        SvREFCNT_dec((SV *)TQ_curstackinfo->si_stack);
        Safefree(TQ_curstackinfo->si_cxstack);
        Safefree(TQ_curstackinfo);
        TQ_curstackinfo = p;
    }
    Safefree(TQ_tmps_stack);
    Safefree(TQ_markstack);
    Safefree(TQ_scopestack);
    Safefree(TQ_savestack);
    TQ_tmps_stack = NULL;
    TQ_markstack = TQ_markstack_ptr = TQ_markstack_max = NULL;
    TQ_scopestack = NULL;
    TQ_savestack = NULL;
    TQ_curstack = TQ_mainstack = NULL;
    TQ_stack_base = TQ_stack_sp = TQ_stack_max = NULL;
}

/* Builds the interpreter state.  Can die only on a broken page size. */
void tarq_construct(TarqInterpreter *my_tarq)
{
    (void)my_tarq;
    if (TQ_tarq_destruct_level > 0) {
        /* A rebuilt interpreter is out of the previous one's global
         * destruction. */
        TQ_dirty = 0;
        TQ_runops = Tarq_runops_standard;
        TQ_threadhook = Tarq_nothreadhook;
        TQ_numeric_standard = TQ_numeric_local = true;
    }

    /* The immortal values are complete static heads (yes and no with
     * their numeric forms cached); construction only makes sure they are
     * read-only and cannot be freed. */
    S_immortal(&TQ_sv_undef);
    S_immortal(&TQ_sv_no);
    S_immortal(&TQ_sv_yes);
    S_immortal(&TQ_sv_placeholder);

    TQ_curcop = &TQ_compiling;
    TQ_sighandlerp = Tarq_sighandler;
    TQ_rs = Tarq_newSVpvn("\n", 1);

    S_init_stacks();

    TQ_uid = getuid();
    TQ_euid = geteuid();
    TQ_gid = getgid();
    TQ_egid = getegid();
    TQ_tainting = TQ_tainting || (TQ_uid && (TQ_euid != TQ_uid || TQ_egid != TQ_gid));

    memset(&TQ_start_env, 0, sizeof TQ_start_env);
    TQ_start_env.je_mustcatch = true;
    TQ_start_env.je_ret = -1;
    TQ_top_env = &TQ_start_env;
    TQ_statusvalue = TQ_statusvalue_posix = 0;

    Tarq_init_i18nl10n(1);
    Tarq_set_numeric_standard();

    TarqIO_init();

    TQ_fdpid = Tarq_newAV();
    TQ_modglobal = (HV *)Tarq_newSV_type(SVt_PVHV);
    TQ_errors = Tarq_newSVpvn("", 0);
    /* The format accumulators. */
    TQ_bodytarget = Tarq_newSV_type(SVt_PVFM);
    Tarq_sv_setpvn(TQ_bodytarget, "", 0);
    TQ_toptarget = Tarq_newSV_type(SVt_PVFM);
    Tarq_sv_setpvn(TQ_toptarget, "", 0);
    TQ_formtarget = TQ_bodytarget;

    if (!TQ_strtab) {
        TQ_strtab = (HV *)Tarq_newSV_type(SVt_PVHV);
        HvSHAREKEYS_off(TQ_strtab);
        Tarq_hv_ksplit(TQ_strtab, 512);
    }
    TQ_origenviron = environ;

    TQ_clocktick = sysconf(_SC_CLK_TCK);
    if (TQ_clocktick <= 0)
        TQ_clocktick = sysconf(_SC_CLK_TCK);

    TQ_stashcache = (HV *)Tarq_newSV_type(SVt_PVHV);
    TQ_stashcache_gen++;
    TQ_patchlevel = Tarq_newSVpvn("v5.12.3", 7);

    if (!TQ_mmap_page_size) {
        errno = 0;
        long pagesize = sysconf(_SC_PAGESIZE);
        if (pagesize < 0) {
            if (errno)
                Tarq_croak("panic: sysconf: %s", strerror(errno));
            Tarq_croak("panic: sysconf: pagesize unknown");
        }
        if (pagesize == 0)
            Tarq_croak("panic: bad pagesize %ld", pagesize);
        TQ_mmap_page_size = pagesize;
    }

    TQ_osname = Tarq_savepv("linux");
    TQ_registered_mros = (HV *)Tarq_newSV_type(SVt_PVHV);
    Tarq_init_signal_tables();
    Tarq_push_scope();
}

/* Leaves the scopes above oldscope and frees temporaries, as every catcher
 * does when an exit reaches it. */
static void S_catch_exit(I32 oldscope)
{
    while (TQ_scopestack_ix > oldscope)
        Tarq_pop_scope();
    FREETMPS;
    TQ_curstash = TQ_defstash;
}

/* Writes text to standard error unbuffered (for the panics of the
 * catchers, which cannot trust the handles). */
static void S_panic_write(const char *text)
{
    ssize_t w = write(2, text, strlen(text));
    (void)w;
}

/* The parts of the parse body this component owns: the SIGCHLD check,
 * the start-up extension hook and the TARQ_SIGNALS choice.  (Switches,
 * @INC, the script and the built-in packages are the command line's.)
 * Can die. */
/* ------------------------------------------------------------------
 * Start-up symbols and the command line.
 *
 * What a program needs before its first statement compiles: the main
 * package with its special globs, the standard handles, the arguments,
 * and the program text itself (a file, standard input or the -e lines,
 * fed to the lexer through a source filter).  Only the switches a program
 * run needs today are read (-e, -E, -c, -w, -I, --); any other is refused
 * as unrecognised rather than silently ignored. */

HV *TQ_globalstash;
SV *TQ_curstname;

GV *TQ_incgv;
GV *TQ_replgv;
GV *TQ_stdingv;
SV *TQ_e_script;
SV *TQ_statname;
bool TQ_minus_E;

/* Creates the main package and the globs every program relies on.  Can
 * die (memory). */
static void S_init_main_stash(void)
{
    TQ_curstash = TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
    TQ_curstname = Tarq_newSVpvn_share("main", 4, 0);
    GV *gv = Tarq_gv_fetchpv("main::", GV_ADD | GV_NOTQUAL, SVt_PVHV);
    SvREFCNT_dec((SV *)GvHV(gv));
    GvHV(gv) = (HV *)SvREFCNT_inc_simple((SV *)TQ_defstash);
    SvREADONLY_on((SV *)gv);
    Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
    TQ_incgv = (GV *)SvREFCNT_inc_simple((SV *)Tarq_gv_fetchpv("INC", GV_ADD | GV_NOTQUAL, SVt_PVAV));
    GvMULTI_on(TQ_incgv);
    (void)GvHVn(TQ_incgv);
    TQ_hintgv = Tarq_gv_fetchpv("\010", GV_ADD | GV_NOTQUAL, SVt_PVHV);
    GvMULTI_on(TQ_hintgv);
    TQ_defgv = (GV *)SvREFCNT_inc_simple((SV *)Tarq_gv_fetchpv("_", GV_ADD | GV_NOTQUAL, SVt_PVAV));
    TQ_errgv = (GV *)SvREFCNT_inc_simple((SV *)Tarq_gv_fetchpv("@", GV_ADD | GV_NOTQUAL, SVt_PV));
    GvMULTI_on(TQ_errgv);
    (void)GvHVn(TQ_errgv);
    TQ_replgv = Tarq_gv_fetchpv("\022", GV_ADD | GV_NOTQUAL, SVt_PV);
    GvMULTI_on(TQ_replgv);
    /* Room in $@ up front, so that a message made in a signal handler
     * does not have to allocate. */
    SV *errsv = GvSVn(TQ_errgv);
    Tarq_sv_grow(errsv, 240);
    Tarq_sv_setpvn(errsv, "", 0);
    TQ_compiling.stash = TQ_defstash;
    TQ_debstash = Tarq_gv_stashpv("DB", GV_ADDMULTI);
    TQ_globalstash = Tarq_gv_stashpv("CORE::GLOBAL", GV_ADDMULTI);
    Tarq_sv_setpvn(GvSVn(Tarq_gv_fetchpv("/", GV_ADD | GV_NOTQUAL, SVt_PV)), "\n", 1);
}

/* Gives the glob `name` an I/O value of kind `kind` reading from `in` and
 * writing to `out`, and makes `alias` share it.  Returns the glob. */
static GV *S_std_handle(const char *name, const char *alias, char kind, TarqIO *in, TarqIO *out)
{
    GV *gv = Tarq_gv_fetchpv(name, GV_ADD | GV_NOTQUAL, SVt_PVIO);
    GvMULTI_on(gv);
    IO *io = GvIOn(gv);
    IoTYPE(io) = kind;
    IoIFP(io) = in;
    IoOFP(io) = out;
    GV *other = Tarq_gv_fetchpv(alias, GV_ADD | GV_NOTQUAL, SVt_PV);
    GvMULTI_on(other);
    SvREFCNT_dec((SV *)GvIOp(other));
    GvIOp(other) = (IO *)SvREFCNT_inc_simple_NN((SV *)io);
    return gv;
}

/* The standard handles and the separators a program reads first. */
static void S_init_predump_symbols(void)
{
    Tarq_sv_setpvn(GvSVn(Tarq_gv_fetchpv("\"", GV_ADD | GV_NOTQUAL, SVt_PV)), " ", 1);
    TQ_ofsgv = (GV *)SvREFCNT_inc_simple((SV *)Tarq_gv_fetchpv(",", GV_ADD | GV_NOTQUAL, SVt_PV));
    /* Handles are blessed into IO::File: its methods are found through
     * these classes once a program loads them (`use IO::Handle`). */
    AV *const isa = Tarq_get_av("IO::File::ISA", GV_ADD | GV_ADDMULTI);
    static const char *const io_bases[] = {"IO::Handle", "IO::Seekable", "Exporter"};
    for (const char *base : io_bases) {
        Tarq_av_push(isa, Tarq_newSVpv(base, 0));
        (void)Tarq_gv_stashpvn(base, (U32)strlen(base), GV_ADD);
    }
    TQ_stdingv = S_std_handle("STDIN", "stdin", '<', Tarq_TarqIO_stdin(), NULL);
    GV *out = S_std_handle("STDOUT", "stdout", '>', Tarq_TarqIO_stdout(), Tarq_TarqIO_stdout());
    Tarq_setdefout(out);
    TQ_stderrgv = S_std_handle("STDERR", "stderr", '>', Tarq_TarqIO_stderr(), Tarq_TarqIO_stderr());
    TQ_statname = Tarq_newSVpvn("", 0);
}

/* %ENV: environment magic on the hash, one entry per NAME=value string
 * with a non-empty name.  An environment other than the process's own
 * replaces it: the process environment is emptied and each entry is
 * exported again through its element magic. */
static void S_init_env(char **env)
{
    TQ_envgv = Tarq_gv_fetchpv("ENV", GV_ADD | GV_NOTQUAL, SVt_PVHV);
    GvMULTI_on(TQ_envgv);
    HV *const hv = GvHVn(TQ_envgv);
    Tarq_sv_magic((SV *)hv, NULL, 'E', NULL, 0);
    const bool foreign = env && env != environ;
    if (!env)
        env = environ;
    if (foreign)
        Tarq_my_clearenv();
    for (; env && *env; env++) {
        const char *const entry = *env;
        const char *const eq = strchr(entry, '=');
        if (!eq || eq == entry)
            continue;
        SV *const val = Tarq_newSVpv(eq + 1, 0);
        (void)Tarq_hv_store(hv, entry, (I32)(eq - entry), val, 0);
        if (foreign)
            SvSETMAGIC(val);
    }
}

/* @ARGV from the arguments left after the script name, $0 and %ENV. */
static void S_init_postdump_symbols(int argc, char **argv, char **env)
{
    /* The arguments, the program's name and the environment come from
     * outside: under taint checks they are tainted. */
    TQ_tainted = TQ_tainting;
    Tarq_init_argv_symbols(argc, argv);
    Tarq_sv_setpv(GvSVn(Tarq_gv_fetchpv("0", GV_ADD | GV_NOTQUAL, SVt_PV)), TQ_origfilename);
    S_init_env(env);
    TQ_tainted = false;
    /* $$: the process id, read-only (a forked child sets it anew). */
    SV *pid = GvSVn(Tarq_gv_fetchpv("$", GV_ADD | GV_NOTQUAL, SVt_PV));
    SvREADONLY_off(pid);
    Tarq_sv_setiv(pid, (IV)getpid());
    SvREADONLY_on(pid);
    if (TQ_minus_a)
        (void)Tarq_get_av("main::F", GV_ADD | GV_ADDMULTI);
}

/* The -C letters that concern the standard handles and the default layers
 * of open; with the locale letter only under a UTF-8 locale. */
static void S_apply_unicode_opts(void)
{
    if (!TQ_unicode || ((TQ_unicode & 0x40) && !TQ_utf8locale))
        return;
    struct {
        U32 bit;
        GV *gv;
        bool input;
    } const handles[] = {{1, TQ_stdingv, true}, {2, TQ_defoutgv, false}, {4, TQ_stderrgv, false}};
    for (const auto &h : handles) {
        if (!(TQ_unicode & h.bit) || !h.gv || !GvGP(h.gv) || !GvIOp(h.gv))
            continue;
        IO *const io = GvIOp(h.gv);
        TarqIO *const f = h.input ? IoIFP(io) : IoOFP(io);
        if (f)
            (void)TarqIO_binmode(f, IoTYPE(io), 0, ":utf8");
    }
    if (TQ_unicode & 0x18) {
        SV *const open_sv = GvSVn(Tarq_gv_fetchpv("\017PEN", GV_ADD | GV_NOTQUAL, SVt_PV));
        const bool in = TQ_unicode & 0x08, out = TQ_unicode & 0x10;
        if (in && out)
            Tarq_sv_setpvn(open_sv, ":utf8\0:utf8", 11);
        else if (in)
            Tarq_sv_setpvn(open_sv, ":utf8\0", 6);
        else
            Tarq_sv_setpvn(open_sv, "\0:utf8", 6);
        SvSETMAGIC(open_sv);
    }
}

/* The source filter that hands the -e text to the lexer a line at a
 * time, so that line numbers count the -e lines.  Removes itself when the
 * text is used up. */
static I32 S_read_e_script(int idx, SV *buf_sv, int maxlen)
{
    (void)idx;
    (void)maxlen;
    STRLEN len;
    const char *p = SvPV_const(TQ_e_script, len);
    const char *nl = (const char *)memchr(p, '\n', len);
    const STRLEN take = nl ? (STRLEN)(nl - p) + 1 : len;
    if (take == 0) {
        Tarq_filter_del(S_read_e_script);
        return 0;
    }
    Tarq_sv_catpvn_flags(buf_sv, p, take, 0);
    Tarq_sv_chop(TQ_e_script, p + take);
    return 1;
}

/* ------------------------------------------------ module search path */

/* How S_incpush adds a directory. */
enum : U32 {
    INCPUSH_UNSHIFT = 0x01,                /* in front of @INC, not at its end */
    INCPUSH_ADD_OLD_VERS = 0x02,           /* older versions' subdirectories (none here) */
    INCPUSH_ADD_VERSIONED_SUB_DIRS = 0x04, /* dir/VERSION/ARCH and dir/VERSION */
    INCPUSH_ADD_ARCHONLY_SUB_DIRS = 0x08,  /* dir/ARCH */
    INCPUSH_NOT_BASEDIR = 0x10,            /* only the subdirectories */
    INCPUSH_CAN_RELOCATE = 0x20,           /* ".../" is relative to $^X */
    INCPUSH_ADD_SUB_DIRS = INCPUSH_ADD_VERSIONED_SUB_DIRS | INCPUSH_ADD_ARCHONLY_SUB_DIRS,
};

static const char S_version_subdir[] = "/" TARQ_VERSION_STRING;
static const char S_arch_subdir[] = "/" TARQ_ARCHNAME;

/* Whether path names an existing directory. */
static bool S_dir_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Pushes dir + stem onto av when that is an existing directory. */
static void S_incpush_if_exists(AV *av, SV *dir, const char *stem)
{
    SV *sub = Tarq_newSVsv(dir);
    Tarq_sv_catpv(sub, stem);
    if (S_dir_exists(SvPVX_const(sub)))
        Tarq_av_push(av, sub);
    else
        SvREFCNT_dec(sub);
}

/* Resolves a leading ".../" against the directory of $^X: the binary's
 * own name is dropped, and each leading "../" of the rest takes one more
 * component off (never past the root, and never a "." or ".."
 * component).  Returns a new value. */
static SV *S_relocate(const char *dir, STRLEN len)
{
    const bool was_tainted = TQ_tainted;
    SV *const caret_x = Tarq_get_sv("\030", 0);
    const char *x = caret_x && SvOK(caret_x) ? SvPV_nolen_const(caret_x) : "";
    const char *slash = strrchr(x, '/');
    if (!slash) {
        TQ_tainted = was_tainted;
        return Tarq_newSVpvn(dir, len);
    }
    SV *prefix = Tarq_newSVpvn(x, (STRLEN)(slash - x));
    const char *rest = dir + 4;
    STRLEN restlen = len - 4;
    while (restlen >= 3 && memcmp(rest, "../", 3) == 0) {
        char *p = SvPVX(prefix);
        const STRLEN plen = SvCUR(prefix);
        char *last = (char *)memrchr(p, '/', plen);
        if (!last)
            break;
        const char *comp = last + 1;
        const STRLEN clen = plen - (STRLEN)(comp - p);
        if (clen == 0 || (clen == 1 && comp[0] == '.') || (clen == 2 && comp[0] == '.' && comp[1] == '.'))
            break;
        /* Dropping the only component of an absolute path leaves "/". */
        SvCUR_set(prefix, last == p ? 1 : (STRLEN)(last - p));
        SvPVX(prefix)[SvCUR(prefix)] = 0;
        rest += 3;
        restlen -= 3;
    }
    /* Reading $^X raised the taint flag; the directory is tainted only in a
     * set-id process, which must not trust where its binary claims to be. */
    TQ_tainted = TQ_tainting && (TQ_euid != TQ_uid || TQ_egid != TQ_gid);
    SV *out = Tarq_newSVpvf("%s/%.*s", SvPVX_const(prefix), (int)restlen, rest);
    SvREFCNT_dec(prefix);
    TQ_tainted = was_tainted;
    return out;
}

/* Adds the directory dir (len bytes) and, as flags ask, its existing
 * version and architecture subdirectories to @INC: the subdirectories
 * first, then the directory itself, the whole group at the end or (with
 * INCPUSH_UNSHIFT) in the same order in front. */
static void S_incpush(const char *dir, STRLEN len, U32 flags)
{
    if (!dir || !len)
        return;
    AV *const inc = GvAVn(TQ_incgv);
    SV *libdir = (flags & INCPUSH_CAN_RELOCATE) && len >= 4 && memcmp(dir, ".../", 4) == 0
                     ? S_relocate(dir, len)
                     : Tarq_newSVpvn(dir, len);
    AV *const group = Tarq_newAV();
    if (flags & INCPUSH_ADD_SUB_DIRS) {
        /* A trailing slash would double in the subdirectory names. */
        SV *base = Tarq_newSVsv(libdir);
        while (SvCUR(base) > 1 && SvPVX(base)[SvCUR(base) - 1] == '/')
            SvPVX(base)[--SvCUR(base)] = 0;
        if (flags & INCPUSH_ADD_VERSIONED_SUB_DIRS) {
            SV *both = Tarq_newSVpvf("%s%s", S_version_subdir, S_arch_subdir);
            S_incpush_if_exists(group, base, SvPVX_const(both));
            SvREFCNT_dec(both);
            S_incpush_if_exists(group, base, S_version_subdir);
        }
        if (flags & INCPUSH_ADD_ARCHONLY_SUB_DIRS)
            S_incpush_if_exists(group, base, S_arch_subdir);
        SvREFCNT_dec(base);
    }
    if (flags & INCPUSH_NOT_BASEDIR)
        SvREFCNT_dec(libdir);
    else
        Tarq_av_push(group, libdir);

    const SSize_t n = AvFILLp(group) + 1;
    if (flags & INCPUSH_UNSHIFT) {
        Tarq_av_unshift(inc, n);
        for (SSize_t i = 0; i < n; i++)
            Tarq_av_store(inc, i, AvARRAY(group)[i]);
    } else {
        for (SSize_t i = 0; i < n; i++)
            Tarq_av_push(inc, AvARRAY(group)[i]);
    }
    /* The values moved to @INC: the group no longer owns them. */
    AvFILLp(group) = -1;
    SvREFCNT_dec((SV *)group);
}

/* Splits text (len bytes, or the whole string when len is 0) at ":" and
 * adds each non-empty part with S_incpush. */
static void S_incpush_use_sep(const char *text, STRLEN len, U32 flags)
{
    if (!text)
        return;
    if (!len)
        len = strlen(text);
    const char *const end = text + len;
    const char *p = text;
    while (p < end) {
        const char *sep = (const char *)memchr(p, ':', (size_t)(end - p));
        const char *stop = sep ? sep : end;
        if (stop > p)
            S_incpush(p, (STRLEN)(stop - p), flags);
        p = stop + 1;
    }
}

/* @INC after the switches: TARQ5LIB (else TARQLIB), the built-in
 * directories, then "."; under taint checks only the built-in ones (the
 * -I directories are in already). */
static void S_init_tarqlib(void)
{
    if (!TQ_tainting) {
        const char *lib5 = getenv("TARQ5LIB");
        if (lib5)
            S_incpush_use_sep(lib5, 0, INCPUSH_ADD_SUB_DIRS | INCPUSH_ADD_OLD_VERS);
        else
            S_incpush_use_sep(getenv("TARQLIB"), 0, 0);
    }
    static const char *const builtin[] = {TARQ_SITEARCH_EXP, TARQ_SITELIB_EXP, TARQ_ARCHLIB_EXP, TARQ_PRIVLIB_EXP};
    for (const char *dir : builtin)
        S_incpush(dir, strlen(dir), INCPUSH_CAN_RELOCATE);
    if (!TQ_tainting)
        S_incpush(".", 1, 0);
}

/* $^X: the running binary.  The process's own executable link gives the
 * full path even when the binary was found along PATH (argv[0] is then
 * only its name), which the relocatable built-in directories need; argv[0]
 * stands in where the link cannot be read. */
static void S_set_caret_X(const char *argv0)
{
    GV *const gv = Tarq_gv_fetchpv("\030", GV_ADD | GV_NOTQUAL, SVt_PV);
    SV *const x = GvSVn(gv);
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0 && (size_t)n < sizeof buf - 1)
        Tarq_sv_setpvn(x, buf, (STRLEN)n);
    else
        Tarq_sv_setpv(x, argv0 ? argv0 : "");
}

/* ------------------------------------------------------------ switches */

static bool S_dosearch;        /* -S: look for the script along PATH */
static const char *S_cddir;    /* -x DIR: the directory to change to */
static bool S_suidscript;      /* the script came through a set-id descriptor */
static bool S_vscript;         /* -V: the program is the configuration summary */

/* The blanks of switch text: space, tab, newline, carriage return and form
 * feed (no vertical tab). */
static inline bool S_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
static inline bool S_is_word(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/* Dies when the process runs set-id (or the script came through a set-id
 * descriptor) and the switch `flag` (0: a program read from standard
 * input) would let the caller choose what runs. */
static void S_forbid_setid(char flag, bool suidscript)
{
    char subject[32];
    if (flag)
        snprintf(subject, sizeof subject, "-%c", flag);
    else
        snprintf(subject, sizeof subject, "program input from stdin");
    if (TQ_euid != TQ_uid)
        Tarq_croak("No %s allowed while running setuid", subject);
    if (TQ_egid != TQ_gid)
        Tarq_croak("No %s allowed while running setgid", subject);
    if (suidscript)
        Tarq_croak("No %s allowed with (suid) fdscript", subject);
}

/* The text of -h, on standard output. */
static void S_usage(const char *name)
{
    static const char *const usage_msg[] = {
        "-0[octal]         specify record separator (\\0, if no argument)",
        "-a                autosplit mode with -n or -p (splits $_ into @F)",
        "-C[number/list]   enables the listed Unicode features",
        "-c                check syntax only (runs BEGIN and CHECK blocks)",
        "-d[:debugger]     run program under debugger",
        "-D[number/list]   set debugging flags (argument is a bit mask or alphabets)",
        "-e program        one line of program (several -e's allowed, omit programfile)",
        "-E program        like -e, but enables all optional features",
        "-f                don't do $sitelib/sitecustomize.tq at startup",
        "-F/pattern/       split() pattern for -a switch (//'s are optional)",
        "-i[extension]     edit <> files in place (makes backup if extension supplied)",
        "-Idirectory       specify @INC/#include directory (several -I's allowed)",
        "-l[octal]         enable line ending processing, specifies line terminator",
        "-[mM][-]module    execute \"use/no module...\" before executing program",
        "-n                assume \"while (<>) { ... }\" loop around program",
        "-p                assume loop like -n but print line also, like sed",
        "-s                enable rudimentary parsing for switches after programfile",
        "-S                look for programfile using PATH environment variable",
        "-t                enable tainting warnings",
        "-T                enable tainting checks",
        "-u                dump core after parsing program",
        "-U                allow unsafe operations",
        "-v                print version, subversion (includes VERY IMPORTANT tarq info)",
        "-V[:variable]     print configuration summary (or a single Config.tqk variable)",
        "-w                enable many useful warnings (RECOMMENDED)",
        "-W                enable all warnings",
        "-x[directory]     strip off text before #!tarq line and perhaps cd to directory",
        "-X                disable all warnings",
        "\n",
    };
    TarqIO *const out = Tarq_TarqIO_stdout();
    TarqIO_printf(out, "\nUsage: %s [switches] [--] [programfile] [arguments]", name);
    for (const char *line : usage_msg)
        TarqIO_printf(out, "\n  %s", line);
}

/* The banner of -v, on standard output. */
static void S_print_version(void)
{
    if (!Tarq_sv_derived_from(TQ_patchlevel, "version"))
        (void)Tarq_upg_version(TQ_patchlevel, true);
    SV *const text = Tarq_sv_2mortal(Tarq_vstringify(TQ_patchlevel));
    TarqIO *const out = Tarq_TarqIO_stdout();
    TarqIO_printf(out, "\nThis is tarq %d, version %d, subversion %d (%s) built for %s", TARQ_REVISION, TARQ_VERSION,
                  TARQ_SUBVERSION, SvPV_nolen_const(text), TARQ_ARCHNAME);
    TarqIO_printf(out, "%s", "\n\nThis interpreter may be copied only under the terms of the licence\n"
                             "that comes with its sources.\n\n");
}

/* Replaces TQ_rs (and $/) for -0: octal digits, or -0x and hex digits
 * for a character given by its code point.  Returns the text after what
 * was consumed. */
static const char *S_switch_rs(const char *s)
{
    SV *rs;
    STRLEN numlen;
    if (s[1] == 'x' && s[2]) {
        s += 2;
        const char *e = s + strlen(s);
        numlen = (STRLEN)(e - s);
        I32 flags = SCAN_SILENT_ILLEGAL_DIGIT | SCAN_NO_PREFIX;
        UV rschar = Tarq_grok_hex(s, &numlen, &flags, NULL);
        if (s + numlen < e) {
            /* -0xFOO is -0 followed by -xFOO. */
            rschar = 0;
            numlen = 0;
            s--;
        }
        if (rschar > 0xFFFFFFFF)
            rschar = 0xFFFFFFFF;
        rs = Tarq_newSVpvn("", 0);
        U8 *const buf = (U8 *)Tarq_sv_grow(rs, 16);
        U8 *const end = Tarq_uvchr_to_utf8(buf, rschar);
        SvCUR_set(rs, (STRLEN)(end - buf));
        *end = 0;
        SvUTF8_on(rs);
    } else {
        numlen = 4;
        I32 flags = SCAN_SILENT_ILLEGAL_DIGIT;
        const UV rschar = Tarq_grok_oct(s, &numlen, &flags, NULL);
        if (rschar > 255) {
            rs = Tarq_newSV(0);
        } else if (!rschar && numlen >= 2) {
            rs = Tarq_newSVpvn("", 0);
        } else {
            const char ch = (char)rschar;
            rs = Tarq_newSVpvn(&ch, 1);
        }
    }
    SvREFCNT_dec(TQ_rs);
    TQ_rs = rs;
    Tarq_sv_setsv_flags(GvSVn(Tarq_gv_fetchpv("/", GV_ADD | GV_NOTQUAL, SVt_PV)), TQ_rs, 0);
    return s + numlen;
}

/* -M and -m: the "use" (or "no") statement for the module and its
 * arguments, queued before the program.  Returns the end of the text. */
static const char *S_switch_module(const char *s)
{
    const char option = *s;
    if (option == 'M')
        S_forbid_setid('M', false);
    S_forbid_setid('m', false);
    if (!*++s)
        Tarq_croak("Missing argument to -%c", option);
    const char *use = "use ";
    if (*s == '-') {
        use = " no ";
        ++s;
    }
    SV *const sv = Tarq_newSVpvn(use, 4);
    const char *const start = s;
    bool colon = false;
    while (S_is_word(*s) || *s == ':') {
        if (*s++ == ':') {
            if (*s == ':')
                s++;
            else
                colon = true;
        }
    }
    if (s == start) {
        SvREFCNT_dec(sv);
        Tarq_croak("Module name required with -%c option", option);
    }
    if (colon) {
        SvREFCNT_dec(sv);
        Tarq_croak("Invalid module name %.*s with -%c option: contains single ':'", (int)(s - start), start,
                   option);
    }
    const char *const end = s + strlen(s);
    if (*s != '=') {
        Tarq_sv_catpvn_flags(sv, start, (STRLEN)(end - start), 0);
        if (option == 'm') {
            if (*s) {
                SvREFCNT_dec(sv);
                Tarq_croak("Can't use '%c' after -mname", *s);
            }
            Tarq_sv_catpvn_flags(sv, " ()", 3, 0);
        }
    } else {
        Tarq_sv_catpvn_flags(sv, start, (STRLEN)(s - start), 0);
        /* A NUL byte quotes the arguments: it cannot occur in them. */
        Tarq_sv_catpvn_flags(sv, " split(/,/,q\0", 13, 0);
        ++s;
        Tarq_sv_catpvn_flags(sv, s, (STRLEN)(end - s), 0);
        Tarq_sv_catpvn_flags(sv, "\0)", 2, 0);
    }
    Tarq_av_create_and_push(&TQ_preambleav, sv);
    return end;
}

/* -d[t][:name[=args]]: the debugger (or the module Devel::name) runs the
 * program.  Returns the end of the text. */
static const char *S_switch_debugger(const char *s)
{
    S_forbid_setid('d', false);
    s++;
    if (*s == 't' && !S_is_word(s[1])) {
        ++s;
        Tarq_my_setenv("TARQ5DB_THREADED", "1");
    }
    if (*s == ':' || *s == '=') {
        const char *const start = ++s;
        const char *const end = s + strlen(s);
        SV *const sv = Tarq_newSVpvn("use Devel::", 11);
        while (S_is_word(*s) || *s == ':')
            ++s;
        if (*s != '=') {
            Tarq_sv_catpvn_flags(sv, start, (STRLEN)(end - start), 0);
        } else {
            Tarq_sv_catpvn_flags(sv, start, (STRLEN)(s - start), 0);
            /* The text goes into the environment: no NUL quotes here. */
            Tarq_sv_catpvf(sv, " split(/,/,q{%s});", s + 1);
        }
        s = end;
        Tarq_my_setenv("TARQ5DB", SvPV_nolen_const(sv));
        SvREFCNT_dec(sv);
    }
    if (!TQ_tarqdb) {
        TQ_tarqdb = 0x73f;
        Tarq_init_debugger();
    }
    return s;
}

/* Handles the switch at the start of s (its letter, not the "-") and
 * returns the text after what it consumed, or NULL when the cluster is
 * finished.  Used for the command line, TARQ5OPT and the #! line.  Can
 * die (a bad or refused switch). */
const char *Tarq_moreswitches(const char *s)
{
    switch (*s) {
    case '0':
        return S_switch_rs(s);
    case 'C':
        s++;
        TQ_unicode = Tarq_parse_unicode_opts(&s);
        if (TQ_unicode & 0x100)
            TQ_utf8cache = -1;
        return s;
    case 'F': {
        TQ_minus_F = true;
        const char *const start = ++s;
        while (*s && !S_is_blank(*s))
            ++s;
        Safefree(TQ_splitstr);
        TQ_splitstr = Tarq_savepvn(start, (I32)(s - start));
        return s;
    }
    case 'a':
        TQ_minus_a = true;
        return s + 1;
    case 'c':
        TQ_minus_c = 1;
        return s + 1;
    case 'd':
        return S_switch_debugger(s);
    case 'D':
        Tarq_ck_warner_d(packWARN(WARN_DEBUGGING),
                         "Recompile tarq with -DDEBUGGING to use -D switch (did you mean -d ?)\n");
        for (s++; S_is_word(*s); s++) {
        }
        return s;
    case 'h':
        S_usage(TQ_origargv && TQ_origargv[0] ? TQ_origargv[0] : "tarq");
        Tarq_my_exit(0);
    case 'i': {
        Safefree(TQ_inplace);
        const char *const start = ++s;
        while (*s && !S_is_blank(*s))
            ++s;
        TQ_inplace = Tarq_savepvn(start, (I32)(s - start));
        if (*s) {
            ++s;
            if (*s == '-')
                s++;
        }
        return s;
    }
    case 'I': {
        S_forbid_setid('I', false);
        ++s;
        while (*s && S_is_blank(*s))
            ++s;
        if (!*s)
            Tarq_croak("No directory specified for -I");
        /* The directory may hold blanks: it runs to the last blank before
         * the end or before another switch. */
        const char *e, *p = s;
        do {
            for (e = p; *e && !S_is_blank(*e); e++) {
            }
            p = e;
            while (S_is_blank(*p))
                p++;
        } while (*p && *p != '-');
        S_incpush(s, (STRLEN)(e - s), INCPUSH_ADD_SUB_DIRS | INCPUSH_ADD_OLD_VERS | INCPUSH_UNSHIFT);
        s = p;
        if (*s == '-')
            s++;
        return s;
    }
    case 'l':
        TQ_minus_l = true;
        s++;
        SvREFCNT_dec(TQ_ors_sv);
        TQ_ors_sv = NULL;
        if (*s >= '0' && *s <= '9') {
            STRLEN numlen = *s == '0' ? 4 : 3;
            I32 flags = SCAN_SILENT_ILLEGAL_DIGIT;
            const char ch = (char)Tarq_grok_oct(s, &numlen, &flags, NULL);
            TQ_ors_sv = Tarq_newSVpvn(&ch, 1);
            s += numlen;
        } else if (SvPOK(TQ_rs) && SvCUR(TQ_rs) == 0) {
            TQ_ors_sv = Tarq_newSVpvn("\n\n", 2);
        } else {
            TQ_ors_sv = Tarq_newSVsv(TQ_rs);
        }
        return s;
    case 'M':
    case 'm':
        return S_switch_module(s);
    case 'n':
        TQ_minus_n = true;
        return s + 1;
    case 'p':
        TQ_minus_p = true;
        return s + 1;
    case 's':
        S_forbid_setid('s', false);
        TQ_doswitches = true;
        return s + 1;
    case 't':
    case 'T':
        if (!TQ_tainting)
            Tarq_croak("\"-%c\" is on the #! line, it must also be used on the command line%s", *s, "");
        return s + 1;
    case 'u':
        TQ_do_undump = 1;
        return s + 1;
    case 'U':
        TQ_unsafe = true;
        return s + 1;
    case 'v':
        S_print_version();
        Tarq_my_exit(0);
    case 'w':
        if (!(TQ_dowarn & (WARN_FLAG_ALL_ON | WARN_FLAG_ALL_OFF)))
            TQ_dowarn |= WARN_FLAG_ON;
        return s + 1;
    case 'W':
        TQ_dowarn = WARN_FLAG_ALL_ON | WARN_FLAG_ON;
        if (!specialWARN(TQ_compiling.warnings))
            Safefree(TQ_compiling.warnings);
        TQ_compiling.warnings = pWARN_ALL;
        return s + 1;
    case 'X':
        TQ_dowarn = WARN_FLAG_ALL_OFF;
        if (!specialWARN(TQ_compiling.warnings))
            Safefree(TQ_compiling.warnings);
        TQ_compiling.warnings = pWARN_NONE;
        return s + 1;
    case ' ':
        while (*s == ' ')
            ++s;
        if (*s == '-')
            return s + 1;
        return NULL;
    case '-':
    case 0:
    case '\r':
    case '\n':
    case '\t':
    case '*':
        return NULL;
    default:
        Tarq_croak("Can't emulate -%.1s on #! line", s);
    }
}

/* TARQ5OPT, read after the command line unless taint checks are on:
 * -T alone switches them on; otherwise each word's first switch (one of
 * "CDIMUdmtwW") takes effect.  The environment itself is never written:
 * a word is cut in a mortal copy.  Can die. */
static void S_read_tarq5opt(void)
{
    const char *s = getenv("TARQ5OPT");
    if (!s)
        return;
    while (S_is_blank(*s))
        s++;
    if (s[0] == '-' && s[1] == 'T') {
        TQ_tainting = true;
        TQ_taint_warn = false;
        return;
    }
    char *copy = NULL;
    while (s && *s) {
        while (S_is_blank(*s))
            s++;
        if (*s == '-') {
            s++;
            if (S_is_blank(*s))
                continue;
        }
        const char *d = s;
        if (!*s)
            break;
        if (!strchr("CDIMUdmtwW", *s))
            Tarq_croak("Illegal switch in TARQ5OPT: -%c", *s);
        while (*++s) {
            if (S_is_blank(*s)) {
                if (!copy) {
                    copy = SvPVX(Tarq_sv_2mortal(Tarq_newSVpv(d, 0)));
                    s = copy + (s - d);
                    d = copy;
                }
                *(char *)s++ = 0;
                break;
            }
        }
        if (*d == 't') {
            if (!TQ_tainting) {
                TQ_taint_warn = true;
                TQ_tainting = true;
            }
        } else {
            (void)Tarq_moreswitches(d);
        }
    }
}

/* Reads the switch clusters from argv[1] on; returns the index of the
 * first argument that is not a switch.  Can die (a bad switch). */
static int S_read_switches(int argc, char **argv)
{
    int i = 1;
    for (; i < argc; i++) {
        const char *s = argv[i];
        if (s[0] != '-' || !s[1])
            break;
        s++;
        while (s && *s) {
            switch (*s) {
            case 'e':
            case 'E': {
                S_forbid_setid('e', false);
                if (*s == 'E')
                    TQ_minus_E = 1;
                if (!TQ_e_script)
                    TQ_e_script = Tarq_newSVpvn("", 0);
                const char *text = s + 1;
                if (!*text) {
                    if (i + 1 >= argc)
                        Tarq_croak("No code specified for -%c", *s);
                    text = argv[++i];
                }
                Tarq_sv_catpv(TQ_e_script, text);
                Tarq_sv_catpvn_flags(TQ_e_script, "\n", 1, 0);
                s = NULL;
                break;
            }
            case 'I': {
                S_forbid_setid('I', false);
                const char *dir = s[1] ? s + 1 : (i + 1 < argc ? argv[++i] : "");
                if (!*dir)
                    Tarq_croak("No directory specified for -I");
                S_incpush(dir, strlen(dir), INCPUSH_ADD_SUB_DIRS | INCPUSH_ADD_OLD_VERS);
                s = NULL;
                break;
            }
            case 'S':
                S_forbid_setid('S', false);
                S_dosearch = true;
                s++;
                break;
            case 't':
                if (!TQ_tainting) {
                    TQ_taint_warn = true;
                    TQ_tainting = true;
                }
                s++;
                break;
            case 'T':
                TQ_tainting = true;
                TQ_taint_warn = false;
                s++;
                break;
            case 'V': {
                SV *stmt;
                if (s[1] != ':') {
                    stmt = Tarq_newSVpvn("use Config; Config::_V()", 24);
                } else {
                    stmt = Tarq_newSVpvn("use Config; Config::config_vars(qw\0", 35);
                    Tarq_sv_catpv(stmt, s + 2);
                    Tarq_sv_catpvn_flags(stmt, "\0)", 2, 0);
                }
                Tarq_av_create_and_push(&TQ_preambleav, stmt);
                S_vscript = true;
                s = NULL;
                break;
            }
            case 'f':
                s++;
                break;
            case 'x':
                TQ_doextract = true;
                if (s[1])
                    S_cddir = s + 1;
                s = NULL;
                break;
            case '-':
                if (!s[1] || S_is_blank(s[1]))
                    return i + 1;
                if (strcmp(s + 1, "version") == 0) {
                    s = "v";
                    s = Tarq_moreswitches(s);
                    break;
                }
                if (strcmp(s + 1, "help") == 0) {
                    s = "h";
                    s = Tarq_moreswitches(s);
                    break;
                }
                Tarq_croak("Unrecognized switch: -%s  (-h will show valid options)", s);
            case '0':
            case 'a':
            case 'C':
            case 'c':
            case 'd':
            case 'D':
            case 'F':
            case 'h':
            case 'i':
            case 'l':
            case 'M':
            case 'm':
            case 'n':
            case 'p':
            case 's':
            case 'u':
            case 'U':
            case 'v':
            case 'w':
            case 'W':
            case 'X':
            case ' ':
            case '\t':
            case '\n':
            case '\f':
            case '\r':
                s = Tarq_moreswitches(s);
                break;
            default:
                Tarq_croak("Unrecognized switch: -%s  (-h will show valid options)", s);
            }
        }
    }
    return i;
}

/* Opens the program: the -e text (through /dev/null and the filter), the
 * named file (found along PATH with -S), a descriptor named /dev/fd/N, or
 * standard input for "-".  Sets TQ_origfilename and the file of the
 * statement being compiled.  Can die (the file cannot be opened, a bad
 * descriptor name, standard input refused to a set-id process). */
static TarqIO *S_open_script(const char *name)
{
    TarqIO *fp;
    int fdscript = -1;
    if (TQ_e_script) {
        TQ_origfilename = Tarq_savepv("-e");
    } else {
        TQ_origfilename = Tarq_find_script(name, S_dosearch, NULL, 1);
        const char *s = TQ_origfilename;
        if (strncmp(s, "/dev/fd/", 8) == 0 && s[8] >= '0' && s[8] <= '9') {
            s += 8;
            fdscript = 0;
            while (*s >= '0' && *s <= '9') {
                if (fdscript > (INT_MAX - 9) / 10)
                    break;
                fdscript = fdscript * 10 + (*s++ - '0');
            }
            if (*s) {
                /* /dev/fd/N/NAME: a set-id descriptor script named NAME. */
                if (*s != '/')
                    Tarq_croak("Wrong syntax (suid) fd script name \"%s\"\n", s);
                if (!s[1])
                    Tarq_croak("Missing (suid) fd script name\n");
                char *const real_name = Tarq_savepv(s + 1);
                Safefree(TQ_origfilename);
                TQ_origfilename = real_name;
                S_suidscript = true;
            }
        }
    }
    SvREFCNT_dec((SV *)TQ_compiling.filegv);
    TQ_compiling.filegv = (GV *)SvREFCNT_inc_simple((SV *)Tarq_gv_fetchfile(TQ_origfilename));

    if (TQ_e_script) {
        fp = TarqIO_open("/dev/null", "r");
        if (!fp)
            Tarq_croak("Can't open /dev/null: %s\n", strerror(errno));
    } else if (fdscript >= 0) {
        fp = TarqIO_fdopen(fdscript, "r");
    } else if (strcmp(TQ_origfilename, "-") == 0) {
        S_forbid_setid(0, S_suidscript);
        fp = Tarq_TarqIO_stdin();
    } else {
        fp = TarqIO_open(TQ_origfilename, "r");
    }
    if (!fp)
        Tarq_croak("Can't open tarq script \"%s\": %s\n", TQ_origfilename, strerror(errno));
    if (fp != Tarq_TarqIO_stdin())
        fcntl(Tarq_TarqIO_fileno(fp), F_SETFD, FD_CLOEXEC);
    return fp;
}

/* -x: skips the input up to the first "#!" line that names tarq, and
 * applies the switches on that line when it is the interpreter's own.  A
 * newline is pushed back so that line numbers count the #! line.  Can die
 * (no such line). */
static void S_find_beginning(SV *linestr, TarqIO *fp)
{
    while (TQ_doextract) {
        if (!Tarq_sv_gets(linestr, fp, 0))
            Tarq_croak("No Tarq script found in input\n");
        const char *s = SvPV_nolen_const(linestr);
        if (s[0] != '#' || s[1] != '!')
            continue;
        const char *hit = strstr(s, "tarq");
        if (!hit)
            hit = strstr(s, "TARQ");
        if (!hit)
            continue;
        (void)TarqIO_ungetc(fp, '\n');
        TQ_doextract = false;
        /* The word holding the name, and what follows it. */
        const char *word_end = hit;
        while (*word_end && !S_is_blank(*word_end))
            word_end++;
        const char *p = word_end;
        while (S_is_blank(*p))
            p++;
        if (*p++ != '-')
            break;
        /* The word, without a version suffix, must end in "tarq". */
        const char *e = word_end;
        while (e > s && ((e[-1] >= '0' && e[-1] <= '9') || e[-1] == '-' || e[-1] == '.' || e[-1] == '_'))
            e--;
        if (e - s >= 4 && memcmp(e - 4, "tarq", 4) == 0) {
            /* The switches, kept in a copy: the line is read again. */
            const char *sw = SvPVX(Tarq_sv_2mortal(Tarq_newSVpv(p, 0)));
            while ((sw = Tarq_moreswitches(sw))) {
            }
        }
        break;
    }
}

/* ------------------------------------------------- arguments, debugger */

/* @ARGV from the arguments after the script (with -s, the leading
 * switches become variables first). */
void Tarq_init_argv_symbols(int argc, char **argv)
{
    if (TQ_doswitches) {
        for (; argc > 0 && argv[0][0] == '-'; argc--, argv++) {
            if (!argv[0][1])
                break;
            if (argv[0][1] == '-' && !argv[0][2]) {
                argc--;
                argv++;
                break;
            }
            const char *const name = argv[0] + 1;
            const char *const eq = strchr(name, '=');
            if (eq) {
                GV *const gv = Tarq_gv_fetchpvn_flags(name, (STRLEN)(eq - name), GV_ADD, SVt_PV);
                Tarq_sv_setpv(GvSVn(gv), eq + 1);
            } else {
                Tarq_sv_setiv(GvSVn(Tarq_gv_fetchpv(name, GV_ADD, SVt_PV)), 1);
            }
        }
    }
    TQ_argvgv = Tarq_gv_fetchpv("ARGV", GV_ADD | GV_NOTQUAL, SVt_PVAV);
    GvMULTI_on(TQ_argvgv);
    AV *const args = GvAVn(TQ_argvgv);
    Tarq_av_clear(args);
    const bool as_utf8 = (TQ_unicode & 0x20) && (!(TQ_unicode & 0x40) || TQ_utf8locale);
    for (; argc > 0; argc--, argv++) {
        SV *const sv = Tarq_newSVpv(argv[0], 0);
        if (as_utf8)
            SvUTF8_on(sv);
        if (TQ_unicode & 0x80)
            (void)Tarq_sv_utf8_decode(sv);
        Tarq_av_push(args, sv);
    }
}

/* For embedders: whether taint checks must be on for this process (it
 * runs set-id, or its first argument is a -t or -T cluster). */
int Tarq_doing_taint(int argc, char **argv, char **env)
{
    (void)env;
    const uid_t uid = getuid(), euid = geteuid();
    const gid_t gid = getgid(), egid = getegid();
    if (uid && (euid != uid || egid != gid))
        return 1;
    if (argc > 1 && argv[1] && argv[1][0] == '-' && (argv[1][1] == 't' || argv[1][1] == 'T'))
        return 1;
    return 0;
}

/* -u: the process dumps core after compiling. */
void Tarq_my_unexec(void) { kill(getpid(), SIGABRT); }

/* Internals::V: the build options and the build time. */
static void S_Internals_V(CV *cv)
{
    (void)cv;
    SV **sp = TQ_stack_base + POPMARK;
    EXTEND(sp, 3);
    PUSHs(Tarq_sv_2mortal(Tarq_newSVpv(" USE_LARGE_FILES USE_TARQIO", 0)));
    PUSHs(Tarq_sv_2mortal(
        Tarq_newSVpv(" TARQ_DONT_CREATE_GVSV TARQ_MALLOC_WRAP TARQ_USE_SAFE_PUTENV USE_TARQ_ATOF", 0)));
    PUSHs(Tarq_sv_2mortal(Tarq_newSVpv("Compiled at " __DATE__ " " __TIME__, 0)));
    PUTBACK;
}

/* The parse body: start-up symbols, switches, the program's source, and
 * the compiler over it.  Can die (a bad switch, an unreadable script,
 * compilation errors). */
static void S_parse_body(int argc, char **argv, char **env, XSINIT_t xsinit)
{
    /* Start-up runs as compilation: a unit starts with no hints in force,
     * and unqualified names belong to the package being compiled. */
    TQ_curcop = &TQ_compiling;
    TQ_hints = 0;
    /* The signal mode is read first: a bad one stops start-up before
     * anything is built. */
    const char *s = getenv("TARQ_SIGNALS");
    if (s) {
        if (strcmp(s, "unsafe") == 0)
            TQ_signals |= TARQ_SIGNALS_UNSAFE_FLAG;
        else if (strcmp(s, "safe") == 0)
            TQ_signals &= ~(U32)TARQ_SIGNALS_UNSAFE_FLAG;
        else
            Tarq_croak("TARQ_SIGNALS illegal: \"%s\"", s);
    }
    S_init_main_stash();
    S_dosearch = S_suidscript = S_vscript = false;
    S_cddir = NULL;
    const int first = S_read_switches(argc, argv);
    if (!TQ_tainting)
        S_read_tarq5opt();
    const char *scriptname = "-";
    int rest = first;
    if (S_vscript)
        scriptname = "/dev/null";
    else if (!TQ_e_script && first < argc)
        scriptname = argv[rest++];
    TQ_tainted = TQ_tainting;
    S_set_caret_X(argv[0]);
    TQ_tainted = false;
    S_init_tarqlib();
    TarqIO *fp = S_open_script(scriptname);

    if (Tarq_rsignal_state(SIGCHLD) == SIG_IGN) {
        Tarq_ck_warner(packWARN(WARN_SIGNAL), "Can't ignore signal CHLD, forcing to default");
        Tarq_rsignal(SIGCHLD, SIG_DFL);
    }

    if (TQ_doextract) {
        S_forbid_setid('x', S_suidscript);
        SV *const line = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        S_find_beginning(line, fp);
        if (S_cddir && chdir(S_cddir) < 0)
            Tarq_croak("Can't chdir to %s", S_cddir);
    }

    if (xsinit)
        xsinit();
    S_init_predump_symbols();
    S_init_postdump_symbols(argc - rest, argv + rest, env);
    S_apply_unicode_opts();
    /* Probing the standard streams may leave errno set; that is no
     * failure of the program, and a later die takes its status from it. */
    errno = 0;

    /* The main program's code value: never cloned, with its own pad. */
    TQ_compcv = TQ_main_cv = (CV *)Tarq_newSV_type(SVt_PVCV);
    CvFLAGS(TQ_compcv) |= CVf_UNIQUE;
    CvPADLIST(TQ_compcv) = Tarq_pad_new(0);
    /* The reverse inheritance index, then the built-in packages. */
    if (!TQ_isarev)
        TQ_isarev = (HV *)Tarq_newSV_type(SVt_PVHV);
    Tarq_boot_core_TarqIO();
    Tarq_boot_core_UNIVERSAL();
    Tarq_boot_core_mro();
    (void)Tarq_newXS("Internals::V", S_Internals_V, __FILE__);

    Tarq_lex_start(NULL, fp, true);
    if (TQ_subname)
        Tarq_sv_setpvn(TQ_subname, "main", 4);
    else
        TQ_subname = Tarq_newSVpvn("main", 4);
    if (TQ_e_script)
        Tarq_filter_add(S_read_e_script, NULL);

    errno = 0;
    if (Tarq_yyparse() != 0 || TQ_parser->error_count) {
        if (TQ_minus_c)
            Tarq_croak("%s had compilation errors.\n", TQ_origfilename);
        Tarq_croak("Execution of %s aborted due to compilation errors.\n", TQ_origfilename);
    }
    TQ_curcop->line = 0;
    TQ_curstash = TQ_defstash;
    SvREFCNT_dec(TQ_e_script);
    TQ_e_script = NULL;
    /* Under -w or once-only warnings, names the whole program used only
     * once; the check moves the statement's place to each name, which
     * leaving the scope gives back. */
    if (TQ_dowarn & (WARN_FLAG_ON | WARN_FLAG_ONCE)) {
        SAVEI32(TQ_curcop->line);
        SAVEGENERICSV(TQ_curcop->filegv);
        Tarq_gv_check(TQ_defstash);
    }
    /* Leaving the start-up scope frees the parser of the main program. */
    Tarq_pop_scope();
    FREETMPS;
    Tarq_push_scope();
}

/* The parse phase.  The compiler is started through Tarq_yyparse; the
 * UNITCHECK and CHECK queues run on the way out, also after an exit. */
int tarq_parse(TarqInterpreter *my_tarq, XSINIT_t xsinit, int argc, char **argv, char **env)
{
    (void)my_tarq;
    if (!TQ_rehash_seed_set)
        TQ_rehash_seed = (U32)Tarq_get_hash_seed();
    {
        const char *s = getenv("TARQ_HASH_SEED_DEBUG");
        if (s && atoi(s) == 1)
            fprintf(stderr, "HASH_SEED = %lu\n", (unsigned long)TQ_rehash_seed);
    }
    TQ_origargc = argc;
    TQ_origargv = argv;
    if (TQ_origalen != 0) {
        TQ_origalen = 1;
    } else if (argc >= 1 && argv && argv[0]) {
        /* The run of argument strings that lie end to end from argv[0]. */
        char *s = argv[0];
        bool aligned = (PTR2UV(s) & 3) == 0;
        s += strlen(s);
        for (int i = 1; i < argc && argv[i]; i++) {
            char *next = argv[i];
            bool adjacent = next == s + 1;
            if (!adjacent && aligned)
                adjacent = next > s && next <= (char *)INT2PTR(char *, (PTR2UV(s) + 4) & ~(UV)3);
            if (!adjacent)
                break;
            s = next + strlen(next);
        }
        TQ_origalen = (STRLEN)(s - argv[0]) + 1;
    }
    TQ_basetime = time(NULL);
    volatile I32 oldscope = TQ_scopestack_ix;
    TQ_dowarn = 0;

    volatile int result = 0;
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
        S_parse_body(argc, argv, env, xsinit);
        if (TQ_unitcheckav)
            Tarq_call_list(oldscope, TQ_unitcheckav);
        if (TQ_checkav)
            Tarq_call_list(oldscope, TQ_checkav);
        TQ_restartop = NULL;
        result = 0;
        break;
    case 1:
        TQ_statusvalue = TQ_statusvalue_posix = 1;
        /* FALLTHROUGH */
    case 2:
        S_catch_exit(oldscope);
        if (TQ_unitcheckav)
            Tarq_call_list(oldscope, TQ_unitcheckav);
        if (TQ_checkav)
            Tarq_call_list(oldscope, TQ_checkav);
        result = TQ_statusvalue;
        break;
    case 3:
        S_panic_write("panic: top_env\n");
        result = 1;
        break;
    }
    JMPENV_POP;
    return result;
}

/* Runs the END queue in a frame of its own.  An exit inside an END block
 * comes back here; the queue has already shifted that block off, so the
 * rest still run. */
static __attribute__((noinline)) void S_run_end_blocks(void)
{
    dJMPENV;
    int x;
    JMPENV_PUSH(x);
    (void)x;
    if (TQ_endav && !TQ_minus_c)
        Tarq_call_list(TQ_scopestack_ix, TQ_endav);
    JMPENV_POP;
}

/* Lets go of the symbol table and what hangs off the compiling statement
 * (destruction above level 0).  The special globs belong to the table:
 * their pointers are only cleared.  The main stash holds itself through
 * "main::", so releasing it breaks nothing yet; the sweep frees it. */
static void S_release_symbol_table(void)
{
    GV **globs[] = {&TQ_envgv, &TQ_incgv, &TQ_hintgv, &TQ_errgv, &TQ_argvgv, &TQ_stdingv, &TQ_stderrgv,
                    &TQ_last_in_gv, &TQ_replgv, &TQ_DBsub, &TQ_defgv};
    for (GV **g : globs)
        *g = NULL;
    TQ_debstash = NULL;
    TQ_globalstash = NULL;
    if (!specialWARN(TQ_compiling.warnings))
        Safefree(TQ_compiling.warnings);
    TQ_compiling.warnings = pWARN_STD;
    Tarq_refcounted_he_free(TQ_compiling.hints_hash);
    TQ_compiling.hints_hash = NULL;
    SvREFCNT_dec((SV *)TQ_compiling.filegv);
    TQ_compiling.filegv = NULL;
    TQ_compiling.stash = NULL;
    HV *const stash = TQ_defstash;
    TQ_defstash = NULL;
    TQ_curstash = NULL;
    SvREFCNT_dec((SV *)stash);
    SvREFCNT_dec(TQ_curstname);
    TQ_curstname = NULL;
    SvREFCNT_dec((SV *)TQ_isarev);
    TQ_isarev = NULL;
}

/* The last sweeps of destruction: every value still alive is broken and
 * released until only the child-process table and the shared key table
 * are left (cycles such as the main stash holding itself go here); then
 * the shared keys nobody released and the values that survived are
 * reported.  Run only for an interpreter that had a symbol table: one
 * that never made one released everything it made above, and any value
 * still alive belongs to the process that embeds it. */
static void S_sweep_values(void)
{
    while (Tarq_sv_clean_all() > 2) {
    }
    /* Shared keys still referenced: reported, then freed here (the
     * table's entries hold counts, not values, so freeing the table
     * cannot do it). */
    HV *const tab = TQ_strtab;
    if (tab && HvARRAY(tab)) {
        for (STRLEN i = 0; i <= HvMAX(tab); i++) {
            HE *he = HvARRAY(tab)[i];
            HvARRAY(tab)[i] = NULL;
            while (he) {
                HE *const next = HeNEXT(he);
                Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Unbalanced string table refcount: (%ld) for \"%s\"",
                                 (long)SHARED_HEK_REFCNT(HeKEY_hek(he)), HeKEY(he));
                Tarq_free_shared_he(SHARED_HE_FROM_HEK(HeKEY_hek(he)));
                he = next;
            }
        }
        HvTOTALKEYS(tab) = 0;
        HvFILL(tab) = 0;
    }
    /* The two tables are still counted. */
    const IV leaked = TQ_sv_count - (TQ_fdpid ? 1 : 0) - (TQ_strtab ? 1 : 0);
    if (leaked > 0)
        Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Scalars leaked: %ld\n", (long)leaked);
}

/* Output the standard output still holds at the end must not be lost in
 * silence: when writing it out fails the reason goes to standard error
 * and a program that would have succeeded fails (status 1). */
static void S_flush_stdout_at_exit(void)
{
    TarqIO *const out = Tarq_TarqIO_stdout();
    if (!out || !*out)
        return;
    errno = 0;
    if (Tarq_TarqIO_flush(out) == 0)
        return;
    const int err = errno ? errno : EIO;
    TarqIO_printf(Tarq_TarqIO_stderr(), "Unable to flush stdout: %s\n", strerror(err));
    if (TQ_statusvalue == 0)
        TQ_statusvalue = 1;
}

/* Tears the state down; returns the exit status.  At level 0 only what
 * the program can observe is done (END blocks, object destruction, the
 * exit list, I/O clean-up); above 0 everything is freed. */
int tarq_destruct(TarqInterpreter *my_tarq)
{
    (void)my_tarq;
    const int destruct_level = TQ_tarq_destruct_level;

    if (TQ_exit_flags & EXIT_FLAG_END_AT_DESTRUCT)
        S_run_end_blocks();
    if (TQ_scopestack_ix > 0)
        Tarq_pop_scope();
    FREETMPS;
    S_flush_stdout_at_exit();
    Tarq_my_fflush_all();

    if (TQ_threadhook()) {
        TQ_veto_cleanup = 1;
        return TQ_statusvalue;
    }

    TQ_curcop = &TQ_compiling;
    if (TQ_main_root) {
        /* A die out of a sub leaves that sub's pad current: the tree's
         * pad frees must not touch it. */
        TQ_comppad = nullptr;
        TQ_curpad = nullptr;
        Tarq_op_free(TQ_main_root);
        TQ_main_root = NULL;
    }
    TQ_main_start = NULL;
    SvREFCNT_dec((SV *)TQ_main_cv);
    TQ_main_cv = NULL;
    TQ_dirty = 1;

    TarqIO_destruct();

    if (TQ_sv_objcount) {
        Tarq_sv_clean_objs();
        TQ_sv_objcount = 0;
    }

    SvREFCNT_dec(TQ_warnhook);
    TQ_warnhook = NULL;
    SvREFCNT_dec(TQ_diehook);
    TQ_diehook = NULL;

    while (TQ_exitlistlen-- > 0)
        TQ_exitlist[TQ_exitlistlen].fn(TQ_exitlist[TQ_exitlistlen].ptr);
    Safefree(TQ_exitlist);
    TQ_exitlist = NULL;
    TQ_exitlistlen = 0;

    SvREFCNT_dec((SV *)TQ_registered_mros);
    TQ_registered_mros = NULL;

    if (destruct_level == 0) {
        TarqIO_cleanup();
        SvREFCNT_dec((SV *)TQ_compiling.filegv);
        TQ_compiling.filegv = NULL;
        return TQ_statusvalue;
    }

    /* A rebuilt interpreter: free everything. */
    SvREFCNT_dec((SV *)TQ_stashcache);
    TQ_stashcache = NULL;
    TQ_stashcache_gen++;
    SvREFCNT_dec(TQ_patchlevel);
    TQ_patchlevel = NULL;
    SvREFCNT_dec(TQ_rs);
    TQ_rs = NULL;
    Safefree(TQ_osname);
    TQ_osname = NULL;
    AV **queues[] = {&TQ_beginav, &TQ_unitcheckav, &TQ_checkav, &TQ_initav, &TQ_endav,
                     &TQ_beginav_save, &TQ_checkav_save, &TQ_unitcheckav_save};
    for (AV **q : queues) {
        SvREFCNT_dec((SV *)*q);
        *q = NULL;
    }
    SvREFCNT_dec((SV *)TQ_modglobal);
    TQ_modglobal = NULL;
    SvREFCNT_dec(TQ_errors);
    TQ_errors = NULL;
    SvREFCNT_dec(TQ_bodytarget);
    SvREFCNT_dec(TQ_toptarget);
    TQ_bodytarget = TQ_toptarget = TQ_formtarget = NULL;
    const bool had_symbols = TQ_defstash != NULL;
    S_release_symbol_table();
    FREETMPS;

    if (destruct_level >= 2) {
        if (TQ_scopestack_ix)
            Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Unbalanced scopes: %ld more ENTERs than LEAVEs\n",
                             (long)TQ_scopestack_ix);
        if (TQ_savestack_ix)
            Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Unbalanced saves: %ld more saves than restores\n",
                             (long)TQ_savestack_ix);
        if (TQ_tmps_floor != -1)
            Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Unbalanced tmps: %ld more allocs than frees\n",
                             (long)TQ_tmps_floor + 1);
        if (TQ_curstackinfo && TQ_curstackinfo->si_cxix != -1)
            Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Unbalanced context: %ld more PUSHes than POPs\n",
                             (long)TQ_curstackinfo->si_cxix + 1);
    }

    Tarq_new_numeric(NULL);
    Tarq_new_collate(NULL);
    SvREFCNT_dec(TQ_numeric_radix_sv);
    TQ_numeric_radix_sv = NULL;
    Tarq_free_signal_tables();
    if (had_symbols)
        S_sweep_values();
    SvREFCNT_dec((SV *)TQ_fdpid);
    TQ_fdpid = NULL;
    TarqIO_cleanup();
    if (TQ_strtab) {
        SvREFCNT_dec((SV *)TQ_strtab);
        TQ_strtab = NULL;
    }
    S_nuke_stacks();
    TQ_tainting = false;
    return TQ_statusvalue;
}

void tarq_free(TarqInterpreter *my_tarq)
{
    if (TQ_veto_cleanup)
        return;
    if (TQ_curinterp == my_tarq)
        TQ_curinterp = NULL;
    free(my_tarq);
}

/* Appends fn(ptr) to the exit list.  Dies on a size that cannot be
 * represented. */
void Tarq_call_atexit(ATEXIT_t fn, void *ptr)
{
    Renew(TQ_exitlist, (size_t)TQ_exitlistlen + 1, TarqExitListEntry);
    TQ_exitlist[TQ_exitlistlen].fn = fn;
    TQ_exitlist[TQ_exitlistlen].ptr = ptr;
    ++TQ_exitlistlen;
}

/* --------------------------------------------------------- exit path */

/* Unwinds every run level and the main level's contexts and save stack,
 * then jumps with code 2 to the innermost catcher (or ends the process
 * when there is none).  Never returns. */
static void S_my_exit_jump(void) __attribute__((noreturn));
static bool S_exit_unwinding; /* set while the exit path unwinds */
/* Set while the main program's outermost scope is left for the last time
 * and the process ends after destruction (level 0): see S_clearsv. */
bool TQ_exit_unwinding_main;

static void S_my_exit_jump(void)
{
    /* A die from a destructor or a corrupt save stack while the exit path
     * is unwinding must not unwind the same entries again: it goes
     * straight to the catcher. */
    if (S_exit_unwinding) {
        S_exit_unwinding = false;
        TQ_exit_unwinding_main = false;
        if (TQ_top_env->je_prev)
            JMPENV_JUMP(2);
        exit(TQ_statusvalue);
    }
    S_exit_unwinding = true;
    while (TQ_curstackinfo && TQ_curstack != TQ_mainstack) {
        Tarq_dounwind(-1);
        if (!TQ_curstackinfo->si_prev) {
            S_panic_write("panic: POPSTACK\n");
            exit(1);
        }
        Tarq_pop_stackinfo();
    }
    if (TQ_curstackinfo)
        Tarq_dounwind(-1);
    if (TQ_savestack && TQ_savestack_ix > 0) {
        TQ_exit_unwinding_main = TQ_tarq_destruct_level == 0;
        Tarq_leave_scope(0);
        TQ_exit_unwinding_main = false;
    }
    S_exit_unwinding = false;
    if (TQ_top_env->je_prev)
        JMPENV_JUMP(2);
    exit(TQ_statusvalue);
}

void Tarq_my_exit(U32 status)
{
    switch (status) {
    case 0:
    case 1:
        TQ_statusvalue = TQ_statusvalue_posix = (I32)status;
        break;
    case (U32)-1:
        TQ_statusvalue = -1;
        break;
    default:
        TQ_statusvalue = (I32)(status & 0xffff);
        break;
    }
    S_my_exit_jump();
}

/* The status of an uncaught fatal error: errno when it says something,
 * else the high byte of $?, else 255. */
void Tarq_my_failure_exit(void)
{
    Tarq_set_failure_status();
    S_my_exit_jump();
}

void Tarq_set_failure_status(void)
{
    int eno = errno;
    if (eno & 255) {
        TQ_statusvalue = eno == -1 ? -1 : (eno & 0xffff);
    } else {
        I32 x = TQ_statusvalue >> 8;
        if (x & 255)
            TQ_statusvalue = x == -1 ? -1 : (x & 0xffff);
        else
            TQ_statusvalue = 255;
    }
}

/* ----------------------------------------------------- variables by name */

SV *Tarq_get_sv(const char *name, I32 flags)
{
    GV *gv = Tarq_gv_fetchpvn_flags(name, strlen(name), flags, SVt_PV);
    return gv ? GvSVn(gv) : NULL;
}

AV *Tarq_get_av(const char *name, I32 flags)
{
    GV *gv = Tarq_gv_fetchpvn_flags(name, strlen(name), flags, SVt_PVAV);
    if (flags && gv)
        return GvAVn(gv);
    return gv ? GvAV(gv) : NULL;
}

HV *Tarq_get_hv(const char *name, I32 flags)
{
    GV *gv = Tarq_gv_fetchpvn_flags(name, strlen(name), flags, SVt_PVHV);
    if (flags && gv)
        return GvHVn(gv);
    return gv ? GvHV(gv) : NULL;
}

CV *Tarq_get_cvn_flags(const char *name, STRLEN len, I32 flags)
{
    GV *gv = Tarq_gv_fetchpvn_flags(name, len, flags, SVt_PVCV);
    /* A slot that only caches an inherited method does not count. */
    if (gv && GvCV(gv) && !GvCVGEN(gv))
        return GvCV(gv);
    if ((flags & ~(I32)(GV_NOADD_NOINIT | GV_NOINIT | GV_NOEXPAND | SVf_UTF8)) && gv) {
        SV *name_sv = Tarq_newSVpvn_flags(name, len, flags & SVf_UTF8);
        return Tarq_newSUB(Tarq_start_subparse(0, 0), Tarq_newSVOP(OP_CONST, 0, name_sv), NULL, NULL);
    }
    return NULL;
}

CV *Tarq_get_cv(const char *name, I32 flags) { return Tarq_get_cvn_flags(name, strlen(name), flags); }

/* ------------------------------------------------------------- calls */

/* $@, or NULL before the error glob exists. */
SV *Tarq_errsv(void)
{
    if (!TQ_errgv || !GvGP(TQ_errgv))
        return NULL;
    return GvSVn(TQ_errgv);
}

/* Runs the fake call op: an XSUB is called here the way entersub calls
 * one (the value on top of the stack names the code, the mark below it
 * delimits the arguments); anything else goes through entersub and the
 * run loop.  Can die. */
static void S_call_body(const OP *myop, bool is_eval)
{
    (void)is_eval;
    /* a callback that calls back without end runs out of machine stack */
    Tarq_cstack_check();
    if (TQ_op == myop) {
        SV *sv = *TQ_stack_sp;
        CV *cv = NULL;
        if (SvTYPE(sv) == SVt_PVCV)
            cv = (CV *)sv;
        else if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            cv = (CV *)SvRV(sv);
        if (cv && CvISXSUB(cv) && TQ_op->type == OP_ENTERSUB) {
            TQ_stack_sp--;
            TQ_args_exposed++;
            CvXSUB(cv)(cv);
            TQ_op = NULL;
        } else {
            TQ_op = TQ_ppaddr[OP_ENTERSUB](TQ_op);
        }
    }
    if (TQ_op)
        TQ_runops();
}

/* The G_EVAL half of Tarq_call_sv: the call runs in an eval-block
 * context and a jump frame of its own; a caught error leaves undef (or
 * nothing in list context).  Returns the result count. */
static __attribute__((noinline)) I32 S_call_sv_eval(LOGOP *myop, const I32 flags, const I32 oldmark,
                                                    const I32 oldscope)
{
    volatile I32 retval = 0;
    dJMPENV;
    myop->other = (OP *)myop;
    TQ_markstack_ptr--;
    Tarq_create_eval_scope((U32)flags | G_FAKINGEVAL);
    TQ_markstack_ptr++;

    int ret;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
    redo_body:
        S_call_body((OP *)myop, false);
        retval = (I32)(TQ_stack_sp - (TQ_stack_base + oldmark));
        if (!(flags & G_KEEPERR))
            Tarq_clear_errsv();
        break;
    case 1:
        TQ_statusvalue = TQ_statusvalue_posix = 1;
        /* FALLTHROUGH */
    case 2:
        TQ_curstash = TQ_defstash;
        FREETMPS;
        JMPENV_POP;
        Tarq_my_exit_jump();
    case 3:
        if (TQ_restartop) {
            TQ_op = TQ_restartop;
            TQ_restartop = NULL;
            goto redo_body;
        }
        TQ_stack_sp = TQ_stack_base + oldmark;
        if ((flags & G_WANT) == G_ARRAY) {
            retval = 0;
        } else {
            retval = 1;
            *++TQ_stack_sp = &TQ_sv_undef;
        }
        break;
    }
    if (TQ_scopestack_ix > oldscope)
        Tarq_delete_eval_scope();
    JMPENV_POP;
    return retval;
}

/* Calls the code value, glob or sub name sv (a method name with G_METHOD)
 * on the arguments the caller pushed after its mark.  Returns the number
 * of results left above the mark.  Dies unless G_EVAL; an exit always
 * propagates. */
I32 Tarq_call_sv(SV *sv, I32 flags_in)
{
    const I32 flags = (flags_in & G_WANT) ? flags_in : flags_in | G_SCALAR;
    LOGOP myop;
    UNOP method_op;
    I32 retval = 0;
    I32 oldmark;
    I32 oldscope;
    OP *const oldop = TQ_op;

    if (flags & G_DISCARD) {
        ENTER;
        SAVETMPS;
    }
    memset((void *)&myop, 0, sizeof myop);
    myop.type = OP_ENTERSUB;
    myop.ppaddr = TQ_ppaddr[OP_ENTERSUB];
    if (!(flags & G_NOARGS))
        myop.flags |= OPf_STACKED;
    else
        Tarq_args_realize(); /* the sub sees the caller's @_ */
    myop.flags |= (U8)(flags & G_WANT);
    SAVEOP();
    TQ_op = (OP *)&myop;

    {
        dSP;
        XPUSHs(sv);
        PUTBACK;
    }
    oldmark = TOPMARK;
    oldscope = TQ_scopestack_ix;

    /* Under a debugger that watches sub calls, this call goes through its
     * DB::sub like a call op compiled outside package DB, unless the
     * caller asked otherwise, runs in package DB, or calls a sub of DB. */
    if (TQ_UNLIKELY(TQ_tarqdb & 0x01) && !(flags & G_NODEBUG) && TQ_curstash != TQ_debstash && TQ_DBsub &&
        GvGP(TQ_DBsub) && GvCV(TQ_DBsub) && !(SvTYPE(sv) == SVt_PVCV && CvSTASH((CV *)sv) == TQ_debstash))
        myop.private_ |= OPpENTERSUB_DB;

    if (flags & G_METHOD) {
        memset((void *)&method_op, 0, sizeof method_op);
        method_op.type = OP_METHOD;
        method_op.ppaddr = TQ_ppaddr[OP_METHOD];
        method_op.next = TQ_op;
        TQ_op = (OP *)&method_op;
        myop.type = OP_ENTERSUB;
        myop.ppaddr = TQ_ppaddr[OP_ENTERSUB];
    }

    if (!(flags & G_EVAL)) {
        const bool old_catch = TQ_top_env->je_mustcatch;
        TQ_top_env->je_mustcatch = true;
        S_call_body((OP *)&myop, false);
        retval = (I32)(TQ_stack_sp - (TQ_stack_base + oldmark));
        TQ_top_env->je_mustcatch = old_catch;
    } else {
        retval = S_call_sv_eval(&myop, flags, oldmark, oldscope);
    }

    if (flags & G_DISCARD) {
        TQ_stack_sp = TQ_stack_base + oldmark;
        retval = 0;
        FREETMPS;
        LEAVE;
    }
    TQ_op = oldop;
    return retval;
}

I32 Tarq_call_pv(const char *sub_name, I32 flags)
{
    return Tarq_call_sv((SV *)Tarq_get_cv(sub_name, GV_ADD), flags);
}

I32 Tarq_call_method(const char *methname, I32 flags)
{
    return Tarq_call_sv(Tarq_sv_2mortal(Tarq_newSVpv(methname, 0)), flags | G_METHOD);
}

/* Pushes a mark and a mortal copy of each string, then calls the sub. */
I32 Tarq_call_argv(const char *sub_name, I32 flags, char **argv)
{
    dSP;
    PUSHMARK(sp);
    if (argv) {
        while (*argv) {
            XPUSHs(Tarq_sv_2mortal(Tarq_newSVpv(*argv, 0)));
            argv++;
        }
    }
    PUTBACK;
    return Tarq_call_pv(sub_name, flags);
}

/* Compiles and runs the string in sv as a string eval; returns the number
 * of results.  A compile error leaves its message in $@ (the eval op
 * returns no next op for it), as does a die while running. */
I32 Tarq_eval_sv(SV *sv, I32 flags)
{
    UNOP myop;
    volatile I32 retval = 0;
    volatile bool compiled = true;
    const I32 oldmark = (I32)(TQ_stack_sp - TQ_stack_base);
    OP *const oldop = TQ_op;
    dJMPENV;

    if (flags & G_DISCARD) {
        ENTER;
        SAVETMPS;
    }
    memset((void *)&myop, 0, sizeof myop);
    SAVEOP();
    TQ_op = (OP *)&myop;
    myop.type = OP_ENTEREVAL;
    myop.ppaddr = TQ_ppaddr[OP_ENTEREVAL];
    if (!(flags & G_NOARGS))
        myop.flags = OPf_STACKED;
    Tarq_args_realize(); /* the code can name @_ */
    myop.flags |= (U8)(flags & G_WANT);
    if (flags & G_KEEPERR)
        myop.flags |= OPf_SPECIAL;
    {
        dSP;
        XPUSHs(sv);
        PUTBACK;
    }
    if (TQ_tainting)
        Tarq_taint_proper(NULL, "eval_sv()");

    int ret;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
    redo_body:
        if (TQ_op == (OP *)&myop) {
            TQ_op = TQ_ppaddr[OP_ENTEREVAL](TQ_op);
            compiled = TQ_op != NULL;
        }
        if (TQ_op)
            TQ_runops();
        retval = (I32)(TQ_stack_sp - (TQ_stack_base + oldmark));
        if (compiled && !(flags & G_KEEPERR))
            Tarq_clear_errsv();
        break;
    case 1:
        TQ_statusvalue = TQ_statusvalue_posix = 1;
        /* FALLTHROUGH */
    case 2:
        TQ_curstash = TQ_defstash;
        FREETMPS;
        JMPENV_POP;
        Tarq_my_exit_jump();
    case 3:
        if (TQ_restartop) {
            TQ_op = TQ_restartop;
            TQ_restartop = NULL;
            goto redo_body;
        }
        TQ_stack_sp = TQ_stack_base + oldmark;
        if ((flags & G_WANT) == G_ARRAY) {
            retval = 0;
        } else {
            retval = 1;
            *++TQ_stack_sp = &TQ_sv_undef;
        }
        break;
    }
    JMPENV_POP;
    if (flags & G_DISCARD) {
        TQ_stack_sp = TQ_stack_base + oldmark;
        retval = 0;
        FREETMPS;
        LEAVE;
    }
    TQ_op = oldop;
    return retval;
}

/* Evaluates p in scalar context and returns its one result; with
 * croak_on_error a failed eval dies with $@'s text. */
SV *Tarq_eval_pv(const char *p, I32 croak_on_error)
{
    SV *sv = Tarq_newSVpv(p, 0);
    Tarq_eval_sv(sv, G_SCALAR);
    SvREFCNT_dec(sv);
    SV *result = *TQ_stack_sp--;
    SV *err = Tarq_errsv();
    if (croak_on_error && err && SvTRUE(err))
        Tarq_croak("%s", SvPV_nolen(err));
    return result;
}

/* Loads a file as require does; errors are left in $@. */
void Tarq_require_pv(const char *pv)
{
    Tarq_push_stackinfo(TARQSI_REQUIRE);
    SV *sv = Tarq_newSVpvf("require q%c%s%c", 0, pv, 0);
    Tarq_eval_sv(Tarq_sv_2mortal(sv), G_DISCARD);
    Tarq_pop_stackinfo();
}

void Tarq_my_exit_jump(void) { S_my_exit_jump(); }
