/* Core-internal interface of the formatted-output engine. */
#ifndef TARQ_CORE_SV_PRINTF_H
#define TARQ_CORE_SV_PRINTF_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/types.h"

/* The float buffer shared by every floating-point conversion; it grows on
 * demand and is never shrunk. */
extern char *TQ_efloatbuf;
extern STRLEN TQ_efloatsize;

/* A hook that receives the engine's warnings (category and finished
 * text) in place of the warning machinery, for unit tests.  NULL, the
 * default, sends them through the warning checks.  Returns the previous
 * hook. */
/* A constant pattern of sprintf read once into its conversions (see
 * sprintf_op).  Tarq_fmt_cache_build gives NULL for a pattern with a
 * conversion whose text is at fault (those keep the general path, which
 * reports them).  Tarq_sv_vcatpvfn_cached formats as Tarq_sv_vcatpvfn in
 * value mode does, taking the conversions from the cache built from pat. */
struct fmt_cache;
fmt_cache *Tarq_fmt_cache_build(const char *pat, STRLEN patlen);
void Tarq_fmt_cache_free(fmt_cache *cache);
void Tarq_sv_vcatpvfn_cached(SV *sv, const char *pat, STRLEN patlen, SV **svargs, I32 svmax, const fmt_cache *cache);
/* Tarq_do_sprintf with sarg[0]'s cache (NULL: the general path). */
void Tarq_do_sprintf_cached(SV *sv, I32 len, SV **sarg, const fmt_cache *fmt);

typedef void (*printf_warn_hook_t)(U32 id, const char *msg, STRLEN len);
printf_warn_hook_t printf_set_warn_hook(printf_warn_hook_t hook);

#endif
