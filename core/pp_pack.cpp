/*
 * pack and unpack: values to and from binary strings, driven by a
 * template of type letters.
 *
 * One tokenizer (next_symbol) serves both directions: it reads a letter
 * with its modifiers ('!', '<', '>'), its count (digits, '*', "[N]" or
 * "[template]", measured by measure_struct) and a following '/'.  A walker
 * holds the state of one template level; a '(' group reruns the same
 * walker over the group's text after saving a copy, restored afterwards.
 * Data is handled in bytes; native order is little-endian and the
 * integer, long, quad and pointer letters are 8 bytes ('i'/'I' 4).
 * Every read checks the end of the data first, so no template and no
 * data string can make a read outside the string.  Pointers read by
 * unpack 'p' and 'P' are never followed: such a letter gives undef, as
 * the data cannot prove that an address still names a live value.
 */
#include "tarq/tarq.h"

#include <cmath>
#include <cstring>

// The 64 digits in value order plus the closing NUL. Value 0 is a backquote instead of a space, so
// an encoded line contains no blanks.
constinit const char TQ_uuemap[65] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";

/* The inverse of TQ_uuemap; the space also decodes to 0. */
static constexpr struct UuDecode {
    // Starts zeroed, so a character outside the alphabet decodes to 0, the same as the backquote
    // and the space.
    unsigned char t[256];
    constexpr UuDecode() : t()
    {
        for (int i = 0; i < 64; i++)
            t[(unsigned char)TQ_uuemap[i]] = (unsigned char)i;
        t[(unsigned char)' '] = 0;
    }
} uudecode_table;
// An array cannot be initialised from another array, so the macros spell out all 256 elements. R8
// and R64 look up R when they are expanded, not when they are defined, which lets the bit-count
// table below reuse them.
constinit const unsigned char TQ_uudmap[256] = {
#define R(i) uudecode_table.t[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)};

// Number of set bits for each byte value. The checksum form of unpack 'b' and 'B' uses it to add
// eight bits at a time.
static constexpr struct BitCount {
    unsigned char t[256];
    constexpr BitCount() : t()
    {
        for (int i = 0; i < 256; i++)
            t[i] = (unsigned char)((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) +
                                   ((i >> 4) & 1) + ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
    }
} bitcount_table;
#undef R
// Redirects R8 and R64 to the bit counts. The earlier R has to be undefined first, or this would
// be a conflicting macro redefinition.
#define R(i) bitcount_table.t[i]
constinit const unsigned char TQ_bitcount[256] = {R64(0), R64(64), R64(128), R64(192)};
#undef R
#undef R8
#undef R64

namespace {

// Reading state for one template level. A copy of the struct is a full snapshot, and the code
// relies on that: groups, bracketed counts and pack's look-ahead all copy a walker, run the copy
// or the original, and then pick which state to keep.
struct Walker {
    const char *pos, *end;
    // Text between the parentheses of the last '(' read; group_last points at the ')' itself, so
    // the pair can serve directly as pos and end.
    const char *group_first, *group_last;
    // The letter is in the low byte and the modifier bits TMPL_SHRIEK, TMPL_BIG and TMPL_LITTLE
    // lie above it, so code that compares letters masks with 0xFF first.
    I32 letter;
    // Stays 1 both when no count was given and for '*', so count_form must be checked before the
    // number is trusted as explicit.
    I32 count;
    int count_form; /* 0 none, 1 number, 2 star */
    // Number of groups around this level; next_symbol refuses a '(' once it reaches 100, which
    // bounds the recursion of the pack and unpack routines.
    int depth;
    // TMPL_PACK for the direction, the byte order inherited from enclosing groups, and TMPL_SLASH,
    // which describes just the symbol read last.
    U32 mode;
    // Where this level began, as a byte offset into the data or the output. It is an offset and
    // not a pointer because pack's output buffer can move when it grows.
    STRLEN start_offset;
    // The enclosing level, or NULL at the top. It points at a copy in the caller's stack frame, so
    // it is valid only while the group is being run.
    Walker *outer;
};

/* Size of one item by letter (index + 256 for the '!' form); 0: none. */
struct Props {
    // Zero means the letter has no fixed item size, and callers then handle it case by case.
    unsigned char t[512];
    constexpr Props() : t()
    {
        // These letters take no '!', so only the plain half is filled. For 'w' the 1 is a minimum:
        // a compressed integer takes at least one byte, which makes it a usable upper bound on how
        // many can follow.
        const char *one = "cCUWw";
        for (const char *p = one; *p; p++)
            t[(unsigned char)*p] = 1;
        const char *two = "sSnv";
        for (const char *p = two; *p; p++)
            t[(unsigned char)*p] = t[256 + (unsigned char)*p] = 2;
        const char *four = "iINVlLf";
        for (const char *p = four; *p; p++)
            t[(unsigned char)*p] = t[256 + (unsigned char)*p] = 4;
        const char *eight = "qQjJdFp";
        for (const char *p = eight; *p; p++)
            t[(unsigned char)*p] = 8;
        // Must come after the loop over the four-byte letters, which has just set these two
        // entries to 4. Plain 'l' stays 4 bytes while 'l!' becomes 8.
        t[256 + 'l'] = t[256 + 'L'] = 8; /* native long */
    }
};
constexpr Props packprops;

// Picks the word for error messages, since the tokenizer is shared by both directions.
const char *action(const Walker *w) { return (w->mode & TMPL_PACK) ? "pack" : "unpack"; }

// Besides template blanks, this set decides what unpack 'A' strips from the end of a field and
// what pack 'w' skips in a decimal string.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

/* Reads decimal digits at p into *out; dies on overflow of a count. */
const char *get_num(const char *p, const char *end, I32 *out)
{
    // The caller must have checked that p is at a digit; the first character is used without a
    // test.
    I32 v = *p++ - '0';
    while (p < end && *p >= '0' && *p <= '9') {
        // Tested before the multiplication so that v cannot overflow. INT32_MAX / 10 is 214748364,
        // so the largest count accepted is 2147483639, and 2147483640 already dies.
        if (v >= (I32)(INT32_MAX / 10))
            Tarq_croak("pack/unpack repeat count overflow");
        v = v * 10 + (*p++ - '0');
    }
    *out = v;
    // Points at the first character after the digits, which lets the caller check that a bracketed
    // number fills its brackets.
    return p;
}

/* Position of the closing character matching at p; dies when absent. */
const char *group_end(const char *p, const char *end, char closing)
{
    // p must already be past the opening character. For "a(b)c)" with ')' wanted, the inner "(b)"
    // is consumed by the recursive call and the last ')' is returned.
    while (p < end) {
        char c = *p;
        if (c == closing)
            return p;
        // A '#' comment runs to the end of its line, so brackets inside it do not count.
        if (c == '#') {
            while (p < end && *p != '\n')
                p++;
            if (p < end)
                p++;
            continue;
        }
        // Steps over the character first, so that a recursive call starts inside the nested pair;
        // the + 1 then moves past that pair's closing character.
        p++;
        if (c == '(')
            p = group_end(p, end, ')') + 1;
        else if (c == '[')
            p = group_end(p, end, ']') + 1;
    }
    Tarq_croak("No group ending character '%c' found in template", closing);
}

// Skips white space and '#' comments. A comment stops at its newline, which the next turn of the
// loop skips as a blank.
const char *skip_blanks(const char *p, const char *end)
{
    while (p < end) {
        if (is_space(*p))
            p++;
        else if (*p == '#') {
            while (p < end && *p != '\n')
                p++;
        } else
            break;
    }
    return p;
}

// Declared early because the two functions call each other: a count such as "[sl]" is itself a
// template that has to be measured.
STRLEN measure_struct(Walker *w);

/* Reads the next letter with modifiers and count into the walker; false
   at the end of the template.  Can die on a malformed template. */
bool next_symbol(Walker *w)
{
    // The flag belongs to the previous symbol; left set, it would make the next item look like a
    // length as well.
    w->mode &= ~(U32)TMPL_SLASH;
    const char *p = w->pos, *end = w->end;
    // Commas are accepted as separators. The flag in mode limits the warning to the first one this
    // walker meets.
    for (;;) {
        p = skip_blanks(p, end);
        if (p >= end) {
            w->pos = end;
            return false;
        }
        if (*p != ',')
            break;
        p++;
        if (!(w->mode & TMPL_COMMA_WARNED)) {
            w->mode |= TMPL_COMMA_WARNED;
            Tarq_ck_warner(packWARN(WARN_UNPACK), "Invalid type ',' in %s", action(w));
        }
    }
    I32 code = (unsigned char)*p++;
    // Records the extent of the group and jumps behind its ')', so the modifier and count code
    // below reads what follows the group exactly as it does for a plain letter.
    if (code == '(') {
        if (p < end && ((*p >= '0' && *p <= '9') || *p == '*' || *p == '['))
            Tarq_croak("()-group starts with a count in %s", action(w));
        w->group_first = p;
        w->group_last = group_end(p, end, ')');
        if (w->depth >= 100)
            Tarq_croak("Too deeply nested ()-groups in %s", action(w));
        p = w->group_last + 1;
    }
    // The letters whose bytes have an order, with '(' included so that a whole group can be given
    // one.
    const char *ordered = "sSiIlLqQjJfFdDpP(";
    U32 inherited = w->mode & (TMPL_BIG | TMPL_LITTLE);
    // Applies the order of the enclosing group to letters that have one; others, such as 'a' or
    // 'n', are left unmarked so the order means nothing to them.
    if (inherited && strchr(ordered, (int)code))
        code |= (I32)inherited;
    while (p < end && (*p == '!' || *p == '<' || *p == '>')) {
        char m = *p;
        const char *allowed = (m == '!') ? "sSiIlLxXnNvV@." : ordered;
        I32 bit = (m == '!') ? TMPL_SHRIEK : (m == '>') ? TMPL_BIG : TMPL_LITTLE;
        if (!strchr(allowed, code & 0xFF))
            Tarq_croak("'%c' allowed only after types %s in %s", m, allowed, action(w));
        if (m != '!') {
            // An inherited order is already in code, so it conflicts just as a written one does.
            // In "(s<)>" the 's' inherits '>' and then meets its own '<', which gives the group
            // message; "s<>" gives the other one.
            if ((code | bit) & TMPL_BIG && (code | bit) & TMPL_LITTLE) {
                if (inherited)
                    Tarq_croak("Can't use '%c' in a group with different byte-order in %s", m, action(w));
                Tarq_croak("Can't use both '<' and '>' after type '%c' in %s", (int)(code & 0xFF), action(w));
            }
        }
        // Repeating the order that the group already supplies is allowed silently, as in "(s>)>";
        // "s!!" and "s>>" outside such a group warn.
        if ((code & bit) && !(m != '!' && inherited))
            Tarq_ck_warner(packWARN(WARN_UNPACK), "Duplicate modifier '%c' after '%c' in %s", m,
                           (int)(code & 0xFF), action(w));
        code |= bit;
        p++;
    }
    w->count = 1;
    w->count_form = 0;
    if (p < end) {
        if (*p >= '0' && *p <= '9') {
            p = get_num(p, end, &w->count);
            w->count_form = 1;
        } else if (*p == '*') {
            w->count_form = 2;
            p++;
        } else if (*p == '[') {
            // group_end starts behind the '[' and passes nested pairs, so this is the bracket that
            // closes the count, even when the text inside has brackets of its own.
            const char *close = group_end(p + 1, end, ']');
            w->count_form = 1;
            // A number must fill the brackets completely: "[12]" is accepted, while "[12a]" or
            // "[12 ]" dies.
            if (p[1] >= '0' && p[1] <= '9') {
                const char *q = get_num(p + 1, close, &w->count);
                if (q != close)
                    Tarq_croak("Malformed integer in [] in %s", action(w));
            } else {
                // Measuring moves the walker and overwrites its letter and count, so it runs on a
                // copy. For "x[sl]" the result is 2 + 4, and the item behaves as "x6".
                Walker copy = *w;
                copy.pos = p + 1;
                copy.end = close;
                STRLEN n = measure_struct(&copy);
                // The count field is 32 bits wide, so a larger size must be refused before the
                // cast.
                if (n > (STRLEN)INT32_MAX)
                    Tarq_croak("pack/unpack repeat count overflow");
                w->count = (I32)n;
                // Takes over flags set while measuring, such as the comma warning already given,
                // but not a '/' that was seen inside the brackets.
                w->mode = copy.mode & ~(U32)TMPL_SLASH;
            }
            p = close + 1;
        }
    }
    p = skip_blanks(p, end);
    // The symbol before the '/' is the length and the next one is what it counts. The flag is left
    // for the pack or unpack routine, which reads that next symbol itself.
    if (p < end && *p == '/') {
        w->mode |= TMPL_SLASH;
        p++;
        if (p < end && ((*p >= '0' && *p <= '9') || *p == '*' || *p == '['))
            Tarq_croak("'/' does not take a repeat count in %s", action(w));
    }
    w->letter = code;
    w->pos = p;
    return true;
}

// Only '!' selects another entry; the byte-order bits do not change a size.
STRLEN prop_size(I32 letter)
{
    unsigned idx = (unsigned)(letter & 0xFF) + ((letter & TMPL_SHRIEK) ? 256 : 0);
    return packprops.t[idx];
}

/* Byte size of the template between pos and end.  Can die. */
STRLEN measure_struct(Walker *w)
{
    // A running offset as well as a sum, because 'X', 'X!' and 'x!' depend on how many bytes came
    // before them in this template.
    STRLEN total = 0;
    while (next_symbol(w)) {
        // '*' depends on the data or the argument list, and neither is known here.
        if (w->count_form == 2)
            Tarq_croak("Within []-length '*' not allowed in %s", action(w));
        STRLEN n = (STRLEN)w->count;
        STRLEN size = prop_size(w->letter);
        if (size) {
            total += n * size;
            continue;
        }
        switch (w->letter & (0xFF | TMPL_SHRIEK)) {
        case '%':
            break;
        // The group is measured once from offset 0 and multiplied by its count, so alignment
        // inside it is relative to the group's own start.
        case '(': {
            Walker copy = *w;
            copy.pos = w->group_first;
            copy.end = w->group_last;
            copy.depth++;
            total += n * measure_struct(&copy);
            break;
        }
        // The effect of these letters depends on a position or on the data, so they have no size
        // that could be computed from the template.
        case '@':
        case '.':
        case '/':
        case 'u':
        case '@' | TMPL_SHRIEK:
        case '.' | TMPL_SHRIEK:
            Tarq_croak("Within []-length '%c' not allowed in %s", (int)(w->letter & 0xFF), action(w));
        case 'A':
        case 'Z':
        case 'a':
        case 'x':
            total += n;
            break;
        // The count is in bits and is rounded up to whole bytes: "b9" takes 2.
        case 'B':
        case 'b':
            total += (n + 7) / 8;
            break;
        // The count is in hex digits, two to a byte: "H3" takes 2 bytes.
        case 'H':
        case 'h':
            total += (n + 1) / 2;
            break;
        // The count of 'P' is not a repeat count, so one pointer is added whatever it says.
        case 'P':
            total += sizeof(char *);
            break;
        // Moves back to a multiple of n. At offset 10, "X!4" makes n = 10 % 4 = 2 and the
        // fall-through subtracts it, giving 8. A count of 0 becomes 1 to avoid a division by zero.
        case 'X' | TMPL_SHRIEK:
            if (n == 0)
                n = 1;
            n = total % n;
            [[fallthrough]];
        case 'X':
            if (total < n)
                Tarq_croak("'X' outside of string in %s", action(w));
            total -= n;
            break;
        // Moves forward to a multiple of n: at offset 10, "x!4" has r = 2 and adds 2, giving 12;
        // at 12 it adds nothing.
        case 'x' | TMPL_SHRIEK: {
            if (n == 0)
                n = 1;
            STRLEN r = total % n;
            if (r)
                total += n - r;
            break;
        }
        default:
            Tarq_croak("Invalid type '%c' in %s", (int)(w->letter & 0xFF), action(w));
        }
    }
    return total;
}

/* Reads size bytes as an unsigned integer in the letter's byte order. */
UV read_uint(const unsigned char *s, STRLEN size, bool big)
{
    UV v = 0;
    // Goes from the most significant byte down and picks each by index, so neither the alignment
    // of s nor the host's byte order matters. Bytes 01 02 give 258 when big and 513 when little.
    // size must be at most 8.
    for (STRLEN i = 0; i < size; i++)
        v |= (UV)s[big ? i : size - 1 - i] << (8 * (size - 1 - i));
    return v;
}

// 'n' and 'N' are big-endian and 'v' and 'V' little-endian by definition; the rest are
// little-endian unless '>' was written or inherited.
bool letter_big(I32 letter)
{
    int c = letter & 0xFF;
    if (c == 'n' || c == 'N')
        return true;
    if (c == 'v' || c == 'V')
        return false;
    return (letter & TMPL_BIG) != 0;
}

// The network and little-endian letters are unsigned unless '!' is added; the other integer
// letters show it by their case.
bool letter_signed(I32 letter)
{
    int c = letter & 0xFF;
    if (strchr("siljq", c))
        return true;
    return strchr("nvNV", c) && (letter & TMPL_SHRIEK);
}

// Reloads and stores the stack pointer around each value, so TQ_stack_sp is current whenever
// unpack_rec looks at it.
void push(SV *sv)
{
    dSP;
    XPUSHs(sv);
    PUTBACK;
}

// Mortal, because the argument stack does not own its values; without this each unpacked number
// would leak.
SV *mortal_iv(IV v) { return Tarq_sv_2mortal(Tarq_newSViv(v)); }
SV *mortal_uv(UV v) { return Tarq_sv_2mortal(Tarq_newSVuv(v)); }

/* Interprets one template level over [s, strend); pushes the values and
   returns how many it pushed; *new_s receives the final position.  Can die. */
I32 unpack_rec(Walker *w, const char *s, const char *strbeg, const char *strend, const char **new_s)
{
    SV **base = TQ_stack_sp;
    // Set on every entry, so each repetition of a group gets its own origin for '@' and '.'.
    w->start_offset = (STRLEN)(s - strbeg);
    // checksum holds the width in bits asked for by '%', and 0 means values are pushed as usual.
    // Sums go to cuv, which wraps modulo 2 to the 64th, or to cdouble for floats and for integer
    // widths above 32.
    UV checksum = 0, cuv = 0;
    NV cdouble = 0.0;
    // False while an item counted by '/' is handled, so that a zero read from the data is not
    // taken for the mode switches C0 and U0.
    bool explicit_len = true;
    bool have_sym = next_symbol(w);
    while (have_sym) {
        if ((w->mode & TMPL_ONLY_ONE) && TQ_stack_sp - base >= 1)
            break;
        I32 letter = w->letter;
        // For '*' the length of the whole string serves as a bound large enough for any item; the
        // cases below cut it down to what is left.
        STRLEN len = (w->count_form == 2) ? (STRLEN)(strend - strbeg) : (STRLEN)w->count;
        STRLEN size = prop_size(letter);
        bool checksumming = checksum != 0;
        // Limits the count to whole items that remain, and the fixed-size loops below depend on
        // this for staying inside the data. "s5" with 7 bytes left reads 3 values.
        if (size) {
            STRLEN room = (STRLEN)(strend - s) / size;
            if (len > room)
                len = room;
            // A caller that wants one value gets one, but a checksum still has to read every item
            // to form its single result.
            if ((w->mode & TMPL_ONLY_ONE) && len && !checksumming)
                len = 1;
        }
    // Entered a second time for the item after a '/', with letter, len, size and checksumming
    // already set by the code at the bottom.
    again:
        bool beyond = s >= strend;
        int c = letter & 0xFF;
        bool shriek = (letter & TMPL_SHRIEK) != 0;
        switch (c) {
        // Reads no data and pushes nothing; it arms the sum for the next item. The jump skips the
        // code below that would otherwise emit a result at once. Without a count the width is 16.
        case '%':
            checksum = (w->count_form == 0) ? 16 : len;
            cuv = 0;
            cdouble = 0;
            goto next;
        case '(': {
            // The same walker runs the group text, so its state is kept here. The copy also serves
            // as the outer level that '.' walks through.
            Walker saved = *w;
            U32 order = (U32)letter & (TMPL_BIG | TMPL_LITTLE);
            w->mode |= order;
            w->end = w->group_last;
            w->outer = &saved;
            w->depth++;
            STRLEN times = (w->count_form == 2) ? (STRLEN)-1 : len;
            if (w->mode & TMPL_ONLY_ONE)
                times = times ? 1 : 0;
            while (times--) {
                if (w->count_form == 2 && s >= strend)
                    break;
                const char *before = s;
                w->pos = saved.group_first;
                unpack_rec(w, s, strbeg, strend, &s);
                if (w->count_form == 2 && s == before)
                    break; /* a group that consumes nothing would loop for ever */
                if (w->count_form == 2 && s >= strend)
                    break;
            }
            // Flags raised inside the group are carried out, while the byte order returns to what
            // it was before, so a '>' on the group does not affect later letters.
            U32 gained = w->mode & ~(U32)(TMPL_BIG | TMPL_LITTLE);
            *w = saved;
            w->mode = (saved.mode & (TMPL_BIG | TMPL_LITTLE)) | gained;
            break;
        }
        case '@':
            // Counts from the start of this level, not of the string: in a group that began at
            // offset 4, "@2" goes to offset 6.
            s = strbeg + w->start_offset;
            if (len > (STRLEN)(strend - s))
                Tarq_croak("'@' outside of string in unpack");
            s += len;
            break;
        case '.': {
            const char *from;
            if (w->count_form == 2)
                from = strbeg;
            else if (len == 0)
                from = s;
            else {
                // A count of 1 means this level, 2 the enclosing one and so on. If the levels run
                // out first, n is still above 0 and the start of the string is used.
                Walker *lev = w;
                STRLEN n = len;
                while (--n && lev->outer)
                    lev = lev->outer;
                from = (n == 0) ? strbeg + lev->start_offset : strbeg;
            }
            // An earlier 'X' may have moved s before the reference point, so the distance can be
            // negative and then needs a signed value.
            if (s >= from)
                push(mortal_uv((UV)(s - from)));
            else
                push(mortal_iv(-(IV)(from - s)));
            break;
        }
        case 'x':
            // Skips to a multiple of the count, measured from the start of the string: at offset
            // 5, "x!4" has r = 1 and skips 3 to reach 8.
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                STRLEN r = (STRLEN)(s - strbeg) % n;
                len = r ? n - r : 0;
            }
            if (len > (STRLEN)(strend - s))
                Tarq_croak("'x' outside of string in unpack");
            s += len;
            break;
        case 'X':
            // Backs up to a multiple of the count: at offset 5, "X!4" steps back 1 to offset 4.
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                len = (STRLEN)(s - strbeg) % n;
            }
            // The limit is the start of the whole string, so 'X' may back out of the group it is
            // in.
            if (len > (STRLEN)(s - strbeg))
                Tarq_croak("'X' outside of string in unpack");
            s -= len;
            break;
        case '/':
            Tarq_croak("'/' must follow a numeric type in unpack");
        case 'a':
        case 'A':
        case 'Z': {
            // A field longer than the remaining data is shortened, not refused.
            if (len > (STRLEN)(strend - s))
                len = (STRLEN)(strend - s);
            STRLEN take = len;
            // take is what the value keeps and len is what is consumed. On "ab", NUL, "cd", "Z*"
            // gives "ab" and stops just after the NUL, while "Z5" gives "ab" and consumes all 5
            // bytes.
            if (c == 'Z') {
                const char *nul = (const char *)memchr(s, 0, len);
                if (nul) {
                    take = (STRLEN)(nul - s);
                    if (w->count_form == 2)
                        len = take + 1;
                }
            } else if (c == 'A') {
                // Strips trailing NULs and blanks from the value; the whole field is still
                // consumed because len is unchanged.
                while (take && (s[take - 1] == 0 || is_space(s[take - 1])))
                    take--;
            }
            if (!checksumming)
                push(Tarq_sv_2mortal(Tarq_newSVpvn(s, take)));
            s += len;
            break;
        }
        case 'b':
        case 'B': {
            STRLEN avail = (STRLEN)(strend - s);
            if (w->count_form == 2 || len > avail * 8)
                len = avail * 8;
            // The sum of a bit string is its number of 1 bits: whole bytes come from the table,
            // then the remaining bits are added singly in the letter's order.
            if (checksumming) {
                for (STRLEN i = 0; i < len / 8; i++)
                    cuv += TQ_bitcount[(unsigned char)s[i]];
                if (len % 8) {
                    unsigned bits = (unsigned char)s[len / 8];
                    for (STRLEN i = 0; i < len % 8; i++)
                        cuv += (c == 'b') ? (bits >> i) & 1 : (bits >> (7 - i)) & 1;
                }
                s += (len + 7) / 8;
                break;
            }
            SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
            char *d = SvGROW(sv, len + 1);
            for (STRLEN i = 0; i < len; i++) {
                unsigned byte = (unsigned char)s[i / 8];
                // 'b' starts with the lowest bit and 'B' with the highest, so byte 5 gives
                // "10100000" for "b8" and "00000101" for "B8".
                unsigned bit = (c == 'b') ? (byte >> (i % 8)) & 1 : (byte >> (7 - i % 8)) & 1;
                d[i] = (char)('0' + bit);
            }
            d[len] = 0;
            SvCUR_set(sv, len);
            // A partly used byte is consumed completely, so the next item starts on a byte
            // boundary.
            s += (len + 7) / 8;
            push(sv);
            break;
        }
        case 'h':
        case 'H': {
            STRLEN avail = (STRLEN)(strend - s);
            if (w->count_form == 2 || len > avail * 2)
                len = avail * 2;
            if (!checksumming) {
                SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
                char *d = SvGROW(sv, len + 1);
                for (STRLEN i = 0; i < len; i++) {
                    unsigned byte = (unsigned char)s[i / 2];
                    // 'h' takes the low half of each byte first and 'H' the high half: byte 0x12
                    // gives "21" for "h2" and "12" for "H2".
                    unsigned nyb = ((c == 'h') == (i % 2 == 0)) ? byte & 0xF : byte >> 4;
                    d[i] = TQ_hexdigit[nyb];
                }
                d[len] = 0;
                SvCUR_set(sv, len);
                push(sv);
            }
            s += (len + 1) / 2;
            break;
        }
        case 'u': {
            SV *sv = checksumming ? NULL : Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
            // Each turn decodes one line, whose first character gives the number of bytes it
            // holds. A character outside the range ends the item and is left unread.
            while (s < strend && *s > ' ' && *s < 'a') {
                I32 l = TQ_uudmap[(unsigned char)*s++] & 0x3F;
                while (l > 0) {
                    unsigned q[4];
                    // Four characters carry three bytes. A missing or foreign character counts as
                    // 0 and is not consumed, so a line cut short is filled with zero bits instead
                    // of being read past its end.
                    for (int k = 0; k < 4; k++) {
                        if (s < strend && *s >= ' ' && *s <= '`')
                            q[k] = TQ_uudmap[(unsigned char)*s++] & 0x3F;
                        else
                            q[k] = 0;
                    }
                    // Joins four 6-bit values into three bytes: "86)C" is 24, 22, 9, 35, which
                    // gives "abc".
                    char bytes[3] = {(char)(q[0] << 2 | q[1] >> 4), (char)(q[1] << 4 | q[2] >> 2),
                                     (char)(q[2] << 6 | q[3])};
                    // The last group of a line may hold fewer than three real bytes; the rest is
                    // padding and is dropped.
                    if (sv)
                        Tarq_sv_catpvn_flags(sv, bytes, l < 3 ? (STRLEN)l : 3, 0);
                    l -= 3;
                }
                // Passes the newline, or one extra character followed by a newline.
                if (s < strend && *s == '\n')
                    s++;
                else if (s + 1 < strend && s[1] == '\n')
                    s += 2;
            }
            if (sv)
                push(sv);
            break;
        }
        case 'w': {
            UV auv = 0;
            int bytes = 0;
            SV *dec = NULL;
            // len counts finished integers, not bytes, so it drops only when a byte with a clear
            // high bit ends one.
            while (len > 0 && s < strend) {
                unsigned ch = (unsigned char)*s++;
                if (dec) {
                    /* value = value * 128 + digit on a decimal string */
                    STRLEN n = SvCUR(dec);
                    char *d = SvPVX(dec);
                    // Multiplying by 128 adds at most three digits. Four leading zeros therefore
                    // guarantee room, and otherwise ten more are put in front.
                    if (d[0] != '0' || d[1] != '0' || d[2] != '0' || d[3] != '0') {
                        SV *wider = Tarq_sv_2mortal(Tarq_newSVpvn("0000000000", 10));
                        Tarq_sv_catpvn_flags(wider, d, n, 0);
                        dec = wider;
                        n = SvCUR(dec);
                        d = SvPVX(dec);
                    }
                    unsigned m = ch & 0x7F;
                    // Works from the last digit with m as the carry, which stays at 127 or below.
                    // Digit 0 is not visited; the leading zeros ensure that nothing is carried
                    // into it.
                    for (STRLEN i = n; i-- > 1;) {
                        unsigned v = (unsigned)(d[i] - '0') * 128 + m;
                        d[i] = (char)('0' + v % 10);
                        m = v / 10;
                    }
                } else
                    auv = (auv << 7) | (ch & 0x7F);
                if (ch < 0x80) {
                    if (dec) {
                        const char *d = SvPVX(dec);
                        STRLEN n = SvCUR(dec), i = 0;
                        // Drops the leading zeros that were kept as room, but leaves at least one
                        // digit.
                        while (i + 1 < n && d[i] == '0')
                            i++;
                        push(Tarq_sv_2mortal(Tarq_newSVpvn(d + i, n - i)));
                    } else
                        push(mortal_uv(auv));
                    len--;
                    auv = 0;
                    bytes = 0;
                    dec = NULL;
                } else if (!dec && ++bytes >= (int)sizeof(UV) + 1) {
                    /* more groups could overflow a UV: go on in decimal */
                    char buf[40];
                    // Reached after nine continuation bytes, when 63 bits are in use and seven
                    // more would not fit into 64. The value is padded to 20 digits so that the
                    // multiplication above has a string to work on.
                    int n = snprintf(buf, sizeof buf, "%020llu", (unsigned long long)auv);
                    dec = Tarq_sv_2mortal(Tarq_newSVpvn(buf, (STRLEN)n));
                }
            }
            // The data ended on a byte that announced another one.
            if (s >= strend && (bytes || dec))
                Tarq_croak("Unterminated compressed integer in unpack");
            break;
        }
        case 'p':
        case 'P':
            if (c == 'P' && w->count_form == 2)
                Tarq_croak("'P' must have an explicit size in unpack");
            {
                // 'P' reads one pointer, or none when fewer bytes than that remain. For 'p' the
                // count was already limited to whole pointers above.
                STRLEN n = (c == 'P') ? ((STRLEN)(strend - s) >= sizeof(char *) ? 1 : 0) : len;
                for (STRLEN i = 0; i < n; i++) {
                    s += sizeof(char *);
                    push(Tarq_sv_newmortal());
                }
            }
            break;
        case 'C':
            if (len == 0 && explicit_len && w->count_form != 2)
                break; /* C0: byte data stays bytes */
            [[fallthrough]];
        case 'c':
        case 'W':
        case 'U':
            if (c == 'U' && len == 0 && explicit_len && w->count_form != 2)
                break;
            // 'c' gives -128 to 127, the other letters 0 to 255. A negative value added to cuv
            // wraps, which comes out right once the sum is masked to its width.
            for (STRLEN i = 0; i < len; i++) {
                unsigned char b = (unsigned char)*s++;
                if (c == 'c') {
                    IV v = (signed char)b;
                    if (checksumming) {
                        if (checksum > 32)
                            cdouble += (NV)v;
                        else
                            cuv += (UV)v;
                    } else
                        push(mortal_iv(v));
                } else if (checksumming) {
                    if (checksum > 32)
                        cdouble += (NV)b;
                    else
                        cuv += b;
                } else
                    push(mortal_uv(b));
            }
            break;
        case 's':
        case 'S':
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'q':
        case 'Q':
        case 'j':
        case 'J':
        case 'n':
        case 'N':
        case 'v':
        case 'V':
            for (STRLEN i = 0; i < len; i++) {
                UV u = read_uint((const unsigned char *)s, size, letter_big(letter));
                s += size;
                bool sgn = letter_signed(letter);
                IV iv = 0;
                if (sgn) {
                    STRLEN bits = size * 8;
                    // Extends the sign from the item's own width: for two bytes 0xFFFE becomes -2.
                    // Eight-byte items skip this, since shifting by 64 bits is undefined.
                    iv = (bits < 64 && (u >> (bits - 1))) ? (IV)(u | (~(UV)0 << bits)) : (IV)u;
                }
                if (checksumming) {
                    if (checksum > 32)
                        cdouble += sgn ? (NV)iv : (NV)u;
                    else
                        cuv += sgn ? (UV)iv : u;
                } else
                    push(sgn ? mortal_iv(iv) : mortal_uv(u));
            }
            break;
        case 'f':
        case 'd':
        case 'F':
            for (STRLEN i = 0; i < len; i++) {
                // Copied out first because s may not be aligned for a float; the copy can also be
                // reversed for '>' without touching the data.
                unsigned char buf[8];
                memcpy(buf, s, size);
                s += size;
                if (letter & TMPL_BIG)
                    for (STRLEN k = 0; k < size / 2; k++) {
                        unsigned char t = buf[k];
                        buf[k] = buf[size - 1 - k];
                        buf[size - 1 - k] = t;
                    }
                NV v;
                if (size == 4) {
                    float f;
                    memcpy(&f, buf, 4);
                    v = f;
                } else
                    memcpy(&v, buf, 8);
                if (checksumming)
                    cdouble += v;
                else
                    push(Tarq_sv_2mortal(Tarq_newSVnv(v)));
            }
            break;
        default:
            Tarq_croak("Invalid type '%c' in unpack", c);
        }
        if (checksumming) {
            // Must choose the same accumulator as the loops above did: cdouble for floats of any
            // width and for integers wider than 32 bits.
            if (strchr("fFdD", c) || (checksum > 32 && strchr("cCsSiIlLnNUWvVqQjJ", c))) {
                NV trouble = 1.0;
                // Builds 2 to the power of checksum as the modulus. For 40 the loop multiplies
                // twice by 65536 and the remaining 8 bits give 256.
                for (UV k = checksum; k >= 16; k -= 16)
                    trouble *= 65536.0;
                trouble *= (NV)(1u << (checksum % 16));
                while (cdouble < 0)
                    cdouble += trouble;
                cdouble = std::fmod(cdouble, trouble);
                push(Tarq_sv_2mortal(Tarq_newSVnv(cdouble)));
            } else {
                // Keeps the low bits: "%8C2" on bytes 200 and 100 gives 300 & 255 = 44. Widths of
                // 64 and more skip the mask, as that shift would be undefined.
                if (checksum < 64)
                    cuv &= ((UV)1 << checksum) - 1;
                push(mortal_uv(cuv));
            }
            // A '%' covers a single item; the next one is pushed normally.
            checksum = 0;
        }
        if (w->mode & TMPL_SLASH) {
            if (TQ_stack_sp == base)
                Tarq_croak("'/' must follow a numeric type in unpack");
            if (!next_symbol(w))
                Tarq_croak("Code missing after '/' in unpack");
            // The count comes from the data, so a number written after the item would contradict
            // it; '*' is tolerated and has no effect.
            if (w->count_form == 1)
                Tarq_croak("Count after length/code in unpack");
            // When the data had already run out, the length item pushed nothing, and the top of
            // the stack would be the value of some earlier item.
            if (beyond)
                Tarq_croak("length/code after end of string in unpack");
            // The length is taken off the stack again and is not part of the result. "C/a*" on a
            // byte 3 followed by "abcde" returns just "abc".
            SV *lsv = *TQ_stack_sp--;
            IV n = SvIV(lsv);
            if (n < 0)
                Tarq_croak("Negative '/' count in unpack");
            letter = w->letter;
            len = (STRLEN)n;
            // Clears a '*' so that the cases above use len instead of running to the end of the
            // data.
            w->count_form = 0;
            explicit_len = false;
            size = prop_size(letter);
            checksumming = false;
            // The limit at the top of the loop is bypassed by the jump, so it has to be applied
            // again for the new letter.
            if (size) {
                STRLEN room = (STRLEN)(strend - s) / size;
                if (len > room)
                    len = room;
            }
            goto again;
        }
    next:
        explicit_len = true;
        have_sym = next_symbol(w);
    }
    if (new_s)
        *new_s = s;
    // Values pushed by nested groups are included, since they went onto the same stack.
    return (I32)(TQ_stack_sp - base);
}

/* Grows the output so that n more bytes fit; returns the write position. */
char *reserve(SV *cat, STRLEN n)
{
    // The extra byte is for the closing NUL that the writers add. Growing to at least double the
    // size keeps many small appends cheap. The returned pointer holds only until the next growth,
    // and the caller must raise the length itself.
    STRLEN need = SvCUR(cat) + n + 1;
    if (SvLEN(cat) < need) {
        STRLEN want = SvLEN(cat) * 2;
        if (want < need)
            want = need;
        Tarq_sv_grow(cat, want);
    }
    return SvPVX(cat) + SvCUR(cat);
}

// p must not point into cat's own buffer, which reserve may move before the copy.
void put_bytes(SV *cat, const void *p, STRLEN n)
{
    char *d = reserve(cat, n);
    memcpy(d, p, n);
    SvCUR_set(cat, SvCUR(cat) + n);
    SvPVX(cat)[SvCUR(cat)] = 0;
}

// With n = 0 this adds nothing but still leaves the string terminated.
void put_fill(SV *cat, char ch, STRLEN n)
{
    char *d = reserve(cat, n);
    memset(d, ch, n);
    SvCUR_set(cat, SvCUR(cat) + n);
    SvPVX(cat)[SvCUR(cat)] = 0;
}

/* Writes the 7-bit groups of a BER integer given as decimal digits. */
void ber_decimal(SV *cat, char *digits, STRLEN n)
{
    // 160 groups of 7 bits hold 1120 bits, or numbers of about 337 digits. Filled from the back,
    // because the lowest group is found first.
    char out[160];
    STRLEN o = sizeof out;
    bool done;
    do {
        unsigned r = 0;
        done = true;
        // Long division by 128 that leaves the quotient in digits, so the caller's buffer is
        // destroyed. For 300 the first pass leaves 002 with remainder 44 and the second leaves 0
        // with remainder 2, giving bytes 0x82 0x2C.
        for (STRLEN i = 0; i < n; i++) {
            unsigned v = r * 10 + (unsigned)(digits[i] - '0');
            r = v % 128;
            digits[i] = (char)('0' + v / 128);
            if (v / 128)
                done = false;
        }
        if (o == 0)
            Tarq_croak("Cannot compress integer in pack");
        out[--o] = (char)(r | 0x80);
    } while (!done);
    // A clear high bit marks the last byte of the number; the loop had set it on all of them.
    out[sizeof out - 1] &= 0x7F;
    put_bytes(cat, out + o, sizeof out - o);
}

/* Packs one template level; returns the position after the used values.
   Can die. */
SV **pack_rec(SV *cat, Walker *w, SV **beglist, SV **endlist)
{
    w->start_offset = SvCUR(cat);
    bool have_sym = next_symbol(w);
    while (have_sym) {
        I32 letter = w->letter;
        int c = letter & 0xFF;
        bool shriek = (letter & TMPL_SHRIEK) != 0;
        STRLEN items = (STRLEN)(endlist - beglist);
        STRLEN len = (STRLEN)w->count;
        // '*' means all remaining values, except for the letters that take none or one of them,
        // where it counts as 0. Strings and groups work out their own length further down.
        if (w->count_form == 2)
            len = strchr("@Xxu", c) ? 0 : items;
        // Reads one symbol ahead, because a length item before '/' must be written before the item
        // whose size it states. The copy replaces w at the end of the loop.
        Walker ahead = *w;
        bool have_next = next_symbol(&ahead);
        SV *lengthsv = NULL;
        if (w->mode & TMPL_SLASH) {
            if (!have_next)
                Tarq_croak("Code missing after '/' in pack");
            int nc = ahead.letter & 0xFF;
            STRLEN n;
            // For strings the length is the written count or the size of the next value, plus 1
            // for the NUL of 'Z'. "n/a*" with "abc" writes 0, 3 and the text; "n/Z*" writes 4.
            if (strchr("aAZ", nc)) {
                if (ahead.count_form == 1)
                    n = (STRLEN)ahead.count;
                else if (beglist < endlist) {
                    STRLEN l;
                    (void)SvPV(*beglist, l);
                    n = l + (nc == 'Z');
                } else
                    n = (nc == 'Z');
            } else
                n = (ahead.count_form == 1 && (STRLEN)ahead.count < items) ? (STRLEN)ahead.count : items;
            if (n > (STRLEN)INT32_MAX)
                Tarq_croak("pack/unpack repeat count overflow");
            // Fixes the next item's count to the number announced, so the length and the data
            // after it agree.
            ahead.count = (I32)n;
            ahead.count_form = 1;
            lengthsv = mortal_iv((IV)n);
        }
        SV *slash_value = lengthsv;
        // Hands out the computed length first, without using up a list value, and then the list.
        // When that is exhausted it gives the false value, so missing arguments are packed as
        // empty or zero and do not cause an error.
        auto next_value = [&]() -> SV * {
            if (slash_value) {
                SV *v = slash_value;
                slash_value = NULL;
                return v;
            }
            return beglist < endlist ? *beglist++ : &TQ_sv_no;
        };
        STRLEN size = prop_size(letter);
        switch (c) {
        case '%':
            Tarq_croak("'%%' may not be used in pack");
        case '(': {
            Walker saved = *w;
            w->mode |= (U32)letter & (TMPL_BIG | TMPL_LITTLE);
            w->end = w->group_last;
            w->outer = &saved;
            w->depth++;
            // For '*' this is practically endless, and the test inside the loop ends it.
            STRLEN times = (w->count_form == 2) ? (STRLEN)-1 : len;
            while (times--) {
                w->pos = saved.group_first;
                SV **before = beglist;
                beglist = pack_rec(cat, w, beglist, endlist);
                // Tested after the pass, so a starred group runs once even with no values left. It
                // also stops when a pass used no value, which would otherwise repeat for ever.
                // saved is read because the group's own symbols have overwritten the count form in
                // w.
                if (saved.count_form == 2 && (beglist >= endlist || beglist == before))
                    break;
            }
            U32 gained = w->mode & ~(U32)(TMPL_BIG | TMPL_LITTLE);
            *w = saved;
            w->mode = (saved.mode & (TMPL_BIG | TMPL_LITTLE)) | gained;
            break;
        }
        case '@':
        case '.': {
            STRLEN target;
            if (c == '.') {
                IV off = SvIV(next_value());
                STRLEN ref;
                // Picks the origin as unpack does: the whole output for '*', the current end for
                // 0, otherwise the start of the level that many groups out.
                if (w->count_form == 2)
                    ref = 0;
                else if (len == 0)
                    ref = SvCUR(cat);
                else {
                    Walker *lev = w;
                    STRLEN n = len;
                    while (--n && lev->outer)
                        lev = lev->outer;
                    ref = n == 0 ? lev->start_offset : 0;
                }
                // A negative offset may reach back to the start of the output but not before it.
                if (off < 0 && (STRLEN)(-off) > ref)
                    Tarq_croak("'%c' outside of string in pack", c);
                target = (off < 0) ? ref - (STRLEN)(-off) : ref + (STRLEN)off;
            } else
                target = w->start_offset + len;
            // Moves the end of the output: forward with NULs or back by cutting. In a group that
            // began at 2, "@5" means length 7, so 4 bytes get 3 NULs and 9 bytes lose 2.
            if (target > SvCUR(cat))
                put_fill(cat, 0, target - SvCUR(cat));
            else {
                SvCUR_set(cat, target);
                SvPVX(cat)[target] = 0;
            }
            break;
        }
        case 'x':
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                // Pads to a multiple of the count: at length 6, "x!4" adds 2 NULs.
                STRLEN r = SvCUR(cat) % n;
                len = r ? n - r : 0;
            }
            put_fill(cat, 0, len);
            break;
        case 'X':
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                len = SvCUR(cat) % n;
            }
            if (len > SvCUR(cat))
                Tarq_croak("'%c' outside of string in pack", c);
            SvCUR_set(cat, SvCUR(cat) - len);
            SvPVX(cat)[SvCUR(cat)] = 0;
            for (Walker *lev = w; lev; lev = lev->outer)
                if (lev->start_offset > SvCUR(cat))
                    lev->start_offset = SvCUR(cat);
            break;
        case 'a':
        case 'A':
        case 'Z': {
            SV *v = next_value();
            STRLEN fromlen;
            const char *from = SvPV(v, fromlen);
            // With '*' the field fits the value exactly, with one more byte for the NUL of 'Z'.
            if (w->count_form == 2)
                len = fromlen + (c == 'Z');
            STRLEN copy = fromlen < len ? fromlen : len;
            // A 'Z' field keeps its last byte for the NUL even when the value is too long: "Z3"
            // turns "abcd" into "ab" and a NUL.
            if (c == 'Z' && copy == len && len > 0)
                copy = len - 1;
            put_bytes(cat, from, copy);
            put_fill(cat, c == 'A' ? ' ' : 0, len - copy);
            break;
        }
        case 'b':
        case 'B':
        case 'h':
        case 'H': {
            SV *v = next_value();
            STRLEN fromlen;
            const char *from = SvPV(v, fromlen);
            if (w->count_form == 2)
                len = fromlen;
            bool bits = (c == 'b' || c == 'B');
            STRLEN field = bits ? (len + 7) / 8 : (len + 1) / 2;
            char *d = reserve(cat, field);
            // The digits are combined with OR below, so the field must start as zeros; this also
            // supplies the padding when the value is shorter than the count.
            memset(d, 0, field);
            STRLEN n = fromlen < len ? fromlen : len;
            for (STRLEN i = 0; i < n; i++) {
                unsigned ch = (unsigned char)from[i];
                if (bits) {
                    // Just the low bit of each character matters, so '0' gives 0 and '1' gives 1.
                    if (ch & 1)
                        d[i / 8] |= (char)(c == 'b' ? 1u << (i % 8) : 0x80u >> (i % 8));
                } else {
                    // Adding 9 to a letter puts its value into the low four bits: 'a' is 0x61, and
                    // 0x6A & 0xF is 10. The same works for capitals.
                    unsigned nyb = (((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') ? ch + 9 : ch) & 0xF;
                    bool low = (c == 'h') == (i % 2 == 0);
                    d[i / 2] |= (char)(low ? nyb : nyb << 4);
                }
            }
            SvCUR_set(cat, SvCUR(cat) + field);
            SvPVX(cat)[SvCUR(cat)] = 0;
            break;
        }
        case 'c':
        case 'C':
        case 'W':
        case 'U':
            if ((c == 'C' || c == 'U') && len == 0 && w->count_form == 1)
                break; /* C0 / U0: mode switches, no output */
            while (len-- > 0) {
                SV *v = next_value();
                if (c == 'U') {
                    // One code point becomes a variable number of UTF-8 bytes, so the count here
                    // is in values, not in bytes.
                    UV u = SvUV(v);
                    U8 buf[16];
                    U8 *e = Tarq_uvuni_to_utf8_flags(buf, u, 0);
                    put_bytes(cat, buf, (STRLEN)(e - buf));
                    continue;
                }
                // An out-of-range value only warns; its low 8 bits are written, so 300 becomes 44.
                IV iv = SvIV(v);
                if (c == 'c' && (iv < -128 || iv > 127))
                    Tarq_ck_warner(packWARN(WARN_PACK), "Character in 'c' format wrapped in pack");
                else if (c != 'c' && (iv < 0 || iv > 255))
                    Tarq_ck_warner(packWARN(WARN_PACK), "Character in '%c' format wrapped in pack", c);
                char b = (char)(iv & 0xFF);
                put_bytes(cat, &b, 1);
            }
            break;
        case 's':
        case 'S':
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'q':
        case 'Q':
        case 'j':
        case 'J':
        case 'n':
        case 'N':
        case 'v':
        case 'V': {
            bool big = letter_big(letter);
            // Reserves room for all items at once and raises the length after the loop; d stays
            // usable because the loop itself does not append to cat.
            char *d = reserve(cat, len * size);
            for (STRLEN i = 0; i < len; i++) {
                SV *v = next_value();
                UV u = strchr("SILQJNV", c) && !shriek ? SvUV(v) : (UV)SvIV(v);
                // Writes the low size bytes, so a value too large for the item wraps without a
                // warning. For 258 with 'n', k = 0 puts 2 in the second byte and k = 1 puts 1 in
                // the first.
                for (STRLEN k = 0; k < size; k++)
                    d[big ? size - 1 - k : k] = (char)(u >> (8 * k));
                d += size;
            }
            SvCUR_set(cat, SvCUR(cat) + len * size);
            SvPVX(cat)[SvCUR(cat)] = 0;
            break;
        }
        case 'f':
        case 'd':
        case 'F':
            for (STRLEN i = 0; i < len; i++) {
                NV nv = SvNV(next_value());
                unsigned char buf[8];
                if (size == 4) {
                    // Narrowing to float loses precision, so a value packed with 'f' may come back
                    // slightly different.
                    float f = (float)nv;
                    memcpy(buf, &f, 4);
                } else
                    memcpy(buf, &nv, 8);
                if (letter & TMPL_BIG)
                    for (STRLEN k = 0; k < size / 2; k++) {
                        unsigned char t = buf[k];
                        buf[k] = buf[size - 1 - k];
                        buf[size - 1 - k] = t;
                    }
                put_bytes(cat, buf, size);
            }
            break;
        case 'w':
            while (len-- > 0) {
                SV *v = next_value();
                NV anv = SvNV(v);
                if (anv < 0)
                    Tarq_croak("Cannot compress negative numbers in pack");
                // The constant is 2 to the 64th: anything below it fits a UV and takes the quick
                // path, and larger numbers are converted from their decimal text.
                if (SvIOK(v) || anv < 18446744073709551616.0) {
                    UV auv = SvUV(v);
                    char out[16];
                    STRLEN o = sizeof out;
                    // Built from the back, with the high bit set on all but the last byte: 300
                    // becomes 0x82 0x2C. Sixteen bytes are enough, as 64 bits need ten groups.
                    out[--o] = (char)(auv & 0x7F);
                    while (auv >>= 7)
                        out[--o] = (char)((auv & 0x7F) | 0x80);
                    put_bytes(cat, out + o, sizeof out - o);
                } else {
                    STRLEN l;
                    const char *pv = SvPV(v, l);
                    char digits[400];
                    STRLEN n = 0;
                    bool fraction = false, any = false;
                    for (STRLEN i = 0; i < l; i++) {
                        char ch = pv[i];
                        if (is_space(ch))
                            continue;
                        if (ch == '+' && !any)
                            continue;
                        // Digits after the point are checked but not stored, so the fraction is
                        // dropped.
                        if (ch == '.') {
                            fraction = true;
                            continue;
                        }
                        if (ch >= '0' && ch <= '9') {
                            any = true;
                            if (!fraction) {
                                if (n >= sizeof digits)
                                    Tarq_croak("Cannot compress integer in pack");
                                digits[n++] = ch;
                            }
                            continue;
                        }
                        // Some other character was found, such as the exponent of a large number.
                        // The message depends on whether the value is purely numeric or has text
                        // of its own.
                        if ((SvFLAGS(v) & SVp_NOK) && !(SvFLAGS(v) & SVp_POK))
                            Tarq_croak("Cannot compress integer in pack");
                        Tarq_croak("Can only compress unsigned integers in pack");
                    }
                    if (n == 0)
                        Tarq_croak("Can only compress unsigned integers in pack");
                    ber_decimal(cat, digits, n);
                }
            }
            break;
        case 'p':
        case 'P':
            // The count of 'P' does not repeat it, so one value is used.
            if (c == 'P')
                len = 1;
            for (STRLEN i = 0; i < len; i++) {
                SV *v = next_value();
                UV addr = 0;
                // An undefined value is written as a null pointer. Otherwise the output holds just
                // the address of the value's string and does not keep that string alive.
                if (SvOK(v)) {
                    STRLEN l;
                    addr = (UV)(SvPV(v, l));
                }
                unsigned char buf[8];
                for (STRLEN k = 0; k < 8; k++)
                    buf[(letter & TMPL_BIG) ? 7 - k : k] = (unsigned char)(addr >> (8 * k));
                put_bytes(cat, buf, 8);
            }
            break;
        case 'u': {
            SV *v = next_value();
            STRLEN n;
            const char *from = SvPV(v, n);
            // 45 bytes make a line of 60 characters. A count above 2 replaces this, rounded down
            // to whole groups of three, so 10 gives 9.
            STRLEN line = 45;
            if (w->count_form == 1 && w->count > 2) {
                line = (STRLEN)w->count / 3 * 3;
                // The length of a line is written as one of 64 characters, so 63 is the most it
                // can state.
                if (line >= 64) {
                    Tarq_ck_warner(packWARN(WARN_PACK), "Field too wide in 'u' format in pack");
                    line = 63;
                }
            }
            while (n > 0) {
                STRLEN chunk = n < line ? n : line;
                // Room for the full groups plus 6: the length character, one partial group of four
                // and the newline.
                char *d = reserve(cat, chunk / 3 * 4 + 6);
                char *o = d;
                *o++ = TQ_uuemap[chunk];
                // Turns three bytes into four characters. Bytes missing at the end count as 0 and
                // their characters become backquotes, so the single byte "a" gives "!80``" and a
                // newline.
                for (STRLEN i = 0; i < chunk; i += 3) {
                    unsigned a = (unsigned char)from[i];
                    unsigned b = i + 1 < chunk ? (unsigned char)from[i + 1] : 0;
                    unsigned e = i + 2 < chunk ? (unsigned char)from[i + 2] : 0;
                    *o++ = TQ_uuemap[a >> 2];
                    *o++ = TQ_uuemap[((a << 4) | (b >> 4)) & 0x3F];
                    *o++ = i + 1 < chunk ? TQ_uuemap[((b << 2) | (e >> 6)) & 0x3F] : TQ_uuemap[0];
                    *o++ = i + 2 < chunk ? TQ_uuemap[e & 0x3F] : TQ_uuemap[0];
                }
                *o++ = '\n';
                SvCUR_set(cat, SvCUR(cat) + (STRLEN)(o - d));
                SvPVX(cat)[SvCUR(cat)] = 0;
                from += chunk;
                n -= chunk;
            }
            break;
        }
        default:
            Tarq_croak("Invalid type '%c' in pack", c);
        }
        *w = ahead;
        have_sym = have_next;
    }
    // Lets an enclosing group go on with the values that this pass left over.
    return beglist;
}

} // namespace

// Unpacks s up to strend and returns how many values were pushed on the argument stack. The two
// character-mode flags are removed because the data is handled as bytes here.
I32 Tarq_unpackstring(const char *pat, const char *patend, const char *s, const char *strend, U32 flags)
{
    Walker w = {};
    w.pos = pat;
    w.end = patend;
    w.mode = flags & ~(U32)(TMPL_DO_UTF8 | TMPL_CHAR_MODE);
    return unpack_rec(&w, s, s, strend, NULL);
}

// Appends to cat, keeping what it already holds, and '@' at the top level counts from that old
// end. Values left over after the template ends are ignored.
void Tarq_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist)
{
    Walker w = {};
    w.pos = pat;
    w.end = patend;
    w.mode = TMPL_PACK;
    // The packing code works directly on the string buffer and its length, so cat has to be made a
    // string first.
    if (!SvPOK(cat)) {
        STRLEN l;
        Tarq_sv_pvn_force_flags(cat, &l, SV_GMAGIC);
    }
    pack_rec(cat, &w, beglist, endlist);
}
