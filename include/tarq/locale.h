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

/* The user's numeric locale name (NULL for none), and the collation
 * state: the locale name, a counter bumped at every change (stored in
 * each collation key), whether it is "C", and the strxfrm size model
 * (base + mult * length). */
TQ_API char *TQ_numeric_name;
TQ_API char *TQ_collation_name;
TQ_API U32 TQ_collation_ix;
TQ_API bool TQ_collation_standard;
TQ_API STRLEN TQ_collxfrm_base;
TQ_API STRLEN TQ_collxfrm_mult;
TQ_API I8 TQ_utf8cache; /* -1: the UTF-8 position cache checks itself */

/* Locale start-up: 1 when the environment's locale was set, 0 when it
 * fell back to "C", -1 when even that failed; printwarn asks for the
 * failure report (above 1 even when TARQ_BADLANG is 0). */
TQ_API int Tarq_init_i18nl10n(int printwarn);
/* Record a character-type, collation or numeric locale (NULL: none). */
TQ_API void Tarq_new_ctype(const char *newctype);
TQ_API void Tarq_new_collate(const char *newcoll);
TQ_API void Tarq_new_numeric(const char *newnum);
TQ_API void Tarq_set_numeric_radix(void);
/* The collation key of a string: a new buffer (the caller frees it), its
 * length without the 4-byte index prefix in *xlen; NULL on failure. */
TQ_API char *Tarq_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen);

#endif
