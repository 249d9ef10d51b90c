/* Formats: the formline op with its picture compiler, and write.
 *
 * A picture is compiled once into a program of 32-bit words that lives in
 * the picture value's own buffer, behind its text (the text, its NUL,
 * filler up to a 4-byte boundary, then the words); the value carries 'f'
 * magic and the compiled flag, and an assignment to it removes both.  The
 * formline op interprets the program against its arguments and appends the
 * result to the accumulator TQ_formtarget ($^A), whose LINES slot counts
 * the lines it holds.  A "~~" line is repeated by returning to the op's
 * first child, so that its arguments are evaluated again.
 *
 * write runs a format's body (a sequence of formline ops ended by
 * leavewrite) in a format context; leavewrite decides whether the record
 * fits the page, runs the top-of-page format when it does not, and prints
 * the accumulated text to the handle. */
#include "tarq/tarq.h"
#include "doio.h"
#include "op.h"
#include "pp.h"
#include "sv_internal.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* The accumulators: the one formline appends to, the one of body formats
 * and the one of top-of-page formats. */
SV *TQ_formtarget;
SV *TQ_toptarget;

namespace {

/* The words of a compiled picture.  Those marked take the next word as
 * their argument. */
enum : U32 {
    FMT_END = 0,
    FMT_LINE_START = 1,
    FMT_LITERAL = 2,   /* byte count */
    FMT_SKIP = 3,      /* byte count */
    FMT_FETCH = 4,     /* field width */
    FMT_CHECK_NEWLINE = 5,
    FMT_CHECK_CHOP = 6,
    FMT_SPACE = 7,
    FMT_HALF_SPACE = 8,
    FMT_ITEM = 9,
    FMT_CHOP = 10,
    FMT_LINE_GLOB = 11,
    FMT_DECIMAL = 12,  /* numeric argument */
    FMT_NEWLINE = 13,
    FMT_BLANK = 14,    /* repeat distance */
    FMT_MORE = 15,
    FMT_ZERO_DECIMAL = 16, /* numeric argument */
    FMT_LINE_SINGLE = 17,
};

/* The numeric argument: digits after the point in the low byte, whether
 * the field has a point, whether it was written with "^". */
constexpr U32 FMT_NUM_DIGITS = 0xff;
constexpr U32 FMT_NUM_POINT = 256;
constexpr U32 FMT_NUM_CHOP = 512;

/* The compiled flag of a picture value. */
constexpr U32 SVpfm_COMPILED = 0x80000000u;

/* Statement hints read here. */
constexpr U32 HINT_LOCALE = 0x4;
constexpr U32 HINT_BYTES = 0x8;

/* The longest run of literal or skipped bytes one word pair holds. */
constexpr STRLEN FMT_MAX_RUN = 0xffffffffu;

/* How many passes in a row a repeated line may make with arguments that
 * have not changed before the repeat is taken to be endless. */
constexpr U32 FMT_MAX_IDLE_REPEATS = 100000;

} // namespace

/* --------------------------------------------------------------- helpers */

static inline U32 S_hints() { return TQ_curcop ? TQ_curcop->hints : 0; }

/* The white space a "^" field breaks at and skips. */
static inline bool S_is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/* Where the program of a picture of len bytes starts in its buffer. */
static inline STRLEN S_prog_offset(STRLEN len) { return len + (4 - len % 4); }

/* The program is read and written through memcpy: a buffer that was cut
 * from the front (sv_chop) need not be aligned. */
static inline U32 S_word(const char *p)
{
    U32 w;
    memcpy(&w, p, sizeof w);
    return w;
}

/* The last word of a program: a mark of the text length it was built
 * for. */
static inline U32 S_prog_tag(STRLEN len) { return (U32)len ^ 0x464d5450u; }

/* Bounded UTF-8 steps: the byte position after n characters of [s, e),
 * and the number of characters in [s, e).  A sequence cut off by e counts
 * as one character ending at e. */
static const char *S_utf8_skip(const char *s, const char *e, STRLEN n)
{
    while (n-- && s < e) {
        const STRLEN k = UTF8SKIP(s);
        s = (STRLEN)(e - s) < k ? e : s + k;
    }
    return s;
}

static STRLEN S_utf8_count(const char *s, const char *e)
{
    STRLEN n = 0;
    while (s < e) {
        const STRLEN k = UTF8SKIP(s);
        s = (STRLEN)(e - s) < k ? e : s + k;
        n++;
    }
    return n;
}

/* How many bytes copying [s, e) into a UTF-8 buffer takes. */
static STRLEN S_upgraded_len(const char *s, const char *e)
{
    STRLEN n = (STRLEN)(e - s);
    for (; s < e; s++)
        if (!UTF8_IS_INVARIANT(*s))
            n++;
    return n;
}

/* Copies the bytes [s, e) as UTF-8 to d, control characters as spaces
 * when blank_controls; returns the end of the copy. */
static char *S_copy_upgraded(char *d, const char *s, const char *e, bool blank_controls)
{
    for (; s < e; s++) {
        const U8 c = (U8)*s;
        if (UTF8_IS_INVARIANT(c)) {
            *d++ = (blank_controls && c < 32) ? ' ' : (char)c;
        } else {
            *d++ = (char)(0xc0 | (c >> 6));
            *d++ = (char)(0x80 | (c & 0x3f));
        }
    }
    return d;
}

/* ------------------------------------------------------- the compiler */

/* Whether value v (a double) does not fit a numeric field of the given
 * width and numeric argument. */
static bool S_num_overflow(NV value, U32 fldsize, U32 frcsize)
{
    const bool point = (frcsize & FMT_NUM_POINT) != 0;
    const int frac = (int)(frcsize & FMT_NUM_DIGITS);
    long intsize = (long)fldsize - (value < 0 ? 1 : 0) - (point ? 1 : 0) - frac;
    if (intsize < 0)
        intsize = 0;
    const NV pwr = pow(10.0, (NV)intsize);
    const NV eps = 0.5 * pow(10.0, -(NV)frac);
    if (value >= 0)
        return value + eps >= pwr;
    return value - eps <= -pwr;
}

/* Appends a word pair (code, count) for a run of count bytes, split into
 * pieces that fit a word. */
static U32 *S_emit_run(U32 *fpc, U32 code, STRLEN count)
{
    while (count) {
        const STRLEN piece = count > FMT_MAX_RUN ? FMT_MAX_RUN : count;
        *fpc++ = code;
        *fpc++ = (U32)piece;
        count -= piece;
    }
    return fpc;
}

/* What compiling a picture found. */
enum class parse_result { ok, empty, endless };

/* Compiles the picture value sv: its program goes behind its text, the
 * 'f' magic and the compiled flag on.  Tildes in the text become spaces.
 * An empty picture is left alone; a picture that repeats a line and has a
 * plain numeric field is compiled but reported (a number always prints,
 * so such a line would never stop).  Can die only in the value's get
 * magic or string conversion. */
static parse_result S_doparseform(SV *sv)
{
    STRLEN len;
    char *s = SvPV_force(sv, len);
    if (!len)
        return parse_result::empty;
    char *const send = s + len;

    /* Every field takes at most 10 words and every line end 9; runs longer
     * than a word holds take one more pair per piece. */
    STRLEN maxops = 12;
    for (const char *p = s; p <= send; p++)
        if (*p == '\n' || *p == '@' || *p == '^')
            maxops += 10;
    maxops += 4 * (len / FMT_MAX_RUN + 1);
    U32 *fops;
    Newx(fops, maxops, U32);
    U32 *fpc = fops;
    U32 *linepc = fpc;
    *fpc++ = FMT_LINE_START;

    char *base = s;          /* the start of the pending literal */
    STRLEN skipspaces = 0;   /* blanks since the last other character */
    bool noblank = false;    /* the line has a "~" */
    bool repeat = false;     /* the line has "~~" */
    bool anyrepeat = false;
    bool postspace = false;  /* a field before wants its padding */
    bool unchopnum = false;  /* a numeric field written with "@" */

    while (s <= send) {
        const char c = *s++;
        switch (c) {
        default:
            skipspaces = 0;
            continue;
        case '~':
            if (*s == '~') {
                repeat = anyrepeat = true;
                *s = ' ';
            }
            noblank = true;
            s[-1] = ' ';
            [[fallthrough]];
        case ' ':
        case '\t':
            skipspaces++;
            continue;
        case '\0':
            if (s <= send) {
                skipspaces = 0;
                continue;
            }
            [[fallthrough]];
        case '\n': {
            const bool at_end = c == '\0';
            const STRLEN lit = (STRLEN)(s - 1 - base) - skipspaces;
            if (lit) {
                if (postspace)
                    *fpc++ = FMT_SPACE;
                fpc = S_emit_run(fpc, FMT_LITERAL, lit);
            }
            postspace = false;
            if (at_end)
                skipspaces++;
            fpc = S_emit_run(fpc, FMT_SKIP, skipspaces);
            skipspaces = 0;
            if (!at_end)
                *fpc++ = FMT_NEWLINE;
            if (noblank) {
                *fpc++ = FMT_BLANK;
                *fpc = repeat ? (U32)(fpc - linepc + 1) : 0;
                fpc++;
            }
            base = s;
            if (s < send) {
                linepc = fpc;
                *fpc++ = FMT_LINE_START;
                noblank = repeat = false;
            } else if (!at_end) {
                /* The picture ends with this newline: its terminator is no
                 * line of its own (a "~" must not blank the line twice). */
                s++;
            }
            continue;
        }
        case '@':
        case '^': {
            const bool ischop = c == '^';
            if (postspace) {
                *fpc++ = FMT_SPACE;
                postspace = false;
            }
            char *const field = s - 1;
            if (field > base)
                fpc = S_emit_run(fpc, FMT_LITERAL, (STRLEN)(field - base));
            if (*s == '*') {
                s++;
                *fpc++ = FMT_FETCH;
                *fpc++ = 2;
                if (ischop) {
                    *fpc++ = FMT_LINE_SINGLE;
                    *fpc++ = FMT_CHOP;
                } else {
                    *fpc++ = FMT_LINE_GLOB;
                }
            } else if (*s == '#' || (*s == '.' && s[1] == '#') || (*s == '0' && s[1] == '#')) {
                const bool zero = *s == '0';
                if (zero)
                    s++;
                U32 arg = ischop ? FMT_NUM_CHOP : 0;
                if (!ischop)
                    unchopnum = true;
                while (*s == '#')
                    s++;
                if (*s == '.') {
                    const char *const frac = ++s;
                    while (*s == '#')
                        s++;
                    const STRLEN digits = (STRLEN)(s - frac);
                    arg |= FMT_NUM_POINT | (U32)(digits > FMT_NUM_DIGITS ? FMT_NUM_DIGITS : digits);
                }
                *fpc++ = FMT_FETCH;
                *fpc++ = (U32)(s - field);
                *fpc++ = zero ? FMT_ZERO_DECIMAL : FMT_DECIMAL;
                *fpc++ = arg;
            } else {
                char kind = '<';
                if (*s == '>' || *s == '|' || *s == '<') {
                    kind = *s;
                    while (*s == kind)
                        s++;
                }
                const bool more = s[0] == '.' && s[1] == '.' && s[2] == '.';
                if (more)
                    s += 3;
                *fpc++ = FMT_FETCH;
                *fpc++ = (U32)(s - field);
                *fpc++ = ischop ? FMT_CHECK_CHOP : FMT_CHECK_NEWLINE;
                if (kind == '>')
                    *fpc++ = FMT_SPACE;
                else if (kind == '|')
                    *fpc++ = FMT_HALF_SPACE;
                postspace = kind != '>';
                *fpc++ = FMT_ITEM;
                if (more)
                    *fpc++ = FMT_MORE;
                if (ischop)
                    *fpc++ = FMT_CHOP;
            }
            base = s;
            skipspaces = 0;
            continue;
        }
        }
    }
    *fpc++ = FMT_END;
    /* The text length the program was built for closes it: a text whose
     * length changed without the magic noticing is compiled again. */
    *fpc++ = S_prog_tag(len);

    const STRLEN words = (STRLEN)(fpc - fops);
    if (!Tarq_mg_find(sv, 'f'))
        Tarq_sv_magic(sv, NULL, 'f', NULL, 0);
    MAGIC *const mg = Tarq_mg_find(sv, 'f');
    /* The word count tells a later run how much of the buffer is ours. */
    mg->mg_len = (I32)(words > 0x7fffffff ? 0x7fffffff : words);
    const STRLEN off = S_prog_offset(len);
    char *const buf = SvGROW(sv, off + 4 * words + 4);
    memset(buf + len, 0, off - len);
    memcpy(buf + off, fops, 4 * words);
    Safefree(fops);
    SvFLAGS(sv) |= SVpfm_COMPILED;
    return unchopnum && anyrepeat ? parse_result::endless : parse_result::ok;
}

/* The program of picture sv when it is compiled and its buffer holds all
 * of it, else NULL. */
static const char *S_program(SV *sv)
{
    if (!(SvFLAGS(sv) & SVpfm_COMPILED) || !SvPOKp(sv))
        return NULL;
    const MAGIC *const mg = Tarq_mg_find(sv, 'f');
    if (!mg || mg->mg_len <= 0)
        return NULL;
    const STRLEN off = S_prog_offset(SvCUR(sv));
    const STRLEN words = (STRLEN)mg->mg_len;
    if (words < 2 || SvLEN(sv) < off + 4 * words)
        return NULL;
    const char *const prog = SvPVX(sv) + off;
    if (S_word(prog + 4 * (words - 1)) != S_prog_tag(SvCUR(sv)) || S_word(prog + 4 * (words - 2)) != FMT_END)
        return NULL;
    return prog;
}

/* ------------------------------------------------------ the interpreter */

namespace {
/* The state of one run of a picture that outlives a repeated line's
 * re-evaluation of its arguments: which op repeats, the fingerprints of
 * its arguments at the start and at the end of the last pass and how
 * many passes in a row left them unchanged. */
struct repeat_state {
    const OP *op;
    U64 fingerprint;
    U64 entry;         /* at the start of the last pass, */
    bool entry_plain;  /* when that was taken and nothing had get magic */
    U32 idle;
    STRLEN start; /* the accumulator's length before the first pass */
    IV start_lines;
    const SV *target;  /* the accumulator the passes write to */
    STRLEN expect_cur; /* and its length when the last pass ended */
};
} // namespace
static repeat_state S_repeat;

/* A fingerprint of the argument values in (mark, sp], read without
 * magic; *magic (when given) tells whether any has get magic. */
static U64 S_args_fingerprint(SV **mark, SV **sp, bool *magic = NULL)
{
    U64 h = 14695981039346656037ull;
    auto mix = [&h](const void *p, size_t n) {
        const unsigned char *b = (const unsigned char *)p;
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    for (SV **p = mark + 1; p <= sp; p++) {
        SV *const sv = *p;
        const U32 f = SvFLAGS(sv);
        if (f & SVf_POK)
            mix(SvPVX_const(sv), SvCUR(sv));
        else if (f & SVf_IOK)
            mix(&SvIVX(sv), sizeof(IV));
        else if (f & SVf_NOK)
            mix(&SvNVX(sv), sizeof(NV));
        else if (f & SVf_ROK)
            mix(&SvRV(sv), sizeof(SV *));
        const unsigned char sep = (unsigned char)(0x80 | (f & 0x7f));
        mix(&sep, 1);
        if (magic && (f & SVs_GMG))
            *magic = true;
    }
    return h;
}

/* Makes room for n more bytes at offset to of the accumulator; returns
 * its (possibly moved) buffer.  It grows with spare room, as appends do:
 * the passes of a repeated line, and the runs of a loop of formline
 * calls, each add a little to a long accumulator. */
static inline char *S_room(SV *fmt, STRLEN to, STRLEN n)
{
    if (n > SV_GROW_MAX - 1 - to)
        Tarq_croak_memory_wrap();
    const STRLEN want = to + n + 1;
    return want <= SvLEN(fmt) ? SvPVX(fmt) : Tarq_sv_grow(fmt, Tarq_sv_grow_spare(to, want));
}

/* Turns a byte accumulator into UTF-8, keeping the offsets to (output end)
 * and *linemark (line start) on the same characters. */
static void S_upgrade_target(SV *fmt, STRLEN *to, STRLEN *linemark)
{
    const char *const b = SvPVX(fmt);
    *linemark = S_upgraded_len(b, b + *linemark);
    SvCUR_set(fmt, *to);
    *SvEND(fmt) = '\0';
    Tarq_sv_utf8_upgrade(fmt);
    *to = SvCUR(fmt);
}

/* Appends the bytes [s, s+n) of the picture or of an item to the
 * accumulator at *to, converting between byte and UTF-8 forms as needed;
 * blank_controls turns bytes 0-31 into spaces. */
static void S_append(SV *fmt, STRLEN *to, STRLEN *linemark, bool *targ_utf8, const char *s, STRLEN n,
                     bool src_utf8, bool blank_controls)
{
    if (src_utf8 && !*targ_utf8) {
        S_upgrade_target(fmt, to, linemark);
        *targ_utf8 = true;
    }
    if (*targ_utf8 && !src_utf8) {
        char *const b = S_room(fmt, *to, S_upgraded_len(s, s + n));
        *to = (STRLEN)(S_copy_upgraded(b + *to, s, s + n, blank_controls) - b);
        return;
    }
    char *const b = S_room(fmt, *to, n);
    char *d = b + *to;
    if (blank_controls) {
        for (STRLEN i = 0; i < n; i++) {
            const U8 c = (U8)s[i];
            d[i] = c < 32 ? ' ' : (char)c;
        }
    } else {
        memcpy(d, s, n);
    }
    *to += n;
}

/* Writes n spaces (n may be negative: nothing). */
static inline void S_spaces(SV *fmt, STRLEN *to, IV n)
{
    if (n <= 0)
        return;
    char *const b = S_room(fmt, *to, (STRLEN)n);
    memset(b + *to, ' ', (size_t)n);
    *to += (STRLEN)n;
}

/* Ends a run: the accumulator's length, UTF-8 flag and line count. */
static void S_finish_target(SV *fmt, STRLEN to, bool targ_utf8, IV lines)
{
    (void)S_room(fmt, to, 0);
    SvCUR_set(fmt, to);
    *SvEND(fmt) = '\0';
    if (targ_utf8)
        SvUTF8_on(fmt);
    FmLINES(fmt) += lines;
}

/* Dies when the picture's buffer changed under a run (its program would
 * no longer be there). */
static void S_check_picture(SV *form, const char *pic)
{
    if (SvPVX(form) != pic || !(SvFLAGS(form) & SVpfm_COMPILED))
        Tarq_croak("Format picture changed while formatting");
}

/* Creates the accumulators (once). */
static void S_init_targets(void)
{
    if (!TQ_bodytarget) {
        TQ_bodytarget = Tarq_newSV_type(SVt_PVFM);
        Tarq_sv_setpvn(TQ_bodytarget, "", 0);
    }
    if (!TQ_toptarget) {
        TQ_toptarget = Tarq_newSV_type(SVt_PVFM);
        Tarq_sv_setpvn(TQ_toptarget, "", 0);
    }
    if (!TQ_formtarget)
        TQ_formtarget = TQ_bodytarget;
}

OP *Tarq_pp_formline(OP *op)
{
    dSP;
    dMARK;
    dORIGMARK;
    (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* an item's FETCH or "" could free the others */
    SV *form = *++mark;
    const bool bytes = (S_hints() & HINT_BYTES) != 0;
    bool chopspace = strchr(TQ_chopset, ' ') != NULL;

    /* A picture whose value comes from get magic is compiled afresh on
     * every run, as a copy: its buffer is not ours to keep a program in. */
    PUTBACK;
    if (SvGMAGICAL(form) || form == &TQ_sv_undef || form == &TQ_sv_no || form == &TQ_sv_yes)
        form = Tarq_sv_mortalcopy(form);
    if (!S_program(form)) {
        const bool ro = SvREADONLY(form);
        if (ro)
            SvREADONLY_off(form);
        const parse_result r = S_doparseform(form);
        if (ro)
            SvREADONLY_on(form);
        if (r == parse_result::empty)
            Tarq_croak("Null picture in formline");
        if (r == parse_result::endless)
            Tarq_croak("Repeated format line will never terminate (~~ and @#)");
    }
    SPAGAIN;

    S_init_targets();
    SV *const fmt = TQ_formtarget;
    STRLEN fmtlen;
    (void)SvPV_force(fmt, fmtlen);
    /* Only the string counts; the integer slot is the line count. */
    SvFLAGS(fmt) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
    bool targ_utf8 = SvUTF8(fmt) && !bytes;
    const bool pic_utf8 = SvUTF8(form) && !bytes;
    const char *const pic = SvPVX(form);
    const char *f = pic;                 /* picture position */
    const char *fpc = S_program(form);   /* program position */
    STRLEN to = SvCUR(fmt);              /* output offset */
    const STRLEN runstart = to;
    /* A run that does not continue the last pass of a repeated line (one
     * that died half-way leaves its record behind) starts afresh. */
    if (S_repeat.op && (S_repeat.op != TQ_op || S_repeat.target != fmt || S_repeat.expect_cur != to))
        S_repeat.op = NULL;
    /* A pass of a repeated line takes the arguments as they came: one
     * that chops and finds them as the last pass found them (an
     * assignment among them undoes each chop) makes no progress either. */
    U64 entry_print = 0;
    bool entry_plain = false;
    if (S_repeat.op) {
        bool magic = false;
        entry_print = S_args_fingerprint(TQ_stack_base + origmark, sp, &magic);
        entry_plain = !magic;
    }
    STRLEN linemark = to;                /* offset of the line start */
    IV lines = 0;
    bool gotsome = false;

    /* The current field. */
    U32 fieldsize = 0;
    SV *sv = &TQ_sv_no;
    const char *item = "";     /* the measured item's text */
    const char *itemend = item; /* and its end */
    STRLEN itemsize = 0;       /* its width in characters */
    STRLEN itembytes = 0;      /* and in bytes */
    bool item_utf8 = false;
    const char *chophere = NULL;
    bool chopped = false;      /* a "^" field removed text in this run */

    for (;;) {
        const U32 op = S_word(fpc);
        fpc += 4;
        switch (op) {
        case FMT_LINE_START:
            linemark = to;
            lines++;
            gotsome = false;
            break;

        case FMT_LITERAL: {
            const U32 n = S_word(fpc);
            fpc += 4;
            S_append(fmt, &to, &linemark, &targ_utf8, f, n, pic_utf8, false);
            f += n;
            break;
        }

        case FMT_SKIP:
            f += S_word(fpc);
            fpc += 4;
            break;

        case FMT_FETCH:
            fieldsize = S_word(fpc);
            fpc += 4;
            f += fieldsize;
            if (mark < sp) {
                sv = *++mark;
            } else {
                sv = &TQ_sv_no;
                PUTBACK;
                Tarq_ck_warner(packWARN(WARN_SYNTAX), "Not enough format arguments");
                SPAGAIN;
            }
            break;

        case FMT_CHECK_NEWLINE: {
            STRLEN len;
            PUTBACK;
            item = SvPV_const(sv, len);
            S_check_picture(form, pic);
            SPAGAIN;
            item_utf8 = SvUTF8(sv) && !bytes;
            const char *const iend = itemend = item + len;
            /* Measure up to the field's width; a newline ends the item. */
            const char *const wend = item_utf8 ? S_utf8_skip(item, iend, fieldsize)
                                               : item + (len < fieldsize ? len : fieldsize);
            const char *s = item;
            while (s < wend) {
                const U8 c = (U8)*s;
                if (c == '\n')
                    break;
                if (c > 31)
                    gotsome = true;
                s++;
            }
            itembytes = (STRLEN)(s - item);
            itemsize = item_utf8 ? S_utf8_count(item, s) : itembytes;
            chophere = wend;
            break;
        }

        case FMT_CHECK_CHOP: {
            STRLEN len;
            PUTBACK;
            item = SvPV_const(sv, len);
            S_check_picture(form, pic);
            SPAGAIN;
            item_utf8 = SvUTF8(sv) && !bytes;
            const char *const iend = itemend = item + len;
            const STRLEN chars = item_utf8 ? S_utf8_count(item, iend) : len;
            const char *s = item;
            if (chars <= fieldsize) {
                /* It fits: all of it, up to a carriage return. */
                chophere = iend;
                for (; s < iend; s++) {
                    if (*s == '\r') {
                        chophere = s;
                        break;
                    }
                    if ((U8)*s > 31)
                        gotsome = true;
                }
                itembytes = (STRLEN)(s - item);
            } else {
                /* Too long: break at the last break character within the
                 * field, or just after it when it is white space. */
                const char *const wend = item_utf8 ? S_utf8_skip(item, iend, fieldsize) : item + fieldsize;
                chophere = wend;
                while (s < wend || (s == wend && s < iend && S_is_space(*s))) {
                    if (S_is_space(*s)) {
                        if (chopspace)
                            chophere = s;
                        if (*s == '\r')
                            break;
                    } else {
                        if ((U8)*s > 31)
                            gotsome = true;
                        if (*s && strchr(TQ_chopset, *s))
                            chophere = s + 1;
                    }
                    s++;
                }
                itembytes = (STRLEN)(chophere - item);
            }
            itemsize = item_utf8 ? S_utf8_count(item, item + itembytes) : itembytes;
            break;
        }

        case FMT_SPACE: {
            const IV arg = (IV)fieldsize - (IV)itemsize;
            if (arg) {
                fieldsize = (U32)((IV)fieldsize - arg);
                S_spaces(fmt, &to, arg);
            }
            break;
        }

        case FMT_HALF_SPACE: {
            const IV arg = ((IV)fieldsize - (IV)itemsize) / 2;
            if (arg) {
                fieldsize = (U32)((IV)fieldsize - arg);
                S_spaces(fmt, &to, arg);
            }
            break;
        }

        case FMT_ITEM:
            S_append(fmt, &to, &linemark, &targ_utf8, item, itembytes, item_utf8, true);
            break;

        case FMT_CHOP: {
            const char *s = chophere;
            if (chopspace)
                while (s < itemend && S_is_space(*s))
                    s++;
            if (s > item) {
                PUTBACK;
                if (SvPOKp(sv) && item == SvPVX_const(sv) && !SvGMAGICAL(sv)) {
                    Tarq_sv_chop(sv, s);
                } else {
                    /* The text came from elsewhere (a reference, overloading,
                     * magic): the rest replaces the value. */
                    SV *const rest = Tarq_sv_2mortal(Tarq_newSVpvn(s, (STRLEN)(itemend - s)));
                    if (item_utf8)
                        SvUTF8_on(rest);
                    Tarq_sv_setsv_flags(sv, rest, 0);
                }
                SvSETMAGIC(sv);
                S_check_picture(form, pic);
                SPAGAIN;
                chopped = true;
            }
            break;
        }

        case FMT_LINE_SINGLE:
        case FMT_LINE_GLOB: {
            const bool single = op == FMT_LINE_SINGLE;
            if (single)
                chopspace = false;
            STRLEN len;
            PUTBACK;
            item = SvPV_const(sv, len);
            S_check_picture(form, pic);
            SPAGAIN;
            item_utf8 = SvUTF8(sv) && !bytes;
            const char *const iend = itemend = item + len;
            const char *cend = iend; /* the end of what is copied */
            if (single) {
                const char *const nl = (const char *)memchr(item, '\n', len);
                if (nl) {
                    cend = nl;
                    chophere = nl + 1;
                } else {
                    chophere = iend;
                }
            } else {
                chophere = iend;
                if (cend > item && cend[-1] == '\n')
                    cend--;
            }
            if (chophere > item)
                gotsome = true;
            for (const char *s = item; s < cend; s++)
                if (*s == '\n')
                    lines++;
            S_append(fmt, &to, &linemark, &targ_utf8, item, (STRLEN)(cend - item), item_utf8, false);
            itembytes = (STRLEN)(cend - item);
            itemsize = item_utf8 ? S_utf8_count(item, cend) : itembytes;
            break;
        }

        case FMT_DECIMAL:
        case FMT_ZERO_DECIMAL: {
            const U32 arg = S_word(fpc);
            fpc += 4;
            /* One fetch of a magical value serves both questions. */
            PUTBACK;
            SV *const num = SvGMAGICAL(sv) ? Tarq_sv_mortalcopy(sv) : sv;
            S_check_picture(form, pic);
            SPAGAIN;
            if ((arg & FMT_NUM_CHOP) && !SvOK(num)) {
                S_spaces(fmt, &to, (IV)fieldsize);
                break;
            }
            gotsome = true;
            PUTBACK;
            const NV value = SvNV(num);
            S_check_picture(form, pic);
            SPAGAIN;
            if (S_num_overflow(value, fieldsize, arg)) {
                char *const b = S_room(fmt, to, fieldsize);
                memset(b + to, '#', fieldsize);
                to += fieldsize;
                break;
            }
            const char *const fmtstr = op == FMT_ZERO_DECIMAL ? ((arg & FMT_NUM_POINT) ? "%#0*.*f" : "%0*.*f")
                                                              : ((arg & FMT_NUM_POINT) ? "%#*.*f" : "%*.*f");
            const int width = fieldsize > 0x7fffffffu ? 0x7fffffff : (int)fieldsize;
            const int prec = (int)(arg & FMT_NUM_DIGITS);
            const bool local = (S_hints() & HINT_LOCALE) && TQ_numeric_standard;
            if (local)
                Tarq_set_numeric_local();
            const int need = snprintf(NULL, 0, fmtstr, width, prec, (double)value);
            if (need > 0) {
                char *const b = S_room(fmt, to, (STRLEN)need);
                snprintf(b + to, (size_t)need + 1, fmtstr, width, prec, (double)value);
                to += (STRLEN)need;
            }
            if (local)
                Tarq_set_numeric_standard();
            break;
        }

        case FMT_NEWLINE: {
            f++;
            char *const b = SvPVX(fmt);
            while (to > linemark && b[to - 1] == ' ')
                to--;
            char *const nb = S_room(fmt, to, 1);
            nb[to++] = '\n';
            break;
        }

        case FMT_BLANK: {
            const U32 arg = S_word(fpc);
            fpc += 4;
            if (gotsome) {
                if (arg) {
                    /* Print the line again, with the arguments evaluated
                     * anew, unless passes keep leaving them unchanged. */
                    S_finish_target(fmt, to, targ_utf8, lines);
                    const U64 print = S_args_fingerprint(TQ_stack_base + origmark, sp);
                    if (S_repeat.op != TQ_op) {
                        S_repeat.start = runstart;
                        S_repeat.start_lines = FmLINES(fmt) - lines;
                        S_repeat.idle = 0;
                    } else if (S_repeat.fingerprint == print &&
                               (!chopped || (entry_plain && S_repeat.entry_plain && S_repeat.entry == entry_print))) {
                        if (++S_repeat.idle >= FMT_MAX_IDLE_REPEATS) {
                            /* Nothing changes from pass to pass: give up,
                             * without the lines the passes made. */
                            S_repeat.op = NULL;
                            if (S_repeat.start <= SvCUR(fmt)) {
                                SvCUR_set(fmt, S_repeat.start);
                                *SvEND(fmt) = '\0';
                                FmLINES(fmt) = S_repeat.start_lines;
                            }
                            Tarq_croak("Repeated format line will never terminate");
                        }
                    } else {
                        S_repeat.idle = 0;
                    }
                    S_repeat.op = TQ_op;
                    S_repeat.fingerprint = print;
                    S_repeat.entry = entry_print;
                    S_repeat.entry_plain = entry_plain;
                    S_repeat.target = fmt;
                    S_repeat.expect_cur = SvCUR(fmt);
                    TQ_stack_sp = TQ_stack_base + origmark;
                    return cLISTOPx(TQ_op)->first;
                }
            } else {
                to = linemark;
                lines--;
            }
            break;
        }

        case FMT_MORE: {
            const char *s = chophere;
            if (chopspace)
                while (s < itemend && S_is_space(*s))
                    s++;
            if (s < itemend) {
                const IV arg = (IV)fieldsize - (IV)itemsize;
                if (arg) {
                    fieldsize = (U32)((IV)fieldsize - arg);
                    S_spaces(fmt, &to, arg);
                }
                char *const b = S_room(fmt, to, 3);
                STRLEN at = to;
                /* Three characters back (a UTF-8 output steps over whole
                 * characters); trailing blanks are given up first. */
                for (int i = 0; i < 3 && at > 0; i++) {
                    at--;
                    if (targ_utf8)
                        while (at > 0 && ((U8)b[at] & 0xc0) == 0x80)
                            at--;
                }
                bool blanks = to - at >= 3;
                for (STRLEN i = at; i < to; i++)
                    if (b[i] != ' ')
                        blanks = false;
                if (blanks) {
                    /* The dots go right after the text; the blanks after
                     * them keep the columns. */
                    at = to;
                    while (at > 0 && S_is_space(b[at - 1]))
                        at--;
                    memcpy(b + at, "...", 3);
                    if (at + 3 > to)
                        to = at + 3;
                } else {
                    /* They replace the last three characters (whole ones
                     * in a UTF-8 output). */
                    memcpy(b + at, "...", 3);
                    to = at + 3;
                }
            }
            break;
        }

        case FMT_END:
            S_finish_target(fmt, to, targ_utf8, lines);
            if (S_repeat.op == TQ_op)
                S_repeat.op = NULL;
            sp = TQ_stack_base + origmark;
            PUSHs(&TQ_sv_yes);
            PUTBACK;
            return TQ_op->next;

        default:
            break;
        }
    }
}

/* ------------------------------------------------------------ write */

/* Starts format cv for the handle glob gv, to continue at retop when it
 * ends: a scope whose temporaries are the format's, a format context
 * entry, the format's pad, the accumulator target for formline, and the
 * handle selected for output.  Returns the first op of the format's
 * body. */
static OP *S_doform(CV *cv, GV *gv, OP *retop, SV *target)
{
    const U8 gimme = S_gimme();
    ENTER;
    SAVETMPS;
    /* The accumulator comes back when the format ends, or when a die
     * leaves it. */
    Tarq_save_sptr(&TQ_formtarget);
    TQ_formtarget = target;
    context_entry *const cx = Tarq_cx_push(CXt_FORMAT, TQ_stack_sp, gimme);
    cx->u.format.cv = cv;
    cx->u.format.gv = gv;
    cx->u.format.return_op = retop;
    cx->u.format.saved_defout = (GV *)SvREFCNT_inc_simple((SV *)TQ_defoutgv);
    SAVECOMPPAD();
    TQ_comppad = (AV *)PadlistARRAY(CvPADLIST(cv))[1];
    TQ_curpad = AvARRAY(TQ_comppad);
    Tarq_setdefout(gv);
    return CvSTART(cv);
}

/* The name of glob gv for a message ("main::" left out), mortal. */
static SV *S_format_name(GV *gv)
{
    SV *const name = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    if (gv && isGV_with_GP(gv) && GvGP(gv))
        Tarq_gv_efullname4(name, gv, NULL, false);
    return name;
}

OP *Tarq_pp_enterwrite(OP *op)
{
    dSP;
    S_init_targets();
    GV *gv = NULL;
    if (TQ_op->flags & OPf_KIDS)
        gv = (GV *)POPs;
    if (!gv)
        gv = TQ_defoutgv;
    IO *const io = gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : NULL;
    if (!io) {
        XPUSHs(&TQ_sv_no);
        PUTBACK;
        return TQ_op->next;
    }
    GV *const fgv = IoFMT_GV(io) ? IoFMT_GV(io) : gv;
    CV *cv = fgv && isGV_with_GP(fgv) && GvGP(fgv) ? GvFORM(fgv) : NULL;
    PUTBACK;
    if (!cv) {
        SV *const name = S_format_name(fgv);
        if (SvCUR(name))
            Tarq_croak("Undefined format \"%-p\" called", (void *)name);
        Tarq_croak("Not a format reference");
    }
    if (CvCLONE(cv))
        cv = (CV *)Tarq_sv_2mortal((SV *)Tarq_cv_clone(cv));
    IoFLAGS(io) &= (U8)~TQ_IOf_TOP_DONE;
    return S_doform(cv, gv, TQ_op->next, TQ_bodytarget);
}

/* Finds the top-of-page format of io (the handle glob gv) once: the
 * handle's name with "_TOP" when that format exists or no format "top"
 * does, else "top".  Returns its glob, or NULL when it has no format. */
static GV *S_find_top(GV *gv, IO *io)
{
    if (!IoTOP_NAME(io)) {
        if (!IoFMT_NAME(io))
            IoFMT_NAME(io) = Tarq_savepvn(GvNAME(gv), GvNAMELEN(gv));
        SV *const topname = Tarq_sv_2mortal(Tarq_newSVpvn(GvNAME(gv), GvNAMELEN(gv)));
        sv_catpvs(topname, "_TOP");
        GV *const topgv = Tarq_gv_fetchsv(topname, 0, SVt_PVFM);
        if ((topgv && GvFORM(topgv)) || !Tarq_gv_fetchpv("top", GV_NOTQUAL, SVt_PVFM))
            IoTOP_NAME(io) = Tarq_savepvn(SvPVX(topname), SvCUR(topname));
        else
            IoTOP_NAME(io) = Tarq_savepvn("top", 3);
    }
    GV *const topgv = Tarq_gv_fetchpv(IoTOP_NAME(io), 0, SVt_PVFM);
    if (!topgv || !GvFORM(topgv))
        return NULL;
    IoTOP_GV(io) = topgv;
    return topgv;
}

OP *Tarq_pp_leavewrite(OP *op)
{
    dSP;
    context_entry *cx = &cxstack[cxstack_ix];
    GV *const gv = cx->u.format.gv;
    IO *const io = GvIOp(gv);
    TarqIO *const ofp = io ? IoOFP(io) : NULL;
    SV *const fmt = TQ_formtarget;
    PUTBACK;

    if (ofp && IoLINES_LEFT(io) < FmLINES(fmt) && fmt != TQ_toptarget) {
        if (!IoTOP_GV(io) && !S_find_top(gv, io)) {
            IoLINES_LEFT(io) = IoPAGE_LEN(io);
            goto forget_top;
        }
        if (IoFLAGS(io) & TQ_IOf_TOP_DONE) {
            /* The record does not fit even a fresh page: print what fills
             * this one and keep the rest for the next. */
            if (IoLINES_LEFT(io) <= 0)
                goto forget_top;
            const char *const b = SvPVX(fmt);
            const char *const e = b + SvCUR(fmt);
            const char *s = b;
            IV left = IoLINES_LEFT(io);
            while (left && s < e) {
                const char *const nl = (const char *)memchr(s, '\n', (size_t)(e - s));
                if (!nl)
                    break;
                s = nl + 1;
                left--;
            }
            if (left) {
                /* Fewer lines than counted (lines without a newline):
                 * what there is fits, print it. */
                goto forget_top;
            }
            {
                SV *const part = Tarq_sv_2mortal(Tarq_newSVpvn(b, (STRLEN)(s - b)));
                if (SvUTF8(fmt))
                    SvUTF8_on(part);
                (void)Tarq_do_print(part, ofp);
                char *const nb = SvPVX(fmt);
                const STRLEN cut = SvCUR(part);
                memmove(nb, nb + cut, SvCUR(fmt) - cut + 1);
                SvCUR_set(fmt, SvCUR(fmt) - cut);
                FmLINES(fmt) -= IoLINES_LEFT(io);
            }
        }
        if (IoLINES_LEFT(io) >= 0 && IoPAGE(io) > 0) {
            /* $^L through its glob, so that a local value counts. */
            GV *const ffgv = Tarq_gv_fetchpv("\014", GV_NOTQUAL, SVt_PV);
            SV *const ff = ffgv && GvSV(ffgv) ? GvSV(ffgv) : Tarq_sv_2mortal(Tarq_newSVpvn("\f", 1));
            (void)Tarq_do_print(ff, ofp);
        }
        IoLINES_LEFT(io) = IoPAGE_LEN(io);
        IoPAGE(io)++;
        IoFLAGS(io) |= TQ_IOf_TOP_DONE;
        GV *const topgv = IoTOP_GV(io);
        if (!topgv)
            Tarq_croak("bad top format reference");
        CV *cv = GvGP(topgv) ? GvFORM(topgv) : NULL;
        if (!cv) {
            SV *const name = S_format_name(topgv);
            if (SvCUR(name))
                Tarq_croak("Undefined top format \"%-p\" called", (void *)name);
            Tarq_croak("Undefined top format called");
        }
        if (CvCLONE(cv))
            cv = (CV *)Tarq_sv_2mortal((SV *)Tarq_cv_clone(cv));
        return S_doform(cv, gv, TQ_op, TQ_toptarget);
    }

forget_top:
    cx = Tarq_cx_pop();
    TQ_curpm = cx->old_match;
    OP *const retop = cx->u.format.return_op;
    GV *const out = cx->u.format.saved_defout;
    Tarq_setdefout(out);
    SvREFCNT_dec((SV *)out);
    sp = TQ_stack_base + cx->old_stack_ix;
    PUTBACK;
    LEAVE;

    SV *result = &TQ_sv_no;
    if (!ofp) {
        if (io && IoIFP(io)) {
            if (ckWARN(WARN_IO) || ckWARN(WARN_CLOSED))
                Tarq_report_evil_fh(gv, io, TQ_EVIL_INPUT_ONLY);
        } else if (ckWARN(WARN_CLOSED)) {
            Tarq_report_evil_fh(gv, io, OP_LEAVEWRITE);
        }
    } else {
        IoLINES_LEFT(io) -= FmLINES(fmt);
        if (IoLINES_LEFT(io) < 0)
            Tarq_ck_warner(packWARN(WARN_IO), "page overflow");
        if (Tarq_do_print(fmt, ofp)) {
            FmLINES(fmt) = 0;
            SvCUR_set(fmt, 0);
            *SvPVX(fmt) = '\0';
            if (IoFLAGS(io) & TQ_IOf_FLUSH)
                (void)Tarq_TarqIO_flush(ofp);
            result = &TQ_sv_yes;
        }
    }
    TQ_formtarget = TQ_bodytarget;
    SPAGAIN;
    XPUSHs(result);
    PUTBACK;
    return retop;
}
