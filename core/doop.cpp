/* Helpers that several string op functions share.  So far: joining a
 * list of values into one string (join, and the joining of warn and die
 * arguments). */
#include "tarq/tarq.h"
#include "pending.h"

/* Joins the values in the stack slots after mark up to and including sp
 * into sv, with delim's string between them.  Runs get magic on every
 * piece and set magic on sv once.  Can die (magic, overloading, memory). */
void Tarq_do_join(SV *sv, SV *delim, SV **mark, SV **sp)
{
    SV **const first = mark + 1;
    const SSize_t items = sp - mark;
    STRLEN delimlen;
    (void)SvPV_const(delim, delimlen);
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);

    /* Presize the buffer from the pieces whose length is known without
     * running any code; the others grow it as they are appended. */
    if (items > 0) {
        STRLEN need = delimlen * (STRLEN)(items - 1) + (STRLEN)items;
        if (SvLEN(sv) < need) {
            for (SV **p = first; p <= sp; p++) {
                SV *piece = *p;
                if (piece && SvOK(piece) && !SvGMAGICAL(piece) && !SvAMAGIC(piece) && SvPOK(piece))
                    need += SvCUR(piece);
            }
            (void)SvGROW(sv, need + 1);
        }
    }

    Tarq_sv_setpvn(sv, "", 0);
    SvUTF8_off(sv);
    if (TQ_tainting && SvMAGICAL(sv)) {
        /* The taint mark is bit 0 of the length of the 't' magic. */
        if (MAGIC *mg = Tarq_mg_find(sv, 't'))
            mg->mg_len &= ~1;
    }

    if (items > 0) {
        Tarq_sv_catsv_flags(sv, *first, SV_GMAGIC);
        for (SV **p = first + 1; p <= sp; p++) {
            if (delimlen)
                Tarq_sv_catsv_flags(sv, delim, SV_GMAGIC);
            Tarq_sv_catsv_flags(sv, *p, SV_GMAGIC);
        }
    }
    SvSETMAGIC(sv);
}
