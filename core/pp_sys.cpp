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

#include <errno.h>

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
