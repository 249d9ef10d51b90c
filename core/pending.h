/* Placeholders for functions that later steps build (see pending.cpp). */
#ifndef TARQ_CORE_PENDING_H
#define TARQ_CORE_PENDING_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

[[noreturn]] void Tarq_pending(const char *name);

#include "tarq/types.h"

/* Warning checks and categorised warnings, declared here until the
 * errors-and-warnings component declares them in its public header. */
TQ_API bool Tarq_ckwarn(U32 packed_id);
TQ_API bool Tarq_ckwarn_d(U32 packed_id);
TQ_API void Tarq_warner(U32 packed_id, const char *pat, ...) TQ_PRINTF(2, 3);

#endif
