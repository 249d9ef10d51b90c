/*
 * Locale ordering of values: collation keys, each cached in the value's
 * 'o' magic with the collation generation it was made under, compared
 * first; keys that compare equal fall back to the plain string order
 * (Tarq_sv_cmp), so that strings collating alike are still ordered.
 */
#include "tarq/tarq.h"

#include <cstring>

I32 Tarq_sv_cmp_locale(SV *sv1, SV *sv2)
{
    if (TQ_collation_standard)
        return Tarq_sv_cmp(sv1, sv2);
    STRLEN n1 = 0, n2 = 0;
    const char *k1 = sv1 ? Tarq_sv_collxfrm(sv1, &n1) : NULL;
    const char *k2 = sv2 ? Tarq_sv_collxfrm(sv2, &n2) : NULL;
    if (!k1 || !n1)
        return (k2 && n2) ? -1 : Tarq_sv_cmp(sv1, sv2);
    if (!k2 || !n2)
        return 1;
    int r = memcmp(k1, k2, n1 < n2 ? n1 : n2);
    if (r)
        return r < 0 ? -1 : 1;
    return Tarq_sv_cmp(sv1, sv2);
}

char *Tarq_sv_collxfrm(SV *sv, STRLEN *nxp)
{
    MAGIC *mg = (SvMAGICAL(sv) && SvTYPE(sv) >= SVt_PVMG) ? Tarq_mg_find(sv, 'o') : NULL;
    if (!mg || !mg->mg_ptr || *(U32 *)mg->mg_ptr != TQ_collation_ix) {
        if (mg) {
            Safefree(mg->mg_ptr);
            mg->mg_ptr = NULL;
        }
        STRLEN len, xlen = 0;
        const char *s = SvPV(sv, len);
        char *key = Tarq_mem_collxfrm(s, len, &xlen);
        if (key) {
            if (!mg)
                mg = Tarq_sv_magicext(sv, NULL, 'o', &TQ_vtbl_collxfrm, NULL, 0);
            mg->mg_ptr = key;
            mg->mg_len = (I32)xlen;
        } else if (mg) {
            mg->mg_ptr = NULL;
            mg->mg_len = -1;
        }
    }
    if (mg && mg->mg_ptr) {
        *nxp = (STRLEN)mg->mg_len;
        return mg->mg_ptr + sizeof(U32);
    }
    *nxp = 0;
    return NULL;
}

/* Set magic of 'o': the value changed, its collation key is stale. */
int Tarq_magic_setcollxfrm(SV *sv, MAGIC *mg)
{
    (void)sv;
    Safefree(mg->mg_ptr);
    mg->mg_ptr = NULL;
    mg->mg_len = -1;
    return 0;
}
