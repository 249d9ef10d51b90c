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


/* The callbacks of a magic record. */
struct MagicVtbl {
    int (*svt_get)(SV *sv, MAGIC *mg);
    int (*svt_set)(SV *sv, MAGIC *mg);
    U32 (*svt_len)(SV *sv, MAGIC *mg);
    int (*svt_clear)(SV *sv, MAGIC *mg);
    int (*svt_free)(SV *sv, MAGIC *mg);
    int (*svt_copy)(SV *sv, MAGIC *mg, SV *nsv, const char *name, I32 namlen);
    int (*svt_dup)(MAGIC *mg, void *param);
    int (*svt_local)(SV *nsv, MAGIC *mg);
};

/* The record behind 'U' magic: get and set functions called with (index,
 * value), and the index passed back to them. */
struct ufuncs {
    I32 (*uf_val)(IV index, SV *sv);
    I32 (*uf_set)(IV index, SV *sv);
    IV uf_index;
};
typedef struct ufuncs UserFuncs;

/* Dispatch (the magic framework). */
TQ_API int Tarq_mg_get(SV *sv);
TQ_API int Tarq_mg_set(SV *sv);
TQ_API int Tarq_mg_free(SV *sv);
TQ_API MAGIC *Tarq_mg_find(const SV *sv, int type);
TQ_API int Tarq_mg_clear(SV *sv);
TQ_API int Tarq_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
TQ_API void Tarq_mg_localize(SV *sv, SV *nsv, bool setmagic);
TQ_API void Tarq_mg_magical(SV *sv);
/* Attaching and removing records. */
TQ_API MAGIC *Tarq_sv_magicext(SV *sv, SV *obj, int how, const MagicVtbl *vtable, const char *name,
                               I32 namlen);
TQ_API void Tarq_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
TQ_API int Tarq_sv_unmagic(SV *sv, int type);
/* Weak references: drop sv from the back-reference list of tsv; detach
 * every referrer listed in av when tsv is destroyed. */
TQ_API int Tarq_sv_kill_backrefs(SV *sv, AV *av);
TQ_API void Tarq_sv_del_backref(SV *tsv, SV *sv);

/* Handlers of the hash magic that hashes call directly. */
TQ_API int Tarq_magic_getuvar(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_existspack(SV *sv, const MAGIC *mg);
TQ_API int Tarq_magic_nextpack(SV *sv, MAGIC *mg, SV *key);
TQ_API SV *Tarq_magic_scalarpack(HV *hv, MAGIC *mg);

/* '@' on an array: holds its $#array value and its iterator. */
TQ_API MagicVtbl TQ_vtbl_arylen_p;
TQ_API int Tarq_magic_freearylen_p(SV *sv, MAGIC *mg);

/* The highest index of a magical aggregate (a tied array's FETCHSIZE - 1). */
TQ_API SSize_t Tarq_mg_size(SV *sv);

/* Set while a list assignment runs; set callbacks then only record what
 * is pending (DM_* bits) for the assignment to apply at its end. */
TQ_API U16 TQ_delaymagic;
#define DM_UID 0x003
#define DM_RUID 0x001
#define DM_EUID 0x002
#define DM_ARRAY_ISA 0x004
#define DM_GID 0x030
#define DM_RGID 0x010
#define DM_EGID 0x020
#define DM_DELAY 0x100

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
