/* Magic (the signal code is in mg_sig.cpp).  So far the least of magic
 * records that hashes need: the general attach, the lookup by letter, the recomputation of a value's magic flags, clearing and
 * freeing a chain; and the table of the arrays' '@' record.  The other
 * callback tables and their dispatch come with the magic framework. */
#include "tarq/tarq.h"

/* The first record of that letter on the chain, or NULL (also for NULL or
 * a value below PVMG). */
MAGIC *Tarq_mg_find(const SV *sv, int type)
{
    if (!sv || SvTYPE(sv) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == type)
            return mg;
    return nullptr;
}

/* Recomputes the get, set and other-magic flags from the chain. */
void Tarq_mg_magical(SV *sv)
{
    SvMAGICAL_off(sv);
    MAGIC *mg = SvTYPE(sv) >= SVt_PVMG ? SvMAGIC(sv) : nullptr;
    if (!mg)
        return;
    for (; mg; mg = mg->mg_moremagic) {
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (!vtbl)
            continue;
        if (vtbl->svt_get && !(mg->mg_flags & MGf_GSKIP))
            SvGMAGICAL_on(sv);
        if (vtbl->svt_set)
            SvSMAGICAL_on(sv);
        if (vtbl->svt_clear)
            SvRMAGICAL_on(sv);
    }
    if (!(SvFLAGS(sv) & (SVs_GMG | SVs_SMG)))
        SvRMAGICAL_on(sv);
}

/* Attaches a new record at the head of the chain and returns it; never
 * refuses and never looks for an existing record.  The object gains a
 * reference unless it is the value itself; a positive name length stores a
 * private copy of the name, HEf_SVKEY a counted key value. */
MAGIC *Tarq_sv_magicext(SV *sv, SV *obj, int how, const MagicVtbl *vtable, const char *name, I32 namlen)
{
    if (SvTYPE(sv) < SVt_PVMG)
        Tarq_sv_upgrade(sv, SVt_PVMG);
    MAGIC *mg;
    Newxz(mg, 1, MAGIC);
    mg->mg_moremagic = SvMAGIC(sv);
    SvMAGIC_set(sv, mg);
    if (!obj || obj == sv || how == '#' || how == ':') {
        mg->mg_obj = obj;
    } else {
        mg->mg_obj = SvREFCNT_inc(obj);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    mg->mg_type = (char)how;
    mg->mg_len = namlen;
    if (name) {
        if (namlen > 0)
            mg->mg_ptr = Tarq_savepvn(name, (size_t)namlen);
        else if (namlen == HEf_SVKEY)
            mg->mg_ptr = (char *)SvREFCNT_inc((SV *)name);
        else
            mg->mg_ptr = (char *)name;
    }
    mg->mg_virtual = (MagicVtbl *)vtable;
    Tarq_mg_magical(sv);
    if (SvGMAGICAL(sv))
        SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK);
    return mg;
}

/* Runs every clear callback along the chain (the successor is taken before
 * each call).  The save-and-restore of the magic flags around the calls
 * comes with the magic framework.  Returns 0. */
int Tarq_mg_clear(SV *sv)
{
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_clear)
            vtbl->svt_clear(sv, mg);
    }
    return 0;
}

/* Frees the whole chain: free callbacks, owned names, counted objects.
 * Returns 0; the value is left without magic flags. */
int Tarq_mg_free(SV *sv)
{
    MAGIC *mg = SvMAGIC(sv);
    while (mg) {
        MAGIC *const next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_free)
            vtbl->svt_free(sv, mg);
        if (mg->mg_type != 'g' && mg->mg_ptr) {
            if (mg->mg_len > 0 || mg->mg_type == 'w')
                Safefree(mg->mg_ptr);
            else if (mg->mg_len == HEf_SVKEY)
                SvREFCNT_dec((SV *)mg->mg_ptr);
        }
        if (mg->mg_flags & MGf_REFCOUNTED)
            SvREFCNT_dec(mg->mg_obj);
        Safefree(mg);
        SvMAGIC_set(sv, next);
        mg = next;
    }
    SvMAGICAL_off(sv);
    return 0;
}

/* The highest index of a magical aggregate: the first record with a len
 * callback answers (a signed 32-bit index: a tied array's FETCHSIZE - 1);
 * without one an array answers its fill.  Dies "Size magic not
 * implemented" for anything else.  (The callback runs without the value's
 * magic being saved around it: that protection comes with the framework.) */
SSize_t Tarq_mg_size(SV *sv)
{
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_len)
            return (SSize_t)(I32)vtbl->svt_len(sv, mg);
    }
    if (SvTYPE(sv) == SVt_PVAV)
        return AvFILLp((AV *)sv);
    Tarq_croak("Size magic not implemented");
}

/* Interpreter state the set callbacks read. */
U16 TQ_delaymagic = 0;

MagicVtbl TQ_vtbl_arylen_p = {
    .svt_free = Tarq_magic_freearylen_p,
};

/* Freeing an array's '@' record: its $#array value must no longer point
 * at the array (unless everything is being freed anyway).  Returns 0. */
int Tarq_magic_freearylen_p(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (!TQ_in_clean_all && mg->mg_obj) {
        MAGIC *arylen = Tarq_mg_find(mg->mg_obj, '#');
        if (arylen)
            arylen->mg_obj = nullptr;
    }
    return 0;
}
