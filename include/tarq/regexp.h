/* Compiled patterns and the engine table.
 *
 * A compiled pattern is a value of kind REGEXP.  Its body starts with the
 * fields every string-carrying body shares (CUR, LEN, IVX, MAGIC, STASH:
 * the string is the pattern wrapped with its flags, "(?i-xsm:abc)"), then
 * holds what the interpreter needs to know about the pattern (flags,
 * minimum lengths, the literal substrings a match must contain, the group
 * count, the offsets of the last match) and a pointer to the engine's
 * private program.  Every pattern records the engine table that compiled
 * it, and every later operation goes through that table, so a pattern
 * compiled by the debugging engine of the re module stays with it. */
#ifndef TARQ_REGEXP_H
#define TARQ_REGEXP_H

#include "tarq/sv.h"

/* ---- extflags: the RXf_ bits ------------------------------------------ */
#define RXf_PMf_MULTILINE 0x1u     /* m */
#define RXf_PMf_SINGLELINE 0x2u    /* s */
#define RXf_PMf_FOLD 0x4u          /* i */
#define RXf_PMf_EXTENDED 0x8u      /* x */
#define RXf_PMf_KEEPCOPY 0x10u     /* p */
#define RXf_PMf_LOCALE 0x20u       /* compiled under the locale pragma */
#define RXf_PMf_STD_PMMOD 0xfu     /* m s i x: the letters of the wrapped text */
#define RXf_PMf_COMPILETIME 0x3fu  /* the flags a caller passes in */
#define RXf_ANCH_BOL 0x100u
#define RXf_ANCH_MBOL 0x200u
#define RXf_ANCH_SBOL 0x400u
#define RXf_ANCH_GPOS 0x800u
#define RXf_ANCH_SINGLE (RXf_ANCH_SBOL | RXf_ANCH_GPOS)
#define RXf_ANCH (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)
#define RXf_GPOS_SEEN 0x1000u
#define RXf_GPOS_FLOAT 0x2000u
#define RXf_LOOKBEHIND_SEEN 0x4000u
#define RXf_EVAL_SEEN 0x8000u
#define RXf_CANY_SEEN 0x10000u
#define RXf_NOSCAN 0x20000u
#define RXf_CHECK_ALL 0x40000u
#define RXf_MATCH_UTF8 0x100000u
#define RXf_USE_INTUIT_NOML 0x200000u
#define RXf_USE_INTUIT_ML 0x400000u
#define RXf_INTUIT_TAIL 0x800000u
#define RXf_USE_INTUIT (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML)
#define RXf_SPLIT 0x1000000u
#define RXf_COPY_DONE 0x2000000u
#define RXf_TAINTED_SEEN 0x4000000u
#define RXf_TAINTED 0x8000000u
#define RXf_START_ONLY 0x10000000u
#define RXf_SKIPWHITE 0x20000000u
#define RXf_WHITE 0x40000000u
#define RXf_NULL 0x80000000u

/* ---- engine_flags: engine-private bits -------------------------------- */
#define ENGf_PLUS 0x1u            /* the program starts with a PLUS */
#define ENGf_IMPLICIT 0x2u        /* the anchor came from a leading .* */
#define ENGf_EXPENSIVE 0x4u       /* the parser's cost counter reached 10 */
#define ENGf_VERB_ARG_SEEN 0x8u   /* a backtracking verb other than (*FAIL) */
#define ENGf_CUT_GROUP_SEEN 0x10u /* (*THEN) */
/* The program is one greedy repeat and the end, without groups, code or
 * verbs: a PLUS, STAR or CURLY of a node of one character (WHOLE_RUN), or
 * an unbounded CURLYX of a folded class, which can match a fold string
 * (WHOLE_FOLD_RUN).  A try of it is the run from its start. */
#define ENGf_WHOLE_RUN 0x20u
#define ENGf_WHOLE_FOLD_RUN 0x40u

/* ---- named-capture flag words (%+ and %-) ----------------------------- */
#define CAPF_FETCH 0x1u
#define CAPF_STORE 0x2u
#define CAPF_DELETE 0x4u
#define CAPF_CLEAR 0x8u
#define CAPF_EXISTS 0x10u
#define CAPF_SCALAR 0x20u
#define CAPF_FIRSTKEY 0x40u
#define CAPF_NEXTKEY 0x80u
#define CAPF_ONE 0x100u
#define CAPF_ALL 0x200u
#define CAPF_REGNAME 0x400u
#define CAPF_NAMES 0x800u
#define CAPF_NAMES_COUNT 0x1000u

/* ---- exec flags (the last argument of the exec slot) ----------------- */
#define EXEC_COPY_SUBJECT 0x1u /* on success keep a private copy of the subject */
#define EXEC_CHECKED 0x2u      /* the start-position search has run already */
#define EXEC_STUDIED 0x4u      /* the subject is studied: substring searches use its index */
#define EXEC_IGNORE_POS 0x8u   /* \G is the start position plus gpos_offset */
#define EXEC_NOT_FIRST 0x10u   /* a later iteration of s///g: the match copy stays */

/* The flags byte of node 0 of every program. */
#define PROGRAM_MAGIC 156

/* The unbounded high offset of a floating substring. */
#define RE_OFFSET_INF ((SSize_t)I32_MAX)

/* One unit of a program: every node starts with one, and its arguments
 * follow in further units of the same size.  The 16- and 32-bit argument
 * fields are read and written with memcpy (see regcomp.h). */
typedef struct regex_node {
    U8 flags;  /* type-specific: string length, class options, distances */
    U8 type;   /* index into TQ_reg_name */
    U16 next;  /* units from this node to the next of its sequence; 0: none */
} regex_node;
static_assert(sizeof(regex_node) == 4, "program units are 4 bytes");

/* A literal substring every match must contain, and where. */
typedef struct reg_substr_entry {
    SSize_t lo_offset;   /* minimum (for anchored: the fixed) offset from the match start */
    SSize_t hi_offset;   /* maximum offset; RE_OFFSET_INF for unbounded */
    SV *text;            /* the substring in byte form, or NULL */
    SV *text_utf8;       /* in UTF-8 form, or NULL */
    SSize_t tail_shift;  /* characters a match needs after the substring */
} reg_substr_entry;

/* anchored, floating and check (check aliases one of the other two and
 * holds no references of its own). */
typedef struct substr_hints {
    reg_substr_entry anchored;
    reg_substr_entry floating;
    reg_substr_entry check;
} substr_hints;

/* One capture: byte offsets from subbeg, -1 when the group did not take part. */
typedef struct regexp_paren_pair {
    SSize_t start;
    SSize_t end;
} regexp_paren_pair;

/* The data slots that nodes refer to by index.  kinds[i] is the slot's
 * kind letter (S s u t T f n o p). */
typedef struct reg_slot_table {
    U32 count;
    U8 *kinds;
    void *ptrs[1];  /* count pointers */
} reg_slot_table;
#define REG_SLOT_TABLE_SIZE(n) (offsetof(reg_slot_table, ptrs) + (size_t)(n) * sizeof(void *))

/* The engine-private part of a compiled pattern: one block holding this
 * header and the program units. */
typedef struct reg_program {
    U32 name_list_slot;     /* debugging build: slot of the capture-name list */
    U32 *node_offsets;      /* debugging build: offsets and lengths by node */
    regex_node *stclass;    /* the start class, or NULL */
    reg_slot_table *slots;  /* data slots, or NULL */
    regex_node nodes[1];    /* node 0 is the magic node; node 1 is the first */
} reg_program;
#define REG_PROGRAM_SIZE(units) (offsetof(reg_program, nodes) + (size_t)(units) * sizeof(regex_node))

typedef struct re_scream_pos_data re_scream_pos_data;

/* The body of a REGEXP value. */
struct regexp {
    _XPVMG_HEAD;                   /* CUR, LEN, IVX (the capture_names hash), MAGIC, STASH */
    const reg_engine *engine_table;
    REGEXP *copy_of;               /* the pattern a light copy copies (one reference), or NULL */
    U32 extflags;
    SSize_t minlen;                /* minimum length of a string that can match */
    SSize_t min_match_len;         /* minimum length of $& */
    SSize_t gpos_offset;           /* how far before the start position \G lies */
    substr_hints *hints;
    U32 ncaptures;
    U32 engine_flags;
    reg_program *compiled;
    U32 lastparen;
    U32 lastcloseparen;
    regexp_paren_pair *spare_offs; /* declared, never set */
    regexp_paren_pair *offs;       /* ncaptures + 1 pairs */
    char *subbeg;                  /* subject of the last successful match */
    SSize_t sublen;
    U32 text_offset : 4;           /* where the pattern starts in the wrapped text */
    U32 code_blocks : 28;
    STRLEN prelen;                 /* length of the pattern text inside the wrapped text */
};

/* The engine table: 11 operations, in this order. */
struct reg_engine {
    REGEXP *(*compile)(SV *pattern, U32 flags);
    I32 (*exec)(REGEXP *rx, char *stringarg, char *strend, char *strbeg, SSize_t minend, SV *sv,
                void *data, U32 flags);
    char *(*intuit_start)(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                          re_scream_pos_data *data);
    SV *(*intuit_string)(REGEXP *rx);
    void (*free)(REGEXP *rx);
    void (*numbered_buff_fetch)(REGEXP *rx, I32 paren, SV *sv);
    void (*numbered_buff_store)(REGEXP *rx, I32 paren, SV const *value);
    I32 (*numbered_buff_length)(REGEXP *rx, const SV *sv, I32 paren);
    SV *(*named_buff)(REGEXP *rx, SV *key, SV *value, U32 flags);
    SV *(*named_buff_iter)(REGEXP *rx, const SV *lastkey, U32 flags);
    SV *(*qr_package)(REGEXP *rx);
};

/* ---- accessors ---------------------------------------------------------- */
#define ReANY(re) ((struct regexp *)SvANY(re))
#define RX_ENGINE(re) (ReANY(re)->engine_table)
#define RX_EXTFLAGS(re) (ReANY(re)->extflags)
#define RX_ENGFLAGS(re) (ReANY(re)->engine_flags)
#define RX_NPARENS(re) (ReANY(re)->ncaptures)
#define RX_LASTPAREN(re) (ReANY(re)->lastparen)
#define RX_LASTCLOSEPAREN(re) (ReANY(re)->lastcloseparen)
#define RX_OFFS(re) (ReANY(re)->offs)
#define RX_SUBBEG(re) (ReANY(re)->subbeg)
#define RX_SUBLEN(re) (ReANY(re)->sublen)
#define RX_MINLEN(re) (ReANY(re)->minlen)
#define RX_MINLENRET(re) (ReANY(re)->min_match_len)
#define RX_GOFS(re) (ReANY(re)->gpos_offset)
#define RX_HINTS(re) (ReANY(re)->hints)
#define RX_PROGRAM(re) (ReANY(re)->compiled)
#define RX_COPY_OF(re) (ReANY(re)->copy_of)
#define RX_CODE_BLOCKS(re) (ReANY(re)->code_blocks)
#define RX_WRAPPED(re) SvPVX(re)
#define RX_WRAPLEN(re) SvCUR(re)
#define RX_PRECOMP(re) (SvPVX(re) + ReANY(re)->text_offset)
#define RX_PRELEN(re) (ReANY(re)->prelen)
#define RX_UTF8(re) SvUTF8(re)
#define RX_PAREN_NAMES(re) RXp_PAREN_NAMES(ReANY(re))

/* capture_names lives in the IVX slot of the shared prefix: for each
 * group name, a string value holding the I32 numbers of the groups that
 * bear it, their count in its integer slot.  One reference is held. */
inline HV *RXp_PAREN_NAMES(const struct regexp *r) { return INT2PTR(HV *, r->xiv_u.xivu_iv); }
inline void RXp_PAREN_NAMES_set(struct regexp *r, HV *hv) { r->xiv_u.xivu_iv = PTR2IV(hv); }

/* ---- the engine's vocabulary (constant data of the interpreter) ------- */
TQ_API const char *const TQ_reg_name[];          /* node types and resume states */
TQ_API const U8 TQ_regkind[];                     /* the kind of each */
TQ_API const U8 TQ_simple[];                      /* one-character types, 0-terminated */
TQ_API const U8 TQ_varies[];                      /* variable-length types, 0-terminated */
TQ_API const char *const TQ_reg_extflags_name[];  /* the 32 extflags names */

/* The built-in engine. */
TQ_API const reg_engine TQ_core_reg_engine;

/* Trace colours of the debugging engine and whether they were read. */
TQ_API const char *TQ_colors[6];
TQ_API U8 TQ_colorset;

/* The dummy node the sizing pass emits into. */
TQ_API regex_node TQ_regdummy;

/* Code blocks taken over from interpolated compiled patterns. */
TQ_API I32 TQ_reginterp_cnt;

/* ---- the interpreter side of the engine interface ---------------------- */
TQ_API REGEXP *Tarq_pregcomp(SV *pattern, U32 flags);
TQ_API REGEXP *Tarq_reg_temp_copy(REGEXP *ret, REGEXP *rx);
TQ_API void Tarq_pregfree(REGEXP *rx);
TQ_API void Tarq_pregfree2(REGEXP *rx);
TQ_API regex_node *Tarq_regnext(regex_node *p);
TQ_API bool Tarq_regcurly(const char *s);
TQ_API void Tarq_reginitcolors(void);
TQ_API SV *Tarq_regclass_swash(const REGEXP *prog, const regex_node *node, bool doinit,
                               SV **listsvp, SV **altsvp);
TQ_API I32 Tarq_pregexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, SSize_t minend,
                         SV *screamer, U32 nosave);

/* Saves the state of the running match on the save stack and resets it,
 * before code of the language runs in the middle of a match. */
TQ_API void Tarq_save_re_context(void);

/* Compiles the text of a pattern's code block like a string eval; returns
 * its first op and stores its root op and pad. */
TQ_API OP *Tarq_sv_compile_2op(SV *sv, OP **startop, const char *code, AV **padp);

/* ---- the built-in engine's operations (slots of TQ_core_reg_engine) ---- */
TQ_API REGEXP *Tarq_re_compile(SV *pattern, U32 flags);
TQ_API I32 Tarq_regexec_flags(REGEXP *rx, char *stringarg, char *strend, char *strbeg,
                              SSize_t minend, SV *sv, void *data, U32 flags);
TQ_API char *Tarq_re_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags,
                                  re_scream_pos_data *data);
TQ_API SV *Tarq_re_intuit_string(REGEXP *rx);
TQ_API void Tarq_regfree_internal(REGEXP *rx);
TQ_API void Tarq_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv);
TQ_API void Tarq_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV const *value);
TQ_API I32 Tarq_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren);
TQ_API SV *Tarq_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags);
/* The match state of a pattern kept across a computed replacement: save
 * (the snapshot takes over the pattern's private subject copy), and
 * discard (put back into rx when given, then freed). */
TQ_API void Tarq_rxres_save(void **rsp, REGEXP *rx);
TQ_API void Tarq_rxres_discard(void **rsp, REGEXP *rx);
TQ_API SV *Tarq_reg_named_buff_iter(REGEXP *rx, const SV *lastkey, U32 flags);
TQ_API SV *Tarq_reg_qr_package(REGEXP *rx);

#endif
