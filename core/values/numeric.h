/* Core-internal interface of number parsing. */
#ifndef TARQ_CORE_NUMERIC_H
#define TARQ_CORE_NUMERIC_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/types.h"

/* A hook that receives the warnings of the digit-string parsers in place
 * of the warning machinery: the category, whether it is a default-on
 * warning, and the finished text.  Unit tests install one to see the
 * warnings; NULL (the default) sends them through the warning checks.
 * Returns the previous hook. */
typedef void (*numeric_warn_hook_t)(U32 id, bool default_on, const char *msg);
numeric_warn_hook_t numeric_set_warn_hook(numeric_warn_hook_t hook);

#endif
