/* The magic handlers of the object system: @ISA changes reaching the
 * method resolution order, overloading-table invalidation, and the
 * dispatch of tied scalars, arrays and hashes to the methods of the class
 * they are tied to (in mg.cpp's terms: the 'I'/'i', 'A'/'a'/'c' and
 * 'q'/'P'/'p' records). */
#include "tarq/tarq.h"

/* ---- inheritance ------------------------------------------------------- */

/* A set of @ISA or of one of its elements.  An element set inside a list
 * assignment waits: the assignment reports the whole change at its end. */
int Tarq_magic_setisa(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (mg->mg_type == 'i' && (TQ_delaymagic & DM_ARRAY_ISA))
        return 0;
    return Tarq_magic_clearisa(nullptr, mg);
}

/* @ISA emptied (sv is the array) or changed (sv NULL): tells the class.
 * Can die (through the resolution order). */
int Tarq_magic_clearisa(SV *sv, MAGIC *mg)
{
    if (TQ_dirty)
        return 0;
    if (sv)
        Tarq_av_clear((AV *)sv);
    GV *gv = nullptr;
    if (mg->mg_obj && SvTYPE(mg->mg_obj) == SVt_PVGV) {
        gv = (GV *)mg->mg_obj;
    } else if (mg->mg_obj) {
        MAGIC *isa = Tarq_mg_find(mg->mg_obj, 'I');
        if (isa && isa->mg_obj && SvTYPE(isa->mg_obj) == SVt_PVGV)
            gv = (GV *)isa->mg_obj;
    }
    if (gv && isGV_with_GP(gv) && GvSTASH(gv) && HvNAME_HEK(GvSTASH(gv)))
        Tarq_mro_isa_changed_in(GvSTASH(gv));
    return 0;
}

/* ---- overloading --------------------------------------------------------- */

/* Free of a stash's overload table ('c'): releases its entries. */
int Tarq_magic_freeovrld(SV *sv, MAGIC *mg)
{
    (void)sv;
    struct overload_table *amtp = (struct overload_table *)mg->mg_ptr;
    if (amtp && (amtp->flags & OVL_HAS_TABLE)) {
        for (int i = 1; i < NofAMmeth; i++) {
            CV *const cv = amtp->table[i];
            if (cv) {
                amtp->table[i] = nullptr;
                SvREFCNT_dec((SV *)cv);
            }
        }
    }
    return 0;
}
