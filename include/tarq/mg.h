/* Magic: the record chain that attaches hooks to a value.  Only the
 * record, its flags and the functions the value core calls are declared
 * so far; the callback tables and their dispatch come with the magic
 * framework. */
#ifndef TARQ_MG_H
#define TARQ_MG_H

#include <signal.h>

#include "tarq/types.h"

/* One magic record of a value's chain (newest first). */
struct magic {
    MAGIC *mg_moremagic;   /* next record */
    MagicVtbl *mg_virtual; /* callbacks, or NULL */
    U16 mg_private;        /* the handler's own word */
    char mg_type;          /* the type letter */
    U8 mg_flags;           /* MGf_* */
    I32 mg_len;            /* > 0 owned name copy; HEf_SVKEY a value */
    SV *mg_obj;            /* associated object (counted with MGf_REFCOUNTED) */
    char *mg_ptr;          /* name, or the handler's data */
};

#define MGf_TAINTEDDIR 0x01
#define MGf_MINMATCH 0x01
#define MGf_REFCOUNTED 0x02
#define MGf_GSKIP 0x04
#define MGf_COPY 0x08
#define MGf_DUP 0x10
#define MGf_LOCAL 0x20


/* Dispatch (the magic framework). */
TQ_API int Tarq_mg_get(SV *sv);
TQ_API int Tarq_mg_set(SV *sv);
TQ_API int Tarq_mg_free(SV *sv);
TQ_API MAGIC *Tarq_mg_find(const SV *sv, int type);
/* Attaching and removing records. */
TQ_API void Tarq_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
TQ_API int Tarq_sv_unmagic(SV *sv, int type);
/* Weak references: drop sv from the back-reference list of tsv. */
TQ_API void Tarq_sv_del_backref(SV *tsv, SV *sv);

#define SvGETMAGIC(sv) ((void)(SvGMAGICAL(sv) && Tarq_mg_get(sv)))
#define SvSETMAGIC(sv) ((void)(SvSMAGICAL(sv) && Tarq_mg_set(sv)))

/* ---- deferred signals ---- */

/* Number of deliveries counted since the last dispatch; non-zero means a
 * dispatch is due.  Written by signal handlers, hence volatile. */
TQ_API volatile sig_atomic_t TQ_sig_pending;

/* Runs the handlers of every pending signal and resets TQ_sig_pending.
 * Callers test TQ_sig_pending first.  Can die (a handler may). */
TQ_API void Tarq_despatch_signals(void);

#endif
