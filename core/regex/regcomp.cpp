/* The pattern compiler.
 *
 * A pattern is parsed twice by one recursive-descent parser (S_reg for
 * groups and alternatives, S_regbranch for one alternative, S_regpiece for
 * an atom and its quantifier, S_regatom for an atom, S_regclass for a
 * bracketed class).  The first pass only counts program units: its emit
 * position is the dummy node TQ_regdummy, and every emission routine
 * counts what it would write.  The program is then allocated at exactly
 * that size and the second pass writes the nodes.  Every decision of the
 * parser depends only on the text, the flags and what the sizing pass
 * leaves behind (group count, name table, long-jump decision), so both
 * passes take the same path.  The driver then looks at the start of the
 * program for anchors and a start class and fills the REGEXP.
 *
 * The same source is built into the interpreter (no traces) and into the
 * re module with TARQ_RE_DEBUG, where the traces selected by the
 * trace-flags word are printed and the program listing exists.
 *
 * Nothing here keeps an object with a destructor in a frame that a croak
 * can leave: temporary buffers are released through the save stack. */
#include "regcomp.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

/* ---- the compile state ---------------------------------------------------- */

#define SEEN_LOOKBEHIND 0x2u
#define SEEN_GPOS 0x4u
#define SEEN_EVAL 0x8u
#define SEEN_CANY 0x10u
#define SEEN_GOSUB 0x20u
#define SEEN_TOP_BRANCHES 0x40u
#define SEEN_VERB_ARG 0x80u
#define SEEN_CUT_GROUP 0x100u
#define SEEN_TRAILING_COMMENT 0x200u

/* Parse flags reported by every parser level. */
#define PF_WIDTH 0x1u
#define PF_SINGLE 0x2u
#define PF_STAR_START 0x4u
#define PF_RETRY 0x8u
#define PF_DEFERRED 0x10u

/* Warning categories. */
#define WARN_DEPRECATED 2
#define WARN_REGEXP 20
#define WARN_UNINITIALIZED 41
#define WARN_UTF8 44

struct RExC_state {
    U32 cur_flags;
    char *precomp;
    REGEXP *rx;
    regexp *rx_body;
    reg_program *program;
    char *text_start;
    char *text_end;
    char *parse_pos;
    I32 loop_count;
    regex_node *program_start;
    regex_node *program_end;
    regex_node *emit_pos;
    I32 cost;
    I32 backref_seen;
    U32 seen_bits;
    SSize_t program_size;
    I32 next_group;
    I32 outer_open;
    SSize_t long_jump_units;
    I32 zero_width_count;
    I32 code_blocks;
    regex_node **open_nodes;
    regex_node **close_nodes;
    regex_node *end_node;
    bool is_utf8;
    bool was_utf8;
    HV *capture_names;
    regex_node **gosub_nodes;
    I32 gosub_count;
    I32 gosub_sized; /* GOSUB nodes counted by the sizing pass */
    U32 study_in_gosub; /* the study frames of recursions the study is inside */
    char *trace_pos;
    SSize_t trace_node;
    AV *capture_name_list;
    U32 debug_flags; /* the trace-flags word read at the compile's start */
    bool restudying; /* the second study after tries were built */
    I32 lookbehind_depth; /* study: inside this many lookbehind bodies */
};

#define SIZE_ONLY(st) ((st)->emit_pos == &TQ_regdummy)
#define FOLD(st) ((st)->cur_flags & RXf_PMf_FOLD)
#define LOC(st) ((st)->cur_flags & RXf_PMf_LOCALE)
#define EXTENDED(st) ((st)->cur_flags & RXf_PMf_EXTENDED)
#define UTF(st) ((st)->is_utf8)
#define TRACE(st, bits) (RE_DEBUGGING && ((st)->debug_flags & (bits)))
#define NODE_NUM(st, p) ((SSize_t)((p) - (st)->program_start))

/* Deepest nesting of groups the parser takes: every group costs four
 * levels of C recursion (group, alternative, piece, atom), so a bound
 * keeps hostile patterns from exhausting the stack. */
static constexpr U32 REG_MAX_NESTING = 1000;

/* Largest program the 32-bit jump offsets can address. */
static constexpr SSize_t REG_MAX_UNITS = (SSize_t)I32_MAX - 16;

static regex_node *S_reg(RExC_state *st, I32 paren, U32 *flagp, U32 depth);
static regex_node *S_regbranch(RExC_state *st, U32 *flagp, I32 first, U32 depth);
static regex_node *S_regpiece(RExC_state *st, U32 *flagp, U32 depth);
static regex_node *S_regatom(RExC_state *st, U32 *flagp, U32 depth);
static regex_node *S_regclass(RExC_state *st, U32 depth, bool *variesp);
static regex_node *S_reg_namedseq(RExC_state *st, UV *valuep, U32 *flagp);

/* ---- traces ---------------------------------------------------------------- */

#ifdef TARQ_RE_DEBUG
/* Reads the trace-flags word: ${^RE_DEBUG_FLAGS}, created when missing and
 * set to the default when it holds no integer.  Can die (get magic). */
U32 S_re_debug_flags(void)
{
    SV *sv = Tarq_get_sv("\022E_DEBUG_FLAGS", 1);
    if (!SvIOK(sv))
        Tarq_sv_setuv(sv, RE_TRACE_DEFAULT);
    return (U32)(SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, 2));
}
#else
U32 S_re_debug_flags(void) { return 0; }
#endif

#define RE_COLOR(i) (TQ_colors[i] ? TQ_colors[i] : "")

/* Appends a formatted text to a value (plain C conversions only). */
static void S_catf(SV *sv, const char *fmt, ...) TQ_PRINTF(2, 3);
static void S_catf(SV *sv, const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if ((size_t)n < sizeof buf) {
        Tarq_sv_catpvn_flags(sv, buf, (STRLEN)n, 0);
        return;
    }
    char *big = (char *)Tarq_safesysmalloc((size_t)n + 1);
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    Tarq_sv_catpvn_flags(sv, big, (STRLEN)n, 0);
    Tarq_safesysfree(big);
}

#ifdef TARQ_RE_DEBUG
/* The parser's one-line-per-step trace: position column, node column and
 * the indented tag.  The caller prints the rest of the line. */
static void S_trace_head(RExC_state *st, const char *tag, U32 depth)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    if (st->parse_pos == st->trace_pos) {
        TarqIO_printf(err, "%16s", "");
    } else {
        SSize_t left = st->text_end - st->parse_pos;
        if (left < 0)
            left = 0;
        if (left <= 10)
            TarqIO_printf(err, " >%.*s%-*s", (int)left, st->parse_pos, (int)(14 - left), "<");
        else
            TarqIO_printf(err, " >%.*s%-*s", 10, st->parse_pos, 4, "...");
    }
    SSize_t n = SIZE_ONLY(st) ? st->program_size + 1
                              : (st->emit_pos ? NODE_NUM(st, st->emit_pos) : -1);
    if (n == st->trace_node)
        TarqIO_printf(err, "|%4s", "");
    else
        TarqIO_printf(err, "|%4d", (int)n);
    TarqIO_printf(err, "|%*s%-4s", (int)(2 * depth), "", tag);
    st->trace_node = n;
    st->trace_pos = st->parse_pos;
}
static void S_trace_parse(RExC_state *st, const char *tag, U32 depth)
{
    if (!TRACE(st, RE_TRACE_PARSE))
        return;
    S_trace_head(st, tag, depth);
    TarqIO_printf(Tarq_TarqIO_stderr(), "%4s", "\n");
}
#define TRACE_PARSE_LINE(st, tag, depth) S_trace_parse(st, tag, depth)
#else
#define TRACE_PARSE_LINE(st, tag, depth) ((void)0)
#endif

/* ---- errors and warnings -------------------------------------------------- */

#define REPORT_LOCATION " in regex; marked by <-- HERE in m/%.*s <-- HERE %s/"

/* Offset of a mark position, clamped into the pattern text. */
static int S_markoff(const RExC_state *st, const char *pos)
{
    SSize_t off = pos - st->text_start;
    SSize_t len = st->text_end - st->text_start;
    if (off < 0)
        off = 0;
    if (off > len)
        off = len;
    return off > I32_MAX ? I32_MAX : (int)off;
}
#define RE_LOC(st, pos) S_markoff(st, pos), (st)->text_start, (st)->text_start + S_markoff(st, pos)

/* The REGEXP under construction sits in a cell that a destructor on the
 * save stack releases when the compile's scope ends: an error raised in
 * the emitting pass (a compile error, or a warning made fatal) so frees
 * the half-built pattern, and a finished compile empties the cell first. */
static void S_clear_re(void *cell)
{
    REGEXP **h = (REGEXP **)cell;
    REGEXP *rx = *h;
    Tarq_safesysfree(h);
    Tarq_sv_free(rx);
}

/* The plain form: "<msg> in regex m/<pattern>/", the pattern cut to 117
 * bytes and "..." when it is 128 bytes or longer.  Dies. */
[[noreturn]] static void S_fail(RExC_state *st, const char *msg)
{
    SSize_t len = st->text_end - st->text_start;
    const char *ellipses = "";
    if (len > 127) {
        len = 117;
        ellipses = "...";
    }
    Tarq_croak("%s in regex m/%.*s%s/", msg, (int)len, st->text_start, ellipses);
}

/* The marked form: the message, then the pattern split at pos.  Dies. */
[[noreturn]] static void S_vfail(RExC_state *st, const char *pos, const char *msg)
{
    Tarq_croak("%s" REPORT_LOCATION, msg, RE_LOC(st, pos));
}

/* The two-part form: the two format parts joined, formatted with the
 * arguments into at most 511 characters, then raised.  Dies. */
[[noreturn]] static void S_re_croak2(RExC_state *st, const char *pat1, const char *pat2, ...)
{
    char fmt[512];
    size_t l1 = strlen(pat1);
    size_t l2 = strlen(pat2);
    if (l1 > 510)
        l1 = 510;
    if (l1 + l2 > 510)
        l2 = 510 - l1;
    memcpy(fmt, pat1, l1);
    memcpy(fmt + l1, pat2, l2);
    fmt[l1 + l2] = '\0';
    char msg[512];
    va_list ap;
    va_start(ap, pat2);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    Tarq_croak("%s", msg);
}
#define vFAIL2(st, pos, fmt, ...) S_re_croak2(st, fmt, REPORT_LOCATION, __VA_ARGS__, RE_LOC(st, pos))

/* Warnings of the regexp category with the marked suffix. */
#define vWARN(st, pos, fmt, ...) \
    Tarq_warner(WARN_REGEXP, fmt REPORT_LOCATION, __VA_ARGS__, RE_LOC(st, pos))
#define vWARN0(st, pos, fmt) Tarq_warner(WARN_REGEXP, fmt REPORT_LOCATION, RE_LOC(st, pos))
#define ckWARN_REGEXP() Tarq_ckwarn(WARN_REGEXP)

/* ---- emission --------------------------------------------------------------- */

#ifdef TARQ_RE_DEBUG
/* The program size recorded in the offsets table (0 without a table). */
static size_t S_offsets_max(const RExC_state *st)
{
    return st->program && st->program->node_offsets ? st->program->node_offsets[0] : 0;
}

/* node_offsets bookkeeping: word 2n-1 the offset of node n's text in the
 * pattern, word 2n its length. */
static void S_set_offset(RExC_state *st, SSize_t node, SSize_t off, int site)
{
    if (SIZE_ONLY(st) || !st->program->node_offsets)
        return;
    if (node < 0)
        Tarq_croak("value of node is %d in Offset macro", (int)node);
    if (node > 0 && (size_t)node <= S_offsets_max(st))
        st->program->node_offsets[2 * node - 1] = (U32)off;
    if (TRACE(st, RE_TRACE_OFFSET_UPDATES))
        Tarq_warn("** (%d) offset of node %d is %d.\n", site, (int)node, (int)off);
}
static void S_set_length(RExC_state *st, SSize_t node, SSize_t len, int site)
{
    if (SIZE_ONLY(st) || !st->program->node_offsets)
        return;
    if (node < 0)
        Tarq_croak("value of node is %d in Length macro", (int)node);
    if (node > 0 && (size_t)node <= S_offsets_max(st))
        st->program->node_offsets[2 * node] = (U32)len;
    if (TRACE(st, RE_TRACE_OFFSET_UPDATES))
        Tarq_warn("** (%d) size of node %d is %d.\n", site, (int)node, (int)len);
}
#define SET_NODE_OFFSET(st, p, off) S_set_offset(st, NODE_NUM(st, p), off, __LINE__)
#define SET_NODE_LENGTH(st, p, len) S_set_length(st, NODE_NUM(st, p), len, __LINE__)

/* Where the text of node p ends in the pattern (offset plus length), and
 * where it starts; 0 without a table or an entry. */
static U32 S_node_text_start(const RExC_state *st, const regex_node *p)
{
    const SSize_t n = NODE_NUM(st, p);
    return n > 0 && (size_t)n <= S_offsets_max(st) ? st->program->node_offsets[2 * n - 1] : 0;
}
static U32 S_node_text_end(const RExC_state *st, const regex_node *p)
{
    const SSize_t n = NODE_NUM(st, p);
    return n > 0 && (size_t)n <= S_offsets_max(st) ? st->program->node_offsets[2 * n - 1] + st->program->node_offsets[2 * n]
                                                  : 0;
}
#else
#define SET_NODE_OFFSET(st, p, off) ((void)0)
#define SET_NODE_LENGTH(st, p, len) ((void)0)
#endif
#define PARSE_OFFSET(st) ((SSize_t)((st)->parse_pos - (st)->text_start))

[[noreturn]] static void S_overrun(U8 type)
{
    Tarq_croak("panic: reg_node overrun trying to emit %d", (int)type);
}

/* Emits a node without arguments; returns it (the dummy while sizing). */
static regex_node *S_reg_node(RExC_state *st, U8 type)
{
    if (SIZE_ONLY(st)) {
        st->program_size += 1;
        return &TQ_regdummy;
    }
    regex_node *p = st->emit_pos;
    if (p >= st->program_end)
        S_overrun(type);
    p->flags = 0xDE;
    p->type = type;
    p->next = 0;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_OFFSET_UPDATES))
        Tarq_warn("%s:%d: (op %s) %s %lu (len %lu) (max %lu).\n", "reg_node", 8573,
                  TQ_reg_name[type],
                  (size_t)NODE_NUM(st, p) > S_offsets_max(st) ? "Overwriting end of array!\n" : "OK",
                  (unsigned long)NODE_NUM(st, p), (unsigned long)PARSE_OFFSET(st),
                  (unsigned long)S_offsets_max(st));
#endif
#ifdef TARQ_RE_DEBUG
    S_set_offset(st, NODE_NUM(st, p), PARSE_OFFSET(st) + (type == END), 8581);
#endif
    st->emit_pos = p + 1;
    return p;
}

/* Emits a node with one 32-bit argument; returns it. */
static regex_node *S_reganode(RExC_state *st, U8 type, U32 arg)
{
    if (SIZE_ONLY(st)) {
        st->program_size += 2;
        return &TQ_regdummy;
    }
    regex_node *p = st->emit_pos;
    if (p + 1 >= st->program_end)
        S_overrun(type);
    p->flags = 0xDE;
    p->type = type;
    p->next = 0;
    ARG_SET(p, arg);
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_OFFSET_UPDATES))
        Tarq_warn("%s(%d): (op %s) %s %lu <- %lu (max %lu).\n", "reganode", 8628,
                  TQ_reg_name[type],
                  (size_t)NODE_NUM(st, p) > S_offsets_max(st) ? "Overwriting end of array!\n" : "OK",
                  (unsigned long)NODE_NUM(st, p), (unsigned long)PARSE_OFFSET(st),
                  (unsigned long)S_offsets_max(st));
#endif
#ifdef TARQ_RE_DEBUG
    S_set_offset(st, NODE_NUM(st, p), PARSE_OFFSET(st), 8637);
#endif
    st->emit_pos = p + 2;
    return p;
}

/* Bytes of the UTF-8 form of a code point; writes them at s when
 * emitting.  The codec writes at most 7 bytes for a 32-bit value. */
static STRLEN S_uni_len(UV uv)
{
    return uv < 0x80 ? 1 : uv < 0x800 ? 2 : uv < 0x10000 ? 3 : uv < 0x200000 ? 4
         : uv < 0x4000000 ? 5 : uv < 0x80000000 ? 6 : 7;
}
static STRLEN S_reguni(RExC_state *st, UV uv, char *s)
{
    if (SIZE_ONLY(st))
        return S_uni_len(uv);
    U8 *e = Tarq_uvuni_to_utf8_flags((U8 *)s, uv, 0);
    return (STRLEN)(e - (U8 *)s);
}

/* Inserts a node of the given type, with its argument units zeroed, at
 * opnd, moving everything from there up.  Group tables follow the move. */
static void S_reginsert(RExC_state *st, U8 type, regex_node *opnd, U32 depth)
{
    const SSize_t size = regarglen[type] + 1;
    if (SIZE_ONLY(st)) {
        st->program_size += size;
        return;
    }
    regex_node *src = st->emit_pos;
    st->emit_pos += size;
    if (st->emit_pos > st->program_end)
        S_overrun(type);
    regex_node *dst = st->emit_pos;
    if (st->open_nodes) {
        for (I32 i = 0; i < st->next_group; i++) {
            if (st->open_nodes[i] && st->open_nodes[i] >= opnd)
                st->open_nodes[i] += size;
            if (st->close_nodes[i] && st->close_nodes[i] >= opnd)
                st->close_nodes[i] += size;
        }
    }
    /* Recorded recursions move with their nodes too, so that the driver
     * later writes each one's distance into the right node. */
    for (I32 i = 0; st->gosub_nodes && i < st->gosub_count && i < st->gosub_sized; i++)
        if (st->gosub_nodes[i] >= opnd)
            st->gosub_nodes[i] += size;
    while (src > opnd) {
        --src;
        --dst;
        *dst = *src;
#ifdef TARQ_RE_DEBUG
        if (st->program->node_offsets) {
            U32 *no = st->program->node_offsets;
            SSize_t s = NODE_NUM(st, src), d = NODE_NUM(st, dst);
            if (TRACE(st, RE_TRACE_OFFSET_UPDATES))
                Tarq_warn("%s(%d): (op %s) %s copy %lu -> %lu (max %lu).\n", "reg_insert", 8708,
                          TQ_reg_name[type], (size_t)d > no[0] ? "Overwriting end of array!\n" : "OK",
                          (unsigned long)s, (unsigned long)d, (unsigned long)no[0]);
            if (s > 0 && (size_t)d <= no[0]) {
                S_set_offset(st, d, no[2 * s - 1], 8717);
                S_set_length(st, d, no[2 * s], 8718);
            }
        }
#endif
    }
    regex_node *place = opnd;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_OFFSET_UPDATES))
        Tarq_warn("%s(%d): (op %s) %s %lu <- %lu (max %lu).\n", "reginsert", 8727,
                  TQ_reg_name[type], "OK", (unsigned long)NODE_NUM(st, place),
                  (unsigned long)PARSE_OFFSET(st), (unsigned long)S_offsets_max(st));
    if (TRACE(st, RE_TRACE_PARSE)) {
        S_trace_head(st, "inst", depth);
        TarqIO_printf(Tarq_TarqIO_stderr(), " - %s\n", TQ_reg_name[type]);
    }
#endif
    (void)depth;
#ifdef TARQ_RE_DEBUG
    S_set_offset(st, NODE_NUM(st, place), PARSE_OFFSET(st), 8736);
    S_set_length(st, NODE_NUM(st, place), 1, 8737);
#endif
    place->type = type;
    place->next = 0;
    memset(place + 1, 0, (size_t)(size - 1) * sizeof(regex_node));
}

/* Sets the next offset of node scan to val.  The parser only builds
 * 16-bit links that fit (long jumps use the 32-bit argument forms); a link
 * that would not fit is refused rather than truncated. */
static void S_set_next(regex_node *scan, regex_node *val)
{
    SSize_t off = val - scan;
    if (reg_off_by_arg[scan->type])
        ARG_SET(scan, (U32)off);
    else if (off >= 0 && off <= U16_MAX)
        scan->next = (U16)off;
    else
        Tarq_croak("panic: regex link of %ld units from node type %d", (long)off, (int)scan->type);
}

/* Links the end of the sequence starting at p to val (emitting pass). */
static void S_regtail(RExC_state *st, regex_node *p, regex_node *val, U32 depth)
{
    if (SIZE_ONLY(st))
        return;
    regex_node *scan = p;
#ifdef TARQ_RE_DEBUG
    SV *desc = TRACE(st, RE_TRACE_PARSE) ? Tarq_sv_newmortal() : NULL;
    bool first = true;
#endif
    for (;;) {
        regex_node *temp = Tarq_regnext(scan);
#ifdef TARQ_RE_DEBUG
        if (desc) {
            Tarq_regprop(st->rx, desc, scan);
            if (first)
                S_trace_head(st, "tail", depth);
            else
                TarqIO_printf(Tarq_TarqIO_stderr(), "%16s|%4s|%*s%-4s", "", "", (int)(2 * depth), "", "");
            first = false;
            TarqIO_printf(Tarq_TarqIO_stderr(), "~ %s (%d) %s %s\n", SvPVX(desc), (int)NODE_NUM(st, scan),
                          temp ? "" : "->", temp ? "" : TQ_reg_name[val->type]);
        }
#endif
        if (!temp)
            break;
        scan = temp;
    }
    (void)depth;
    S_set_next(scan, val);
}

/* S_regtail with the debugging build's classification of the sequence. */
static U8 S_regtail_study(RExC_state *st, regex_node *p, regex_node *val, U32 depth)
{
    if (SIZE_ONLY(st))
        return PSEUDO;
    U8 exact = PSEUDO;
    regex_node *scan = p;
#ifdef TARQ_RE_DEBUG
    SV *desc = TRACE(st, RE_TRACE_PARSE) ? Tarq_sv_newmortal() : NULL;
    bool first = true;
#endif
    for (;;) {
        regex_node *temp = Tarq_regnext(scan);
        U8 t = NODE_OP(scan);
        if (t == EXACT || t == EXACTF || t == EXACTFL) {
            if (exact == PSEUDO)
                exact = t;
            else if (exact != t)
                exact = 0;
        } else if (t != NOTHING) {
            exact = 0;
        }
#ifdef TARQ_RE_DEBUG
        if (desc) {
            Tarq_regprop(st->rx, desc, scan);
            if (first)
                S_trace_head(st, "tsdy", depth);
            else
                TarqIO_printf(Tarq_TarqIO_stderr(), "%16s|%4s|%*s%-4s", "", "", (int)(2 * depth), "", "");
            first = false;
            TarqIO_printf(Tarq_TarqIO_stderr(), "~ %s (%d) -> %s\n", SvPVX(desc), (int)NODE_NUM(st, scan),
                          TQ_reg_name[exact]);
        }
#endif
        if (!temp)
            break;
        scan = temp;
    }
    S_set_next(scan, val);
#ifdef TARQ_RE_DEBUG
    if (desc) {
        Tarq_regprop(st->rx, desc, val);
        TarqIO_printf(Tarq_TarqIO_stderr(), "~ attach to %s (%ld) offset to %ld\n", SvPVX(desc),
                      (long)NODE_NUM(st, val), (long)(val - scan));
    }
#endif
    (void)depth;
    return exact;
}

/* ---- data slots ------------------------------------------------------------ */

/* Appends n data slots of the kinds given by the first n letters of s;
 * returns the index of the first.  Can die (allocation). */
static U32 S_add_data(RExC_state *st, U32 n, const char *s)
{
    reg_slot_table *t = st->program->slots;
    U32 count = t ? t->count : 0;
    if (count > U32_MAX - n)
        Tarq_croak("%s", "panic: memory wrap");
    U32 nc = count + n;
    if (t) {
        t = (reg_slot_table *)Tarq_safesysrealloc(t, REG_SLOT_TABLE_SIZE(nc));
        t->kinds = (U8 *)Tarq_safesysrealloc(t->kinds, nc);
    } else {
        t = (reg_slot_table *)Tarq_safesysmalloc(REG_SLOT_TABLE_SIZE(nc));
        t->kinds = (U8 *)Tarq_safesysmalloc(nc);
    }
    t->count = nc;
    memcpy(t->kinds + count, s, n);
    for (U32 i = count; i < nc; i++)
        t->ptrs[i] = NULL;
    st->program->slots = t;
    return count;
}

/* ---- lexical routines ------------------------------------------------------ */

static inline bool S_is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/* Called at a '#' under /x: moves past the next newline and returns true;
 * when the text ends first, stops at the end, notes the run-on comment and
 * returns false. */
static bool S_reg_skipcomment(RExC_state *st)
{
    while (st->parse_pos < st->text_end) {
        if (*st->parse_pos++ == '\n')
            return true;
    }
    st->seen_bits |= SEEN_TRAILING_COMMENT;
    return false;
}

/* The first position at or after p that is neither white space nor inside
 * a # comment (only used under /x). */
static char *S_regwhite(RExC_state *st, char *p)
{
    char *e = st->text_end;
    while (p < e) {
        if (S_is_white(*p)) {
            p++;
        } else if (*p == '#') {
            bool ended = false;
            while (p < e) {
                if (*p++ == '\n') {
                    ended = true;
                    break;
                }
            }
            if (!ended)
                st->seen_bits |= SEEN_TRAILING_COMMENT;
        } else {
            break;
        }
    }
    return p;
}

/* Returns the position it was called at and moves one byte on, then past
 * (?#...) comments and, under /x, white space and # comments.  Can die. */
static char *S_nextchar(RExC_state *st)
{
    char *ret = st->parse_pos++;
    for (;;) {
        char *p = st->parse_pos;
        if (st->text_end - p >= 3 && p[0] == '(' && p[1] == '?' && p[2] == '#') {
            p += 3;
            while (p < st->text_end && *p != ')')
                p++;
            if (p >= st->text_end) {
                st->parse_pos = st->text_end;
                S_fail(st, "Sequence (?#... not terminated");
            }
            st->parse_pos = p + 1;
            continue;
        }
        if (EXTENDED(st) && p < st->text_end) {
            if (S_is_white(*p)) {
                st->parse_pos++;
                continue;
            }
            if (*p == '#') {
                if (S_reg_skipcomment(st))
                    continue;
            }
        }
        return ret;
    }
}

/* Length of the UTF-8 character at s (1 for a broken start byte), never
 * reaching past e. */
static STRLEN S_utf8_skip(const char *s, const char *e)
{
    STRLEN n = TQ_utf8skip[(U8)*s];
    if (n == 0)
        n = 1;
    if ((STRLEN)(e - s) < n)
        n = (STRLEN)(e - s);
    return n ? n : 1;
}

/* Decodes the UTF-8 character at s (at most up to e); its length goes to
 * *lenp (at least 1, so a malformed byte is stepped over). */
static UV S_decode(RExC_state *st, const char *s, const char *e, STRLEN *lenp)
{
    STRLEN len = 0;
    UV uv = Tarq_utf8n_to_uvuni((const U8 *)s, (STRLEN)(e - s), &len,
                                Tarq_ckwarn(WARN_UTF8) ? 0 : 0x69 | UTF8_QUIET_CHECK);
    if (len == 0 || len == (STRLEN)-1 || len > (STRLEN)(e - s))
        len = 1; /* a malformed byte stands alone; what follows is parsed as usual */
    *lenp = len;
    return uv;
}

static inline bool S_is_ascii_word(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

enum { NAME_SCAN = 0, NAME_SV = 1, NAME_LIST = 2 };

/* Scans a group name at the parse position.  Mode 0 returns NULL, mode 1
 * a new mortal string value of the name, mode 2 the group-list value of
 * the name (borrowed).  Can die. */
static SV *S_reg_scan_name(RExC_state *st, U32 mode)
{
    char *name_start = st->parse_pos;
    char *p = st->parse_pos;
    char *e = st->text_end;
    const bool bytes = S_under_bytes();
    if (p < e) {
        U8 c = (U8)*p;
        if (!UTF(st) || bytes || c < 0xC0 || c > 0xFD) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
                p++;
                if (UTF(st) && !bytes) {
                    while (p < e) {
                        if ((U8)*p < 0x80) {
                            if (!S_is_ascii_word(*p))
                                break;
                            p++;
                        } else if (Tarq_is_utf8_alnum((const U8 *)p)) {
                            p += S_utf8_skip(p, e);
                        } else {
                            break;
                        }
                    }
                } else {
                    while (p < e && S_is_ascii_word(*p))
                        p++;
                }
            }
        } else if (Tarq_is_utf8_idcont((const U8 *)p) && !Tarq_is_utf8_digit((const U8 *)p)) {
            p += S_utf8_skip(p, e);
            while (p < e) {
                if ((U8)*p < 0x80) {
                    if (!S_is_ascii_word(*p))
                        break;
                    p++;
                } else if (Tarq_is_utf8_alnum((const U8 *)p)) {
                    p += S_utf8_skip(p, e);
                } else {
                    break;
                }
            }
        }
    }
    st->parse_pos = p;
    if (mode == NAME_SCAN)
        return NULL;
    if (mode != NAME_SV && mode != NAME_LIST)
        Tarq_croak("%s", "panic: bad flag in reg_scan_name");
    SV *sv_name = Tarq_newSVpvn_flags(name_start, (STRLEN)(p - name_start),
                                      SVs_TEMP | (UTF(st) ? SVf_UTF8 : 0));
    if (!sv_name)
        Tarq_croak("%s", "panic: no svname in reg_scan_name");
    if (mode == NAME_SV)
        return sv_name;
    SV **svp = NULL;
    if (st->capture_names) {
        I32 klen = (I32)(p - name_start);
        svp = (SV **)Tarq_hv_common_key_len(st->capture_names, name_start, UTF(st) ? -klen : klen,
                                            0x20, NULL, 0);
    }
    if (!svp || !*svp)
        S_vfail(st, st->parse_pos, "Reference to nonexistent named group");
    return *svp;
}

/* Group numbers held by a capture-name entry. */
static inline I32 S_name_count(SV *sv) { return (I32)SvIVX(sv); }
static inline I32 S_name_group(SV *sv, I32 i)
{
    I32 g;
    memcpy(&g, SvPVX(sv) + (size_t)i * sizeof(I32), sizeof g);
    return g;
}

/* Records the current group number under a name (sizing pass). */
static void S_add_capture_name(RExC_state *st, SV *name)
{
    if (!name)
        Tarq_croak("%s", "panic: reg_scan_name returned NULL");
    if (!st->capture_names) {
        st->capture_names = (HV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVHV));
#ifdef TARQ_RE_DEBUG
        st->capture_name_list = (AV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVAV));
#endif
    }
    STRLEN klen = SvCUR(name);
    SV **svp = (SV **)Tarq_hv_common_key_len(st->capture_names, SvPVX(name),
                                             SvUTF8(name) ? -(I32)klen : (I32)klen, 0x30, NULL, 0);
    if (!svp || !*svp)
        Tarq_croak("%s", "panic: paren_name hash element allocation failed");
    SV *sv_dat = *svp;
    I32 group = st->next_group;
    if (SvPOK(sv_dat)) {
        I32 count = S_name_count(sv_dat);
        for (I32 i = 0; i < count; i++)
            if (S_name_group(sv_dat, i) == group)
                goto listed;
        char *buf = Tarq_sv_grow(sv_dat, SvCUR(sv_dat) + sizeof(I32) + 1);
        memcpy(buf + SvCUR(sv_dat), &group, sizeof group);
        SvCUR_set(sv_dat, SvCUR(sv_dat) + sizeof(I32));
        SvIV_set(sv_dat, count + 1);
    } else {
        Tarq_sv_upgrade(sv_dat, SVt_PVNV);
        Tarq_sv_setpvn(sv_dat, (const char *)&group, sizeof group);
        SvIV_set(sv_dat, 1);
        SvIOK_on(sv_dat);
    }
listed:
#ifdef TARQ_RE_DEBUG
    if (!Tarq_av_store(st->capture_name_list, group, SvREFCNT_inc(name)))
        SvREFCNT_dec(name);
#endif
    return;
}

/* ---- groups and alternatives ----------------------------------------------- */

/* Parses the digits of a decimal number at p (no sign), saturating. */
static I32 S_atoi(const char *p, const char *e)
{
    I64 n = 0;
    while (p < e && *p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        if (n > I32_MAX)
            n = I32_MAX;
    }
    return (I32)n;
}

/* A backtracking-control verb (*NAME) or (*NAME:ARG); the parse position
 * is at the '*'. */
static regex_node *S_reg_verb(RExC_state *st, U32 *flagp)
{
    char *start_verb = ++st->parse_pos; /* past the '*' */
    char *e = st->text_end;
    char *p = start_verb;
    while (p < e && *p != ':' && *p != ')')
        p++;
    SSize_t verb_len = p - start_verb;
    char *start_arg = NULL;
    if (p < e && *p == ':') {
        start_arg = ++p;
        while (p < e && *p != ')')
            p++;
        if (p >= e) {
            st->parse_pos = p;
            S_vfail(st, p, "Unterminated verb pattern argument");
        }
        if (p == start_arg)
            start_arg = NULL;
    } else if (p >= e) {
        st->parse_pos = p;
        S_vfail(st, p, "Unterminated verb pattern");
    }
    SSize_t arg_len = start_arg ? p - start_arg : 0;
    st->parse_pos = p; /* at the ')' */

    enum { ARG_NONE, ARG_OPTIONAL, ARG_MANDATORY } arg_rule = ARG_OPTIONAL;
    U8 op = 0;
    bool is_accept = false;
    auto is = [&](const char *name) {
        return (size_t)verb_len == strlen(name) && memcmp(start_verb, name, (size_t)verb_len) == 0;
    };
    if (verb_len == 0 || is("MARK")) {
        op = MARKPOINT;
        arg_rule = ARG_MANDATORY;
    } else if (is("ACCEPT")) {
        op = ACCEPT;
        is_accept = true;
    } else if (is("COMMIT")) {
        op = COMMIT;
    } else if (is("F") || is("FAIL")) {
        op = OPFAIL;
        arg_rule = ARG_NONE;
    } else if (is("PRUNE")) {
        op = PRUNE;
    } else if (is("SKIP")) {
        op = SKIP;
    } else if (is("THEN")) {
        op = CUTGROUP;
        st->seen_bits |= SEEN_CUT_GROUP;
    } else {
        vFAIL2(st, p + 1, "Unknown verb pattern '%.*s'", (int)verb_len, start_verb);
    }
    if (arg_rule == ARG_NONE && start_arg)
        vFAIL2(st, p, "Verb pattern '%.*s' may not have an argument", (int)verb_len, start_verb);
    if (arg_rule == ARG_MANDATORY && !start_arg)
        vFAIL2(st, p, "Verb pattern '%.*s' has a mandatory argument", (int)verb_len, start_verb);

    regex_node *ret;
    if (op == OPFAIL) {
        ret = S_reg_node(st, OPFAIL);
    } else if (is_accept && st->outer_open) {
        if (start_arg)
            vFAIL2(st, p, "Verb pattern '%.*s' may not have an argument", (int)verb_len, start_verb);
        ret = S_reganode(st, ACCEPT, (U32)st->outer_open);
    } else {
        ret = S_reganode(st, op, 0);
        if (!SIZE_ONLY(st)) {
            if (start_arg) {
                SV *sv = Tarq_newSVpvn(start_arg, (STRLEN)arg_len);
                if (UTF(st))
                    SvUTF8_on(sv);
                U32 slot = S_add_data(st, 1, "S");
                st->program->slots->ptrs[slot] = sv;
                ARG_SET(ret, slot);
                ret->flags = 0;
            } else {
                ret->flags = 1;
            }
        }
        st->seen_bits |= SEEN_VERB_ARG;
    }
    S_nextchar(st); /* the ')' */
    *flagp = 0;
    return ret;
}

/* Recursion into a numbered group: (?1), (?+1), (?-1) and, with num
 * given, the named forms. */
static regex_node *S_reg_gosub(RExC_state *st, I32 num, U32 *flagp)
{
    regex_node *ret = S_reganode(st, GOSUB, (U32)num);
    if (SIZE_ONLY(st)) {
        st->program_size += 1;
        st->gosub_count++;
    } else {
        if ((U32)num > st->rx_body->ncaptures) {
            st->parse_pos++;
            S_vfail(st, st->parse_pos, "Reference to nonexistent group");
        }
        ARG2L_SET(ret, st->gosub_count);
        if (st->gosub_nodes && st->gosub_count < st->gosub_sized)
            st->gosub_nodes[st->gosub_count] = ret;
        st->gosub_count++;
        st->emit_pos++;
        if (TRACE(st, RE_TRACE_OPTIMISE) && TRACE(st, RE_TRACE_STUDY_DETAIL))
            TarqIO_printf(Tarq_TarqIO_stderr(), "Recurse #%lu to %ld\n", (unsigned long)num,
                          (long)ARG2L(ret));
    }
    st->seen_bits |= SEEN_GOSUB;
    *flagp |= PF_DEFERRED;
    return ret;
}

/* A code block (?{ ... }) or (??{ ... }); the parse position is at the
 * '{'.  is_logical is set for the pattern-returning form. */
static regex_node *S_reg_eval(RExC_state *st, bool is_logical, U32 *flagp)
{
    st->zero_width_count++;
    st->seen_bits |= SEEN_EVAL;
    if (is_logical)
        *flagp |= PF_DEFERRED;
    char *code_start = ++st->parse_pos; /* past the '{' */
    char *e = st->text_end;
    char *p = code_start;
    I32 count = 1;
    while (p < e && count) {
        if (*p == '\\') {
            if (p + 1 < e)
                p++;
        } else if (*p == '{') {
            count++;
        } else if (*p == '}') {
            count--;
        }
        p++;
    }
    if (count || p >= e || *p != ')') {
        st->parse_pos = code_start;
        S_vfail(st, code_start, "Sequence (?{...}) not terminated or not {}-balanced");
    }
    st->parse_pos = p;
    U32 n = 0;
    if (SIZE_ONLY(st)) {
        st->code_blocks++;
        /* Run-time patterns may only carry the code blocks of interpolated
         * compiled patterns. */
        if (TQ_reginterp_cnt < st->code_blocks && !S_compiling_program())
            S_fail(st, "Eval-group not allowed at runtime, use re 'eval'");
        if (TQ_tainting && TQ_tainted)
            S_fail(st, "Eval-group in insecure regular expression");
        if (S_compiling_program())
            TQ_cv_has_eval = true;
    } else {
        /* The block compiles like a string eval, into three slots: its
         * first op, its root op and its pad. */
        SV *code = Tarq_newSVpvn_flags(code_start, (STRLEN)(p - 1 - code_start),
                                       SVs_TEMP | (UTF(st) ? SVf_UTF8 : 0));
        OP *root = NULL;
        AV *pad = NULL;
        Tarq_push_scope();
        Tarq_save_re_context();
        OP *first = Tarq_sv_compile_2op(code, &root, "re", &pad);
        Tarq_pop_scope();
        n = S_add_data(st, 3, "nop");
        st->program->slots->ptrs[n] = first;
        st->program->slots->ptrs[n + 1] = root;
        st->program->slots->ptrs[n + 2] = pad;
    }
    S_nextchar(st); /* the ')' */
    if (is_logical) {
        regex_node *ret = S_reg_node(st, LOGICAL);
        if (!SIZE_ONLY(st))
            ret->flags = 2;
        regex_node *ev = S_reganode(st, EVAL, n);
        S_regtail(st, ret, ev, 0);
        return ret;
    }
    return S_reganode(st, EVAL, n);
}

/* A conditional (?(COND)YES|NO); the parse position is just after "(?(". */
static regex_node *S_reg_conditional(RExC_state *st, U32 *flagp, U32 depth)
{
    char *p = st->parse_pos;
    char *e = st->text_end;
    regex_node *ret;
    bool is_define = false;
    char paren = p < e ? *p : '\0';
    if (paren == '?') {
        char c2 = p + 1 < e ? p[1] : '\0';
        char c3 = p + 2 < e ? p[2] : '\0';
        if (c2 == '=' || c2 == '!' || c2 == '{' || (c2 == '<' && (c3 == '=' || c3 == '!'))) {
            ret = S_reg_node(st, LOGICAL);
            if (!SIZE_ONLY(st))
                ret->flags = 1;
            U32 fl = 0;
            regex_node *cond = S_reg(st, 1, &fl, depth + 1);
            if (!cond)
                return NULL;
            S_regtail(st, ret, cond, depth);
            goto insert_if;
        }
        st->parse_pos = p + 1;
        S_vfail(st, st->parse_pos, "Sequence (? incomplete");
    } else if (paren == '<' || paren == '\'') {
        char term = paren == '<' ? '>' : '\'';
        st->parse_pos = p + 1;
        SV *sv_dat = S_reg_scan_name(st, SIZE_ONLY(st) ? NAME_SCAN : NAME_LIST);
        if (st->parse_pos >= e || *st->parse_pos != term)
            vFAIL2(st, st->parse_pos, "Sequence (?(%c... not terminated", paren);
        st->parse_pos++;
        U32 num = 0;
        if (!SIZE_ONLY(st)) {
            num = S_add_data(st, 1, "S");
            st->program->slots->ptrs[num] = SvREFCNT_inc(sv_dat);
        }
        ret = S_reganode(st, NGROUPP, num);
    } else if (e - p >= 6 && memcmp(p, "DEFINE", 6) == 0) {
        st->parse_pos = p + 6;
        ret = S_reganode(st, DEFINEP, 0);
        is_define = true;
    } else if (paren == 'R') {
        st->parse_pos = p + 1;
        I32 num = 0;
        if (st->parse_pos < e && *st->parse_pos == '&') {
            st->parse_pos++;
            SV *sv_dat = S_reg_scan_name(st, SIZE_ONLY(st) ? NAME_SCAN : NAME_LIST);
            if (!SIZE_ONLY(st))
                num = sv_dat ? S_name_group(sv_dat, 0) : 0;
        } else if (st->parse_pos < e && *st->parse_pos >= '1' && *st->parse_pos <= '9') {
            num = S_atoi(st->parse_pos, e);
            while (st->parse_pos < e && *st->parse_pos >= '0' && *st->parse_pos <= '9')
                st->parse_pos++;
        }
        ret = S_reganode(st, INSUBP, (U32)num);
    } else if (paren >= '1' && paren <= '9') {
        I32 num = S_atoi(p, e);
        while (p < e && *p >= '0' && *p <= '9')
            p++;
        st->parse_pos = p;
        ret = S_reganode(st, GROUPP, (U32)num);
    } else {
        st->parse_pos = p + (p < e) + (p + 1 < e);
        vFAIL2(st, st->parse_pos, "Unknown switch condition (?(%.2s", p);
    }
    if (st->parse_pos >= e || *st->parse_pos != ')')
        S_vfail(st, st->parse_pos, "Switch condition not recognized");
    S_nextchar(st);

insert_if: {
    regex_node *ifthen = S_reganode(st, IFTHEN, 0);
    S_regtail(st, ret, ifthen, depth);
    U32 flags = 0;
    regex_node *br = S_regbranch(st, &flags, 1, depth + 1);
    regex_node *lastbr;
    if (!br) {
        br = S_reganode(st, LONGJMP, 0);
    } else {
        S_regtail(st, br, S_reganode(st, LONGJMP, 0), depth);
    }
    char c = st->parse_pos < e ? *S_nextchar(st) : '\0';
    if (flags & PF_WIDTH)
        *flagp |= PF_WIDTH;
    if (c == '|') {
        if (is_define)
            S_vfail(st, st->parse_pos, "(?(DEFINE)....) does not allow branches");
        lastbr = S_reganode(st, IFTHEN, 0);
        if (!S_regbranch(st, &flags, 1, depth + 1))
            return NULL;
        S_regtail(st, ret, lastbr, depth);
        if (flags & PF_WIDTH)
            *flagp |= PF_WIDTH;
        c = st->parse_pos < e ? *S_nextchar(st) : '\0';
    } else {
        lastbr = NULL;
    }
    if (c != ')')
        S_vfail(st, st->parse_pos, "Switch (?(condition)... contains too many branches");
    regex_node *ender = S_reg_node(st, TAIL);
    S_regtail(st, br, ender, depth);
    if (lastbr) {
        S_regtail(st, lastbr, ender, depth);
        S_regtail(st, lastbr + 2, ender, depth);
    } else {
        S_regtail(st, ret, ender, depth);
    }
    if (SIZE_ONLY(st))
        st->program_size += 1; /* one spare unit per conditional */
    return ret;
}
}

/* Inline modifiers (?imsx-imsx) and (?imsx-imsx:...); the parse position
 * is at the first letter (or the '-').  Returns the group kind: ':' for
 * the group form, 0 when the list ended at ')' (consumed), or the last
 * letter when the text ended inside the list. */
static int S_reg_modifiers(RExC_state *st, char *seqstart)
{
    U32 posflags = 0, negflags = 0;
    U32 *flagsp = &posflags;
    bool has_neg = false;
    bool wasted_o = false, wasted_g = false, wasted_c = false;
    char *e = st->text_end;
    int paren = 0;
    while (st->parse_pos < e) {
        char c = *st->parse_pos;
        paren = c;
        switch (c) {
        case 'i': *flagsp |= RXf_PMf_FOLD; break;
        case 'm': *flagsp |= RXf_PMf_MULTILINE; break;
        case 's': *flagsp |= RXf_PMf_SINGLELINE; break;
        case 'x': *flagsp |= RXf_PMf_EXTENDED; break;
        case 'p':
            if (flagsp == &negflags) {
                if (SIZE_ONLY(st))
                    Tarq_ck_warner(WARN_REGEXP, "Useless use of (?-p)" REPORT_LOCATION,
                                   RE_LOC(st, st->parse_pos + 1));
            } else {
                *flagsp |= RXf_PMf_KEEPCOPY;
            }
            break;
        case 'o':
        case 'g': {
            bool &wasted = c == 'o' ? wasted_o : wasted_g;
            if (SIZE_ONLY(st) && ckWARN_REGEXP() && !wasted && !(c == 'g' && wasted_c)) {
                bool neg = flagsp == &negflags;
                vWARN(st, st->parse_pos + 1, "Useless (%s%c) - %suse /%c modifier", neg ? "?-" : "?", c,
                      neg ? "don't " : "", c);
            }
            wasted = true;
            break;
        }
        case 'c':
            if (SIZE_ONLY(st) && ckWARN_REGEXP() && !wasted_c) {
                bool neg = flagsp == &negflags;
                vWARN(st, st->parse_pos + 1, "Useless (%sc) - %suse /gc modifier", neg ? "?-" : "?",
                      neg ? "don't " : "");
            }
            wasted_c = true;
            break;
        case '-':
            if (has_neg) {
                st->parse_pos++;
                vFAIL2(st, st->parse_pos, "Sequence (%.*s...) not recognized",
                       (int)(st->parse_pos - seqstart), seqstart);
            }
            has_neg = true;
            flagsp = &negflags;
            /* a new list: o, g and c may warn again */
            wasted_o = wasted_g = wasted_c = false;
            break;
        case ':':
        case ')':
            st->cur_flags = (st->cur_flags | posflags) & ~negflags;
            if (c == ':') {
                S_nextchar(st);
                return ':';
            }
            S_nextchar(st);
            return 0;
        default:
            st->parse_pos++;
            vFAIL2(st, st->parse_pos, "Sequence (%.*s...) not recognized",
                   (int)(st->parse_pos - seqstart), seqstart);
        }
        st->parse_pos++;
    }
    return paren ? paren : '?';
}

/* Parses a group (paren 1, the '(' consumed) or the whole pattern (paren
 * 0) as a list of alternatives.  Returns its first node, or NULL with
 * PF_RETRY for a comment or a modifier group, or NULL on failure.  Can
 * die with the parser's errors. */
static regex_node *S_reg(RExC_state *st, I32 paren, U32 *flagp, U32 depth)
{
    TRACE_PARSE_LINE(st, "reg ", depth);
    *flagp = 0;
    if (depth / 4 > REG_MAX_NESTING)
        S_fail(st, "Groups nested too deeply");
    const U32 oldflags = st->cur_flags;
    char *const parse_start = st->parse_pos; /* just after the '(' */
    char *const e = st->text_end;
    regex_node *ret = NULL;
    I32 parno = 0;
    I32 after_freeze = 0;
    I32 freeze_paren = 0;
    bool is_open = false;
    U32 flags = 0;

    if (paren) {
        char *p = st->parse_pos;
        if (p < e && *p == '*')
            return S_reg_verb(st, flagp);
        if (p < e && *p == '?') {
            char *seqstart = p;
            st->parse_pos++;
            if (st->parse_pos >= e) {
                S_vfail(st, st->parse_pos, "Sequence (? incomplete");
            }
            char c = *st->parse_pos++;
            paren = c;
            switch (c) {
            case 'P': {
                char c2 = st->parse_pos < e ? *st->parse_pos : '\0';
                if (c2 == '<') {
                    st->parse_pos++;
                    goto named_group;
                }
                if (c2 == '=') { /* (?P=NAME) */
                    st->parse_pos++;
                    SV *sv_dat = S_reg_scan_name(st, SIZE_ONLY(st) ? NAME_SCAN : NAME_LIST);
                    if (st->parse_pos == seqstart + 3 || st->parse_pos >= e || *st->parse_pos != ')')
                        vFAIL2(st, st->parse_pos, "Sequence %.3s... not terminated", seqstart);
                    U32 num = 0;
                    if (!SIZE_ONLY(st)) {
                        num = S_add_data(st, 1, "S");
                        st->program->slots->ptrs[num] = SvREFCNT_inc(sv_dat);
                    }
                    st->backref_seen = 1;
                    ret = S_reganode(st, FOLD(st) ? (LOC(st) ? NREFFL : NREFF) : NREF, num);
                    *flagp |= PF_WIDTH;
                    S_nextchar(st);
                    return ret;
                }
                if (c2 == '>') { /* (?P>NAME) */
                    st->parse_pos++;
                    goto named_recursion;
                }
                st->parse_pos += st->parse_pos < e;
                vFAIL2(st, st->parse_pos, "Sequence (%.*s...) not recognized",
                       (int)(st->parse_pos - seqstart), seqstart);
            }
            case '<':
                if (st->parse_pos < e && (*st->parse_pos == '=' || *st->parse_pos == '!')) {
                    st->seen_bits |= SEEN_LOOKBEHIND;
                    st->zero_width_count++;
                    paren = *st->parse_pos == '=' ? '<' : ',';
                    S_nextchar(st);
                    break;
                }
                /* fall through */
            case '\'':
            named_group: {
                char term = c == '\'' ? '\'' : '>';
                SV *svname = S_reg_scan_name(st, SIZE_ONLY(st) ? NAME_SV : NAME_SCAN);
                bool empty = SIZE_ONLY(st) ? SvCUR(svname) == 0
                                           : st->parse_pos == seqstart + (c == 'P' ? 3 : 2);
                if (empty) {
                    st->parse_pos += st->parse_pos < e;
                    vFAIL2(st, st->parse_pos, "Sequence (%.*s...) not recognized",
                           (int)(st->parse_pos - seqstart), seqstart);
                }
                if (st->parse_pos >= e || *st->parse_pos != term)
                    vFAIL2(st, st->parse_pos, "Sequence (?%c... not terminated", c == '\'' ? '\'' : '<');
                if (SIZE_ONLY(st))
                    S_add_capture_name(st, svname);
                S_nextchar(st);
                paren = 1;
                goto capturing;
            }
            case '=':
            case '!':
                st->zero_width_count++;
                if (c == '!' && st->parse_pos < e && *st->parse_pos == ')') {
                    ret = S_reg_node(st, OPFAIL);
                    S_nextchar(st);
                    return ret;
                }
                break;
            case ':':
            case '>':
                break;
            case '|':
                after_freeze = freeze_paren = st->next_group;
                paren = ':';
                break;
            case '$':
            case '@':
                vFAIL2(st, st->parse_pos, "Sequence (?%c...) not implemented", c);
            case '#':
                while (st->parse_pos < e && *st->parse_pos != ')')
                    st->parse_pos++;
                if (st->parse_pos >= e)
                    S_fail(st, "Sequence (?#... not terminated");
                S_nextchar(st);
                *flagp = PF_RETRY;
                return NULL;
            case '0':
            case 'R':
                if (st->parse_pos >= e || *st->parse_pos != ')')
                    S_fail(st, "Sequence (?R) not terminated");
                ret = S_reg_node(st, GOSTART);
                *flagp |= PF_DEFERRED;
                S_nextchar(st);
                return ret;
            case '&':
            named_recursion: {
                SV *sv_dat = S_reg_scan_name(st, SIZE_ONLY(st) ? NAME_SCAN : NAME_LIST);
                I32 num = sv_dat ? S_name_group(sv_dat, 0) : 0;
                ret = S_reg_gosub(st, num, flagp);
                S_nextchar(st);
                return ret;
            }
            case '-':
                if (st->parse_pos >= e || *st->parse_pos < '1' || *st->parse_pos > '9') {
                    st->parse_pos--;
                    goto parse_flags;
                }
                /* fall through */
            case '+':
                if (c == '+' && (st->parse_pos >= e || *st->parse_pos < '1' || *st->parse_pos > '9')) {
                    st->parse_pos += st->parse_pos < e;
                    S_vfail(st, st->parse_pos, "Illegal pattern");
                }
                /* fall through */
            case '1': case '2': case '3': case '4': case '5':
            case '6': case '7': case '8': case '9': {
                char *numstart = (c >= '1' && c <= '9') ? st->parse_pos - 1 : st->parse_pos;
                I32 num = S_atoi(numstart, e);
                char *p2 = numstart;
                while (p2 < e && *p2 >= '0' && *p2 <= '9')
                    p2++;
                st->parse_pos = p2;
                if (p2 >= e || *p2 != ')')
                    S_vfail(st, st->parse_pos, "Expecting close bracket");
                if (c == '-') {
                    num = st->next_group - num;
                    if (num < 1) {
                        st->parse_pos++;
                        S_vfail(st, st->parse_pos, "Reference to nonexistent group");
                    }
                } else if (c == '+') {
                    /* (the count saturates: a group that far on does not exist) */
                    const I64 to = (I64)st->next_group + num - 1;
                    num = to > I32_MAX ? I32_MAX : (I32)to;
                }
                ret = S_reg_gosub(st, num, flagp);
                S_nextchar(st);
                return ret;
            }
            case '?':
                if (st->parse_pos < e && *st->parse_pos == '{')
                    return S_reg_eval(st, true, flagp);
                st->parse_pos += st->parse_pos < e;
                vFAIL2(st, st->parse_pos, "Sequence (%.*s...) not recognized",
                       (int)(st->parse_pos - seqstart), seqstart);
            case '{':
                st->parse_pos--;
                return S_reg_eval(st, false, flagp);
            case '(':
                return S_reg_conditional(st, flagp, depth);
            default:
                st->parse_pos--;
            parse_flags: {
                int k = S_reg_modifiers(st, seqstart);
                if (k == 0) {
                    *flagp = PF_RETRY;
                    return NULL;
                }
                paren = k;
                if (k != ':') {
                    /* the text ended inside the list */
                    goto unmatched;
                }
                break;
            }
            }
        } else {
            paren = 1;
        capturing:
            parno = st->next_group++;
            ret = S_reganode(st, OPEN, (U32)parno);
            if (!SIZE_ONLY(st)) {
                if (!st->outer_open)
                    st->outer_open = parno;
                if ((st->seen_bits & SEEN_GOSUB) && st->open_nodes && !st->open_nodes[parno - 1]) {
                    if (TRACE(st, RE_TRACE_OPTIMISE) && TRACE(st, RE_TRACE_STUDY_DETAIL))
                        TarqIO_printf(Tarq_TarqIO_stderr(), "Setting open paren #%ld to %d\n",
                                      (long)parno, (int)NODE_NUM(st, ret));
                    st->open_nodes[parno - 1] = ret;
                }
            }
            SET_NODE_LENGTH(st, ret, 1);
            is_open = true;
        }
    }

    /* The alternatives. */
    {
        char *brstart = st->parse_pos;
        (void)brstart;
        regex_node *br = S_regbranch(st, &flags, 1, depth + 1);
        if (!br)
            return NULL;
        bool alternation = st->parse_pos < e && *st->parse_pos == '|';
        if (alternation) {
            if (!SIZE_ONLY(st) && st->long_jump_units) {
                S_reginsert(st, BRANCHJ, br, depth + 1);
            } else {
                S_reginsert(st, BRANCH, br, depth + 1);
                SET_NODE_LENGTH(st, br, 1);
                SET_NODE_OFFSET(st, br, brstart - st->text_start);
            }
            if (SIZE_ONLY(st))
                st->long_jump_units += 1;
        } else if (paren == ':') {
            *flagp |= flags & PF_SINGLE;
        }
        if (is_open) {
            S_regtail(st, ret, br, depth);
        } else {
            ret = br;
        }
        *flagp |= flags & (PF_STAR_START | PF_WIDTH | PF_DEFERRED);
        regex_node *lastbr = br;
        while (st->parse_pos < e && *st->parse_pos == '|') {
            if (!SIZE_ONLY(st) && st->long_jump_units) {
                regex_node *ender = S_reganode(st, LONGJMP, 0);
                S_regtail(st, lastbr + 1 + regarglen[NODE_OP(lastbr)], ender, depth);
            }
            if (SIZE_ONLY(st))
                st->long_jump_units += 2;
            S_nextchar(st);
            if (freeze_paren) {
                if (st->next_group > after_freeze)
                    after_freeze = st->next_group;
                st->next_group = freeze_paren;
            }
            br = S_regbranch(st, &flags, 0, depth + 1);
            if (!br)
                return NULL;
            S_regtail(st, lastbr, br, depth);
            lastbr = br;
            *flagp |= flags & (PF_STAR_START | PF_WIDTH | PF_DEFERRED);
        }

        /* The closing node. */
        if (alternation || paren != ':') {
            regex_node *ender;
            switch (paren) {
            case ':':
                ender = S_reg_node(st, TAIL);
                break;
            case 1:
                ender = S_reganode(st, CLOSE, (U32)parno);
                if (!SIZE_ONLY(st)) {
                    if ((st->seen_bits & SEEN_GOSUB) && st->close_nodes) {
                        if (TRACE(st, RE_TRACE_OPTIMISE) && TRACE(st, RE_TRACE_STUDY_DETAIL))
                            TarqIO_printf(Tarq_TarqIO_stderr(), "Setting close paren #%ld to %d\n",
                                          (long)parno, (int)NODE_NUM(st, ender));
                        st->close_nodes[parno - 1] = ender;
                        if (st->outer_open == parno)
                            st->outer_open = 0;
                    }
                }
                SET_NODE_OFFSET(st, ender, PARSE_OFFSET(st));
                SET_NODE_LENGTH(st, ender, 1);
                break;
            case '<':
            case ',':
            case '=':
            case '!':
                *flagp &= ~PF_WIDTH;
                /* fall through */
            case '>':
                ender = S_reg_node(st, SUCCEED);
                break;
            case 0:
                ender = S_reg_node(st, END);
                if (!SIZE_ONLY(st))
                    st->end_node = ender;
                break;
            default:
                ender = S_reg_node(st, TAIL);
                break;
            }
            S_regtail(st, lastbr, ender, depth);
            if (alternation && !SIZE_ONLY(st)) {
                if (depth == 1)
                    st->seen_bits |= SEEN_TOP_BRANCHES;
                for (regex_node *b = ret; b; b = Tarq_regnext(b)) {
                    if (REG_KIND(NODE_OP(b)) == BRANCH)
                        S_regtail_study(st, b + 1, ender, depth);
                    else if (REG_KIND(NODE_OP(b)) == BRANCHJ)
                        S_regtail_study(st, b + 2, ender, depth);
                    else
                        continue;
                }
            }
        }
    }

    /* Lookaround and atomic groups. */
    {
        static const char parens[] = "=!<,>";
        const char *pk = paren > 0 && paren < 256 ? strchr(parens, paren) : NULL;
        if (pk && paren) {
            int pos = (int)(pk - parens);
            U8 node = pos == 4 ? SUSPEND : (pos & 1) ? UNLESSM : IFMATCH;
            S_reginsert(st, node, ret, depth + 1);
            SET_NODE_LENGTH(st, ret, st->parse_pos - parse_start + 2);
            SET_NODE_OFFSET(st, ret, parse_start - st->text_start - 2);
            if (!SIZE_ONLY(st))
                ret->flags = (pos == 2 || pos == 3) ? 1 : 0;
            S_regtail_study(st, ret, S_reg_node(st, TAIL), depth);
        }
    }

    /* Termination. */
    if (paren) {
        st->cur_flags = oldflags;
        if (st->parse_pos >= e || *S_nextchar(st) != ')') {
        unmatched:
            st->parse_pos = parse_start;
            S_vfail(st, st->parse_pos, "Unmatched (");
        }
    } else if (st->parse_pos < e) {
        if (*st->parse_pos == ')') {
            st->parse_pos++;
            S_vfail(st, st->parse_pos, "Unmatched )");
        }
        S_fail(st, "Junk on end of regexp");
    }
    if (after_freeze > st->next_group)
        st->next_group = after_freeze;
    return ret;
}

/* Parses one alternative as a sequence of pieces.  Unless first, it
 * starts with a BRANCH (BRANCHJ in long-jump mode) node.  Can die. */
static regex_node *S_regbranch(RExC_state *st, U32 *flagp, I32 first, U32 depth)
{
    TRACE_PARSE_LINE(st, "brnc", depth);
    regex_node *ret = NULL;
    if (!first) {
        if (!SIZE_ONLY(st) && st->long_jump_units) {
            ret = S_reganode(st, BRANCHJ, 0);
        } else {
            ret = S_reg_node(st, BRANCH);
            SET_NODE_LENGTH(st, ret, 1);
        }
        if (SIZE_ONLY(st))
            st->long_jump_units += 1;
    }
    *flagp = 0;
    st->parse_pos--;
    S_nextchar(st);
    regex_node *chain = NULL;
    regex_node *latest;
    I32 pieces = 0;
    U32 flags = 0;
    while (st->parse_pos < st->text_end && *st->parse_pos != '|' && *st->parse_pos != ')') {
        flags &= ~PF_RETRY;
        latest = S_regpiece(st, &flags, depth + 1);
        if (!latest) {
            if (flags & PF_RETRY)
                continue;
            return NULL;
        }
        *flagp |= flags & (PF_WIDTH | PF_DEFERRED);
        if (!chain) {
            *flagp |= flags & PF_STAR_START;
        } else {
            st->cost++;
            S_regtail(st, chain, latest, depth);
        }
        if (!ret && !chain)
            ret = latest;
        chain = latest;
        pieces++;
    }
    if (!chain) {
        latest = S_reg_node(st, NOTHING);
        if (!ret)
            ret = latest;
        else
            (void)latest;
    }
    if (pieces == 1)
        *flagp |= flags & PF_SINGLE;
    return ret;
}

/* Parses an atom and its quantifier, turning them into loop nodes.
 * Returns the first node of the piece, or NULL (with PF_RETRY passed up).
 * Can die. */
static regex_node *S_regpiece(RExC_state *st, U32 *flagp, U32 depth)
{
    TRACE_PARSE_LINE(st, "piec", depth);
    char *const origparse = st->parse_pos;
    char *const e = st->text_end;
    U32 flags = 0;
    regex_node *ret = S_regatom(st, &flags, depth + 1);
    if (!ret) {
        if (flags & PF_RETRY)
            *flagp |= PF_RETRY;
        return NULL;
    }
    I32 min = 0, max = REG_INFTY;
    char op = st->parse_pos < e ? *st->parse_pos : '\0';
    bool counted = false;

    if (op == '{' && Tarq_regcurly(st->parse_pos)) {
        /* regcurly has checked the shape: digits, maybe ',' and digits, '}' */
        char *next = st->parse_pos + 1;
        while (*next >= '0' && *next <= '9')
            next++;
        char *maxpos = st->parse_pos + 1;
        if (*next == ',') {
            maxpos = ++next;
            while (*next >= '0' && *next <= '9')
                next++;
        }
        min = S_atoi(st->parse_pos + 1, e);
        max = S_atoi(maxpos, e);
        if (!max && *maxpos != '0') {
            max = REG_INFTY;
        } else if (max >= REG_INFTY) {
            st->parse_pos++;
            vFAIL2(st, st->parse_pos, "Quantifier in {,} bigger than %d", REG_INFTY - 1);
        }
        st->parse_pos = next; /* at the '}' */
        S_nextchar(st);
        counted = true;
        *flagp = 0;
    } else if (op != '*' && op != '+' && op != '?') {
        *flagp = flags;
        return ret;
    } else {
        S_nextchar(st);
        *flagp = op != '+' ? (PF_WIDTH | PF_STAR_START) : PF_WIDTH;
        if (op == '*' && (flags & PF_SINGLE)) {
            S_reginsert(st, STAR, ret, depth + 1);
            ret->flags = 0;
            st->cost += 4;
            max = REG_INFTY;
            goto nest_check;
        }
        if (op == '+' && (flags & PF_SINGLE)) {
            S_reginsert(st, PLUS, ret, depth + 1);
            ret->flags = 0;
            st->cost += 3;
            max = REG_INFTY;
            goto nest_check;
        }
        if (op == '*') {
            min = 0;
            max = REG_INFTY;
        } else if (op == '+') {
            min = 1;
            max = REG_INFTY;
        } else {
            min = 0;
            max = 1;
        }
        counted = true;
    }

    if (counted) {
        /* Build a counted loop. */
        if (flags & PF_SINGLE) {
            /* (the cost only tells whether it reached 10: it stops growing
             * long before it could overflow) */
            if (st->cost < 0x100000)
                st->cost = st->cost + st->cost / 2 + 2;
            S_reginsert(st, CURLY, ret, depth + 1);
            SET_NODE_OFFSET(st, ret, origparse - st->text_start);
            SET_NODE_LENGTH(st, ret, st->parse_pos - origparse);
        } else {
            regex_node *w = S_reg_node(st, WHILEM);
            if (!SIZE_ONLY(st))
                w->flags = 0;
            S_regtail(st, ret, w, depth);
            if (!SIZE_ONLY(st) && st->long_jump_units) {
                S_reginsert(st, LONGJMP, ret, depth + 1);
                S_reginsert(st, NOTHING, ret, depth + 1);
                ret->next = 3; /* to the operand, past the LONGJMP */
            }
            S_reginsert(st, CURLYX, ret, depth + 1);
            SET_NODE_OFFSET(st, ret, origparse - st->text_start);
            SET_NODE_LENGTH(st, ret, st->parse_pos - origparse);
            if (!SIZE_ONLY(st) && st->long_jump_units)
                ret->next = 3; /* to the LONGJMP */
            S_regtail(st, ret, S_reg_node(st, NOTHING), depth);
            if (SIZE_ONLY(st)) {
                st->loop_count++;
                st->long_jump_units += 3;
            }
            if (st->cost < 0x100000)
                st->cost = 2 * st->cost + 4;
        }
        if (!SIZE_ONLY(st))
            ret->flags = 0;
        if (min > 0)
            *flagp = 0;
        if (max > 0)
            *flagp |= PF_WIDTH;
        if (max < min)
            S_vfail(st, st->parse_pos, "Can't do {n,m} with n > m");
        if (!SIZE_ONLY(st)) {
            ARG1_SET(ret, (U16)min);
            ARG2_SET(ret, (U16)max);
        }
    }

nest_check:
    if (!SIZE_ONLY(st) && !(flags & (PF_WIDTH | PF_DEFERRED)) && max > REG_INFTY / 3 &&
        Tarq_ckwarn(WARN_REGEXP)) {
        SSize_t len = st->parse_pos - origparse;
        if (len < 0)
            len = 0;
        Tarq_warner(WARN_REGEXP, "%.*s matches null string many times" REPORT_LOCATION, (int)len,
                    origparse, RE_LOC(st, st->parse_pos));
    }
    if (st->parse_pos < e && *st->parse_pos == '?') {
        S_nextchar(st);
        S_reginsert(st, MINMOD, ret, depth + 1);
        S_regtail(st, ret, ret + 1, depth);
    } else if (st->parse_pos < e && *st->parse_pos == '+') {
        S_nextchar(st);
        regex_node *ender = S_reg_node(st, SUCCEED);
        S_regtail(st, ret, ender, depth);
        S_reginsert(st, SUSPEND, ret, depth + 1);
        if (!SIZE_ONLY(st))
            ret->flags = 0;
        ender = S_reg_node(st, TAIL);
        S_regtail(st, ret, ender, depth);
    }
    if (st->parse_pos < e &&
        (*st->parse_pos == '*' || *st->parse_pos == '+' || *st->parse_pos == '?' ||
         (*st->parse_pos == '{' && Tarq_regcurly(st->parse_pos)))) {
        st->parse_pos++;
        S_vfail(st, st->parse_pos, "Nested quantifiers");
    }
    return ret;
}

/* ---- \N ----------------------------------------------------------------------- */

/* \N forms, the position just after "\N".  Outside a class (valuep NULL)
 * returns the node made: REG_ANY for bare \N, NOTHING for \N{}, an
 * EXACT-kind node for \N{U+...}.  In a class returns NULL with *valuep
 * set to the character to add, or a non-NULL marker when the item adds
 * nothing.  Can die. */
static regex_node *S_reg_namedseq(RExC_state *st, UV *valuep, U32 *flagp)
{
    char *const e = st->text_end;
    char *p = EXTENDED(st) ? S_regwhite(st, st->parse_pos) : st->parse_pos;
    if (p >= e || *p != '{' || Tarq_regcurly(p)) {
        st->parse_pos = p;
        if (valuep)
            S_vfail(st, st->parse_pos, "\\N in a character class must be a named character: \\N{...}");
        regex_node *ret = S_reg_node(st, REG_ANY);
        *flagp |= PF_WIDTH | PF_SINGLE;
        st->cost++;
        /* step back one byte so that nextchar skips a comment at p */
        st->parse_pos = p - 1;
        S_nextchar(st);
        return ret;
    }
    if (*st->parse_pos != '{')
        S_vfail(st, st->parse_pos, "Missing braces on \\N{}");
    st->parse_pos++; /* past the '{' */
    char *endbrace = (char *)memchr(st->parse_pos, '}', (size_t)(e - st->parse_pos));
    if (!endbrace || (endbrace != st->parse_pos &&
                      (endbrace - st->parse_pos < 2 || st->parse_pos[0] != 'U' || st->parse_pos[1] != '+'))) {
        if (endbrace)
            st->parse_pos = endbrace;
        S_vfail(st, st->parse_pos, "\\N{NAME} must be resolved by the lexer");
    }
    if (endbrace == st->parse_pos) { /* \N{} */
        if (!valuep) {
            st->parse_pos = endbrace + 1;
            return S_reg_node(st, NOTHING);
        }
        if (SIZE_ONLY(st) && ckWARN_REGEXP())
            vWARN0(st, st->parse_pos, "Ignoring zero length \\N{} in character class");
        st->parse_pos = endbrace + 1;
        *valuep = 0;
        return (regex_node *)&st->parse_pos;
    }
    st->is_utf8 = true;
    st->parse_pos += 2; /* past "U+" */

    /* Reads one code point up to the next '.' or '}'. */
    auto read_cp = [&](UV *cp) {
        char *stop = st->parse_pos;
        while (stop < endbrace && *stop != '.')
            stop++;
        STRLEN len = (STRLEN)(stop - st->parse_pos);
        I32 gflags = 0x3 | (SIZE_ONLY(st) ? 0x4 : 0);
        *cp = Tarq_grok_hex(st->parse_pos, &len, &gflags, NULL);
        if (*cp > U32_MAX)
            *cp = U32_MAX; /* code points saturate at 32 bits */
        if (len == 0 || st->parse_pos + len != stop) {
            st->parse_pos += len;
            if (st->parse_pos < stop)
                st->parse_pos += st->was_utf8 ? S_utf8_skip(st->parse_pos, stop) : 1;
            S_vfail(st, st->parse_pos, "Invalid hexadecimal number in \\N{U+...}");
        }
        return stop;
    };

    if (valuep) {
        UV cp;
        char *stop = read_cp(&cp);
        if (stop < endbrace && ckWARN_REGEXP())
            vWARN0(st, stop, "Using just the first character returned by \\N{} in character class");
        st->parse_pos = endbrace + 1;
        *valuep = cp;
        return NULL;
    }

    regex_node *ret = S_reg_node(st, FOLD(st) ? (LOC(st) ? EXACTFL : EXACTF) : EXACT);
    char *s = STRING(ret);
    STRLEN len = 0;
    char *left_over = NULL;
    for (;;) {
        UV cp;
        char *stop = read_cp(&cp);
        bool fits = true;
        if (!FOLD(st)) {
            STRLEN ul = S_uni_len(cp);
            if (len + ul > 255) {
                fits = false;
            } else {
                len += SIZE_ONLY(st) ? ul : S_reguni(st, cp, s + len);
            }
        } else {
            U8 fold[16];
            STRLEN flen = 0;
            Tarq_to_uni_fold(cp, fold, &flen);
            if (len + flen > 255) {
                fits = false;
            } else {
                for (STRLEN i = 0; i < flen;) {
                    STRLEN cl = 0;
                    UV f = Tarq_utf8_to_uvchr(fold + i, &cl);
                    if (cl == 0)
                        cl = 1;
                    len += S_reguni(st, f, SIZE_ONLY(st) ? NULL : s + len);
                    i += cl;
                }
            }
        }
        if (!fits) {
            left_over = st->parse_pos - 1; /* the separator before it */
            break;
        }
        st->parse_pos = stop + 1;
        if (stop >= endbrace)
            break;
    }
    if (SIZE_ONLY(st)) {
        if (left_over && ckWARN_REGEXP())
            vWARN0(st, left_over, "Using just the first characters returned by \\N{}");
        st->program_size += (SSize_t)((len + 3) / 4);
    } else {
        ret->flags = (U8)len;
        st->emit_pos += (len + 3) / 4;
    }
    st->parse_pos = endbrace;
    S_nextchar(st);
    *flagp |= PF_WIDTH;
    return ret;
}

/* ---- atoms -------------------------------------------------------------------- */

/* C's atoi over the pattern text: leading white space, a sign, digits
 * (saturated). */
static I32 S_text_atoi(const char *p, const char *e)
{
    while (p < e && (S_is_white(*p) || *p == '\v'))
        p++;
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    I32 n = S_atoi(p, e);
    return neg ? -n : n;
}

static inline bool S_is_digit(char c) { return c >= '0' && c <= '9'; }

/* Is the text at p one of the three characters whose case folding
 * expands to several characters?  Sets *cp and *lenp when it is. */
static bool S_is_multifold(RExC_state *st, const char *p, UV *cp, STRLEN *lenp)
{
    if (!FOLD(st) || LOC(st) || p >= st->text_end)
        return false;
    U8 c = (U8)*p;
    if (UTF(st)) {
        if (st->text_end - p < 2)
            return false;
        U8 c2 = (U8)p[1];
        if (c == 0xC3 && c2 == 0x9F)
            *cp = 0xDF;
        else if (c == 0xCE && c2 == 0x90)
            *cp = 0x390;
        else if (c == 0xCE && c2 == 0xB0)
            *cp = 0x3B0;
        else
            return false;
        *lenp = 2;
        return true;
    }
    if (c != 0xDF)
        return false;
    *cp = 0xDF;
    *lenp = 1;
    return true;
}

/* Does a quantifier begin at p? */
static bool S_quantifier_at(RExC_state *st, const char *p)
{
    return p < st->text_end &&
           (*p == '*' || *p == '+' || *p == '?' || (*p == '{' && Tarq_regcurly(p)));
}

/* Gathers a run of literal characters into one EXACT-kind node; the
 * position is at the run's first character (the backslash of an escape
 * that starts it).  Can die. */
static regex_node *S_literal_run(RExC_state *st, U32 *flagp)
{
    char *const e = st->text_end;
    regex_node *ret = S_reg_node(st, FOLD(st) ? (LOC(st) ? EXACTFL : EXACTF) : EXACT);
    char *s = SIZE_ONLY(st) ? NULL : STRING(ret);
    STRLEN len = 0;
    UV ender = 0;
    char *p = st->parse_pos;
    char *const run_start = p;
    (void)run_start;
    SET_NODE_OFFSET(st, ret, p - st->text_start);

    while (len < 127 && p < e) {
        if (EXTENDED(st)) {
            p = S_regwhite(st, p);
            if (p >= e)
                break;
        }
        char *oldp = p;
        STRLEN mlen;
        UV mcp;
        switch (*p) {
        case '^': case '$': case '.': case '[': case '(': case ')': case '|':
            goto loopdone;
        case '\\': {
            if (p + 1 >= e)
                S_fail(st, "Trailing \\");
            char c = p[1];
            switch (c) {
            case 'A': case 'B': case 'C': case 'D': case 'G': case 'H': case 'K': case 'N':
            case 'P': case 'R': case 'S': case 'V': case 'W': case 'X': case 'Z': case 'b':
            case 'd': case 'g': case 'h': case 'k': case 'p': case 's': case 'v': case 'w': case 'z':
                goto loopdone;
            case 'n': ender = '\n'; p += 2; break;
            case 'r': ender = '\r'; p += 2; break;
            case 't': ender = '\t'; p += 2; break;
            case 'f': ender = '\f'; p += 2; break;
            case 'e': ender = 27; p += 2; break;
            case 'a': ender = 7; p += 2; break;
            case 'c':
                if (p + 2 >= e) {
                    /* nothing to control: the letter stands for itself */
                    ender = 'c';
                    p += 2;
                    break;
                }
                {
                    U8 cc = (U8)p[2];
                    if (cc >= 'a' && cc <= 'z')
                        cc = (U8)(cc - 'a' + 'A');
                    ender = (UV)(cc ^ 64);
                }
                p += 3;
                break;
            case 'x':
                if (p + 2 < e && p[2] == '{') {
                    char *brace = (char *)memchr(p + 3, '}', (size_t)(e - (p + 3)));
                    if (!brace) {
                        st->parse_pos = p + 3;
                        S_vfail(st, st->parse_pos, "Missing right brace on \\x{}");
                    }
                    STRLEN numlen = (STRLEN)(brace - (p + 3));
                    I32 gflags = 0x3;
                    ender = Tarq_grok_hex(p + 3, &numlen, &gflags, NULL);
                    if (ender > U32_MAX)
                        ender = U32_MAX;
                    if (ender > 0xff)
                        st->is_utf8 = true;
                    p = brace + 1;
                } else {
                    STRLEN numlen = e - (p + 2) < 2 ? (STRLEN)(e - (p + 2)) : 2;
                    I32 gflags = 0x2;
                    ender = Tarq_grok_hex(p + 2, &numlen, &gflags, NULL);
                    p += 2 + numlen;
                }
                break;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                if (c != '0') {
                    I32 num = S_atoi(p + 1, e);
                    bool single = !(p + 2 < e && S_is_digit(p[2]));
                    if (single || num < st->next_group)
                        goto loopdone;
                }
                {
                    STRLEN numlen = e - (p + 1) < 3 ? (STRLEN)(e - (p + 1)) : 3;
                    I32 gflags = 0;
                    ender = Tarq_grok_oct(p + 1, &numlen, &gflags, NULL);
                    if (ender > 0xff && !UTF(st)) {
                        if (SIZE_ONLY(st))
                            Tarq_ck_warner_d(0x1402, "Use of octal value above 377 is deprecated" REPORT_LOCATION,
                                             RE_LOC(st, p + 1));
                        ender &= 0xff;
                    }
                    p += 1 + (numlen ? numlen : 1);
                }
                break;
            default:
                if (S_is_multifold(st, p + 1, &mcp, &mlen))
                    goto loopdone;
                if (UTF(st) && (U8)c >= 0xC0 && (U8)c <= 0xFD) {
                    STRLEN cl;
                    ender = S_decode(st, p + 1, e, &cl);
                    p += 1 + cl;
                } else {
                    ender = (U8)c;
                    p += 2;
                    if (!SIZE_ONLY(st) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) &&
                        ckWARN_REGEXP())
                        vWARN(st, p, "Unrecognized escape \\%c passed through", c);
                }
                break;
            }
            break;
        }
        default:
            if (S_is_multifold(st, p, &mcp, &mlen))
                goto loopdone;
            if (UTF(st) && (U8)*p >= 0xC0 && (U8)*p <= 0xFD) {
                STRLEN cl;
                ender = S_decode(st, p, e, &cl);
                p += cl;
            } else {
                ender = (U8)*p++;
            }
            break;
        }

        if (EXTENDED(st))
            p = S_regwhite(st, p);
        {
            U8 foldbuf[16];
            STRLEN foldlen = 0;
            bool folded = UTF(st) && FOLD(st);
            if (folded)
                Tarq_to_uni_fold(ender, foldbuf, &foldlen);
            if (S_quantifier_at(st, p)) {
                if (len) {
                    p = oldp; /* the quantifier takes this character */
                    goto loopdone;
                }
                /* the run is this one character: append it and stop */
            }
            if (UTF(st)) {
                if (folded) {
                    for (STRLEN i = 0; i < foldlen;) {
                        STRLEN cl = 0;
                        UV f = Tarq_utf8_to_uvchr(foldbuf + i, &cl);
                        if (cl == 0)
                            cl = 1;
                        len += S_reguni(st, f, s ? s + len : NULL);
                        i += cl;
                    }
                } else {
                    len += S_reguni(st, ender, s ? s + len : NULL);
                }
            } else {
                if (s)
                    s[len] = (char)(U8)ender;
                len++;
            }
            if (S_quantifier_at(st, p))
                break;
        }
    }
loopdone:
    st->parse_pos = p - 1;
    S_nextchar(st);
    SET_NODE_LENGTH(st, ret, p - run_start);
    if (len > 0)
        *flagp |= PF_WIDTH;
    if (len == 1 && ender < 128)
        *flagp |= PF_SINGLE;
    if (SIZE_ONLY(st)) {
        st->program_size += (SSize_t)((len + 3) / 4);
    } else {
        ret->flags = (U8)len;
        st->emit_pos += (len + 3) / 4;
    }
    return ret;
}

/* Named back references \k<NAME>, \k'NAME', \k{NAME} and \g{NAME}; the
 * position is at the opening delimiter, bs at the backslash. */
static regex_node *S_named_backref(RExC_state *st, char *bs, U32 *flagp)
{
    char *const e = st->text_end;
    char open = st->parse_pos < e ? *st->parse_pos : '\0';
    if (open != '<' && open != '\'' && open != '{') {
        st->parse_pos += st->parse_pos < e;
        vFAIL2(st, st->parse_pos, "Sequence %.2s... not terminated", bs);
    }
    char close = open == '<' ? '>' : open == '{' ? '}' : '\'';
    char *name_start = ++st->parse_pos;
    SV *sv_dat = S_reg_scan_name(st, SIZE_ONLY(st) ? NAME_SCAN : NAME_LIST);
    if (st->parse_pos == name_start || st->parse_pos >= e || *st->parse_pos != close)
        vFAIL2(st, st->parse_pos, "Sequence %.3s... not terminated", bs);
    U32 num = 0;
    if (!SIZE_ONLY(st)) {
        num = S_add_data(st, 1, "S");
        st->program->slots->ptrs[num] = SvREFCNT_inc(sv_dat);
    }
    st->backref_seen = 1;
    regex_node *ret = S_reganode(st, FOLD(st) ? (LOC(st) ? NREFFL : NREFF) : NREF, num);
    *flagp |= PF_WIDTH;
    S_nextchar(st); /* the terminator */
    return ret;
}

/* Parses one atom at the parse position and returns its node, or NULL
 * with PF_RETRY when only comments or modifier groups were found before
 * the end of the text, or NULL on failure.  Can die. */
static regex_node *S_regatom(RExC_state *st, U32 *flagp, U32 depth)
{
    TRACE_PARSE_LINE(st, "atom", depth);
    char *const e = st->text_end;
    regex_node *ret = NULL;
    U32 flags = 0;
    bool retried = false;
    *flagp = 0;

tryagain:
    if (st->parse_pos >= e)
        return S_literal_run(st, flagp);
    switch (*st->parse_pos) {
    case '^':
        st->zero_width_count++;
        S_nextchar(st);
        ret = S_reg_node(st, (st->cur_flags & RXf_PMf_MULTILINE) ? MBOL
                             : (st->cur_flags & RXf_PMf_SINGLELINE) ? SBOL : BOL);
        SET_NODE_LENGTH(st, ret, 1);
        return ret;
    case '$':
        S_nextchar(st);
        if (st->parse_pos < e)
            st->zero_width_count++;
        ret = S_reg_node(st, (st->cur_flags & RXf_PMf_MULTILINE) ? MEOL
                             : (st->cur_flags & RXf_PMf_SINGLELINE) ? SEOL : EOL);
        SET_NODE_LENGTH(st, ret, 1);
        return ret;
    case '.':
        S_nextchar(st);
        ret = S_reg_node(st, (st->cur_flags & RXf_PMf_SINGLELINE) ? SANY : REG_ANY);
        *flagp |= PF_WIDTH | PF_SINGLE;
        st->cost++;
        SET_NODE_LENGTH(st, ret, 1);
        return ret;
    case '[': {
        char *oregcomp_parse = ++st->parse_pos;
        bool varies = false;
        ret = S_regclass(st, depth + 1, &varies);
        if (st->parse_pos >= e || *st->parse_pos != ']') {
            st->parse_pos = oregcomp_parse;
            S_vfail(st, st->parse_pos, "Unmatched [");
        }
        S_nextchar(st);
        /* (a class that can match a multi-character fold is no simple
         * repeat body) */
        *flagp |= varies ? PF_WIDTH : PF_WIDTH | PF_SINGLE;
        SET_NODE_LENGTH(st, ret, st->parse_pos - oregcomp_parse + 1);
        return ret;
    }
    case '(':
        S_nextchar(st);
        ret = S_reg(st, 1, &flags, depth + 1);
        if (!ret) {
            if (flags & PF_RETRY) {
                if (st->parse_pos >= e) {
                    *flagp = PF_RETRY;
                    return NULL;
                }
                retried = true;
                goto tryagain;
            }
            return NULL;
        }
        *flagp |= flags & (PF_WIDTH | PF_SINGLE | PF_STAR_START | PF_DEFERRED);
        return ret;
    case '|':
    case ')':
        if (retried) {
            *flagp |= PF_RETRY;
            return NULL;
        }
        S_vfail(st, st->parse_pos, "Internal urp");
    case '{':
        if (!Tarq_regcurly(st->parse_pos))
            return S_literal_run(st, flagp);
        /* fall through */
    case '?':
    case '+':
    case '*':
        st->parse_pos++;
        S_vfail(st, st->parse_pos, "Quantifier follows nothing");
    case '#':
        if (EXTENDED(st)) {
            if (S_reg_skipcomment(st))
                goto tryagain;
            /* ran to the end: an empty literal */
        }
        return S_literal_run(st, flagp);
    case '\\':
        break;
    default: {
        UV cp;
        STRLEN mlen;
        if (S_is_multifold(st, st->parse_pos, &cp, &mlen)) {
            ret = S_reganode(st, FOLDCHAR, (U32)cp);
            *flagp |= PF_WIDTH;
            st->parse_pos += mlen - 1;
            S_nextchar(st);
            return ret;
        }
        return S_literal_run(st, flagp);
    }
    }

    /* Escapes. */
    char *bs = st->parse_pos;
    if (bs + 1 >= e)
        S_fail(st, "Trailing \\");
    char c = bs[1];
    U8 op = 0;
    U32 pf = 0;
    switch (c) {
    case 'A': op = SBOL; pf = PF_SINGLE; st->zero_width_count++; break;
    case 'G': op = GPOS; pf = PF_SINGLE; st->seen_bits |= SEEN_GPOS; break;
    case 'K': op = KEEPS; pf = PF_SINGLE; st->zero_width_count++; st->seen_bits |= SEEN_LOOKBEHIND; break;
    case 'Z': op = SEOL; pf = PF_SINGLE; st->zero_width_count++; break;
    case 'z': op = EOS; pf = PF_SINGLE; st->zero_width_count++; break;
    case 'b': op = LOC(st) ? BOUNDL : BOUND; pf = PF_SINGLE; st->zero_width_count++;
        st->seen_bits |= SEEN_LOOKBEHIND; break;
    case 'B': op = LOC(st) ? NBOUNDL : NBOUND; pf = PF_SINGLE; st->zero_width_count++;
        st->seen_bits |= SEEN_LOOKBEHIND; break;
    case 'C': op = CANY; pf = PF_WIDTH | PF_SINGLE; st->seen_bits |= SEEN_CANY; break;
    case 'X': op = CLUMP; pf = PF_WIDTH; break;
    case 'w': op = LOC(st) ? ALNUML : ALNUM; pf = PF_WIDTH | PF_SINGLE; break;
    case 'W': op = LOC(st) ? NALNUML : NALNUM; pf = PF_WIDTH | PF_SINGLE; break;
    case 's': op = LOC(st) ? SPACEL : SPACE; pf = PF_WIDTH | PF_SINGLE; break;
    case 'S': op = LOC(st) ? NSPACEL : NSPACE; pf = PF_WIDTH | PF_SINGLE; break;
    case 'd': op = DIGIT; pf = PF_WIDTH | PF_SINGLE; break;
    case 'D': op = NDIGIT; pf = PF_WIDTH | PF_SINGLE; break;
    case 'R': op = LNBREAK; pf = PF_WIDTH | PF_SINGLE; break;
    case 'h': op = HORIZWS; pf = PF_WIDTH | PF_SINGLE; break;
    case 'H': op = NHORIZWS; pf = PF_WIDTH | PF_SINGLE; break;
    case 'v': op = VERTWS; pf = PF_WIDTH | PF_SINGLE; break;
    case 'V': op = NVERTWS; pf = PF_WIDTH | PF_SINGLE; break;
    default: break;
    }
    if (op) {
        ret = S_reg_node(st, op);
        *flagp |= pf;
        st->parse_pos++; /* at the letter */
        S_nextchar(st);
        SET_NODE_LENGTH(st, ret, 2);
        SET_NODE_OFFSET(st, ret, bs - st->text_start);
        return ret;
    }

    switch (c) {
    case 'p':
    case 'P': {
        char *letter = bs + 1;
        char *real_end = st->text_end;
        if (letter + 1 < real_end && letter[1] == '{') {
            char *brace = (char *)memchr(letter + 2, '}', (size_t)(real_end - (letter + 2)));
            if (!brace) {
                st->parse_pos = letter + 2 < real_end ? letter + 2 : real_end;
                vFAIL2(st, st->parse_pos, "Missing right brace on \\%c{}", c);
            }
            st->text_end = brace + 1;
        } else {
            st->text_end = letter + 2 < real_end ? letter + 2 : real_end;
        }
        st->parse_pos = bs;
        bool varies = false;
        ret = S_regclass(st, depth + 1, &varies);
        st->text_end = real_end;
        st->parse_pos--;
        S_nextchar(st);
        *flagp |= PF_WIDTH | PF_SINGLE;
        return ret;
    }
    case 'N':
        st->parse_pos = bs + 2;
        return S_reg_namedseq(st, NULL, flagp);
    case 'k':
        st->parse_pos = bs + 2;
        return S_named_backref(st, bs, flagp);
    case 'g':
    case '1': case '2': case '3': case '4': case '5':
    case '6': case '7': case '8': case '9': {
        char *p = bs + 1;
        bool isg = c == 'g';
        bool isrel = false;
        bool hasbrace = false;
        if (isg) {
            p++;
            if (p < e && *p == '{') {
                char *q = p + 1;
                if (q < e && *q == '-')
                    q++;
                if (!(q < e && S_is_digit(*q))) {
                    st->parse_pos = p;
                    return S_named_backref(st, bs, flagp);
                }
                p++;
                hasbrace = true;
            }
            if (p < e && *p == '-') {
                p++;
                isrel = true;
            }
        }
        I32 num = S_text_atoi(p, e);
        if (!isg && num > 9 && num >= st->next_group)
            return S_literal_run(st, flagp);
        st->parse_pos = p;
        if (isg && num == 0)
            S_vfail(st, st->parse_pos, "Reference to invalid group 0");
        if (isrel) {
            num = st->next_group - num;
            if (num < 1)
                S_vfail(st, st->parse_pos, "Reference to nonexistent or unclosed group");
        }
        char *digits = p;
        while (p < e && S_is_digit(*p))
            p++;
        st->parse_pos = p;
        if (p == digits)
            S_vfail(st, st->parse_pos, "Unterminated \\g... pattern");
        if (hasbrace) {
            if (p >= e || *p != '}')
                S_vfail(st, st->parse_pos, "Unterminated \\g{...} pattern");
            st->parse_pos = ++p;
        }
        if (!SIZE_ONLY(st) && (U32)num > st->rx_body->ncaptures)
            S_vfail(st, st->parse_pos, "Reference to nonexistent group");
        st->backref_seen = 1;
        ret = S_reganode(st, FOLD(st) ? (LOC(st) ? REFFL : REFF) : REF, (U32)num);
        *flagp |= PF_WIDTH;
        SET_NODE_OFFSET(st, ret, bs - st->text_start);
        SET_NODE_LENGTH(st, ret, st->parse_pos - bs);
        st->parse_pos--;
        S_nextchar(st);
        return ret;
    }
    default: {
        UV cp;
        STRLEN mlen;
        if (S_is_multifold(st, bs + 1, &cp, &mlen)) {
            ret = S_reganode(st, FOLDCHAR, (U32)cp);
            *flagp |= PF_WIDTH;
            st->parse_pos = bs + mlen;
            S_nextchar(st);
            return ret;
        }
        return S_literal_run(st, flagp);
    }
    }
}

/* ---- bracketed classes ------------------------------------------------------- */

/* Named classes: the numbers of the named-class word, and the extra
 * escapes \v \V \h \H that always go into the bitmap. */
enum {
    NC_WORD = 0, NC_SPACE_T = 2, NC_DIGIT = 4, NC_ALNUM = 6, NC_ALPHA = 8, NC_ASCII = 10,
    NC_CNTRL = 12, NC_GRAPH = 14, NC_LOWER = 16, NC_PRINT = 18, NC_PUNCT = 20, NC_UPPER = 22,
    NC_XDIGIT = 24, NC_SPACE = 26, NC_BLANK = 28,
    NC_VERT = 30, NC_NVERT, NC_HORIZ, NC_NHORIZ,
    NC_PROPERTY = 100
};

static const char *const S_class_word[] = {
    "Word", "SpaceTarq", "Digit", "Alnum", "Alpha", "ASCII", "Cntrl", "Graph",
    "Lower", "Print", "Punct", "Upper", "XDigit", "Space", "Blank", "VertSpace", "HorizSpace"};

/* Is character c (0-255) in the even named class n (non-locale content)? */
static bool S_in_named(int n, unsigned c)
{
    bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    switch (n) {
    case NC_WORD: return lower || upper || digit || c == '_';
    case NC_SPACE_T: return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    case NC_DIGIT: return digit;
    case NC_ALNUM: return lower || upper || digit;
    case NC_ALPHA: return lower || upper;
    case NC_ASCII: return c < 128;
    case NC_CNTRL: return c < 32 || c == 127;
    case NC_GRAPH: return c >= 33 && c <= 126;
    case NC_LOWER: return lower;
    case NC_PRINT: return c >= 32 && c <= 126;
    case NC_PUNCT: return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                          (c >= 123 && c <= 126);
    case NC_UPPER: return upper;
    case NC_XDIGIT: return digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    case NC_SPACE: return (c >= 9 && c <= 13) || c == 32;
    case NC_BLANK: return c == 9 || c == 32;
    case NC_VERT: return (c >= 10 && c <= 13) || c == 133;
    case NC_HORIZ: return c == 9 || c == 32 || c == 160;
    }
    return false;
}

/* A POSIX class name [:name:] after a '[' inside a class; the position is
 * at the ':', '=' or '.'.  Returns the named-class number or -1 (the '['
 * is then ordinary).  Can die. */
static int S_regpposixcc(RExC_state *st)
{
    char *const e = st->text_end;
    char *const start = st->parse_pos;
    char c = *start;
    char *p = start + 1;
    while (p < e && *p != c)
        p++;
    if (p >= e || p + 1 >= e || p[1] != ']')
        return -1;
    char *name = start + 1;
    STRLEN nlen = (STRLEN)(p - name);
    st->parse_pos = p + 2; /* past the "]" */
    if (c == ':') {
        bool complement = nlen > 0 && *name == '^';
        const char *n = name + complement;
        STRLEN l = nlen - complement;
        static const struct { const char *name; int num; } names[] = {
            {"word", NC_WORD}, {"alnum", NC_ALNUM}, {"alpha", NC_ALPHA}, {"ascii", NC_ASCII},
            {"blank", NC_BLANK}, {"cntrl", NC_CNTRL}, {"digit", NC_DIGIT}, {"graph", NC_GRAPH},
            {"lower", NC_LOWER}, {"print", NC_PRINT}, {"punct", NC_PUNCT}, {"space", NC_SPACE},
            {"upper", NC_UPPER}, {"xdigit", NC_XDIGIT}};
        for (const auto &k : names)
            if (strlen(k.name) == l && memcmp(k.name, n, l) == 0)
                return k.num + complement;
        vFAIL2(st, st->parse_pos, "POSIX class [:%.*s:] unknown", (int)nlen, name);
    }
    if (SIZE_ONLY(st))
        return -1;
    char *q = (char *)memchr(st->parse_pos, ']', (size_t)(e - st->parse_pos));
    st->parse_pos = q ? q : e;
    vFAIL2(st, st->parse_pos, "POSIX syntax [%c %c] is reserved for future extensions", c, c);
}

/* POSIX syntax at the start of a class, outside the inner brackets. */
static void S_checkposixcc(RExC_state *st)
{
    char *const e = st->text_end;
    char c = *st->parse_pos;
    char *p = st->parse_pos + 1;
    while (p < e && S_is_ascii_word(*p))
        p++;
    if (p + 1 < e && *p == c && p[1] == ']') {
        if (ckWARN_REGEXP())
            vWARN(st, p + 2, "POSIX syntax [%c %c] belongs inside character classes", c, c);
        if (c == '=' || c == '.') {
            char *q = (char *)memchr(p + 2, ']', (size_t)(e - (p + 2)));
            st->parse_pos = q ? q + 1 : e;
            vFAIL2(st, st->parse_pos, "POSIX syntax [%c %c] is reserved for future extensions", c, c);
        }
    }
}

/* The ASCII case partner of a byte (the byte itself for others). */
static unsigned S_ascii_partner(unsigned c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    return c;
}

/* Reads one character of a class item (decoding UTF-8). */
static UV S_class_char(RExC_state *st)
{
    char *p = st->parse_pos;
    if (UTF(st) && (U8)*p >= 0xC0 && (U8)*p <= 0xFD) {
        STRLEN cl;
        UV v = S_decode(st, p, st->text_end, &cl);
        st->parse_pos += cl;
        return v;
    }
    st->parse_pos++;
    return (U8)*p;
}

/* Adds the multi-character fold fold (UTF-8, len bytes) to a class's
 * fold strings (made when first needed) unless it is there already. */
static void S_class_add_fold(AV **altsp, const U8 *fold, STRLEN len)
{
    if (!*altsp)
        *altsp = (AV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVAV));
    AV *const av = *altsp;
    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
        SV *const a = AvARRAY(av)[i];
        if (a && SvCUR(a) == len && memcmp(SvPVX(a), fold, len) == 0)
            return;
    }
    Tarq_av_push(av, Tarq_newSVpvn_flags((const char *)fold, len, SVf_UTF8));
}

/* Reads a hexadecimal number at *pp (before e) into *v; false when there
 * is none. */
static bool S_read_hex(const char **pp, const char *e, UV *v)
{
    const char *p = *pp;
    UV n = 0;
    while (p < e && isxdigit((U8)*p)) {
        const U8 c = (U8)*p++;
        n = n * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (p == *pp)
        return false;
    *pp = p;
    *v = n;
    return true;
}

/* The case folds of the characters lo..hi (lo < hi) of a class item under
 * the i modifier: a fold of one character other than itself goes into the
 * definition text, a longer one onto the fold strings (a fold to "ss"
 * also sets the sharp s in the bitmap, for byte subjects).  With listsv
 * NULL (the sizing pass) nothing is added.  Returns whether a character of
 * the range folds to several characters.  Reads the fold table's mapping
 * lines and its mappings to several characters, not every character of
 * the range.  Can die (table loading). */
static bool S_class_range_folds(SV *listsv, AV **altsp, U8 *bitmap, UV lo, UV hi)
{
    bool multi = false;
    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN len;
    /* Latin-1: fixed folds, no table */
    for (UV c = lo; c <= hi && c < 256; c++) {
        const UV f = Tarq_to_uni_fold(c, buf, &len);
        if (len > (STRLEN)TQ_utf8skip[buf[0]]) {
            multi = true;
            if (listsv)
                S_class_add_fold(altsp, buf, len);
        } else if (f != c && listsv) {
            S_catf(listsv, "%04lx\n", (unsigned long)f);
        }
    }
    if (hi < 256)
        return multi;
    const UV from = lo < 256 ? 256 : lo;
    (void)Tarq_to_uni_fold(from, buf, &len); /* loads the fold table */
    if (listsv && TQ_utf8_tofold && SvROK(TQ_utf8_tofold) && SvTYPE(SvRV(TQ_utf8_tofold)) == SVt_PVHV) {
        /* lines "first\tlast\tvalue" (last empty for one character): the
         * characters first..last fold to value onwards */
        SV **const svp = Tarq_hv_fetch((HV *)SvRV(TQ_utf8_tofold), "LIST", 4, 0);
        STRLEN ll = 0;
        const char *l = svp ? SvPV(*svp, ll) : "";
        const char *const le = l + ll;
        while (l < le) {
            UV first, last, val;
            const char *nl = (const char *)memchr(l, '\n', (size_t)(le - l));
            const char *const line_end = nl ? nl : le;
            if (S_read_hex(&l, line_end, &first) && l < line_end && *l++ == '\t') {
                if (!S_read_hex(&l, line_end, &last))
                    last = first;
                if (l < line_end && *l++ == '\t' && S_read_hex(&l, line_end, &val) && last >= from && first <= hi) {
                    const UV a = first > from ? first : from;
                    const UV b = last < hi ? last : hi;
                    if (a < b)
                        S_catf(listsv, "%04lx\t%04lx\n", (unsigned long)(val + (a - first)),
                               (unsigned long)(val + (b - first)));
                    else
                        S_catf(listsv, "%04lx\n", (unsigned long)(val + (a - first)));
                }
            }
            l = nl ? nl + 1 : le;
        }
    }
    HV *const special = Tarq_get_hv("utf8::ToSpecFold", 0);
    if (special) {
        Tarq_hv_iterinit(special);
        HE *he;
        while ((he = Tarq_hv_iternext(special))) {
            I32 klen;
            const U8 *const key = (const U8 *)Tarq_hv_iterkey(he, &klen);
            const UV c = klen > 0 ? Tarq_utf8_to_uvchr(key, NULL) : 0;
            if (c < from || c > hi)
                continue;
            STRLEN vl;
            const U8 *const v = (const U8 *)SvPV(Tarq_hv_iterval(special, he), vl);
            if (vl < 2 || Tarq_utf8_length(v, v + vl) < 2)
                continue;
            multi = true;
            if (listsv) {
                S_class_add_fold(altsp, v, vl);
                if (vl == 2 && v[0] == 's' && v[1] == 's')
                    CLASS_SET(bitmap, 0xDF);
            }
        }
    }
    return multi;
}

/* Parses the inside of a bracketed class, the position just after '['.
 * Returns the ANYOF node, or in the emitting pass the EXACT or EXACTF node
 * of a one-character class.  Leaves the ']' to the caller.  *variesp is
 * set when the class can match a multi-character fold (several characters
 * at once), in both passes alike.  Can die. */
static regex_node *S_regclass(RExC_state *st, U32 depth, bool *variesp)
{
    TRACE_PARSE_LINE(st, "clas", depth);
    char *const e = st->text_end;
    const bool sizing = SIZE_ONLY(st);
    regex_node *const ret = S_reganode(st, ANYOF, 0);
    char *const class_start = st->parse_pos;
    (void)class_start;
    U8 flags = 0;
    if (st->parse_pos < e && *st->parse_pos == '^') {
        st->cost++;
        st->parse_pos++;
        flags |= CLASS_INVERT;
    }
    SV *listsv = NULL;
    AV *unicode_alternate = NULL;
    U8 *bitmap = NULL;
    U8 *namedword = NULL;
    if (sizing) {
        st->program_size += 9;
    } else {
        ret->flags = 0;
        st->emit_pos += 9;
        if (FOLD(st))
            flags |= CLASS_FOLD;
        if (LOC(st))
            flags |= CLASS_LOCALE;
        bitmap = CLASS_BITMAP(ret);
        namedword = CLASS_NAMEDWORD(ret);
        memset(bitmap, 0, CLASS_BITMAP_SIZE);
        listsv = Tarq_sv_2mortal(Tarq_newSVpvn("# comment\n", 10));
        if (st->parse_pos < e &&
            (*st->parse_pos == ':' || *st->parse_pos == '=' || *st->parse_pos == '.'))
            S_checkposixcc(st);
    }

    bool named_seen = false;   /* a named class or property was met */
    bool multifold = false;    /* a member folds to several characters */
    bool range = false;
    UV prevvalue = 0, value = 0;
    char *rangebegin = st->parse_pos;
    I32 stored = 0;
    bool first = true;

    while (st->parse_pos < e && (first || *st->parse_pos != ']')) {
        first = false;
        if (!range)
            rangebegin = st->parse_pos;
        int namedclass = -1;
        value = S_class_char(st);
        if (value == '[' && st->parse_pos < e &&
            (*st->parse_pos == ':' || *st->parse_pos == '=' || *st->parse_pos == '.')) {
            namedclass = S_regpposixcc(st);
        } else if (value == '\\') {
            if (st->parse_pos >= e)
                break; /* the caller reports the unterminated class */
            value = S_class_char(st);
            switch (value) {
            case 'w': namedclass = NC_WORD; break;
            case 'W': namedclass = NC_WORD + 1; break;
            case 's': namedclass = NC_SPACE_T; break;
            case 'S': namedclass = NC_SPACE_T + 1; break;
            case 'd': namedclass = NC_DIGIT; break;
            case 'D': namedclass = NC_DIGIT + 1; break;
            case 'v': namedclass = NC_VERT; break;
            case 'V': namedclass = NC_NVERT; break;
            case 'h': namedclass = NC_HORIZ; break;
            case 'H': namedclass = NC_NHORIZ; break;
            case 'N':
                if (S_reg_namedseq(st, &value, NULL))
                    continue;
                break;
            case 'p':
            case 'P': {
                char letter = (char)value;
                if (st->parse_pos >= e)
                    vFAIL2(st, st->parse_pos, "Empty \\%c{}", letter);
                char *n;
                STRLEN nlen;
                if (*st->parse_pos == '{') {
                    char *brace = (char *)memchr(st->parse_pos, '}', (size_t)(e - st->parse_pos));
                    if (!brace)
                        vFAIL2(st, st->parse_pos, "Missing right brace on \\%c{}", letter);
                    n = st->parse_pos + 1;
                    while (n < brace && S_is_white(*n))
                        n++;
                    if (n == brace)
                        vFAIL2(st, st->parse_pos, "Empty \\%c{}", letter);
                    char *ne = brace;
                    while (ne > n && S_is_white(ne[-1]))
                        ne--;
                    nlen = (STRLEN)(ne - n);
                    st->parse_pos = brace + 1;
                } else {
                    n = st->parse_pos;
                    nlen = S_utf8_skip(n, e);
                    if (!UTF(st))
                        nlen = 1;
                    st->parse_pos += nlen;
                }
                if (!sizing) {
                    if (nlen && *n == '^') {
                        letter = letter == 'p' ? 'P' : 'p';
                        n++;
                        nlen--;
                        while (nlen && S_is_white(*n)) {
                            n++;
                            nlen--;
                        }
                    }
                    S_catf(listsv, "%cutf8::%.*s\n", letter == 'P' ? '!' : '+', (int)nlen, n);
                }
                flags |= CLASS_WIDE;
                namedclass = NC_PROPERTY;
                break;
            }
            case 'n': value = '\n'; break;
            case 'r': value = '\r'; break;
            case 't': value = '\t'; break;
            case 'f': value = '\f'; break;
            case 'b': value = '\b'; break;
            case 'e': value = 27; break;
            case 'a': value = 7; break;
            case 'x':
                if (st->parse_pos < e && *st->parse_pos == '{') {
                    char *brace = (char *)memchr(st->parse_pos, '}', (size_t)(e - st->parse_pos));
                    if (!brace) {
                        st->parse_pos++;
                        S_vfail(st, st->parse_pos, "Missing right brace on \\x{}");
                    }
                    STRLEN numlen = (STRLEN)(brace - st->parse_pos - 1);
                    I32 gflags = 0x3;
                    value = Tarq_grok_hex(st->parse_pos + 1, &numlen, &gflags, NULL);
                    if (value > U32_MAX)
                        value = U32_MAX;
                    st->parse_pos = brace + 1;
                } else {
                    STRLEN numlen = e - st->parse_pos < 2 ? (STRLEN)(e - st->parse_pos) : 2;
                    I32 gflags = 0x2;
                    value = Tarq_grok_hex(st->parse_pos, &numlen, &gflags, NULL);
                    st->parse_pos += numlen;
                }
                break;
            case 'c':
                if (st->parse_pos < e) {
                    U8 cc = (U8)*st->parse_pos++;
                    if (cc >= 'a' && cc <= 'z')
                        cc = (U8)(cc - 'a' + 'A');
                    value = (UV)(cc ^ 64);
                }
                break;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': {
                char *d = st->parse_pos - 1;
                STRLEN numlen = e - d < 3 ? (STRLEN)(e - d) : 3;
                I32 gflags = 0;
                value = Tarq_grok_oct(d, &numlen, &gflags, NULL);
                st->parse_pos = d + (numlen ? numlen : 1);
                break;
            }
            default:
                if (!sizing && value < 128 && ((value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z')) &&
                    ckWARN_REGEXP())
                    vWARN(st, st->parse_pos, "Unrecognized escape \\%c in character class passed through",
                          (int)value);
                break;
            }
        }

        if (namedclass >= 0) {
            named_seen = true;
            if (range) {
                if (!sizing) {
                    if (ckWARN_REGEXP()) {
                        int w = (int)(st->parse_pos - rangebegin);
                        vWARN(st, st->parse_pos, "False [] range \"%*.*s\"", w, w, rangebegin);
                    }
                    if (prevvalue < 256) {
                        CLASS_SET(bitmap, (unsigned)prevvalue);
                    } else {
                        flags |= CLASS_WIDE;
                        S_catf(listsv, "%04lx\n%04lx\n", (unsigned long)prevvalue, 45ul);
                    }
                    CLASS_SET(bitmap, '-');
                }
                range = false;
            }
            if (!sizing) {
                if (namedclass != NC_PROPERTY) {
                    if (namedclass < CLASS_NAMED_COUNT && !(flags & CLASS_NAMED_WORD)) {
                        memset(namedword, 0, 4);
                    }
                    if (namedclass < CLASS_NAMED_COUNT)
                        flags |= CLASS_NAMED_WORD;
                    bool complement = namedclass & 1;
                    int base = namedclass & ~1;
                    if (namedclass >= NC_VERT) {
                        complement = namedclass == NC_NVERT || namedclass == NC_NHORIZ;
                        base = namedclass <= NC_NVERT ? NC_VERT : NC_HORIZ;
                    }
                    if (LOC(st) && namedclass < CLASS_NAMED_COUNT) {
                        CLASS_SET(namedword, (unsigned)namedclass);
                        flags |= CLASS_NAMED;
                    } else {
                        for (unsigned ch = 0; ch < 256; ch++)
                            if (S_in_named(base, ch) != complement)
                                CLASS_SET(bitmap, ch);
                    }
                    const char *word = base >= NC_VERT ? (base == NC_VERT ? "VertSpace" : "HorizSpace")
                                                       : S_class_word[base / 2];
                    S_catf(listsv, "%cutf8::Is%s\n", complement ? '!' : '+', word);
                } else {
                    flags |= CLASS_NAMED_WORD;
                }
                continue;
            }
            /* sizing: a following '-' makes a false range */
            if (st->parse_pos + 1 < e && *st->parse_pos == '-' && st->parse_pos[1] != ']') {
                st->parse_pos++;
                if (ckWARN_REGEXP()) {
                    int w = (int)(st->parse_pos - rangebegin);
                    vWARN(st, st->parse_pos, "False [] range \"%*.*s\"", w, w, rangebegin);
                }
            }
            continue;
        }

        if (range) {
            if (prevvalue > value) {
                int w = (int)(st->parse_pos - rangebegin);
                vFAIL2(st, st->parse_pos, "Invalid [] range \"%*.*s\"", w, w, rangebegin);
            }
        } else {
            prevvalue = value;
            if (st->parse_pos + 1 < e && *st->parse_pos == '-' && st->parse_pos[1] != ']') {
                st->parse_pos++;
                range = true;
                continue;
            }
        }

        /* Add the item. */
        const bool wide_item = value > 255 || UTF(st);
        if (FOLD(st)) {
            if (!wide_item) {
                if (!LOC(st) && prevvalue <= 0xDF && value >= 0xDF) {
                    /* a UTF-8 subject can spell the sharp s "ss" or as U+1E9E */
                    multifold = true;
                    if (!sizing)
                        S_class_add_fold(&unicode_alternate, (const U8 *)"ss", 2);
                }
            } else if (prevvalue < value) {
                if (S_class_range_folds(sizing ? NULL : listsv, &unicode_alternate, bitmap, prevvalue, value))
                    multifold = true;
            } else if (sizing) {
                U8 foldbuf[UTF8_MAXBYTES_CASE + 1];
                STRLEN foldlen = 0;
                (void)Tarq_to_uni_fold(value, foldbuf, &foldlen);
                if (foldlen > (STRLEN)TQ_utf8skip[foldbuf[0]])
                    multifold = true;
            }
        }
        if (!sizing) {
            UV top = value < 255 ? value : 255;
            for (UV ch = prevvalue; ch <= top && prevvalue < 256; ch++) {
                if (!CLASS_TEST(bitmap, (unsigned)ch)) {
                    CLASS_SET(bitmap, (unsigned)ch);
                    stored++;
                }
            }
            if (wide_item) {
                stored += 2;
                flags |= CLASS_WIDE;
                if (prevvalue < value)
                    S_catf(listsv, "%04lx\t%04lx\n", (unsigned long)prevvalue, (unsigned long)value);
                else
                    S_catf(listsv, "%04lx\n", (unsigned long)value);
                if (prevvalue == value && FOLD(st)) {
                    U8 foldbuf[UTF8_MAXBYTES_CASE + 1];
                    STRLEN foldlen = 0;
                    UV f = Tarq_to_uni_fold(value, foldbuf, &foldlen);
                    STRLEN first_len = TQ_utf8skip[foldbuf[0]];
                    if (foldlen > first_len) {
                        multifold = true;
                        S_class_add_fold(&unicode_alternate, foldbuf, foldlen);
                        /* U+1E9E folds as the sharp s does: a byte subject's
                         * 0xDF and "ss" are tested through the bitmap bit */
                        if (foldlen == 2 && foldbuf[0] == 's' && foldbuf[1] == 's')
                            CLASS_SET(bitmap, 0xDF);
                    } else if (f != value) {
                        S_catf(listsv, "%04lx\n", (unsigned long)f);
                    }
                    if (value == 0x3C2) {
                        S_catf(listsv, "%04lx\n", 0x3A3ul);
                        S_catf(listsv, "%04lx\n", 0x3C3ul);
                    } else if (value == 0x3A3) {
                        S_catf(listsv, "%04lx\n", 0x3C3ul);
                    }
                }
            }
        }
        range = false;
    }

    if (named_seen) {
        if (sizing)
            st->program_size += 1;
        else
            st->emit_pos += 1;
        flags |= CLASS_NAMED_WORD;
    }
    *variesp = multifold && FOLD(st) && !(flags & CLASS_INVERT);
    if (sizing)
        return ret;

    /* A one-character class becomes an EXACT or EXACTF node. */
    if (stored == 1 && value < (UTF(st) ? 128u : 256u) && (flags == 0 || flags == CLASS_FOLD)) {
        st->emit_pos = ret;
        regex_node *ex = S_reg_node(st, flags == CLASS_FOLD ? EXACTF : EXACT);
        SET_NODE_OFFSET(st, ex, class_start - 1 - st->text_start);
        ex->flags = 1;
        *STRING(ex) = (char)(U8)value;
        st->emit_pos = ex + 1 + 1;
        return ex;
    }
    if ((flags & ~CLASS_INVERT) == CLASS_FOLD) {
        for (unsigned ch = 0; ch < 256; ch++)
            if (CLASS_TEST(bitmap, ch))
                CLASS_SET(bitmap, S_ascii_partner(ch));
        /* the multi-character folds are still tried against a UTF-8
         * subject, and so are the Unicode folds of its members: beyond
         * ASCII, and into k and s from 256 up (the Kelvin sign, the long s) */
        bool unicode_folds = CLASS_TEST(bitmap, 'k') || CLASS_TEST(bitmap, 's');
        for (int i = 0x80 / 8; i < CLASS_BITMAP_SIZE && !unicode_folds; i++)
            unicode_folds = bitmap[i] != 0;
        if (!unicode_alternate && !unicode_folds)
            flags &= (U8)~CLASS_FOLD;
    }
    if (!named_seen && flags == CLASS_INVERT) {
        for (int i = 0; i < CLASS_BITMAP_SIZE; i++)
            bitmap[i] = (U8)~bitmap[i];
        flags = CLASS_ALL_WIDE;
    }
    ret->flags = flags;
    AV *av = (AV *)Tarq_newSV_type(SVt_PVAV);
    Tarq_av_store(av, 0, SvREFCNT_inc(listsv));
    if (unicode_alternate)
        Tarq_av_store(av, 2, SvREFCNT_inc((SV *)unicode_alternate));
    U32 n = S_add_data(st, 1, "s");
    st->program->slots->ptrs[n] = Tarq_newRV_noinc((SV *)av);
    ARG_SET(ret, n);
    return ret;
}

/* ---- the compile driver -------------------------------------------------------- */

/* The display form of a pattern for the trace headlines. */
#ifdef TARQ_RE_DEBUG
static SV *S_pretty_pattern(const char *s, STRLEN len, bool utf8)
{
    SV *dsv = Tarq_sv_newmortal();
    Tarq_pv_pretty(dsv, s, len, 60, RE_COLOR(0), RE_COLOR(1), 0x8003 | (utf8 ? 0x100 : 0));
    return dsv;
}
#endif

/* Resets the compile state for a parser pass over the text. */
static void S_reset_pass(RExC_state *st, U32 pm_flags, char *exp, char *xend)
{
    st->cur_flags = pm_flags;
    st->precomp = st->text_start = st->parse_pos = exp;
    st->text_end = xend;
    st->backref_seen = 0;
    st->seen_bits = 0;
    st->cost = 0;
    st->program_size = 0;
    st->loop_count = 0;
    st->code_blocks = 0;
    st->long_jump_units = 0;
    st->outer_open = 0;
    st->next_group = 1;
    st->zero_width_count = (xend > exp && *exp == '^') ? -1 : 0;
    st->emit_pos = &TQ_regdummy;
    st->open_nodes = st->close_nodes = NULL;
    st->gosub_nodes = NULL;
    st->gosub_count = 0;
    st->capture_names = NULL;
    st->capture_name_list = NULL;
    st->end_node = NULL;
    st->rx = NULL;
    st->rx_body = NULL;
    st->program = NULL;
    st->trace_pos = NULL;
    st->trace_node = 0;
}

/* Zeroed block of count entries of size bytes, freed when the caller's
 * scope ends.  Dies with "panic: memory wrap" when the size overflows. */
static void *S_scoped_zalloc(size_t count, size_t size)
{
    void *p = Tarq_safesyscalloc(count ? count : 1, size);
    Tarq_save_pushptr(p, SAVEt_FREEPV);
    return p;
}

#ifndef TARQ_RE_DEBUG
bool TQ_re_force_tries = false;
#endif

/* ---- the study pass ------------------------------------------------------------
 *
 * After emission the program is walked once, in node order, without
 * matching anything.  The walk works out the minimum length of a match
 * and how much more it may take, the longest literal at a fixed offset
 * from the match start and the longest at a variable one, the start
 * class, and what the stretch holds (groups, code).  On the way it
 * rewrites the program in place: adjacent literals are merged, chains
 * of NOTHING nodes folded into next offsets, alternations of literals
 * turned into tries, loops over fixed-width bodies simplified, WHILEM
 * loops given cache slots, lookbehinds given their length. */

/* The unbounded value of offsets and spreads. */
constexpr I32 STUDY_INF = I32_MAX;

/* The longest literal a counted loop's copies are written out into; a
 * longer one would cost memory and time for no better search. */
constexpr I64 STUDY_LITERAL_MAX = 0xFFFF;

/* Saturating arithmetic: every sum and product of lengths and counts is
 * clamped to the unbounded value rather than wrapping. */
static inline I32 S_sat(I64 v)
{
    if (v >= STUDY_INF)
        return STUDY_INF;
    if (v <= -(I64)STUDY_INF)
        return -STUDY_INF;
    return (I32)v;
}
static inline I32 S_sat_add(I32 a, I64 b)
{
    if (a == STUDY_INF)
        return STUDY_INF;
    return S_sat((I64)a + b);
}

#define SD_LAST_AT_EOL 0x1u
#define SD_LAST_AT_MEOL 0x2u
#define SD_LAST_ANCHORS (SD_LAST_AT_EOL | SD_LAST_AT_MEOL)
#define SD_FIXED_AT_EOL 0x4u
#define SD_FIXED_AT_MEOL 0x8u
#define SD_FIXED_ANCHORS (SD_FIXED_AT_EOL | SD_FIXED_AT_MEOL)
#define SD_FLOAT_AT_EOL 0x10u
#define SD_FLOAT_AT_MEOL 0x20u
#define SD_FLOAT_ANCHORS (SD_FLOAT_AT_EOL | SD_FLOAT_AT_MEOL)
#define SD_INFINITE 0x40u
#define SD_HAS_GROUPS 0x80u
#define SD_ONE_GROUP 0x100u
#define SD_HAS_CODE 0x200u
#define ST_DO_SUBSTR 0x400u
#define ST_CLASS_AND 0x800u
#define ST_CLASS_OR 0x1000u
#define ST_CLASS (ST_CLASS_AND | ST_CLASS_OR)
#define ST_WHILEM_VISITED 0x2000u
#define ST_TRIE_RESTUDY 0x4000u
#define ST_SEEN_ACCEPT 0x8000u

/* A start class: laid out like a class node of the program with its
 * named-class word (and the unit after it, so that every reader of a
 * class node finds what it expects). */
struct class_node {
    U8 flags;
    U8 type;
    U16 next;
    U32 arg;
    U8 bitmap[CLASS_BITMAP_SIZE];
    U8 named[4];
    U8 spare[4];
};
static_assert(sizeof(class_node) == CLASS_NAMED_UNITS * sizeof(regex_node), "a start class is a class node");

struct study_data {
    I32 min_offset;
    I32 offset_delta;
    SV *last_found;
    I32 found_end;
    I32 found_min_start;
    I32 found_max_start;
    bool best_floating; /* the candidate a literal competes for */
    SV *fixed_substr;
    I32 fixed_offset;
    I32 *fixed_minlen;
    I32 fixed_lookbehind;
    SV *floating_substr;
    I32 float_min_offset;
    I32 float_max_offset;
    I32 *float_minlen;
    I32 float_lookbehind;
    U32 flags;
    I32 whilem_c;
    I32 *close_slot;
    class_node *stclass;
};

struct study_frame {
    regex_node *stop_node;
    regex_node *resume_node;
    study_frame *prev;
    I32 stop_group;
    bool gosub; /* the stretch of a recursion (not of a lookaround) */
};

static inline bool S_locale(const RExC_state *st) { return (st->rx_body->extflags & RXf_PMf_LOCALE) != 0; }

static void S_cl_anything(const RExC_state *st, class_node *cl)
{
    memset(cl->named, 0, sizeof cl->named);
    memset(cl->bitmap, 0xff, sizeof cl->bitmap);
    cl->flags = CLASS_EMPTY | CLASS_ALL_WIDE;
    if (S_locale(st))
        cl->flags |= CLASS_LOCALE;
}

static bool S_cl_is_anything(const class_node *cl)
{
    for (int n = 0; n < CLASS_NAMED_COUNT; n += 2)
        if (CLASS_TEST(cl->named, (unsigned)n) && CLASS_TEST(cl->named, (unsigned)n + 1))
            return true;
    if (!(cl->flags & CLASS_ALL_WIDE))
        return false;
    for (int i = 0; i < CLASS_BITMAP_SIZE; i++)
        if (cl->bitmap[i] != 0xff)
            return false;
    return true;
}

static void S_cl_init(const RExC_state *st, class_node *cl)
{
    memset(cl, 0, sizeof *cl);
    cl->type = ANYOF;
    S_cl_anything(st, cl);
}

static void S_cl_init_zero(const RExC_state *st, class_node *cl)
{
    S_cl_init(st, cl);
    if (S_locale(st))
        cl->flags |= CLASS_LOCALE;
}

/* The named-class word of a class node (zero when it carries none). */
static void S_named_word(const regex_node *node, U8 out[4])
{
    if (node->flags & CLASS_NAMED_WORD)
        memcpy(out, CLASS_NAMEDWORD(node), 4);
    else
        memset(out, 0, 4);
}

/* Can a class node of these flags match a character from 256 up through
 * its bitmap (folding by the Unicode rules in a UTF-8 subject)? */
static inline bool S_folds_wide(U8 flags)
{
    return (flags & (CLASS_FOLD | CLASS_LOCALE)) == CLASS_FOLD;
}

/* Intersects cl with a class node (of the program, or another start
 * class).  May let through more than the exact intersection. */
static void S_cl_and(class_node *cl, const regex_node *with)
{
    const U8 wf = with->flags;
    const U8 *wb = CLASS_BITMAP(with);
    if (!(wf & CLASS_NAMED) && !(cl->flags & CLASS_NAMED) && (wf & CLASS_LOCALE) == (cl->flags & CLASS_LOCALE) &&
        !(wf & CLASS_FOLD) && !(cl->flags & CLASS_FOLD)) {
        for (int i = 0; i < CLASS_BITMAP_SIZE; i++)
            cl->bitmap[i] &= (wf & CLASS_INVERT) ? (U8)~wb[i] : wb[i];
    }
    if (!(wf & CLASS_EMPTY))
        cl->flags &= ~CLASS_EMPTY;
    if ((cl->flags & CLASS_ALL_WIDE) && (wf & CLASS_WIDE) && !(wf & CLASS_INVERT)) {
        /* The wide list is read as the class node reads it: folded when
         * that one is (folding can only let more through the bitmap). */
        cl->flags &= ~CLASS_ALL_WIDE;
        cl->flags |= CLASS_WIDE | (wf & CLASS_FOLD);
        cl->arg = ARG(with);
    }
    /* (a folded class also matches characters from 256 up that fold
     * into its bitmap, in a UTF-8 subject) */
    if (!(wf & (CLASS_ALL_WIDE | CLASS_INVERT)) && !S_folds_wide(wf))
        cl->flags &= ~CLASS_ALL_WIDE;
    if (!(wf & (CLASS_WIDE | CLASS_ALL_WIDE | CLASS_INVERT)) && !S_folds_wide(wf))
        cl->flags &= ~CLASS_WIDE;
}

static void S_cl_or(const RExC_state *st, class_node *cl, const regex_node *with)
{
    const U8 wf = with->flags;
    const U8 *wb = CLASS_BITMAP(with);
    if (wf & CLASS_INVERT) {
        if ((wf & CLASS_LOCALE) == (cl->flags & CLASS_LOCALE) && !(wf & CLASS_FOLD) && !(cl->flags & CLASS_FOLD)) {
            for (int i = 0; i < CLASS_BITMAP_SIZE; i++)
                cl->bitmap[i] |= (U8)~wb[i];
        } else {
            S_cl_anything(st, cl);
        }
    } else {
        if ((wf & CLASS_LOCALE) == (cl->flags & CLASS_LOCALE) &&
            (!(wf & CLASS_FOLD) || (cl->flags & CLASS_FOLD))) {
            for (int i = 0; i < CLASS_BITMAP_SIZE; i++)
                cl->bitmap[i] |= wb[i];
            if (wf & CLASS_NAMED) {
                U8 nw[4];
                S_named_word(with, nw);
                for (int i = 0; i < 4; i++)
                    cl->named[i] |= nw[i];
                cl->flags |= CLASS_NAMED;
            }
        } else {
            S_cl_anything(st, cl);
        }
    }
    if (wf & CLASS_EMPTY)
        cl->flags |= CLASS_EMPTY;
    if ((cl->flags & CLASS_WIDE) && (wf & CLASS_WIDE) && cl->arg != ARG(with)) {
        cl->flags |= CLASS_ALL_WIDE;
        cl->flags &= ~CLASS_WIDE;
    }
    if ((wf & CLASS_ALL_WIDE) || S_folds_wide(wf)) {
        cl->flags |= CLASS_ALL_WIDE;
        cl->flags &= ~CLASS_WIDE;
    }
}

static inline const regex_node *S_cl_node(const class_node *cl) { return (const regex_node *)cl; }

/* A class record freed when the compile's scope ends. */
static class_node *S_scoped_class(void)
{
    return (class_node *)S_scoped_zalloc(1, sizeof(class_node));
}

/* Length in characters of a literal value under the pattern's encoding. */
static I32 S_chr_len(const RExC_state *st, SV *sv)
{
    if (!UTF(st))
        return (I32)SvCUR(sv);
    return (I32)Tarq_utf8_length((const U8 *)SvPVX(sv), (const U8 *)SvPVX(sv) + SvCUR(sv));
}

/* Length in characters of a literal node's string. */
static I32 S_node_chars(const RExC_state *st, const regex_node *p)
{
    if (!UTF(st))
        return STR_LEN(p);
    return (I32)Tarq_utf8_length((const U8 *)STRING(p), (const U8 *)STRING(p) + STR_LEN(p));
}

/* The first character of a literal node. */
static UV S_node_first(const RExC_state *st, const regex_node *p)
{
    const U8 *s = (const U8 *)STRING(p);
    if (!UTF(st) || s[0] < 0x80)
        return s[0];
    STRLEN len;
    return Tarq_utf8n_to_uvuni(s, STR_LEN(p), &len, 0x69);
}

static void S_set_substr(SV *dst, SV *src)
{
    Tarq_sv_setsv_flags(dst, src, SV_GMAGIC | SV_NOSTEAL);
    if (SvSMAGICAL(dst))
        Tarq_mg_set(dst);
}

#ifdef TARQ_RE_DEBUG
static void S_trace_study_data(RExC_state *st, const char *head, U32 depth, const study_data *data, bool is_inf)
{
    if (!data || !TRACE(st, RE_TRACE_OPTIMISE) || !TRACE(st, RE_TRACE_STUDY_DETAIL))
        return;
    TarqIO *err = Tarq_TarqIO_stderr();
    TarqIO_printf(err, "%*s%s:Pos:%ld/%ld Flags: 0x%lX Whilem_c: %ld Lcp: %ld %s", (int)(depth * 2), "", head,
                  (long)data->min_offset, (long)data->offset_delta, (unsigned long)data->flags,
                  (long)data->whilem_c, data->close_slot ? (long)*data->close_slot : -1L, is_inf ? "INF " : "");
    if (data->last_found)
        TarqIO_printf(err, "Last:'%s' %ld:%ld/%ld %sFixed:'%s' @ %ld %sFloat: '%s' @ %ld/%ld",
                      SvPVX(data->last_found), (long)data->found_end, (long)data->found_min_start,
                      (long)data->found_max_start, data->best_floating ? "" : "*", SvPVX(data->fixed_substr),
                      (long)data->fixed_offset, data->best_floating ? "*" : "", SvPVX(data->floating_substr),
                      (long)data->float_min_offset, (long)data->float_max_offset);
    TarqIO_printf(err, "\n");
}

static void S_trace_node(RExC_state *st, const char *fmt, U32 depth, regex_node *p)
{
    SV *d = Tarq_sv_newmortal();
    Tarq_regprop(st->rx, d, p);
    regex_node *nx = Tarq_regnext(p);
    TarqIO_printf(Tarq_TarqIO_stderr(), fmt, (int)(depth * 2), "", (int)NODE_NUM(st, p), SvPVX(d),
                  nx ? (int)NODE_NUM(st, nx) : 0);
}
#define STUDY_TRACE(st, head, depth, data, inf) S_trace_study_data(st, head, depth, data, inf)
#else
#define STUDY_TRACE(st, head, depth, data, inf) ((void)0)
#endif

/* Ends the literal being collected; it replaces the current candidate
 * when longer, or as long and ending at an end anchor. */
static void S_scan_commit(RExC_state *st, study_data *data, I32 *minlenp, bool is_inf)
{
    const I32 new_len = S_chr_len(st, data->last_found);
    SV *cand = data->best_floating ? data->floating_substr : data->fixed_substr;
    const I32 old_len = S_chr_len(st, cand);
    if (new_len >= old_len && (new_len > old_len || (data->flags & SD_LAST_ANCHORS))) {
        S_set_substr(cand, data->last_found);
        if (!data->best_floating) {
            data->fixed_offset = new_len > 0 ? data->found_min_start : data->min_offset;
            if (data->flags & SD_LAST_ANCHORS) {
                if (data->flags & SD_LAST_AT_EOL)
                    data->flags |= SD_FIXED_AT_EOL;
                if (data->flags & SD_LAST_AT_MEOL)
                    data->flags |= SD_FIXED_AT_MEOL;
            } else {
                data->flags &= ~SD_FIXED_ANCHORS;
            }
            data->fixed_minlen = minlenp;
            data->fixed_lookbehind = 0;
        } else {
            data->float_min_offset = new_len > 0 ? data->found_min_start : data->min_offset;
            I32 hi = new_len > 0 ? data->found_max_start : S_sat_add(data->min_offset, data->offset_delta);
            if (is_inf || hi < 0)
                hi = STUDY_INF;
            data->float_max_offset = hi;
            if (data->flags & SD_LAST_ANCHORS) {
                if (data->flags & SD_LAST_AT_EOL)
                    data->flags |= SD_FLOAT_AT_EOL;
                if (data->flags & SD_LAST_AT_MEOL)
                    data->flags |= SD_FLOAT_AT_MEOL;
            } else {
                data->flags &= ~SD_FLOAT_ANCHORS;
            }
            data->float_minlen = minlenp;
            data->float_lookbehind = 0;
        }
    }
    if (SvPVX(data->last_found)) {
        SvCUR_set(data->last_found, 0);
        *SvPVX(data->last_found) = '\0';
    }
    data->found_end = -1;
    data->flags &= ~SD_LAST_ANCHORS;
    STUDY_TRACE(st, "commit", 0, data, is_inf);
}

static bool S_is_word_byte(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static bool S_is_space_byte(unsigned c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
static bool S_is_vspace_byte(unsigned c) { return (c >= 10 && c <= 13) || c == 0x85; }
static bool S_is_hspace_byte(unsigned c) { return c == 9 || c == 32 || c == 0xA0; }

/* Keeps (intersection) or adds (union) the bytes for which test holds,
 * or (negated) for which it does not. */
static void S_cl_keep(class_node *cl, bool (*test)(unsigned), bool negated)
{
    for (unsigned c = 0; c < 256; c++)
        if (test(c) == negated)
            cl->bitmap[c >> 3] &= (U8) ~(1u << (c & 7));
}
static void S_cl_add(class_node *cl, bool (*test)(unsigned), bool negated)
{
    for (unsigned c = 0; c < 256; c++)
        if (test(c) != negated)
            CLASS_SET(cl->bitmap, c);
}
static bool S_is_digit_byte(unsigned c) { return c >= '0' && c <= '9'; }

/* How many characters fewer than its string an EXACTF node can match:
 * one for each "ss" (one sharp s of a UTF-8 subject) and, in a UTF-8
 * pattern, four for each iota or upsilon with dialytika and tonos (their
 * folded forms, letter, combining diaeresis and combining acute, take six
 * bytes and can match the two-byte precomposed letter). */
static I32 S_fold_shortfall(RExC_state *st, const regex_node *scan)
{
    if (NODE_OP(scan) != EXACTF)
        return 0;
    I32 n = 0;
    const U8 *const s = (const U8 *)STRING(scan);
    const U8 *const e = s + STR_LEN(scan);
    if (UTF(st) && STR_LEN(scan) >= 6) {
        for (const U8 *p = s + 2; p + 4 <= e; p++) {
            if (p[0] == 0xCC && p[1] == 0x88 && p[2] == 0xCC && p[3] == 0x81 &&
                ((p[-2] == 0xCE && p[-1] == 0xB9) || (p[-2] == 0xCF && p[-1] == 0x85)))
                n += 4;
        }
    }
    for (unsigned i = 1; i < STR_LEN(scan); i++)
        if (s[i] == 's' && s[i - 1] == 's')
            n += 1;
    return n;
}

/* How many characters more than its length a node can match through
 * multi-character case folds: a sharp s of a folded byte literal can match
 * "ss"; a folded class (not inverted) can match its longest
 * multi-character fold string. */
static I32 S_fold_surplus(RExC_state *st, const regex_node *scan)
{
    const U8 op = NODE_OP(scan);
    if (op == EXACTF && !UTF(st)) {
        I32 n = 0;
        const char *const s = STRING(scan);
        for (unsigned i = 0; i < STR_LEN(scan); i++)
            if ((U8)s[i] == 0xDF)
                n++;
        return n;
    }
    if (op != ANYOF || (scan->flags & (CLASS_FOLD | CLASS_INVERT)) != CLASS_FOLD)
        return 0;
    const reg_slot_table *const slots = st->program->slots;
    const U32 n = ARG(scan);
    if (!slots || n >= slots->count || slots->kinds[n] != 's' || !slots->ptrs[n])
        return 0;
    AV *const av = (AV *)SvRV((SV *)slots->ptrs[n]);
    if (AvFILLp(av) < 2 || !AvARRAY(av)[2] || SvTYPE(AvARRAY(av)[2]) != SVt_PVAV)
        return 0;
    AV *const alts = (AV *)AvARRAY(av)[2];
    I32 most = 0;
    for (SSize_t i = 0; i <= AvFILLp(alts); i++) {
        SV *const a = AvARRAY(alts)[i];
        if (a && SvPOK(a)) {
            const I32 chars = (I32)Tarq_utf8_length((const U8 *)SvPVX(a), (const U8 *)SvPVX(a) + SvCUR(a));
            if (chars - 1 > most)
                most = chars - 1;
        }
    }
    return most;
}

/* Merges the literal nodes and NOTHING-kind nodes that follow scan into
 * it; in a folded UTF-8 pattern lowers *min by what the folds can take
 * fewer (above). */
static void S_join_exact(RExC_state *st, regex_node *scan, I32 *min, U32 depth)
{
    regex_node *n = Tarq_regnext(scan);
    const U8 stringok = 1;
    bool merging = stringok;
    regex_node *stop = scan;
    regex_node *stop_end = scan; /* one past the last unit of stop */
    char *str_end = STRING(scan) + STR_LEN(scan);
    bool merged = false;
    (void)depth;
#ifdef TARQ_RE_DEBUG
    U32 text_end = S_node_text_end(st, scan);
#endif
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_OPTIMISE))
        S_trace_node(st, "%*sjoin>%3d: %s (%d)\n", depth, scan);
#endif
    while (n && (REG_KIND(NODE_OP(n)) == NOTHING || (merging && NODE_OP(n) == NODE_OP(scan))) && NEXT_OFF(n) &&
           (U32)NEXT_OFF(scan) + NEXT_OFF(n) < REG_INFTY) {
        if (NODE_OP(n) == TAIL || (char *)n > str_end)
            merging = false;
        /* a literal that does not follow the text in place is not taken:
         * its text would be written over the nodes in between (a branch
         * a trie still names) */
        if (REG_KIND(NODE_OP(n)) != NOTHING &&
            n > scan + ((size_t)(str_end - (char *)scan) + sizeof(regex_node) - 1) / sizeof(regex_node))
            break;
        if (REG_KIND(NODE_OP(n)) == NOTHING) {
#ifdef TARQ_RE_DEBUG
            if (TRACE(st, RE_TRACE_OPTIMISE))
                S_trace_node(st, "%*sskip:>%3d: %s (%d)\n", depth, n);
#endif
            regex_node *nnext = Tarq_regnext(n);
            scan->next = (U16)(scan->next + n->next);
            str_end = (char *)(n + 1);
            if (merging) {
                stop = n;
                stop_end = n + 1 + regarglen[NODE_OP(n)];
            }
            n = nnext;
        } else {
#ifdef TARQ_RE_DEBUG
            if (TRACE(st, RE_TRACE_OPTIMISE))
                S_trace_node(st, "%*smerg>%3d: %s (%d)\n", depth, n);
#endif
            merged = true;
            const unsigned oldl = STR_LEN(scan);
            const unsigned addl = STR_LEN(n);
            if (oldl + addl > 255)
                break;
            regex_node *nnext = Tarq_regnext(n);
#ifdef TARQ_RE_DEBUG
            if (S_node_text_end(st, n) > text_end)
                text_end = S_node_text_end(st, n);
#endif
            scan->next = (U16)(scan->next + n->next);
            scan->flags = (U8)(oldl + addl);
            /* n's header may lie under the longer string now */
            stop_end = n + EXACT_UNITS(addl);
            char *src = STRING(n);
            char *const src_end = src + addl;
            memmove(STRING(scan) + oldl, src, addl);
            str_end = src_end;
            stop = n;
            n = nnext;
        }
    }
    /* (a lookbehind reads the literal's own count of characters) */
    if (!st->lookbehind_depth)
        *min -= S_fold_shortfall(st, scan);
#ifdef TARQ_RE_DEBUG
    {
        /* The listing skips what the merge freed, the string units of the
         * last node merged included; the merged node's text reaches to
         * the end of the last literal it took. */
        for (regex_node *p = scan + EXACT_UNITS(STR_LEN(scan)); p < stop_end; p++) {
            if (p > stop || REG_KIND(NODE_OP(p)) != NOTHING || NODE_OP(p) == NOTHING) {
                p->type = OPTIMIZED;
                p->next = 0;
            }
        }
        if (merged && text_end > S_node_text_start(st, scan))
            SET_NODE_LENGTH(st, scan, text_end - S_node_text_start(st, scan));
    }
    if (merged && TRACE(st, RE_TRACE_OPTIMISE))
        S_trace_node(st, "%*sfinl>%3d: %s (%d)\n", depth, scan);
#endif
    (void)merged;
    (void)stop;
    (void)stop_end;
}

static U32 S_make_trie(RExC_state *st, regex_node *startbranch, regex_node *first, regex_node *last,
                       regex_node *tail, U32 word_count, U8 type, U32 depth);

/* Can a run of branches from first up to last become a trie?  Literal
 * runs always can under a UTF-8 pattern.  Folded literals of a byte
 * pattern can when every word is ASCII: a byte subject then folds them
 * by the ASCII table the trie's byte map holds, and a UTF-8 subject is
 * read with its characters folded, which meets an ASCII word exactly as
 * the literal nodes' comparison does.  A word with a byte above 127
 * would need the Unicode folds of that byte, which the map lacks. */
static bool S_trie_run_ok(const RExC_state *st, const regex_node *first, const regex_node *last, U8 type)
{
    if (UTF(st) || type == EXACT)
        return true;
    if (type != EXACTF)
        return false;
    for (const regex_node *cur = first; cur && cur < last; cur = Tarq_regnext((regex_node *)cur)) {
        const regex_node *const lit = cur + 1;
        if (NODE_OP(lit) == NOTHING)
            continue;
        const U8 *s = (const U8 *)STRING(lit);
        for (const U8 *const e = s + STR_LEN(lit); s < e; s++)
            if (*s >= 0x80)
                return false;
    }
    return true;
}

/* Reads ${^RE_TRIE_MAXBUF}, setting it to 65536 when it holds no integer. */
static IV S_trie_maxbuf(void)
{
    if (!TQ_defstash)
        return 65536; /* no symbol table yet: the default */
    SV *sv = Tarq_get_sv("\022E_TRIE_MAXBUF", 1);
    if (!SvIOK(sv))
        Tarq_sv_setiv(sv, 65536);
    return SvIV(sv);
}

/* The study of one stretch of the program, from *scanp up to last;
 * returns its minimum length and stores its spread in *deltap.  See the
 * comment at the head of this section. */
static I32 S_study_chunk(RExC_state *st, regex_node **scanp, I32 *minlenp, I32 *deltap, regex_node *last,
                         study_data *data, I32 stop_group, U8 *entered_groups, class_node *and_withp, U32 flags,
                         U32 depth)
{
    I64 min = 0;
    I64 spread = 0;
    regex_node *scan = *scanp;
    bool is_inf = (flags & ST_DO_SUBSTR) && data && (data->flags & SD_INFINITE);
    bool is_inf_internal = false;
    I32 pars = 0;
    I32 whole_group = 0;
    I64 accept_min = STUDY_INF;
    study_frame *frame = NULL;
    regex_node *first_real_node = NULL;
    IV trie_maxbuf = 0;
    bool maxbuf_read = false;
    class_node *and_with = and_withp;

    if (depth > REG_MAX_NESTING * 4)
        S_fail(st, "Regexp too complex to study");
    if (NODE_OP(scan) == OPEN)
        whole_group = (I32)ARG(scan);
    if (depth == 0) {
        st->study_in_gosub = 0;
        first_real_node = scan;
        while (first_real_node && NODE_OP(first_real_node) == OPEN)
            first_real_node = first_real_node + 2;
    }

    /* Finishes the class after a node of nonzero length. */
#define CLASS_DONE() (flags &= ~ST_CLASS)
    /* The switch to union mode with the given class at hand. */
#define CLASS_TO_UNION(cls)                                                    \
    do {                                                                       \
        and_with = S_scoped_class();                                           \
        *and_with = *data->stclass;                                            \
        flags &= ~ST_CLASS_AND;                                                \
        *data->stclass = *(cls);                                               \
        flags |= ST_CLASS_OR;                                                  \
        data->stclass->flags |= CLASS_EMPTY;                                   \
    } while (0)

    /* After a set of alternatives: their shortest and longest lengths join
     * the substrings' offsets, the minimum and the spread, and their union
     * class joins the start class. */
    auto join_alternatives = [&](I64 alt_min, I64 alt_max, class_node &accum) {
        if (alt_min == STUDY_INF)
            alt_min = 0;
        if (alt_max > STUDY_INF)
            alt_max = STUDY_INF;
        if (flags & ST_DO_SUBSTR) {
            data->min_offset = S_sat_add(data->min_offset, alt_min);
            data->offset_delta = S_sat_add(data->offset_delta, alt_max - alt_min);
            if (alt_max != alt_min || is_inf)
                data->best_floating = true;
        }
        min = S_sat(min + (I64)(alt_min));
        spread = spread >= STUDY_INF || alt_max >= STUDY_INF ? STUDY_INF : spread + alt_max - alt_min;
        if (flags & ST_CLASS_OR) {
            S_cl_or(st, data->stclass, S_cl_node(&accum));
            if (alt_min) {
                S_cl_and(data->stclass, S_cl_node(and_with));
                CLASS_DONE();
            }
        } else if (flags & ST_CLASS_AND) {
            if (alt_min) {
                S_cl_and(data->stclass, S_cl_node(&accum));
                CLASS_DONE();
            } else {
                CLASS_TO_UNION(&accum);
            }
        }
    };

walk:
    while (scan && NODE_OP(scan) != END && scan < last) {
        U8 op = NODE_OP(scan);
#ifdef TARQ_RE_DEBUG
        if (TRACE(st, RE_TRACE_OPTIMISE)) {
            STUDY_TRACE(st, "Peep", depth, data, is_inf);
            S_trace_node(st, "%*sPeep>%3d: %s (%d)\n", depth, scan);
        }
#endif
        /* peephole: literals merge, NOTHING chains fold */
        if (REG_KIND(op) == EXACT) {
            I32 m = S_sat(min);
            S_join_exact(st, scan, &m, depth);
            min = m;
        }
        if (op != CURLYX) {
            const I64 limit = reg_off_by_arg[op] ? (I64)I32_MAX : (I64)0xFFFF;
            I64 off = reg_off_by_arg[op] ? (I64)ARG(scan) : (I64)NEXT_OFF(scan);
            regex_node *n = scan;
            for (;;) {
                n = Tarq_regnext(n);
                if (!n)
                    break;
                I64 noff;
                if (REG_KIND(NODE_OP(n)) == NOTHING && NEXT_OFF(n))
                    noff = NEXT_OFF(n);
                else if (NODE_OP(n) == LONGJMP && ARG(n))
                    noff = ARG(n);
                else
                    break;
                if (off + noff >= limit)
                    break;
                off += noff;
            }
            if (reg_off_by_arg[op])
                ARG_SET(scan, (U32)off);
            else
                scan->next = (U16)off;
        }

        /* ---- alternation ---- */
        if (op == BRANCH || op == BRANCHJ || op == IFTHEN) {
            regex_node *next = Tarq_regnext(scan);
            const U8 code = op;
            if ((next && NODE_OP(next) == code) || code == IFTHEN) {
                I64 alt_min = STUDY_INF, alt_max = 0;
                I32 num = 0;
                class_node accum;
                regex_node *const startbranch = scan;
                if (flags & ST_DO_SUBSTR)
                    S_scan_commit(st, data, minlenp, is_inf);
                if (flags & ST_CLASS)
                    S_cl_init_zero(st, &accum);
                while (scan && NODE_OP(scan) == code) {
                    I32 deltanext = 0, fake = 0;
                    study_data data_fake;
                    class_node this_class;
                    U32 f = 0;
                    memset(&data_fake, 0, sizeof data_fake);
                    num++;
                    if (data) {
                        data_fake.whilem_c = data->whilem_c;
                        data_fake.close_slot = data->close_slot;
                    } else {
                        data_fake.close_slot = &fake;
                    }
                    data_fake.offset_delta = S_sat(spread);
                    next = Tarq_regnext(scan);
                    scan = scan + 1 + (code != BRANCH ? 1 : 0);
                    if (flags & ST_CLASS) {
                        S_cl_init(st, &this_class);
                        data_fake.stclass = &this_class;
                        f = ST_CLASS_AND;
                    }
                    if (flags & ST_WHILEM_VISITED)
                        f |= ST_WHILEM_VISITED;
                    const I32 minnext = S_study_chunk(st, &scan, minlenp, &deltanext, next, &data_fake, stop_group,
                                                      entered_groups, NULL, f, depth + 1);
                    if (alt_min > minnext)
                        alt_min = minnext;
                    const I64 top = deltanext == STUDY_INF ? (I64)STUDY_INF : (I64)minnext + deltanext;
                    if (alt_max < top)
                        alt_max = top;
                    if (deltanext == STUDY_INF)
                        is_inf = is_inf_internal = true;
                    scan = next;
                    if (data_fake.flags & (SD_HAS_GROUPS | SD_ONE_GROUP))
                        pars++;
                    if (data_fake.flags & ST_SEEN_ACCEPT) {
                        if (accept_min > min + alt_min)
                            accept_min = min + alt_min;
                        flags &= ~ST_DO_SUBSTR;
                        if (data)
                            data->flags |= ST_SEEN_ACCEPT;
                    }
                    if (data) {
                        if (data_fake.flags & SD_HAS_CODE)
                            data->flags |= SD_HAS_CODE;
                        data->whilem_c = data_fake.whilem_c;
                    }
                    if (flags & ST_CLASS)
                        S_cl_or(st, &accum, S_cl_node(&this_class));
                }
                if (code == IFTHEN && num < 2)
                    alt_min = 0;
                join_alternatives(alt_min, alt_max, accum);
                /* No tries while studying the stretch a recursion enters:
                 * those alternatives are the program's own, which the study
                 * that entered the recursion may be walking (a trie made
                 * here would rewrite the branches under it). */
                if (code == BRANCH && (RE_MATCHER_RUNS_TRIES || TQ_re_force_tries) && !st->study_in_gosub) {
                    if (!maxbuf_read) {
                        trie_maxbuf = S_trie_maxbuf();
                        maxbuf_read = true;
                    }
                    if (trie_maxbuf >= 0) {
                        regex_node *tail = scan;
                        while (tail && NODE_OP(tail) == TAIL)
                            tail = Tarq_regnext(tail);
#ifdef TARQ_RE_DEBUG
                        if (TRACE(st, RE_TRACE_OPTIMISE)) {
                            SV *d = Tarq_sv_newmortal();
                            Tarq_regprop(st->rx, d, tail);
                            TarqIO_printf(Tarq_TarqIO_stderr(), "%*s%s%s\n", (int)(depth * 2 + 2), "",
                                          "Looking for TRIE'able sequences. Tail node is: ", SvPVX(d));
                        }
#endif
                        regex_node *run_first = NULL, *run_last = NULL;
                        U8 run_type = 0;
                        U32 run_count = 0;
                        for (regex_node *cur = startbranch; cur && cur != scan; cur = Tarq_regnext(cur)) {
                            regex_node *const lead = cur + 1;
#ifdef TARQ_RE_DEBUG
                            if (TRACE(st, RE_TRACE_OPTIMISE)) {
                                TarqIO *err = Tarq_TarqIO_stderr();
                                SV *d = Tarq_sv_newmortal();
                                Tarq_regprop(st->rx, d, cur);
                                TarqIO_printf(err, "%*s- %s (%d)", (int)(depth * 2 + 2), "", SvPVX(d),
                                              (int)NODE_NUM(st, cur));
                                Tarq_regprop(st->rx, d, lead);
                                TarqIO_printf(err, " -> %s", SvPVX(d));
                                regex_node *ln = Tarq_regnext(lead);
                                if (ln) {
                                    Tarq_regprop(st->rx, d, ln);
                                    TarqIO_printf(err, "\t=> %s\t", SvPVX(d));
                                }
                                TarqIO_printf(err, "(First==%d,Last==%d,Cur==%d)\n",
                                              run_first ? (int)NODE_NUM(st, run_first) : -1,
                                              run_last ? (int)NODE_NUM(st, run_last) : -1, (int)NODE_NUM(st, cur));
                            }
#endif
                            const U8 lt = NODE_OP(lead);
                            const bool ok = run_count < 0xFFFF &&
                                            (lt == NOTHING || ((run_first && run_type != NOTHING)
                                                                   ? lt == run_type
                                                                   : REG_KIND(lt) == EXACT));
                            if (ok) {
                                run_count++;
                                if (!run_first || run_type == NOTHING) {
                                    if (!run_first)
                                        run_first = cur;
                                    run_type = lt;
                                } else {
                                    run_last = cur;
                                }
                            } else {
                                if (run_last && S_trie_run_ok(st, run_first, cur, run_type))
                                    S_make_trie(st, startbranch, run_first, cur, tail, run_count, run_type,
                                                depth + 1);
                                if (REG_KIND(lt) == EXACT) {
                                    run_count = 1;
                                    run_first = cur;
                                    run_type = lt;
                                } else {
                                    run_count = 0;
                                    run_first = NULL;
                                    run_type = 0;
                                }
                                run_last = NULL;
                            }
                        }
#ifdef TARQ_RE_DEBUG
                        if (TRACE(st, RE_TRACE_OPTIMISE) && scan) {
                            SV *d = Tarq_sv_newmortal();
                            Tarq_regprop(st->rx, d, scan);
                            TarqIO_printf(Tarq_TarqIO_stderr(), "%*s- %s (%d) <SCAN FINISHED>\n",
                                          (int)(depth * 2 + 2), "", SvPVX(d), (int)NODE_NUM(st, scan));
                        }
#endif
                        if (run_last && S_trie_run_ok(st, run_first, scan, run_type)) {
                            const U32 made = S_make_trie(st, startbranch, run_first, scan, tail, run_count,
                                                         run_type, depth + 1);
                            if (depth == 0 &&
                                ((made != 2 && startbranch == run_first) || first_real_node == run_first)) {
                                flags |= ST_TRIE_RESTUDY;
                                if (startbranch == run_first && scan == tail)
                                    st->seen_bits &= ~SEEN_TOP_BRANCHES;
                            }
                        }
                    }
                }
                continue;
            }
            scan = code == BRANCHJ ? scan + 2 : scan + 1;
            continue;
        }

        /* ---- entering other stretches ---- */
        if (op == SUSPEND || op == GOSUB || op == GOSTART) {
            regex_node *start, *end;
            I32 new_stop = stop_group;
            if (op == SUSPEND) {
                start = scan + 2;
                end = Tarq_regnext(scan);
            } else {
                I32 paren;
                if (op == GOSUB) {
                    paren = (I32)ARG(scan);
                    const I32 ix = ARG2L(scan);
                    if (st->gosub_nodes && ix >= 0 && ix < st->gosub_sized)
                        st->gosub_nodes[ix] = scan;
                    start = st->open_nodes && paren > 0 && paren < st->next_group ? st->open_nodes[paren - 1] : NULL;
                    end = st->close_nodes && paren > 0 && paren < st->next_group ? st->close_nodes[paren - 1] : NULL;
                    new_stop = paren;
                } else {
                    paren = 0;
                    start = st->program_start + 1;
                    end = st->end_node;
                    new_stop = 0;
                }
                if (!entered_groups) {
                    entered_groups = (U8 *)S_scoped_zalloc((size_t)st->next_group / 8 + 1, 1);
                }
                const I32 bit = op == GOSTART ? 1 : paren + 1;
                const bool seen = !start || !end || (entered_groups[bit >> 3] & (1u << (bit & 7)));
                if (seen) {
                    if (flags & ST_DO_SUBSTR) {
                        S_scan_commit(st, data, minlenp, is_inf);
                        data->best_floating = true;
                    }
                    is_inf = is_inf_internal = true;
                    if (flags & ST_CLASS_OR)
                        S_cl_anything(st, data->stclass);
                    CLASS_DONE();
                    scan = Tarq_regnext(scan);
                    continue;
                }
                entered_groups[bit >> 3] |= (U8)(1u << (bit & 7));
            }
            study_frame *nf = (study_frame *)S_scoped_zalloc(1, sizeof(study_frame));
            nf->stop_node = last;
            nf->resume_node = Tarq_regnext(scan);
            nf->prev = frame;
            nf->stop_group = stop_group;
            nf->gosub = op != SUSPEND;
            if (nf->gosub)
                st->study_in_gosub++;
            frame = nf;
            stop_group = new_stop;
            last = end;
            scan = start;
            continue;
        }

        /* ---- literals ---- */
        if (op == EXACT) {
            const I32 len = S_node_chars(st, scan);
            const UV fc = S_node_first(st, scan);
            min = S_sat(min + (I64)(len));
            if (flags & ST_DO_SUBSTR) {
                if (data->found_end == -1) {
                    data->found_min_start = data->min_offset;
                    data->found_max_start = is_inf ? STUDY_INF : S_sat_add(data->min_offset, data->offset_delta);
                }
                Tarq_sv_catpvn_flags(data->last_found, STRING(scan), STR_LEN(scan), 0);
                if (UTF(st))
                    SvUTF8_on(data->last_found);
                data->found_end = S_sat_add(data->min_offset, len);
                data->min_offset = S_sat_add(data->min_offset, len);
                data->flags &= ~SD_LAST_ANCHORS;
            }
            if (flags & ST_CLASS_AND) {
                class_node *cl = data->stclass;
                const bool compat = !(fc >= 0x100 ||
                                      (!(cl->flags & (CLASS_NAMED | CLASS_LOCALE)) && !CLASS_TEST(cl->bitmap, (unsigned)fc) &&
                                       (!(cl->flags & CLASS_FOLD) || !CLASS_TEST(cl->bitmap, TQ_fold[fc]))));
                memset(cl->bitmap, 0, sizeof cl->bitmap);
                memset(cl->named, 0, sizeof cl->named);
                if (compat)
                    CLASS_SET(cl->bitmap, (unsigned)fc);
                cl->flags &= ~CLASS_EMPTY;
                if (fc < 0x100)
                    cl->flags &= ~CLASS_ALL_WIDE;
            } else if (flags & ST_CLASS_OR) {
                class_node *cl = data->stclass;
                if (fc < 0x100)
                    CLASS_SET(cl->bitmap, (unsigned)fc);
                else
                    cl->flags |= CLASS_ALL_WIDE;
                cl->flags &= ~CLASS_EMPTY;
                S_cl_and(cl, S_cl_node(and_with));
            }
            CLASS_DONE();
            scan = Tarq_regnext(scan);
            continue;
        }
        if (op == EXACTF || op == EXACTFL) {
            const I32 len = S_node_chars(st, scan);
            const UV fc = S_node_first(st, scan);
            /* the subject's spelling of the folds can be shorter (the
             * minimum was lowered when the node was joined) or longer;
             * a lookbehind reads the literal's own count of characters */
            const I32 shorter = st->lookbehind_depth ? 0 : S_fold_shortfall(st, scan);
            const I32 vary = st->lookbehind_depth ? 0 : shorter + S_fold_surplus(st, scan);
            if (flags & ST_DO_SUBSTR) {
                S_scan_commit(st, data, minlenp, is_inf);
                data->min_offset = S_sat_add(data->min_offset, len - shorter);
                if (vary) {
                    data->offset_delta = S_sat_add(data->offset_delta, vary);
                    data->best_floating = true;
                }
            }
            min = S_sat(min + (I64)(len));
            spread = spread >= STUDY_INF ? STUDY_INF : spread + vary;
            if (flags & ST_CLASS_AND) {
                class_node *cl = data->stclass;
                const bool compat = !(fc >= 0x100 || (!(cl->flags & (CLASS_NAMED | CLASS_LOCALE)) &&
                                                      !CLASS_TEST(cl->bitmap, (unsigned)fc) &&
                                                      !CLASS_TEST(cl->bitmap, TQ_fold[fc])));
                memset(cl->bitmap, 0, sizeof cl->bitmap);
                memset(cl->named, 0, sizeof cl->named);
                if (compat) {
                    /* (with its partner: a folded class's bitmap holds the
                     * ASCII partners of its members) */
                    CLASS_SET(cl->bitmap, (unsigned)fc);
                    CLASS_SET(cl->bitmap, op == EXACTFL ? TQ_fold_locale[fc] : TQ_fold[fc]);
                    cl->flags &= ~CLASS_EMPTY;
                    cl->flags |= CLASS_FOLD;
                    if (op == EXACTFL)
                        cl->flags |= CLASS_LOCALE;
                }
            } else if (flags & ST_CLASS_OR) {
                class_node *cl = data->stclass;
                if (cl->flags & CLASS_FOLD) {
                    if (fc < 0x100) {
                        CLASS_SET(cl->bitmap, (unsigned)fc);
                        CLASS_SET(cl->bitmap, op == EXACTFL ? TQ_fold_locale[fc] : TQ_fold[fc]);
                    }
                    cl->flags &= ~CLASS_EMPTY;
                }
                S_cl_and(cl, S_cl_node(and_with));
            }
            CLASS_DONE();
            scan = Tarq_regnext(scan);
            continue;
        }

        /* ---- quantifiers ---- */
        if (op == WHILEM) {
            scan = scan + 1;
            goto finish;
        }
        if (REG_IS_VARIES(op) && op != END) {
            I32 lo_count = 0, hi_count = 0;
            regex_node *operand = NULL;
            bool counted_loop = false;
            if (op == PLUS) {
                if ((flags & (ST_DO_SUBSTR | ST_CLASS)) &&
                    (NODE_OP(scan + 1) == EXACT || (flags & ST_CLASS))) {
                    lo_count = 1;
                    hi_count = REG_INFTY;
                    operand = scan + 1;
                    counted_loop = true;
                } else {
                    if (flags & ST_DO_SUBSTR)
                        data->min_offset = S_sat_add(data->min_offset, 1);
                    min = S_sat(min + (I64)(1));
                }
            } else if (op == STAR) {
                if (flags & ST_CLASS) {
                    lo_count = 0;
                    hi_count = REG_INFTY;
                    operand = scan + 1;
                    counted_loop = true;
                }
            } else if (REG_KIND(op) == CURLY) {
                lo_count = ARG1(scan);
                hi_count = ARG2(scan);
                if ((op == CURLYN || op == CURLYM) && stop_group > 0 && scan->flags == stop_group)
                    lo_count = hi_count = 1;
                if (op == CURLYX)
                    scan->flags = data && data->close_slot ? (U8)(*data->close_slot > 255 ? 255 : *data->close_slot)
                                                           : 0;
                operand = scan + 2;
                counted_loop = true;
            }
            if (!counted_loop && (op == PLUS || op == STAR)) {
                /* an unbounded loop that gives nothing to collect */
                is_inf = is_inf_internal = true;
                if (flags & ST_DO_SUBSTR) {
                    S_scan_commit(st, data, minlenp, is_inf);
                    data->best_floating = true;
                }
                goto tail_fold;
            }
            if (!counted_loop) {
                /* back references, CLUMP and the like */
                if (flags & ST_DO_SUBSTR) {
                    S_scan_commit(st, data, minlenp, is_inf);
                    data->best_floating = true;
                }
                is_inf = is_inf_internal = true;
                if (flags & ST_CLASS_OR)
                    S_cl_anything(st, data->stclass);
                CLASS_DONE();
                scan = Tarq_regnext(scan);
                continue;
            }
            {
                regex_node *const oscan = scan;
                regex_node *const next = Tarq_regnext(scan);
                const bool body_is_code = NODE_OP(operand) == EVAL;
                I32 offset_before = 0;
                U32 saved_flags = 0;
                class_node this_class;
                class_node *oclass = NULL;
                U32 f = flags;
                if (flags & ST_DO_SUBSTR) {
                    if (lo_count == 0)
                        S_scan_commit(st, data, minlenp, is_inf);
                    offset_before = data->min_offset;
                }
                if (data) {
                    saved_flags = data->flags;
                    data->flags &= ~(SD_HAS_GROUPS | SD_ONE_GROUP | SD_HAS_CODE);
                    if (is_inf)
                        data->flags |= SD_INFINITE;
                }
                if (flags & ST_CLASS) {
                    S_cl_init(st, &this_class);
                    oclass = data->stclass;
                    data->stclass = &this_class;
                    f |= ST_CLASS_AND;
                    f &= ~ST_CLASS_OR;
                }
                if (!(hi_count == REG_INFTY || lo_count == hi_count - 1))
                    f &= ~ST_WHILEM_VISITED;
                regex_node *body = operand;
                regex_node *body_last = last;
                if ((op == CURLYN || op == CURLYM) && next && next < body_last)
                    body_last = next; /* a converted loop's body ends before its successor */
                I32 deltanext = 0;
                const I32 minnext = S_study_chunk(st, &body, minlenp, &deltanext, body_last, data, stop_group,
                                                  entered_groups, NULL, lo_count == 0 ? (f & ~ST_DO_SUBSTR) : f,
                                                  depth + 1);
                if (flags & ST_CLASS) {
                    data->stclass = oclass;
                    if (lo_count == 0 || minnext == 0) {
                        if (flags & ST_CLASS_OR) {
                            S_cl_or(st, data->stclass, S_cl_node(&this_class));
                        } else if (flags & ST_CLASS_AND) {
                            CLASS_TO_UNION(&this_class);
                        }
                    } else {
                        if (flags & ST_CLASS_OR) {
                            S_cl_or(st, data->stclass, S_cl_node(&this_class));
                            S_cl_and(data->stclass, S_cl_node(and_with));
                        } else if (flags & ST_CLASS_AND) {
                            S_cl_and(data->stclass, S_cl_node(&this_class));
                        }
                        CLASS_DONE();
                    }
                }
                scan = body ? body : next;
                if ((body_is_code || !(lo_count == 0 && hi_count == 1)) && minnext == 0 && deltanext == 0 && data &&
                    !(data->flags & (SD_HAS_GROUPS | SD_ONE_GROUP)) && hi_count <= REG_INFTY / 3 &&
                    !st->restudying)
                    Tarq_ck_warner(WARN_REGEXP,
                                   "Quantifier unexpected on zero-length expression" REPORT_LOCATION,
                                   RE_LOC(st, st->parse_pos));
                min = S_sat(min + (I64)((I64)minnext * lo_count));
                is_inf_internal |= (hi_count == REG_INFTY && (I64)minnext + deltanext > 0) || deltanext == STUDY_INF;
                is_inf |= is_inf_internal;
                {
                    const I64 top = deltanext == STUDY_INF ? (I64)STUDY_INF * REG_INFTY : (I64)minnext + deltanext;
                    const I64 add = top * hi_count - (I64)minnext * lo_count;
                    spread = spread >= STUDY_INF ? STUDY_INF : spread + add;
                    if (spread > STUDY_INF)
                        spread = STUDY_INF;
                }
                /* CURLYX over a group of one character: CURLYN */
                if (op == CURLYX && data && (data->flags & SD_ONE_GROUP) && !(data->flags & SD_HAS_CODE) &&
                    deltanext == 0 && minnext == 1 && NODE_OP(operand) == OPEN) {
                    regex_node *const open = operand;
                    regex_node *inner = Tarq_regnext(open);
                    regex_node *close = inner ? Tarq_regnext(inner) : NULL;
                    if (inner && close && NODE_OP(close) == CLOSE &&
                        ((REG_IS_SIMPLE(NODE_OP(inner)) && NODE_OP(inner) != END) ||
                         (REG_KIND(NODE_OP(inner)) == EXACT && STR_LEN(inner) == 1))) {
                        const I32 g = (I32)ARG(open);
                        if (st->open_nodes && g > 0 && g < st->next_group) {
                            st->open_nodes[g - 1] = oscan;
                            st->close_nodes[g - 1] = close + 2;
                        }
                        oscan->flags = (U8)ARG(close);
                        oscan->type = CURLYN;
                        open->type = NOTHING;
#ifdef TARQ_RE_DEBUG
                        open[1].type = OPTIMIZED;
                        open[1].next = 0;
                        inner->next = 0;
                        close->type = OPTIMIZED;
                        close[1].type = OPTIMIZED;
                        close[1].next = 0;
#endif
                    }
                }
                /* CURLYX over a fixed-width body without groups inside: CURLYM */
                if (oscan->type == CURLYX && data && !(data->flags & SD_HAS_GROUPS) && !(data->flags & SD_HAS_CODE) &&
                    deltanext == 0 && minnext != 0) {
                    regex_node *inner_end = operand;
                    regex_node *n2;
                    oscan->type = CURLYM;
                    while ((n2 = Tarq_regnext(inner_end)) && NODE_OP(n2) != WHILEM)
                        inner_end = n2;
                    if (n2)
                        n2->type = SUCCEED;
                    if (data->flags & SD_ONE_GROUP) {
                        regex_node *const open = operand;
                        if (NODE_OP(inner_end) != CLOSE)
                            S_fail(st, "Panic opt close");
                        oscan->flags = (U8)ARG(inner_end);
                        const I32 g = (I32)ARG(open);
                        if (st->open_nodes && g > 0 && g < st->next_group) {
                            st->open_nodes[g - 1] = oscan;
                            st->close_nodes[g - 1] = n2 ? n2 + 1 : NULL;
                        }
                        open->type = OPTIMIZED;
                        inner_end->type = OPTIMIZED;
#ifdef TARQ_RE_DEBUG
                        open[1].type = OPTIMIZED;
                        open[1].next = 0;
                        inner_end[1].type = OPTIMIZED;
                        inner_end[1].next = 0;
#endif
                    } else {
                        oscan->flags = 0;
                    }
                    regex_node *again = operand;
                    I32 dn = 0;
                    S_study_chunk(st, &again, minlenp, &dn, inner_end, NULL, stop_group, entered_groups, NULL, 0,
                                  depth + 1);
                } else if (oscan->type == CURLYX && (flags & ST_WHILEM_VISITED) && hi_count == REG_INFTY && data &&
                           ++data->whilem_c < 16) {
                    regex_node *nxt = oscan + NEXT_OFF(oscan);
                    if (NODE_OP(nxt - 1) == NOTHING)
                        nxt += ARG(nxt);
                    (nxt - 1)->flags = (U8)(data->whilem_c | (st->loop_count << 4));
                }
                if (saved_flags & (SD_HAS_GROUPS | SD_ONE_GROUP))
                    pars++;
                /* groups inside the loop are groups of this stretch too: an
                 * enclosing loop must not take it for one group of its own */
                if (data && (data->flags & (SD_HAS_GROUPS | SD_ONE_GROUP)))
                    pars++;
                if (flags & ST_DO_SUBSTR) {
                    SV *last_str = NULL;
                    const I32 already = lo_count != 0;
                    bool too_long = false; /* the copies would make a needlessly long literal */
                    if (data->found_end > 0 && lo_count != 0) {
                        const I32 cut_at = offset_before >= data->found_min_start ? offset_before : data->found_min_start;
                        STRLEN l;
                        const char *s = SvPV_const(data->last_found, l);
                        STRLEN old = (STRLEN)(cut_at - data->found_min_start);
                        if (UTF(st))
                            old = (STRLEN)((char *)Tarq_utf8_hop((const U8 *)s, (IV)old) - s);
                        if (old > l)
                            old = l;
                        last_str = Tarq_sv_2mortal(Tarq_newSVpvn(s + old, l - old));
                        if (UTF(st))
                            SvUTF8_on(last_str);
                        const STRLEN lb = l - old;
                        if (deltanext == 0 && offset_before == cut_at) {
                            too_long = lo_count > 1 && (I64)lb * lo_count > STUDY_LITERAL_MAX;
                            if (lo_count > 1 && !too_long) {
                                const I32 lc = S_chr_len(st, last_str);
                                SV *rep = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
                                for (I32 i = 0; i < lo_count; i++)
                                    Tarq_sv_catpvn_flags(rep, SvPVX(last_str), lb, 0);
                                SvCUR_set(data->last_found, SvCUR(data->last_found) - lb);
                                Tarq_sv_catpvn_flags(data->last_found, SvPVX(rep), SvCUR(rep), 0);
                                data->found_end = S_sat_add(data->found_end, (I64)lc * (lo_count - 1));
                            }
                        } else {
                            data->found_min_start = S_sat_add(data->found_min_start, (I64)minnext * (lo_count - 1));
                            data->found_max_start =
                                is_inf ? STUDY_INF
                                       : S_sat_add(data->found_max_start,
                                                   (I64)(hi_count - 1) * ((I64)minnext + data->offset_delta));
                        }
                    }
                    data->min_offset = S_sat_add(data->min_offset, (I64)minnext * (lo_count - already));
                    {
                        const I64 top = deltanext == STUDY_INF ? (I64)STUDY_INF * REG_INFTY : (I64)minnext + deltanext;
                        data->offset_delta = S_sat_add(data->offset_delta, top * hi_count - (I64)minnext * lo_count -
                                                                               (I64)already * deltanext);
                    }
                    if (lo_count != hi_count || too_long) {
                        /* the literal ends in the loop; its last copy goes on */
                        S_scan_commit(st, data, minlenp, is_inf);
                        if (lo_count && last_str) {
                            Tarq_sv_setsv_flags(data->last_found, last_str, SV_NOSTEAL);
                            data->found_end = data->min_offset;
                            const I32 ll = S_chr_len(st, last_str);
                            data->found_min_start = data->min_offset - ll;
                            data->found_max_start =
                                is_inf ? STUDY_INF : S_sat_add(S_sat_add(data->min_offset, data->offset_delta), -ll);
                        }
                        if (lo_count != hi_count)
                            data->best_floating = true;
                    }
                }
                if (data && (saved_flags & SD_HAS_CODE))
                    data->flags |= SD_HAS_CODE;
                if (oscan->type == CURLYX) {
                    continue; /* the walk goes on after the loop's WHILEM */
                }
                scan = oscan;
            }
        tail_fold:
            if (NODE_OP(scan) != CURLYX) {
                regex_node *nx;
                while ((nx = Tarq_regnext(scan)) && REG_KIND(NODE_OP(nx)) == NOTHING && NEXT_OFF(nx) &&
                       (U32)NEXT_OFF(scan) + NEXT_OFF(nx) < 0xFFFF)
                    scan->next = (U16)(scan->next + nx->next);
            }
            scan = Tarq_regnext(scan);
            continue;
        }

        /* ---- one character ---- */
        if (REG_IS_SIMPLE(op) && op != END) {
            /* (a class can also match a multi-character fold) */
            const I32 vary = op == ANYOF && !st->lookbehind_depth ? S_fold_surplus(st, scan) : 0;
            if (flags & ST_DO_SUBSTR) {
                S_scan_commit(st, data, minlenp, is_inf);
                data->min_offset = S_sat_add(data->min_offset, 1);
                if (vary) {
                    data->offset_delta = S_sat_add(data->offset_delta, vary);
                    data->best_floating = true;
                }
            }
            min = S_sat(min + (I64)(1));
            spread = spread >= STUDY_INF ? STUDY_INF : spread + vary;
            if (flags & ST_CLASS) {
                class_node *cl = data->stclass;
                const bool and_mode = (flags & ST_CLASS_AND) != 0;
                const bool loc = (cl->flags & CLASS_LOCALE) != 0;
                cl->flags &= ~CLASS_EMPTY;
                switch (REG_KIND(op)) {
                case REG_ANY:
                    if (op == SANY) {
                        if (!and_mode)
                            S_cl_anything(st, cl);
                    } else if (and_mode) {
                        cl->bitmap['\n' >> 3] &= (U8) ~(1u << ('\n' & 7));
                    } else {
                        const bool had = CLASS_TEST(cl->bitmap, '\n') || (cl->flags & CLASS_NAMED);
                        S_cl_anything(st, cl);
                        if (!had)
                            cl->bitmap['\n' >> 3] &= (U8) ~(1u << ('\n' & 7));
                    }
                    break;
                case ANYOF:
                    if (and_mode)
                        S_cl_and(cl, scan);
                    else
                        S_cl_or(st, cl, scan);
                    break;
                case ALNUM:
                case NALNUM:
                case SPACE:
                case NSPACE:
                case DIGIT:
                case NDIGIT: {
                    const U8 k = REG_KIND(op);
                    const bool neg = k == NALNUM || k == NSPACE || k == NDIGIT;
                    bool (*test)(unsigned) = k == ALNUM || k == NALNUM ? S_is_word_byte
                                             : k == SPACE || k == NSPACE ? S_is_space_byte
                                                                         : S_is_digit_byte;
                    const unsigned named = k == ALNUM ? 0 : k == NALNUM ? 1 : k == SPACE ? 2 : k == NSPACE ? 3
                                           : k == DIGIT ? 4 : 5;
                    if (and_mode) {
                        if (!loc || k == DIGIT || k == NDIGIT) {
                            cl->named[(named ^ 1) >> 3] &= (U8) ~(1u << ((named ^ 1) & 7));
                            S_cl_keep(cl, test, neg);
                        }
                    } else if (loc) {
                        CLASS_SET(cl->named, named);
                        cl->flags |= CLASS_NAMED;
                    } else {
                        S_cl_add(cl, test, neg);
                    }
                    break;
                }
                case VERTWS:
                case NVERTWS:
                case HORIZWS:
                case NHORIZWS: {
                    const U8 k = REG_KIND(op);
                    const bool neg = k == NVERTWS || k == NHORIZWS;
                    bool (*test)(unsigned) = k == VERTWS || k == NVERTWS ? S_is_vspace_byte : S_is_hspace_byte;
                    if (and_mode)
                        S_cl_keep(cl, test, neg);
                    else
                        S_cl_add(cl, test, neg);
                    break;
                }
                default:
                    break;
                }
                if (!and_mode)
                    S_cl_and(cl, S_cl_node(and_with));
                CLASS_DONE();
            }
            scan = Tarq_regnext(scan);
            continue;
        }
        if (op == LNBREAK) {
            if (flags & ST_CLASS) {
                class_node *cl = data->stclass;
                cl->flags &= ~CLASS_EMPTY;
                if (flags & ST_CLASS_AND) {
                    S_cl_keep(cl, S_is_vspace_byte, false);
                } else {
                    S_cl_add(cl, S_is_vspace_byte, false);
                    S_cl_and(cl, S_cl_node(and_with));
                }
                CLASS_DONE();
            }
            min = S_sat(min + (I64)(1));
            spread = spread >= STUDY_INF ? STUDY_INF : spread + 1;
            if (flags & ST_DO_SUBSTR) {
                S_scan_commit(st, data, minlenp, is_inf);
                data->min_offset = S_sat_add(data->min_offset, 1);
                data->offset_delta = S_sat_add(data->offset_delta, 1);
                data->best_floating = true;
            }
            scan = Tarq_regnext(scan);
            continue;
        }
        if (op == FOLDCHAR) {
            const I32 extra = ARG(scan) == 0xDF ? 1 : 2;
            CLASS_DONE();
            min = S_sat(min + (I64)(1));
            spread = spread >= STUDY_INF ? STUDY_INF : spread + extra;
            if (flags & ST_DO_SUBSTR) {
                S_scan_commit(st, data, minlenp, is_inf);
                data->min_offset = S_sat_add(data->min_offset, 1);
                data->offset_delta = S_sat_add(data->offset_delta, extra);
                data->best_floating = true;
            }
            scan = Tarq_regnext(scan);
            continue;
        }

        /* ---- anchors ---- */
        if (REG_KIND(op) == EOL) {
            if (flags & ST_DO_SUBSTR)
                data->flags |= op == MEOL ? SD_LAST_AT_MEOL : SD_LAST_AT_EOL;
        } else if (op == GPOS) {
            regexp *r = st->rx_body;
            if (!(r->extflags & RXf_GPOS_FLOAT) && spread == 0 && !is_inf && !(data && data->offset_delta)) {
                if (!(r->extflags & RXf_ANCH) && (flags & ST_DO_SUBSTR))
                    r->extflags |= RXf_ANCH_GPOS;
                if ((UV)r->gpos_offset < (UV)S_sat(min))
                    r->gpos_offset = S_sat(min);
            } else {
                r->extflags |= RXf_GPOS_FLOAT;
                r->gpos_offset = 0;
            }
        } else if ((op == IFMATCH || op == UNLESSM) && (scan->flags || data || (flags & ST_CLASS))) {
            /* ---- lookaround ---- */
            I32 deltanext = 0, fake = 0;
            study_data data_fake;
            class_node inner;
            U32 f = 0;
            memset(&data_fake, 0, sizeof data_fake);
            if (data) {
                data_fake.whilem_c = data->whilem_c;
                data_fake.close_slot = data->close_slot;
            } else {
                data_fake.close_slot = &fake;
            }
            data_fake.offset_delta = S_sat(spread);
            if ((flags & ST_CLASS) && !scan->flags && op == IFMATCH) {
                S_cl_init(st, &inner);
                data_fake.stclass = &inner;
                f |= ST_CLASS_AND;
            }
            if (flags & ST_WHILEM_VISITED)
                f |= ST_WHILEM_VISITED;
            regex_node *body = scan + 2;
            if (scan->flags)
                st->lookbehind_depth++;
            const I32 minnext = S_study_chunk(st, &body, minlenp, &deltanext, last, &data_fake, stop_group,
                                              entered_groups, NULL, f, depth + 1);
            if (scan->flags) {
                st->lookbehind_depth--;
                if (deltanext)
                    S_fail(st, "Variable length lookbehind not implemented");
                if (minnext > 255) {
                    SSize_t plen = st->text_end - st->text_start;
                    const char *ellipses = "";
                    if (plen > 127) {
                        plen = 117;
                        ellipses = "...";
                    }
                    Tarq_croak("Lookbehind longer than %lu not implemented in regex m/%.*s%s/", 255UL, (int)plen,
                               st->text_start, ellipses);
                }
                scan->flags = (U8)minnext;
            }
            if (data) {
                if (data_fake.flags & (SD_HAS_GROUPS | SD_ONE_GROUP))
                    pars++;
                if (data_fake.flags & SD_HAS_CODE)
                    data->flags |= SD_HAS_CODE;
                data->whilem_c = data_fake.whilem_c;
            }
            if (f & ST_CLASS_AND) {
                if (flags & ST_CLASS_OR) {
                    S_cl_init(st, data->stclass);
                } else if (minnext > 0) {
                    /* (A body that can match the empty string says nothing
                     * of the next character: the class stays as it is.) */
                    const bool was = (data->stclass->flags & CLASS_EMPTY) != 0;
                    S_cl_and(data->stclass, S_cl_node(&inner));
                    if (was)
                        data->stclass->flags |= CLASS_EMPTY;
                }
            }
        } else if (op == OPEN) {
            if ((I32)ARG(scan) != stop_group)
                pars++;
        } else if (op == CLOSE) {
            if ((I32)ARG(scan) == stop_group)
                break;
            if ((I32)ARG(scan) == whole_group) {
                regex_node *nx = Tarq_regnext(scan);
                if (nx && NODE_OP(nx) != WHILEM && nx < last)
                    whole_group = 0;
            }
            if (data && data->close_slot)
                *data->close_slot = (I32)ARG(scan);
        } else if (op == EVAL) {
            if (data)
                data->flags |= SD_HAS_CODE;
        } else if (REG_KIND(op) == ENDLIKE) {
            if (flags & ST_DO_SUBSTR) {
                S_scan_commit(st, data, minlenp, is_inf);
                flags &= ~ST_DO_SUBSTR;
            }
            if (op == ACCEPT && data) {
                data->flags |= ST_SEEN_ACCEPT;
                if (accept_min > min)
                    accept_min = min;
            }
            if (op == ACCEPT && (flags & ST_CLASS)) {
                /* a match may end here: nothing after it narrows the class */
                data->stclass->flags |= CLASS_EMPTY;
                if (flags & ST_CLASS_OR)
                    S_cl_and(data->stclass, S_cl_node(and_with));
                CLASS_DONE();
            }
        } else if (op == LOGICAL && scan->flags == 2) {
            if (flags & ST_DO_SUBSTR) {
                S_scan_commit(st, data, minlenp, is_inf);
                data->best_floating = true;
            }
            is_inf = is_inf_internal = true;
            if (flags & ST_CLASS_OR)
                S_cl_anything(st, data->stclass);
            CLASS_DONE();
        } else if (REG_KIND(op) == TRIE) {
            /* a trie met again on a second study */
            U32 slot = ARG(scan);
            reg_slot_table *tb = st->program->slots;
            if (op == AHOCORASICK || op == AHOCORASICKC)
                slot = ((ac_data *)tb->ptrs[slot])->trie_slot;
            const trie_data *trie = (const trie_data *)tb->ptrs[slot];
            I64 alt_min = STUDY_INF, alt_max = 0;
            class_node accum;
            if (flags & ST_DO_SUBSTR)
                S_scan_commit(st, data, minlenp, is_inf);
            if (flags & ST_CLASS)
                S_cl_init_zero(st, &accum);
            if (!trie->word_jumps) {
                alt_min = trie->min_word;
                alt_max = trie->max_word;
            } else {
                regex_node *word_end = NULL;
                for (U32 w = 1; w <= trie->word_total; w++) {
                    I32 deltanext = 0, fake = 0, minnext = 0;
                    study_data data_fake;
                    class_node this_class;
                    U32 f = 0;
                    memset(&data_fake, 0, sizeof data_fake);
                    if (data) {
                        data_fake.whilem_c = data->whilem_c;
                        data_fake.close_slot = data->close_slot;
                    } else {
                        data_fake.close_slot = &fake;
                    }
                    data_fake.offset_delta = S_sat(spread);
                    if (flags & ST_CLASS) {
                        S_cl_init(st, &this_class);
                        data_fake.stclass = &this_class;
                        f = ST_CLASS_AND;
                    }
                    if (flags & ST_WHILEM_VISITED)
                        f |= ST_WHILEM_VISITED;
                    if (trie->word_jumps[w]) {
                        regex_node *nscan = scan + trie->word_jumps[w];
                        if (!word_end)
                            word_end = scan + trie->word_jumps[0];
                        minnext = S_study_chunk(st, &nscan, minlenp, &deltanext, word_end, &data_fake, stop_group,
                                                entered_groups, NULL, f, depth + 1);
                    }
                    if (word_end && REG_KIND(NODE_OP(word_end)) == BRANCH)
                        word_end = Tarq_regnext(word_end);
                    if (alt_min > (I64)minnext + trie->min_word)
                        alt_min = (I64)minnext + trie->min_word;
                    const I64 top = deltanext == STUDY_INF ? (I64)STUDY_INF
                                                           : (I64)minnext + deltanext + trie->max_word;
                    if (alt_max < top)
                        alt_max = top;
                    if (deltanext == STUDY_INF)
                        is_inf = is_inf_internal = true;
                    if (data_fake.flags & (SD_HAS_GROUPS | SD_ONE_GROUP))
                        pars++;
                    if (data_fake.flags & ST_SEEN_ACCEPT) {
                        if (accept_min > min + alt_min)
                            accept_min = min + alt_min;
                        flags &= ~ST_DO_SUBSTR;
                        if (data)
                            data->flags |= ST_SEEN_ACCEPT;
                    }
                    if (data) {
                        if (data_fake.flags & SD_HAS_CODE)
                            data->flags |= SD_HAS_CODE;
                        data->whilem_c = data_fake.whilem_c;
                    }
                    if (flags & ST_CLASS)
                        S_cl_or(st, &accum, S_cl_node(&this_class));
                }
            }
            join_alternatives(alt_min, alt_max, accum);
        }
        scan = Tarq_regnext(scan);
    }
    if (frame) {
        last = frame->stop_node;
        scan = frame->resume_node;
        stop_group = frame->stop_group;
        if (frame->gosub)
            st->study_in_gosub--;
        frame = frame->prev;
        goto walk;
    }

finish:
    /* (a stretch left early leaves its recursions too) */
    for (const study_frame *f = frame; f; f = f->prev)
        if (f->gosub)
            st->study_in_gosub--;
    STUDY_TRACE(st, "pre-fin", depth, data, is_inf);
    *scanp = scan;
    *deltap = is_inf_internal ? STUDY_INF : S_sat(spread);
    if ((flags & ST_DO_SUBSTR) && is_inf)
        data->offset_delta = STUDY_INF - data->min_offset;
    if (whole_group > 255)
        whole_group = 0;
    if (data) {
        if (whole_group && pars == 1) {
            data->flags |= SD_ONE_GROUP;
            data->flags &= ~SD_HAS_GROUPS;
        } else if (pars) {
            data->flags |= SD_HAS_GROUPS;
            data->flags &= ~SD_ONE_GROUP;
        }
    }
    if (flags & ST_CLASS_OR)
        S_cl_and(data->stclass, S_cl_node(and_with));
    if (data && (flags & ST_TRIE_RESTUDY))
        data->flags |= ST_TRIE_RESTUDY;
    STUDY_TRACE(st, "post-fin", depth, data, is_inf);
#undef CLASS_DONE
#undef CLASS_TO_UNION
    {
        const I64 m = min < accept_min ? min : accept_min;
        return m < 0 ? 0 : S_sat(m);
    }
}


/* ---- tries ---------------------------------------------------------------------
 *
 * A run of alternatives that each start with a literal of one type is
 * replaced by one TRIE (or TRIEC) node: a deterministic automaton over
 * the characters of the words, its transitions in a compressed double
 * array (see regcomp.h).  A prefix common to every word is split off
 * into a literal node in front of the trie; alternatives whose literal
 * is followed by more pattern keep that continuation, which the trie
 * records per word (the jump table). */

/* The fewest subject characters (bytes of a byte subject) that can
 * match a folded word of n characters: each "ss" can be one sharp s, and
 * iota or upsilon with combining diaeresis and acute one precomposed
 * letter. */
static U32 S_fold_shortest(const UV *buf, U32 n)
{
    U32 m = n;
    for (U32 i = 1; i < n; i++) {
        if (buf[i] == 's' && buf[i - 1] == 's') {
            m--;
            i++;
        } else if (i >= 2 && buf[i] == 0x301 && buf[i - 1] == 0x308 && (buf[i - 2] == 0x3B9 || buf[i - 2] == 0x3C5))
            m -= 2;
    }
    return m;
}

/* The same for an unfolded word of a byte pattern matched without
 * regard to case: each pair of s or S can be one sharp s of a UTF-8
 * subject (counted overlapping, so the bound stays low). */
static U32 S_fold_shortest_bytes(const UV *buf, U32 n)
{
    U32 m = n;
    for (U32 i = 1; i < n; i++)
        if ((buf[i] | 0x20) == 's' && (buf[i - 1] | 0x20) == 's')
            m--;
    return m;
}

/* The characters of one word (a literal node's string, folded under a
 * folding UTF-8 pattern), into buf; returns their number. */
static U32 S_trie_word_chars(RExC_state *st, const regex_node *lit, bool fold, UV *buf)
{
    U32 n = 0;
    if (NODE_OP(lit) == NOTHING)
        return 0;
    const U8 *s = (const U8 *)STRING(lit);
    const U8 *const e = s + STR_LEN(lit);
    const U32 dflags = Tarq_ckwarn(WARN_UTF8) ? 0 : 0x69;
    while (s < e) {
        if (!UTF(st)) {
            buf[n++] = *s++;
            continue;
        }
        STRLEN len = 0;
        UV uv = Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s) < 13 ? (STRLEN)(e - s) : 13, &len, dflags);
        if (!len)
            len = 1;
        s += len;
        if (fold) {
            U8 fb[UTF8_MAXBYTES_CASE + 1];
            STRLEN flen = 0;
            Tarq_to_uni_fold(uv, fb, &flen);
            const U8 *f = fb;
            const U8 *const fe = fb + flen;
            while (f < fe) {
                STRLEN l = 0;
                buf[n++] = Tarq_utf8n_to_uvuni(f, (STRLEN)(fe - f), &l, 0x69);
                f += l ? l : 1;
            }
        } else {
            buf[n++] = uv;
        }
    }
    return n;
}

/* The id of a character of 256 or above in the wide-character map, made
 * when create is set and it has none (0 otherwise). */
static U32 S_trie_wide_id(HV *map, UV c, bool create, U16 *distinct)
{
    const U32 key = (U32)c;
    SV **svp = (SV **)Tarq_hv_common_key_len(map, (const char *)&key, (I32)sizeof key,
                                             create ? (HV_FETCH_JUST_SV | HV_FETCH_LVALUE) : HV_FETCH_JUST_SV,
                                             NULL, 0);
    if (!svp) {
        if (create)
            Tarq_croak("error creating/fetching widecharmap entry for 0x%lX", (unsigned long)c);
        return 0;
    }
    if (!Tarq_sv_2bool(*svp)) {
        if (!create)
            return 0;
        Tarq_sv_setiv(*svp, ++*distinct);
        return *distinct;
    }
    return (U32)SvIV(*svp);
}

/* The one-character string of a character id: the byte, or under a UTF-8
 * pattern the UTF-8 form of the character's low 8 bits. */
static void S_trie_revchar(RExC_state *st, AV *revcharmap, UV c)
{
    U8 buf[UTF8_MAXBYTES + 1];
    SV *sv;
    if (UTF(st)) {
        U8 *e = Tarq_uvchr_to_utf8(buf, c & 0xFF);
        sv = Tarq_newSVpvn((const char *)buf, (STRLEN)(e - buf));
        SvUTF8_on(sv);
    } else {
        buf[0] = (U8)c;
        sv = Tarq_newSVpvn((const char *)buf, 1);
    }
    Tarq_av_push(revcharmap, sv);
}

struct trie_list_item {
    U16 id; /* 0-based character id */
    U32 target;
};
struct trie_list {
    U32 used, cap;
    trie_list_item *items;
};

static void *S_trie_calloc(size_t n, size_t size)
{
    if (size && n > SIZE_MAX / size)
        Tarq_croak("%s", "panic: memory wrap");
    void *p = calloc(n ? n : 1, size);
    if (!p)
        Tarq_croak("%s", "Out of memory!");
    return p;
}

#ifdef TARQ_RE_DEBUG
/* The compressed tables of a trie, for the trie-building trace. */
static void S_dump_trie(const trie_data *trie, HV *widecharmap, AV *revcharmap, U32 depth)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    const int colwidth = widecharmap ? 6 : 4;
    TarqIO_printf(err, "%*sChar : %-6s%-6s%-4s ", (int)depth * 2 + 2, "", "Match", "Base", "Ofs");
    for (U32 i = 0; i < trie->distinct_chars; i++) {
        SV **tmp = Tarq_av_fetch(revcharmap, i, 0);
        if (tmp) {
            SV *d = Tarq_sv_newmortal();
            Tarq_pv_pretty(d, SvPVX(*tmp), SvCUR(*tmp), (STRLEN)colwidth, RE_COLOR(0), RE_COLOR(1),
                           (SvUTF8(*tmp) ? 0x100 : 0) | 0x8);
            TarqIO_printf(err, "%*s", colwidth, SvPVX(d));
        }
    }
    TarqIO_printf(err, "\n%*sState|-----------------------", (int)depth * 2 + 2, "");
    for (U32 i = 0; i < trie->distinct_chars; i++)
        TarqIO_printf(err, "%.*s", colwidth, "--------");
    TarqIO_printf(err, "\n");
    for (U32 state = 1; state < trie->state_total; state++) {
        const U32 base = trie->state_tab[state].trans_base;
        TarqIO_printf(err, "%*s#%4lX|", (int)depth * 2 + 2, "", (unsigned long)state);
        if (trie->state_tab[state].accepts_word)
            TarqIO_printf(err, " W%4X", trie->state_tab[state].accepts_word);
        else
            TarqIO_printf(err, "%6s", "");
        TarqIO_printf(err, " @%4lX ", (unsigned long)base);
        if (base) {
            U32 ofs = 0;
            while ((base + ofs < trie->distinct_chars) ||
                   (ofs < trie->distinct_chars && base + ofs - trie->distinct_chars < trie->trans_count &&
                    trie->trans_tab[base + ofs - trie->distinct_chars].check_state != state))
                ofs++;
            TarqIO_printf(err, "+%2lX[ ", (unsigned long)ofs);
            for (ofs = 0; ofs < trie->distinct_chars; ofs++) {
                if (base + ofs >= trie->distinct_chars && base + ofs - trie->distinct_chars < trie->trans_count &&
                    trie->trans_tab[base + ofs - trie->distinct_chars].check_state == state)
                    TarqIO_printf(err, "%*lX", colwidth,
                                  (unsigned long)trie->trans_tab[base + ofs - trie->distinct_chars].next_state);
                else
                    TarqIO_printf(err, "%*s", colwidth, "   .");
            }
            TarqIO_printf(err, "]");
        }
        TarqIO_printf(err, "\n");
    }
}
#endif

#ifdef TARQ_RE_DEBUG
/* The head of the interim dumps: the characters in columns. */
static void S_dump_trie_chars(const trie_data *trie, AV *revcharmap, int colwidth)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    for (U32 i = 0; i < trie->distinct_chars; i++) {
        SV **tmp = Tarq_av_fetch(revcharmap, i, 0);
        if (tmp) {
            SV *d = Tarq_sv_newmortal();
            Tarq_pv_pretty(d, SvPVX(*tmp), SvCUR(*tmp), (STRLEN)colwidth, RE_COLOR(0), RE_COLOR(1),
                           (SvUTF8(*tmp) ? 0x100 : 0) | 0x8);
            TarqIO_printf(err, "%*s", colwidth, SvPVX(d));
        }
    }
}

/* The states of the list build, each with its transitions. */
static void S_dump_trie_interim_list(const trie_data *trie, const trie_list *lists, AV *revcharmap,
                                     HV *widecharmap, U32 next_alloc, U32 depth)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    const int colwidth = widecharmap ? 6 : 4;
    TarqIO_printf(err, "%*sState :Word | Transition Data\n%*s%s", (int)depth * 2 + 2, "", (int)depth * 2 + 2, "",
                  "------:-----+-----------------\n");
    for (U32 state = 1; state < next_alloc; state++) {
        TarqIO_printf(err, "%*s %4lX :", (int)depth * 2 + 2, "", (unsigned long)state);
        if (trie->state_tab[state].accepts_word)
            TarqIO_printf(err, "W%4x| ", trie->state_tab[state].accepts_word);
        else
            TarqIO_printf(err, "%5s| ", "");
        for (U32 k = 0; k < lists[state].used; k++) {
            const trie_list_item *it = &lists[state].items[k];
            SV **tmp = Tarq_av_fetch(revcharmap, it->id, 0);
            SV *d = Tarq_sv_newmortal();
            if (tmp)
                Tarq_pv_pretty(d, SvPVX(*tmp), SvCUR(*tmp), (STRLEN)colwidth, RE_COLOR(0), RE_COLOR(1),
                               (SvUTF8(*tmp) ? 0x100 : 0) | 0x8);
            TarqIO_printf(err, "%*s:%3X=%4lX | ", colwidth, tmp ? SvPVX(d) : "", (unsigned)it->id,
                          (unsigned long)it->target);
            if (k % 10 == 9 && k + 1 < lists[state].used)
                TarqIO_printf(err, "\n%*s| ", (int)depth * 2 + 14, "");
        }
        TarqIO_printf(err, "\n");
    }
}

/* The rows of the table build, before compression. */
static void S_dump_trie_interim_table(const trie_data *trie, const trie_trans *rows, AV *revcharmap,
                                      HV *widecharmap, U32 next_row, U32 depth)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    const int colwidth = widecharmap ? 6 : 4;
    const U32 uc = trie->distinct_chars;
    TarqIO_printf(err, "%*sChar : ", (int)depth * 2 + 2, "");
    S_dump_trie_chars(trie, revcharmap, colwidth);
    TarqIO_printf(err, "\n%*sState+-", (int)depth * 2 + 2, "");
    for (U32 i = 0; i < uc; i++)
        TarqIO_printf(err, "%.*s", colwidth, "--------");
    TarqIO_printf(err, "\n");
    for (U32 idx = 1; idx < next_row; idx += uc) {
        const U32 state = (idx - 1) / uc + 1;
        TarqIO_printf(err, "%*s%4lX : ", (int)depth * 2 + 2, "", (unsigned long)state);
        for (U32 c = 0; c < uc; c++) {
            const U32 nx = rows[idx + c].next_state;
            if (nx)
                TarqIO_printf(err, "%*lX", colwidth, (unsigned long)((nx - 1) / uc + 1));
            else
                TarqIO_printf(err, "%*s", colwidth, ".");
        }
        if (!trie->state_tab[state].accepts_word)
            TarqIO_printf(err, " (%4lX)\n", (unsigned long)rows[idx].check_state);
        else
            TarqIO_printf(err, " (%4lX) W%4X\n", (unsigned long)rows[idx].check_state,
                          trie->state_tab[state].accepts_word);
    }
}
#endif

/* Replaces the alternatives from first up to (not including) last of the
 * chain at startbranch by a trie.  Returns 1 (a trie starting at state
 * 1), 2 (a trie with a jump table), 4 (a trie whose common prefix was
 * split off), or 0 when nothing was changed. */
static U32 S_make_trie(RExC_state *st, regex_node *startbranch, regex_node *first, regex_node *last,
                       regex_node *tail, U32 word_count, U8 type, U32 depth)
{
    (void)depth;
    if (!tail || (SSize_t)(tail - first) > 0xFFFF || word_count > 0xFFFF)
        return 0; /* the node offsets could not reach */
    const U8 *const folder = type == EXACTF ? TQ_fold : type == EXACTFL ? TQ_fold_locale : NULL;
    const bool unifold = UTF(st) && type != EXACT;
    const U32 slot = S_add_data(st, TRIE_SLOTS, TRIE_SLOT_KINDS);
    trie_data *trie = (trie_data *)S_trie_calloc(1, sizeof(trie_data));
    st->program->slots->ptrs[slot] = trie;
    trie->refs = 1;
    trie->entry_state = 1;
    trie->word_total = word_count;
    trie->byte_map = (U16 *)S_trie_calloc(256, sizeof(U16));
    if (!unifold)
        trie->first_bytes = (U8 *)S_trie_calloc(CLASS_BITMAP_SIZE, 1);
    const IV maxbuf = S_trie_maxbuf();
    regex_node *rewrite_at = (first == startbranch && NODE_OP(last) != BRANCH) ? first : first + 1;
    AV *revcharmap = (AV *)Tarq_sv_2mortal((SV *)Tarq_newSV_type(SVt_PVAV));
    HV *widecharmap = NULL;
#ifdef TARQ_RE_DEBUG
    AV *words = (AV *)Tarq_newSV_type(SVt_PVAV);
    st->program->slots->ptrs[slot + 2] = words;
    st->program->slots->ptrs[slot + 3] = SvREFCNT_inc((SV *)revcharmap);
#endif
    UV buf[3 * 256];
    U32 chars_read = 0;
    U16 distinct = 0;

#ifdef TARQ_RE_DEBUG
    /* the pattern text the words come from, for the trie node's entry */
    U32 span_start = U32_MAX, span_end = 0;
#endif
    /* first pass: the character ids and the word lengths */
    for (regex_node *cur = first; cur && cur < last; cur = Tarq_regnext(cur)) {
        const regex_node *lit = cur + 1;
        if (NODE_OP(lit) == NOTHING) {
            trie->min_word = 0;
            continue;
        }
#ifdef TARQ_RE_DEBUG
        if (S_node_text_end(st, lit)) {
            if (S_node_text_start(st, lit) < span_start)
                span_start = S_node_text_start(st, lit);
            if (S_node_text_end(st, lit) > span_end)
                span_end = S_node_text_end(st, lit);
        }
#endif
        bool set_bit = trie->first_bytes != NULL;
        if (set_bit)
            CLASS_SET(trie->first_bytes, (U8)*STRING(lit));
        const U32 n = S_trie_word_chars(st, lit, unifold, buf);
        for (U32 i = 0; i < n; i++) {
            const UV c = buf[i];
            chars_read++;
            if (c < 256) {
                if (!trie->byte_map[c]) {
                    trie->byte_map[c] = ++distinct;
                    if (folder)
                        trie->byte_map[folder[c]] = trie->byte_map[c];
                    S_trie_revchar(st, revcharmap, c);
                }
                if (set_bit) {
                    CLASS_SET(trie->first_bytes, (unsigned)c);
                    if (folder)
                        CLASS_SET(trie->first_bytes, folder[c]);
                    if (!UTF(st) && c >= 128)
                        CLASS_SET(trie->first_bytes, c < 192 ? 0xC2 : 0xC3);
                    set_bit = false;
                }
            } else {
                if (!widecharmap)
                    widecharmap = (HV *)Tarq_newSV_type(SVt_PVHV);
                const U16 before = distinct;
                S_trie_wide_id(widecharmap, c, true, &distinct);
                if (distinct != before)
                    S_trie_revchar(st, revcharmap, c);
            }
        }
        const U32 shortest = unifold ? S_fold_shortest(buf, n) : folder ? S_fold_shortest_bytes(buf, n) : n;
        if (cur == first) {
            trie->min_word = shortest;
            trie->max_word = n;
        } else {
            if (shortest < trie->min_word)
                trie->min_word = shortest;
            if (n > trie->max_word)
                trie->max_word = n;
        }
    }
    st->program->slots->ptrs[slot + 1] = widecharmap;
    trie->distinct_chars = distinct;
#if RE_DEBUGGING
    trie->chars_read = chars_read;
#endif
    const bool list_form = distinct == 0 || ((I64)chars_read + 1) * distinct + 1 > (I64)maxbuf;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_TRIE_BUILD))
        TarqIO_printf(Tarq_TarqIO_stderr(), "%*sTRIE(%s): W:%d C:%d Uq:%d Min:%d Max:%d\n", (int)depth * 2 + 2, "",
                      widecharmap ? "UTF8" : "NATIVE", (int)word_count, (int)chars_read, (int)distinct,
                      (int)trie->min_word, (int)trie->max_word);
    if (TRACE(st, RE_TRACE_TRIE_BUILD) && TRACE(st, RE_TRACE_TRIE_DETAIL))
        TarqIO_printf(Tarq_TarqIO_stderr(), list_form ? "%*sCompiling trie using list compiler\n"
                                                      : "%*sCompiling trie using table compiler\n",
                      (int)depth * 2 + 2, "");
#endif
    trie->word_lens = (U32 *)S_trie_calloc(word_count, sizeof(U32));
    /* the table form: a row of distinct entries per state, state 1's row
     * at index 1; an entry's next_state is a row index until compression,
     * and the first entry's check_state counts the row's transitions */
    trie_trans *rows = NULL;
    const size_t row_alloc = ((size_t)chars_read + 1) * distinct + 1;
    if (!list_form)
        rows = (trie_trans *)S_trie_calloc(row_alloc, sizeof(trie_trans));
    U32 next_row = (U32)distinct + 1;

    /* second pass: the states, each with the list of its transitions */
    const U32 max_states = chars_read + 2;
    trie_state *states = (trie_state *)S_trie_calloc(max_states, sizeof(trie_state));
    trie->state_tab = states;
    trie_list *lists = (trie_list *)S_scoped_zalloc(max_states, sizeof(trie_list));
    U32 next_alloc = 2;
    U32 total_items = 0;
    U32 word = 0;
    regex_node *first_cont = NULL, *after_cont = NULL;
    for (regex_node *cur = first; cur && cur < last; cur = Tarq_regnext(cur)) {
        regex_node *lit = cur + 1;
        regex_node *lit_next = Tarq_regnext(lit);
        U32 state = 1;
        const U32 n = S_trie_word_chars(st, lit, unifold, buf);
        for (U32 i = 0; i < n; i++) {
            const UV c = buf[i];
            const U32 id = c < 256 ? trie->byte_map[c] : S_trie_wide_id(widecharmap, c, false, &distinct);
            if (!id)
                Tarq_croak("panic! In trie construction, no char mapping for %ld", (long)c);
            if (!list_form) {
                trie_trans *e = &rows[state + id - 1];
                if (!e->next_state) {
                    e->next_state = next_row;
                    rows[state].check_state++;
                    next_row += distinct;
                }
                state = e->next_state;
                continue;
            }
            trie_list *l = &lists[state];
            U32 target = 0;
            for (U32 k = 0; k < l->used; k++)
                if (l->items[k].id == id - 1) {
                    target = l->items[k].target;
                    break;
                }
            if (!target) {
                target = next_alloc++;
                if (l->used == l->cap) {
                    l->cap = l->cap ? l->cap * 2 : 4;
                    trie_list_item *ni = (trie_list_item *)S_scoped_zalloc(l->cap, sizeof(trie_list_item));
                    if (l->used)
                        memcpy(ni, l->items, l->used * sizeof *ni);
                    l->items = ni;
                }
                l->items[l->used].id = (U16)(id - 1);
                l->items[l->used].target = target;
                l->used++;
                total_items++;
            }
            state = target;
        }
        /* the end of the word */
        if (!list_form)
            state = (state - 1) / distinct + 1;
        word++;
        trie->word_lens[word - 1] = n;
#ifdef TARQ_RE_DEBUG
        {
            SV *w = NODE_OP(lit) == NOTHING ? Tarq_newSVpvn("", 0) : Tarq_newSVpvn(STRING(lit), STR_LEN(lit));
            if (UTF(st))
                SvUTF8_on(w);
            Tarq_av_push(words, w);
        }
#endif
        if (lit_next && lit_next < tail) {
            if (!trie->word_jumps)
                trie->word_jumps = (U16 *)S_trie_calloc((size_t)word_count + 1, sizeof(U16));
            trie->word_jumps[word] = (U16)(lit_next - rewrite_at);
            if (!first_cont)
                first_cont = lit_next;
            if (!after_cont)
                after_cont = Tarq_regnext(cur);
        }
        if (states[state].accepts_word) {
            if (!trie->dup_chain)
                trie->dup_chain = (U16 *)S_trie_calloc((size_t)word_count + 1, sizeof(U16));
            U32 w = states[state].accepts_word;
            while (trie->dup_chain[w])
                w = trie->dup_chain[w];
            trie->dup_chain[w] = (U16)word;
        } else {
            states[state].accepts_word = (U16)word;
        }
    }
    trie->state_total = next_alloc;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_TRIE_BUILD) && TRACE(st, RE_TRACE_TRIE_DETAIL)) {
        if (list_form)
            S_dump_trie_interim_list(trie, lists, revcharmap, widecharmap, next_alloc, depth);
        else
            S_dump_trie_interim_table(trie, rows, revcharmap, widecharmap, next_row, depth);
    }
#endif

    if (!list_form) {
        /* compression in place: one-transition states fill the gaps */
        const U32 laststate = (next_row - 1) / distinct + 1;
        U32 pos = 0, zp = 0;
        trie->state_total = laststate;
        for (U32 state = 1; state < laststate; state++) {
            bool flag = false;
            const U32 idx = (state - 1) * distinct + 1;
            const U32 o_used = rows[idx].check_state;
            U32 used = o_used;
            rows[idx].check_state = 0;
            for (U32 c = 0; used && c < distinct; c++) {
                if (!flag && !rows[idx + c].next_state)
                    continue;
                if (rows[idx + c].next_state) {
                    const U32 target = (rows[idx + c].next_state - 1) / distinct + 1;
                    if (o_used == 1) {
                        for (; zp < pos; zp++)
                            if (!rows[zp].next_state)
                                break;
                        states[state].trans_base = zp + distinct - c;
                        rows[zp].next_state = target;
                        rows[zp].check_state = state;
                        if (++zp > pos)
                            pos = zp;
                        break;
                    }
                    used--;
                }
                if (!flag) {
                    flag = true;
                    states[state].trans_base = pos + distinct - c;
                }
                rows[pos].next_state = rows[idx + c].next_state ? (rows[idx + c].next_state - 1) / distinct + 1 : 0;
                rows[pos].check_state = rows[pos].next_state ? state : 0;
                pos++;
            }
        }
        trie->trans_count = pos + 1;
        trie->trans_tab = (trie_trans *)S_trie_calloc(trie->trans_count, sizeof(trie_trans));
        memcpy(trie->trans_tab, rows, pos * sizeof(trie_trans));
#ifdef TARQ_RE_DEBUG
        if (TRACE(st, RE_TRACE_TRIE_BUILD) && TRACE(st, RE_TRACE_TRIE_DETAIL))
            TarqIO_printf(Tarq_TarqIO_stderr(), "%*sAlloc: %d Orig: %ld elements, Final:%ld. Savings of %%%5.2f\n",
                          (int)depth * 2 + 2, "", (int)row_alloc, (long)next_row, (long)pos,
                          ((double)next_row - pos) * 100 / (double)next_row);
#endif
        free(rows);
        rows = NULL;
    } else {
        size_t cap = (size_t)total_items + 1;
        trie_trans *tt = (trie_trans *)S_trie_calloc(cap, sizeof(trie_trans));
        U32 fill = 0, gap = 0;
        for (U32 state = 1; state < next_alloc; state++) {
            U32 base = 0;
            trie_list *l = &lists[state];
            if (l->used) {
                U16 lo = l->items[0].id, hi = lo;
                for (U32 k = 1; k < l->used; k++) {
                    if (l->items[k].id < lo)
                        lo = l->items[k].id;
                    else if (l->items[k].id > hi)
                        hi = l->items[k].id;
                }
                while (cap < (size_t)fill + hi - lo + 1) {
                    tt = (trie_trans *)realloc(tt, cap * 2 * sizeof(trie_trans));
                    if (!tt)
                        Tarq_croak("%s", "Out of memory!");
                    memset(tt + cap, 0, cap * sizeof(trie_trans));
                    cap *= 2;
                }
                base = distinct + fill - lo;
                if (hi == lo) {
                    bool set = false;
                    for (; gap < fill; gap++) {
                        if (!tt[gap].next_state) {
                            base = distinct + gap - lo;
                            tt[gap].next_state = l->items[0].target;
                            tt[gap].check_state = state;
                            set = true;
                            break;
                        }
                    }
                    if (!set) {
                        tt[fill].next_state = l->items[0].target;
                        tt[fill].check_state = state;
                        fill++;
                        gap = fill;
                    }
                } else {
                    for (U32 k = 0; k < l->used; k++) {
                        const U32 at = base - distinct + l->items[k].id;
                        tt[at].next_state = l->items[k].target;
                        tt[at].check_state = state;
                    }
                    fill += hi - lo + 1;
                }
            }
            states[state].trans_base = base;
        }
        trie->trans_count = fill + 1;
        trie->trans_tab = (trie_trans *)S_trie_calloc(trie->trans_count, sizeof(trie_trans));
        memcpy(trie->trans_tab, tt, (fill < cap ? fill : cap) * sizeof(trie_trans));
        free(tt);
    }
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_TRIE_BUILD) && TRACE(st, RE_TRACE_TRIE_DETAIL))
        TarqIO_printf(Tarq_TarqIO_stderr(), "%*sStatecount:%lx Lasttrans:%lx\n", (int)depth * 2 + 2, "",
                      (unsigned long)trie->state_total, (unsigned long)trie->trans_count);
    if (TRACE(st, RE_TRACE_TRIE_BUILD))
        S_dump_trie(trie, widecharmap, revcharmap, depth);
#endif

    /* the program */
    if (rewrite_at != first)
        first->next = (U16)(last - first);
    regex_node *trie_node = rewrite_at;
    bool write_trie = true;
    if (trie->first_bytes && !widecharmap && !trie->word_jumps && !folder) {
        /* a prefix common to every word becomes a literal node (not for
         * folded words: the prefix node would need their fold studied
         * again) */
        U32 state;
        char *str = NULL;
        for (state = 1; state < trie->state_total - 1; state++) {
            U32 count = states[state].accepts_word ? 1 : 0;
            I32 idx = -1;
            const U32 base = states[state].trans_base;
            for (U32 ofs = 0; ofs < distinct; ofs++) {
                if (base + ofs >= distinct && base + ofs - distinct < trie->trans_count &&
                    trie->trans_tab[base + ofs - distinct].check_state == state) {
                    if (++count > 1) {
                        if (state == 1)
                            break;
                        if (count == 2) {
                            memset(trie->first_bytes, 0, CLASS_BITMAP_SIZE);
                            if (idx >= 0) {
                                SV **tmp = Tarq_av_fetch(revcharmap, idx, 0);
                                const U8 ch = (U8)*SvPVX(*tmp);
                                CLASS_SET(trie->first_bytes, ch);
                                if (folder)
                                    CLASS_SET(trie->first_bytes, folder[ch]);
                            }
                        }
                        SV **tmp = Tarq_av_fetch(revcharmap, (SSize_t)ofs, 0);
                        const U8 ch = (U8)*SvPVX(*tmp);
                        CLASS_SET(trie->first_bytes, ch);
                        if (folder)
                            CLASS_SET(trie->first_bytes, folder[ch]);
                    }
                    idx = (I32)ofs;
                }
            }
            if (count == 1 && idx >= 0) {
                SV **tmp = Tarq_av_fetch(revcharmap, idx, 0);
                if (state == 1) {
                    rewrite_at->type = type;
                    rewrite_at->flags = 0;
                    str = STRING(rewrite_at);
                }
                memcpy(str, SvPVX(*tmp), SvCUR(*tmp));
                str += SvCUR(*tmp);
                rewrite_at->flags = (U8)(rewrite_at->flags + SvCUR(*tmp));
            } else {
                break;
            }
        }
        if (str) {
            regex_node *const after = rewrite_at + EXACT_UNITS(STR_LEN(rewrite_at));
            rewrite_at->next = (U16)EXACT_UNITS(STR_LEN(rewrite_at));
            trie->entry_state = state;
            /* (the shortest count of a folded word can be below the prefix) */
            trie->min_word = trie->min_word > state - 1 ? trie->min_word - (state - 1) : 0;
            trie->max_word -= state - 1;
#ifdef TARQ_RE_DEBUG
            for (SSize_t w = AvFILLp(words) + 1; w-- > 0;) {
                SV **tmp = Tarq_av_fetch(words, w, 0);
                if (tmp) {
                    const STRLEN cut = STR_LEN(rewrite_at) <= SvCUR(*tmp) ? STR_LEN(rewrite_at) : SvCUR(*tmp);
                    memmove(SvPVX(*tmp), SvPVX(*tmp) + cut, SvCUR(*tmp) - cut + 1);
                    SvCUR_set(*tmp, SvCUR(*tmp) - cut);
                }
            }
#endif
            if (trie->max_word) {
                trie_node = after;
            } else {
                rewrite_at->next = (U16)(tail - rewrite_at);
                write_trie = false;
#ifdef TARQ_RE_DEBUG
                for (regex_node *o = after; o < (first_cont ? first_cont : last); o++) {
                    o->type = OPTIMIZED;
                    o->next = 0;
                }
#endif
            }
        }
    }
    if (!first_cont)
        first_cont = last;
    if (write_trie) {
        trie_node->next = (U16)(tail - trie_node);
        ARG_SET(trie_node, slot);
        if (trie->word_jumps)
            trie->word_jumps[0] = (U16)(after_cont - trie_node);
        if (!states[trie->entry_state].accepts_word && trie->first_bytes &&
            (first_cont - trie_node) >= TRIEC_UNITS) {
            trie_node->type = TRIEC;
            memcpy(TRIE_BITMAP(trie_node), trie->first_bytes, CLASS_BITMAP_SIZE);
            free(trie->first_bytes);
            trie->first_bytes = NULL;
        } else {
            trie_node->type = TRIE;
        }
        trie_node->flags = type;
#ifdef TARQ_RE_DEBUG
        for (regex_node *o = trie_node + 1 + regarglen[trie_node->type]; o < first_cont; o++) {
            o->type = OPTIMIZED;
            o->next = 0;
        }
        /* The trie node may sit where no node began: it gets the text of
         * the words it holds. */
        if (span_end > span_start) {
            SET_NODE_OFFSET(st, trie_node, span_start);
            SET_NODE_LENGTH(st, trie_node, span_end - span_start);
            if (TRACE(st, RE_TRACE_OPTIMISE))
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*sMJD offset:%lu MJD length:%lu\n", (int)depth * 2 + 2, "",
                              (unsigned long)span_start, (unsigned long)(span_end - span_start));
        }
#endif
    }
    if (trie->word_jumps)
        return 2;
    return trie->entry_state > 1 ? 4 : 1;
}

/* Adds the failure links of the Aho-Corasick automaton to the trie at
 * source, for the start class node copy stclass. */
static void S_make_trie_failtable(RExC_state *st, regex_node *source, regex_node *stclass, U32 depth)
{
    (void)depth;
    const U32 trie_slot = ARG(source);
    trie_data *trie = (trie_data *)st->program->slots->ptrs[trie_slot];
    const U32 slot = S_add_data(st, 1, "T");
    ARG_SET(stclass, slot);
    ac_data *ac = (ac_data *)S_trie_calloc(1, sizeof(ac_data));
    st->program->slots->ptrs[slot] = ac;
    ac->refs = 1;
    ac->trie_slot = trie_slot;
    const U32 total = trie->state_total;
    ac->ac_states = (trie_state *)S_trie_calloc(total, sizeof(trie_state));
    memcpy(ac->ac_states, trie->state_tab, total * sizeof(trie_state));
    U32 *fail = (U32 *)S_trie_calloc(total, sizeof(U32));
    ac->fail_tab = fail;
    U32 *q = (U32 *)S_scoped_zalloc(total, sizeof(U32));
    U32 q_read = 0, q_write = 0;
    const U32 ucharcount = trie->distinct_chars;
    fail[0] = fail[1] = 1;
    for (U32 c = 1; c <= ucharcount; c++) {
        const U32 child = TRIE_NEXT(trie, 1, c);
        if (child) {
            q[q_write] = child;
            q_write = (q_write + 1) % total;
            fail[child] = 1;
        }
    }
    while (q_read != q_write) {
        const U32 cur = q[q_read];
        q_read = (q_read + 1) % total;
        for (U32 c = 1; c <= ucharcount; c++) {
            const U32 child = TRIE_NEXT(trie, cur, c);
            if (!child)
                continue;
            U32 fail_state = cur;
            U32 to;
            do {
                fail_state = fail[fail_state];
                to = TRIE_NEXT(trie, fail_state, c);
            } while (!to && fail_state != 1);
            fail[child] = to ? to : 1;
            if (!ac->ac_states[child].accepts_word && ac->ac_states[fail[child]].accepts_word)
                ac->ac_states[child].accepts_word = ac->ac_states[fail[child]].accepts_word;
            q[q_write] = child;
            q_write = (q_write + 1) % total;
        }
    }
    fail[0] = fail[1] = 0;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_TRIE_BUILD)) {
        TarqIO *err = Tarq_TarqIO_stderr();
        TarqIO_printf(err, "%*sStclass Failtable (%lu states): 0", (int)depth * 2, "", (unsigned long)total);
        for (U32 s = 1; s < total; s++)
            TarqIO_printf(err, ", %lu", (unsigned long)fail[s]);
        TarqIO_printf(err, "\n");
    }
#endif
}

/* Looks at the start of the program for anchors and a start class, the
 * part of the study that needs no substring analysis. */
static regex_node *S_scan_start(RExC_state *st, regexp *r, bool first_study)
{
    reg_program *ri = st->program;
    regex_node *first = ri->nodes + 1;
    bool open_seen = false, plus_seen = false, lookahead_seen = false;
    for (;;) {
        U8 t = NODE_OP(first);
        if (t == OPEN) {
            open_seen = true;
            first = first + 1 + regarglen[t];
        } else if (t == BRANCH && (!Tarq_regnext(first) || NODE_OP(Tarq_regnext(first)) != BRANCH)) {
            first = first + 1;
        } else if (t == IFMATCH && first->flags == 0) {
            lookahead_seen = true;
            first = first + 1 + regarglen[t];
        } else if (t == PLUS) {
            plus_seen = true;
            first = first + 1;
        } else if (t == MINMOD) {
            first = first + 1;
        } else if (REG_KIND(t) == CURLY && ARG1(first) > 0) {
            first = first + 1 + regarglen[t];
        } else if (t == NOTHING && Tarq_regnext(first) && REG_KIND(NODE_OP(Tarq_regnext(first))) != END) {
            first = first + 1;
        } else {
            break;
        }
    }
    for (;;) {
#ifdef TARQ_RE_DEBUG
        if (TRACE(st, RE_TRACE_OPTIMISE)) {
            SV *d = Tarq_sv_newmortal();
            Tarq_regprop(st->rx, d, first);
            regex_node *nx = Tarq_regnext(first);
            TarqIO_printf(Tarq_TarqIO_stderr(), "%*sfirst:>%3d: %s (%d)\n", 0, "",
                          (int)(first - ri->nodes), SvPVX(d), nx ? (int)(nx - ri->nodes) : 0);
        }
#endif
        U8 t = NODE_OP(first);
        if (t == EXACT) {
            break;
        } else if (t == EXACTF || t == EXACTFL) {
            ri->stclass = first;
        } else if (REG_KIND(t) == TRIE &&
                   ((trie_data *)ri->slots->ptrs[ARG(first)])->min_word != 0) {
            /* a leading trie finds all its words in one pass */
            const size_t units = t == TRIEC ? TRIEC_UNITS : TRIE_UNITS;
            regex_node *copy = (regex_node *)S_trie_calloc(units, sizeof(regex_node));
            memcpy(copy, first, units * sizeof(regex_node));
            copy->type = (U8)(t + 2);
            S_make_trie_failtable(st, first, copy, 0);
            ri->stclass = copy;
        } else if (REG_IS_SIMPLE(t)) {
            ri->stclass = first;
        } else if (REG_KIND(t) == BOUND || REG_KIND(t) == NBOUND) {
            ri->stclass = first;
        } else if (REG_KIND(t) == BOL) {
            r->extflags |= t == MBOL ? RXf_ANCH_MBOL : t == SBOL ? RXf_ANCH_SBOL : RXf_ANCH_BOL;
            first = Tarq_regnext(first);
            if (!first)
                break;
            continue;
        } else if (t == GPOS) {
            r->extflags |= RXf_ANCH_GPOS;
            first = Tarq_regnext(first);
            if (!first)
                break;
            continue;
        } else if (t == STAR && REG_KIND(NODE_OP(first + 1)) == REG_ANY && !(open_seen && st->backref_seen) &&
                   !lookahead_seen && !(r->extflags & RXf_ANCH) && !(st->seen_bits & SEEN_EVAL)) {
            /* (a .* inside a leading lookahead consumes nothing, so it
             * anchors nothing) */
            r->engine_flags |= ENGf_IMPLICIT;
            r->extflags |= NODE_OP(first + 1) == REG_ANY ? RXf_ANCH_MBOL : RXf_ANCH_SBOL;
            first = first + 1;
            continue;
        }
        break;
    }
    if (plus_seen && !(st->seen_bits & SEEN_EVAL) && !(open_seen && st->backref_seen))
        r->engine_flags |= ENGf_PLUS;
#ifdef TARQ_RE_DEBUG
    if (first_study && TRACE(st, RE_TRACE_PARSE))
        TarqIO_printf(Tarq_TarqIO_stderr(), "first at %ld\n", first ? (long)(first - ri->nodes) : 0L);
#endif
    (void)first_study;
    return first;
}


/* Makes a class built by the study the program's start class: a copy in
 * an 'f' data slot. */
static void S_keep_stclass(RExC_state *st, regexp *r, const class_node *cl)
{
    (void)r;
    const U32 n = S_add_data(st, 1, "f");
    class_node *copy = (class_node *)Tarq_safesyscalloc(1, sizeof(class_node));
    *copy = *cl;
    st->program->slots->ptrs[n] = copy;
    st->program->stclass = (regex_node *)copy;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_COMPILE_MASK)) {
        SV *d = Tarq_sv_newmortal();
        Tarq_regprop(st->rx, d, st->program->stclass);
        TarqIO_printf(Tarq_TarqIO_stderr(), "synthetic stclass \"%s\".\n", SvPVX(d));
    }
#endif
}

/* The study of a finished program: minimum lengths, the anchored,
 * floating and check substrings, the anchors and the start class; runs a
 * second time when the first built a trie at the start of the program. */
static void S_study_program(RExC_state *st, regexp *r)
{
    reg_program *ri = st->program;
    substr_hints *h = r->hints;
    I32 minlen = 0;
    bool first_study = true;
    study_data data;
    const RExC_state saved = *st;
restudy:
    minlen = 0;
    r->minlen = 0;
    memset(h, 0, sizeof *h);
    if (!first_study) {
        if (TRACE(st, RE_TRACE_OPTIMISE))
            TarqIO_printf(Tarq_TarqIO_stderr(), "Restudying\n");
        const U32 top = st->seen_bits & SEEN_TOP_BRANCHES;
        *st = saved;
        st->seen_bits = (st->seen_bits & ~SEEN_TOP_BRANCHES) | top;
        st->restudying = true;
    }
    memset(&data, 0, sizeof data);
    r->extflags = st->cur_flags;
    r->engine_flags = 0;
    if (st->is_utf8)
        SvUTF8_on(st->rx);
    ri->stclass = NULL;
    if (st->cost >= 10)
        r->engine_flags |= ENGf_EXPENSIVE;
    regex_node *const prog_last = ri->nodes + 1 + st->program_size;
    I32 last_close = 0;
    data.close_slot = &last_close;
    class_node ch_class;
    memset(&ch_class, 0, sizeof ch_class);
    I32 delta = 0;

    if (!(st->seen_bits & SEEN_TOP_BRANCHES)) {
        S_scan_start(st, r, first_study);
        data.fixed_substr = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        data.floating_substr = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        data.last_found = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        data.best_floating = false;
        U32 stclass_flag = 0;
        if (!ri->stclass) {
            S_cl_init(st, &ch_class);
            data.stclass = &ch_class;
            stclass_flag = ST_CLASS_AND;
        }
        regex_node *scan = ri->nodes + 1;
        minlen = S_study_chunk(st, &scan, &minlen, &delta, prog_last, &data, -1, NULL, NULL,
                               ST_DO_SUBSTR | ST_WHILEM_VISITED | stclass_flag, 0);
        if ((data.flags & ST_TRIE_RESTUDY) && first_study) {
            first_study = false;
            goto restudy;
        }
        if (st->next_group == 1 && !data.best_floating && data.found_min_start == 0 && data.found_end > 0 &&
            st->zero_width_count == 0 && !(st->seen_bits & SEEN_VERB_ARG) &&
            (!(st->seen_bits & SEEN_GPOS) || (r->extflags & RXf_ANCH_GPOS)))
            r->extflags |= RXf_CHECK_ALL;
        S_scan_commit(st, &data, &minlen, false);
        data.last_found = NULL;

        const bool ml = (r->extflags & RXf_PMf_MULTILINE) != 0;
        /* the floating substring */
        I32 float_len = S_chr_len(st, data.floating_substr);
        if ((float_len == 0 && (!(data.flags & SD_FLOAT_ANCHORS) || ((data.flags & SD_FLOAT_AT_MEOL) && !ml))) ||
            (SvCUR(data.fixed_substr) && data.fixed_offset == data.float_min_offset &&
             SvCUR(data.fixed_substr) == SvCUR(data.floating_substr))) {
            float_len = 0;
        } else {
            SV *sv = SvREFCNT_inc(data.floating_substr);
            SvTEMP_off(sv);
            if (SvUTF8(sv))
                h->floating.text_utf8 = sv;
            else
                h->floating.text = sv;
            const I32 t = data.float_minlen ? *data.float_minlen : float_len;
            h->floating.tail_shift = (SSize_t)t - data.float_min_offset - float_len + data.float_lookbehind +
                                     (SvTAIL(sv) ? 1 : 0);
            h->floating.lo_offset = (SSize_t)data.float_min_offset - data.float_lookbehind;
            h->floating.hi_offset = data.float_max_offset == STUDY_INF
                                        ? RE_OFFSET_INF
                                        : (SSize_t)data.float_max_offset - data.float_lookbehind;
            const bool tail = (data.flags & SD_FLOAT_ANCHORS) && !((data.flags & SD_FLOAT_AT_MEOL) && !ml);
            Tarq_fbm_compile(sv, tail ? FBM_COMPILE_TAIL : 0);
        }
        /* the anchored substring */
        I32 fixed_len = S_chr_len(st, data.fixed_substr);
        if (fixed_len || ((data.flags & SD_FIXED_ANCHORS) && !((data.flags & SD_FIXED_AT_MEOL) && !ml))) {
            SV *sv = SvREFCNT_inc(data.fixed_substr);
            SvTEMP_off(sv);
            if (SvUTF8(sv))
                h->anchored.text_utf8 = sv;
            else
                h->anchored.text = sv;
            const I32 t = data.fixed_minlen ? *data.fixed_minlen : fixed_len;
            h->anchored.tail_shift = (SSize_t)t - data.fixed_offset - fixed_len + data.fixed_lookbehind +
                                     (SvTAIL(sv) ? 1 : 0);
            h->anchored.lo_offset = (SSize_t)data.fixed_offset - data.fixed_lookbehind;
            const bool tail = (data.flags & SD_FIXED_ANCHORS) && !((data.flags & SD_FIXED_AT_MEOL) && !ml);
            Tarq_fbm_compile(sv, tail ? FBM_COMPILE_TAIL : 0);
        } else {
            fixed_len = 0;
        }
        if (ri->stclass && (NODE_OP(ri->stclass) == REG_ANY || NODE_OP(ri->stclass) == SANY))
            ri->stclass = NULL;
        if ((!(h->anchored.text || h->anchored.text_utf8) || h->anchored.lo_offset) && stclass_flag &&
            !(data.stclass->flags & CLASS_EMPTY) && !S_cl_is_anything(data.stclass)) {
            S_keep_stclass(st, r, data.stclass);
            r->engine_flags &= ~ENGf_PLUS;
        }
        if ((U32)fixed_len > (U32)float_len) {
            h->check.text = h->anchored.text;
            h->check.text_utf8 = h->anchored.text_utf8;
            h->check.tail_shift = h->anchored.tail_shift;
            h->check.lo_offset = h->check.hi_offset = h->anchored.lo_offset;
            if (r->extflags & (RXf_ANCH_SBOL | RXf_ANCH_GPOS))
                r->extflags |= RXf_NOSCAN;
        } else {
            h->check.text = h->floating.text;
            h->check.text_utf8 = h->floating.text_utf8;
            h->check.tail_shift = h->floating.tail_shift;
            h->check.lo_offset = h->floating.lo_offset;
            h->check.hi_offset = h->floating.hi_offset;
        }
        SV *const check = h->check.text ? h->check.text : h->check.text_utf8;
        if (check && !(r->extflags & RXf_ANCH_GPOS)) {
            r->extflags |= RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;
            if (SvTAIL(check))
                r->extflags |= RXf_INTUIT_TAIL;
        }
    } else {
        if (TRACE(st, RE_TRACE_PARSE))
            TarqIO_printf(Tarq_TarqIO_stderr(), "\nMulti Top Level\n");
        S_cl_init(st, &ch_class);
        data.stclass = &ch_class;
        regex_node *scan = ri->nodes + 1;
        minlen = S_study_chunk(st, &scan, &minlen, &delta, prog_last, &data, -1, NULL, NULL,
                               ST_CLASS_AND | ST_WHILEM_VISITED, 0);
        if ((data.flags & ST_TRIE_RESTUDY) && first_study) {
            first_study = false;
            goto restudy;
        }
        if (!(data.stclass->flags & CLASS_EMPTY) && !S_cl_is_anything(data.stclass))
            S_keep_stclass(st, r, data.stclass);
    }
    if (TRACE(st, RE_TRACE_OPTIMISE))
        TarqIO_printf(Tarq_TarqIO_stderr(), "minlen: %ld r->minlen:%ld\n", (long)minlen, (long)r->minlen);
    r->min_match_len = minlen;
    if (r->minlen < minlen)
        r->minlen = minlen;
}

static inline const regex_node *S_skip_nothing(const regex_node *n)
{
    while (n && NODE_OP(n) == NOTHING)
        n = Tarq_regnext((regex_node *)n);
    return n;
}

/* ENGf_WHOLE_RUN or ENGf_WHOLE_FOLD_RUN when the program of r has that
 * shape, else 0. */
static U32 S_whole_repeat(const regexp *r, const reg_program *ri)
{
    if (r->ncaptures || (r->extflags & RXf_EVAL_SEEN) || (r->engine_flags & ENGf_VERB_ARG_SEEN))
        return 0;
    const regex_node *const n = ri->nodes + 1;
    const U8 t = NODE_OP(n);
    if (t == PLUS || t == STAR || t == CURLY) {
        const regex_node *const body = t == CURLY ? n + 2 : n + 1;
        const regex_node *const next = S_skip_nothing(NEXT_OFF(n) ? n + NEXT_OFF(n) : NULL);
        if (!next || NODE_OP(next) != END || REG_ZERO_WIDTH(body) || (t == CURLY && ARG1(n) > ARG2(n)))
            return 0;
        return ENGf_WHOLE_RUN;
    }
    /* (the class can match a fold string: folded, not inverted) */
    if (t == CURLYX && ARG2(n) == REG_INFTY && NODE_OP(n + 2) == ANYOF &&
        ((n + 2)->flags & (CLASS_FOLD | CLASS_INVERT)) == CLASS_FOLD) {
        const regex_node *next = NEXT_OFF(n) ? n + NEXT_OFF(n) : NULL;
        if (!next || NODE_OP(next - 1) != WHILEM || Tarq_regnext((regex_node *)(n + 2)) != next - 1)
            return 0;
        next = S_skip_nothing(next);
        if (!next || NODE_OP(next) != END)
            return 0;
        return ENGf_WHOLE_FOLD_RUN;
    }
    return 0;
}

/* Compiles a pattern value into a new REGEXP (one reference), or NULL when
 * the parser gave up without an error.  Can die with the compile errors. */
REGEXP *Tarq_re_compile(SV *pattern, U32 pm_flags)
{
    RExC_state state;
    RExC_state *const st = &state;
    memset(st, 0, sizeof state);
    STRLEN plen;
    char *exp = SvPOK(pattern) && !SvGMAGICAL(pattern) ? SvPVX(pattern) : Tarq_sv_2pv_flags(pattern, &plen, 2);
    if (SvPOK(pattern) && !SvGMAGICAL(pattern))
        plen = SvCUR(pattern);
    st->debug_flags = S_re_debug_flags();
#ifdef TARQ_RE_DEBUG
    if (!TQ_colorset)
        Tarq_reginitcolors();
#endif
    st->is_utf8 = st->was_utf8 = SvUTF8(pattern) != 0;
#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_COMPILE_MASK))
        TarqIO_printf(Tarq_TarqIO_stderr(), "%sCompiling REx%s %s\n", RE_COLOR(4), RE_COLOR(5),
                      SvPVX(S_pretty_pattern(exp, plen, st->is_utf8)));
#endif
    U32 flags;
redo_first_pass:
    S_reset_pass(st, pm_flags, exp, exp + plen);
    if (TRACE(st, RE_TRACE_PARSE))
        TarqIO_printf(Tarq_TarqIO_stderr(), "Starting first pass (sizing)\n");
    if (!S_reg(st, 0, &flags, 1)) {
        st->precomp = NULL;
        return NULL;
    }
    if (st->is_utf8 && !st->was_utf8) {
        if (TRACE(st, RE_TRACE_PARSE))
            TarqIO_printf(Tarq_TarqIO_stderr(), "UTF8 mismatch! Converting to utf8 for resizing and compile\n");
        STRLEN len = plen;
        U8 *copy = Tarq_bytes_to_utf8((U8 *)exp, &len);
        Tarq_save_pushptr(copy, SAVEt_FREEPV);
        exp = (char *)copy;
        plen = len;
        st->was_utf8 = true;
        goto redo_first_pass;
    }
    if (TRACE(st, RE_TRACE_PARSE))
        TarqIO_printf(Tarq_TarqIO_stderr(), "Required size %ld nodes\nStarting second pass (creation)\n",
                      (long)st->program_size);
    st->trace_pos = NULL;
    st->trace_node = 0;
    if (st->program_size >= 0x10000 && st->long_jump_units)
        st->program_size += st->long_jump_units;
    else
        st->long_jump_units = 0;
    if (st->loop_count > 15)
        st->loop_count = 15;
    if (st->program_size > REG_MAX_UNITS)
        S_fail(st, "Regexp out of space");

    /* The REGEXP and its program of exactly the counted size. */
    REGEXP *rx = Tarq_newSV_type(SVt_REGEXP);
    regexp *r = ReANY(rx);
    reg_program *ri = (reg_program *)Tarq_safesyscalloc(1, REG_PROGRAM_SIZE(st->program_size + 1));
    r->compiled = ri;
    r->extflags = pm_flags;
    r->engine_table = &RE_ENGINE_TABLE;
    st->rx = rx;
    st->rx_body = r;
    st->program = ri;
    REGEXP **const cell = (REGEXP **)Tarq_safesysmalloc(sizeof(REGEXP *));
    *cell = rx;
    Tarq_save_destructor_x(S_clear_re, cell);

    /* The wrapped text: "(?" ["p"] set letters ["-" unset letters] ":" text ["\n"] ")". */
    {
        const bool has_p = (pm_flags & RXf_PMf_KEEPCOPY) != 0;
        const bool has_runon = (st->seen_bits & SEEN_TRAILING_COMMENT) != 0;
        const U32 std = pm_flags & RXf_PMf_STD_PMMOD;
        const bool has_minus = std != RXf_PMf_STD_PMMOD;
        /* "(?" ":" ")" and the four letters, set or unset */
        STRLEN wraplen = plen + 8 + has_minus + has_p + has_runon;
        char *w = (char *)Tarq_safesysmalloc(wraplen + 1);
        char *q = w;
        *q++ = '(';
        *q++ = '?';
        if (has_p)
            *q++ = 'p';
        static const char set_order[] = "msix";
        static const U32 set_bits[] = {RXf_PMf_MULTILINE, RXf_PMf_SINGLELINE, RXf_PMf_FOLD, RXf_PMf_EXTENDED};
        for (int i = 0; i < 4; i++)
            if (std & set_bits[i])
                *q++ = set_order[i];
        if (has_minus) {
            *q++ = '-';
            for (int i = 3; i >= 0; i--)
                if (!(std & set_bits[i]))
                    *q++ = set_order[i];
        }
        *q++ = ':';
        r->text_offset = (U32)(q - w);
        memcpy(q, exp, plen);
        q += plen;
        if (has_runon)
            *q++ = '\n';
        *q++ = ')';
        *q = '\0';
        SvPV_set(rx, w);
        SvCUR_set(rx, (STRLEN)(q - w));
        SvLEN_set(rx, wraplen + 1);
        SvPOK_on(rx);
        if (SvUTF8(pattern))
            SvUTF8_on(rx);
        r->prelen = plen;
    }
    r->engine_flags = 0;
    r->ncaptures = (U32)(st->next_group - 1);

    if (st->seen_bits & SEEN_GOSUB) {
        st->open_nodes = (regex_node **)S_scoped_zalloc((size_t)st->next_group, sizeof(regex_node *));
        st->close_nodes = (regex_node **)S_scoped_zalloc((size_t)st->next_group, sizeof(regex_node *));
    }
#ifdef TARQ_RE_DEBUG
    {
        size_t words = 2 * (size_t)st->program_size + 1;
        ri->node_offsets = (U32 *)calloc(words, sizeof(U32));
        if (ri->node_offsets)
            ri->node_offsets[0] = (U32)st->program_size;
        if (TRACE(st, RE_TRACE_OFFSETS))
            TarqIO_printf(Tarq_TarqIO_stderr(), "%s %lu bytes for offset annotations.\n",
                          ri->node_offsets ? "Got" : "Couldn't get", (unsigned long)(words * sizeof(U32)));
    }
#endif

    /* The emitting pass. */
    st->cur_flags = pm_flags;
    st->parse_pos = st->text_start;
    st->cost = 0;
    st->next_group = 1;
    st->program_start = ri->nodes;
    st->program_end = ri->nodes + st->program_size + 1;
    st->emit_pos = ri->nodes;
    r->code_blocks = (U32)st->code_blocks;
    /* The recursions counted by the sizing pass are recorded while emitting. */
    st->gosub_sized = st->gosub_count;
    if (st->gosub_sized)
        st->gosub_nodes = (regex_node **)S_scoped_zalloc((size_t)st->gosub_sized, sizeof(regex_node *));
    st->gosub_count = 0;
    ri->nodes[0].flags = PROGRAM_MAGIC;
    st->emit_pos = ri->nodes + 1;
    if (!S_reg(st, 0, &flags, 1)) {
        *cell = NULL;
        Tarq_sv_free(rx);
        return NULL;
    }

    r->hints = (substr_hints *)Tarq_safesyscalloc(1, sizeof(substr_hints));
    S_study_program(st, r);

    if (st->seen_bits & SEEN_GPOS)
        r->extflags |= RXf_GPOS_SEEN;
    if (st->seen_bits & SEEN_LOOKBEHIND)
        r->extflags |= RXf_LOOKBEHIND_SEEN;
    if (st->seen_bits & SEEN_EVAL)
        r->extflags |= RXf_EVAL_SEEN;
    if (st->seen_bits & SEEN_CANY)
        r->extflags |= RXf_CANY_SEEN;
    if (st->seen_bits & SEEN_VERB_ARG)
        r->engine_flags |= ENGf_VERB_ARG_SEEN;
    if (st->seen_bits & SEEN_CUT_GROUP)
        r->engine_flags |= ENGf_CUT_GROUP_SEEN;
    RXp_PAREN_NAMES_set(r, st->capture_names ? (HV *)SvREFCNT_inc((SV *)st->capture_names) : NULL);

    {
        regex_node *n1 = ri->nodes + 1;
        regex_node *n2 = Tarq_regnext(n1);
        if ((r->extflags & RXf_SPLIT) && plen == 1 && exp[0] == ' ') {
            r->extflags |= RXf_SKIPWHITE | RXf_WHITE;
        } else if (REG_KIND(NODE_OP(n1)) == NOTHING && n2 && NODE_OP(n2) == END) {
            r->extflags |= RXf_NULL;
        } else if (REG_KIND(NODE_OP(n1)) == BOL && n2 && NODE_OP(n2) == END) {
            r->extflags |= RXf_START_ONLY;
        } else if (NODE_OP(n1) == PLUS && NODE_OP(n1 + 1) == SPACE && n2 && NODE_OP(n2) == END) {
            r->extflags |= RXf_WHITE;
        }
    }
    r->engine_flags |= S_whole_repeat(r, ri);
#ifdef TARQ_RE_DEBUG
    if (st->capture_names) {
        U32 n = S_add_data(st, 1, "p");
        ri->slots->ptrs[n] = SvREFCNT_inc((SV *)st->capture_name_list);
        ri->name_list_slot = n;
    } else {
        ri->name_list_slot = 0;
    }
#endif
    /* Recursions get the distance from their node to the group's OPEN. */
    for (I32 i = st->gosub_count; i-- > 0;) {
        regex_node *g = st->gosub_nodes[i];
        if (!g)
            continue;
        regex_node *target = st->open_nodes ? st->open_nodes[ARG(g) - 1] : NULL;
        ARG2L_SET(g, target ? (I32)(target - g) : 0);
    }
    r->offs = (regexp_paren_pair *)Tarq_safesyscalloc((size_t)st->next_group, sizeof(regexp_paren_pair));

#ifdef TARQ_RE_DEBUG
    if (TRACE(st, RE_TRACE_DUMP)) {
        TarqIO_printf(Tarq_TarqIO_stderr(), "Final program:\n");
        Tarq_regdump(rx);
    }
    if (TRACE(st, RE_TRACE_OFFSETS) && ri->node_offsets) {
        U32 fl = S_re_debug_flags();
        (void)fl;
        U32 size = ri->node_offsets[0];
        TarqIO_printf(Tarq_TarqIO_stderr(), "Offsets: [%lu]\n\t", (unsigned long)size);
        for (U32 i = 1; i <= size; i++) {
            if (ri->node_offsets[2 * i - 1] || ri->node_offsets[2 * i])
                TarqIO_printf(Tarq_TarqIO_stderr(), "%lu:%lu[%lu] ", (unsigned long)i,
                              (unsigned long)ri->node_offsets[2 * i - 1], (unsigned long)ri->node_offsets[2 * i]);
        }
        TarqIO_printf(Tarq_TarqIO_stderr(), "\n");
    }
#endif
    *cell = NULL; /* finished: the scope's destructor only frees the cell */
    return rx;
}

/* ---- program release and the small engine operations -------------------------- */

/* Releases a trie record and its tables. */
static void S_trie_free(trie_data *trie)
{
    free(trie->byte_map);
    free(trie->state_tab);
    free(trie->trans_tab);
    free(trie->first_bytes);
    free(trie->word_lens);
    free(trie->word_jumps);
    free(trie->dup_chain);
    free(trie);
}

/* Releases the REGEXP's engine-private program: node offsets, the data
 * slots from the last to the first, the slot table, the block.  Drops the
 * references the slots hold.  Can die only on a corrupt slot table. */
void Tarq_regfree_internal(REGEXP *rx)
{
    regexp *r = ReANY(rx);
    reg_program *ri = r->compiled;
    if (!ri)
        return;
#ifdef TARQ_RE_DEBUG
    U32 dbg = S_re_debug_flags();
    if (dbg & RE_TRACE_COMPILE_MASK) {
        if (!TQ_colorset)
            Tarq_reginitcolors();
        TarqIO_printf(Tarq_TarqIO_stderr(), "%sFreeing REx:%s %s\n", RE_COLOR(4), RE_COLOR(5),
                      SvPVX(S_pretty_pattern(RX_PRECOMP(rx), RX_PRELEN(rx), RX_UTF8(rx) != 0)));
    }
    free(ri->node_offsets);
#endif
    if (ri->slots) {
        reg_slot_table *t = ri->slots;
        SV *pad = NULL;
        for (U32 n = t->count; n-- > 0;) {
            switch (t->kinds[n]) {
            case 'S':
            case 's':
            case 'u':
                Tarq_sv_free((SV *)t->ptrs[n]);
                break;
            case 'f':
                Tarq_safesysfree(t->ptrs[n]);
                break;
            case 't': {
                trie_data *trie = (trie_data *)t->ptrs[n];
                if (trie && --trie->refs == 0)
                    S_trie_free(trie);
                break;
            }
            case 'T': {
                ac_data *ac = (ac_data *)t->ptrs[n];
                if (ac && --ac->refs == 0) {
                    free(ac->fail_tab);
                    free(ac->ac_states);
                    free(ac);
                    /* the start class is this program's copy of the trie node */
                    free(ri->stclass);
                    ri->stclass = NULL;
                }
                break;
            }
            case 'n':
                break;
            case 'p':
                /* A pad met while another is remembered (the debugging
                 * build's capture-name list, stored last, before a code
                 * block's pad) would be lost: release the older one. */
                if (pad)
                    Tarq_sv_free(pad);
                pad = (SV *)t->ptrs[n];
                break;
            case 'o': {
                if (!pad)
                    Tarq_croak("%s", "panic: pregfree comppad");
                /* The block's op tree is released under its own pad. */
                S_free_code_block((OP *)t->ptrs[n], pad);
                Tarq_sv_free(pad);
                pad = NULL;
                break;
            }
            default:
                Tarq_croak("panic: regfree data code '%c'", t->kinds[n]);
            }
        }
        if (pad)
            Tarq_sv_free(pad);
        Tarq_safesysfree(t->kinds);
        Tarq_safesysfree(t);
    }
    Tarq_safesysfree(ri);
    r->compiled = NULL;
}

/* The check substring value (borrowed), or NULL. */
SV *Tarq_re_intuit_string(REGEXP *rx)
{
    regexp *r = ReANY(rx);
    if (!r->hints)
        return NULL;
    SV *sv = r->hints->check.text ? r->hints->check.text : r->hints->check.text_utf8;
#ifdef TARQ_RE_DEBUG
    if (sv && (S_re_debug_flags() & RE_TRACE_COMPILE_MASK)) {
        if (!TQ_colorset)
            Tarq_reginitcolors();
        const char *s = SvPVX(sv);
        TarqIO_printf(Tarq_TarqIO_stderr(), "%sUsing REx %ssubstr:%s \"%s%.60s%s%s\"\n", RE_COLOR(4),
                      r->hints->check.text ? "" : "utf8 ", RE_COLOR(5), RE_COLOR(0), s, RE_COLOR(1),
                      SvCUR(sv) > 60 ? "..." : "");
    }
#endif
    return sv;
}

/* The class into which qr// objects are blessed: a new value "Regexp". */
SV *Tarq_reg_qr_package(REGEXP *rx)
{
    (void)rx;
    return Tarq_newSVpvn("Regexp", 6);
}

/* ---- the program listing ------------------------------------------------------- */

#ifdef TARQ_RE_DEBUG
static const char *const S_class_names[CLASS_NAMED_COUNT] = {
    "\\w", "\\W", "\\s", "\\S", "\\d", "\\D", "[:alnum:]", "[:^alnum:]", "[:alpha:]", "[:^alpha:]",
    "[:ascii:]", "[:^ascii:]", "[:cntrl:]", "[:^cntrl:]", "[:graph:]", "[:^graph:]", "[:lower:]",
    "[:^lower:]", "[:print:]", "[:^print:]", "[:punct:]", "[:^punct:]", "[:upper:]", "[:^upper:]",
    "[:xdigit:]", "[:^xdigit:]", "[:space:]", "[:^space:]", "[:blank:]", "[:^blank:]"};

/* One character of a bitmap display. */
static void S_put_byte(SV *sv, int c)
{
    if (c < 32 || c > 126) {
        S_catf(sv, "\\%o", c);
    } else {
        char buf[2] = {(char)c, 0};
        if (c == '-' || c == '\\' || c == ']' || c == '^')
            Tarq_sv_catpvn_flags(sv, "\\", 1, 0);
        Tarq_sv_catpvn_flags(sv, buf, 1, 0);
    }
}

/* A bitmap shown as ranges; returns whether anything was written. */
static bool S_put_ranges(SV *sv, const U8 *bitmap)
{
    bool any = false;
    for (int i = 0; i <= 256; i++) {
        if (i < 256 && CLASS_TEST(bitmap, (unsigned)i)) {
            int rangestart = i;
            while (i < 256 && CLASS_TEST(bitmap, (unsigned)i))
                i++;
            int last = i - 1;
            if (last - rangestart <= 2) {
                for (int j = rangestart; j <= last; j++)
                    S_put_byte(sv, j);
            } else {
                S_put_byte(sv, rangestart);
                Tarq_sv_catpvn_flags(sv, "-", 1, 0);
                S_put_byte(sv, last);
            }
            any = true;
        }
    }
    return any;
}

/* The name a group number has in the capture-name list, or NULL. */
static SV *S_group_name(const REGEXP *rx, I32 n)
{
    const regexp *r = ReANY(rx);
    const reg_program *ri = r->compiled;
    if (!RXp_PAREN_NAMES(r) || !ri || !ri->slots || !ri->name_list_slot)
        return NULL;
    AV *list = (AV *)ri->slots->ptrs[ri->name_list_slot];
    if (!list)
        return NULL;
    SV **svp = Tarq_av_fetch(list, n, 0);
    return svp && *svp && SvPOK(*svp) ? *svp : NULL;
}

static void S_cat_name(SV *sv, SV *name)
{
    Tarq_sv_catpvn_flags(sv, " '", 2, 0);
    Tarq_sv_catpvn_flags(sv, SvPVX(name), SvCUR(name), 0);
    Tarq_sv_catpvn_flags(sv, "'", 1, 0);
}

/* Sets sv to the description of node o.  Can die on a corrupt node. */
/* The trie data of a trie-kind node (through the Aho-Corasick record for
 * its start-class copies), or NULL. */
static U32 S_trie_slot_of(const reg_program *ri, const regex_node *o)
{
    if (!ri || !ri->slots)
        return 0;
    U32 slot = ARG(o);
    if (slot >= ri->slots->count)
        return 0;
    if (NODE_OP(o) == AHOCORASICK || NODE_OP(o) == AHOCORASICKC) {
        if (ri->slots->kinds[slot] != 'T')
            return 0;
        slot = ((const ac_data *)ri->slots->ptrs[slot])->trie_slot;
    }
    return slot;
}
static const trie_data *S_trie_of(const reg_program *ri, const regex_node *o)
{
    if (!ri || !ri->slots)
        return NULL;
    const U32 slot = S_trie_slot_of(ri, o);
    if (slot >= ri->slots->count || ri->slots->kinds[slot] != 't')
        return NULL;
    return (const trie_data *)ri->slots->ptrs[slot];
}
static inline const reg_program *ri_of(const REGEXP *rx) { return ReANY(rx)->compiled; }

void Tarq_regprop(const REGEXP *rx, SV *sv, const regex_node *o)
{
    Tarq_sv_setpvn(sv, "", 0);
    if (NODE_OP(o) > REGNODE_MAX)
        Tarq_croak("Corrupted regexp opcode %d > %d", (int)NODE_OP(o), REGNODE_MAX);
    const char *name = TQ_reg_name[NODE_OP(o)];
    Tarq_sv_catpvn_flags(sv, name, strlen(name), 0);
    const U8 k = REG_KIND(NODE_OP(o));
    const reg_program *ri = rx ? ReANY(rx)->compiled : NULL;
    if (k == EXACT) {
        SV *dsv = Tarq_sv_newmortal();
        Tarq_pv_pretty(dsv, STRING(o), STR_LEN(o), 60, RE_COLOR(0), RE_COLOR(1), 0x4206);
        Tarq_sv_catpvn_flags(sv, " ", 1, 0);
        Tarq_sv_catpvn_flags(sv, SvPVX(dsv), SvCUR(dsv), 0);
    } else if (k == TRIE) {
        S_catf(sv, "-%s", TQ_reg_name[o->flags <= REGNODE_MAX ? o->flags : 0]);
        const trie_data *trie = S_trie_of(ri, o);
        if (trie && (S_re_debug_flags() & RE_TRACE_TRIE_BUILD))
            S_catf(sv, "<S:%lu/%ld W:%lu L:%lu/%lu C:%lu/%lu>", (unsigned long)trie->entry_state,
                   (long)trie->state_total - 1, (unsigned long)trie->word_total, (unsigned long)trie->min_word,
                   (unsigned long)trie->max_word, (unsigned long)trie->chars_read,
                   (unsigned long)trie->distinct_chars);
        const U8 *bitmap = NODE_OP(o) == TRIEC || NODE_OP(o) == AHOCORASICKC ? TRIE_BITMAP(o)
                           : trie                                           ? trie->first_bytes
                                                                            : NULL;
        if (bitmap) {
            Tarq_sv_catpvn_flags(sv, "[", 1, 0);
            S_put_ranges(sv, bitmap);
            Tarq_sv_catpvn_flags(sv, "]", 1, 0);
        }
    } else if (k == CURLY) {
        if (NODE_OP(o) == CURLYM || NODE_OP(o) == CURLYN || NODE_OP(o) == CURLYX)
            S_catf(sv, "[%d]", o->flags);
        S_catf(sv, " {%d,%d}", ARG1(o), ARG2(o));
    } else if (k == WHILEM && o->flags) {
        S_catf(sv, "[%d/%d]", o->flags & 0xf, o->flags >> 4);
    } else if (k == OPEN || k == CLOSE || k == REF || NODE_OP(o) == ACCEPT) {
        S_catf(sv, "%d", (int)ARG(o));
        if (rx && RXp_PAREN_NAMES(ReANY(rx))) {
            if (NODE_OP(o) == NREF || NODE_OP(o) == NREFF || NODE_OP(o) == NREFFL) {
                SV *list = ri && ri->slots && ARG(o) < ri->slots->count ? (SV *)ri->slots->ptrs[ARG(o)] : NULL;
                if (list && SvPOK(list)) {
                    I32 cnt = S_name_count(list);
                    for (I32 i = 0; i < cnt; i++)
                        S_catf(sv, "%s%ld", i ? "," : "", (long)S_name_group(list, i));
                    SV *nm = cnt ? S_group_name(rx, S_name_group(list, 0)) : NULL;
                    if (nm)
                        S_cat_name(sv, nm);
                }
            } else {
                SV *nm = S_group_name(rx, (I32)ARG(o));
                if (nm)
                    S_cat_name(sv, nm);
            }
        }
    } else if (k == GROUPP) {
        S_catf(sv, "%d", (int)ARG(o));
        SV *nm = rx ? S_group_name(rx, (I32)ARG(o)) : NULL;
        if (nm)
            S_cat_name(sv, nm);
    } else if (k == GOSUB) {
        S_catf(sv, "%d[%+d]", (int)ARG(o), (int)ARG2L(o));
    } else if (k == VERB && o->flags == 0) {
        SV *arg = ri && ri->slots && ARG(o) < ri->slots->count ? (SV *)ri->slots->ptrs[ARG(o)] : NULL;
        if (arg) {
            Tarq_sv_catpvn_flags(sv, ":", 1, 0);
            Tarq_sv_catpvn_flags(sv, SvPVX(arg), SvCUR(arg), 0);
        }
    } else if (k == LOGICAL) {
        S_catf(sv, "[%d]", o->flags);
    } else if (k == FOLDCHAR) {
        S_catf(sv, "[0x%lX]", (unsigned long)ARG(o));
    } else if (k == ANYOF) {
        const U8 fl = o->flags;
        if (fl & CLASS_LOCALE)
            Tarq_sv_catpvn_flags(sv, "{loc}", 5, 0);
        if (fl & CLASS_FOLD)
            Tarq_sv_catpvn_flags(sv, "{i}", 3, 0);
        S_catf(sv, "[%s", RE_COLOR(0));
        if (fl & CLASS_INVERT)
            Tarq_sv_catpvn_flags(sv, "^", 1, 0);
        if (S_put_ranges(sv, CLASS_BITMAP(o))) {
            S_catf(sv, "%s][%s", RE_COLOR(1), RE_COLOR(0));
            if (fl & CLASS_INVERT)
                Tarq_sv_catpvn_flags(sv, "^", 1, 0);
        }
        if (fl & CLASS_NAMED) {
            bool any = false;
            for (int i = 0; i < CLASS_NAMED_COUNT; i++) {
                if (CLASS_TEST(CLASS_NAMEDWORD(o), (unsigned)i)) {
                    Tarq_sv_catpvn_flags(sv, S_class_names[i], strlen(S_class_names[i]), 0);
                    any = true;
                }
            }
            if (any) {
                S_catf(sv, "%s][%s", RE_COLOR(1), RE_COLOR(0));
                if (fl & CLASS_INVERT)
                    Tarq_sv_catpvn_flags(sv, "^", 1, 0);
            }
        }
        if (fl & CLASS_WIDE)
            Tarq_sv_catpvn_flags(sv, "{unicode}", 9, 0);
        else if (fl & CLASS_ALL_WIDE)
            Tarq_sv_catpvn_flags(sv, "{unicode_all}", 13, 0);
        SV *lv = NULL;
        SV *sw = rx ? Tarq_regclass_swash(rx, o, false, &lv, NULL) : NULL;
        if (lv && SvPOK(lv)) {
            if (sw) {
                /* characters below 256 the lookup table already holds */
                U8 s[16];
                for (int i = 0; i < 256; i++) {
                    U8 *e = Tarq_uvuni_to_utf8_flags(s, (UV)i, 0);
                    if (Tarq_swash_fetch(sw, s, true)) {
                        for (U8 *q = s; q < e; q++)
                            S_put_byte(sv, *q);
                    }
                }
                Tarq_sv_catpvn_flags(sv, "...", 3, 0);
            }
            const char *t = SvPVX(lv);
            const char *te = t + SvCUR(lv);
            const char *nl = (const char *)memchr(t, '\n', (size_t)(te - t));
            if (nl) {
                SV *rest = Tarq_sv_newmortal();
                Tarq_sv_setpvn(rest, nl + 1, (STRLEN)(te - nl - 1));
                char *q = SvPVX(rest);
                for (STRLEN i = 0; i < SvCUR(rest); i++)
                    if (q[i] == '\n')
                        q[i] = ' ';
                STRLEN rl = SvCUR(rest);
                if (rl && q[rl - 1] == ' ')
                    rl--;
                Tarq_sv_catpvn_flags(sv, q, rl, 0);
            }
        }
        S_catf(sv, "%s]", RE_COLOR(1));
    } else if (k == BRANCHJ && (NODE_OP(o) == IFMATCH || NODE_OP(o) == UNLESSM)) {
        S_catf(sv, "[%d]", -(int)o->flags);
    }
}

/* Prints the names of the set extflags bits after the lead text. */
static void S_regdump_extflags(const char *lead, U32 flags)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    bool set = false;
    for (int bit = 0; bit < 32; bit++) {
        if (flags & (1u << bit)) {
            if (!set && lead)
                TarqIO_printf(err, "%s", lead);
            set = true;
            TarqIO_printf(err, "%s ", TQ_reg_extflags_name[bit]);
        }
    }
    if (lead) {
        if (set)
            TarqIO_printf(err, "\n");
        else
            TarqIO_printf(err, "%s[none-set]\n", lead);
    }
}

/* Prints the nodes from node up to last (or through the first END-kind
 * node when last is NULL); returns the node after the last printed. */
static const regex_node *S_dumpuntil(const REGEXP *rx, const regex_node *start, const regex_node *node,
                                     const regex_node *last, const regex_node *plast, SV *sv, I32 indent,
                                     U32 depth)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    const U32 dbg = S_re_debug_flags();
    U8 op = PSEUDO;
    const regex_node *optstart = NULL;
    if (plast && (!last || plast < last))
        last = plast;
    auto close_run = [&]() {
        if (optstart) {
            if (dbg & RE_TRACE_OPTIMISE)
                TarqIO_printf(err, " (%ld nodes)\n", (long)(node - optstart));
            optstart = NULL;
        }
    };
    while (REG_KIND(op) != END && (!last || node < last)) {
        op = NODE_OP(node);
        if (op == CLOSE || op == WHILEM)
            indent--;
        const regex_node *next = Tarq_regnext((regex_node *)node);
        if (op == OPTIMIZED) {
            if (!optstart && (dbg & RE_TRACE_OPTIMISE)) {
                optstart = node;
            } else {
                node++;
                continue;
            }
        } else {
            close_run();
        }
        Tarq_regprop(rx, sv, node);
        TarqIO_printf(err, "%4ld:%*s%s", (long)(node - start), (int)(2 * indent + 1), "", SvPVX(sv));
        if (op != OPTIMIZED) {
            if (!next)
                TarqIO_printf(err, " (0)");
            else if (REG_KIND(op) == BRANCH && REG_KIND(NODE_OP(next)) != BRANCH)
                TarqIO_printf(err, " (FAIL)");
            else
                TarqIO_printf(err, " (%ld)", (long)(next - start));
            TarqIO_printf(err, "\n");
        }
        const U8 k = REG_KIND(op);
        if (k == BRANCHJ) {
            const regex_node *nnode = next && NODE_OP(next) == LONGJMP ? Tarq_regnext((regex_node *)next) : next;
            if (last && nnode > last)
                nnode = last;
            node = S_dumpuntil(rx, start, node + 2, nnode, last, sv, indent + 1, depth + 1);
        } else if (k == BRANCH) {
            node = S_dumpuntil(rx, start, node + 1, next, last, sv, indent + 1, depth + 1);
        } else if (k == TRIE) {
            const trie_data *trie = S_trie_of(ri_of(rx), node);
            const U32 slot = S_trie_slot_of(ri_of(rx), node);
            const reg_slot_table *tb = ri_of(rx)->slots;
            AV *words = tb && slot + 2 < tb->count ? (AV *)tb->ptrs[slot + 2] : NULL;
            const regex_node *word_end = NULL;
            for (U32 w = 0; trie && w < trie->word_total; w++) {
                SV **tmp = words ? Tarq_av_fetch(words, w, 0) : NULL;
                SV *d = Tarq_sv_newmortal();
                if (tmp)
                    Tarq_pv_pretty(d, SvPVX(*tmp), SvCUR(*tmp), 60, RE_COLOR(0), RE_COLOR(1),
                                   0x6 | (SvUTF8(*tmp) ? 0x100 : 0));
                TarqIO_printf(err, "%*s%s ", (int)(2 * (indent + 3)), "", tmp ? SvPVX(d) : "???");
                if (trie->word_jumps) {
                    const U16 j = trie->word_jumps[w + 1];
                    const regex_node *cont = j ? node + j : next;
                    TarqIO_printf(err, "(%lu)\n", cont ? (unsigned long)(cont - start) : 0UL);
                    if (j) {
                        if (!word_end)
                            word_end = node + trie->word_jumps[0];
                        S_dumpuntil(rx, start, node + j, word_end, NULL, sv, indent + 3, depth + 1);
                        if (REG_KIND(NODE_OP(word_end)) == BRANCH)
                            word_end = Tarq_regnext((regex_node *)word_end);
                    }
                } else {
                    TarqIO_printf(err, "\n");
                }
            }
            node = next ? next : node + 1 + regarglen[op];
            if (last && next > last)
                node = last;
        } else if (op == CURLY) {
            node = S_dumpuntil(rx, start, node + 2, node + 2 + 1, NULL, sv, indent + 1, depth + 1);
        } else if (k == CURLY && op != CURLYX) {
            node = S_dumpuntil(rx, start, node + 2, next, last, sv, indent + 1, depth + 1);
        } else if (op == PLUS || op == STAR) {
            node = S_dumpuntil(rx, start, node + 1, node + 1 + 1, NULL, sv, indent + 1, depth + 1);
        } else if (op == ANYOF) {
            node += (node->flags & CLASS_NAMED_WORD) ? CLASS_NAMED_UNITS : CLASS_UNITS;
        } else if (k == EXACT) {
            node += EXACT_UNITS(STR_LEN(node));
        } else {
            node += 1 + regarglen[op];
        }
        if (op == CURLYX || op == OPEN)
            indent++;
    }
    close_run();
    return node;
}

/* Prints the listing of a program and its summary line. */
void Tarq_regdump(const REGEXP *rx)
{
    const regexp *r = ReANY(rx);
    const reg_program *ri = r->compiled;
    TarqIO *err = Tarq_TarqIO_stderr();
    SV *sv = Tarq_sv_newmortal();
    S_dumpuntil(rx, ri->nodes, ri->nodes + 1, NULL, NULL, sv, 0, 0);
    const substr_hints *h = r->hints;
    if (h && (h->anchored.text || h->anchored.text_utf8)) {
        SV *t = h->anchored.text ? h->anchored.text : h->anchored.text_utf8;
        SV *d = Tarq_sv_newmortal();
        Tarq_pv_pretty(d, SvPVX(t), SvCUR(t) - (SvTAIL(t) ? 1 : 0), 30, RE_COLOR(0), RE_COLOR(1),
                       h->anchored.text ? 0x8003 : 0x8103);
        TarqIO_printf(err, "anchored %s%s%s at %ld ", h->anchored.text ? "" : "utf8 ", SvPVX(d),
                      SvTAIL(t) ? "$" : "", (long)h->anchored.lo_offset);
    }
    if (h && (h->floating.text || h->floating.text_utf8)) {
        SV *t = h->floating.text ? h->floating.text : h->floating.text_utf8;
        SV *d = Tarq_sv_newmortal();
        Tarq_pv_pretty(d, SvPVX(t), SvCUR(t) - (SvTAIL(t) ? 1 : 0), 30, RE_COLOR(0), RE_COLOR(1),
                       h->floating.text ? 0x8003 : 0x8103);
        TarqIO_printf(err, "floating %s%s%s at %ld..%lu ", h->floating.text ? "" : "utf8 ", SvPVX(d),
                      SvTAIL(t) ? "$" : "", (long)h->floating.lo_offset, (unsigned long)h->floating.hi_offset);
    }
    bool check = h && (h->check.text || h->check.text_utf8);
    if (check)
        TarqIO_printf(err, "(checking %s",
                      h->check.text == h->floating.text && h->check.text_utf8 == h->floating.text_utf8
                          ? "floating" : "anchored");
    if (r->extflags & RXf_NOSCAN)
        TarqIO_printf(err, " noscan");
    if (r->extflags & RXf_CHECK_ALL)
        TarqIO_printf(err, " isall");
    if (check)
        TarqIO_printf(err, ") ");
    if (ri->stclass) {
        Tarq_regprop(rx, sv, ri->stclass);
        TarqIO_printf(err, "stclass %s ", SvPVX(sv));
    }
    if (r->extflags & RXf_ANCH) {
        TarqIO_printf(err, "anchored");
        if (r->extflags & RXf_ANCH_BOL)
            TarqIO_printf(err, "(BOL)");
        if (r->extflags & RXf_ANCH_MBOL)
            TarqIO_printf(err, "(MBOL)");
        if (r->extflags & RXf_ANCH_SBOL)
            TarqIO_printf(err, "(SBOL)");
        if (r->extflags & RXf_ANCH_GPOS)
            TarqIO_printf(err, "(GPOS)");
        TarqIO_printf(err, " ");
    }
    if (r->extflags & RXf_GPOS_SEEN)
        TarqIO_printf(err, "GPOS:%lu ", (unsigned long)r->gpos_offset);
    if (r->engine_flags & ENGf_PLUS)
        TarqIO_printf(err, "plus ");
    if (r->engine_flags & ENGf_IMPLICIT)
        TarqIO_printf(err, "implicit ");
    TarqIO_printf(err, "minlen %ld ", (long)r->minlen);
    if (r->extflags & RXf_EVAL_SEEN)
        TarqIO_printf(err, "with eval ");
    TarqIO_printf(err, "\n");
    if (S_re_debug_flags() & RE_TRACE_FLAGS)
        S_regdump_extflags("r->extflags: ", r->extflags);
}
#else
/* The built-in engine carries no listing: its description and dump
 * entries are empty. */
void Tarq_regprop(const REGEXP *rx, SV *sv, const regex_node *o)
{
    (void)rx;
    (void)o;
    Tarq_sv_setpvn(sv, "", 0);
}
void Tarq_regdump(const REGEXP *rx) { (void)rx; }
#endif

/* ---- the engine table ---------------------------------------------------------- */

#ifdef TARQ_RE_DEBUG
const reg_engine my_reg_engine = {
#else
TQ_API const reg_engine TQ_core_reg_engine = {
#endif
    .compile = Tarq_re_compile,
    .exec = Tarq_regexec_flags,
    .intuit_start = Tarq_re_intuit_start,
    .intuit_string = Tarq_re_intuit_string,
    .free = Tarq_regfree_internal,
    .numbered_buff_fetch = Tarq_reg_numbered_buff_fetch,
    .numbered_buff_store = Tarq_reg_numbered_buff_store,
    .numbered_buff_length = Tarq_reg_numbered_buff_length,
    .named_buff = Tarq_reg_named_buff,
    .named_buff_iter = Tarq_reg_named_buff_iter,
    .qr_package = Tarq_reg_qr_package,
};

/* ---- the interpreter side of the engine interface --------------------------------- */

#ifndef TARQ_RE_DEBUG
const char *TQ_colors[6];
U8 TQ_colorset;
regex_node TQ_regdummy;
I32 TQ_reginterp_cnt;

/* Compiles a pattern with the engine the lexical hint "regcomp" names, or
 * with the built-in engine.  Returns a new REGEXP.  Can die. */
REGEXP *Tarq_pregcomp(SV *pattern, U32 flags)
{
    const reg_engine *eng = &TQ_core_reg_engine;
    SV *hint = S_regcomp_hint();
    if (hint && SvIOK(hint) && SvIVX(hint))
        eng = INT2PTR(const reg_engine *, SvIVX(hint));
    return eng->compile(pattern, flags);
}

/* Makes ret (a new REGEXP when NULL) a light copy of rx: it shares rx's
 * text, program and substrings, holds one reference to rx, and has its
 * own capture offsets and substring record.  Returns ret.  Can die. */
REGEXP *Tarq_reg_temp_copy(REGEXP *ret, REGEXP *rx)
{
    regexp *r = ReANY(rx);
    const size_t n = (size_t)r->ncaptures + 1;
    if (!ret)
        ret = Tarq_newSV_type(SVt_REGEXP);
    regexp *rr = ReANY(ret);
    SvREFCNT_inc(rx);
    /* The copy shares the wrapped text; its LEN of 0 means it never frees it. */
    SvPV_set(ret, SvPVX(rx));
    SvFLAGS(ret) |= SvFLAGS(rx) & (SVf_POK | SVp_POK | SVf_UTF8);
    memcpy(&rr->xpv_cur, &r->xpv_cur, sizeof(regexp) - offsetof(regexp, xpv_cur));
    SvLEN_set(ret, 0);
    rr->xmg_stash = NULL;
    rr->xmg_u.xmg_magic = NULL;
    rr->offs = (regexp_paren_pair *)Tarq_safesyscalloc(n, sizeof(regexp_paren_pair));
    memcpy(rr->offs, r->offs, n * sizeof(regexp_paren_pair));
    if (r->hints) {
        rr->hints = (substr_hints *)Tarq_safesysmalloc(sizeof(substr_hints));
        *rr->hints = *r->hints;
        SvREFCNT_inc(rr->hints->anchored.text);
        SvREFCNT_inc(rr->hints->anchored.text_utf8);
        SvREFCNT_inc(rr->hints->floating.text);
        SvREFCNT_inc(rr->hints->floating.text_utf8);
    }
    rr->extflags &= ~RXf_COPY_DONE;
    rr->subbeg = NULL;
    rr->sublen = 0;
    rr->copy_of = rx;
    return ret;
}

/* Drops one reference to a pattern. */
void Tarq_pregfree(REGEXP *rx) { Tarq_sv_free(rx); }

/* Frees a REGEXP body: a light copy drops its pattern of origin, any
 * other releases its program through its engine and drops its name hash;
 * then the substring record, a private subject copy and the offsets. */
void Tarq_pregfree2(REGEXP *rx)
{
    regexp *r = ReANY(rx);
    if (r->copy_of) {
        REGEXP *mother = r->copy_of;
        r->copy_of = NULL;
        Tarq_sv_free(mother);
    } else {
        if (r->engine_table && r->compiled)
            r->engine_table->free(rx);
        HV *names = RXp_PAREN_NAMES(r);
        RXp_PAREN_NAMES_set(r, NULL);
        Tarq_sv_free((SV *)names);
    }
    if (r->hints) {
        Tarq_sv_free(r->hints->anchored.text);
        Tarq_sv_free(r->hints->anchored.text_utf8);
        Tarq_sv_free(r->hints->floating.text);
        Tarq_sv_free(r->hints->floating.text_utf8);
        Tarq_safesysfree(r->hints);
        r->hints = NULL;
    }
    if (r->extflags & RXf_COPY_DONE) {
        Tarq_safesysfree(r->subbeg);
        r->extflags &= ~RXf_COPY_DONE;
    }
    r->subbeg = NULL;
    Tarq_safesysfree(r->offs);
    r->offs = NULL;
}

/* The next node of a program, or NULL. */
regex_node *Tarq_regnext(regex_node *p)
{
    if (!p)
        return NULL;
    SSize_t offset = reg_off_by_arg[p->type] ? (SSize_t)ARG(p) : (SSize_t)p->next;
    if (offset == 0)
        return NULL;
    return p + offset;
}

/* Does the text start with a braced quantifier {n}, {n,} or {n,m}? */
bool Tarq_regcurly(const char *s)
{
    if (*s++ != '{')
        return false;
    if (!S_is_digit(*s))
        return false;
    while (S_is_digit(*s))
        s++;
    if (*s == ',') {
        s++;
        while (S_is_digit(*s))
            s++;
    }
    return *s == '}';
}

/* Sets the six trace colours from TARQ_RE_COLORS (tab-separated, missing
 * fields empty) or to empty strings. */
void Tarq_reginitcolors(void)
{
    static char *copy = NULL;
    const char *s = getenv("TARQ_RE_COLORS");
    for (int i = 0; i < 6; i++)
        TQ_colors[i] = "";
    if (s) {
        Tarq_safesysfree(copy);
        copy = Tarq_savepvn(s, strlen(s));
        char *t = copy;
        for (int i = 0; i < 6; i++) {
            TQ_colors[i] = t;
            char *tab = strchr(t, '\t');
            if (!tab) {
                t += strlen(t);
            } else {
                *tab = '\0';
                t = tab + 1;
            }
        }
    }
    TQ_colorset = 1;
}

/* The Unicode lookup table of a class node (borrowed), made from its
 * definition when missing and doinit is true.  Can die (table loading). */
SV *Tarq_regclass_swash(const REGEXP *prog, const regex_node *node, bool doinit, SV **listsvp, SV **altsvp)
{
    SV *sw = NULL, *si = NULL, *alt = NULL;
    const reg_program *ri = prog ? ReANY(prog)->compiled : NULL;
    if (ri && ri->slots) {
        U32 n = ARG(node);
        if (n < ri->slots->count && ri->slots->kinds[n] == 's' && ri->slots->ptrs[n]) {
            AV *av = (AV *)SvRV((SV *)ri->slots->ptrs[n]);
            SV **ary = AvARRAY(av);
            SSize_t fill = AvFILLp(av);
            si = fill >= 0 ? ary[0] : NULL;
            if (fill >= 1 && ary[1] && SvROK(ary[1]))
                sw = ary[1];
            if (fill >= 2 && ary[2] && SvTYPE(ary[2]) == SVt_PVAV)
                alt = ary[2];
            if (!sw && doinit && si && si != &TQ_sv_undef) {
                sw = Tarq_swash_init("utf8", "", si, 1, 0);
                Tarq_av_store(av, 1, sw);
            }
        }
    }
    if (listsvp)
        *listsvp = si;
    if (altsvp)
        *altsvp = alt;
    return sw;
}

/* The built-in engine's match with the copy flag unless nosave. */
I32 Tarq_pregexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, SSize_t minend, SV *screamer,
                  U32 nosave)
{
    return Tarq_regexec_flags(rx, stringarg, strend, strbeg, minend, screamer, NULL, nosave ? 0 : 1);
}
#endif
