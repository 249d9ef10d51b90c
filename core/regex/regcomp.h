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

/* ---- tries ------------------------------------------------------------------
 * A trie ('t' data slot) is a deterministic automaton over the words of
 * an alternation of literals, its transitions kept as a compressed
 * double array: the transition of state s on character id c (1-based)
 * exists when s's trans_base is nonzero, k = trans_base + c - 1 is at
 * least distinct_chars, k - distinct_chars is below trans_count and the
 * entry there has check_state s; its next_state is the target.  The
 * record and its tables come from calloc/free (not the interpreter's
 * scopes) and are shared by reference count. */
typedef struct trie_state {
    U16 accepts_word; /* word accepted in this state, 0 for none */
    U32 trans_base;   /* row base in trans_tab, 0 for no transitions */
} trie_state;

typedef struct trie_trans {
    U32 next_state;  /* 0: no transition */
    U32 check_state; /* the state owning this entry */
} trie_trans;

typedef struct trie_data {
    U32 refs;
    U32 trans_count;    /* entries in trans_tab */
    U16 *byte_map;      /* 256 character ids of the bytes (0: in no word) */
    trie_state *state_tab;
    trie_trans *trans_tab;
    U8 *first_bytes;    /* 32-byte bitmap of the bytes that can start a word, or NULL */
    U32 *word_lens;     /* length in characters of each word, from 0 */
    U16 *word_jumps;    /* word_total + 1 offsets in units from the trie node, or NULL */
    U16 *dup_chain;     /* word_total + 1: next word with the same text, or NULL */
    U16 distinct_chars; /* width of a state's row */
    U32 entry_state;    /* where matching starts: 1, or the state after a split-off prefix */
    U32 min_word;       /* shortest word in characters (prefix excluded) */
    U32 max_word;       /* longest word */
    U32 state_total;    /* states, counting the unused state 0 */
    U32 word_total;
#if RE_DEBUGGING
    U32 chars_read;     /* characters read while building */
#endif
} trie_data;

/* The Aho-Corasick form of a trie that starts the pattern ('T' data slot):
 * failure links, and the states with the words reached along them. */
typedef struct ac_data {
    U32 refs;
    U32 trie_slot;         /* the data slot of the trie */
    U32 *fail_tab;         /* state_total failure states */
    trie_state *ac_states; /* copy of the trie's states, accepts_word extended */
} ac_data;

/* The node sizes of the trie kinds: TRIE and AHOCORASICK are a node and
 * the slot index; TRIEC and AHOCORASICKC add the first-byte bitmap. */
constexpr int TRIE_UNITS = 2;
constexpr int TRIEC_UNITS = 10;
inline U8 *TRIE_BITMAP(regex_node *p) { return (U8 *)(p + 2); }
inline const U8 *TRIE_BITMAP(const regex_node *p) { return (const U8 *)(p + 2); }

/* Data slots of one trie: the record, then (the built-in engine) the wide
 * character map, or (the debugging build) the map, the word list and the
 * id-to-character list. */
#if RE_DEBUGGING
constexpr U32 TRIE_SLOTS = 4;
#define TRIE_SLOT_KINDS "tuuu"
#else
constexpr U32 TRIE_SLOTS = 2;
#define TRIE_SLOT_KINDS "tu"
#endif

/* The wide-character map (the 'u' slot after the trie's) is a hash whose
 * keys are the 4 bytes of a code point of 256 or above, as a native U32,
 * and whose values hold the character id in their integer slot; NULL
 * when every character of the words is below 256. */

/* The transition of state s on character id c, or 0. */
inline U32 TRIE_NEXT(const trie_data *t, U32 s, U32 c)
{
    const U32 base = t->state_tab[s].trans_base;
    if (!base)
        return 0;
    const U32 k = base + c - 1;
    if (k < t->distinct_chars || k - t->distinct_chars >= t->trans_count)
        return 0;
    const trie_trans *e = &t->trans_tab[k - t->distinct_chars];
    return e->check_state == s ? e->next_state : 0;
}

/* ---- what the matcher runs ------------------------------------------------
 * The compiler builds TRIE nodes only when the matcher runs them, and
 * fills the check substring (the start-position search's input) only
 * when the start-position search exists.  Set each to 1 with the matcher
 * code that runs it. */
#define RE_MATCHER_RUNS_TRIES 1
#define RE_MATCHER_RUNS_INTUIT 1

/* Test-only: build tries even while the matcher cannot run them, so that
 * the builder's tables can be checked on their own. */
TQ_API bool TQ_re_force_tries;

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
TQ_API GV *TQ_defgv;
TQ_API bool TQ_tainted;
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


/* Releases a code block's op tree under its own pad: the targets its ops
 * give back are slots of that pad, whatever pad is current when the
 * pattern goes (a compile error frees it in the middle of another sub). */
static inline void S_free_code_block(OP *root, SV *pad)
{
    if (!root)
        return;
    AV *const saved_comppad = TQ_comppad;
    SV **const saved_curpad = TQ_curpad;
    TQ_comppad = (AV *)pad;
    TQ_curpad = AvARRAY((AV *)pad);
    Tarq_op_free(root);
    TQ_comppad = saved_comppad;
    TQ_curpad = saved_curpad;
}

/* ---- the matcher's state ------------------------------------------------ */

/* The match in progress (one record for the interpreter; a caller that
 * runs a nested match in the middle of one saves it whole with
 * Tarq_save_re_context). */
typedef struct re_state {
    U32 match_flags;            /* 0x1 tainted, 0x2 loop warning given, 0x8 pattern is UTF-8 */
    U32 paren_starts_size;      /* slots in paren_starts */
    I32 eval_scope_set;         /* the code-block scope of this exec is open */
    bool subject_utf8;          /* the subject is matched as UTF-8 characters */
    char *subject_begin;        /* every capture offset counts from here */
    char *input_pos;            /* the matcher's position */
    char *subject_end;          /* just after the subject's last byte */
    regexp_paren_pair *regoffs; /* the capture offsets of the running pattern */
    U32 *reglastparen;
    U32 *reglastcloseparen;
    char **paren_starts;        /* tentative start of each open group */
    MAGIC *pos_magic;           /* the subject's pos() while code blocks may run */
    PMOP *saved_curpm;
    PMOP *eval_curpm;           /* the pattern op code blocks see as the last match */
    char *saved_subbeg;
    SSize_t saved_sublen;
    size_t cache_size;          /* bytes of whilem_cache */
    SSize_t saved_pos;
    SSize_t iter_budget;        /* loop iterations before the super-linear cache starts */
    SSize_t iter_left;
    U32 max_open_paren;         /* highest group opened in this try */
    char *whilem_cache;
    char *try_start;            /* start of the current try, for the trace */
} re_state;

/* A saved match state on the save stack (kind SAVEt_RE_STATE): its word
 * count, and its restore (the nested matches' buffers are freed). */
extern const I32 TQ_re_state_words;
void Tarq_re_state_restore(const void *saved);

struct class_low_map;

/* The record of an exec: what its tries share. */
struct reginfo {
    REGEXP *rx;
    char *end_floor; /* a match must not end before this */
    SV *sv;          /* the subject value */
    char *ganch;     /* where \G matches */
    char *cutpoint;  /* set by the cut verbs: where the next try starts */
    U32 decode_flags; /* of the UTF-8 decoder: strict when utf8 warnings are on (looked up when first needed) */
    U8 whole;        /* WHOLE_*: the program is one greedy repeat of whole_body */
    const regex_node *whole_body;
    /* the start class the scan last read a UTF-8 subject's map for (NULL:
     * none yet), that map and the class's fold strings */
    const regex_node *scan_node;
    struct class_low_map *scan_map;
    AV *scan_alts;
};

/* The set-up an exec keeps for every start it searches from: the
 * pattern's state, the subject's character mode and the matcher's unwind
 * entry, made once for all the matches of a list-context //g (begin, a
 * search per match, end).  No code of the program's own may run in
 * between: a pattern with code blocks takes an exec per match. */
struct re_exec_session {
    reginfo info;
    char *strbeg;
    char *strend;
    I32 save_ix;  /* the unwind entry on the save stack */
    I32 save_top; /* the save stack just above it */
    SSize_t too_short;  /* a search with fewer bytes left fails at once */
    char *stclass_end;  /* with stclass_only: where the start-class scan stops */
    bool stclass_only;  /* only the start class leads a search */
    bool utf8_target;
};
#if !RE_DEBUGGING
void Tarq_regexec_session_begin(re_exec_session *ss, REGEXP *rx, char *strbeg, char *strend, SV *sv);
I32 Tarq_regexec_session_next(re_exec_session *ss, char *stringarg, SSize_t minend, void *data, U32 flags);
void Tarq_regexec_session_end(re_exec_session *ss);
#endif

typedef struct regmatch_state regmatch_state;
typedef struct regmatch_slab regmatch_slab;

/* A word a trie node accepted: where it ends, and its number. */
typedef struct trie_accept {
    char *stop_pos;
    U16 word_id;
} trie_accept;

/* One backtracking state: the resume state to run when it is popped, the
 * input position at its push, and what its construct needs to go on.
 * Every variant that waits for success starts with prior_success. */
struct regmatch_state {
    I32 resume;
    char *state_pos;
    union {
        struct {
            regmatch_state *prior_success;
        } yes;
        struct {
            regmatch_state *prior_success;
            U32 paren_high;
            I32 undo_ix;
            regex_node *next_alt;
        } branch;
        struct {
            regmatch_state *prior_success;
            I32 want_match;
            I32 cond_mode;
            regex_node *assert_node;
        } ifmatch;
        struct {
            regmatch_state *prior_success;
            regmatch_state *prior_mark;
            SV *label;
            char *label_pos;
        } mark;
        struct {
            SSize_t saved_start;
        } keeper;
        struct {
            U32 paren_high;
            I32 undo_ix;
            U32 way;   /* the way of matching the class taken last */
            U32 tried; /* the lengths taken so far (bit n: n bytes) */
            regex_node *node;
        } anyof;
        struct {
            U32 group;
            I32 undo_ix;
            I32 hint_first, hint_second;
            char *scan_limit;
            char *prior_pos;
            SSize_t iterations, min_count, max_count;
            regex_node *body, *continuation;
        } curly;
        struct {
            regmatch_state *prior_success;
            I32 hint_first, hint_second;
            I32 undo_ix;
            SSize_t item_len;
            SSize_t iterations;
            bool lazy;
            regex_node *body, *continuation, *quant_node;
        } curlym;
        struct {
            regmatch_state *prior_success;
            regmatch_state *prior_loop;
            regex_node *body, *continuation;
            I32 undo_ix;
            bool lazy;
            U32 save_floor;
            SSize_t min_count, max_count, iterations;
            char *last_pos;
        } curlyx;
        struct {
            regmatch_state *prior_success;
            U32 paren_high;
            I32 undo_ix;
            struct trie_accept *accepts; /* the words still to try (freed by the save stack) */
            U32 accept_count;
            const U16 *word_jumps;
            regex_node *continuation;
            regex_node *trie_node;
        } trie;
        struct {
            regmatch_state *prior_success;
            regmatch_state *prior_call;
            regmatch_state *prior_loop;
            REGEXP *prior_regexp;
            U32 utf8_toggle;           /* match_flags bits to flip back */
            I32 paren_save;
            I32 undo_ix;
            U32 target_group;          /* 0 for the whole pattern */
            regex_node *continuation;
        } call;
        struct {
            regmatch_state *prior_success;
            regmatch_state *loop;
            I32 paren_save;
            I32 undo_ix;
            char *prior_last_pos;
            SSize_t cache_byte;
            I32 cache_bit;
        } whilem;
    } u;
};

/* A slab: as many records as fit a block of about 4 KiB, and the links. */
constexpr size_t SLAB_BYTES = 4096 - 2 * sizeof(void *);
constexpr int SLAB_RECORDS = (int)((SLAB_BYTES - 2 * sizeof(void *)) / sizeof(regmatch_state));
static_assert(SLAB_RECORDS >= 16, "slabs hold a useful number of states");
struct regmatch_slab {
    regmatch_state states[SLAB_RECORDS];
    regmatch_slab *prev, *next;
};


/* What the start-position search shares with the exec that runs it on a
 * studied subject: where the last occurrence it found lies, and the
 * search position of the studied-string index. */
struct re_scream_pos_data {
    char **prev_found;
    I32 *search_pos;
};

/* For tests: when set, every exec tries every start position its anchors
 * allow, without the start-position search, the start-class scan and the
 * substring-guided choice of start positions. */
TQ_API bool TQ_reg_plain_start;

TQ_API re_state TQ_reg_state;
TQ_API regmatch_slab *TQ_regmatch_slab;
TQ_API regmatch_state *TQ_regmatch_state;

/* ---- node-set membership ------------------------------------------------ */
inline bool REG_IS_SIMPLE(U8 type) { return strchr((const char *)TQ_simple, type) != NULL; }
inline bool REG_IS_VARIES(U8 type) { return strchr((const char *)TQ_varies, type) != NULL; }
inline U8 REG_KIND(U8 type) { return TQ_regkind[type]; }

/* Is the one-character item of a simple quantifier really an assertion
 * (a node that matches without moving)? */
inline bool REG_ZERO_WIDTH(const regex_node *body)
{
    const U8 k = REG_KIND(NODE_OP(body));
    return k == BOUND || k == NBOUND || k == BOL || k == EOL || k == GPOS;
}

#endif
