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

/* Classes and the lexer. */
/* I/O. */
TQ_API bool Tarq_io_close(IO *io, bool not_implicit);
/* The exit path; the dump routine of dump. */
TQ_API void Tarq_my_exit(U32 status) __attribute__((noreturn));
TQ_API void Tarq_my_unexec(void);
/* Blessing, stashes and compiled functions (used by the I/O layers). */
TQ_API HV *Tarq_gv_stashpvn(const char *name, U32 namelen, I32 flags);

/* The parser and the taint state (used by the stacks and hashes). */
/* Declaring a lexical, the value of a constant sub (the tree builder). */
TQ_API PADOFFSET Tarq_allocmy(const char *name, STRLEN len, U32 flags);
TQ_API bool TQ_tainted;
/* Set while global destruction runs (defined with the compiler for now). */
TQ_API U8 TQ_dirty;
/* Sub definition (the compiler) and taint checks, for the embedding
 * calls. */
TQ_API I32 Tarq_start_subparse(I32 is_format, U32 flags);
TQ_API void Tarq_taint_proper(const char *f, const char *s);
/* A code value from a value (a name, glob or reference; the globs). */
TQ_API CV *Tarq_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);
/* Version objects (the boot version check). */

/* Module loading, method lookup and version numification (the glob
 * lookup calls them for tie classes and $]). */
TQ_API void Tarq_load_module(U32 flags, SV *name, SV *ver, ...);
/* Used by the execution engine: the general increment, AUTOLOAD lookup,
 * autovivification, the default output handle and the lexer's end. */
TQ_API void Tarq_sv_inc(SV *sv);
TQ_API SV *Tarq_vivify_ref(SV *sv, U32 to_what);
TQ_API void Tarq_setdefout(GV *gv);
TQ_API void Tarq_lex_end(void);

#endif
