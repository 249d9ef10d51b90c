/* Hash lookups the hot paths run inline. */
#ifndef TARQ_HV_INLINE_H
#define TARQ_HV_INLINE_H

#include "tarq/tarq.h"

/* The value slot of an existing key of a plain hash, found by the shared
 * key record a constant key string points into; NULL when the key is no
 * such string or the hash is not searched this way (a miss here may still
 * be a hit of the general lookup).  Borrowed; calls nothing. */
static inline SV **S_helem_shared(HV *hv, SV *keysv)
{
    if (!((SvFLAGS(keysv) & (SVf_READONLY | SVf_FAKE | SVp_POK)) == (SVf_READONLY | SVf_FAKE | SVp_POK) &&
          SvTYPE(keysv) <= SVt_PVMG && SvLEN(keysv) == 0) ||
        SvTYPE(hv) != SVt_PVHV || SvMAGICAL(hv) || !HvARRAY(hv))
        return NULL;
    const HEK *const hek = (const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE);
    for (HE *e = HvARRAY(hv)[HEK_HASH(hek) & (U32)HvMAX(hv)]; e; e = HeNEXT(e))
        if (HeKEY_hek(e) == hek)
            return HeVAL(e) != &TQ_sv_placeholder && HeVAL(e) != &TQ_sv_undef ? &HeVAL(e) : NULL;
    return NULL;
}

/* The value slot of a byte key in a plain hash, created undefined when
 * missing; NULL where the general lookup must decide (core/values/hv.cpp). */
SV **Tarq_hv_lvalue_plain(HV *hv, const char *key, STRLEN klen, U32 hash);

#endif
