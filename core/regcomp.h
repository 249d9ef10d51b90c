/* The pattern engine's own declarations, shared by its two builds: the
 * interpreter's built-in engine and the debugging engine of the re module
 * (built from the same sources with TARQ_RE_DEBUG, which switches the
 * traces on and gives the engine-table functions their module names).
 * Only the public interface (tarq/tarq.h) and the generated node tables
 * are used, so the module build needs nothing else of core. */
#ifndef TARQ_CORE_REGCOMP_H
#define TARQ_CORE_REGCOMP_H
#if !defined(TARQ_CORE) && !defined(TARQ_RE_DEBUG)
#error "pattern-engine internal header"
#endif

#include <string.h>

#include "tarq/tarq.h"
#include "regnodes.h"

/* ---- the two builds ----------------------------------------------------- */
#ifdef TARQ_RE_DEBUG
#define RE_DEBUGGING 1
#define Tarq_re_compile my_re_compile
#define Tarq_regexec_flags my_regexec
#define Tarq_re_intuit_start my_re_intuit_start
#define Tarq_re_intuit_string my_re_intuit_string
#define Tarq_regfree_internal my_regfree
#define Tarq_reg_numbered_buff_fetch my_reg_numbered_buff_fetch
#define Tarq_reg_numbered_buff_store my_reg_numbered_buff_store
#define Tarq_reg_numbered_buff_length my_reg_numbered_buff_length
#define Tarq_reg_named_buff my_reg_named_buff
#define Tarq_reg_named_buff_iter my_reg_named_buff_iter
#define Tarq_reg_qr_package my_reg_qr_package
#define Tarq_regprop my_regprop
#define Tarq_regdump my_regdump
#define RE_ENGINE_TABLE my_reg_engine
#else
#define RE_DEBUGGING 0
#define RE_ENGINE_TABLE TQ_core_reg_engine
#endif

/* The engine-private functions both engine files share.  In the module
 * build they carry the module's names and stay hidden. */
void Tarq_regprop(const REGEXP *rx, SV *sv, const regex_node *o);
void Tarq_regdump(const REGEXP *rx);

#ifdef TARQ_RE_DEBUG
extern "C" __attribute__((visibility("default"))) const reg_engine my_reg_engine;
REGEXP *my_re_compile(SV *pattern, U32 flags);
I32 my_regexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, SSize_t minend, SV *sv,
               void *data, U32 flags);
char *my_re_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                         re_scream_pos_data *data);
SV *my_re_intuit_string(REGEXP *rx);
void my_regfree(REGEXP *rx);
void my_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv);
void my_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV const *value);
I32 my_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren);
SV *my_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags);
SV *my_reg_named_buff_iter(REGEXP *rx, const SV *lastkey, U32 flags);
SV *my_reg_qr_package(REGEXP *rx);
#endif

/* ---- the trace-flags word ----------------------------------------------- */
#define RE_TRACE_PARSE 0x1u
#define RE_TRACE_OPTIMISE 0x2u
#define RE_TRACE_TRIE_BUILD 0x4u
#define RE_TRACE_DUMP 0x8u
#define RE_TRACE_FLAGS 0x10u
#define RE_TRACE_EXEC_TRIE 0x400u
#define RE_TRACE_TRIE_DETAIL 0x10000u
#define RE_TRACE_OFFSETS 0x20000u
#define RE_TRACE_OFFSET_UPDATES 0x40000u
#define RE_TRACE_STATE 0x80000u
#define RE_TRACE_STUDY_DETAIL 0x100000u
#define RE_TRACE_STACK 0x200000u
#define RE_TRACE_BUFFERS 0x400000u
#define RE_TRACE_GPOS 0x800000u
#define RE_TRACE_COMPILE_MASK 0xffu  /* the lines that open and close a pattern's life */
#define RE_TRACE_EXECUTE_MASK 0xff00u
#define RE_TRACE_DEFAULT 65288u      /* 0xFF08: the listing and every execution bit */

/* Reads ${^RE_DEBUG_FLAGS}, putting the default there when it holds no
 * integer.  The built-in engine has no traces: its word is always 0. */
U32 S_re_debug_flags(void);

/* ---- program units --------------------------------------------------------- */
inline U8 NODE_OP(const regex_node *p) { return p->type; }
inline U8 FLAGS(const regex_node *p) { return p->flags; }
inline U16 NEXT_OFF(const regex_node *p) { return p->next; }
inline U8 STR_LEN(const regex_node *p) { return p->flags; }
inline char *STRING(regex_node *p) { return (char *)(p + 1); }
inline const char *STRING(const regex_node *p) { return (const char *)(p + 1); }

/* Argument units: the 32-bit argument in the unit after the node, the two
 * 16-bit counts of a CURLY-kind node, the second (signed) unit of GOSUB. */
inline U32 ARG(const regex_node *p)
{
    U32 v;
    memcpy(&v, p + 1, sizeof v);
    return v;
}
inline void ARG_SET(regex_node *p, U32 v) { memcpy(p + 1, &v, sizeof v); }
inline U16 ARG1(const regex_node *p)
{
    U16 v;
    memcpy(&v, p + 1, sizeof v);
    return v;
}
inline U16 ARG2(const regex_node *p)
{
    U16 v;
    memcpy(&v, (const char *)(p + 1) + sizeof(U16), sizeof v);
    return v;
}
inline void ARG1_SET(regex_node *p, U16 v) { memcpy(p + 1, &v, sizeof v); }
inline void ARG2_SET(regex_node *p, U16 v) { memcpy((char *)(p + 1) + sizeof(U16), &v, sizeof v); }
inline I32 ARG2L(const regex_node *p)
{
    I32 v;
    memcpy(&v, p + 2, sizeof v);
    return v;
}
inline void ARG2L_SET(regex_node *p, I32 v) { memcpy(p + 2, &v, sizeof v); }

/* The unbounded maximum of a loop, and the largest that can be written. */
constexpr U16 REG_INFTY = 32767;

/* Units an EXACT-kind node of the given string length takes, node included. */
inline size_t EXACT_UNITS(size_t len) { return 1 + (len + 3) / 4; }

/* ---- class nodes ----------------------------------------------------------- */
#define CLASS_LOCALE 0x1
#define CLASS_FOLD 0x2
#define CLASS_INVERT 0x4
#define CLASS_NAMED 0x8
#define CLASS_EMPTY 0x10
#define CLASS_WIDE 0x20
#define CLASS_ALL_WIDE 0x40
#define CLASS_NAMED_WORD 0x80
constexpr int CLASS_BITMAP_SIZE = 32;
constexpr int CLASS_UNITS = 11;            /* node, argument, bitmap, spare unit */
constexpr int CLASS_NAMED_UNITS = 12;      /* ... and the named-class word */
constexpr int CLASS_NAMED_COUNT = 30;
inline U8 *CLASS_BITMAP(regex_node *p) { return (U8 *)(p + 2); }
inline const U8 *CLASS_BITMAP(const regex_node *p) { return (const U8 *)(p + 2); }
inline U8 *CLASS_NAMEDWORD(regex_node *p) { return (U8 *)(p + 2) + CLASS_BITMAP_SIZE; }
inline const U8 *CLASS_NAMEDWORD(const regex_node *p)
{
    return (const U8 *)(p + 2) + CLASS_BITMAP_SIZE;
}
inline bool CLASS_TEST(const U8 *bitmap, unsigned c) { return bitmap[c >> 3] & (1u << (c & 7)); }
inline void CLASS_SET(U8 *bitmap, unsigned c) { bitmap[c >> 3] |= (U8)(1u << (c & 7)); }

/* ---- services whose owners have not declared them yet ---------------------------
 * The same declarations as their owners give them; each goes when its
 * owner's header lands. */
TQ_API void Tarq_push_scope(void);
TQ_API void Tarq_pop_scope(void);
TQ_API void Tarq_save_pushptr(void *p, int type);
TQ_API void Tarq_save_destructor_x(void (*f)(void *), void *p);
#ifndef SAVEt_FREEPV
#define SAVEt_FREEPV 17
#endif
TQ_API SV **Tarq_av_fetch(AV *av, SSize_t key, I32 lval);
TQ_API SV **Tarq_av_store(AV *av, SSize_t key, SV *val);
TQ_API void Tarq_av_push(AV *av, SV *val);
TQ_API void *Tarq_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, const int action, SV *val,
                                    const U32 hash);

/* ---- interpreter state the engine consults -------------------------------- */

/* Is the program itself being compiled (rather than a pattern built at
 * run time)? */
static inline bool S_compiling_program(void) { return TQ_curcop == &TQ_compiling; }

/* Is the statement being compiled under the bytes pragma? */
static inline bool S_under_bytes(void) { return TQ_curcop && (TQ_curcop->hints & 0x8); }

/* The value of the lexical hint "regcomp" of the statement being compiled
 * or run (the engine table address that re::install hands out), or NULL
 * when the statement carries no hints. */
static inline SV *S_regcomp_hint(void)
{
    const COP *c = TQ_curcop;
    if (!c || !c->hints_hash)
        return NULL;
    return Tarq_refcounted_he_fetch(c->hints_hash, NULL, "regcomp", 7, 0, 0);
}


/* Releases a code block's op tree under its own pad. */
static inline void S_free_code_block(OP *root, SV *pad)
{
    (void)pad;
    if (root)
        Tarq_op_free(root);
}

/* ---- node-set membership ------------------------------------------------ */
inline bool REG_IS_SIMPLE(U8 type) { return strchr((const char *)TQ_simple, type) != NULL; }
inline bool REG_IS_VARIES(U8 type) { return strchr((const char *)TQ_varies, type) != NULL; }
inline U8 REG_KIND(U8 type) { return TQ_regkind[type]; }

#endif
