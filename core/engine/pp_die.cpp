/* The warn and die operators.
 *
 * Both turn their operands into one message: several operands are joined
 * without a separator in the op's target, one is taken as it is.  An
 * empty message falls back on the pending error in $@ (marked
 * "\t...caught" by warn, "\t...propagated" by die, the mark staying in
 * $@), and on a fixed text when that is empty too.  The message then goes
 * to the interpreter's warning or fatal-error service, which adds the
 * location unless the text ends in a newline, runs the __WARN__ or
 * __DIE__ hook and, for die, unwinds to the innermost eval.  die with a
 * single reference raises that reference itself: it is put into $@ and
 * the error is raised with no message, so the catching eval leaves the
 * reference (an exception object) in $@. */
#include "tarq/tarq.h"
#include "tarq/tarqvars.h"
#include "pending.h"

#include <string.h>

/* $@, created and upgraded to hold a string when needed; NULL before its
 * glob exists.  Borrowed. */
static SV *S_errsv_pv(void)
{
    SV *err = Tarq_errsv();
    if (err && SvTYPE(err) < SVt_PV)
        Tarq_sv_upgrade(err, SVt_PV);
    return err;
}

/* The file name of the running statement: the string of its file glob. */
static const char *S_curfile(void)
{
    const COP *cop = TQ_curcop;
    GV *gv = cop ? cop->filegv : NULL;
    SV *name = gv && GvGP(gv) ? GvSV(gv) : NULL;
    return name && SvPOK(name) ? SvPVX(name) : "";
}

/* Appends a suffix to $@ when it holds a non-empty string (no reference:
 * the text of an object stays its own). */
static bool S_mark_error(SV *err, const char *suffix, STRLEN len)
{
    if (!err || SvROK(err))
        return false;
    STRLEN cur;
    (void)SvPV_const(err, cur);
    if (!cur)
        return false;
    Tarq_sv_catpvn_flags(err, suffix, len, SV_GMAGIC);
    SvSETMAGIC(err);
    return true;
}

OP *Tarq_pp_warn(OP *op)
{
    dSP;
    dMARK;
    SV *msg;
    STRLEN len = 0;
    if (sp - mark > 1) {
        SV *const targ = PAD_SV(TQ_op->targ);
        PUTBACK;
        const SSize_t mark_ix = mark - TQ_stack_base;
        Tarq_do_join(targ, &TQ_sv_no, mark, sp);
        msg = targ;
        sp = mark = TQ_stack_base + mark_ix; /* the pieces' magic may move the stack */
    } else if (sp == mark) {
        msg = &TQ_sv_no;
    } else {
        msg = *sp--;
    }
    if (SvROK(msg))
        len = 1;
    else
        (void)SvPV_const(msg, len);
    if (!len) {
        SV *const err = S_errsv_pv();
        if (err) {
            if (SvROK(err))
                len = 1;
            else
                S_mark_error(err, "\t...caught", 10);
            if (!len)
                (void)SvPV_const(err, len);
            msg = err;
        }
    }
    if (!len)
        msg = Tarq_newSVpvn_flags("Warning: something's wrong", 26, SVs_TEMP);
    PUTBACK;
    Tarq_warn("%-p", (void *)msg);
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}

/* Calls the PROPAGATE method of the object in $@ with the object, the file
 * and the line of the running statement, as an eval that keeps the
 * pending error; its scalar result becomes $@.  Can die only for lack of
 * memory (the method's own errors are kept out of $@, and an undefined
 * result keeps the exception it was given). */
static void S_propagate(SV *err)
{
    HV *const stash = SvSTASH(SvRV(err));
    GV *const gv = Tarq_gv_fetchmethod_autoload(stash, "PROPAGATE", 1);
    if (!gv)
        return;
    SV *const file = Tarq_sv_2mortal(Tarq_newSVpv(S_curfile(), 0));
    SV *const line = Tarq_sv_2mortal(Tarq_newSViv(TQ_curcop ? (IV)TQ_curcop->line : 0));
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 3);
    PUSHs(err);
    PUSHs(file);
    PUSHs(line);
    PUTBACK;
    const I32 count = Tarq_call_sv((SV *)GvCV(gv), G_SCALAR | G_EVAL | G_KEEPERR);
    SPAGAIN;
    SV *const result = count > 0 ? *sp-- : &TQ_sv_undef;
    PUTBACK;
    /* The result may be (or hold) the old object: copy it before the
     * temporaries of the call go. */
    SV *const keep = Tarq_newSVsv(result);
    FREETMPS;
    LEAVE;
    /* A PROPAGATE that died (or gave nothing) leaves the pending
     * exception as it was rather than losing it to undef. */
    if (SvOK(keep)) {
        sv_setsv(err, keep);
        SvSETMAGIC(err);
    }
    SvREFCNT_dec(keep);
}

OP *Tarq_pp_die(OP *op)
{
    dSP;
    dMARK;
    SV *msg;
    STRLEN len = 0;
    const bool several = sp - mark != 1;
    if (several) {
        SV *const targ = PAD_SV(TQ_op->targ);
        PUTBACK;
        const SSize_t mark_ix = mark - TQ_stack_base;
        Tarq_do_join(targ, &TQ_sv_no, mark, sp);
        msg = targ;
        mark = TQ_stack_base + mark_ix; /* the pieces' magic may move the stack */
        sp = mark + 1;
        *sp = targ;
    } else {
        msg = *sp;
    }
    PUTBACK;
    if (!SvROK(msg))
        (void)SvPV_const(msg, len);
    if (!len) {
        SV *const err = S_errsv_pv();
        if (err) {
            if (several ? SvROK(err) : SvROK(msg)) {
                if (!several) {
                    if (err != msg)
                        sv_setsv(err, msg);
                } else if (Tarq_sv_isobject(err)) {
                    S_propagate(err);
                }
                /* $@ itself is the exception. */
                Tarq_vcroak(NULL, NULL);
            }
            if (S_mark_error(err, "\t...propagated", 14) || SvOK(err)) {
                msg = err;
                (void)SvPV_const(msg, len);
            }
        }
    }
    if (!len)
        msg = Tarq_newSVpvn_flags("Died", 4, SVs_TEMP);
    Tarq_die("%-p", (void *)msg);
}
