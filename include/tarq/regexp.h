/* Compiled patterns.  A pattern is a value of kind REGEXP whose body is a
 * struct regexp: the value model's shared body fields first (so that the
 * string, magic and stash of a pattern value sit where every other scalar
 * has them), then the pattern's own fields.  Only that prefix and an
 * opaque tail are declared here for now; the pattern engine defines the
 * rest of the record. */
#ifndef TARQ_REGEXP_H
#define TARQ_REGEXP_H

#include "tarq/sv.h"

struct regexp {
    _XPVMG_HEAD;
    const reg_engine *engine; /* the engine table that compiled it */
    void *pprivate;           /* the engine's own data */
};

/* Frees a pattern's own data (the value's string is freed separately). */
TQ_API void Tarq_pregfree2(REGEXP *rx);

#endif
