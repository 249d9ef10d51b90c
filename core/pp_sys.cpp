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

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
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
OP *Tarq_pp_print(void)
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
        for (++mark; mark <= sp; ++mark) {
            if (!Tarq_do_print(*mark, fp))
                goto just_say_no;
            if (with_ofs && mark < sp) {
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

/* The context of the current op, or of the enclosing block when the op
 * does not state it. */
static inline I32 S_gimme(void)
{
    const I32 g = TQ_op->flags & OPf_WANT;
    return g ? g : Tarq_block_gimme();
}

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

/* The line reader behind <FH>, readline, $x .= <FH> and globs: reads one
 * record (scalar context) or all of them (list context) from
 * TQ_last_in_gv.  Can die (magic, a tied READLINE, fatal warnings). */
static OP *S_do_readline(void)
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
OP *Tarq_pp_readline(void)
{
    dSP;
    SV *top = TOPs;
    if (SvAMAGIC(top)) {
        PUTBACK;
        SV *res = Tarq_amagic_call(top, &TQ_sv_undef, 15, 9 /* unary, no right operand */);
        SPAGAIN;
        if (res) {
            SV *targ = PAD_SV(TQ_op->targ);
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
            Tarq_pp_rv2gv();
            SPAGAIN;
            TQ_last_in_gv = (GV *)POPs;
        }
    }
    PUTBACK;
    return S_do_readline();
}

/* $x .= <FH>: reads from the op's own glob, appending to the target. */
OP *Tarq_pp_rcatline(void)
{
    TQ_last_in_gv = (GV *)cSVOPx_sv(TQ_op);
    return S_do_readline();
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
OP *Tarq_pp_open(void)
{
    dSP;
    dMARK;
    dORIGMARK;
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
OP *Tarq_pp_close(void)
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
OP *Tarq_pp_fileno(void)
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
OP *Tarq_pp_binmode(void)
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
OP *Tarq_pp_eof(void)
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
OP *Tarq_pp_tell(void)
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
OP *Tarq_pp_sysseek(void)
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
__attribute__((weak)) OP *Tarq_pp_rv2gv(void)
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
                if (TQ_op->targ) {
                    SV *namesv = PAD_SV(TQ_op->targ);
                    name = SvPV_const(namesv, len);
                }
                GV *gv = (GV *)Tarq_newSV(0);
                Tarq_gv_init(gv, TQ_curcop ? TQ_curcop->stash : NULL, name, len, 0);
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
OP *Tarq_pp_prtf(void)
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
OP *Tarq_pp_getc(void)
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
    SvSETMAGIC(targ);
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* select [HANDLE]: the previous default output handle, by its full name
 * while that still finds it, else as a reference to its glob. */
OP *Tarq_pp_select(void)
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

/* system LIST / system PROGRAM LIST: runs the command in a child and
 * waits; the result is $? (-1 when it could not be started).  Can die
 * (taint checks, a short errno record). */
OP *Tarq_pp_system(void)
{
    dSP;
    dMARK;
    dORIGMARK;
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "system");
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
            size_t got = 0;
            while (got < sizeof errkid) {
                const ssize_t n = read(pp[0], (char *)&errkid + got, sizeof errkid - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += (size_t)n;
            }
            close(pp[0]);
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
OP *Tarq_pp_exec(void)
{
    dSP;
    dMARK;
    dORIGMARK;
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "exec");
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
OP *Tarq_pp_fork(void)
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
OP *Tarq_pp_wait(void)
{
    dSP;
    PUTBACK;
    const I32 r = S_wait(-1, 0);
    return S_push_int(TQ_stack_sp, r);
}

/* waitpid PID, FLAGS. */
OP *Tarq_pp_waitpid(void)
{
    dSP;
    const int flags = (int)SvIV(*sp);
    const pid_t pid = (pid_t)SvIV(sp[-1]);
    sp -= 2;
    PUTBACK;
    const I32 r = S_wait(pid, flags);
    return S_push_int(sp, r);
}

OP *Tarq_pp_getppid(void)
{
    dSP;
    return S_push_int(sp, (IV)getppid());
}

/* getpgrp [PID]. */
OP *Tarq_pp_getpgrp(void)
{
    dSP;
    pid_t pid = 0;
    if (S_maxarg() && (TQ_op->flags & OPf_KIDS))
        pid = (pid_t)SvIV(POPs);
    return S_push_int(sp, (IV)getpgid(pid));
}

/* setpgrp [PID [, PGRP]]: 1 or 0. */
OP *Tarq_pp_setpgrp(void)
{
    dSP;
    pid_t pid = 0, pgrp = 0;
    const int n = S_maxarg();
    if (n >= 2)
        pgrp = (pid_t)SvIV(POPs);
    if (n >= 1)
        pid = (pid_t)SvIV(POPs);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "setpgrp");
    return S_push_int(sp, setpgid(pid, pgrp) >= 0);
}

/* getpriority WHICH, WHO. */
OP *Tarq_pp_getpriority(void)
{
    dSP;
    const int who = (int)SvIV(POPs);
    const int which = (int)SvIV(POPs);
    errno = 0;
    return S_push_int(sp, getpriority((__priority_which_t)which, (id_t)who));
}

/* setpriority WHICH, WHO, PRIORITY: 1 or 0. */
OP *Tarq_pp_setpriority(void)
{
    dSP;
    const int niceval = (int)SvIV(POPs);
    const int who = (int)SvIV(POPs);
    const int which = (int)SvIV(POPs);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "setpriority");
    return S_push_int(sp, setpriority((__priority_which_t)which, (id_t)who, niceval) >= 0);
}
