/* The interpreter's lifecycle and run-time services: construction, the
 * parse and run phases, destruction and the exit path; the run loop and
 * the phase-block queues; processes, pipes and the environment; seeds;
 * signals.  The interpreter is built without threads: its state is a set
 * of process-global TQ_ variables and the interpreter "object" passed to
 * the lifecycle functions is a one-byte placeholder. */
#ifndef TARQ_TARQVARS_H
#define TARQ_TARQVARS_H

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>

#include "tarq/types.h"

/* The placeholder that the lifecycle functions pass around. */
typedef struct interpreter {
    char unused;
} TarqInterpreter;

/* ---- phase and exit --------------------------------------------------- */

#define EXIT_FLAG_EXPECTED 1         /* the exit operator asked for the exit */
#define EXIT_FLAG_END_AT_DESTRUCT 2  /* END blocks run in tarq_destruct */

TQ_API U8 TQ_exit_flags;
TQ_API I32 TQ_statusvalue;       /* what $? shows and the process exits with */
TQ_API I32 TQ_statusvalue_posix; /* the native form */
TQ_API I8 TQ_tarq_destruct_level;
TQ_API U32 TQ_veto_cleanup;
TQ_API U8 TQ_dirty;              /* set while global destruction runs */
TQ_API U8 TQ_do_undump;
TQ_API U8 TQ_minus_c;            /* -c: check syntax only */
TQ_API TarqInterpreter *TQ_curinterp;
TQ_API OP *TQ_restartop;         /* where a caught exception resumes */

/* Process facts read at construction and parsing. */
TQ_API int TQ_origargc;
TQ_API char **TQ_origargv;
TQ_API STRLEN TQ_origalen;
TQ_API char **TQ_origenviron;
TQ_API char *TQ_origfilename;
TQ_API time_t TQ_basetime;
TQ_API uid_t TQ_uid, TQ_euid;
TQ_API gid_t TQ_gid, TQ_egid;
TQ_API long TQ_clocktick;
TQ_API char *TQ_osname;
TQ_API SV *TQ_patchlevel;
TQ_API SV *TQ_rs;
TQ_API HV *TQ_modglobal;
TQ_API SV *TQ_errors;
TQ_API HV *TQ_registered_mros;
TQ_API struct sigaction TQ_sigfpe_saved;

/* The main program. */
TQ_API CV *TQ_main_cv;
TQ_API OP *TQ_main_root;
TQ_API OP *TQ_main_start;

/* The phase-block queues (NULL when empty) and their kept copies. */
TQ_API AV *TQ_beginav, *TQ_unitcheckav, *TQ_checkav, *TQ_initav, *TQ_endav;
TQ_API AV *TQ_beginav_save, *TQ_checkav_save, *TQ_unitcheckav_save;

/* Start-up symbols: the name of the package being compiled, the globs of
 * @INC/%INC, $^R and STDIN, the -e program text still to compile (NULL
 * without -e) and the stat buffer's name. */
TQ_API SV *TQ_curstname;
TQ_API GV *TQ_incgv;
TQ_API GV *TQ_replgv;
TQ_API GV *TQ_stdingv;
TQ_API SV *TQ_e_script;
TQ_API SV *TQ_statname;

TQ_API U8 TQ_savebegin;

/* Functions run by tarq_destruct, last registered first. */
typedef void (*ATEXIT_t)(void *);
typedef struct exitlistentry {
    ATEXIT_t fn;
    void *ptr;
} TarqExitListEntry;
TQ_API TarqExitListEntry *TQ_exitlist;
TQ_API I32 TQ_exitlistlen;

/* The thread hook (returns non-zero to veto clean-up); a no-op here. */
TQ_API int (*TQ_threadhook)(void);
TQ_API int Tarq_nothreadhook(void);

/* The lifecycle.  tarq_parse returns 0 or an exit status; tarq_run and
 * tarq_destruct return the exit status. */
typedef void (*XSINIT_t)(void);
TQ_API void Tarq_sys_init(int *argc, char ***argv);
TQ_API void Tarq_sys_init3(int *argc, char ***argv, char ***env);
TQ_API void Tarq_sys_term(void);
TQ_API TarqInterpreter *tarq_alloc(void);
TQ_API void tarq_construct(TarqInterpreter *my_tarq);
TQ_API int tarq_parse(TarqInterpreter *my_tarq, XSINIT_t xsinit, int argc, char **argv, char **env);
TQ_API int tarq_run(TarqInterpreter *my_tarq);
TQ_API int tarq_destruct(TarqInterpreter *my_tarq);
TQ_API void tarq_free(TarqInterpreter *my_tarq);
TQ_API void Tarq_call_atexit(ATEXIT_t fn, void *ptr);

/* The exit path: set the status and unwind to the outermost catcher.
 * They never return. */
TQ_API void Tarq_my_exit(U32 status) __attribute__((noreturn));
TQ_API void Tarq_my_failure_exit(void) __attribute__((noreturn));
/* Sets TQ_statusvalue as an uncaught fatal error does (errno, else the
 * high byte of $?, else 255). */
TQ_API void Tarq_set_failure_status(void);
/* The common unwinding step of both (also used by the catchers that pass
 * an exit outward). */
TQ_API void Tarq_my_exit_jump(void) __attribute__((noreturn));


/* ---- run loop and phase blocks ----------------------------------------- */

typedef int (*runops_proc_t)(void);
TQ_API runops_proc_t TQ_runops;
TQ_API int Tarq_runops_standard(void);
/* The debugging run loop: between ops it reports a watched word, lists
 * the stack, traces ops and counts them, as the bits of TQ_debug ask. */
TQ_API int Tarq_runops_debug(void);
TQ_API I32 Tarq_debop(const OP *o);
TQ_API void Tarq_watch(char **addr);
TQ_API void Tarq_debprofdump(void);
TQ_API char **TQ_watchaddr;     /* the watched word, or NULL */
TQ_API char *TQ_watchok;        /* its value when watching started */
TQ_API U32 *TQ_profiledata;     /* executed ops per op type, or NULL */
TQ_API void Tarq_call_list(I32 oldscope, AV *paramList);

/* The least of the exception unwinder that the run loop and the embedding
 * calls need: an eval-block context for a call made with G_EVAL, and the
 * die path that finds it.  Tarq_die_where stores msg in $@ and resumes at
 * the innermost eval, or reports it and takes the failure exit. */
TQ_API void Tarq_create_eval_scope(U32 flags);
TQ_API void Tarq_delete_eval_scope(void);
TQ_API void Tarq_die_where(SV *msv) __attribute__((noreturn));
TQ_API I32 Tarq_dopoptoeval(I32 startingblock);
TQ_API void Tarq_dounwind(I32 cxix);

/* ---- processes, pipes, environment ------------------------------------- */

typedef void (*Sighandler_t)(int);
TQ_API Sighandler_t Tarq_rsignal(int sig, Sighandler_t handler);
TQ_API Sighandler_t Tarq_rsignal_state(int sig);
TQ_API int Tarq_rsignal_save(int sig, Sighandler_t handler, struct sigaction *save);
TQ_API int Tarq_rsignal_restore(int sig, struct sigaction *save);

TQ_API TarqIO *Tarq_my_popen(const char *cmd, const char *mode);
TQ_API TarqIO *Tarq_my_popen_list(const char *mode, int n, SV **args);
TQ_API I32 Tarq_my_pclose(TarqIO *ptr);
TQ_API I32 Tarq_wait4pid(pid_t pid, int *statusp, int flags);
TQ_API void Tarq_pidgone(pid_t pid, int status);
TQ_API void Tarq_my_setenv(const char *nam, const char *val);
TQ_API void Tarq_my_clearenv(void);
TQ_API I32 Tarq_my_fflush_all(void);
TQ_API char *Tarq_find_script(const char *scriptname, bool dosearch, const char *const *search_ext, I32 flags);

/* The version check of an extension's boot function (the package in the
 * first argument, the compiled version xs_p). */
TQ_API void Tarq_xs_version_bootcheck(I32 items, I32 ax, const char *xs_p, STRLEN xs_len);
TQ_API const char *Tarq_getenv_len(const char *env_elem, unsigned long *len);

/* The loader's compiled functions (DaviVavere::dl_*) and its boot. */
TQ_API void XS_DaviVavere_dl_load_file(CV *cv);
TQ_API void XS_DaviVavere_dl_unload_file(CV *cv);
TQ_API void XS_DaviVavere_dl_find_symbol(CV *cv);
TQ_API void XS_DaviVavere_dl_undef_symbols(CV *cv);
TQ_API void XS_DaviVavere_dl_install_xsub(CV *cv);
TQ_API void XS_DaviVavere_dl_error(CV *cv);
TQ_API void boot_DaviVavere(CV *cv);

/* ---- seeds and Unicode options ----------------------------------------- */

TQ_API U32 Tarq_seed(void);
/* The random generator (drand48) was seeded, by srand or on first use;
 * shared by rand, srand, sort's shuffle and the list utilities. */
TQ_API bool TQ_srand_called;
TQ_API UV Tarq_get_hash_seed(void);
TQ_API U32 Tarq_parse_unicode_opts(const char **popt);
TQ_API U32 TQ_unicode;
TQ_API bool TQ_utf8locale;

/* Time, the current directory, bounded formatting, patterns, handles. */
struct tm;
typedef struct __dirstream DIR;
TQ_API void Tarq_mini_mktime(struct tm *ptm);
TQ_API void Tarq_init_tm(struct tm *ptm);
TQ_API char *Tarq_my_strftime(const char *fmt, int sec, int min, int hour, int mday, int mon, int year,
                              int wday, int yday, int isdst);
TQ_API bool Tarq_getcwd_sv(SV *sv);
/* Localises $DB::sub and sets it to the called sub's name (or address, or
 * a reference to it); svp is the value the sub was called through. */
TQ_API void Tarq_get_db_sub(SV **svp, CV *cv);
TQ_API GV *TQ_DBsub;   /* the glob of $DB::sub / %DB::sub (debugger) */
/* The debugger flags (-d sets them; bit 0x01 routes sub calls made
 * outside package DB through DB::sub, 0x80 calls DB::goto before a goto to
 * a sub) and the debugger's package DB. */
TQ_API U32 TQ_tarqdb;
TQ_API HV *TQ_debstash;
/* The rest of the debugger's globals: DB::DB, $DB::trace, $DB::signal and
 * @DB::args (which owns its elements).  Tarq_init_debugger creates them
 * all in package DB; Tarq_init_dbargs binds only @DB::args. */
TQ_API GV *TQ_DBgv;
TQ_API SV *TQ_DBtrace;
TQ_API SV *TQ_DBsignal;
TQ_API AV *TQ_dbargs;
TQ_API void Tarq_init_dbargs(void);
TQ_API void Tarq_init_debugger(void);
/* For embedders: 1 when the process must run with taint checks. */
TQ_API int Tarq_doing_taint(int argc, char **argv, char **env);
/* -u: ends the process with a core dump. */
TQ_API void Tarq_my_unexec(void);
TQ_API int Tarq_my_snprintf(char *buffer, size_t len, const char *format, ...) TQ_PRINTF(3, 4);
TQ_API int Tarq_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap);
TQ_API REGEXP *Tarq_get_re_arg(SV *sv);
TQ_API int Tarq_my_dirfd(DIR *dir);
TQ_API int Tarq_my_socketpair(int family, int type, int protocol, int fd[2]);
TQ_API pid_t Tarq_my_fork(void);
TQ_API void Tarq_atfork_lock(void);
TQ_API void Tarq_atfork_unlock(void);

/* Table accessors for extensions, and the hooks of a threaded build
 * (no-ops here). */
TQ_API const char *const *Tarq_get_op_names(void);
TQ_API const char *const *Tarq_get_op_descs(void);
TQ_API const U32 *Tarq_get_opargs(void);
TQ_API Tarq_ppaddr_t *Tarq_get_ppaddr(void);
TQ_API const char *Tarq_get_no_modify(void);
TQ_API void *Tarq_get_context(void);
TQ_API void Tarq_set_context(void *t);
TQ_API void Tarq_sv_nosharing(SV *sv);
TQ_API void Tarq_sv_nounlocking(SV *sv);
TQ_API void (*TQ_sharehook)(SV *);
TQ_API void (*TQ_lockhook)(SV *);
TQ_API void (*TQ_unlockhook)(SV *);

/* ---- signals ----------------------------------------------------------- */

#define TARQ_SIGNALS_UNSAFE_FLAG 1
TQ_API U32 TQ_signals;
/* The pending count of each signal; TQ_sig_pending says any is waiting. */
TQ_API volatile sig_atomic_t *TQ_psig_pend;
TQ_API SV **TQ_psig_ptr;  /* the %SIG handler of each signal, or NULL */
TQ_API SV **TQ_psig_name; /* the name of each signal, for the handler */
TQ_API volatile sig_atomic_t TQ_sig_overflow; /* the pending-count limit was hit */
/* Signal names (without "SIG") and their numbers in parallel, every
 * number of this system then the aliases IOT, CLD and POLL, ended by a
 * NULL name; filled by Tarq_init_signal_tables. */
#define TARQ_SIG_SLOTS NSIG
TQ_API const char *TQ_sig_name[TARQ_SIG_SLOTS + 4];
TQ_API int TQ_sig_num[TARQ_SIG_SLOTS + 4];
TQ_API Sighandler_t TQ_sighandlerp;
TQ_API Sighandler_t TQ_csighandlerp;
TQ_API void Tarq_sighandler(int sig);
TQ_API void Tarq_csighandler(int sig);
/* The same with the system's signal information (NULL when there is
 * none); Tarq_csighandler_info is what the system calls. */
TQ_API void Tarq_sighandler_info(int sig, siginfo_t *info, void *uap);
TQ_API void Tarq_csighandler_info(int sig, siginfo_t *info, void *uap);
TQ_API int Tarq_whichsig(const char *sig);
/* The callbacks of %SIG's element magic ('s'), and the two hooks that
 * "__DIE__" and "__WARN__" set (a counted value or NULL; the warn hook
 * may hold TQ_sv_placeholder, the fatal-warnings marker). */
TQ_API int Tarq_magic_getsig(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setsig(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearsig(SV *sv, MAGIC *mg);
TQ_API SV *TQ_diehook;
TQ_API SV *TQ_warnhook;
/* The per-signal tables: made at construction, freed by a full destruct. */
TQ_API void Tarq_init_signal_tables(void);
TQ_API void Tarq_free_signal_tables(void);

#endif
