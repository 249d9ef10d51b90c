/* Op functions of the file system: stat and lstat with the stat cache, the
 * file tests, the operators that change files and directories (with the
 * list applier shared by chmod, chown, utime, unlink and kill), and the
 * directory handles.
 *
 * Every status the language asks for goes through one cache: the record
 * of the last stat call, its result, its kind (stat or lstat) and what it
 * examined.  The handle _ answers from the cache without a system call,
 * and a stacked file test (-f -w NAME) answers from the status its inner
 * test left. */
#include "tarq/tarq.h"
#include "doio.h"
#include "op.h"
#include "pending.h"
#include "pp.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

/* The stat cache (TQ_statname is made at start-up). */
struct stat TQ_statcache;
// Starts as failed, so a test of _ before the first stat answers as a failure instead of reading
// an unfilled record.
I32 TQ_laststatval = -1;
// Only a name examined by lstat or -l sets this to OP_LSTAT. Both lstat _ and -l _ check it,
// because a cached stat has followed the link and cannot describe the link itself.
U16 TQ_laststype = OP_STAT;
// The handle examined last, or NULL when it was a name. -T and -B on _ read it to choose between
// that handle and the name in TQ_statname, since a status record holds no file contents.
GV *TQ_statgv;

/* ============================================================ helpers */

/* The glob an op carries (a bareword handle or _). */
static inline GV *S_op_gv(void) { return (GV *)cSVOPx_sv(TQ_op); }

/* The I/O value of a glob, or NULL. */
static inline IO *S_gv_io(GV *gv) { return gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : NULL; }

/* The name of the glob that first owned gv's shared part, else gv's own. */
static const char *S_ename(GV *gv)
{
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return "";
    GV *e = GvEGV(gv) ? GvEGV(gv) : gv;
    return GvNAME(e);
}

/* The glob an operand stands for: a glob value, or a reference to one. */
static inline GV *S_sv_gv(SV *sv, bool *viaref)
{
    *viaref = false;
    if (isGV_with_GP(sv))
        return (GV *)sv;
    if (SvROK(sv) && isGV_with_GP(SvRV(sv))) {
        *viaref = true;
        return (GV *)SvRV(sv);
    }
    return NULL;
}

/* A reference to an I/O value, or NULL. */
static inline IO *S_sv_ioref(SV *sv)
{
    return SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVIO ? (IO *)SvRV(sv) : NULL;
}

// Reports an unusable handle when either category is enabled. gv is NULL when the operand was a
// bare I/O reference, which has no glob to name.
static void S_evil(GV *gv, IO *io)
{
    if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED))
        Tarq_report_evil_fh(gv, io, TQ_op->type);
}

/* fstat of the handle's input stream, else its directory stream; -1 when
 * it has neither. */
static I32 S_fstat_io(IO *io)
{
    if (!io)
        return -1;
    // When one I/O value holds both an open file and an open directory, the file stream answers
    // and the directory is ignored.
    if (IoIFP(io))
        return fstat(Tarq_TarqIO_fileno(IoIFP(io)), &TQ_statcache);
    if (IoDIRP(io))
        return fstat(Tarq_my_dirfd(IoDIRP(io)), &TQ_statcache);
    return -1;
}

// Callers use this only after a system call has failed, so a newline in the name is reported as a
// likely cause and never for a file that was found.
static void S_warn_nl(const char *name, STRLEN len, const char *what)
{
    if (memchr(name, '\n', len) && ckWARN(WARN_NEWLINE))
        Tarq_warner(packWARN(WARN_NEWLINE), "Unsuccessful %s on filename containing newline", what);
}

/* The name of a value up to its first NUL, into TQ_statname. */
static const char *S_set_statname(SV *sv, bool whole)
{
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    // With whole false, "ab\0cd" is stored as "ab" with length 2. With whole true, all five bytes
    // are stored, though a system call given the pointer still stops at the NUL.
    if (!whole) {
        const char *nul = (const char *)memchr(s, '\0', len);
        if (nul)
            len = (STRLEN)(nul - s);
    }
    Tarq_sv_setpvn(TQ_statname, s, len);
    return SvPVX_const(TQ_statname);
}

/* Records a handle stat of gv and does it (gv may be NULL with io). */
static I32 S_handle_stat(GV *gv, IO *io)
{
    // The record is written before the fstat, so a failed call still leaves the cache describing
    // this handle. The type is OP_STAT even when lstat asked, so a later lstat _ dies instead of
    // taking this for a link's status.
    TQ_laststype = OP_STAT;
    TQ_statgv = gv;
    Tarq_sv_setpvn(TQ_statname, "", 0);
    return TQ_laststatval = S_fstat_io(io);
}

/* ======================================================== stat, lstat */

OP *Tarq_pp_stat(OP *op)
{
    dSP;
    const bool is_lstat = TQ_op->type == OP_LSTAT;
    GV *gv = NULL;
    IO *io = NULL;
    bool byhandle = false;
    // With OPf_REF the handle is held in the op itself and nothing is popped. Otherwise the
    // operand is on the stack and may be a glob, a reference to one, an I/O reference or a file
    // name.
    if (TQ_op->flags & OPf_REF) {
        gv = S_op_gv();
        if (is_lstat) {
            // _ reuses the cached record, which suits lstat only if the last call was an lstat.
            if (gv == TQ_defgv) {
                if (TQ_laststype != OP_LSTAT)
                    Tarq_croak("The stat preceding lstat() wasn't an lstat");
            } else if (ckWARN(WARN_IO)) {
                Tarq_warner(packWARN(WARN_IO), "lstat() on filehandle %s", S_ename(gv));
            }
        }
        byhandle = true;
    } else {
        SV *sv = POPs;
        bool viaref;
        if ((gv = S_sv_gv(sv, &viaref))) {
            if (is_lstat && viaref && ckWARN(WARN_IO))
                Tarq_warner(packWARN(WARN_IO), "lstat() on filehandle %s", S_ename(gv));
            byhandle = true;
        } else if ((io = S_sv_ioref(sv))) {
            if (is_lstat) {
                if (ckWARN(WARN_IO))
                    Tarq_warner(packWARN(WARN_IO), "lstat() on filehandle %s", "");
                S_handle_stat(NULL, io);
            } else {
                TQ_laststatval = S_fstat_io(io);
            }
            if (TQ_laststatval < 0)
                S_evil(NULL, io);
        } else {
            // The stack pointer is published before the operand is turned into a string and
            // fetched again afterwards, because string conversion and warnings may run code that
            // uses the stack.
            PUTBACK;
            STRLEN len;
            const char *name = S_set_statname(sv, false);
            len = SvCUR(TQ_statname);
            TQ_statgv = NULL;
            // Records which of the two calls was made. After lstat on a name this is OP_LSTAT,
            // which lets a following lstat _ or -l _ through.
            TQ_laststype = TQ_op->type;
            TQ_laststatval = is_lstat ? lstat(name, &TQ_statcache) : stat(name, &TQ_statcache);
            if (TQ_laststatval < 0)
                S_warn_nl(name, len, "stat");
            SPAGAIN;
        }
    }
    if (byhandle) {
        // For _ the cache is left as it is: no system call is made and the recorded handle, name
        // and type stay valid for the next test.
        if (gv != TQ_defgv) {
            io = S_gv_io(gv);
            S_handle_stat(gv, io);
        }
        // This also runs for _, so a cached failure is reported again each time it is asked for.
        if (TQ_laststatval < 0) {
            PUTBACK;
            S_evil(gv, S_gv_io(gv));
            SPAGAIN;
        }
    }
    const I32 gimme = S_gimme();
    // List context gives the 13 fields, or an empty list on failure. Scalar context gives yes or
    // no, and any other context pushes nothing.
    if (gimme == G_ARRAY) {
        if (TQ_laststatval >= 0) {
            const struct stat *st = &TQ_statcache;
            // Room for all 13 values is reserved once, since PUSHs does not check for space
            // itself.
            EXTEND(sp, 13);
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_dev)));
            // Inode, mode, link count and block figures go out as unsigned values, so a large
            // inode number does not turn negative.
            PUSHs(Tarq_sv_2mortal(Tarq_newSVuv((UV)st->st_ino)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSVuv((UV)st->st_mode)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSVuv((UV)st->st_nlink)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_uid)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_gid)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_rdev)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_size)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_atime)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_mtime)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)st->st_ctime)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSVuv((UV)st->st_blksize)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSVuv((UV)st->st_blocks)));
        }
    } else if (gimme == G_SCALAR) {
        XPUSHs(TQ_laststatval >= 0 ? &TQ_sv_yes : &TQ_sv_no);
    }
    PUTBACK;
    return TQ_op->next;
}

/* See doio.h: the status for a file test. */
I32 Tarq_my_stat(void)
{
    dSP;
    // The handle is in the op, so no operand is popped and the test's answer will make the stack
    // one value deeper. Room for it is reserved here.
    if (TQ_op->flags & OPf_REF) {
        EXTEND(sp, 1);
        PUTBACK;
        GV *gv = S_op_gv();
        if (gv == TQ_defgv)
            return TQ_laststatval;
        IO *io = S_gv_io(gv);
        if (S_handle_stat(gv, io) < 0)
            S_evil(gv, io);
        return TQ_laststatval;
    }
    // S_ft_frame has already popped the inner test's answer, so there is nothing left to pop and
    // the inner test's status is used as it stands.
    if (TQ_op->private_ & OPpFT_STACKED)
        return TQ_laststatval;
    SV *sv = POPs;
    PUTBACK;
    bool viaref;
    if (GV *gv = S_sv_gv(sv, &viaref)) {
        if (gv == TQ_defgv)
            return TQ_laststatval;
        IO *io = S_gv_io(gv);
        if (S_handle_stat(gv, io) < 0)
            S_evil(gv, io);
        return TQ_laststatval;
    }
    if (IO *io = S_sv_ioref(sv)) {
        if (S_handle_stat(NULL, io) < 0)
            S_evil(NULL, io);
        return TQ_laststatval;
    }
    // The whole value is kept, so the newline check below also sees bytes after a NUL, while stat
    // itself stops at the NUL.
    const char *name = S_set_statname(sv, true);
    TQ_statgv = NULL;
    TQ_laststype = OP_STAT;
    TQ_laststatval = stat(name, &TQ_statcache);
    if (TQ_laststatval < 0)
        S_warn_nl(name, SvCUR(TQ_statname), "stat");
    return TQ_laststatval;
}

/* See doio.h: the status for -l. */
I32 Tarq_my_lstat(void)
{
    dSP;
    // Apart from _, a handle cannot be tested for being a link: the descriptor belongs to the
    // opened file, not to the path that led to it. The answer is a failure, with a warning if
    // enabled.
    if (TQ_op->flags & OPf_REF) {
        EXTEND(sp, 1);
        PUTBACK;
        GV *gv = S_op_gv();
        if (gv == TQ_defgv) {
            if (TQ_laststype != OP_LSTAT)
                Tarq_croak("The stat preceding -l _ wasn't an lstat");
            return TQ_laststatval;
        }
        if (ckWARN(WARN_IO))
            Tarq_warner(packWARN(WARN_IO), "Use of -l on filehandle %s", S_ename(gv));
        return TQ_laststatval = -1;
    }
    // Tarq_pp_ftlink calls S_ft_frame with stacking off, so the inner test's answer is still on
    // the stack and is dropped here before the cached status is used.
    if (TQ_op->private_ & OPpFT_STACKED) {
        if (TQ_laststype != OP_LSTAT && ckWARN(WARN_IO))
            Tarq_croak("The stat preceding -l _ wasn't an lstat");
        (void)POPs;
        PUTBACK;
        return TQ_laststatval;
    }
    // The type is recorded before the operand is examined, so a failed -l still counts as an lstat
    // and a later -l _ reports the cached failure instead of dying.
    TQ_laststype = OP_LSTAT;
    TQ_statgv = NULL;
    SV *sv = POPs;
    PUTBACK;
    if (SvROK(sv) && isGV_with_GP(SvRV(sv))) {
        if (ckWARN(WARN_IO))
            Tarq_warner(packWARN(WARN_IO), "Use of -l on filehandle %s", S_ename((GV *)SvRV(sv)));
        return TQ_laststatval = -1;
    }
    const char *name = S_set_statname(sv, false);
    TQ_laststatval = lstat(name, &TQ_statcache);
    if (TQ_laststatval < 0)
        S_warn_nl(name, SvCUR(TQ_statname), "lstat");
    return TQ_laststatval;
}

/* ========================================================= file tests */

/* The letter of a file test op ("-e" gives 'e'). */
static inline char S_letter(void) { return TQ_op_desc[TQ_op->type][1]; }

/* The frame every file test starts with: an overloaded operand answers
 * for itself, and a stacked test whose inner test was false keeps that
 * answer.  Returns true when the test is finished. */
static bool S_ft_frame(bool stacking)
{
    dSP;
    // Only an op with operand code has its own value on top of the stack. Without the OPf_KIDS
    // check, an unrelated value below could be taken for the operand.
    if ((TQ_op->flags & OPf_KIDS) && SvAMAGIC(TOPs)) {
        char letter = S_letter();
        SV *arg = Tarq_sv_2mortal(Tarq_newSVpvn(&letter, 1));
        SV *obj = TOPs;
        // The handler gets the test's letter as its argument. A NULL result means no handler
        // answered, and the test goes on in the ordinary way with the stack pointer fetched again.
        SV *res = Tarq_amagic_call(obj, arg, ftest_amg, OVL_UNARY);
        if (res) {
            SPAGAIN;
            OP *next = TQ_op->next;
            // Looks ahead for a file test stacked on this one. The range check relies on the file
            // test ops being numbered together from OP_FTRREAD to OP_FTBINARY.
            const bool outer = next && next->type >= OP_FTRREAD && next->type <= OP_FTBINARY &&
                               (next->private_ & OPpFT_STACKED);
            // If an outer test follows and the answer is true, the object stays on the stack so
            // that the outer test can ask it too. In -f -w $obj, a true -w leaves $obj for -f,
            // while a false -w replaces it with the answer.
            if (!(outer && SvTRUE(res)))
                *sp = res;
            PUTBACK;
            return true;
        }
        SPAGAIN;
    }
    if (stacking && (TQ_op->private_ & OPpFT_STACKED)) {
        // A false inner answer stays on the stack as this test's own answer. In -f -w NAME, a
        // failed -w ends the chain and -f examines nothing. A true one is popped, and the test
        // goes on from the cache.
        if (!SvTRUE(TOPs))
            return true;
        (void)POPs;
        PUTBACK;
    }
    return false;
}

/* Pushes a test's answer. */
static inline OP *S_ft_push(SV *res)
{
    dSP;
    XPUSHs(res);
    PUTBACK;
    return TQ_op->next;
}

// No is a definite answer about a file whose status is known. Callers push undef themselves when
// the status could not be had, so scripts can tell the two apart.
static inline OP *S_ft_bool(bool b) { return S_ft_push(b ? &TQ_sv_yes : &TQ_sv_no); }

/* Whether gid is one of the process's groups (effective or real). */
static bool S_ingroup(gid_t gid, bool effective)
{
    if (gid == (effective ? TQ_egid : TQ_gid))
        return true;
    // A size of 0 asks only for the number of supplementary groups, which sizes the list below.
    const int n = getgroups(0, NULL);
    if (n <= 0)
        return false;
    gid_t *list;
    Newx(list, n, gid_t);
    // If this second call fails, got is -1 and the loop does not run, so the answer is no and the
    // list is still freed.
    const int got = getgroups(n, list);
    bool found = false;
    for (int i = got - 1; i >= 0; i--)
        if (list[i] == gid) {
            found = true;
            break;
        }
    Safefree(list);
    return found;
}

/* Whether the real or effective ids have the permission bit mode (0400,
 * 0200 or 0100) on the file of statbuf. */
bool Tarq_cando(mode_t mode, bool effective, const struct stat *statbuf)
{
    const uid_t uid = effective ? TQ_euid : TQ_uid;
    // The superuser may read and write whatever the mode says. Execution still needs at least one
    // of the three execute bits, or a directory, so a plain file of mode 0644 gives false.
    if (uid == 0) {
        if (mode == S_IXUSR)
            return (statbuf->st_mode & 0111) || S_ISDIR(statbuf->st_mode);
        return true;
    }
    // The first matching class decides alone, as in the system's own check. A file of mode 0070 is
    // refused to its owner even when the owner is also in its group.
    if (statbuf->st_uid == uid)
        return (statbuf->st_mode & mode) != 0;
    // The owner's bit is moved to the class in question: read is 0400 for the owner, 0400 >> 3 =
    // 040 for the group and 0400 >> 6 = 04 for others.
    if (S_ingroup(statbuf->st_gid, effective))
        return (statbuf->st_mode & (mode >> 3)) != 0;
    return (statbuf->st_mode & (mode >> 6)) != 0;
}

/* -r -w -x -R -W -X. */
OP *Tarq_pp_ftrread(OP *op)
{
    if (S_ft_frame(true))
        return TQ_op->next;
    mode_t bit;
    int amode;
    bool effective;
    // Each op yields the same permission in two forms, the mode bit for Tarq_cando and the
    // constant for access, along with which set of ids to use.
    switch (TQ_op->type) {
    case OP_FTRREAD: bit = S_IRUSR, amode = R_OK, effective = false; break;
    case OP_FTRWRITE: bit = S_IWUSR, amode = W_OK, effective = false; break;
    case OP_FTREXEC: bit = S_IXUSR, amode = X_OK, effective = false; break;
    case OP_FTEREAD: bit = S_IRUSR, amode = R_OK, effective = true; break;
    case OP_FTEWRITE: bit = S_IWUSR, amode = W_OK, effective = true; break;
    default: bit = S_IXUSR, amode = X_OK, effective = true; break;
    }
    // Under OPpFT_ACCESS the system decides instead of the mode bits, so access lists and
    // read-only mounts count. This path does not fill the stat cache, so a following _ still
    // describes the file examined before. A handle held in the op takes the ordinary path below.
    if ((TQ_op->private_ & OPpFT_ACCESS) && !(TQ_op->flags & OPf_REF)) {
        dSP;
        SV *sv = POPs;
        PUTBACK;
        const char *name = SvPV_nolen_const(sv);
        /* The effective ids are asked of the system directly: the
         * process's ids are never swapped. */
        const int r = effective ? faccessat(AT_FDCWD, name, amode, AT_EACCESS) : access(name, amode);
        if (r == 0)
            return S_ft_push(&TQ_sv_yes);
        return S_ft_push(r < 0 ? &TQ_sv_undef : &TQ_sv_no);
    }
    if (Tarq_my_stat() < 0)
        return S_ft_push(&TQ_sv_undef);
    return S_ft_bool(Tarq_cando(bit, effective, &TQ_statcache));
}

/* -e -s -M -A -C. */
OP *Tarq_pp_ftis(OP *op)
{
    if (S_ft_frame(true))
        return TQ_op->next;
    if (Tarq_my_stat() < 0)
        return S_ft_push(&TQ_sv_undef);
    const int type = TQ_op->type;
    // For -e a successful stat is the whole answer. The other tests here return a number in the
    // op's own target.
    if (type == OP_FTIS)
        return S_ft_push(&TQ_sv_yes);
    SV *targ = PAD_SV(TQ_op->targ);
    if (type == OP_FTSIZE) {
        // An empty file gives 0, which is false but defined, unlike the undef of a failed stat.
        Tarq_sv_setiv(targ, (IV)TQ_statcache.st_size);
    } else {
        const time_t t = type == OP_FTMTIME   ? TQ_statcache.st_mtime
                         : type == OP_FTATIME ? TQ_statcache.st_atime
                                              : TQ_statcache.st_ctime;
        // Age in days, counted back from TQ_basetime. With a base of 1000000 and a file time of
        // 913600 the result is 86400 / 86400 = 1, and a file changed after the base time gives a
        // negative age.
        Tarq_sv_setnv(targ, ((NV)TQ_basetime - (NV)t) / 86400.0);
    }
    SvSETMAGIC(targ);
    return S_ft_push(targ);
}

/* -O -o -z -S -c -b -f -d -p -u -g -k. */
OP *Tarq_pp_ftrowned(OP *op)
{
    if (S_ft_frame(true))
        return TQ_op->next;
    if (Tarq_my_stat() < 0)
        return S_ft_push(&TQ_sv_undef);
    const struct stat *st = &TQ_statcache;
    // The file type is a number within the mode, not a set of flags, so it is masked out and
    // compared whole. The set-id and sticky bits are separate flags and are tested one by one.
    const mode_t fmt = st->st_mode & S_IFMT;
    bool b;
    switch (TQ_op->type) {
    case OP_FTROWNED: b = st->st_uid == TQ_uid; break;
    case OP_FTEOWNED: b = st->st_uid == TQ_euid; break;
    case OP_FTZERO: b = st->st_size == 0; break;
    case OP_FTSOCK: b = fmt == S_IFSOCK; break;
    case OP_FTCHR: b = fmt == S_IFCHR; break;
    case OP_FTBLK: b = fmt == S_IFBLK; break;
    case OP_FTFILE: b = fmt == S_IFREG; break;
    case OP_FTDIR: b = fmt == S_IFDIR; break;
    case OP_FTPIPE: b = fmt == S_IFIFO; break;
    case OP_FTSUID: b = (st->st_mode & S_ISUID) != 0; break;
    case OP_FTSGID: b = (st->st_mode & S_ISGID) != 0; break;
    default: b = (st->st_mode & S_ISVTX) != 0; break;
    }
    return S_ft_bool(b);
}

/* -l. */
OP *Tarq_pp_ftlink(OP *op)
{
    // Stacking is off because Tarq_my_lstat handles a stacked operand itself: it must also check
    // that the cached status came from an lstat.
    if (S_ft_frame(false))
        return TQ_op->next;
    if (Tarq_my_lstat() < 0)
        return S_ft_push(&TQ_sv_undef);
    return S_ft_bool(S_ISLNK(TQ_statcache.st_mode));
}

/* -t. */
OP *Tarq_pp_fttty(OP *op)
{
    if (S_ft_frame(true))
        return TQ_op->next;
    GV *gv = NULL;
    SV *name = NULL;
    if (TQ_op->flags & OPf_REF) {
        gv = S_op_gv();
    } else {
        dSP;
        SV *sv = POPs;
        PUTBACK;
        bool viaref;
        gv = S_sv_gv(sv, &viaref);
        if (!gv) {
            name = sv;
            // A plain value is first looked up as the name of a handle. The flags are 0, so a
            // handle that does not exist is not made by asking about it.
            gv = Tarq_gv_fetchsv(sv, 0, SVt_PVIO);
        }
    }
    IO *io = S_gv_io(gv);
    int fd;
    if (io && IoIFP(io)) {
        fd = Tarq_TarqIO_fileno(IoIFP(io));
    } else if (name && SvOK(name) && isdigit((U8)*SvPV_nolen_const(name))) {
        fd = (int)atoi(SvPV_nolen_const(name));
    } else {
        return S_ft_push(&TQ_sv_undef);
    }
    return S_ft_bool(isatty(fd));
}

/* Whether the bytes look like text: at most a third odd bytes. */
static bool S_looks_text(const U8 *s, SSize_t len)
{
    SSize_t odd = 0;
    const bool locale = TQ_curcop && (TQ_curcop->hints & 0x4);
    for (SSize_t i = 0; i < len; i++) {
        const U8 c = s[i];
        if (!c) {
            // One NUL byte settles it: odd grows by the whole length, so odd * 3 exceeds len and
            // the sample counts as binary.
            odd += len;
            break;
        }
        if (c & 0x80) {
            if (locale && isalpha(c))
                continue;
            // A well-formed UTF-8 sequence is skipped without being counted. In E2 82 AC 41 the
            // lead byte gives n = 3, the next two bytes have the form 10xxxxxx, k reaches 3, and i
            // moves on by 2 before the loop adds 1.
            if (c >= 0xC0 && c <= 0xFD) {
                const int n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
                if (n < len - i) {
                    int k = 1;
                    while (k < n && (s[i + k] & 0xC0) == 0x80)
                        k++;
                    if (k == n) {
                        i += n - 1;
                        continue;
                    }
                }
            }
            odd++;
        } else if (c < 32 && c != 8 && c != 9 && c != 10 && c != 12 && c != 13 && c != 27) {
            // Reached by control bytes other than backspace, tab, newline, form feed, carriage
            // return and escape, which are normal in text.
            odd++;
        }
    }
    // For a full sample of 512 bytes, 170 odd bytes still pass as text (510 <= 512), and 171 do
    // not (513 > 512).
    return odd * 3 <= len;
}

/* -T and -B. */
OP *Tarq_pp_fttext(OP *op)
{
    if (S_ft_frame(true))
        return TQ_op->next;
    const bool want_text = TQ_op->type == OP_FTTEXT;
    GV *gv = NULL;
    SV *namesv = NULL;
    if (TQ_op->flags & OPf_REF) {
        gv = S_op_gv();
        dSP;
        EXTEND(sp, 1);
        PUTBACK;
    } else {
        dSP;
        SV *sv = POPs;
        PUTBACK;
        bool viaref;
        gv = S_sv_gv(sv, &viaref);
        if (!gv)
            namesv = sv;
    }
    U8 buf[512];
    SSize_t len;
    if (gv) {
        // _ stands for whatever was examined last. The contents have to be read, so that handle is
        // used again, or the file is opened again by its recorded name.
        if (gv == TQ_defgv) {
            if (TQ_statgv)
                gv = TQ_statgv;
            else
                namesv = TQ_statname;
        } else {
            // The handle is recorded with a failed status first, so an early return for a closed
            // handle leaves _ failing instead of describing an older file.
            TQ_statgv = gv;
            TQ_laststatval = -1;
            Tarq_sv_setpvn(TQ_statname, "", 0);
        }
    }
    if (!namesv) {
        IO *io = S_gv_io(gv);
        if (!io || !IoIFP(io)) {
            // The warning names the handle written in the op, so for _ it is _ and not the handle
            // that it was replaced by above.
            S_evil((TQ_op->flags & OPf_REF) ? S_op_gv() : gv, io);
            errno = EBADF;
            return S_ft_push(&TQ_sv_undef);
        }
        TarqIO *fp = IoIFP(io);
        // The sample is taken straight from the stream's buffer, so a stream that does not expose
        // one cannot be tested.
        if (!TarqIO_has_base(fp))
            Tarq_croak("-T and -B not implemented on filehandles");
        TQ_laststatval = fstat(Tarq_TarqIO_fileno(fp), &TQ_statcache);
        if (TQ_laststatval < 0)
            return S_ft_push(&TQ_sv_undef);
        // A directory counts as binary: no for -T and yes for -B.
        if (S_ISDIR(TQ_statcache.st_mode))
            return S_ft_bool(!want_text);
        // Nothing is buffered, so one byte is read to make the stream fill its buffer and is then
        // put back. The script's next read still gets it.
        if (Tarq_TarqIO_get_cnt(fp) <= 0) {
            const int c = TarqIO_getc(fp);
            if (c != EOF)
                TarqIO_ungetc(fp, c);
        }
        // Still nothing after the attempt to fill means end of file. Both -T and -B answer yes
        // there, as they do for an empty file opened by name.
        if (Tarq_TarqIO_get_cnt(fp) <= 0)
            return S_ft_push(&TQ_sv_yes);
        len = Tarq_TarqIO_get_bufsiz(fp);
        if (len > 512)
            len = 512;
        // Copies from the start of the buffer, not from the reading position, so the sample may
        // include bytes the script has already read. The position does not move.
        memcpy(buf, Tarq_TarqIO_get_base(fp), (size_t)len);
    } else {
        TQ_statgv = NULL;
        TQ_laststype = OP_STAT;
        // For _ the name is already in TQ_statname and is used directly, because S_set_statname
        // would copy that value onto itself.
        const char *name = namesv == TQ_statname ? SvPVX_const(TQ_statname) : S_set_statname(namesv, false);
        TarqIO *fp = TarqIO_open(name, "r");
        if (!fp) {
            S_warn_nl(name, SvCUR(TQ_statname), "open");
            return S_ft_push(&TQ_sv_undef);
        }
        TQ_laststatval = fstat(Tarq_TarqIO_fileno(fp), &TQ_statcache);
        if (TQ_laststatval < 0) {
            Tarq_TarqIO_close(fp);
            return S_ft_push(&TQ_sv_undef);
        }
        // The layers are set to raw so that the bytes are judged as stored, without translation.
        TarqIO_binmode(fp, '<', 0, ":raw");
        len = Tarq_TarqIO_read(fp, buf, sizeof buf);
        Tarq_TarqIO_close(fp);
        // No bytes means an empty file, a directory or a failed read. A directory answers no to
        // -T, and the remaining cases answer yes to either test.
        if (len <= 0) {
            if (S_ISDIR(TQ_statcache.st_mode) && want_text)
                return S_ft_push(&TQ_sv_no);
            return S_ft_push(&TQ_sv_yes);
        }
    }
    const bool text = S_looks_text(buf, len);
    return S_ft_bool(want_text ? text : !text);
}

/* ==================================================== the list applier */

/* A handle usable for the f-calls: its input stream's descriptor, else -1
 * (*ishandle tells whether sv was a handle at all). */
static int S_handle_fd(SV *sv, bool *ishandle)
{
    bool viaref;
    GV *gv = S_sv_gv(sv, &viaref);
    *ishandle = gv != NULL;
    IO *io = S_gv_io(gv);
    return io && IoIFP(io) ? Tarq_TarqIO_fileno(IoIFP(io)) : -1;
}

// Fetching an argument can itself set the taint flag, so Tarq_apply calls this after the leading
// arguments are read and again for each element, just before the system call.
static inline void S_taint_check(const char *what)
{
    if (TQ_tainting && TQ_tainted)
        Tarq_taint_proper("Insecure dependency in %s%s", what);
}

/* Applies chmod, chown, utime, unlink or kill to the values after mark up
 * to sp: the number of elements handled successfully.  Can die (taint
 * checks, kill's argument checks, utime on a handle). */
I32 Tarq_apply(I32 type, SV **mark, SV **sp)
{
    const char *const what = TQ_op_name[type];
    SV **const oldmark = mark;
    // One tainted operand marks the whole operation, so the first check in each case below dies
    // before any file or process is touched.
    if (TQ_tainting) {
        for (SV **p = mark + 1; p <= sp; p++)
            if (SvMAGICAL(*p) && Tarq_sv_tainted(*p)) {
                TQ_tainted = true;
                break;
            }
    }
    // tot starts as the number of values, is set again once the leading arguments are taken, and
    // drops by one for each failure. For chmod with a mode and three files it is 4, then 3, and
    // ends as 2 if one file fails.
    I32 tot = (I32)(sp - mark);
    switch (type) {
    case OP_CHMOD: {
        if (tot < 1)
            return 0;
        SV *const modesv = *++mark;
        const mode_t mode = (mode_t)SvIV(modesv);
        S_taint_check(what);
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            bool ish;
            const int fd = S_handle_fd(*mark, &ish);
            S_taint_check(what);
            // A handle without an open stream counts as a failed element. It is not passed on to
            // chmod as a file name.
            if (ish) {
                if (fd < 0 || fchmod(fd, mode) < 0)
                    tot--;
            } else if (chmod(SvPV_nolen_const(*mark), mode) < 0) {
                tot--;
            }
        }
        break;
    }
    case OP_CHOWN: {
        // Owner, group and at least one file are needed. With fewer, nothing is done and the count
        // is 0.
        if (tot < 3)
            return 0;
        SV *const uidsv = *++mark;
        SV *const gidsv = *++mark;
        const IV uid = SvIV(uidsv);
        const IV gid = SvIV(gidsv);
        S_taint_check(what);
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            bool ish;
            const int fd = S_handle_fd(*mark, &ish);
            S_taint_check(what);
            if (ish) {
                if (fd < 0 || fchown(fd, (uid_t)uid, (gid_t)gid) < 0)
                    tot--;
            } else if (chown(SvPV_nolen_const(*mark), (uid_t)uid, (gid_t)gid) < 0) {
                tot--;
            }
        }
        break;
    }
    case OP_UTIME: {
        if (tot < 3)
            return 0;
        SV *const at = *++mark;
        SV *const mt = *++mark;
        struct utimbuf ub;
        struct utimbuf *ubp = NULL;
        // ubp stays NULL only when both times are the shared undef value itself, and utime then
        // sets the current time. If just one is, both are converted to numbers and used as given.
        if (!(at == &TQ_sv_undef && mt == &TQ_sv_undef)) {
            memset(&ub, 0, sizeof ub);
            ub.actime = (time_t)SvIV(at);
            ub.modtime = (time_t)SvIV(mt);
            ubp = &ub;
        }
        S_taint_check(what);
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            bool ish;
            const int fd = S_handle_fd(*mark, &ish);
            S_taint_check(what);
            if (ish) {
                // An open handle ends the whole operation here, and files earlier in the list have
                // already been changed by then.
                if (fd >= 0)
                    Tarq_croak("The %s function is unimplemented", "futimes");
                tot--;
            } else if (utime(SvPV_nolen_const(*mark), ubp) < 0) {
                tot--;
            }
        }
        break;
    }
    case OP_UNLINK: {
        S_taint_check(what);
        while (++mark <= sp) {
            const char *name = SvPV_nolen_const(*mark);
            S_taint_check(what);
            // Some systems let the superuser unlink a directory, which would damage the tree. With
            // effective id 0 and TQ_unsafe off, each name is therefore checked first and
            // directories count as failures.
            if (TQ_euid || TQ_unsafe) {
                if (unlink(name) < 0)
                    tot--;
            } else {
                // The check uses TQ_statbuf and not TQ_statcache, so unlink does not disturb what
                // _ refers to.
                if (lstat(name, &TQ_statbuf) < 0 || S_ISDIR(TQ_statbuf.st_mode) || unlink(name) < 0)
                    tot--;
            }
        }
        break;
    }
    case OP_KILL: {
        if (tot < 1)
            return 0;
        SV *const sigsv = *++mark;
        int sig;
        const char *s = SvPV_nolen_const(sigsv);
        // A first letter means a signal name, with or without the prefix: "SIGHUP" and "HUP" both
        // look up "HUP". Anything else is read as a number.
        if (isalpha((U8)*s)) {
            if (strncmp(s, "SIG", 3) == 0)
                s += 3;
            sig = Tarq_whichsig(s);
            if (sig < 0)
                Tarq_croak("Unrecognized signal name \"%s\"", s);
        } else {
            sig = (int)SvIV(sigsv);
        }
        S_taint_check(what);
        tot = (I32)(sp - mark);
        while (++mark <= sp) {
            SV *p = *mark;
            SvGETMAGIC(p); /* a tied process ID is fetched once, before the check */
            // Converting a non-numeric string would give 0, and kill with process 0 signals the
            // caller's own group, so such a value dies instead. Processes earlier in the list have
            // already been signalled.
            if (!SvNIOK(p) && !(SvPOKp(p) ? Tarq_grok_number(SvPVX_const(p), SvCUR(p), NULL) : SvNIOKp(p)))
                Tarq_croak("Can't kill a non-numeric process ID");
            // Reads the number without a second fetch, so the value used is the one just checked.
            const IV pid = SvIV_nomg(p);
            S_taint_check(what);
            // A negative signal goes to process groups: -9 with 1234 sends signal 9 to group 1234.
            // Signal 0 sends nothing and only checks that the process can be signalled.
            const int r = sig >= 0 ? kill((pid_t)pid, sig) : killpg((pid_t)pid, -sig);
            if (r < 0)
                tot--;
        }
        break;
    }
    default:
        break;
    }
    (void)oldmark;
    return tot;
}

/* chmod, chown, utime, unlink and kill. */
OP *Tarq_pp_chown(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* an item's FETCH or "" could free the others */
    PUTBACK;
    const I32 value = Tarq_apply(TQ_op->type, mark, sp);
    // The stack may have been moved while the list was handled, so the pointer is rebuilt from the
    // saved offset. This also drops all the operands.
    sp = TQ_stack_base + origmark;
    SV *targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, value);
    SvSETMAGIC(targ);
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* ================================================== single-call ops */

/* Sets the target to 1 or 0 after a system call's result and pushes it
 * in place of n operands. */
static OP *S_push_result(int n, int r)
{
    // Operands still on the stack are dropped here. Callers that popped theirs pass 0, while
    // rename and link leave two and pass 2.
    dSP;
    sp -= n;
    SV *targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, r >= 0 ? 1 : 0);
    SvSETMAGIC(targ);
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

// Both names are turned into strings before the taint check, so taint picked up while fetching
// either one is seen. The second operand, on top of the stack, is the new name.
OP *Tarq_pp_rename(OP *op)
{
    dSP;
    const char *to = SvPV_nolen_const(sp[0]);
    const char *from = SvPV_nolen_const(sp[-1]);
    S_taint_check("rename");
    return S_push_result(2, rename(from, to));
}

/* link and symlink. */
OP *Tarq_pp_link(OP *op)
{
    dSP;
    const char *to = SvPV_nolen_const(sp[0]);
    const char *from = SvPV_nolen_const(sp[-1]);
    const bool sym = TQ_op->type == OP_SYMLINK;
    S_taint_check(TQ_op_desc[TQ_op->type]);
    // The existing path comes first and the new name second in both calls. symlink stores the
    // first as plain text, so it need not exist.
    return S_push_result(2, sym ? symlink(from, to) : link(from, to));
}

// Changes only the root. The working directory stays where it was, so a script that wants to be
// inside the new root must also change directory.
OP *Tarq_pp_chroot(OP *op)
{
    dSP;
    const char *dir = SvPV_nolen_const(sp[0]);
    S_taint_check("chroot");
    return S_push_result(1, chroot(dir));
}

/* A copy of name without trailing slashes (the root keeps one); to be
 * freed by the caller. */
static char *S_trim_slashes(SV *sv)
{
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    // "a///" becomes "a" and "///" becomes "/". An empty name stays empty, because the loop needs
    // more than one character, and the system call then fails on it.
    while (len > 1 && s[len - 1] == '/')
        len--;
    char *copy;
    Newx(copy, len + 1, char);
    memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

OP *Tarq_pp_mkdir(OP *op)
{
    dSP;
    // The low four bits hold the number of operands. The mode was pushed last and is popped first;
    // when absent it is 0777, which the system reduces by the process's umask.
    const int maxarg = TQ_op->private_ & 15;
    mode_t mode = 0777;
    if (maxarg > 1)
        {
        SV *modesv = POPs;
        mode = (mode_t)SvIV(modesv);
    }
    // Without an operand the directory name comes from the scalar of TQ_defgv, which is created if
    // it does not exist.
    SV *dirsv = maxarg > 0 ? POPs : GvSVn(TQ_defgv);
    PUTBACK;
    S_taint_check("mkdir");
    char *dir = S_trim_slashes(dirsv);
    const int r = mkdir(dir, mode);
    Safefree(dir);
    return S_push_result(0, r);
}

OP *Tarq_pp_rmdir(OP *op)
{
    dSP;
    SV *dirsv = POPs;
    PUTBACK;
    S_taint_check("rmdir");
    char *dir = S_trim_slashes(dirsv);
    const int r = rmdir(dir);
    Safefree(dir);
    return S_push_result(0, r);
}

/* readlink: the whole target of a symbolic link, or undef. */
OP *Tarq_pp_readlink(OP *op)
{
    dSP;
    SV *sv = POPs;
    PUTBACK;
    // A link's target comes from the file system, so under taint checks the result is marked
    // before it is stored.
    if (TQ_tainting)
        TQ_tainted = true;
    const char *name = SvPV_nolen_const(sv);
    SV *targ = PAD_SV(TQ_op->targ);
    /* Grow the buffer until the target fits: a long target is never
     * cut short. */
    STRLEN size = 1024;
    Tarq_sv_setpvn(targ, "", 0);
    for (;;) {
        char *buf = SvGROW(targ, size);
        const ssize_t len = readlink(name, buf, size);
        if (len < 0) {
            SPAGAIN;
            XPUSHs(&TQ_sv_undef);
            PUTBACK;
            return TQ_op->next;
        }
        // readlink adds no NUL and does not report a cut, so a result that fills the buffer may be
        // incomplete. Only a shorter one is accepted, which also leaves room for the NUL. A target
        // of 1024 bytes fills the first buffer and is read again with 2048.
        if ((STRLEN)len < size) {
            buf[len] = '\0';
            SvCUR_set(targ, (STRLEN)len);
            SvPOK_only(targ);
            break;
        }
        size *= 2;
    }
    SvSETMAGIC(targ);
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* chdir [DIR|HANDLE]. */
OP *Tarq_pp_chdir(OP *op)
{
    dSP;
    const int maxarg = TQ_op->private_ & 15;
    GV *gv = NULL;
    const char *dir = NULL;
    SV *dirsv = NULL;
    if (maxarg > 0 || (TQ_op->flags & OPf_KIDS)) {
        SV *sv = POPs;
        // Under OPf_SPECIAL the operand is first looked up as the name of a handle. If there is
        // none, the same value is used as a directory name.
        if (TQ_op->flags & OPf_SPECIAL) {
            gv = Tarq_gv_fetchsv(sv, 0, SVt_PVIO);
            if (!gv)
                dirsv = sv;
        } else {
            bool viaref;
            gv = S_sv_gv(sv, &viaref);
            if (!gv)
                dirsv = sv;
        }
        if (dirsv && SvOK(dirsv))
            dir = SvPV_nolen_const(dirsv);
        if (TQ_op->flags & OPf_SPECIAL)
            dir = gv ? NULL : dir;
    }
    PUTBACK;
    const bool had_arg = maxarg > 0 || (TQ_op->flags & OPf_KIDS);
    // A missing, undefined or empty directory name falls back to HOME and then LOGDIR in the
    // environment. With neither set, the result is 0 and no system call is made.
    if (!gv && (!dir || !*dir)) {
        HV *env = GvHVn(TQ_envgv);
        SV **svp = Tarq_hv_fetch(env, "HOME", 4, 0);
        if (!svp)
            svp = Tarq_hv_fetch(env, "LOGDIR", 6, 0);
        if (!svp) {
            S_taint_check("chdir");
            return S_push_result(0, -1);
        }
        // Only an explicit empty or undefined operand earns the warning. A call without an operand
        // is the ordinary way to go home.
        if (had_arg)
            Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of chdir('') or chdir(undef) as chdir() is deprecated");
        dir = SvPV_nolen_const(*svp);
    }
    S_taint_check("chdir");
    if (gv) {
        IO *io = S_gv_io(gv);
        int r = -1;
        // The directory stream is preferred here, the reverse of the order in S_fstat_io. The file
        // stream is used only when no directory is open on the handle.
        if (io && IoDIRP(io))
            r = fchdir(Tarq_my_dirfd(IoDIRP(io)));
        else if (io && IoIFP(io))
            r = fchdir(Tarq_TarqIO_fileno(IoIFP(io)));
        else {
            S_evil(gv, io);
            // No system call has run to set errno, so it is set here for the script to see why the
            // result is 0.
            errno = EBADF;
        }
        return S_push_result(0, r);
    }
    return S_push_result(0, chdir(dir));
}

/* ================================================= directory handles */

/* The glob operand's I/O value, made when it has none; NULL for an
 * operand that is no glob (the name of a handle that does not exist). */
static IO *S_dir_io(GV *gv) { return gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOn(gv) : NULL; }

// Shared failure exit of the directory ops, called once the operands are popped and the stack
// pointer is published. A NULL op suppresses the warning. An errno that is already set is kept,
// and EBADF fills in only when it is zero.
static OP *S_dir_fail(const char *op, GV *gv)
{
    dSP;
    if (op && ckWARN(WARN_IO))
        Tarq_warner(packWARN(WARN_IO), "%s() attempted on invalid dirhandle %s", op, S_ename(gv));
    if (!errno)
        errno = EBADF;
    XPUSHs(&TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

// The name is on top of the stack with the glob beneath it. A glob without an I/O value gets one
// here, so opening is what creates the handle.
OP *Tarq_pp_open_dir(OP *op)
{
    dSP;
    SV *namesv = POPs;
    GV *gv = (GV *)POPs;
    PUTBACK;
    const char *name = SvPV_nolen_const(namesv);
    IO *io = S_dir_io(gv);
    if (!io)
        return S_dir_fail(NULL, gv);
    // One I/O value can hold a file and a directory at once, so this only warns and the file stays
    // open.
    if ((IoIFP(io) || IoOFP(io)))
        Tarq_ck_warner_d(packWARN2(WARN_IO, WARN_DEPRECATED), "Opening filehandle %s also as a directory",
                         S_ename(gv));
    // Reopening a handle closes its old directory stream first, since the assignment below would
    // lose the only pointer to it.
    if (IoDIRP(io))
        closedir(IoDIRP(io));
    // Stored before the result is checked, so a failed open leaves NULL and the handle counts as
    // closed for the other directory ops.
    IoDIRP(io) = opendir(name);
    SPAGAIN;
    if (!IoDIRP(io)) {
        if (!errno)
            errno = EBADF;
        XPUSHs(&TQ_sv_undef);
    } else {
        XPUSHs(&TQ_sv_yes);
    }
    PUTBACK;
    return TQ_op->next;
}

OP *Tarq_pp_readdir(OP *op)
{
    dSP;
    GV *gv = (GV *)POPs;
    PUTBACK;
    const I32 want = TQ_op->flags & OPf_WANT;
    // A context fixed in the op is either list or treated as scalar. When the op leaves it open,
    // the context of the enclosing call decides.
    const I32 gimme = want ? (want == G_ARRAY ? G_ARRAY : G_SCALAR) : Tarq_block_gimme();
    IO *io = S_dir_io(gv);
    if (!io || !IoDIRP(io)) {
        if (ckWARN(WARN_IO))
            Tarq_warner(packWARN(WARN_IO), "readdir() attempted on invalid dirhandle %s", S_ename(gv));
        if (!errno)
            errno = EBADF;
        // In list context an invalid handle gives an empty list, so a loop over the names simply
        // does not run. Otherwise it gives undef.
        if (gimme != G_ARRAY)
            XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    /* Names come from outside: tainted under taint checks, unless the
     * handle says otherwise. */
    const bool taint = TQ_tainting && !(IoFLAGS(io) & TQ_IOf_UNTAINT);
    if (gimme == G_ARRAY) {
        struct dirent *dp;
        // Reads from the current position to the end, so entries already taken by scalar calls are
        // not repeated. The entries . and .. come through as the system delivers them.
        while ((dp = readdir(IoDIRP(io)))) {
            // The name is copied because the next readdir on the stream may overwrite the entry it
            // points to.
            SV *const name = Tarq_sv_2mortal(Tarq_newSVpvn(dp->d_name, strlen(dp->d_name)));
            if (taint)
                Tarq_sv_taint(name);
            XPUSHs(name);
        }
        PUTBACK;
        return TQ_op->next;
    }
    // One entry per call, with the position kept in the directory stream between calls. The end of
    // the directory gives undef.
    struct dirent *dp = readdir(IoDIRP(io));
    if (!dp) {
        if (!errno)
            errno = EBADF;
        XPUSHs(&TQ_sv_undef);
    } else {
        SV *const name = Tarq_sv_2mortal(Tarq_newSVpvn(dp->d_name, strlen(dp->d_name)));
        if (taint)
            Tarq_sv_taint(name);
        XPUSHs(name);
    }
    PUTBACK;
    return TQ_op->next;
}

// The number is a position for seekdir on this same open stream. It is not a count of entries.
OP *Tarq_pp_telldir(OP *op)
{
    dSP;
    GV *gv = (GV *)POPs;
    PUTBACK;
    IO *io = S_dir_io(gv);
    if (!io || !IoDIRP(io))
        return S_dir_fail("telldir", gv);
    SV *targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, (IV)telldir(IoDIRP(io)));
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

// The position is on top of the stack and is converted before the handle is popped. seekdir
// returns nothing, so yes means only that the handle was open.
OP *Tarq_pp_seekdir(OP *op)
{
    dSP;
    SV *possv = POPs;
    const long pos = (long)SvIV(possv);
    GV *gv = (GV *)POPs;
    PUTBACK;
    IO *io = S_dir_io(gv);
    if (!io || !IoDIRP(io))
        return S_dir_fail("seekdir", gv);
    seekdir(IoDIRP(io), pos);
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}

// Besides going back to the first entry, rewinddir makes the stream reflect the directory as it is
// now, so entries made since the open can appear.
OP *Tarq_pp_rewinddir(OP *op)
{
    dSP;
    GV *gv = (GV *)POPs;
    PUTBACK;
    IO *io = S_dir_io(gv);
    if (!io || !IoDIRP(io))
        return S_dir_fail("rewinddir", gv);
    rewinddir(IoDIRP(io));
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}

OP *Tarq_pp_closedir(OP *op)
{
    dSP;
    GV *gv = (GV *)POPs;
    PUTBACK;
    IO *io = S_dir_io(gv);
    if (!io || !IoDIRP(io))
        return S_dir_fail("closedir", gv);
    const int r = closedir(IoDIRP(io));
    // Cleared before the result is looked at, because the stream must not be used after closedir
    // even if that failed. A second close then finds no stream and is reported as an invalid
    // handle.
    IoDIRP(io) = NULL;
    if (r < 0)
        return S_dir_fail(NULL, gv);
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}
