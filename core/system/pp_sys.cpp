/* Op functions of the system interface: output to handles and the choice
 * of the default output handle.
 *
 * print and say share Tarq_pp_print.  A tied handle hands its values to
 * the tie object's PRINT method; any other handle gets them one by one
 * through Tarq_do_print, with $, between them and $\ (or, for say, a
 * newline) after them, and the handle is flushed when $| asks for it. */
#include "tarq/tarq.h"
#include "doio.h"
#include "op.h"
#include "pending.h"
#include "pp.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

GV *TQ_defoutgv;
GV *TQ_ofsgv;
SV *TQ_ors_sv;

/* Magic type of a tied handle. */
constexpr int S_MG_TIEDSCALAR = 'q';

/* See doio.h.  Takes a reference to gv and drops the one of the handle it
 * replaces. */
void Tarq_setdefout(GV *gv)
{
    SvREFCNT_inc_simple_void((SV *)gv);
    GV *old = TQ_defoutgv;
    TQ_defoutgv = gv;
    SvREFCNT_dec((SV *)old);
}

/* The I/O value of a glob, or NULL when it is no glob or has none. */
static inline IO *S_gv_io(GV *gv)
{
    return gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : NULL;
}

/* The tie magic of a handle: on its I/O value, or, when the glob has no
 * I/O value, on that of the glob it was aliased from. */
static MAGIC *S_tied_handle(GV *gv, IO *io)
{
    if (io)
        return SvRMAGICAL((SV *)io) ? Tarq_mg_find((SV *)io, S_MG_TIEDSCALAR) : NULL;
    if (gv && isGV_with_GP(gv) && GvGP(gv) && GvEGV(gv) && GvEGV(gv) != gv) {
        IO *eio = S_gv_io(GvEGV(gv));
        if (eio && SvRMAGICAL((SV *)eio))
            return Tarq_mg_find((SV *)eio, S_MG_TIEDSCALAR);
    }
    return NULL;
}

/* print LIST, print HANDLE LIST, say ...: leaves true when everything was
 * written, else undef.  Can die (magic, overloading, a tied PRINT, fatal
 * warnings). */
OP *Tarq_pp_print(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    const bool is_say = TQ_op->type == OP_SAY;
    GV *const gv = (TQ_op->flags & OPf_STACKED) ? (GV *)*++mark : TQ_defoutgv;
    IO *io = S_gv_io(gv);
    TarqIO *fp;

    if (MAGIC *mg = S_tied_handle(gv, io)) {
        if (mark == TQ_stack_base + origmark) {
            /* No handle was written: make room for the tie object. */
            EXTEND(sp, 1);
            ++mark;
            Move(mark, mark + 1, (sp - mark) + 1, SV *);
            ++sp;
        }
        PUSHMARK(mark - 1);
        *mark = mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV((SV *)(io ? io : S_gv_io(GvEGV(gv)))));
        PUTBACK;
        ENTER;
        if (is_say) {
            SAVEGENERICSV(TQ_ors_sv);
            TQ_ors_sv = Tarq_newSVpvn("\n", 1);
        }
        Tarq_call_method("PRINT", G_SCALAR);
        LEAVE;
        SPAGAIN;
        mark = TQ_stack_base + origmark + 1;
        *mark = *sp;
        sp = mark;
        PUTBACK;
        return TQ_op->next;
    }

    if (!io) {
        if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED)) {
            PUTBACK;
            Tarq_report_evil_fh(gv, io, TQ_op->type);
        }
        errno = EBADF;
        goto just_say_no;
    }
    fp = IoOFP(io);
    if (!fp) {
        if (ckWARN(WARN_CLOSED) || ckWARN(WARN_IO)) {
            PUTBACK;
            if (IoIFP(io))
                Tarq_report_evil_fh(gv, io, TQ_EVIL_INPUT_ONLY);
            else if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED))
                Tarq_report_evil_fh(gv, io, TQ_op->type);
        }
        errno = EBADF;
        goto just_say_no;
    }

    PUTBACK;
    {
        SV *ofs = TQ_ofsgv && GvGP(TQ_ofsgv) ? GvSV(TQ_ofsgv) : NULL;
        const bool with_ofs = ofs && (SvGMAGICAL(ofs) || SvOK(ofs));
        /* A FETCH or an overloaded "" may free what holds the items still
         * to come, or move the stack: the items are held, and read by
         * index. */
        if (!S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK) && with_ofs && SvGMAGICAL(ofs))
            Tarq_hold_values(mark + 1, sp + 1);
        const SSize_t last = sp - TQ_stack_base;
        for (SSize_t i = mark + 1 - TQ_stack_base; i <= last; i++) {
            if (!Tarq_do_print(TQ_stack_base[i], fp))
                goto just_say_no;
            if (with_ofs && i < last) {
                /* Fetched each time: its magic may have changed it. */
                ofs = GvSV(TQ_ofsgv);
                if (!Tarq_do_print(ofs, fp))
                    goto just_say_no;
            }
        }
    }
    if (is_say) {
        if (Tarq_TarqIO_write(fp, "\n", 1) != 1 || Tarq_TarqIO_error(fp))
            goto just_say_no;
    } else if (TQ_ors_sv && SvOK(TQ_ors_sv)) {
        if (!Tarq_do_print(TQ_ors_sv, fp))
            goto just_say_no;
    }
    if ((IoFLAGS(io) & TQ_IOf_FLUSH) && Tarq_TarqIO_flush(fp) == EOF)
        goto just_say_no;

    sp = TQ_stack_base + origmark;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;

just_say_no:
    sp = TQ_stack_base + origmark;
    XPUSHs(&TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}


/* Pops the top value of the stack at *spp as a number (the value macros
 * read their operand more than once). */
static inline IV S_pop_i_at(SV **&sp)
{
    SV *sv = *sp--;
    return SvIV(sv);
}
#define S_pop_i(sp) S_pop_i_at(sp)
static inline UV S_pop_u_at(SV **&sp)
{
    SV *sv = *sp--;
    return SvUV(sv);
}
#define S_pop_u(sp) S_pop_u_at(sp)
static inline NV S_pop_n_at(SV **&sp)
{
    SV *sv = *sp--;
    return SvNV(sv);
}
#define S_pop_n(sp) S_pop_n_at(sp)

/* ======================================================== tied handles */

/* The object a tied handle's magic stands for: the one it holds, or for
 * a self-tie a new mortal reference to the I/O value. */
static SV *S_tie_object(MAGIC *mg, SV *io)
{
    return mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV(io));
}

/* The tie magic of the handle gv when it is tied, else NULL; *iop gets
 * the I/O value the magic sits on. */
static MAGIC *S_tied_io(GV *gv, IO **iop)
{
    IO *io = S_gv_io(gv);
    MAGIC *mg = S_tied_handle(gv, io);
    if (mg && !io)
        io = S_gv_io(GvEGV(gv));
    *iop = io;
    return mg;
}

/* Calls the method meth of a tied handle with the tie object and the argc
 * values args, in context gimme, inside a scope of its own, and leaves
 * what it returns on the stack from base on (base is the slot below the
 * operator's operands).  In scalar context exactly one value is left.
 * Can die (the method). */
static OP *S_tied_method(const char *meth, SV **base, MAGIC *mg, IO *io, I32 gimme, int argc, SV **args)
{
    dSP;
    sp = base;
    PUSHMARK(sp);
    EXTEND(sp, argc + 1);
    PUSHs(S_tie_object(mg, (SV *)io));
    for (int i = 0; i < argc; i++)
        PUSHs(args[i]);
    PUTBACK;
    ENTER;
    const I32 count = Tarq_call_method(meth, gimme);
    LEAVE;
    SPAGAIN;
    if (gimme == G_SCALAR && count != 1) {
        sp = base;
        XPUSHs(&TQ_sv_undef);
    }
    PUTBACK;
    return TQ_op->next;
}

/* The argument count an op with optional operands was given (the low
 * four bits of its private flags). */
static inline int S_maxarg(void) { return TQ_op->private_ & 15; }

/* ========================================================= line input */

/* Cuts the string buffer of sv down to size bytes (at least its length
 * and the NUL): short records must not keep large buffers. */
static void S_renew(SV *sv, STRLEN size)
{
    if (SvOOK(sv) || !SvLEN(sv) || size <= SvCUR(sv) || size >= SvLEN(sv))
        return;
    SvPV_set(sv, (char *)Tarq_safesysrealloc(SvPVX(sv), size));
    SvLEN_set(sv, size);
}

/* Makes target undefined at the end of input (a read-only or reference
 * target first becomes a plain writable value) and runs its set magic. */
static void S_undef_target(SV *targ)
{
    if (SvTHINKFIRST(targ) && !SvREADONLY(targ))
        Tarq_sv_force_normal_flags(targ, 0);
    if (SvREADONLY(targ))
        return;
    SvOK_off(targ);
    SvSETMAGIC(targ);
}

/* The common case of reading a line, done in place: a plain target, $/
 * a lone newline, and a whole line already in the read buffer of the
 * buffering layer on top of a byte stream.  Copies the line into sv and
 * moves the buffer on; false (nothing done) whenever any of that does
 * not hold, and the general reader takes over. */
static inline bool S_fast_line(SV *sv, TarqIO *fp)
{
    SV *const rs = TQ_rs;
    if (!rs || (SvFLAGS(rs) & (SVf_POK | SVs_GMG | SVs_SMG | SVs_RMG | SVf_UTF8 | SVf_ROK)) != SVf_POK ||
        SvCUR(rs) != 1 || *SvPVX(rs) != '\n')
        return false;
    if (SvTYPE(sv) < SVt_PV || (SvFLAGS(sv) & (SVf_THINKFIRST | SVf_OOK | SVs_GMG | SVs_SMG | SVs_RMG)))
        return false;
    TarqIOBase *const top = fp ? *fp : NULL;
    if (!top || top->table != &TarqIO_tarqio ||
        (top->flags & (TARQIO_F_UTF8 | TARQIO_F_RDBUF | TARQIO_F_FASTGETS)) != (TARQIO_F_RDBUF | TARQIO_F_FASTGETS))
        return false;
    TarqIOBuf *const b = (TarqIOBuf *)top;
    STDCHAR *const p = b->current;
    if (!p || b->end <= p)
        return false;
    const STDCHAR *const nl = (const STDCHAR *)memchr(p, '\n', (size_t)(b->end - p));
    if (!nl)
        return false;
    const STRLEN n = (STRLEN)(nl - p) + 1;
    char *d = SvLEN(sv) > n ? SvPVX(sv) : Tarq_sv_grow(sv, n + 1);
    memcpy(d, p, n);
    d[n] = '\0';
    SvCUR_set(sv, n);
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK;
    b->current = p + n;
    return true;
}

/* Data read from outside is tainted under taint checks, unless the handle
 * was marked as trusted (IO_FLAG_UNTAINT): the current expression becomes
 * tainted and the value gets taint magic, whose bit the value's set magic
 * then sets.  Call before the value's set magic runs. */
static inline void S_taint_read(const IO *io, SV *sv)
{
    if (TQ_LIKELY(!TQ_tainting) || (io && (IoFLAGS(io) & TQ_IOf_UNTAINT)))
        return;
    TQ_tainted = true;
    Tarq_sv_magic(sv, NULL, 't', NULL, 0);
}

/* The line reader behind <FH>, readline, $x .= <FH> and globs: reads one
 * record (scalar context) or all of them (list context) from
 * TQ_last_in_gv.  Can die (magic, a tied READLINE, fatal warnings). */
static OP *S_do_readline(OP *op)
{
    dSP;
    const I32 type = TQ_op->type;
    SV *targ = (TQ_op->flags & OPf_STACKED) ? POPs : PAD_SV(TQ_op->targ);
    const I32 gimme = S_gimme();
    GV *const gv = TQ_last_in_gv;
    IO *io = S_gv_io(gv);
    TarqIO *fp;

    if (io) {
        MAGIC *mg = SvRMAGICAL((SV *)io) ? Tarq_mg_find((SV *)io, S_MG_TIEDSCALAR) : NULL;
        if (mg) {
            SV **base = sp;
            PUTBACK;
            S_tied_method("READLINE", base, mg, io, gimme, 0, NULL);
            SPAGAIN;
            if (gimme == G_SCALAR) {
                SV *res = POPs;
                Tarq_sv_setsv_flags(targ, res, SV_GMAGIC);
                SvSETMAGIC(targ);
                XPUSHs(targ);
                PUTBACK;
            }
            return TQ_op->next;
        }
    }

    fp = NULL;
    if (io) {
        fp = IoIFP(io);
        if (!fp) {
            if (IoFLAGS(io) & IOf_ARGV) {
                if (IoFLAGS(io) & IOf_START) {
                    IoLINES(io) = 0;
                    if (Tarq_av_len(GvAVn(gv)) < 0) {
                        IoFLAGS(io) &= (U8)~IOf_START;
                        PUTBACK;
                        Tarq_do_openn(gv, "-", 1, 0, 0, 0, NULL, NULL, 0);
                        Tarq_sv_setpvn(GvSVn(gv), "-", 1);
                        SvSETMAGIC(GvSV(gv));
                        SPAGAIN;
                        fp = IoIFP(io);
                        goto have_fp;
                    }
                }
                PUTBACK;
                fp = Tarq_nextargv(gv);
                SPAGAIN;
                if (!fp)
                    (void)Tarq_do_close(gv, false);
            } else if (type == OP_GLOB) {
                SV *pattern = POPs;
                PUTBACK;
                fp = Tarq_start_glob(pattern, io);
                SPAGAIN;
            }
        } else if (type == OP_GLOB) {
            sp--;
        } else if (IoTYPE(io) == '>') {
            if (ckWARN(WARN_IO)) {
                PUTBACK;
                Tarq_report_evil_fh(gv, io, TQ_EVIL_OUTPUT_ONLY);
                SPAGAIN;
            }
        }
    } else if (type == OP_GLOB) {
        sp--;
    }
have_fp:
    if (!fp) {
        if ((!io || !(IoFLAGS(io) & IOf_START)) && (ckWARN(WARN_GLOB) || ckWARN(WARN_CLOSED) || ckWARN(WARN_UNOPENED))) {
            PUTBACK;
            if (type == OP_GLOB)
                Tarq_ck_warner_d(packWARN(WARN_GLOB), "glob failed (can't start child: %s)", strerror(errno));
            else
                Tarq_report_evil_fh(gv, io, TQ_op->type);
            SPAGAIN;
        }
        if (gimme == G_SCALAR) {
            if (type != OP_RCATLINE)
                S_undef_target(targ);
            XPUSHs(targ);
        }
        PUTBACK;
        return TQ_op->next;
    }

    {
        SV *sv;
        STRLEN offset;
        bool had_no_buffer = false;
        if (gimme == G_SCALAR) {
            sv = targ;
            if (type == OP_RCATLINE && SvGMAGICAL(sv))
                SvGETMAGIC(sv);
            if (SvROK(sv)) {
                if (type == OP_RCATLINE)
                    (void)SvPV_force_nolen(sv);
                else
                    Tarq_sv_unref_flags(sv, 0);
            } else if (isGV_with_GP(sv)) {
                (void)SvPV_force_nolen(sv);
            }
            if (SvTYPE(sv) < SVt_PV)
                Tarq_sv_upgrade(sv, SVt_PV);
            had_no_buffer = SvLEN(sv) == 0;
            if (had_no_buffer && !SvREADONLY(sv))
                Tarq_sv_grow(sv, 80);
            offset = type == OP_RCATLINE && SvOK(sv) ? (SvPV_force_nolen(sv), SvCUR(sv)) : 0;
        } else {
            sv = Tarq_sv_2mortal(Tarq_newSV(80));
            offset = 0;
        }

        if (gimme == G_SCALAR && type == OP_READLINE && S_fast_line(sv, fp)) {
            IoLINES(io)++;
            IoFLAGS(io) |= TQ_IOf_LINE_SEEN;
            if (TQ_UNLIKELY(TQ_tainting)) {
                S_taint_read(io, sv);
                SvSETMAGIC(sv);
            }
            XPUSHs(sv);
            PUTBACK;
            return TQ_op->next;
        }
        for (;;) {
            PUTBACK;
            const char *got = Tarq_sv_gets(sv, fp, (I32)offset);
            SPAGAIN;
            if (!got) {
                if (type == OP_GLOB || gimme != G_SCALAR || SvCUR(sv) || (IoFLAGS(io) & TQ_IOf_LINE_SEEN) ||
                    (TQ_rs && SvOK(TQ_rs)) || Tarq_TarqIO_error(fp)) {
                    Tarq_TarqIO_clearerr(fp);
                    if (IoFLAGS(io) & IOf_ARGV) {
                        PUTBACK;
                        fp = Tarq_nextargv(gv);
                        SPAGAIN;
                        if (fp)
                            continue;
                        (void)Tarq_do_close(gv, false);
                    } else if (type == OP_GLOB) {
                        PUTBACK;
                        if (!Tarq_do_close(TQ_last_in_gv, false))
                            Tarq_ck_warner(packWARN(WARN_GLOB), "glob failed (child exited with status %d%s)",
                                           (int)(TQ_statusvalue >> 8), (TQ_statusvalue & 0x80) ? ", core dumped" : "");
                        SPAGAIN;
                    }
                    if (gimme == G_SCALAR) {
                        if (type != OP_RCATLINE) {
                            PUTBACK;
                            S_undef_target(sv);
                            SPAGAIN;
                        }
                        XPUSHs(sv);
                    }
                    PUTBACK;
                    return TQ_op->next;
                }
            }
            IoLINES(io)++;
            IoFLAGS(io) |= TQ_IOf_LINE_SEEN;
            S_taint_read(io, sv);
            SvSETMAGIC(sv);
            XPUSHs(sv);
            if (type == OP_GLOB) {
                const char *rs = TQ_rs && SvPOK(TQ_rs) ? SvPVX(TQ_rs) : NULL;
                if (SvCUR(sv) > 0 && rs && SvCUR(TQ_rs) > 0 && SvPVX(sv)[SvCUR(sv) - 1] == rs[0]) {
                    SvCUR_set(sv, SvCUR(sv) - 1);
                    SvPVX(sv)[SvCUR(sv)] = '\0';
                }
                const char *s = SvPVX(sv);
                if (strpbrk(s, "$&*(){}[]'\";\\|?<>~`")) {
                    struct stat st;
                    if (lstat(s, &st) < 0) {
                        (void)POPs;
                        if (gimme == G_SCALAR) {
                            offset = 0;
                            continue;
                        }
                        continue;
                    }
                }
            } else if (SvUTF8(sv) && ckWARN(WARN_UTF8)) {
                const U8 *s = (const U8 *)SvPVX(sv) + offset;
                const STRLEN len = SvCUR(sv) - offset;
                if (!Tarq_is_utf8_string(s, len)) {
                    /* The first byte that starts no well-formed character. */
                    const U8 *p = s, *e = s + len;
                    while (p < e) {
                        const STRLEN skip = UTF8SKIP(p);
                        if ((STRLEN)(e - p) < skip || !Tarq_is_utf8_string(p, skip))
                            break;
                        p += skip;
                    }
                    PUTBACK;
                    Tarq_warner(packWARN(WARN_UTF8), "utf8 \"\\x%02X\" does not map to Unicode", p < e ? *p : 0);
                    SPAGAIN;
                }
            }
            if (gimme == G_ARRAY) {
                if (SvLEN(sv) - SvCUR(sv) > 20)
                    S_renew(sv, SvCUR(sv) + 1);
                sv = Tarq_sv_2mortal(Tarq_newSV(80));
                continue;
            }
            if (had_no_buffer && SvLEN(sv) - SvCUR(sv) > 80) {
                const STRLEN want = SvCUR(sv) < 60 ? 80 : SvCUR(sv) + 40;
                S_renew(sv, want);
            }
            PUTBACK;
            return TQ_op->next;
        }
    }
}

/* <FH>, readline EXPR: resolves the handle operand into TQ_last_in_gv and
 * reads.  An object whose class overloads <> gets its method. */
OP *Tarq_pp_readline(OP *op)
{
    dSP;
    SV *top = TOPs;
    if (SvAMAGIC(top)) {
        PUTBACK;
        SV *res = Tarq_amagic_call(top, &TQ_sv_undef, 15, 9 /* unary, no right operand */);
        SPAGAIN;
        if (res) {
            /* $x = <$obj> (stacked): the assigned variable lies below the
             * handle and takes the result, as a line read would. */
            SV *targ;
            if (TQ_op->flags & OPf_STACKED) {
                sp--;
                targ = *sp;
            } else {
                targ = PAD_SV(TQ_op->targ);
            }
            Tarq_sv_setsv_flags(targ, res, SV_GMAGIC);
            SvSETMAGIC(targ);
            *sp = targ;
            PUTBACK;
            return TQ_op->next;
        }
    }
    TQ_last_in_gv = (GV *)POPs;
    if (!isGV_with_GP(TQ_last_in_gv)) {
        if (SvROK(TQ_last_in_gv) && isGV_with_GP(SvRV(TQ_last_in_gv))) {
            TQ_last_in_gv = (GV *)SvRV(TQ_last_in_gv);
        } else {
            XPUSHs((SV *)TQ_last_in_gv);
            PUTBACK;
            Tarq_pp_rv2gv(TQ_op);
            SPAGAIN;
            TQ_last_in_gv = (GV *)POPs;
        }
    }
    PUTBACK;
    return S_do_readline(TQ_op);
}

/* $x .= <FH>: reads from the op's own glob, appending to the target. */
OP *Tarq_pp_rcatline(OP *op)
{
    TQ_last_in_gv = (GV *)cSVOPx_sv(TQ_op);
    return S_do_readline(TQ_op);
}

/* ==================================================== handle operators */

/* The handle operand as a glob, or NULL. */
static inline GV *S_handle(SV *sv)
{
    return sv && isGV_with_GP(sv) ? (GV *)sv : NULL;
}

/* Reports an unusable handle (closed or never opened) when those warnings
 * are on, and sets errno to EBADF. */
static void S_bad_handle(GV *gv, IO *io)
{
    if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED))
        Tarq_report_evil_fh(gv, io, TQ_op->type);
    errno = EBADF;
}

/* open HANDLE, EXPR / open HANDLE, MODE, LIST.  Pushes what
 * TQ_forkprocess holds on success (1, a child's pid, 0 in a forked child),
 * else undef.  Can die. */
OP *Tarq_pp_open(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* an item's FETCH or "" could free the others */
    SV *const handle = *++mark;
    GV *const gv = S_handle(handle);
    if (!gv)
        Tarq_croak("Can't use an undefined value as %s reference", "filehandle");
    IO *io = GvIOp(gv);
    if (io) {
        IoFLAGS(io) &= (U8)~TQ_IOf_UNTAINT;
        if (IoDIRP(io))
            Tarq_ck_warner_d(packWARN2(WARN_IO, WARN_DEPRECATED), "Opening dirhandle %s also as a file",
                             GvNAME(GvEGV(gv) ? GvEGV(gv) : gv));
        MAGIC *mg = SvRMAGICAL((SV *)io) ? Tarq_mg_find((SV *)io, S_MG_TIEDSCALAR) : NULL;
        if (mg) {
            SV **base = TQ_stack_base + origmark;
            const int argc = (int)(sp - mark);
            PUTBACK;
            return S_tied_method("OPEN", base, mg, io, G_SCALAR, argc, mark + 1);
        }
    }
    SV *sv;
    if (mark < sp)
        sv = *++mark;
    else
        sv = GvSVn(gv);
    STRLEN len;
    PUTBACK;
    const char *tmps = SvPV_const(sv, len);
    const bool ok = Tarq_do_openn(gv, tmps, (I32)len, 0, 0, 0, NULL, mark + 1, (I32)(sp - mark));
    SPAGAIN;
    sp = TQ_stack_base + origmark;
    if (ok || TQ_forkprocess == 0) {
        SV *targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setiv(targ, (IV)TQ_forkprocess);
        SvSETMAGIC(targ);
        XPUSHs(targ);
    } else {
        XPUSHs(&TQ_sv_undef);
    }
    PUTBACK;
    return TQ_op->next;
}

/* close [HANDLE]: true or false ($? for a pipe).  Can die (a tied CLOSE). */
OP *Tarq_pp_close(OP *op)
{
    dSP;
    GV *const gv = S_maxarg() == 0 ? TQ_defoutgv : (GV *)POPs;
    IO *io;
    if (MAGIC *mg = S_tied_io(gv, &io)) {
        PUTBACK;
        return S_tied_method("CLOSE", sp, mg, io, G_SCALAR, 0, NULL);
    }
    PUTBACK;
    const bool ok = Tarq_do_close(S_handle((SV *)gv), true);
    SPAGAIN;
    XPUSHs(ok ? &TQ_sv_yes : &TQ_sv_no);
    PUTBACK;
    return TQ_op->next;
}

/* fileno HANDLE: the descriptor, or undef (no warning). */
OP *Tarq_pp_fileno(OP *op)
{
    dSP;
    if (S_maxarg() < 1) {
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    GV *const gv = (GV *)POPs;
    IO *io;
    if (MAGIC *mg = S_tied_io(gv, &io)) {
        PUTBACK;
        return S_tied_method("FILENO", sp, mg, io, G_SCALAR, 0, NULL);
    }
    io = S_gv_io(S_handle((SV *)gv));
    int fd;
    if (!io || !IoIFP(io) || (fd = Tarq_TarqIO_fileno(IoIFP(io))) < 0) {
        XPUSHs(&TQ_sv_undef);
    } else {
        SV *targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setiv(targ, fd);
        XPUSHs(targ);
    }
    PUTBACK;
    return TQ_op->next;
}

/* binmode HANDLE [, LAYERS]: true or undef. */
OP *Tarq_pp_binmode(OP *op)
{
    dSP;
    SV *discp = S_maxarg() > 1 ? POPs : NULL;
    GV *const gv = (GV *)POPs;
    IO *io;
    if (MAGIC *mg = S_tied_io(gv, &io)) {
        PUTBACK;
        return S_tied_method("BINMODE", sp, mg, io, G_SCALAR, discp ? 1 : 0, &discp);
    }
    io = S_gv_io(S_handle((SV *)gv));
    PUTBACK;
    if (!io || !IoIFP(io)) {
        S_bad_handle(S_handle((SV *)gv), io);
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    const char *layers = NULL;
    if (discp) {
        STRLEN len;
        layers = SvPV_const(discp, len);
    }
    /* This platform has no text mode: the numeric mode is 0. */
    bool ok = TarqIO_binmode(IoIFP(io), IoTYPE(io), 0, layers) != 0;
    if (ok && IoOFP(io) && IoOFP(io) != IoIFP(io))
        ok = TarqIO_binmode(IoOFP(io), IoTYPE(io), 0, layers) != 0;
    SPAGAIN;
    XPUSHs(ok ? &TQ_sv_yes : &TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

/* eof, eof HANDLE, eof(): true at the end of the file (eof() at the end
 * of the whole argument list).  Can die (a tied EOF). */
OP *Tarq_pp_eof(OP *op)
{
    dSP;
    GV *gv;
    int which;
    if (S_maxarg()) {
        gv = TQ_last_in_gv = (GV *)POPs;
        which = 1;
        if ((TQ_op->flags & OPf_SPECIAL) && gv == TQ_argvgv) {
            gv = TQ_last_in_gv = GvEGV(TQ_argvgv) ? GvEGV(TQ_argvgv) : TQ_argvgv;
            which = 2;
        }
    } else if (TQ_op->flags & OPf_SPECIAL) {
        /* eof() without an operand op: the whole argument list. */
        gv = TQ_last_in_gv = GvEGV(TQ_argvgv) ? GvEGV(TQ_argvgv) : TQ_argvgv;
        which = 2;
    } else {
        gv = TQ_last_in_gv;
        which = 0;
    }
    if (!gv) {
        XPUSHs(&TQ_sv_no);
        PUTBACK;
        return TQ_op->next;
    }
    IO *io;
    if (MAGIC *mg = S_tied_io(gv, &io)) {
        SV *arg = Tarq_sv_2mortal(Tarq_newSViv(which));
        PUTBACK;
        return S_tied_method("EOF", sp, mg, io, G_SCALAR, 1, &arg);
    }
    PUTBACK;
    io = S_gv_io(gv);
    if (which == 2 && io && !IoIFP(io)) {
        if ((IoFLAGS(io) & IOf_START) && Tarq_av_len(GvAVn(gv)) < 0) {
            IoLINES(io) = 0;
            IoFLAGS(io) &= (U8)~IOf_START;
            Tarq_do_openn(gv, "-", 1, 0, 0, 0, NULL, NULL, 0);
            Tarq_sv_setpvn(GvSVn(gv), "-", 1);
            SvSETMAGIC(GvSV(gv));
        } else if (!Tarq_nextargv(gv)) {
            SPAGAIN;
            XPUSHs(&TQ_sv_yes);
            PUTBACK;
            return TQ_op->next;
        }
    }
    const bool at_end = Tarq_do_eof(gv);
    SPAGAIN;
    XPUSHs(at_end ? &TQ_sv_yes : &TQ_sv_no);
    PUTBACK;
    return TQ_op->next;
}

/* tell [HANDLE]: the position, or -1. */
OP *Tarq_pp_tell(OP *op)
{
    dSP;
    if (S_maxarg())
        TQ_last_in_gv = (GV *)POPs;
    GV *const gv = TQ_last_in_gv;
    IO *io;
    if (gv) {
        if (MAGIC *mg = S_tied_io(gv, &io)) {
            PUTBACK;
            return S_tied_method("TELL", sp, mg, io, G_SCALAR, 0, NULL);
        }
    }
    SV *targ = PAD_SV(TQ_op->targ);
    PUTBACK;
    if (!gv) {
        if (!errno)
            errno = EBADF;
        Tarq_sv_setiv(targ, -1);
    } else {
        Tarq_sv_setnv(targ, (NV)Tarq_do_tell(gv));
    }
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* seek HANDLE, POS, WHENCE (true or false) and sysseek (the new position,
 * "0 but true" for 0, undef on failure). */
OP *Tarq_pp_sysseek(OP *op)
{
    dSP;
    const int whence = (int)SvIV(*sp);
    sp--;
    const NV offnv = SvNV(*sp);
    sp--;
    const Off_t offset = (Off_t)offnv;
    GV *const gv = TQ_last_in_gv = (GV *)POPs;
    IO *io;
    if (gv) {
        if (MAGIC *mg = S_tied_io(gv, &io)) {
            SV *args[2] = {Tarq_sv_2mortal(Tarq_newSVnv((NV)offset)), Tarq_sv_2mortal(Tarq_newSViv(whence))};
            PUTBACK;
            return S_tied_method("SEEK", sp, mg, io, G_SCALAR, 2, args);
        }
    }
    PUTBACK;
    if (TQ_op->type == OP_SEEK) {
        const bool ok = Tarq_do_seek(gv, offset, whence);
        SPAGAIN;
        XPUSHs(ok ? &TQ_sv_yes : &TQ_sv_no);
    } else {
        const Off_t pos = Tarq_do_sysseek(gv, offset, whence);
        SPAGAIN;
        if (pos < 0)
            XPUSHs(&TQ_sv_undef);
        else if (pos == 0)
            XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn("0 but true", 10)));
        else
            XPUSHs(Tarq_sv_2mortal(Tarq_newSVnv((NV)pos)));
    }
    PUTBACK;
    return TQ_op->next;
}

/* ================================================= glob dereference */

/* *{EXPR} and the handle operands: a glob passes through; a reference
 * to a glob or an I/O value gives that glob (an I/O value gets a new
 * glob); an undefined lexical handle variable of open and friends gets a
 * new glob named after it; a string names a glob.  The least of the
 * glob-dereference op that handles need, weak so that the full operator
 * takes its place.  Can die. */
__attribute__((weak)) OP *Tarq_pp_rv2gv(OP *op)
{
    dSP;
    SV *sv = TOPs;
    if (SvGMAGICAL(sv))
        SvGETMAGIC(sv);
    if (SvROK(sv)) {
        sv = SvRV(sv);
        if (SvTYPE(sv) == SVt_PVIO) {
            GV *gv = (GV *)Tarq_sv_newmortal();
            Tarq_gv_init(gv, NULL, "__ANONIO__", 10, 0);
            GvIOp(gv) = (IO *)SvREFCNT_inc_simple_NN(sv);
            sv = (SV *)gv;
        } else if (!isGV_with_GP(sv)) {
            Tarq_croak("Not a GLOB reference");
        }
    } else if (!isGV_with_GP(sv)) {
        if (!SvOK(sv)) {
            if ((TQ_op->private_ & OPpDEREF) == OPpDEREF && !(TQ_op->flags & OPf_SPECIAL)) {
                if (SvREADONLY(sv))
                    Tarq_croak("%s", TQ_no_modify);
                STRLEN len = 10;
                const char *name = "__ANONIO__";
                bool name_utf8 = false;
                if (TQ_op->targ) {
                    SV *namesv = PAD_SV(TQ_op->targ);
                    name = SvPV_const(namesv, len);
                    name_utf8 = SvUTF8(namesv) != 0;
                }
                GV *gv = (GV *)Tarq_newSV(0);
                Tarq_gv_init(gv, TQ_curcop ? TQ_curcop->stash : NULL, name, len, 0);
                if (name_utf8) /* the variable's name is UTF-8 */
                    Tarq_gv_name_set(gv, name, (U32)len, SVf_UTF8);
                Tarq_sv_upgrade(sv, SVt_IV);
                Tarq_sv_setsv_flags(sv, Tarq_sv_2mortal(Tarq_newRV((SV *)gv)), 0);
                SvREFCNT_dec((SV *)gv);
                SvSETMAGIC(sv);
                sv = (SV *)gv;
            } else {
                if ((TQ_op->flags & OPf_REF) || (TQ_op->private_ & 0x2))
                    Tarq_croak(TQ_no_usym, "a symbol");
                *sp = &TQ_sv_undef;
                PUTBACK;
                return TQ_op->next;
            }
        } else {
            if (TQ_op->private_ & 0x2)
                Tarq_croak("Can't use string (\"%.32s\") as %s ref while \"strict refs\" in use", SvPV_nolen(sv),
                           "a symbol");
            sv = (SV *)Tarq_gv_fetchsv(sv, GV_ADD, SVt_PVGV);
        }
    }
    *sp = sv;
    PUTBACK;
    return TQ_op->next;
}

/* ============================================ printf, getc, select */

/* printf [HANDLE] FORMAT, LIST: true or undef.  Can die (a tied PRINTF,
 * formatting, fatal warnings). */
OP *Tarq_pp_prtf(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    GV *const gv = (TQ_op->flags & OPf_STACKED) ? (GV *)*++mark : TQ_defoutgv;
    IO *io;
    if (MAGIC *mg = S_tied_io(gv, &io)) {
        if (mark == TQ_stack_base + origmark) {
            /* No handle was written: make room for the tie object. */
            EXTEND(sp, 1);
            ++mark;
            Move(mark, mark + 1, (sp - mark) + 1, SV *);
            ++sp;
        }
        const int argc = (int)(sp - mark);
        PUTBACK;
        return S_tied_method("PRINTF", TQ_stack_base + origmark, mg, io, G_SCALAR, argc, mark + 1);
    }
    io = S_gv_io(gv);
    TarqIO *fp;
    PUTBACK;
    if (!io) {
        if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED))
            Tarq_report_evil_fh(gv, io, TQ_op->type);
        errno = EBADF;
        goto just_say_no;
    }
    if (!(fp = IoOFP(io))) {
        if (ckWARN(WARN_CLOSED) || ckWARN(WARN_IO)) {
            if (IoIFP(io))
                Tarq_report_evil_fh(gv, io, TQ_EVIL_INPUT_ONLY);
            else if (ckWARN(WARN_CLOSED))
                Tarq_report_evil_fh(gv, io, TQ_op->type);
        }
        errno = EBADF;
        goto just_say_no;
    }
    {
        SV *const sv = Tarq_sv_newmortal();
        /* a FETCH or an overloaded conversion could free what holds the
         * arguments still to come */
        (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK);
        STRLEN patlen;
        const char *pat = SvPV_const(mark[1], patlen);
        Tarq_sv_vsetpvfn(sv, pat, patlen, NULL, mark + 2, (I32)(sp - mark - 1), NULL);
        if (SvUTF8(mark[1]))
            SvUTF8_on(sv);
        if (!Tarq_do_print(sv, fp))
            goto just_say_no;
        if ((IoFLAGS(io) & TQ_IOf_FLUSH) && Tarq_TarqIO_flush(fp) == EOF)
            goto just_say_no;
    }
    SPAGAIN;
    sp = TQ_stack_base + origmark;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;

just_say_no:
    SPAGAIN;
    sp = TQ_stack_base + origmark;
    XPUSHs(&TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

/* getc [HANDLE]: the next character, or undef (errno EBADF, also at a
 * plain end of file).  Can die (a tied GETC). */
OP *Tarq_pp_getc(OP *op)
{
    dSP;
    GV *const gv = S_maxarg() ? (GV *)POPs : TQ_stdingv;
    IO *io;
    if (gv) {
        if (MAGIC *mg = S_tied_io(gv, &io)) {
            const I32 gimme = S_gimme();
            SV **base = sp;
            PUTBACK;
            S_tied_method("GETC", base, mg, io, gimme, 0, NULL);
            if (gimme == G_SCALAR) {
                SPAGAIN;
                SV *targ = PAD_SV(TQ_op->targ);
                Tarq_sv_setsv_flags(targ, *sp, SV_GMAGIC);
                SvSETMAGIC(targ);
                *sp = targ;
                PUTBACK;
            }
            return TQ_op->next;
        }
    }
    io = S_gv_io(S_handle((SV *)gv));
    PUTBACK;
    if (!gv || Tarq_do_eof(gv)) {
        if ((!io || (!IoIFP(io) && IoTYPE(io) != '>')) && (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED)))
            Tarq_report_evil_fh(gv, io, TQ_op->type);
        errno = EBADF;
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    TarqIO *fp = IoIFP(io);
    SV *targ = PAD_SV(TQ_op->targ);
    char buf[UTF8_MAXBYTES + 1];
    const int ch = TarqIO_getc(fp);
    STRLEN n = 0;
    if (ch != EOF) {
        buf[n++] = (char)ch;
        if (TarqIO_isutf8(fp)) {
            const STRLEN want = UTF8SKIP((U8 *)buf);
            if (want > 1 && want <= UTF8_MAXBYTES) {
                const SSize_t got = Tarq_TarqIO_read(fp, buf + 1, want - 1);
                if (got > 0)
                    n += (STRLEN)got;
            }
        }
    }
    Tarq_sv_setpvn(targ, buf, n);
    if (TarqIO_isutf8(fp))
        SvUTF8_on(targ);
    else
        SvUTF8_off(targ);
    S_taint_read(io, targ);
    SvSETMAGIC(targ);
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* select [HANDLE]: the previous default output handle, by its full name
 * while that still finds it, else as a reference to its glob. */
OP *Tarq_pp_select(OP *op)
{
    dSP;
    GV *const newdefout = TQ_op->private_ > 0 ? (GV *)POPs : NULL;
    GV *egv = TQ_defoutgv ? (GvEGV(TQ_defoutgv) ? GvEGV(TQ_defoutgv) : TQ_defoutgv) : NULL;
    HV *const hv = egv && isGV_with_GP(egv) ? GvSTASH(egv) : NULL;
    SV *targ = PAD_SV(TQ_op->targ);
    PUTBACK;
    if (!hv) {
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
    } else {
        SV **gvp = Tarq_hv_fetch(hv, GvNAME(egv), (I32)HEK_LEN(GvNAME_HEK(egv)), false);
        if (gvp && *gvp == (SV *)egv) {
            Tarq_gv_efullname4(targ, TQ_defoutgv, NULL, true);
            SPAGAIN;
            XPUSHs(targ);
        } else {
            SV *ref = Tarq_sv_2mortal(Tarq_newRV((SV *)egv));
            SPAGAIN;
            XPUSHs(ref);
        }
    }
    if (newdefout && isGV_with_GP(newdefout)) {
        if (!GvIOp(newdefout))
            (void)GvIOn(newdefout);
        Tarq_setdefout(newdefout);
    }
    PUTBACK;
    return TQ_op->next;
}

/* ========================================================== processes */

/* The most a fork refused for lack of resources is retried by system:
 * five-second pauses up to this total, then system fails with errno. */
constexpr unsigned S_FORK_RETRY_SECONDS = 30;

/* Pushes the integer iv in the op's target in place of its operands
 * (from base on). */
static OP *S_push_int(SV **base, IV iv)
{
    SV **sp = base;
    SV *targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, iv);
    SvSETMAGIC(targ);
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* The taint step before system and exec run a command: the environment
 * checks, then the operands' string values are fetched (their magic may
 * taint the statement) until one is tainted, then the check named word.
 * Can die. */
static void S_taint_command(SV **mark, SV **sp, const char *word)
{
    Tarq_taint_env();
    for (SV **p = mark + 1; p <= sp && !TQ_tainted; p++)
        if (*p)
            (void)SvPV_nolen(*p);
    Tarq_taint_proper("Insecure dependency in %s%s", word);
}

/* system LIST / system PROGRAM LIST: runs the command in a child and
 * waits; the result is $? (-1 when it could not be started).  Can die
 * (taint checks, a short errno record). */
OP *Tarq_pp_system(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* an item's FETCH or "" could free the others */
    if (TQ_tainting)
        S_taint_command(mark, sp, "system");
    PUTBACK;
    Tarq_TarqIO_flush(NULL);
    int pp[2];
    const bool did_pipes = pipe(pp) >= 0;
    pid_t childpid;
    unsigned waited = 0;
    while ((childpid = Tarq_my_fork()) == -1) {
        if (errno != EAGAIN || waited >= S_FORK_RETRY_SECONDS) {
            const int e = errno;
            if (did_pipes) {
                close(pp[0]);
                close(pp[1]);
            }
            errno = e;
            return S_push_int(TQ_stack_base + origmark, -1);
        }
        sleep(5);
        waited += 5;
    }
    if (childpid > 0) {
        if (did_pipes)
            close(pp[1]);
        struct sigaction ihand, qhand;
        Tarq_rsignal_save(SIGINT, SIG_IGN, &ihand);
        Tarq_rsignal_save(SIGQUIT, SIG_IGN, &qhand);
        int status = 0;
        I32 result;
        do {
            result = Tarq_wait4pid(childpid, &status, 0);
        } while (result == -1 && errno == EINTR);
        Tarq_rsignal_restore(SIGINT, &ihand);
        Tarq_rsignal_restore(SIGQUIT, &qhand);
        Tarq_set_status_from_wait(result == -1 ? -1 : status);
        Tarq_do_execfree();
        if (did_pipes) {
            int errkid;
            const size_t got = Tarq_read_exec_errno(pp[0], &errkid);
            if (got) {
                if (got < sizeof errkid)
                    Tarq_croak("panic: kid popen errno read");
                errno = errkid;
                TQ_statusvalue = TQ_statusvalue_posix = -1;
            }
        }
        return S_push_int(TQ_stack_base + origmark, TQ_statusvalue);
    }
    /* The child. */
    if (did_pipes) {
        close(pp[0]);
        fcntl(pp[1], F_SETFD, FD_CLOEXEC);
    }
    if (TQ_op->flags & OPf_STACKED) {
        SV *really = *++mark;
        Tarq_do_aexec5(really, mark, sp, pp[1], did_pipes);
    } else if (sp - mark != 1) {
        Tarq_do_aexec5(NULL, mark, sp, pp[1], did_pipes);
    } else {
        Tarq_do_exec3(SvPV_nolen(Tarq_sv_mortalcopy(*sp)), pp[1], did_pipes);
    }
    _exit(-1);
}

/* exec LIST / exec PROGRAM LIST: replaces the program; returns false
 * (with the exec warning) only when that failed. */
OP *Tarq_pp_exec(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* an item's FETCH or "" could free the others */
    if (TQ_tainting)
        S_taint_command(mark, sp, "exec");
    PUTBACK;
    Tarq_TarqIO_flush(NULL);
    if (TQ_op->flags & OPf_STACKED) {
        SV *really = *++mark;
        Tarq_do_aexec5(really, mark, sp, 0, 0);
    } else if (sp - mark != 1) {
        Tarq_do_aexec5(NULL, mark, sp, 0, 0);
    } else {
        Tarq_do_exec3(SvPV_nolen(Tarq_sv_mortalcopy(*sp)), 0, 0);
    }
    return S_push_int(TQ_stack_base + origmark, 0);
}

/* fork: the child's pid in the parent, 0 in the child, undef on
 * failure. */
OP *Tarq_pp_fork(OP *op)
{
    dSP;
    EXTEND(sp, 1);
    PUTBACK;
    Tarq_TarqIO_flush(NULL);
    const pid_t childpid = Tarq_my_fork();
    if (childpid < 0) {
        SPAGAIN;
        PUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    if (childpid == 0)
        Tarq_set_pid_var();
    return S_push_int(TQ_stack_sp, childpid);
}

/* Waits as wait and waitpid do: an interrupted wait runs the pending
 * signal handlers (unless signals are unsafe) and waits again.  Sets $?
 * from the status. */
static I32 S_wait(pid_t pid, int flags)
{
    int status = 0;
    I32 result;
    while ((result = Tarq_wait4pid(pid, &status, flags)) == -1 && errno == EINTR &&
           !(TQ_signals & TARQ_SIGNALS_UNSAFE_FLAG)) {
        if (TQ_sig_pending)
            Tarq_despatch_signals();
    }
    if (result > 0)
        Tarq_set_status_from_wait(status);
    else
        TQ_statusvalue = TQ_statusvalue_posix = -1;
    return result;
}

/* wait: the pid of a child that ended, or -1. */
OP *Tarq_pp_wait(OP *op)
{
    dSP;
    PUTBACK;
    const I32 r = S_wait(-1, 0);
    return S_push_int(TQ_stack_sp, r);
}

/* waitpid PID, FLAGS. */
OP *Tarq_pp_waitpid(OP *op)
{
    dSP;
    const int flags = (int)SvIV(*sp);
    const pid_t pid = (pid_t)SvIV(sp[-1]);
    sp -= 2;
    PUTBACK;
    const I32 r = S_wait(pid, flags);
    return S_push_int(sp, r);
}

OP *Tarq_pp_getppid(OP *op)
{
    dSP;
    return S_push_int(sp, (IV)getppid());
}

/* getpgrp [PID]. */
OP *Tarq_pp_getpgrp(OP *op)
{
    dSP;
    pid_t pid = 0;
    if (S_maxarg() && (TQ_op->flags & OPf_KIDS))
        pid = (pid_t)S_pop_i(sp);
    return S_push_int(sp, (IV)getpgid(pid));
}

/* setpgrp [PID [, PGRP]]: 1 or 0. */
OP *Tarq_pp_setpgrp(OP *op)
{
    dSP;
    pid_t pid = 0, pgrp = 0;
    const int n = S_maxarg();
    if (n >= 2)
        pgrp = (pid_t)S_pop_i(sp);
    if (n >= 1)
        pid = (pid_t)S_pop_i(sp);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "setpgrp");
    return S_push_int(sp, setpgid(pid, pgrp) >= 0);
}

/* getpriority WHICH, WHO. */
OP *Tarq_pp_getpriority(OP *op)
{
    dSP;
    const int who = (int)S_pop_i(sp);
    const int which = (int)S_pop_i(sp);
    errno = 0;
    return S_push_int(sp, getpriority((__priority_which_t)which, (id_t)who));
}

/* setpriority WHICH, WHO, PRIORITY: 1 or 0. */
OP *Tarq_pp_setpriority(OP *op)
{
    dSP;
    const int niceval = (int)S_pop_i(sp);
    const int who = (int)S_pop_i(sp);
    const int which = (int)S_pop_i(sp);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "setpriority");
    return S_push_int(sp, setpriority((__priority_which_t)which, (id_t)who, niceval) >= 0);
}

/* ===================================================== block input/output */

/* A read through the layers into target at pos, want bytes, *buffer being
 * target's string: the layers may run signal handlers while they wait
 * (EINTR), and a handler may change or free that string, so the bytes
 * come a piece at a time into a buffer of the op's own and are copied
 * into target after each piece, which is made a string with room for
 * them again when a handler changed it.  Returns the count, or -1 when
 * nothing was read and the read failed; *buffer is target's string. */
static SSize_t S_read_pieces(TarqIO *fp, SV *target, SSize_t pos, SSize_t want, char **buffer)
{
    char piece[16384];
    SSize_t got = 0;
    while (got < want) {
        const SSize_t ask = want - got < (SSize_t)sizeof piece ? want - got : (SSize_t)sizeof piece;
        SSize_t count = Tarq_TarqIO_read(fp, piece, (size_t)ask);
        if (count == 0 && Tarq_TarqIO_error(fp))
            count = -1;
        if (count < 0 && !got)
            return count;
        const SSize_t took = count > 0 ? count : 0;
        const STRLEN end = (STRLEN)(pos + got + took);
        char *b = SvPVX(target);
        if (SvROK(target) || !SvPOK(target) || b != *buffer || SvLEN(target) <= end) {
            if (!SvOK(target))
                Tarq_sv_setpvn(target, "", 0);
            (void)SvPV_force_nolen(target);
            b = Tarq_sv_grow(target, end + 1);
            if ((STRLEN)(pos + got) > SvCUR(target))
                memset(b + SvCUR(target), 0, (STRLEN)(pos + got) - SvCUR(target));
            *buffer = b;
        }
        memcpy(b + pos + got, piece, (size_t)took);
        got += took;
        if (count < ask)
            break;
    }
    return got;
}

/* read, sysread, recv: HANDLE, BUFFER, LENGTH [, OFFSET] (recv: FLAGS).
 * The count of characters (UTF-8 handle) or bytes read, 0 at end of file,
 * undef on error; recv gives the sender's address.  Can die ("Negative
 * length", "Offset outside string", a tied READ). */
OP *Tarq_pp_sysread(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    const I32 type = TQ_op->type;
    GV *const gv = (GV *)*++mark;
    IO *io;
    if ((type == OP_READ || type == OP_SYSREAD) && gv) {
        if (MAGIC *mg = S_tied_io(gv, &io)) {
            const int argc = (int)(sp - mark);
            PUTBACK;
            return S_tied_method("READ", TQ_stack_base + origmark, mg, io, G_SCALAR, argc, mark + 1);
        }
    }
    if (!gv) {
        sp = TQ_stack_base + origmark;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    SV *const bufsv = mark[1];
    SSize_t length = (SSize_t)SvIV(mark[2]);
    errno = 0;
    const SSize_t offset_arg = sp - mark >= 3 ? (SSize_t)SvIV(mark[3]) : 0;
    io = S_gv_io(gv);
    PUTBACK;
    if (!io || !IoIFP(io)) {
        S_bad_handle(gv, io);
        SPAGAIN;
        sp = TQ_stack_base + origmark;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    TarqIO *const fp = IoIFP(io);
    const bool bytes = S_in_bytes_pragma();
    const bool fp_utf8 = TarqIO_isutf8(fp) && !bytes;
    if (type == OP_READ) {
        /* (a signal handler run while the layers wait may drop the
         * buffer's or the handle's last reference) */
        (void)Tarq_sv_2mortal(SvREFCNT_inc_simple_NN(bufsv));
        (void)Tarq_sv_2mortal(SvREFCNT_inc_simple_NN((SV *)gv));
    }
    bool buffer_utf8 = false;
    if (!SvOK(bufsv))
        Tarq_sv_setpvn(bufsv, "", 0);
    STRLEN blen;
    char *buffer;
    if (fp_utf8) {
        buffer = SvPV_force(bufsv, blen);
        if (!SvUTF8(bufsv)) {
            Tarq_sv_utf8_upgrade_flags_grow(bufsv, SV_GMAGIC, 0);
            buffer = SvPV_force(bufsv, blen);
        }
        SvUTF8_on(bufsv);
    } else {
        buffer = SvPV_force(bufsv, blen);
        buffer_utf8 = !bytes && SvUTF8(bufsv);
    }
    if (length < 0)
        Tarq_croak("Negative length");

    SSize_t count;
    if (type == OP_RECV) {
        char namebuf[1024];
        socklen_t bufsize = sizeof namebuf;
        buffer = Tarq_sv_grow(bufsv, (STRLEN)length + 1);
        count = recvfrom(Tarq_TarqIO_fileno(fp), buffer, (size_t)length, (int)offset_arg, (struct sockaddr *)namebuf,
                         &bufsize);
        SPAGAIN;
        sp = TQ_stack_base + origmark;
        if (count < 0) {
            XPUSHs(&TQ_sv_undef);
            PUTBACK;
            return TQ_op->next;
        }
        SvCUR_set(bufsv, (STRLEN)count);
        SvPVX(bufsv)[count] = '\0';
        (void)SvPOK_only(bufsv);
        if (fp_utf8)
            SvUTF8_on(bufsv);
        S_taint_read(io, bufsv);
        SvSETMAGIC(bufsv);
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(namebuf, bufsize)));
        PUTBACK;
        return TQ_op->next;
    }

    /* The offset in bytes; for a UTF-8 buffer it counts characters. */
    SSize_t offset = offset_arg;
    if (SvUTF8(bufsv)) {
        const SSize_t clen = (SSize_t)Tarq_utf8_length((U8 *)buffer, (U8 *)buffer + blen);
        if (offset < 0) {
            if (offset < -clen)
                Tarq_croak("Offset outside string");
            offset += clen;
        }
        if (offset > clen) {
            if (offset - clen > SSize_t_MAX - (SSize_t)blen)
                Tarq_croak_memory_wrap();
            offset = (SSize_t)blen + (offset - clen);
        }
        else
            offset = (SSize_t)(Tarq_utf8_hop((U8 *)buffer, offset) - (U8 *)buffer);
    } else if (offset < 0) {
        if (offset < -(SSize_t)blen)
            Tarq_croak("Offset outside string");
        offset += (SSize_t)blen;
    }

    SV *read_target = bufsv;
    SSize_t at = offset;
    if (buffer_utf8 && !fp_utf8) {
        /* Bytes into a character string: read apart, appended upgraded. */
        if ((STRLEN)offset < blen)
            SvCUR_set(bufsv, (STRLEN)offset);
        read_target = Tarq_sv_2mortal(Tarq_newSV((STRLEN)length + 1));
        Tarq_sv_setpvn(read_target, "", 0);
        at = 0;
    }
    buffer = Tarq_sv_grow(read_target, (STRLEN)at + (STRLEN)length + 1);
    if ((STRLEN)at > SvCUR(read_target))
        memset(buffer + SvCUR(read_target), 0, (STRLEN)at - SvCUR(read_target));

    SSize_t got_chars = 0;
    SSize_t want = length;
    SSize_t pos = at;
    for (;;) {
        if (type == OP_SYSREAD)
            count = read(Tarq_TarqIO_fileno(fp), buffer + pos, (size_t)want);
        else
            count = S_read_pieces(fp, read_target, pos, want, &buffer);
        if (type == OP_READ)
            io = S_gv_io(gv); /* (a handler may have given the glob another) */
        if (count < 0) {
            if (io && IoTYPE(io) == '>' && ckWARN(WARN_IO))
                Tarq_report_evil_fh(gv, io, TQ_EVIL_OUTPUT_ONLY);
            SPAGAIN;
            sp = TQ_stack_base + origmark;
            XPUSHs(&TQ_sv_undef);
            PUTBACK;
            return TQ_op->next;
        }
        SvCUR_set(read_target, (STRLEN)(pos + count));
        buffer[pos + count] = '\0';
        if (!fp_utf8)
            break;
        /* Count whole characters; read the rest of one cut at the end,
         * and more when fewer characters than asked for came in full
         * reads. */
        const U8 *p = (const U8 *)buffer + pos;
        const U8 *e = p + count;
        while (p < e) {
            const STRLEN skip = UTF8SKIP(p);
            if ((STRLEN)(e - p) < skip) {
                const SSize_t missing = (SSize_t)skip - (e - p);
                const SSize_t base = e - (const U8 *)buffer;
                /* an offset: growing may move the buffer */
                const SSize_t p_at = p - (const U8 *)buffer;
                buffer = Tarq_sv_grow(read_target, (STRLEN)(base + missing + 1));
                const SSize_t more = type == OP_SYSREAD ? read(Tarq_TarqIO_fileno(fp), buffer + base, (size_t)missing)
                                                        : S_read_pieces(fp, read_target, base, missing, &buffer);
                if (more <= 0)
                    break;
                SvCUR_set(read_target, (STRLEN)(base + more));
                buffer[base + more] = '\0';
                p = (const U8 *)buffer + p_at;
                e = (const U8 *)buffer + base + more;
                continue;
            }
            p += skip;
            got_chars++;
        }
        if (got_chars < length && count == want && count > 0) {
            want = length - got_chars;
            pos = (SSize_t)SvCUR(read_target);
            buffer = Tarq_sv_grow(read_target, (STRLEN)pos + (STRLEN)want * UTF8_MAXBYTES + 1);
            continue;
        }
        break;
    }
    (void)SvPOK_only(read_target);
    IV result;
    if (fp_utf8) {
        SvUTF8_on(bufsv);
        result = got_chars;
    } else if (read_target != bufsv) {
        result = (IV)SvCUR(read_target);
        Tarq_sv_catsv_flags(bufsv, read_target, 0);
    } else {
        result = (IV)SvCUR(bufsv) - offset;
    }
    S_taint_read(io, bufsv);
    SvSETMAGIC(bufsv);
    SPAGAIN;
    sp = TQ_stack_base + origmark;
    SV *targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, result);
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* syswrite HANDLE, DATA [, LENGTH [, OFFSET]] and send HANDLE, DATA,
 * FLAGS [, TO]: the count written (characters for UTF-8 data), undef on
 * error.  Can die ("Negative length", "Offset outside string", "Wide
 * character in %s", a tied WRITE). */
OP *Tarq_pp_send(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    const I32 type = TQ_op->type;
    GV *const gv = (GV *)*++mark;
    IO *io;
    if (type == OP_SYSWRITE && gv) {
        if (MAGIC *mg = S_tied_io(gv, &io)) {
            if (sp - mark == 1) {
                PUTBACK;
                const STRLEN l = Tarq_sv_len(mark[1]);
                SPAGAIN;
                XPUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)l)));
            }
            const int argc = (int)(sp - mark);
            PUTBACK;
            return S_tied_method("WRITE", TQ_stack_base + origmark, mg, io, G_SCALAR, argc, mark + 1);
        }
    }
    const int nargs = (int)(sp - mark);
    PUTBACK;
    SV *result = &TQ_sv_undef;
    errno = 0;
    io = S_gv_io(S_handle((SV *)gv));
    if (!gv) {
        /* nothing */
    } else if (!io || !IoIFP(io) || IoTYPE(io) == '<') {
        if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED))
            Tarq_report_evil_fh(gv, io, io && IoIFP(io) ? TQ_EVIL_INPUT_ONLY : (I32)TQ_op->type);
        errno = EBADF;
    } else {
        TarqIO *const fp = IoIFP(io);
        SV *const bufsv = mark[1];
        STRLEN blen;
        const char *buffer = SvPV_const(bufsv, blen);
        const bool bytes = S_in_bytes_pragma();
        U8 *tmpbuf = NULL;
        bool doing_utf8 = false;
        STRLEN charlen = blen;
        if (TarqIO_isutf8(fp) && !bytes) {
            if (!SvUTF8(bufsv)) {
                STRLEN l = blen;
                tmpbuf = Tarq_bytes_to_utf8((const U8 *)buffer, &l);
                buffer = (const char *)tmpbuf;
                blen = l;
            } else {
                charlen = Tarq_utf8_length((const U8 *)buffer, (const U8 *)buffer + blen);
            }
            doing_utf8 = true;
        } else if (SvUTF8(bufsv) && !bytes) {
            STRLEN l = blen;
            bool still = true;
            U8 *b = Tarq_bytes_from_utf8((const U8 *)buffer, &l, &still);
            if (still) /* the string itself came back: no byte form */
                Tarq_croak("Wide character in %s", TQ_op_desc[type]);
            tmpbuf = b;
            buffer = (const char *)b;
            blen = charlen = l;
        }
        SAVEFREEPV(tmpbuf);
        SSize_t retval;
        if (type == OP_SYSWRITE) {
            SSize_t length = (SSize_t)charlen;
            if (nargs >= 2) {
                const IV l = SvIV(mark[2]);
                if (l < 0)
                    Tarq_croak("Negative length");
                length = (SSize_t)l;
            }
            SSize_t offset = 0;
            if (nargs >= 3) {
                offset = (SSize_t)SvIV(mark[3]);
                if (offset < 0) {
                    if (offset < -(SSize_t)charlen)
                        Tarq_croak("Offset outside string");
                    offset += (SSize_t)charlen;
                } else if (offset > (SSize_t)charlen) {
                    Tarq_croak("Offset outside string");
                }
            }
            if (length > (SSize_t)charlen - offset)
                length = (SSize_t)charlen - offset;
            const char *start = buffer;
            SSize_t bytes_len = length;
            if (doing_utf8) {
                start = (const char *)Tarq_utf8_hop((const U8 *)buffer, offset);
                bytes_len = (SSize_t)((const char *)Tarq_utf8_hop((const U8 *)start, length) - start);
            } else {
                start = buffer + offset;
            }
            retval = write(Tarq_TarqIO_fileno(fp), start, (size_t)bytes_len);
            if (retval > 0 && doing_utf8)
                retval = (SSize_t)Tarq_utf8_length((const U8 *)start, (const U8 *)start + retval);
        } else {
            const int flags = (int)SvIV(mark[2]);
            if (nargs >= 3) {
                STRLEN tolen;
                const char *to = SvPV_const(mark[3], tolen);
                retval = sendto(Tarq_TarqIO_fileno(fp), buffer, blen, flags, (const struct sockaddr *)to,
                                (socklen_t)tolen);
            } else {
                retval = send(Tarq_TarqIO_fileno(fp), buffer, blen, flags);
            }
            if (retval > 0 && doing_utf8)
                retval = (SSize_t)Tarq_utf8_length((const U8 *)buffer, (const U8 *)buffer + retval);
        }
        if (retval >= 0) {
            result = PAD_SV(TQ_op->targ);
            Tarq_sv_setiv(result, (IV)retval);
        }
    }
    SPAGAIN;
    sp = TQ_stack_base + origmark;
    XPUSHs(result);
    PUTBACK;
    return TQ_op->next;
}

/* ============================================ descriptors and the system */

/* sysopen HANDLE, NAME, FLAGS [, PERMS]: true or undef.  Can die. */
OP *Tarq_pp_sysopen(OP *op)
{
    dSP;
    const int perm = S_maxarg() > 3 ? (int)S_pop_i(sp) : 0666;
    const int mode = (int)S_pop_i(sp);
    SV *const namesv = POPs;
    GV *const gv = (GV *)POPs;
    STRLEN len;
    PUTBACK;
    const char *name = SvPV_const(namesv, len);
    if (!S_handle((SV *)gv))
        Tarq_croak("Can't use an undefined value as %s reference", "filehandle");
    const bool ok = Tarq_do_openn(gv, name, (I32)len, 1, mode, perm, NULL, NULL, 0);
    if (ok)
        IoLINES(GvIOp(gv)) = 0;
    SPAGAIN;
    XPUSHs(ok ? &TQ_sv_yes : &TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

/* pipe READHANDLE, WRITEHANDLE: true or undef. */
OP *Tarq_pp_pipe_op(OP *op)
{
    dSP;
    GV *const wgv = (GV *)POPs;
    GV *const rgv = (GV *)POPs;
    PUTBACK;
    if (!rgv || !wgv) {
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    if (!S_handle((SV *)rgv) || !S_handle((SV *)wgv))
        Tarq_croak("Can't use an undefined value as %s reference", "filehandle");
    IO *const rio = GvIOn(rgv);
    IO *const wio = GvIOn(wgv);
    if (IoIFP(rio))
        (void)Tarq_do_close(rgv, false);
    if (IoIFP(wio))
        (void)Tarq_do_close(wgv, false);
    int fd[2];
    SV *result = &TQ_sv_undef;
    if (pipe(fd) == 0) {
        IoIFP(rio) = TarqIO_fdopen(fd[0], "r");
        IoOFP(wio) = TarqIO_fdopen(fd[1], "w");
        IoOFP(rio) = IoIFP(rio);
        IoIFP(wio) = IoOFP(wio);
        IoTYPE(rio) = '<';
        IoTYPE(wio) = '>';
        if (!IoIFP(rio) || !IoOFP(wio)) {
            if (IoIFP(rio))
                Tarq_TarqIO_close(IoIFP(rio));
            else
                close(fd[0]);
            if (IoOFP(wio))
                Tarq_TarqIO_close(IoOFP(wio));
            else
                close(fd[1]);
            IoIFP(rio) = IoOFP(rio) = IoIFP(wio) = IoOFP(wio) = NULL;
        } else {
            fcntl(fd[0], F_SETFD, fd[0] > TQ_maxsysfd ? FD_CLOEXEC : 0);
            fcntl(fd[1], F_SETFD, fd[1] > TQ_maxsysfd ? FD_CLOEXEC : 0);
            result = &TQ_sv_yes;
        }
    }
    SPAGAIN;
    XPUSHs(result);
    PUTBACK;
    return TQ_op->next;
}

/* umask [MASK]: the previous mask. */
OP *Tarq_pp_umask(OP *op)
{
    dSP;
    mode_t old;
    if (S_maxarg() < 1 || !(TQ_op->flags & OPf_KIDS)) {
        old = umask(022);
        if (old != 022)
            (void)umask(old);
    } else {
        old = umask((mode_t)S_pop_i(sp));
    }
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "umask");
    return S_push_int(sp, (IV)old);
}

/* truncate HANDLE|NAME, LENGTH: true or undef. */
OP *Tarq_pp_truncate(OP *op)
{
    dSP;
    const Off_t len = (Off_t)S_pop_n(sp);
    SV *const sv = POPs;
    PUTBACK;
    bool ok = false;
    errno = 0;
    GV *gv = NULL;
    IO *io = NULL;
    bool is_handle = false;
    if (TQ_op->flags & OPf_SPECIAL) {
        gv = Tarq_gv_fetchsv(sv, 0, SVt_PVIO);
        is_handle = true;
    } else if (isGV_with_GP(sv)) {
        gv = (GV *)sv;
        is_handle = true;
    } else if (SvROK(sv) && isGV_with_GP(SvRV(sv))) {
        gv = (GV *)SvRV(sv);
        is_handle = true;
    } else if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVIO) {
        io = (IO *)SvRV(sv);
        is_handle = true;
    }
    if (is_handle) {
        if (gv && isGV_with_GP(gv) && GvGP(gv))
            io = GvIOp(gv);
        if (io) {
            if (TQ_tainting)
                Tarq_taint_proper("Insecure dependency in %s%s", "truncate");
            if (IoIFP(io)) {
                Tarq_TarqIO_flush(IoIFP(io));
                ok = ftruncate(Tarq_TarqIO_fileno(IoIFP(io)), len) == 0;
            }
        }
    } else {
        if (TQ_tainting)
            Tarq_taint_proper("Insecure dependency in %s%s", "truncate");
        ok = truncate(SvPV_nolen(sv), len) == 0;
    }
    if (!ok && !errno)
        errno = EBADF;
    SPAGAIN;
    XPUSHs(ok ? &TQ_sv_yes : &TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

/* ioctl and fcntl HANDLE, FUNCTION, SCALAR.  A string argument is the
 * buffer the call reads or fills: it is made large enough first (the
 * size a request encodes, at least 256 bytes) and guarded by a byte past
 * its end.  "0 but true" for 0, undef for -1.  Can die ("Possible memory
 * corruption"). */
OP *Tarq_pp_ioctl(OP *op)
{
    dSP;
    SV *const argsv = POPs;
    const unsigned long func = (unsigned long)S_pop_u(sp);
    GV *const gv = (GV *)POPs;
    const I32 optype = TQ_op->type;
    IO *const io = S_handle((SV *)gv) ? GvIOn(gv) : NULL;
    PUTBACK;
    if (!io || !argsv || !IoIFP(io)) {
        S_bad_handle(S_handle((SV *)gv), io);
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    char *s;
    IV arg;
    const bool is_buffer = SvPOK(argsv) || !SvNIOK(argsv);
    STRLEN need = 256;
    if (is_buffer) {
        STRLEN len;
        s = SvPV_force(argsv, len);
        /* An ioctl request says how large its argument is; fcntl's
         * buffers (locks) are no larger than the fixed minimum. */
        if (optype == OP_IOCTL && _IOC_SIZE(func) > need)
            need = _IOC_SIZE(func);
        if (len < need) {
            s = Tarq_sv_grow(argsv, need + 1);
            memset(s + len, 0, need - len);
            SvCUR_set(argsv, need);
        }
        s = SvPVX(argsv);
        s[SvCUR(argsv)] = 17;
        arg = (IV)(PTRV)s;
    } else {
        arg = SvIV(argsv);
        s = (char *)(PTRV)arg;
    }
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", TQ_op_desc[optype]);
    const int fd = Tarq_TarqIO_fileno(IoIFP(io));
    const IV retval = optype == OP_IOCTL ? ioctl(fd, func, (void *)(PTRV)arg) : fcntl(fd, (int)func, arg);
    if (is_buffer) {
        if (s[SvCUR(argsv)] != 17)
            Tarq_croak("Possible memory corruption: %s overflowed 3rd argument", TQ_op_name[optype]);
        s[SvCUR(argsv)] = '\0';
        SvSETMAGIC(argsv);
    }
    SPAGAIN;
    if (retval == -1)
        XPUSHs(&TQ_sv_undef);
    else if (retval == 0)
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn("0 but true", 10)));
    else
        return S_push_int(sp, retval);
    PUTBACK;
    return TQ_op->next;
}

/* flock by fcntl record locks over the whole file: 0 or -1 with errno
 * (EAGAIN also where the system says EACCES). */
static int S_fcntl_emulate_flock(int fd, int operation)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    switch (operation & ~LOCK_NB) {
    case LOCK_SH:
        fl.l_type = F_RDLCK;
        break;
    case LOCK_EX:
        fl.l_type = F_WRLCK;
        break;
    case LOCK_UN:
        fl.l_type = F_UNLCK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    fl.l_whence = SEEK_SET;
    const int res = fcntl(fd, (operation & LOCK_NB) ? F_SETLK : F_SETLKW, &fl);
    if (res == -1 && (errno == EAGAIN || errno == EACCES))
        errno = EAGAIN;
    return res;
}

/* flock HANDLE, OPERATION: 1 or 0. */
OP *Tarq_pp_flock(OP *op)
{
    dSP;
    const int operation = (int)S_pop_i(sp);
    GV *const gv = S_maxarg() > 1 ? (GV *)POPs : TQ_last_in_gv;
    IO *const io = S_gv_io(S_handle((SV *)gv));
    PUTBACK;
    IV value = 0;
    if (io && IoIFP(io)) {
        Tarq_TarqIO_flush(IoIFP(io));
        value = S_fcntl_emulate_flock(Tarq_TarqIO_fileno(IoIFP(io)), operation) >= 0;
    } else {
        S_bad_handle(S_handle((SV *)gv), io);
    }
    SPAGAIN;
    return S_push_int(sp, value);
}

/* select RBITS, WBITS, EBITS, TIMEOUT: waits for descriptors.  The bit
 * vectors (bit n of byte n/8 for descriptor n) are the layout of the
 * system's descriptor sets on this little-endian machine, padded to
 * whole words.  The count of ready descriptors (-1 on error), in list
 * context also the time left.  Can die (a read-only vector). */
OP *Tarq_pp_sselect(OP *op)
{
    dSP;
    SV *const timeout = POPs;
    SV *vecs[3];
    vecs[2] = POPs;
    vecs[1] = POPs;
    vecs[0] = POPs;
    PUTBACK;
    STRLEN maxlen = 0;
    for (SV *sv : vecs) {
        if (!SvOK(sv))
            continue;
        if (SvREADONLY(sv)) {
            if (SvIsCOW_shared_hash(sv))
                Tarq_sv_force_normal_flags(sv, 0);
            if (SvREADONLY(sv) && !(SvPOK(sv) && SvCUR(sv) == 0))
                Tarq_croak("%s", TQ_no_modify);
        }
        if (!SvPOK(sv)) {
            Tarq_ck_warner(packWARN(WARN_MISC), "Non-string passed as bitmask");
            (void)SvPV_force_nolen(sv);
        }
        if (SvCUR(sv) > maxlen)
            maxlen = SvCUR(sv);
    }
    /* Whole fd_mask words, always at least one more byte than given. */
    const STRLEN word = sizeof(fd_mask);
    const STRLEN growsize = maxlen + word - (maxlen % word);

    struct timeval tv;
    struct timeval *tvp = NULL;
    if (SvOK(timeout)) {
        NV value = SvNV(timeout);
        if (value < 0.0)
            value = 0.0;
        tv.tv_sec = (time_t)value;
        tv.tv_usec = (suseconds_t)((value - (NV)tv.tv_sec) * 1000000.0);
        tvp = &tv;
    }
    fd_set *sets[3] = {NULL, NULL, NULL};
    for (int i = 0; i < 3; i++) {
        SV *sv = vecs[i];
        if (!SvOK(sv) || SvCUR(sv) == 0)
            continue;
        char *s = SvPV_force_nolen(sv);
        if (SvLEN(sv) < growsize)
            s = Tarq_sv_grow(sv, growsize);
        memset(s + SvCUR(sv), 0, growsize - SvCUR(sv));
        sets[i] = (fd_set *)s;
    }
    /* The sets are the values' own buffers: select fills them in place
     * (their length stays as it was). */
    const int nfound = select((int)(maxlen * 8), sets[0], sets[1], sets[2], tvp);
    for (int i = 0; i < 3; i++)
        if (sets[i])
            SvSETMAGIC(vecs[i]);
    SPAGAIN;
    SV *targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, nfound);
    XPUSHs(targ);
    if (S_gimme() == G_ARRAY && tvp)
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVnv((NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0)));
    PUTBACK;
    return TQ_op->next;
}

/* syscall NUMBER, LIST: the call's result (-1 with errno).  Strings go as
 * the addresses of their buffers.  Can die ("Too few args to syscall",
 * "Too many args to syscall"). */
OP *Tarq_pp_syscall(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    const SSize_t items = sp - mark;
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "syscall");
    if (items < 1)
        Tarq_croak("Too few args to syscall");
    if (items > 8)
        Tarq_croak("Too many args to syscall");
    long a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (SSize_t i = 0; i < items; i++) {
        SV *sv = mark[i + 1];
        if (i == 0 || SvNIOK(sv))
            a[i] = (long)SvIV(sv);
        else if (sv == &TQ_sv_undef)
            a[i] = 0;
        else {
            if (!SvPOK(sv) || SvREADONLY(sv) || SvROK(sv))
                (void)SvPV_force_nolen(sv);
            a[i] = (long)(PTRV)SvPVX(sv);
        }
    }
    PUTBACK;
    const long r = syscall(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    return S_push_int(TQ_stack_base + origmark, (IV)r);
}

/* ================================================================ ties */

/* Magic type of a tied array or hash. */
constexpr int S_MG_TIED = 'P';

/* The variable tie, untie and tied work on: a glob stands for its I/O
 * value (created for tie); the magic type by the variable's kind. */
static SV *S_tie_target(SV *varsv, bool create, int *how)
{
    if (isGV_with_GP(varsv)) {
        *how = S_MG_TIEDSCALAR;
        if (!GvIOp((GV *)varsv) && !create)
            return NULL;
        return (SV *)GvIOn((GV *)varsv);
    }
    *how = (SvTYPE(varsv) == SVt_PVAV || SvTYPE(varsv) == SVt_PVHV) ? S_MG_TIED : S_MG_TIEDSCALAR;
    return varsv;
}

/* tie VARIABLE, CLASSNAME|OBJECT, LIST: calls the class's constructor and
 * binds the variable to the object it returns.  Can die (no such class
 * or method, self-ties of aggregates, the constructor). */
OP *Tarq_pp_tie(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    SV *varsv = *++mark;
    const char *methname;
    int how = S_MG_TIEDSCALAR;
    switch (SvTYPE(varsv)) {
    case SVt_PVHV:
        methname = "TIEHASH";
        how = S_MG_TIED;
        Tarq_hv_iterinit((HV *)varsv);
        break;
    case SVt_PVAV:
        methname = "TIEARRAY";
        how = S_MG_TIED;
        break;
    case SVt_PVGV:
        if (isGV_with_GP(varsv)) {
            methname = "TIEHANDLE";
            varsv = (SV *)GvIOn((GV *)varsv);
            break;
        }
        /* FALLTHROUGH */
    default:
        methname = "TIESCALAR";
        break;
    }
    const SSize_t items = sp - mark;
    SV *const cls = mark[1];
    /* The constructor is found before the call's own stack is entered,
     * so that a missing one dies where an eval can catch it. */
    GV *ctor = NULL;
    const bool on_object = Tarq_sv_isobject(cls);
    if (!on_object) {
        STRLEN len;
        const char *name = SvOK(cls) ? SvPV_nomg_const(cls, len) : "";
        HV *stash = SvOK(cls) ? Tarq_gv_stashpvn(name, (U32)len, 0) : NULL;
        ctor = stash ? Tarq_gv_fetchmethod_autoload(stash, methname, 1) : NULL;
        if (!ctor)
            Tarq_croak("Can't locate object method \"%s\" via package \"%-p\"", methname,
                       (void *)(SvOK(cls) ? cls : Tarq_sv_2mortal(Tarq_newSVpvn("", 0))));
    }
    ENTER;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    SV **nsp = TQ_stack_sp;
    PUSHMARK(nsp);
    EXTEND(nsp, items);
    for (SSize_t i = 1; i <= items; i++)
        *++nsp = mark[i];
    TQ_stack_sp = nsp;
    if (on_object)
        Tarq_call_method(methname, G_SCALAR);
    else
        Tarq_call_sv((SV *)GvCV(ctor), G_SCALAR);
    nsp = TQ_stack_sp;
    SV *const result = *nsp;
    SvREFCNT_inc_simple_void(result);
    Tarq_pop_stackinfo();
    Tarq_sv_2mortal(result);
    if (Tarq_sv_isobject(result)) {
        Tarq_sv_unmagic(varsv, how);
        if (SvRV(result) == varsv) {
            if (SvTYPE(varsv) == SVt_PVAV || SvTYPE(varsv) == SVt_PVHV)
                Tarq_croak("Self-ties of arrays and hashes are not supported");
            Tarq_sv_magic(varsv, NULL, how, NULL, 0);
        } else {
            Tarq_sv_magic(varsv, result, how, NULL, 0);
        }
    }
    LEAVE;
    sp = TQ_stack_base + origmark;
    XPUSHs(result);
    PUTBACK;
    return TQ_op->next;
}

/* untie VARIABLE: calls UNTIE when the class has it, warns of other
 * references to the object otherwise, and drops the tie.  True. */
OP *Tarq_pp_untie(OP *op)
{
    dSP;
    SV *const arg = POPs;
    int how;
    SV *const sv = S_tie_target(arg, false, &how);
    PUTBACK;
    if (sv) {
        /* (no test of the magic flags: a FETCH or STORE running has them
         * off while it unties its own variable) */
        MAGIC *mg = Tarq_mg_find(sv, how);
        if (mg) {
            SV *obj = mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV(sv));
            if (SvROK(obj)) {
                HV *stash = SvSTASH(SvRV(obj));
                GV *gv = stash ? Tarq_gv_fetchmethod_autoload(stash, "UNTIE", 0) : NULL;
                if (gv && isGV_with_GP(gv) && GvCV(gv)) {
                    ENTER;
                    SV **nsp = TQ_stack_sp;
                    PUSHMARK(nsp);
                    EXTEND(nsp, 2);
                    *++nsp = obj;
                    *++nsp = Tarq_sv_2mortal(Tarq_newSViv((IV)SvREFCNT(SvRV(obj)) - 1));
                    TQ_stack_sp = nsp;
                    Tarq_call_sv((SV *)GvCV(gv), G_VOID);
                    LEAVE;
                } else if (mg->mg_obj && SvREFCNT(SvRV(obj)) > 1) {
                    Tarq_ck_warner(packWARN(WARN_UNTIE), "untie attempted while %lu inner references still exist",
                                   (unsigned long)(SvREFCNT(SvRV(obj)) - 1));
                }
            }
            Tarq_sv_unmagic(sv, how);
        }
    }
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}

/* tied VARIABLE: the tie object, or undef. */
OP *Tarq_pp_tied(OP *op)
{
    dSP;
    SV *const arg = POPs;
    int how;
    SV *const sv = S_tie_target(arg, false, &how);
    MAGIC *mg = sv ? Tarq_mg_find(sv, how) : NULL;
    if (mg) {
        SV *obj = mg->mg_obj ? mg->mg_obj : Tarq_newRV(sv);
        XPUSHs(mg->mg_obj ? Tarq_sv_mortalcopy(obj) : Tarq_sv_2mortal(obj));
    } else {
        XPUSHs(&TQ_sv_undef);
    }
    PUTBACK;
    return TQ_op->next;
}

/* dbmopen HASH, NAME, MODE: ties the hash to the database class. */
OP *Tarq_pp_dbmopen(OP *op)
{
    dSP;
    SV *const modesv = POPs;
    SV *const namesv = POPs;
    HV *const hv = (HV *)POPs;
    PUTBACK;
    HV *stash = Tarq_gv_stashpvn("Anytie", 6, 0);
    GV *gv = stash ? Tarq_gv_fetchmethod_autoload(stash, "TIEHASH", 1) : NULL;
    if (!gv) {
        const bool existed = stash != NULL;
        Tarq_require_pv("Anytie.tqk");
        stash = Tarq_gv_stashpvn("Anytie", 6, 0);
        gv = stash ? Tarq_gv_fetchmethod_autoload(stash, "TIEHASH", 1) : NULL;
        if (!existed || !gv)
            Tarq_croak("No dbm on this machine");
    }
    /* read-write, and created when a mode is given: this system's open
     * flags, as the database modules pass them to their libraries */
    const IV flags = SvIV(modesv) ? O_RDWR | O_CREAT : O_RDWR;
    SV *result = NULL;
    for (int attempt = 0; attempt < 2; attempt++) {
        ENTER;
        SV **nsp = TQ_stack_sp;
        PUSHMARK(nsp);
        EXTEND(nsp, 4);
        *++nsp = Tarq_sv_2mortal(Tarq_newSVpvn("Anytie", 6));
        *++nsp = namesv;
        *++nsp = Tarq_sv_2mortal(Tarq_newSViv(attempt ? 0 : flags));
        *++nsp = modesv;
        TQ_stack_sp = nsp;
        Tarq_call_sv((SV *)GvCV(gv), G_SCALAR);
        nsp = TQ_stack_sp;
        result = *nsp--;
        TQ_stack_sp = nsp;
        SvREFCNT_inc_simple_void(result);
        LEAVE;
        Tarq_sv_2mortal(result);
        if (Tarq_sv_isobject(result))
            break;
    }
    if (Tarq_sv_isobject(result)) {
        Tarq_sv_unmagic((SV *)hv, S_MG_TIED);
        Tarq_sv_magic((SV *)hv, result, S_MG_TIED, NULL, 0);
    }
    SPAGAIN;
    XPUSHs(result);
    PUTBACK;
    return TQ_op->next;
}

/* ======================================================= command output */

/* `COMMAND`, qx//: the command's output, one string (scalar context) or
 * one value per record (list context); $? from the child.  A command that
 * cannot start gives undef (or nothing) and $? -1. */
OP *Tarq_pp_backtick(OP *op)
{
    dSP;
    SV *const cmdsv = POPs;
    const I32 gimme = S_gimme();
    SV *const targ = PAD_SV(TQ_op->targ);
    PUTBACK;
    const char *cmd = SvPV_nolen(cmdsv);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "``");
    const char *mode = (TQ_op->private_ & OPpOPEN_IN_RAW) ? "rb" : (TQ_op->private_ & OPpOPEN_IN_CRLF) ? "rt" : "r";
    TarqIO *fp = Tarq_my_popen(cmd, mode);
    SPAGAIN;
    if (!fp) {
        TQ_statusvalue = TQ_statusvalue_posix = -1;
        if (gimme == G_SCALAR)
            XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    if (const char *layers = Tarq_TarqIO_context_layers(mode))
        (void)TarqIO_apply_layers(fp, mode, layers);
    PUTBACK;
    if (gimme == G_VOID) {
        char tmpbuf[256];
        while (Tarq_TarqIO_read(fp, tmpbuf, sizeof tmpbuf) > 0)
            ;
    } else if (gimme == G_SCALAR) {
        ENTER;
        SAVESPTR(TQ_rs);
        TQ_rs = &TQ_sv_undef;
        Tarq_sv_setpvn(targ, "", 0);
        while (Tarq_sv_gets(targ, fp, (I32)SvCUR(targ)))
            ;
        LEAVE;
        S_taint_read(NULL, targ);
        SvSETMAGIC(targ);
        SPAGAIN;
        XPUSHs(targ);
        PUTBACK;
    } else {
        for (;;) {
            SV *sv = Tarq_newSV(79);
            if (!Tarq_sv_gets(sv, fp, 0)) {
                SvREFCNT_dec(sv);
                break;
            }
            S_taint_read(NULL, sv);
            SvSETMAGIC(sv);
            SPAGAIN;
            XPUSHs(Tarq_sv_2mortal(sv));
            PUTBACK;
            if (SvLEN(sv) - SvCUR(sv) > 20)
                S_renew(sv, SvCUR(sv) + 1);
        }
    }
    Tarq_set_status_from_wait(Tarq_my_pclose(fp));
    return TQ_op->next;
}

/* glob EXPR, <*.c>: the next name (scalar context) or all of them, read
 * through the op's own handle with NUL as the record separator. */
OP *Tarq_pp_glob(OP *op)
{
    dSP;
    SV *const pattern = sp[-1];
    if (SvAMAGIC(pattern)) {
        PUTBACK;
        SV *res = Tarq_amagic_call(pattern, &TQ_sv_undef, 15, 9 /* unary, no right operand */);
        SPAGAIN;
        if (res) {
            SV *targ = PAD_SV(TQ_op->targ);
            Tarq_sv_setsv_flags(targ, res, SV_GMAGIC);
            SvSETMAGIC(targ);
            sp -= 2;
            XPUSHs(targ);
            PUTBACK;
            return TQ_op->next;
        }
    }
    ENTER;
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "glob");
    SAVESPTR(TQ_last_in_gv);
    TQ_last_in_gv = (GV *)POPs;
    PUTBACK;
    SAVESPTR(TQ_rs);
    TQ_rs = Tarq_sv_2mortal(Tarq_newSVpvn("\0", 1));
    OP *next = S_do_readline(TQ_op);
    LEAVE;
    return next;
}
