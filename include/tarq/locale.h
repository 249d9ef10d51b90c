/* Locale state that the number parser and the formatter read: whether the
 * numeric category is the standard "C" one or the user's, and the user's
 * radix string.  LC_NUMERIC stays "C" except around number formatting and
 * parsing under `use locale`. */
#ifndef TARQ_LOCALE_H
#define TARQ_LOCALE_H

#include "tarq/types.h"

TQ_API bool TQ_numeric_standard; /* LC_NUMERIC is currently "C" */
TQ_API bool TQ_numeric_local;    /* LC_NUMERIC is currently the user's locale */
TQ_API SV *TQ_numeric_radix_sv;  /* the user's radix string, NULL when it is "." */

/* Switch LC_NUMERIC to "C" or to the user's numeric locale. */
TQ_API void Tarq_set_numeric_standard(void);
TQ_API void Tarq_set_numeric_local(void);

/* Locale start-up (printwarn: report a locale that cannot be set); 0 when
 * the environment's locale failed and "C" is used, 1 when it was set, 2
 * when a fallback was used. */
TQ_API int Tarq_init_i18nl10n(int printwarn);

#endif
