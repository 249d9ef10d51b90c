/* Placeholders for functions that later steps build (see pending.cpp), and
 * the declarations of those whose owner's header does not declare them
 * yet.  Each declaration goes when its owner's header has it. */
#ifndef TARQ_CORE_PENDING_H
#define TARQ_CORE_PENDING_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"

[[noreturn]] void Tarq_pending(const char *name);

/* Hashes and the shared key-string table. */
TQ_API void Tarq_hv_undef(HV *hv);
TQ_API void Tarq_hv_clear(HV *hv);
TQ_API void Tarq_hv_kill_backrefs(HV *hv);
TQ_API HEK *Tarq_share_hek(const char *str, I32 len, U32 hash);
TQ_API void Tarq_unshare_hek(HEK *hek);
/* Arrays. */
TQ_API void Tarq_av_undef(AV *av);
TQ_API AV *Tarq_newAV(void);
TQ_API void Tarq_av_push(AV *av, SV *val);
/* Code values. */
TQ_API void Tarq_cv_undef(CV *cv);
/* Scopes and calls. */
TQ_API void Tarq_push_scope(void);
TQ_API void Tarq_pop_scope(void);
TQ_API I32 Tarq_call_sv(SV *sv, I32 flags);
/* I/O. */
TQ_API bool Tarq_io_close(IO *io, bool not_implicit);
/* The exit path. */
TQ_API [[noreturn]] void Tarq_my_exit(U32 status);

#endif
