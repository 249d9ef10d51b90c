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
typedef void (*printf_warn_hook_t)(U32 id, const char *msg, STRLEN len);
printf_warn_hook_t printf_set_warn_hook(printf_warn_hook_t hook);

#endif
