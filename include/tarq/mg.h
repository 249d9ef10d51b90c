/* Magic: the record chain that attaches hooks to a value, the callback
 * tables of the type letters, the dispatch around reads, writes and the
 * other events of a magical value, and weak references (whose referents
 * keep a back-reference list in a '<' record or in the hash's auxiliary
 * record). */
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
/* pos(): a non-empty match of a pattern with a \G after its start ended
 * here; the next match must end past it */
#define MGf_MATCHEND 0x40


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

/* Attaching and weak references (the rest of the value model's part). */
TQ_API SV *Tarq_sv_rvweaken(SV *sv);
TQ_API void Tarq_sv_add_backref(SV *tsv, SV *sv);
/* The length of a magical scalar (its len callback, else its string). */
TQ_API U32 Tarq_mg_length(SV *sv);
/* The static table numbered n for extensions, or NULL. */
TQ_API MagicVtbl *Tarq_get_vtbl(int vtbl_id);

/* The static callback tables, one per type letter (never modified). */
TQ_API MagicVtbl TQ_vtbl_sv, TQ_vtbl_env, TQ_vtbl_envelem, TQ_vtbl_sig, TQ_vtbl_sigelem, TQ_vtbl_pack,
    TQ_vtbl_packelem, TQ_vtbl_dbline, TQ_vtbl_isa, TQ_vtbl_isaelem, TQ_vtbl_arylen, TQ_vtbl_mglob,
    TQ_vtbl_nkeys, TQ_vtbl_taint, TQ_vtbl_substr, TQ_vtbl_vec, TQ_vtbl_pos, TQ_vtbl_bm, TQ_vtbl_fm,
    TQ_vtbl_uvar, TQ_vtbl_defelem, TQ_vtbl_regexp, TQ_vtbl_regdata, TQ_vtbl_regdatum, TQ_vtbl_amagic,
    TQ_vtbl_amagicelem, TQ_vtbl_backref, TQ_vtbl_ovrld, TQ_vtbl_utf8, TQ_vtbl_collxfrm, TQ_vtbl_hintselem,
    TQ_vtbl_hints;

/* The handlers the tables point at. */
TQ_API int Tarq_magic_get(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_set(SV *sv, MAGIC *mg);
TQ_API U32 Tarq_magic_len(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_set_all_env(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clear_all_env(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setenv(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearenv(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getsig(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setsig(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearsig(SV *sv, MAGIC *mg);
TQ_API U32 Tarq_magic_sizepack(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_wipepack(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getpack(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setpack(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearpack(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setdbline(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setisa(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearisa(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getarylen(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setarylen(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setmglob(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getnkeys(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setnkeys(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_gettaint(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_settaint(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getsubstr(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setsubstr(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getvec(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setvec(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getpos(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setpos(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setregexp(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setuvar(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_getdefelem(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setdefelem(SV *sv, MAGIC *mg);
TQ_API U32 Tarq_magic_regdata_cnt(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_regdatum_get(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_regdatum_set(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setamagic(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_killbackrefs(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_freeovrld(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setutf8(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_setcollxfrm(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_sethint(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearhint(SV *sv, MAGIC *mg);
TQ_API int Tarq_magic_clearhints(SV *sv, MAGIC *mg);

/* The glob of %ENV, whose hash carries the environment magic. */
TQ_API GV *TQ_envgv;
/* Interpreter state that special variables show and set: the format
 * accumulator ($^A), the debug flags ($^D), the highest system descriptor
 * ($^F), the in-place edit extension ($^I, an allocated copy or NULL), the
 * debugger's single-step variable and line-array glob, taint warnings only
 * (-t) and the unsafe switch, and the characters a format line breaks
 * after ($:). */
TQ_API SV *TQ_bodytarget;
/* The accumulator formline appends to (the body's, or the top-of-page
 * format's while that runs) and the top-of-page one. */
TQ_API SV *TQ_formtarget;
TQ_API SV *TQ_toptarget;
TQ_API U32 TQ_debug;
TQ_API IV TQ_maxsysfd;
TQ_API char *TQ_inplace;
TQ_API SV *TQ_DBsingle;
TQ_API GV *TQ_DBline;
TQ_API bool TQ_taint_warn;
TQ_API bool TQ_unsafe;
TQ_API const char *TQ_chopset;
/* The scalar $^L (written between format pages); NULL until that
 * variable is first named. */
TQ_API SV *TQ_formfeed;
/* Sets sv to the ${^OPEN} text of a statement (undef without lexical
 * layers). */
TQ_API void Tarq_emulate_cop_io(const COP *c, SV *sv);
/* Creates the element a deferred-element lvalue stands for; dies when
 * the container refuses. */
TQ_API void Tarq_vivify_defelem(SV *sv);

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
