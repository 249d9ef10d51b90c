/* Core-internal interface of the I/O operators' services (doio.cpp) and
 * the I/O flag bits they share with the op functions. */
#ifndef TARQ_CORE_DOIO_H
#define TARQ_CORE_DOIO_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"

#include <sys/stat.h>

/* I/O flag bits besides those of tarq/sv.h. */
constexpr U8 TQ_IOf_FLUSH = 0x04;   /* flush after every print ($|) */
constexpr U8 TQ_IOf_TOP_DONE = 0x08; /* the page heading was written */
constexpr U8 TQ_IOf_UNTAINT = 0x10; /* what is read is not tainted */
constexpr U8 TQ_IOf_LINE_SEEN = 0x20;  /* a record was read since the open */

/* The op numbers Tarq_report_evil_fh takes for a handle opened only for
 * input or only for output. */
constexpr I32 TQ_EVIL_INPUT_ONLY = -1;
constexpr I32 TQ_EVIL_OUTPUT_ONLY = -2;

/* Writes the value sv (NULL: nothing) to fp: a plain integer in decimal,
 * anything else as its string converted to the stream's form (bytes or
 * UTF-8).  True when everything was written and the stream shows no
 * error.  Runs get magic; can die (a wide-character warning made fatal,
 * overloading). */
TQ_API bool Tarq_do_print(SV *sv, TarqIO *fp);

/* Warns about the handle of glob gv (or NULL) with I/O value io (or NULL)
 * used by op number op: closed or unopened, or one of TQ_EVIL_INPUT_ONLY
 * and TQ_EVIL_OUTPUT_ONLY.  Can die (a warning made fatal). */
TQ_API void Tarq_report_evil_fh(const GV *gv, const IO *io, I32 op);

/* Makes gv (or NULL) the default output handle, with a reference. */
TQ_API void Tarq_setdefout(GV *gv);

/* The selected output handle, the glob of $, and the value of $\ (NULL
 * when it is unset). */
TQ_API GV *TQ_defoutgv;
TQ_API GV *TQ_ofsgv;
TQ_API SV *TQ_ors_sv;

/* ---- the open engine ---- */

/* Opens the handle of gv (its I/O value is created when missing), closing
 * what it had open first.  oname/len: the two-argument string, or the mode
 * of the three-argument and list forms, or with as_raw the file name of
 * sysopen (rawmode, rawperm: its open flags and permissions).
 * supplied_fp: a ready stream a bare dup mode takes, or NULL.  svp,
 * num_svs: the operands after the mode.  True on success, with
 * TQ_forkprocess holding what open returns; false with errno set.  Can
 * die (unknown modes, too many arguments, taint checks). */
TQ_API bool Tarq_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm,
                          TarqIO *supplied_fp, SV **svp, I32 num_svs);

/* Closes the streams of io; for a pipe waits for the child and, when the
 * program asked for the close (not_implicit), sets $?.  True on
 * success. */
TQ_API bool Tarq_io_close(IO *io, bool not_implicit);

/* Closes the handle of gv (NULL: ARGV) and marks it closed; an explicit
 * close resets its line and page counters.  Can die (a fatal warning). */
TQ_API bool Tarq_do_close(GV *gv, bool not_implicit);

/* The System V IPC routines of the ipc operators: each reads its fixed
 * operands from mark + 1 on (top is the stack top), sets errno to 0,
 * calls the system and returns its result (-1 with errno on failure).
 * optype tells apart the operators a routine serves. */
TQ_API I32 Tarq_do_ipcget(I32 optype, SV **mark, SV **top);
TQ_API I32 Tarq_do_ipcctl(I32 optype, SV **mark, SV **top);
TQ_API I32 Tarq_do_msgsnd(SV **mark, SV **top);
TQ_API I32 Tarq_do_msgrcv(SV **mark, SV **top);
TQ_API I32 Tarq_do_semop(SV **mark, SV **top);
TQ_API I32 Tarq_do_shmio(I32 optype, SV **mark, SV **top);

/* Sets $? and the native status from a wait status (or -1). */
TQ_API void Tarq_set_status_from_wait(I32 status);

/* The next file of @ARGV opened on gv (with in-place editing, the output
 * file opened on ARGVOUT and selected), or NULL when the list is used up.
 * Can die (fatal warnings, taint checks). */
TQ_API TarqIO *Tarq_nextargv(GV *gv);

/* Starts the expansion of a file-name pattern on the glob TQ_last_in_gv
 * and returns the stream of names (NUL-terminated), or NULL. */
TQ_API TarqIO *Tarq_start_glob(SV *pattern, IO *io);

/* End of file on the handle of gv (true too when there is nothing to
 * read); for eof() moves through @ARGV.  Keeps errno. */
TQ_API bool Tarq_do_eof(GV *gv);
TQ_API Off_t Tarq_do_tell(GV *gv);
TQ_API bool Tarq_do_seek(GV *gv, Off_t pos, int whence);
TQ_API Off_t Tarq_do_sysseek(GV *gv, Off_t pos, int whence);

/* The state of the open engine and the argument-list reader. */
TQ_API struct stat TQ_statbuf;
TQ_API I32 TQ_forkprocess;
TQ_API GV *TQ_argvoutgv;
TQ_API AV *TQ_argvout_stack;
TQ_API int TQ_filemode;
TQ_API int TQ_lastfd;
TQ_API char *TQ_oldname;
TQ_API const char TQ_cshname[];
TQ_API const char TQ_sh_path[];

/* ---- exec ---- */

/* Run a list (the values after mark up to sp; really names the program
 * when given) or a command string, reporting a failed exec down fd when
 * do_report.  They return only when the exec failed (false). */
TQ_API bool Tarq_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report);
TQ_API bool Tarq_do_exec3(const char *cmd, int fd, int do_report);
/* The parent's end of that report: reads the errno a child sent down fd
 * into *errkid and closes fd.  Returns the number of bytes read: 0 when
 * the exec succeeded (the pipe closed on exec), less than sizeof(int)
 * for a broken report. */
TQ_API size_t Tarq_read_exec_errno(int fd, int *errkid);
TQ_API void Tarq_do_execfree(void);
TQ_API char **TQ_Argv;
TQ_API char *TQ_Cmd;

/* Sets $$ to the id of this process (a new child's). */
TQ_API void Tarq_set_pid_var(void);

/* ---- the stat cache and the file tests ---- */

/* The record, result and kind (OP_STAT or OP_LSTAT) of the last stat
 * call, and what it examined: a name (TQ_statname) or a handle glob. */
TQ_API struct stat TQ_statcache;
TQ_API I32 TQ_laststatval;
TQ_API U16 TQ_laststype;
TQ_API GV *TQ_statgv;
/* The status for the running file test (-l: Tarq_my_lstat): the glob the
 * op carries, else the popped operand; fills the cache. */
TQ_API I32 Tarq_my_stat(void);
TQ_API I32 Tarq_my_lstat(void);
/* Whether the real or effective ids have the owner-class permission bit
 * mode (0400, 0200, 0100) on the file of statbuf. */
TQ_API bool Tarq_cando(mode_t mode, bool effective, const struct stat *statbuf);
/* chmod, chown, utime, unlink or kill on the values after mark up to sp:
 * how many succeeded. */
TQ_API I32 Tarq_apply(I32 type, SV **mark, SV **sp);

#endif
