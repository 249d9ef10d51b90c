/* Extension records owned by blessed objects.  An object that wraps a C
 * record is a reference whose referent holds the record's address as an
 * integer; the address alone proves nothing (any integer can be blessed),
 * so the record is also attached to the referent as extension magic of
 * the module's own callback table.  A record is found only through that
 * magic: a forged object, or one whose record was released, has none.
 * Included by tarq.h. */
#ifndef TARQ_XSRECORD_H
#define TARQ_XSRECORD_H

#include "tarq/types.h"

/* Attaches rec to the referent sv under the table vtbl (its svt_free, when
 * set, releases the record when the referent is freed). */
static inline void Tarq_xs_record_attach(SV *sv, const MagicVtbl *vtbl, void *rec)
{
    Tarq_sv_magicext(sv, NULL, '~', vtbl, (const char *)rec, 0);
}

/* The magic record that holds the record of table vtbl on sv, or NULL. */
static inline MAGIC *Tarq_xs_record_magic(SV *sv, const MagicVtbl *vtbl)
{
    if (SvTYPE(sv) < SVt_PVMG)
        return NULL;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == '~' && mg->mg_virtual == vtbl)
            return mg;
    return NULL;
}

/* The live record of table vtbl on sv, or NULL. */
static inline void *Tarq_xs_record(SV *sv, const MagicVtbl *vtbl)
{
    MAGIC *mg = Tarq_xs_record_magic(sv, vtbl);
    return mg ? (void *)mg->mg_ptr : NULL;
}

/* Detaches the record from sv without releasing it and clears the
 * address the referent shows; returns the record (NULL when none). */
static inline void *Tarq_xs_record_detach(SV *sv, const MagicVtbl *vtbl)
{
    MAGIC *mg = Tarq_xs_record_magic(sv, vtbl);
    if (!mg)
        return NULL;
    void *rec = mg->mg_ptr;
    mg->mg_ptr = NULL;
    if (SvIOK(sv) && !SvREADONLY(sv))
        SvIV_set(sv, 0);
    return rec;
}

#endif
