/*
 * pack and unpack: values to and from binary strings, driven by a
 * template of type letters.
 *
 * One tokenizer (next_symbol) serves both directions: it reads a letter
 * with its modifiers ('!', '<', '>'), its count (digits, '*', "[N]" or
 * "[template]", measured by measure_struct) and a following '/'.  A walker
 * holds the state of one template level; a '(' group reruns the same
 * walker over the group's text after saving a copy, restored afterwards.
 * Data is bytes, or in character mode (a UTF-8 string whose characters
 * each stand for one byte) characters; U0 and C0 switch between the two.
 * Native order is little-endian and the integer, long, quad and pointer
 * letters are 8 bytes ('i'/'I' 4).
 * Every read checks the end of the data first, so no template and no
 * data string can make a read outside the string.  Pointers read by
 * unpack 'p' and 'P' are never followed: such a letter gives undef, as
 * the data cannot prove that an address still names a live value.
 */
#include "tarq/tarq.h"
#include "scope_inline.h"

#include <cmath>
#include <cstring>

// The character at index i encodes the six-bit value i. Index 0 is the backquote, so a zero is not
// written as a blank; the others are 32 + i, so a length of 45 comes out as 'M' (code 77). It is a
// macro because both the exported array and the compile-time inverse are built from it.
#define S_UUEMAP "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
constinit const char TQ_uuemap[65] = S_UUEMAP;

/* The inverse of TQ_uuemap; the space also decodes to 0. */
static constexpr struct UuDecode {
    // Value-initialized to zeros, so a byte outside the alphabet also decodes to 0. The table
    // therefore cannot report a bad character; unpack 'u' tests the range before it looks anything
    // up.
    unsigned char t[256];
    constexpr UuDecode() : t()
    {
        /* from the literal: the exported array is no constant expression */
        for (int i = 0; i < 64; i++)
            t[(unsigned char)S_UUEMAP[i]] = (unsigned char)i;
        t[(unsigned char)' '] = 0;
    }
} uudecode_table;
// R, R8 and R64 spell out the 256 entries from the constexpr struct, so the exported array is a
// constant-initialized copy of it. R8 and R64 look up R only when they are expanded, which lets
// the bit-count table further down reuse them.
constinit const unsigned char TQ_uudmap[256] = {
#define R(i) uudecode_table.t[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)};

// Number of set bits for each byte value, for example 4 for 0xB1 (10110001). Unpack uses it to sum
// whole bytes of a 'b' or 'B' checksum without a loop over the bits.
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
// R now reads the other table, and the unchanged R64 follows it. The #undef before this is needed,
// as a macro may not be redefined with a different body.
#define R(i) bitcount_table.t[i]
constinit const unsigned char TQ_bitcount[256] = {R64(0), R64(64), R64(128), R64(192)};
#undef R
#undef R8
#undef R64

namespace {

// State of one template level. It holds plain values and borrowed pointers into the template text,
// so assigning it makes a complete copy: groups save and restore it that way, "[template]" counts
// are measured on a copy, and pack reads one symbol ahead on one. The template text must outlive
// it.
struct Walker {
    // Unread part of the template, half open. Inside a group, end is moved to the closing
    // parenthesis, so that next_symbol reports the end of the level there.
    const char *pos, *end;
    // Text between the parentheses of the last '(' read. A nested group overwrites both, so a
    // repetition must start from the saved copy and not from the running walker.
    const char *group_first, *group_last;
    // The letter in the low 8 bits, with the modifier bits TMPL_SHRIEK, TMPL_BIG and TMPL_LITTLE
    // above them. Mask with 0xFF before comparing it with a character.
    I32 letter;
    // Means something only together with count_form: a star leaves it at 1, so code that handles
    // '*' must test the form first.
    I32 count;
    int count_form; /* 0 none, 1 number, 2 star */
    int depth;
    // TMPL_* bits. TMPL_SLASH belongs to the last letter read and is cleared by the next call of
    // next_symbol; the byte-order bits are those of the enclosing group.
    U32 mode;
    // Byte offset, in the data or in the output, at which the present repetition of this level
    // began. '@' counts from it, and '.' finds it through the chain of outer walkers.
    STRLEN start_offset;
    // The enclosing level's saved copy, which lives in the stack frame that runs the group. It is
    // valid only while that group is running, and is null at the outermost level.
    Walker *outer;
};

/* Size of one item by letter (index + 256 for the '!' form); 0: none. */
struct Props {
    // A size of 0 marks letters whose length depends on their count or on the data. Those skip the
    // clipping by room in unpack and are handled one by one in measure_struct.
    unsigned char t[512];
    constexpr Props() : t()
    {
        // For 'U', 'W' and 'w' one byte is the least an item can take, not its real length. That
        // is enough to clip a count against the bytes left, but the readers must still test for
        // the end of the data.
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
        // Must come after the loop for the four-byte letters, which has just stored 4 for both of
        // these: 'l' is 4 bytes and 'l!' is 8.
        t[256 + 'l'] = t[256 + 'L'] = 8; /* native long */
    }
};
constexpr Props packprops;

const char *action(const Walker *w) { return (w->mode & TMPL_PACK) ? "pack" : "unpack"; }

// The vertical tab is not in the set. The same test serves template blanks, the stripping of byte
// strings by unpack 'A' and the digit strings of pack 'w'.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

/* Reads decimal digits at p into *out; dies on overflow of a count. */
const char *get_num(const char *p, const char *end, I32 *out)
{
    // The caller has already seen a digit at p, so the first one is taken without a test.
    I32 v = *p++ - '0';
    while (p < end && *p >= '0' && *p <= '9') {
        // Tested before the multiplication, so the signed value cannot overflow. With v at
        // 214748363 one more digit gives at most 2147483639; a v of 214748364 or more followed by
        // another digit is refused.
        if (v >= (I32)(INT32_MAX / 10))
            Tarq_croak("pack/unpack repeat count overflow");
        v = v * 10 + (*p++ - '0');
    }
    *out = v;
    return p;
}

/* Position of the closing character matching at p; dies when absent. */
const char *group_end(const char *p, const char *end, char closing)
{
    // Brackets are matched by recursion: an opening one hands the search to a nested call, which
    // returns the position of its partner, and the scan goes on after it. In "a(b)c)" the first
    // ')' is consumed by the inner call and the second is the result. The wanted character is
    // tested first, so p may already stand on it.
    while (p < end) {
        char c = *p;
        if (c == closing)
            return p;
        // Text after '#' is skipped to the end of the line, so a bracket inside a template comment
        // neither opens nor closes a group.
        if (c == '#') {
            while (p < end && *p != '\n')
                p++;
            if (p < end)
                p++;
            continue;
        }
        p++;
        if (c == '(')
            p = group_end(p, end, ')') + 1;
        else if (c == '[')
            p = group_end(p, end, ']') + 1;
    }
    Tarq_croak("No group ending character '%c' found in template", closing);
}

const char *skip_blanks(const char *p, const char *end)
{
    while (p < end) {
        if (is_space(*p))
            p++;
        else if (*p == '#') {
            // Stops on the newline itself, which the next round then skips as a blank. A comment
            // that runs to the end of the template ends the outer loop as well.
            while (p < end && *p != '\n')
                p++;
        } else
            break;
    }
    return p;
}

// Declared ahead because the two functions call each other: next_symbol measures a "[template]"
// count, and measure_struct reads that template through next_symbol.
STRLEN measure_struct(Walker *w);

/* Reads the next letter with modifiers and count into the walker; false
   at the end of the template.  Can die on a malformed template. */
bool next_symbol(Walker *w)
{
    // The flag describes one letter only. Without this, a '/' after one letter would still appear
    // to follow the next.
    w->mode &= ~(U32)TMPL_SLASH;
    const char *p = w->pos, *end = w->end;
    for (;;) {
        p = skip_blanks(p, end);
        if (p >= end) {
            w->pos = end;
            return false;
        }
        // Commas are skipped as if they were blanks, with one warning per walker. The flag for it
        // sits in mode, so it is copied along with the walker into groups and measured templates.
        if (*p != ',')
            break;
        p++;
        if (!(w->mode & TMPL_COMMA_WARNED)) {
            w->mode |= TMPL_COMMA_WARNED;
            Tarq_ck_warner(packWARN(WARN_UNPACK), "Invalid type ',' in %s", action(w));
        }
    }
    // Through unsigned char, so that a byte of 0x80 or above does not turn negative and set the
    // modifier bits that share this integer.
    I32 code = (unsigned char)*p++;
    if (code == '(') {
        if (p < end && ((*p >= '0' && *p <= '9') || *p == '*' || *p == '['))
            Tarq_croak("()-group starts with a count in %s", action(w));
        // Only the bounds of the group are recorded here, and reading goes on after the ')'.
        // Modifiers and a count behind a group are thus parsed by the same code as those behind a
        // plain letter.
        w->group_first = p;
        w->group_last = group_end(p, end, ')');
        // Limits the recursion of measure_struct, unpack_rec and pack_rec, each of which runs a
        // group with depth one higher. The outermost level is 0, so 100 nested groups are accepted
        // and the next one dies.
        if (w->depth >= 100)
            Tarq_croak("Too deeply nested ()-groups in %s", action(w));
        p = w->group_last + 1;
    }
    // Letters that accept '<' and '>'. The parenthesis is among them because a group passes its
    // byte order on to the letters inside.
    const char *ordered = "sSiIlLqQjJfFdDpP(";
    // The order set by an enclosing group. It is merged into the letter before the letter's own
    // modifiers are read, so that a conflict between the two shows up below.
    U32 inherited = w->mode & (TMPL_BIG | TMPL_LITTLE);
    if (inherited && strchr(ordered, (int)code))
        code |= (I32)inherited;
    while (p < end && (*p == '!' || *p == '<' || *p == '>')) {
        char m = *p;
        const char *allowed = (m == '!') ? "sSiIlLxXnNvV@." : ordered;
        I32 bit = (m == '!') ? TMPL_SHRIEK : (m == '>') ? TMPL_BIG : TMPL_LITTLE;
        if (!strchr(allowed, code & 0xFF))
            Tarq_croak("'%c' allowed only after types %s in %s", m, allowed, action(w));
        if (m != '!') {
            // True when the new modifier is the opposite of one already present. In "(s<)>" the
            // 's' starts out with the group's '>' and its own '<' then dies; the inherited bits
            // decide which message is given.
            if ((code | bit) & TMPL_BIG && (code | bit) & TMPL_LITTLE) {
                if (inherited)
                    Tarq_croak("Can't use '%c' in a group with different byte-order in %s", m, action(w));
                Tarq_croak("Can't use both '<' and '>' after type '%c' in %s", (int)(code & 0xFF), action(w));
            }
        }
        // A letter may repeat the order of its group, as in "(s>)>", without a warning: the bit is
        // then already set by inheritance and not by a written modifier.
        if ((code & bit) && !(m != '!' && inherited))
            Tarq_ck_warner(packWARN(WARN_UNPACK), "Duplicate modifier '%c' after '%c' in %s", m,
                           (int)(code & 0xFF), action(w));
        code |= bit;
        p++;
    }
    // No count means one item. The separate form lets callers tell an absent count from a written
    // 1, which matters for '%' (16 bits when absent) and for 'Z' and 'u'.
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
            const char *close = group_end(p + 1, end, ']');
            w->count_form = 1;
            if (p[1] >= '0' && p[1] <= '9') {
                const char *q = get_num(p + 1, close, &w->count);
                // Rejects something like "[3x]": when the bracket starts with a digit, the number
                // must reach exactly to the closing bracket.
                if (q != close)
                    Tarq_croak("Malformed integer in [] in %s", action(w));
            } else {
                // Any other bracket holds a template, and its byte size becomes the count: "x[sN]"
                // is read as "x6", from 2 + 4 bytes. The measuring runs on a copy, because it
                // overwrites the letter, count and group bounds, and the bounds of the group that
                // this count follows are still needed.
                Walker copy = *w;
                copy.pos = p + 1;
                copy.end = close;
                STRLEN n = measure_struct(&copy);
                if (n > (STRLEN)INT32_MAX)
                    Tarq_croak("pack/unpack repeat count overflow");
                w->count = (I32)n;
                // Takes over flags set while measuring, such as the one for the comma warning, but
                // not a '/' seen inside the brackets.
                w->mode = copy.mode & ~(U32)TMPL_SLASH;
            }
            p = close + 1;
        }
    }
    // Blanks may stand between a letter with its count and the '/'. The skipped text is dropped
    // for good, as pos is set from p at the end.
    p = skip_blanks(p, end);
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

STRLEN prop_size(I32 letter)
{
    // The byte-order bits do not change a size and are masked away, so the index stays below 512.
    unsigned idx = (unsigned)(letter & 0xFF) + ((letter & TMPL_SHRIEK) ? 256 : 0);
    return packprops.t[idx];
}

/* Byte size of the template between pos and end.  Can die. */
STRLEN measure_struct(Walker *w)
{
    // Adds up the template from left to right, so total is also the current position. The 'X' and
    // 'x!' cases rely on that, as they move relative to what came before them.
    STRLEN total = 0;
    while (next_symbol(w)) {
        if (w->count_form == 2)
            Tarq_croak("Within []-length '*' not allowed in %s", action(w));
        STRLEN n = (STRLEN)w->count;
        // For 'U', 'W' and 'w' this counts one byte per item, whatever the length of a real value.
        STRLEN size = prop_size(w->letter);
        if (size) {
            total += n * size;
            continue;
        }
        switch (w->letter & (0xFF | TMPL_SHRIEK)) {
        case '%':
            break;
        case '(': {
            // The inner level is measured once on a copy and multiplied: "(sC)3" gives 3 * 3 = 9.
            // Raising depth makes the nesting limit apply here too.
            Walker copy = *w;
            copy.pos = w->group_first;
            copy.end = w->group_last;
            copy.depth++;
            total += n * measure_struct(&copy);
            break;
        }
        // The size of these letters depends on data or on an absolute position, neither of which
        // exists while a template is being measured.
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
        case 'B':
        case 'b':
            // Bits round up to whole bytes: 'b9' takes (9 + 7) / 8 = 2. Hex digits below do the
            // same with two to a byte, so 'H3' also takes 2.
            total += (n + 7) / 8;
            break;
        case 'H':
        case 'h':
            total += (n + 1) / 2;
            break;
        case 'P':
            // One pointer whatever the count says, since the number after 'P' is not a number of
            // pointers.
            total += sizeof(char *);
            break;
        case 'X' | TMPL_SHRIEK:
            if (n == 0)
                n = 1;
            // Turns the alignment into a plain step back: at position 7, "X!4" gives n = 7 % 4 = 3
            // and the position becomes 4. A count of 0 was made 1 so that the remainder is
            // defined, and it then moves nothing.
            n = total % n;
            [[fallthrough]];
        case 'X':
            if (total < n)
                Tarq_croak("'X' outside of string in %s", action(w));
            total -= n;
            break;
        case 'x' | TMPL_SHRIEK: {
            if (n == 0)
                n = 1;
            // Advances to the next multiple of n and stays put when already on one: at position 5,
            // "x!8" adds 3.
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
    // Shifts the most significant byte first, taken from the front for big-endian and from the
    // back otherwise, so the host's byte order plays no part. The bytes 01 02 give 0x0102 = 258 as
    // big and 0x0201 = 513 as little.
    UV v = 0;
    for (STRLEN i = 0; i < size; i++)
        v |= (UV)s[big ? i : size - 1 - i] << (8 * (size - 1 - i));
    return v;
}

bool letter_big(I32 letter)
{
    // The network and VAX letters have a fixed order. For the others only '>' matters, written or
    // inherited, because '<' is the same as the default.
    int c = letter & 0xFF;
    if (c == 'n' || c == 'N')
        return true;
    if (c == 'v' || c == 'V')
        return false;
    return (letter & TMPL_BIG) != 0;
}

bool letter_signed(I32 letter)
{
    // Lower-case integer letters are signed, while 'n', 'N', 'v' and 'V' are signed only with '!'.
    // The result decides on sign extension and on the kind of value that is pushed.
    int c = letter & 0xFF;
    if (strchr("siljq", c))
        return true;
    return strchr("nvNV", c) && (letter & TMPL_SHRIEK);
}

/* The bytes pragma is in effect for the running statement. */
bool in_bytes() { return TQ_curcop && (TQ_curcop->hints & 0x8); }

/* Marks a letter whose characters are converted for pack (messages). */
constexpr I32 TMPL_PACK_LETTER = 0x800;

void push(SV *sv)
{
    // Loads the stack pointer afresh and stores it back for each value. Pushing may grow and so
    // move the stack, which is why unpack_rec keeps offsets from TQ_stack_base and no pointers
    // into it.
    dSP;
    XPUSHs(sv);
    PUTBACK;
}

SV *mortal_iv(IV v) { return Tarq_sv_2mortal(Tarq_newSViv(v)); }
SV *mortal_uv(UV v) { return Tarq_sv_2mortal(Tarq_newSVuv(v)); }

/* Decoder flags for one character of the data: strict (with warnings)
   when utf8 warnings are on, else accepting anything. */
U32 char_flags(U32 lax) { return Tarq_ckwarn(packWARN(WARN_UTF8)) ? 0 : lax; }

/* Decodes the character at s; *len gets its length (at least 1) and
   *ok whether it was well formed. */
UV decode_at(const char *s, const char *strend, U32 flags, STRLEN *len, bool *ok)
{
    // Set beforehand so that a decoder that reports no length counts as a failure. A length of -1,
    // or a value of 0 from a byte that is not 0, is a failure as well. The length handed back is
    // then 1, so that a caller stepping by it still advances.
    STRLEN l = 0;
    UV v = Tarq_utf8n_to_uvuni((const U8 *)s, (STRLEN)(strend - s), &l, flags);
    *ok = l != 0 && l != (STRLEN)-1 && !(v == 0 && *s != 0);
    if (l == 0 || l == (STRLEN)-1)
        l = 1;
    *len = l;
    return v;
}

/* One character of character-mode data as a byte.  Can die. */
U8 uni_to_byte(const char **s, const char *strend, I32 letter)
{
    STRLEN l;
    bool ok;
    UV v = decode_at(*s, strend, char_flags(UTF8_ACCEPT_ANY), &l, &ok);
    if (!ok)
        Tarq_croak("Malformed UTF-8 string in '%c' format in unpack", (int)(letter & 0xFF));
    // Only the low 8 bits are kept: a character 0x141 becomes 0x41.
    if (v > 0xFF)
        Tarq_ck_warner(packWARN(WARN_UNPACK), "Character in '%c' format wrapped in unpack", (int)(letter & 0xFF));
    *s += l;
    return (U8)v;
}

/* n characters of character-mode data as n bytes; false (and *s left)
   when fewer are left.  Can die when warnings are fatal. */
bool uni_to_bytes(const char **s, const char *strend, char *buf, STRLEN n, I32 letter)
{
    // The first pass is quiet, because it may turn out that too few characters are left and the
    // call fails. Warnings come from the second pass, once success is certain.
    U32 flags = Tarq_ckwarn(packWARN(WARN_UTF8)) ? UTF8_QUIET_CHECK : (UTF8_QUIET_CHECK | UTF8_ACCEPT_ANY);
    const char *p = *s;
    bool bad = false, wrapped = false;
    // Works on the local position p, so running out of data returns false with *s where it was.
    // The buffer may then be partly written and must not be used.
    for (STRLEN i = 0; i < n; i++) {
        if (p >= strend)
            return false;
        STRLEN l = 0;
        UV v = Tarq_utf8n_to_uvuni((const U8 *)p, (STRLEN)(strend - p), &l, flags);
        if (l == 0 || l == (STRLEN)-1) {
            bad = true;
            // A malformed character counts as a zero byte and is stepped over by the length its
            // first byte announces. That step can pass strend, so the next round returns false or,
            // after the last character, p is pulled back below.
            l = TQ_utf8skip[(U8)*p];
            v = 0;
        } else if (v > 0xFF)
            wrapped = true;
        buf[i] = (char)v;
        p += l;
    }
    if (bad) {
        /* decode again with warnings, so the malformations are reported */
        for (const char *q = *s; q < p && q < strend;) {
            STRLEN l = 0;
            Tarq_utf8n_to_uvuni((const U8 *)q, (STRLEN)(strend - q), &l, char_flags(UTF8_ACCEPT_ANY));
            q += (l && l != (STRLEN)-1) ? l : 1;
        }
        if (p > strend)
            p = strend;
    }
    // Reported once per call however many characters were cut to 8 bits. The extra bit in letter
    // only selects the wording and the warning category for pack.
    if (wrapped) {
        bool packing = (letter & TMPL_PACK_LETTER) != 0;
        Tarq_ck_warner(packWARN(packing ? WARN_PACK : WARN_UNPACK), "Character(s) in '%c' format wrapped in %s",
                       (int)(letter & 0xFF), packing ? "pack" : "unpack");
    }
    *s = p;
    return true;
}

/* The next logical byte for uudecode and its length in the data: -1 when
   the character cannot be one (above 0xFF or malformed). */
int peek_logical(const char *s, const char *strend, bool utf8, STRLEN *len)
{
    // Looks without moving; the caller adds *len after accepting the value. In the uudecoder a
    // result of -1 fails both range tests and so counts as a character that does not belong to the
    // data.
    if (!utf8) {
        *len = 1;
        return (unsigned char)*s;
    }
    bool ok;
    UV v = decode_at(s, strend, UTF8_QUIET_CHECK, len, &ok);
    if (!ok) {
        *len = 1;
        return -1;
    }
    return v > 0xFF ? -1 : (int)v;
}

/* Whether the character at p is white space (the White_Space set). */
bool utf8_space(const char *p, const char *e)
{
    bool ok;
    STRLEN l;
    UV c = decode_at(p, e, UTF8_QUIET_CHECK, &l, &ok);
    // A malformed sequence is no space, so 'A' stops stripping there and does not remove damaged
    // text.
    if (!ok)
        return false;
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

/* Adds one item to a pending checksum. */
void checksum_add(UV checksum, UV *cuv, NV *cdouble, bool sgn, IV iv, UV u)
{
    // Sums wider than 32 bits are kept as a float. Narrower ones use unsigned arithmetic that
    // wraps: adding (UV)-1 subtracts 1, and as only the low bits are kept at the end, the wrapping
    // does no harm.
    if (checksum > 32)
        *cdouble += sgn ? (NV)iv : (NV)u;
    else
        *cuv += sgn ? (UV)iv : u;
}

/* Up to n bytes of the data at *s (characters as bytes in character
   mode) in a new mortal buffer; *s moves past them.  Can die. */
SV *take_bytes(const char **s, const char *strend, STRLEN n, bool utf8, I32 letter)
{
    // Byte data is clipped here. Character data is clipped by the loop below, which stops at
    // strend, so the result can be shorter than n and callers must go by SvCUR.
    if (!utf8) {
        STRLEN avail = (STRLEN)(strend - *s);
        if (n > avail)
            n = avail;
        SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn(*s, n));
        *s += n;
        return sv;
    }
    SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    // Sized for n bytes and the final NUL. The callers have already limited n by the bytes left,
    // so a huge count in a template does not turn into a huge buffer.
    char *d = SvGROW(sv, n + 1);
    STRLEN got = 0;
    while (got < n && *s < strend)
        d[got++] = (char)uni_to_byte(s, strend, letter);
    d[got] = 0;
    SvCUR_set(sv, got);
    return sv;
}

/* The size bytes of one fixed-size item at *s (characters as bytes in
 * character mode); false when character data runs out first. */
bool take_item(const char **s, const char *strend, unsigned char *buf, STRLEN size, bool utf8, I32 letter)
{
    if (utf8)
        return uni_to_bytes(s, strend, (char *)buf, size, letter);
    // No test for the end is needed here: unpack_rec has clipped the number of items to the bytes
    // left divided by the size. In character mode that clipping counts encoded bytes, and there
    // can be fewer characters, hence the checked call above.
    memcpy(buf, *s, size);
    *s += size;
    return true;
}

/* Interprets one template level over [s, strend); pushes the values and
   returns how many it pushed; *new_s receives the final position.  Can die. */
I32 unpack_rec(Walker *w, const char *s, const char *strbeg, const char *strend, const char **new_s)
{
    const SSize_t base = TQ_stack_sp - TQ_stack_base; /* the pushes move the stack */
    w->start_offset = (STRLEN)(s - strbeg);
    // A local copy of the mode, changed by C0 and U0. A group receives the current value at each
    // repetition, and a switch made inside the group ends with it.
    bool utf8 = (w->mode & TMPL_CHAR_MODE) != 0;
    // Width in bits of a checksum requested by '%' and waiting for the next letter; 0 means none.
    // Two sums exist because checksum_add picks an integer or a float by this width.
    UV checksum = 0, cuv = 0;
    NV cdouble = 0.0;
    // False while the count came from the data through '/'. A zero read that way must yield no
    // items, not act as the mode switches C0 or U0.
    bool explicit_len = true;
    bool have_sym = next_symbol(w);
    while (have_sym) {
        // In scalar context the work stops once this level has produced a value. The test is made
        // between letters, so a count followed by '/' is still completed first: that part jumps
        // back to the label without passing here.
        if ((w->mode & TMPL_ONLY_ONE) && TQ_stack_sp - TQ_stack_base - base >= 1 && (w->letter & 0xFF) != '/')
            break;
        I32 letter = w->letter;
        // A star starts out as the length of the whole data, an upper limit that is cut down
        // further on. The letters that treat a star differently test count_form themselves.
        STRLEN len = (w->count_form == 2) ? (STRLEN)(strend - strbeg) : (STRLEN)w->count;
        STRLEN size = prop_size(letter);
        bool checksumming = checksum != 0;
        bool count_from_data = false;
        // Clips the count to the items that fit, so short data gives fewer values and no error.
        // With 7 bytes left, 'N*' reads 7 / 4 = 1 item and leaves 3 bytes.
        if (size) {
            STRLEN room = (STRLEN)(strend - s) / size;
            if (len > room)
                len = room;
            // Scalar context needs just one value. A checksum is exempt, since its one value is
            // the sum over all the items.
            if ((w->mode & TMPL_ONLY_ONE) && len && !checksumming)
                len = 1;
        }
    again:
        // Taken before the letter reads anything. If its count is to feed a '/', this tells that
        // there was no data for that count at all.
        bool beyond = s >= strend;
        int c = letter & 0xFF;
        bool shriek = (letter & TMPL_SHRIEK) != 0;
        switch (c) {
        case '%':
            // Only notes the width, 16 bits when none is given, and leaves the summing to the next
            // letter. Jumping to next avoids the code after the switch, which would finish a
            // checksum.
            checksum = (w->count_form == 0) ? 16 : len;
            cuv = 0;
            cdouble = 0;
            goto next;
        case '(': {
            // The walker itself is reused for the inside of the group, and this copy is what the
            // level returns to. It also supplies the group's own count form and the position from
            // which each repetition starts again.
            Walker saved = *w;
            U32 order = (U32)letter & (TMPL_BIG | TMPL_LITTLE);
            w->mode |= order;
            w->end = w->group_last;
            // Links the inside to this level, whose start_offset is still held in the copy. '.'
            // with a count of 2 or more follows this chain.
            w->outer = &saved;
            w->depth++;
            // The largest value stands for a star and in practice means no limit; the tests inside
            // the loop end the repetitions.
            STRLEN times = (w->count_form == 2) ? (STRLEN)-1 : len;
            if (w->mode & TMPL_ONLY_ONE)
                times = times ? 1 : 0;
            /* The inner items overwrite the walker's count: the group's
             * own form is the saved one.  A star count ends with the data,
             * and so does a count read from the data by '/' (as it does for
             * a string: damaged data can ask for 2**63 repetitions of a
             * group past its end); either ends after a repetition that read
             * nothing (a checksum of too short a tail still gives a value),
             * and any count ends at a repetition that read nothing and gave
             * nothing, as every later one would do the same. */
            while (times--) {
                if ((saved.count_form == 2 || count_from_data) && s >= strend)
                    break;
                const char *before = s;
                const SSize_t values = TQ_stack_sp - TQ_stack_base;
                w->pos = saved.group_first;
                if (utf8)
                    w->mode |= TMPL_CHAR_MODE;
                else
                    w->mode &= ~(U32)TMPL_CHAR_MODE;
                // The final position of one repetition is written back to s and is where the next
                // one starts. The call also sets start_offset anew, so '@' inside the group counts
                // from the start of the current repetition.
                unpack_rec(w, s, strbeg, strend, &s);
                if (s == before && (saved.count_form == 2 || count_from_data || TQ_stack_sp - TQ_stack_base == values))
                    break; /* a group that consumes nothing would loop for ever */
            }
            // Flags set inside, such as the one that stops a second comma warning, are kept. Byte
            // order and character mode go back to those of the enclosing level.
            U32 gained = w->mode & ~(U32)(TMPL_BIG | TMPL_LITTLE | TMPL_CHAR_MODE);
            *w = saved;
            w->mode = (saved.mode & (TMPL_BIG | TMPL_LITTLE | TMPL_CHAR_MODE)) | gained;
            break;
        }
        case '@':
            // Positions count from the start of this level's current repetition, not from the
            // present position, so '@' can move back as well as forward. Plain '@' counts
            // characters in character mode, '@!' counts bytes.
            s = strbeg + w->start_offset;
            if (utf8 && !shriek) {
                while (len > 0) {
                    if (s >= strend)
                        Tarq_croak("'@' outside of string in unpack");
                    s += TQ_utf8skip[(U8)*s];
                    len--;
                }
                // The announced length of a damaged last character can carry s past the end, which
                // the test inside the loop does not see.
                if (s > strend)
                    Tarq_croak("'@' outside of string with malformed UTF-8 in unpack");
            } else {
                if (len > (STRLEN)(strend - s))
                    Tarq_croak("'@' outside of string in unpack");
                s += len;
            }
            break;
        case '.': {
            const char *from;
            // The count selects the reference point: a star the start of the data, 0 the present
            // position, 1 the innermost group, 2 the one around it, and so on.
            if (w->count_form == 2)
                from = strbeg;
            else if (len == 0)
                from = s;
            else {
                Walker *lev = w;
                STRLEN n = len;
                // With a count of 1, n drops to 0 at once and lev stays at this level. If the
                // chain ends first, n is still above 0 and the start of the data is used.
                while (--n && lev->outer)
                    lev = lev->outer;
                from = (n == 0) ? strbeg + lev->start_offset : strbeg;
            }
            bool chars = utf8 && !shriek;
            // The position can lie before the reference point after an 'X' or '@', and the
            // distance is then pushed as a negative number.
            if (s >= from)
                push(mortal_uv(chars ? (UV)Tarq_utf8_length((const U8 *)from, (const U8 *)s) : (UV)(s - from)));
            else
                push(mortal_iv(-(IV)(chars ? Tarq_utf8_length((const U8 *)s, (const U8 *)from) : (STRLEN)(from - s))));
            break;
        }
        case 'x':
            // Alignment counts from the start of the whole data, even inside a group. At offset 5,
            // "x!4" has the remainder 1 and skips 3, to offset 8.
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                STRLEN done = utf8 ? Tarq_utf8_length((const U8 *)strbeg, (const U8 *)s) : (STRLEN)(s - strbeg);
                STRLEN r = done % n;
                len = r ? n - r : 0;
            }
            if (utf8) {
                while (len-- > 0) {
                    if (s >= strend)
                        Tarq_croak("'x' outside of string in unpack");
                    s += TQ_utf8skip[(U8)*s];
                }
                if (s > strend)
                    s = strend;
            } else {
                if (len > (STRLEN)(strend - s))
                    Tarq_croak("'x' outside of string in unpack");
                s += len;
            }
            break;
        case 'X':
            // The character boundaries cannot be computed backwards, so this walks from the start
            // and remembers the last position that was a multiple of n characters. With 7
            // characters read, "X!4" returns to the position after the fourth.
            if (shriek && utf8) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                const char *hop = strbeg, *last = strbeg;
                STRLEN k = 0;
                while (hop < s) {
                    hop += TQ_utf8skip[(U8)*hop];
                    if (++k == n) {
                        k = 0;
                        if (hop > s)
                            Tarq_croak("Malformed UTF-8 string in unpack");
                        last = hop;
                    }
                }
                s = last;
                break;
            }
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                // Only the excess over the last multiple is stepped back: at offset 7 with n = 4
                // that is 3 bytes.
                len = (STRLEN)(s - strbeg) % n;
            }
            if (utf8) {
                while (len-- > 0) {
                    // One character back means passing its continuation bytes until its first byte
                    // is reached. The limit is tested before each step, so s never goes below
                    // strbeg.
                    do {
                        if (s <= strbeg)
                            Tarq_croak("'X' outside of string in unpack");
                        s--;
                    } while (UTF8_IS_CONTINUATION(*s));
                }
            } else {
                if (len > (STRLEN)(s - strbeg))
                    Tarq_croak("'X' outside of string in unpack");
                s -= len;
            }
            break;
        case '/':
            Tarq_croak("'/' must follow a numeric type in unpack");
        case 'a':
        case 'A':
        case 'Z': {
            // Length in bytes of what the letter consumes, while len counts characters in
            // character mode. Short data shortens the field and is no error.
            STRLEN field;
            if (utf8) {
                const char *hop = s;
                STRLEN l = len;
                while (l > 0 && hop < strend) {
                    hop += TQ_utf8skip[(U8)*hop];
                    l--;
                }
                if (hop > strend)
                    Tarq_croak("Malformed UTF-8 string in unpack");
                field = (STRLEN)(hop - s);
            } else
                field = len < (STRLEN)(strend - s) ? len : (STRLEN)(strend - s);
            if (checksumming) {
                // For a checksum the character codes of the whole field are added. Nothing is cut
                // at a NUL or stripped, as that is done only for the value forms below.
                for (const char *p = s; p < s + field;) {
                    UV u = (U8)*p;
                    STRLEN l = 1;
                    if (utf8) {
                        bool ok;
                        u = decode_at(p, s + field, UTF8_QUIET_CHECK | UTF8_ACCEPT_ANY, &l, &ok);
                    }
                    checksum_add(checksum, &cuv, &cdouble, false, 0, u);
                    p += l;
                }
                s += field;
                break;
            }
            STRLEN take = field;
            if (c == 'Z') {
                // The value ends at the first NUL. From "ab", NUL, "cd" both 'Z5' and 'Z*' give
                // "ab", but 'Z5' moves over the 5 bytes while 'Z*' moves just past the NUL, so
                // that the next letter starts at "cd".
                const char *nul = (const char *)memchr(s, 0, field);
                if (nul) {
                    take = (STRLEN)(nul - s);
                    if (w->count_form == 2)
                        field = take + 1;
                }
            } else if (c == 'A') {
                // Only data that came in as UTF-8 is stripped by the Unicode set of spaces. Bytes
                // that were converted just for the template keep the byte rule.
                if (utf8 && (w->mode & TMPL_WAS_UTF8)) {
                    const char *p = s + take;
                    while (p > s) {
                        const char *q = p - 1;
                        U8 b = (U8)*q;
                        // Walks back byte by byte. A continuation byte is passed over for the
                        // moment; if the first byte then proves to belong to a visible character,
                        // p is set to the end of that character again. For an accented letter of
                        // two bytes followed by a blank, just the blank goes.
                        if (b == 0 || UTF8_IS_CONTINUATION(b) || utf8_space(q, s + field)) {
                            p = q;
                            continue;
                        }
                        p = q + TQ_utf8skip[b];
                        if (p > s + field)
                            Tarq_croak("Malformed UTF-8 string in unpack");
                        break;
                    }
                    take = (STRLEN)(p - s);
                } else
                    while (take && (s[take - 1] == 0 || is_space(s[take - 1])))
                        take--;
            }
            SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn(s, take));
            if (utf8) {
                SvUTF8_on(sv);
                // The data was converted from bytes for the template's sake, so the result is
                // turned back into a byte string where that is possible. If the conversion back
                // fails, the value stays UTF-8.
                if (!(w->mode & TMPL_WAS_UTF8)) {
                    STRLEN l = SvCUR(sv);
                    if (Tarq_utf8_to_bytes((U8 *)SvPVX(sv), &l)) {
                        SvCUR_set(sv, l);
                        SvUTF8_off(sv);
                    }
                }
            }
            push(sv);
            s += field;
            break;
        }
        case 'b':
        case 'B': {
            STRLEN avail = (STRLEN)(strend - s);
            // len counts bits from here on, and this limit keeps the byte count asked of
            // take_bytes within the data. The second clipping, after the bytes are taken, is for
            // character mode, where fewer characters than bytes may have come out.
            if (w->count_form == 2 || len > avail * 8)
                len = avail * 8;
            SV *bytes = take_bytes(&s, strend, (len + 7) / 8, utf8, letter);
            const char *src = SvPVX(bytes);
            if (len > SvCUR(bytes) * 8)
                len = SvCUR(bytes) * 8;
            if (checksumming) {
                // Whole bytes go through the table and the bits of the last, partial byte are
                // added one at a time, from the low end for 'b' and from the high end for 'B'.
                for (STRLEN i = 0; i < len / 8; i++)
                    cuv += TQ_bitcount[(unsigned char)src[i]];
                if (len % 8) {
                    unsigned bits = (unsigned char)src[len / 8];
                    for (STRLEN i = 0; i < len % 8; i++)
                        cuv += (c == 'b') ? (bits >> i) & 1 : (bits >> (7 - i)) & 1;
                }
                break;
            }
            SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
            char *d = SvGROW(sv, len + 1);
            for (STRLEN i = 0; i < len; i++) {
                unsigned byte = (unsigned char)src[i / 8];
                // 'b' gives the lowest bit first and 'B' the highest: the byte 0x05 reads
                // "10100000" with 'b8' and "00000101" with 'B8'.
                unsigned bit = (c == 'b') ? (byte >> (i % 8)) & 1 : (byte >> (7 - i % 8)) & 1;
                d[i] = (char)('0' + bit);
            }
            d[len] = 0;
            SvCUR_set(sv, len);
            push(sv);
            break;
        }
        case 'h':
        case 'H': {
            STRLEN avail = (STRLEN)(strend - s);
            if (w->count_form == 2 || len > avail * 2)
                len = avail * 2;
            SV *bytes = take_bytes(&s, strend, (len + 1) / 2, utf8, letter);
            const char *src = SvPVX(bytes);
            if (len > SvCUR(bytes) * 2)
                len = SvCUR(bytes) * 2;
            if (!checksumming) {
                SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
                char *d = SvGROW(sv, len + 1);
                for (STRLEN i = 0; i < len; i++) {
                    unsigned byte = (unsigned char)src[i / 2];
                    // Even positions take the low half for 'h' and the high half for 'H', odd ones
                    // the other half: the byte 0x12 reads "21" with 'h2' and "12" with 'H2'.
                    unsigned nyb = ((c == 'h') == (i % 2 == 0)) ? byte & 0xF : byte >> 4;
                    d[i] = TQ_hexdigit[nyb];
                }
                d[len] = 0;
                SvCUR_set(sv, len);
                push(sv);
            }
            break;
        }
        case 'u': {
            // Null while a checksum is pending: the lines are still read, so that the position
            // moves on, but no text is collected.
            SV *sv = checksumming ? NULL : Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
            STRLEN l1;
            int ch;
            // Each line starts with a character for its length. A blank, a letter from 'a' up or
            // the end of the data stops the decoding. The backquote is still accepted and means a
            // length of 0.
            while (s < strend && (ch = peek_logical(s, strend, utf8, &l1)) > ' ' && ch < 'a') {
                s += l1;
                I32 l = TQ_uudmap[ch] & 0x3F;
                while (l > 0) {
                    unsigned q[4];
                    // Four characters of 6 bits make three bytes. A missing or foreign character
                    // counts as 0 and is not consumed, so a cut line still gives the length it
                    // announced. "#86)C" holds length 3 and the values 24, 22, 9 and 35, which are
                    // the bytes of "abc".
                    for (int k = 0; k < 4; k++) {
                        STRLEN l2 = 1;
                        int d = s < strend ? peek_logical(s, strend, utf8, &l2) : -1;
                        if (d >= ' ' && d <= '`') {
                            q[k] = TQ_uudmap[d] & 0x3F;
                            s += l2;
                        } else
                            q[k] = 0;
                    }
                    char bytes[3] = {(char)(q[0] << 2 | q[1] >> 4), (char)(q[1] << 4 | q[2] >> 2),
                                     (char)(q[2] << 6 | q[3])};
                    // The last group of a line can hold more bytes than the length asks for, so at
                    // most l of them are taken.
                    if (sv)
                        Tarq_sv_catpvn_flags(sv, bytes, l < 3 ? (STRLEN)l : 3, 0);
                    l -= 3;
                }
                if (s < strend && *s == '\n')
                    s++;
                else if (s < strend) {
                    // Besides a plain newline, one extra character before the newline is skipped,
                    // as some encoders add a checksum there. If no newline follows it, s stays and
                    // the next round tries that character as a length.
                    STRLEN skip = utf8 ? TQ_utf8skip[(U8)*s] : 1;
                    if (skip < (STRLEN)(strend - s) && s[skip] == '\n')
                        s += skip + 1;
                }
            }
            if (sv)
                push(sv);
            break;
        }
        case 'w': {
            // Collects 7 bits per byte, the highest first; a set top bit means that more follow.
            // The bytes 0x81 0x00 give 1 * 128 + 0 = 128. len counts finished values, not bytes.
            UV auv = 0;
            int bytes = 0;
            SV *dec = NULL;
            while (len > 0 && s < strend) {
                unsigned ch = utf8 ? uni_to_byte(&s, strend, letter) : (unsigned char)*s++;
                if (dec) {
                    /* value = value * 128 + digit on a decimal string */
                    STRLEN n = SvCUR(dec);
                    char *d = SvPVX(dec);
                    // One step multiplies by 128, which adds up to three digits, and the loop
                    // below never writes digit 0. With four leading zeros the carry therefore
                    // always has room; otherwise ten more zeros are put in front.
                    if (d[0] != '0' || d[1] != '0' || d[2] != '0' || d[3] != '0') {
                        SV *wider = Tarq_sv_2mortal(Tarq_newSVpvn("0000000000", 10));
                        Tarq_sv_catpvn_flags(wider, d, n, 0);
                        dec = wider;
                        n = SvCUR(dec);
                        d = SvPVX(dec);
                    }
                    unsigned m = ch & 0x7F;
                    for (STRLEN i = n; i-- > 1;) {
                        unsigned v = (unsigned)(d[i] - '0') * 128 + m;
                        d[i] = (char)('0' + v % 10);
                        m = v / 10;
                    }
                } else
                    auv = (auv << 7) | (ch & 0x7F);
                if (ch < 0x80) {
                    if (dec) {
                        // Drops the padding but keeps the last digit, so the text is never empty.
                        // The value is pushed as a decimal string, since it may not fit an
                        // integer.
                        const char *d = SvPVX(dec);
                        STRLEN n = SvCUR(dec), i = 0;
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
                    // Reached after nine bytes with the top bit set, when auv holds 63 bits and 7
                    // more would not fit. The 20 digits with leading zeros are the starting point
                    // for the decimal arithmetic above.
                    int n = snprintf(buf, sizeof buf, "%020llu", (unsigned long long)auv);
                    dec = Tarq_sv_2mortal(Tarq_newSVpvn(buf, (STRLEN)n));
                }
            }
            // The data ended inside a value: a byte with the top bit set was read and no final
            // byte came. Data that ends between two values just gives fewer of them.
            if (s >= strend && (bytes || dec))
                Tarq_croak("Unterminated compressed integer in unpack");
            break;
        }
        case 'p':
        case 'P':
            if (c == 'P' && w->count_form == 2)
                Tarq_croak("'P' must have an explicit size in unpack");
            {
                // For 'P' the count is not a number of pointers, so at most one is read, and none
                // if fewer bytes than a pointer are left. For 'p' len was already clipped by the
                // item size.
                STRLEN n = (c == 'P') ? ((STRLEN)(strend - s) >= sizeof(char *) ? 1 : 0) : len;
                for (STRLEN i = 0; i < n; i++) {
                    char buf[sizeof(char *)];
                    if (utf8) {
                        if (!uni_to_bytes(&s, strend, buf, sizeof buf, letter))
                            break;
                    } else
                        s += sizeof(char *);
                    push(Tarq_sv_newmortal());
                }
            }
            break;
        case 'C':
            if (len == 0 && explicit_len) {
                /* C0: the data is read as characters when it is UTF-8 */
                utf8 = (w->mode & TMPL_DO_UTF8) != 0;
                break;
            }
            [[fallthrough]];
        case 'c':
        case 'W':
            // Both limits are needed: len was clipped by bytes, and in character mode a character
            // can take several, so s can reach the end first.
            for (STRLEN i = 0; i < len && s < strend; i++) {
                UV u;
                if (utf8) {
                    STRLEN l;
                    bool ok;
                    u = decode_at(s, strend, char_flags(UTF8_ACCEPT_ANY), &l, &ok);
                    if (!ok)
                        Tarq_croak("Malformed UTF-8 string in unpack");
                    s += l;
                } else
                    u = (unsigned char)*s++;
                IV iv = 0;
                // The signed form of the byte: 0xFE gives -2 in both modes, by subtracting 0x100
                // from a character or by the cast from a byte.
                if (c == 'c')
                    iv = utf8 ? (u >= 0x80 ? (IV)u - 0x100 : (IV)u) : (IV)(signed char)u;
                if (checksumming)
                    checksum_add(checksum, &cuv, &cdouble, c == 'c', iv, u);
                else
                    push(c == 'c' ? mortal_iv(iv) : mortal_uv(u));
            }
            break;
        case 'U':
            if (len == 0 && explicit_len) {
                /* U0: the UTF-8 data is read as its bytes */
                if (!(w->mode & TMPL_DO_UTF8))
                    Tarq_croak("U0 mode on a byte string");
                utf8 = false;
                break;
            }
            if (len > (STRLEN)(strend - s))
                len = (STRLEN)(strend - s);
            for (STRLEN i = 0; i < len && s < strend; i++) {
                U32 flags = char_flags(0x69);
                UV u;
                STRLEN l = 0;
                if (utf8) {
                    char seq[UTF8_MAXBYTES + 1];
                    if (!uni_to_bytes(&s, strend, seq, 1, letter))
                        break;
                    // In character mode each character stands for one byte of an encoded code
                    // point. The first one tells how many belong together, the rest are collected,
                    // and the sequence is decoded from seq. In byte mode the data already is that
                    // sequence and is decoded in place.
                    STRLEN want = TQ_utf8skip[(U8)seq[0]];
                    if (want > 1 && !uni_to_bytes(&s, strend, seq + 1, want - 1, letter))
                        Tarq_croak("Malformed UTF-8 string in unpack");
                    u = Tarq_utf8n_to_uvuni((const U8 *)seq, want, &l, flags);
                    if (l == 0 || l == (STRLEN)-1)
                        Tarq_croak("Malformed UTF-8 string in unpack");
                } else {
                    u = Tarq_utf8n_to_uvuni((const U8 *)s, (STRLEN)(strend - s), &l, flags);
                    if (l == 0 || l == (STRLEN)-1)
                        Tarq_croak("Malformed UTF-8 string in unpack");
                    s += l;
                }
                if (checksumming)
                    checksum_add(checksum, &cuv, &cdouble, false, 0, u);
                else
                    push(mortal_uv(u));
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
                unsigned char buf[8];
                if (!take_item(&s, strend, buf, size, utf8, letter))
                    break;
                UV u = read_uint(buf, size, letter_big(letter));
                bool sgn = letter_signed(letter);
                IV iv = 0;
                if (sgn) {
                    STRLEN bits = size * 8;
                    // Sign extension for the short sizes: 0xFFFE read as 2 bytes has bit 15 set,
                    // the upper 48 bits are filled with ones and the value is -2. Eight-byte
                    // values need only the cast, and a shift by 64 would be undefined.
                    iv = (bits < 64 && (u >> (bits - 1))) ? (IV)(u | (~(UV)0 << bits)) : (IV)u;
                }
                if (checksumming)
                    checksum_add(checksum, &cuv, &cdouble, sgn, iv, u);
                else
                    push(sgn ? mortal_iv(iv) : mortal_uv(u));
            }
            break;
        case 'f':
        case 'd':
        case 'F':
            for (STRLEN i = 0; i < len; i++) {
                unsigned char buf[8];
                if (!take_item(&s, strend, buf, size, utf8, letter))
                    break;
                // Floats are stored in native little-endian order, so big-endian items are
                // reversed in place before their bytes are copied into a variable.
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
                // Floats are added to cdouble whatever the width of the checksum; the code after
                // the switch picks the same sum for these letters.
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
            if (strchr("fFdD", c) || (checksum > 32 && strchr("cCsSiIlLnNUWvVqQjJ", c))) {
                // Becomes 2 to the power of the width, in steps of 16 bits: for 40 the loop
                // multiplies twice by 65536 and the line after it by 256. Stopping at HUGE_VAL
                // keeps a very large width from looping on.
                NV trouble = 1.0;
                for (UV k = checksum; k >= 16 && trouble < HUGE_VAL; k -= 16)
                    trouble *= 65536.0;
                trouble *= (NV)(1u << (checksum % 16));
                /* the remainder, then into [0, trouble): adding trouble
                 * until the sum is no longer negative never ends for a
                 * huge negative sum */
                cdouble = std::fmod(cdouble, trouble);
                if (cdouble < 0)
                    cdouble += trouble;
                else if (cdouble == 0)
                    cdouble = 0; /* not -0 */
                push(Tarq_sv_2mortal(Tarq_newSVnv(cdouble)));
            } else {
                // Keeps the low bits: with '%8' a sum of 300 gives 300 - 256 = 44. The test avoids
                // a shift by 64 or more, which is undefined.
                if (checksum < 64)
                    cuv &= ((UV)1 << checksum) - 1;
                push(mortal_uv(cuv));
            }
            // A '%' applies to one letter, and the next one gives ordinary values again.
            checksum = 0;
        }
        if (w->mode & TMPL_SLASH) {
            // The count must have been pushed by this level. Otherwise the pop below would take a
            // value that belongs to the caller.
            if (TQ_stack_sp == TQ_stack_base + base)
                Tarq_croak("'/' must follow a numeric type in unpack");
            if (!next_symbol(w))
                Tarq_croak("Code missing after '/' in unpack");
            // The number comes from the data, so a written count on the following letter is an
            // error. A star is accepted and has no further effect.
            if (w->count_form == 1)
                Tarq_croak("Count after length/code in unpack");
            if (beyond)
                Tarq_croak("length/code after end of string in unpack");
            // Takes the count off the stack, so it is not among the results. From the bytes 03
            // "abcdef" the template "C/a*" pushes 3, removes it here and returns "abc".
            SV *lsv = *TQ_stack_sp--;
            IV n = SvIV(lsv);
            if (n < 0)
                Tarq_croak("Negative '/' count in unpack");
            letter = w->letter;
            len = (STRLEN)n;
            // Clears a star, as in "a*": the letter code would otherwise use the form and take the
            // rest of the data instead of the count just read.
            w->count_form = 0;
            count_from_data = true;
            explicit_len = false;
            size = prop_size(letter);
            checksumming = false;
            // The clipping at the top of the loop is skipped by the jump, and the fixed-size
            // readers copy without a test of their own, so it has to be repeated for the new
            // letter.
            if (size) {
                STRLEN room = (STRLEN)(strend - s) / size;
                if (len > room)
                    len = room;
            }
            // Runs the switch for the item with the walker already on it. If that letter is itself
            // followed by '/', the same steps are taken again.
            goto again;
        }
    next:
        explicit_len = true;
        have_sym = next_symbol(w);
    }
    // Groups pass their own position here; the outermost call has no use for it and passes null.
    if (new_s)
        *new_s = s;
    return (I32)(TQ_stack_sp - TQ_stack_base - base);
}

/* True when the template asks for UTF-8 data: it starts with U, or has U0. */
bool need_utf8(const char *p, const char *end)
{
    // A plain scan of the text, with no regard to groups or counts. Only comments are skipped, and
    // they leave first set, so a template that begins with a comment and then 'U' qualifies.
    bool first = true;
    while (p < end) {
        if (*p == '#') {
            while (p < end && *p != '\n')
                p++;
            if (p >= end)
                return false;
            p++;
            continue;
        }
        if (*p == 'U' && (first || (p + 1 < end && p[1] == '0')))
            return true;
        first = false;
        p++;
    }
    return false;
}

/* The first template character outside comments, 0 when none. */
char first_symbol(const char *p, const char *end)
{
    while (p < end) {
        // A blank counts as a character here, so a template that begins with one does not begin
        // with 'U'.
        if (*p != '#')
            return *p;
        while (p < end && *p != '\n')
            p++;
        if (p >= end)
            return 0;
        p++;
    }
    return 0;
}

/* Grows the output so that n more bytes fit (at least doubling it);
   returns the write position. */
char *reserve(SV *cat, STRLEN n)
{
    // The extra byte is for the final NUL that finish writes. Growing may move the buffer, so a
    // pointer into the output taken earlier must be fetched again after a call.
    if (SvLEN(cat) <= SvCUR(cat) + n + 1) {
        // Doubling keeps the total cost of many small appends proportional to the output. The
        // comparison with the exact need follows because the length can be close to the allocated
        // size.
        STRLEN want = SvLEN(cat) + (n > SvLEN(cat) ? n : SvLEN(cat)) + 1;
        if (want < SvCUR(cat) + n + 1)
            want = SvCUR(cat) + n + 1;
        Tarq_sv_grow(cat, want);
    }
    return SvPVX(cat) + SvCUR(cat);
}

void finish(SV *cat, char *end)
{
    // end must point into the present buffer with one byte of room after it, which reserve
    // provides. Each writer ends here, so the output carries a final NUL between letters.
    SvCUR_set(cat, (STRLEN)(end - SvPVX(cat)));
    *end = 0;
}

/* Appends n bytes: as they are, or in character mode each byte as one
   character (two bytes of UTF-8 for 0x80 and above). */
void put_bytes(SV *cat, const void *p, STRLEN n, bool utf8 = false)
{
    const U8 *s = (const U8 *)p;
    // Room for the worst case, in which each byte becomes two. The source must not lie in cat
    // itself, since growing may move it.
    char *d = reserve(cat, utf8 ? 2 * n : n);
    if (!utf8) {
        memcpy(d, s, n);
        d += n;
    } else
        for (STRLEN i = 0; i < n; i++) {
            // Bytes from 0x80 up are below 0x100, so two bytes suffice: 0xE9 becomes C3 A9.
            if (s[i] < 0x80)
                *d++ = (char)s[i];
            else {
                *d++ = (char)(0xC0 | (s[i] >> 6));
                *d++ = (char)(0x80 | (s[i] & 0x3F));
            }
        }
    finish(cat, d);
}

void put_fill(SV *cat, char ch, STRLEN n)
{
    // The fill is a NUL or a blank, which is the same single byte in both modes, so no mode is
    // passed in.
    char *d = reserve(cat, n);
    memset(d, ch, n);
    finish(cat, d + n);
}

/* Cuts the output back to byte offset to; group starts past it follow. */
void cut_to(SV *cat, Walker *w, STRLEN to)
{
    // to must not exceed the current length. The loop over the levels then pulls back starts that
    // would lie beyond the new end.
    finish(cat, SvPVX(cat) + to);
    for (Walker *lev = w; lev; lev = lev->outer)
        if (lev->start_offset > to)
            lev->start_offset = to;
}

/* Turns a byte output into UTF-8, moving the group starts of this walker
   and the enclosing ones with the characters they mark.  Can die. */
void marked_upgrade(SV *cat, Walker *w)
{
    if (SvUTF8(cat))
        return;
    STRLEN len = SvCUR(cat);
    const U8 *s = (const U8 *)SvPVX(cat);
    STRLEN prefix = 0;
    // Leading ASCII bytes are the same in UTF-8 and stay where they are. An output of nothing else
    // needs no copying, only the flag.
    while (prefix < len && s[prefix] < 0x80)
        prefix++;
    if (prefix < len) {
        // The bytes are read from a copy, because the longer encoding would overwrite those not
        // yet read and growing could move the buffer.
        SV *old = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)s, len));
        const U8 *o = (const U8 *)SvPVX(old);
        for (Walker *lev = w; lev; lev = lev->outer) {
            if (lev->start_offset > len)
                Tarq_croak("panic: marks beyond string end");
            STRLEN add = 0;
            // Each byte of 0x80 or above in front of a mark grows by one, so the mark moves by
            // their number. With the bytes 41 E9 42 and a mark at 2, the mark becomes 3.
            for (STRLEN i = prefix; i < lev->start_offset; i++)
                add += o[i] >= 0x80;
            lev->start_offset += add;
        }
        SvCUR_set(cat, prefix);
        put_bytes(cat, o + prefix, len - prefix, true);
    }
    SvUTF8_on(cat);
}

/* Encodes a code point for W and U (warning flags by the utf8 category). */
STRLEN encode_char(U8 *buf, UV u)
{
    // buf needs UTF8_MAXBYTES + 1 bytes, which is how the callers declare it.
    U8 *e = Tarq_uvuni_to_utf8_flags(buf, u, Tarq_ckwarn(packWARN(WARN_UTF8)) ? 0 : 0xF);
    return (STRLEN)(e - buf);
}

/* Byte offset reached by walking n characters from byte offset from in
   the output; past its end the walk stops, *left gets what remains.
   Can die on a walk that ends inside a character. */
STRLEN walk_chars(SV *cat, STRLEN from, STRLEN n, STRLEN *left)
{
    const char *base = SvPVX(cat), *p = base + from, *cur = base + SvCUR(cat);
    // With 3 characters left and n = 5 the walk ends at the end of the output and *left is 2; pack
    // then adds that many NULs.
    while (n && p < cur) {
        p += TQ_utf8skip[(U8)*p];
        n--;
    }
    if (p > cur)
        Tarq_croak("Malformed UTF-8 string in pack");
    *left = n;
    return (STRLEN)(p - base);
}

/* Writes the 7-bit groups of a BER integer given as decimal digits. */
void ber_decimal(SV *cat, char *digits, STRLEN n, bool utf8)
{
    // Filled from the back, as the division yields the lowest group first.
    char out[160];
    STRLEN o = sizeof out;
    bool done;
    do {
        unsigned r = 0;
        done = true;
        // One long division by 128, which leaves the quotient in digits; the caller's text is
        // destroyed. The remainder is the next group. "300" gives 2 remainder 44 and then 0
        // remainder 2, so the bytes are 82 2C.
        for (STRLEN i = 0; i < n; i++) {
            unsigned v = r * 10 + (unsigned)(digits[i] - '0');
            r = v % 128;
            digits[i] = (char)('0' + v / 128);
            if (v / 128)
                done = false;
        }
        // The buffer limits the number to 160 groups; a longer one dies here instead of writing in
        // front of it.
        if (o == 0)
            Tarq_croak("Cannot compress integer in pack");
        out[--o] = (char)(r | 0x80);
    } while (!done);
    // The lowest group is the last byte, and its clear top bit marks the end of the number.
    out[sizeof out - 1] &= 0x7F;
    put_bytes(cat, out + o, sizeof out - o, utf8);
}

/* Packs one template level; returns the position after the used values.
   Can die. */
SV **pack_rec(SV *cat, Walker *w, SV **beglist, SV **endlist)
{
    w->start_offset = SvCUR(cat);
    bool have_sym = next_symbol(w);
    bool utf8 = (w->mode & TMPL_CHAR_MODE) != 0;
    // Applies only to the outermost level. The output becomes UTF-8 but is written as bytes, so
    // that the encoded form of each 'U' goes in as it is and forms one character.
    if (have_sym && w->depth == 0 && (w->letter & 0xFF) == 'U') {
        /* a template that starts with U makes a string of characters */
        marked_upgrade(cat, w);
        w->mode |= TMPL_DO_UTF8;
        utf8 = false;
    }
    // Taken again, because the conversion just above can lengthen what cat already held.
    w->start_offset = SvCUR(cat);
    const bool bytes_pragma = in_bytes();
    while (have_sym) {
        I32 letter = w->letter;
        int c = letter & 0xFF;
        bool shriek = (letter & TMPL_SHRIEK) != 0;
        STRLEN items = (STRLEN)(endlist - beglist);
        STRLEN len = (STRLEN)w->count;
        // For these letters a star does not mean one per value: they use 0, and 'u' then falls
        // back to its usual line length. The string and bit letters replace len by the length of
        // their value later on.
        if (w->count_form == 2)
            len = strchr("@Xxu", c) ? 0 : items;
        STRLEN size = prop_size(letter);
        // Grows the output once for the whole run, doubled in character mode where a byte can take
        // two. Left out for letters whose items have no fixed length.
        if (size && !(c == 'U' || c == 'W' || c == 'w'))
            reserve(cat, len * size * (utf8 ? 2 : 1));
        // The next symbol is read on a copy before this letter is packed, because a count in front
        // of '/' has to be written before the item whose length it gives.
        Walker ahead = *w;
        bool have_next = next_symbol(&ahead);
        SV *lengthsv = NULL;
        if (w->mode & TMPL_SLASH) {
            if (!have_next)
                Tarq_croak("Code missing after '/' in pack");
            int nc = ahead.letter & 0xFF;
            STRLEN n;
            // For a string the count is its length in characters, and 'Z' adds one for its NUL:
            // "C/Z*" with "ab" writes 3, "ab" and a NUL. For other letters it is the number of
            // values left, or a smaller count given with the letter.
            if (strchr("aAZ", nc)) {
                if (ahead.count_form == 1)
                    n = (STRLEN)ahead.count;
                else if (beglist < endlist) {
                    SV *item = *beglist;
                    if (SvGMAGICAL(item) || (SvROK(item) && SvAMAGIC(item))) {
                        /* read a magical or overloaded item once */
                        STRLEN l;
                        const char *pv = SvPV(item, l);
                        SV *copy = Tarq_sv_2mortal(Tarq_newSVpvn(pv, l));
                        if (SvUTF8(item))
                            SvUTF8_on(copy);
                        *beglist = item = copy;
                    }
                    STRLEN l;
                    const char *pv = SvPV(item, l);
                    if (SvUTF8(item) && !bytes_pragma)
                        l = Tarq_utf8_length((const U8 *)pv, (const U8 *)pv + l);
                    n = l + (nc == 'Z');
                } else
                    n = (nc == 'Z');
            } else
                n = (ahead.count_form == 1 && (STRLEN)ahead.count < items) ? (STRLEN)ahead.count : items;
            if (n > (STRLEN)INT32_MAX)
                Tarq_croak("pack/unpack repeat count overflow");
            // Replaces the next letter's count by the number about to be written, so the item
            // packed afterwards has exactly the announced length.
            ahead.count = (I32)n;
            ahead.count_form = 1;
            lengthsv = mortal_iv((IV)n);
        }
        // The first value taken by the letter in front of '/' is the computed length, not an
        // argument. Later calls take from the list again.
        SV *slash_value = lengthsv;
        /* The next value of the letter; macros below read it once. */
        auto next_value = [&]() -> SV * {
            if (slash_value) {
                SV *v = slash_value;
                slash_value = NULL;
                return v;
            }
            // A list that is too short is no error: the false value stands for what is missing,
            // and the list position is not moved past its end.
            return beglist < endlist ? *beglist++ : &TQ_sv_no;
        };
        switch (c) {
        case '%':
            Tarq_croak("'%%' may not be used in pack");
        case '(': {
            // As in unpack, the walker is reused for the inside and this copy restores the level.
            // Every repetition starts again at group_first, with the mode that is current here.
            Walker saved = *w;
            w->mode |= (U32)letter & (TMPL_BIG | TMPL_LITTLE);
            w->end = w->group_last;
            w->outer = &saved;
            w->depth++;
            STRLEN times = (w->count_form == 2) ? (STRLEN)-1 : len;
            while (times--) {
                w->pos = saved.group_first;
                if (utf8)
                    w->mode |= TMPL_CHAR_MODE;
                else
                    w->mode &= ~(U32)TMPL_CHAR_MODE;
                bool was_utf8 = SvUTF8(cat) != 0;
                SV **before = beglist;
                beglist = pack_rec(cat, w, beglist, endlist);
                // Something inside turned the output into UTF-8. This level has to write
                // characters from now on, or its bytes of 0x80 and above would land in the UTF-8
                // string unencoded.
                if ((SvUTF8(cat) != 0) != was_utf8)
                    utf8 = true;
                // Tested after a repetition, so a star group runs once even without values. It
                // ends when the list is used up, or when a repetition took nothing from it and so
                // never would.
                if (saved.count_form == 2 && (beglist >= endlist || beglist == before))
                    break;
            }
            U32 gained = w->mode & ~(U32)(TMPL_BIG | TMPL_LITTLE | TMPL_CHAR_MODE);
            *w = saved;
            w->mode = (saved.mode & (TMPL_BIG | TMPL_LITTLE | TMPL_CHAR_MODE)) | gained;
            break;
        }
        case '@':
        case '.': {
            // Both letters compute a target position from a reference and an offset. '@' uses the
            // start of this level and its count; '.' takes the offset, which may be negative, from
            // the list and chooses the reference by its count, as in unpack.
            STRLEN ref;
            IV off;
            if (c == '.') {
                SV *v = next_value();
                off = SvIV(v);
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
            } else {
                ref = w->start_offset;
                off = (IV)len;
            }
            STRLEN target, pad = 0;
            if (utf8 && !shriek) {
                if (off >= 0)
                    target = walk_chars(cat, ref, (STRLEN)off, &pad);
                else {
                    // A negative offset goes back over whole characters, passing continuation
                    // bytes, and dies at the start of the output.
                    const char *base = SvPVX(cat), *p = base + ref;
                    for (IV k = off; k < 0; k++) {
                        do {
                            if (p <= base)
                                Tarq_croak("'%c' outside of string in pack", c);
                            p--;
                        } while (UTF8_IS_CONTINUATION(*p));
                    }
                    target = (STRLEN)(p - base);
                }
            } else {
                if (off < 0 && (STRLEN)(-off) > ref)
                    Tarq_croak("'%c' outside of string in pack", c);
                target = (off < 0) ? ref - (STRLEN)(-off) : ref + (STRLEN)off;
                // A target beyond the end is split into the end and the number of bytes missing,
                // so that both modes share the last step.
                if (target > SvCUR(cat)) {
                    pad = target - SvCUR(cat);
                    target = SvCUR(cat);
                }
            }
            // The output is either lengthened with NULs or cut. After one byte "@4" adds 3 NULs;
            // after five bytes "@2" leaves the first 2.
            if (pad)
                put_fill(cat, 0, pad);
            else if (target < SvCUR(cat))
                cut_to(cat, w, target);
            break;
        }
        case 'x':
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                STRLEN done = utf8 ? Tarq_utf8_length((const U8 *)SvPVX(cat), (const U8 *)SvPVX(cat) + SvCUR(cat))
                                   : SvCUR(cat);
                STRLEN r = done % n;
                // Bytes missing to the next multiple, counted from the start of the output: at
                // length 5, "x!4" adds 3.
                len = r ? n - r : 0;
            }
            put_fill(cat, 0, len);
            break;
        case 'X':
            if (shriek && utf8) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                const char *base = SvPVX(cat), *cur = base + SvCUR(cat), *hop = base, *last = base;
                STRLEN k = 0;
                // Walks from the start to find the last position that is a multiple of n
                // characters, and the output is cut there.
                while (hop < cur) {
                    hop += TQ_utf8skip[(U8)*hop];
                    if (++k == n) {
                        k = 0;
                        if (hop > cur)
                            Tarq_croak("Malformed UTF-8 string in pack");
                        last = hop;
                    }
                }
                cut_to(cat, w, (STRLEN)(last - base));
                break;
            }
            if (shriek) {
                STRLEN n = w->count ? (STRLEN)w->count : 1;
                len = SvCUR(cat) % n;
            }
            if (utf8) {
                // Steps back from the end one character at a time; only the final position is used
                // for the cut.
                const char *base = SvPVX(cat), *p = base + SvCUR(cat);
                while (len-- > 0) {
                    do {
                        if (p <= base)
                            Tarq_croak("'%c' outside of string in pack", c);
                        p--;
                    } while (UTF8_IS_CONTINUATION(*p));
                }
                cut_to(cat, w, (STRLEN)(p - base));
                break;
            }
            if (len > SvCUR(cat))
                Tarq_croak("'%c' outside of string in pack", c);
            cut_to(cat, w, SvCUR(cat) - len);
            break;
        case 'a':
        case 'A':
        case 'Z': {
            SV *v = next_value();
            STRLEN fromlen;
            const char *from = SvPV(v, fromlen);
            bool vutf8 = SvUTF8(v) && !bytes_pragma;
            // Lengths are compared in characters, so the count of the letter means characters when
            // the value is UTF-8.
            STRLEN fromchars = vutf8 ? Tarq_utf8_length((const U8 *)from, (const U8 *)from + fromlen) : fromlen;
            if (w->count_form == 2)
                len = fromchars + (c == 'Z');
            STRLEN copy = fromchars < len ? fromchars : len;
            // Leaves the last place of the field to the NUL added by the fill: 'Z3' with "abcd"
            // writes "ab" and a NUL. A shorter value is not affected, since its fill already ends
            // in one.
            if (c == 'Z' && copy == len && len > 0)
                copy = len - 1;
            if (vutf8 && !utf8) {
                // UTF-8 text cannot go into a byte output unchanged. An output that is not yet
                // UTF-8 is converted and this level goes on in characters.
                if (!SvUTF8(cat)) {
                    marked_upgrade(cat, w);
                    w->mode |= TMPL_DO_UTF8;
                    utf8 = true;
                } else {
                    /* a UTF-8 output written as bytes: the characters go in as bytes */
                    SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
                    char *d = SvGROW(tmp, copy + 1);
                    if (!uni_to_bytes(&from, from + fromlen, d, copy, letter | TMPL_PACK_LETTER))
                        Tarq_croak("panic: predicted utf8 length not available");
                    put_bytes(cat, d, copy);
                    put_fill(cat, c == 'A' ? ' ' : 0, len - copy);
                    break;
                }
            }
            if (vutf8) {
                // The text already has the encoding of the output, so the bytes of the first copy
                // characters are taken over unchanged. Byte text in character mode is encoded by
                // put_bytes in the other branch.
                const char *e = from;
                for (STRLEN k = 0; k < copy; k++)
                    e += TQ_utf8skip[(U8)*e];
                put_bytes(cat, from, (STRLEN)(e - from));
            } else
                put_bytes(cat, from, copy, utf8);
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
            // The value is read as characters only when the output takes characters too; otherwise
            // the bytes of the string are used directly, even if it is UTF-8.
            bool decode = utf8 && SvUTF8(v) && !bytes_pragma;
            STRLEN fromchars = decode ? Tarq_utf8_length((const U8 *)from, (const U8 *)from + fromlen) : fromlen;
            if (w->count_form == 2)
                len = fromchars;
            bool bits = (c == 'b' || c == 'B');
            STRLEN field = bits ? (len + 7) / 8 : (len + 1) / 2;
            SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
            char *d = SvGROW(tmp, field + 1);
            // Digits missing from a short value count as zeros, because the loop only sets bits.
            memset(d, 0, field + 1);
            STRLEN n = fromchars < len ? fromchars : len;
            const char *p = from, *pend = from + fromlen;
            for (STRLEN i = 0; i < n; i++) {
                UV ch;
                if (decode) {
                    STRLEN l;
                    bool ok;
                    ch = decode_at(p, pend, char_flags(UTF8_ACCEPT_ANY), &l, &ok);
                    if (!ok)
                        Tarq_croak("Malformed UTF-8 string in pack");
                    p += l;
                } else
                    ch = (unsigned char)*p++;
                if (bits) {
                    // Only the lowest bit of the character matters: '0' is 0x30 and '1' is 0x31.
                    // "10100000" gives 0x05 with 'b8' and 0xA0 with 'B8'.
                    if (ch & 1)
                        d[i / 8] |= (char)(c == 'b' ? 1u << (i % 8) : 0x80u >> (i % 8));
                } else {
                    unsigned low = (unsigned)(ch & 0xFF);
                    // A digit has its value in the low four bits, and a letter has it after adding
                    // 9: 'a' is 0x61, plus 9 is 0x6A, which gives 10. Upper and lower case are
                    // treated alike.
                    unsigned nyb = ((((low | 0x20) >= 'a' && (low | 0x20) <= 'z') ? low + 9 : low) & 0xF);
                    bool first_low = (c == 'h') == (i % 2 == 0);
                    d[i / 2] |= (char)(first_low ? nyb : nyb << 4);
                }
            }
            put_bytes(cat, d, field, utf8);
            break;
        }
        case 'c':
        case 'C':
            if (c == 'C' && len == 0 && w->count_form == 1) {
                /* C0: bytes from now on go in as characters of a UTF-8 output */
                utf8 = (w->mode & TMPL_DO_UTF8) != 0;
                break;
            }
            while (len-- > 0) {
                SV *v = next_value();
                IV iv = SvIV(v);
                // The value is stored anyway, cut to its low 8 bits: 300 becomes 44 and -1 becomes
                // 255.
                if (c == 'c' && (iv < -128 || iv > 127))
                    Tarq_ck_warner(packWARN(WARN_PACK), "Character in 'c' format wrapped in pack");
                else if (c == 'C' && (iv < 0 || iv > 255))
                    Tarq_ck_warner(packWARN(WARN_PACK), "Character in 'C' format wrapped in pack");
                U8 b = (U8)(iv & 0xFF);
                put_bytes(cat, &b, 1, utf8);
            }
            break;
        case 'W':
            while (len-- > 0) {
                SV *v = next_value();
                UV u = SvUV(v);
                if (bytes_pragma)
                    u &= 0xFF;
                U8 buf[UTF8_MAXBYTES + 1];
                // In character mode the encoded bytes are the character itself and go in as they
                // are. Passing utf8 to put_bytes would encode them a second time.
                if (utf8)
                    put_bytes(cat, buf, encode_char(buf, u));
                else if (u < 0x100) {
                    U8 b = (U8)u;
                    put_bytes(cat, &b, 1);
                } else if (!SvUTF8(cat)) {
                    // The first code point above 0xFF in a byte output: what was written so far is
                    // converted, and this level continues in characters.
                    marked_upgrade(cat, w);
                    w->mode |= TMPL_DO_UTF8;
                    utf8 = true;
                    put_bytes(cat, buf, encode_char(buf, u));
                } else {
                    // The output is UTF-8 but is being written byte by byte, as after U0. There is
                    // no place for a wide character then, and its low 8 bits are stored.
                    Tarq_ck_warner(packWARN(WARN_PACK), "Character in 'W' format wrapped in pack");
                    U8 b = (U8)(u & 0xFF);
                    put_bytes(cat, &b, 1);
                }
            }
            break;
        case 'U':
            if (len == 0 && w->count_form == 1) {
                /* U0: the output is UTF-8, written byte by byte from now on */
                if (!SvUTF8(cat)) {
                    marked_upgrade(cat, w);
                    w->mode |= TMPL_DO_UTF8;
                }
                utf8 = false;
                break;
            }
            while (len-- > 0) {
                SV *v = next_value();
                UV u = SvUV(v);
                U8 buf[UTF8_MAXBYTES + 1];
                // In byte mode the encoded sequence makes one character of the UTF-8 output. In
                // character mode each of its bytes becomes a character: code point 0xE9 adds the
                // two characters 0xC3 and 0xA9.
                put_bytes(cat, buf, encode_char(buf, u), utf8);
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
            bool unsig = strchr("SILQJNV", c) && !shriek;
            for (STRLEN i = 0; i < len; i++) {
                SV *v = next_value();
                // The value is taken as signed or unsigned and then handled as a bit pattern, so
                // negative numbers come out in two's complement.
                UV u = unsig ? SvUV(v) : (UV)SvIV(v);
                U8 buf[8];
                // Writes the low size bytes and drops the rest without a warning: 0x12345 packed
                // as 's' stores 0x2345.
                for (STRLEN k = 0; k < size; k++)
                    buf[big ? size - 1 - k : k] = (U8)(u >> (8 * k));
                put_bytes(cat, buf, size, utf8);
            }
            break;
        }
        case 'f':
        case 'd':
        case 'F':
            for (STRLEN i = 0; i < len; i++) {
                SV *v = next_value();
                NV nv = SvNV(v);
                unsigned char buf[8];
                if (size == 4) {
                    float f = (float)nv;
                    memcpy(buf, &f, 4);
                } else
                    memcpy(buf, &nv, 8);
                // buf is in native little-endian order here, so '>' reverses it.
                if (letter & TMPL_BIG)
                    for (STRLEN k = 0; k < size / 2; k++) {
                        unsigned char t = buf[k];
                        buf[k] = buf[size - 1 - k];
                        buf[size - 1 - k] = t;
                    }
                put_bytes(cat, buf, size, utf8);
            }
            break;
        case 'w':
            while (len-- > 0) {
                SV *v = next_value();
                NV anv = SvNV(v);
                if (anv < 0)
                    Tarq_croak("Cannot compress negative numbers in pack");
                // Values below 2 to the power of 64, and any held as an integer, can be split with
                // plain integer arithmetic. Larger ones go to one of the two branches below.
                if (SvIOK(v) || anv < 18446744073709551616.0) {
                    UV auv = SvUV(v);
                    char out[16];
                    STRLEN o = sizeof out;
                    out[--o] = (char)(auv & 0x7F);
                    // Groups are stored from the back, the lowest first, and only that one has its
                    // top bit clear: 300 gives 82 2C. A 64-bit value needs at most 10 of the 16
                    // bytes.
                    while (auv >>= 7)
                        out[--o] = (char)((auv & 0x7F) | 0x80);
                    put_bytes(cat, out + o, sizeof out - o, utf8);
                } else if ((SvFLAGS(v) & SVp_NOK) && !(SvFLAGS(v) & SVp_POK)) {
                    /* a float too large for an integer: divide it down; an
                     * infinity or NaN has no digits to give */
                    if (!std::isfinite(anv))
                        Tarq_croak("Cannot compress integer in pack");
                    // Enough for a finite double, which stays below 2 to the power of 1024 and so
                    // needs at most 147 groups.
                    char out[155];
                    STRLEN o = sizeof out;
                    NV a = std::floor(anv);
                    do {
                        if (o == 0)
                            Tarq_croak("Cannot compress integer in pack");
                        // Dividing by a power of two loses nothing for values of this size, so the
                        // difference below is the exact remainder, from 0 to 127.
                        NV next = std::floor(a / 128);
                        out[--o] = (char)((int)(a - next * 128) | 0x80);
                        a = next;
                    } while (a > 0);
                    out[sizeof out - 1] &= 0x7F;
                    put_bytes(cat, out + o, sizeof out - o, utf8);
                } else {
                    // A number too large for an integer that is also held as text is converted
                    // from its digits, which keeps those that a float would have rounded away.
                    STRLEN l;
                    const char *pv = SvPV(v, l);
                    SV *digits = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
                    bool fraction = false, any = false;
                    for (STRLEN i = 0; i < l; i++) {
                        char ch = pv[i];
                        if (is_space(ch))
                            continue;
                        if (ch == '+' && !any)
                            continue;
                        // Digits after the point are checked but not stored, so a fraction is cut
                        // off and not rounded.
                        if (ch == '.') {
                            fraction = true;
                            continue;
                        }
                        if (ch >= '0' && ch <= '9') {
                            any = true;
                            if (!fraction)
                                Tarq_sv_catpvn_flags(digits, &ch, 1, 0);
                            continue;
                        }
                        Tarq_croak("Can only compress unsigned integers in pack");
                    }
                    if (SvCUR(digits) == 0)
                        Tarq_croak("Can only compress unsigned integers in pack");
                    // digits is a private copy, as required by ber_decimal, which overwrites the
                    // text it is given.
                    ber_decimal(cat, SvPVX(digits), SvCUR(digits), utf8);
                }
            }
            break;
        case 'p':
        case 'P':
            if (c == 'P')
                len = 1;
            for (STRLEN i = 0; i < len; i++) {
                SV *v = next_value();
                // Magic is run once here, and the value is then read with the _nomg form so that
                // it does not run a second time.
                SvGETMAGIC(v);
                UV addr = 0;
                // An undefined value is packed as the null address.
                if (SvOK(v)) {
                    // The address points into the value's own string buffer, which goes away with
                    // a temporary, hence the warning. The address is packed all the same.
                    if (SvTEMP(v) || (SvPADTMP(v) && !SvREADONLY(v)))
                        Tarq_ck_warner(packWARN(WARN_PACK), "Attempt to pack pointer to temporary value");
                    STRLEN l;
                    addr = (UV)(SvPV_nomg(v, l));
                }
                unsigned char buf[8];
                for (STRLEN k = 0; k < 8; k++)
                    buf[(letter & TMPL_BIG) ? 7 - k : k] = (unsigned char)(addr >> (8 * k));
                put_bytes(cat, buf, 8, utf8);
            }
            break;
        case 'u': {
            SV *v = next_value();
            STRLEN n;
            const char *from = SvPV(v, n);
            const char *fend = from + n;
            bool vutf8 = SvUTF8(v) && !bytes_pragma;
            if (vutf8)
                n = Tarq_utf8_length((const U8 *)from, (const U8 *)fend);
            // Input bytes per line. 45 bytes make 60 characters besides the length character and
            // the newline.
            STRLEN line = 45;
            if (w->count_form == 1 && w->count > 2) {
                // Rounded down to a multiple of 3, so that only the last line can need padding:
                // 'u10' gives lines of 9 bytes. The limit of 63 is the largest length that one
                // character of the alphabet can express.
                line = (STRLEN)w->count / 3 * 3;
                if (line >= 64) {
                    Tarq_ck_warner(packWARN(WARN_PACK), "Field too wide in 'u' format in pack");
                    line = 63;
                }
            }
            // Four characters for each group of up to three bytes, and two per line for the length
            // and the newline. n was changed to characters above, because each of them becomes one
            // input byte.
            reserve(cat, ((n + 2) / 3 * 4 + (n + line - 1) / line * 2) * (utf8 ? 2 : 1));
            while (n > 0) {
                STRLEN chunk = n < line ? n : line;
                char raw[64];
                const char *src = from;
                if (vutf8) {
                    // Turns the characters of one line into bytes and moves from past them. chunk
                    // is at most 63, so it fits raw.
                    if (!uni_to_bytes(&from, fend, raw, chunk, 'u' | TMPL_PACK_LETTER))
                        Tarq_croak("panic: string is shorter than advertised");
                    src = raw;
                } else
                    from += chunk;
                char text[2 + 64 / 3 * 4 + 4];
                char *o = text;
                *o++ = TQ_uuemap[chunk];
                // A final group of one or two bytes is filled with zero bits and written with the
                // zero character in the unused places, so a line always holds whole groups of
                // four. "abc" becomes "#86)C" and a newline.
                for (STRLEN i = 0; i < chunk; i += 3) {
                    unsigned a = (unsigned char)src[i];
                    unsigned b = i + 1 < chunk ? (unsigned char)src[i + 1] : 0;
                    unsigned e = i + 2 < chunk ? (unsigned char)src[i + 2] : 0;
                    *o++ = TQ_uuemap[a >> 2];
                    *o++ = TQ_uuemap[((a << 4) | (b >> 4)) & 0x3F];
                    *o++ = i + 1 < chunk ? TQ_uuemap[((b << 2) | (e >> 6)) & 0x3F] : TQ_uuemap[0];
                    *o++ = i + 2 < chunk ? TQ_uuemap[e & 0x3F] : TQ_uuemap[0];
                }
                *o++ = '\n';
                // The text is pure ASCII and reads the same in both modes, so no conversion is
                // asked for.
                put_bytes(cat, text, (STRLEN)(o - text));
                n -= chunk;
            }
            break;
        }
        default:
            Tarq_croak("Invalid type '%c' in pack", c);
        }
        *w = ahead;
        /* the look-ahead was read before this letter; keep what it changed */
        have_sym = have_next;
    }
    return beglist;
}

} // namespace

I32 Tarq_unpackstring(const char *pat, const char *patend, const char *s, const char *strend, U32 flags)
{
    // Remembers that the caller's own string was UTF-8. A copy made just below sets only
    // TMPL_DO_UTF8, and this difference decides whether 'a', 'A' and 'Z' turn their results back
    // into bytes.
    if (flags & TMPL_DO_UTF8)
        flags |= TMPL_WAS_UTF8;
    else if (need_utf8(pat, patend)) {
        /* the template reads characters: read a UTF-8 copy of the bytes */
        STRLEN len = (STRLEN)(strend - s);
        U8 *copy = Tarq_bytes_to_utf8((const U8 *)s, &len);
        // Frees the copy when the enclosing scope ends, even if unpacking dies. It must last
        // through the call below, which reads from it.
        SAVEFREEPV(copy);
        s = (const char *)copy;
        strend = s + len;
        flags |= TMPL_DO_UTF8;
    }
    // A template that begins with 'U' reads the UTF-8 data as bytes from the start, so that 'U'
    // decodes the sequences directly. Other templates see its characters.
    if (first_symbol(pat, patend) != 'U' && (flags & TMPL_DO_UTF8))
        flags |= TMPL_CHAR_MODE;
    // The zeros matter: depth 0 marks the outermost level, and a null outer ends the chain that
    // '.' follows.
    Walker w = {};
    w.pos = pat;
    w.end = patend;
    w.mode = flags;
    return unpack_rec(&w, s, s, strend, NULL);
}

void Tarq_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist)
{
    Walker w = {};
    w.pos = pat;
    w.end = patend;
    w.mode = TMPL_PACK;
    // The writers use the string buffer of cat directly, so it must first be made a plain string
    // if it is not one or is a reference, read-only or shared.
    if (!SvPOK(cat) || (SvFLAGS(cat) & (SVf_READONLY | SVf_ROK | SVf_FAKE))) {
        STRLEN l;
        Tarq_sv_pvn_force_flags(cat, &l, SV_GMAGIC);
    }
    if (SvUTF8(cat) && !in_bytes())
        w.mode |= TMPL_DO_UTF8 | TMPL_CHAR_MODE;
    pack_rec(cat, &w, beglist, endlist);
}

/* unpack TEMPLATE, EXPR: the template below the string on the stack. */
OP *Tarq_pp_unpack(OP *op)
{
    dSP;
    S_hold_operands(sp); /* the string's FETCH could free the template */
    SV *right = POPs;
    SV *left = POPs;
    I32 gimme = OP_GIMME(TQ_op, 0);
    if (!gimme)
        gimme = Tarq_block_gimme();
    STRLEN llen, rlen;
    const char *pat = SvPOK(left) ? (llen = SvCUR(left), SvPVX(left))
                                  : Tarq_sv_2pv_flags(left, &llen, SV_GMAGIC | SV_CONST_RETURN);
    const char *s = SvPOK(right) ? (rlen = SvCUR(right), SvPVX(right))
                                 : Tarq_sv_2pv_flags(right, &rlen, SV_GMAGIC | SV_CONST_RETURN);
    // Scalar context stops at the first value, so the rest of a long string is not unpacked in
    // vain.
    U32 flags = gimme == G_SCALAR ? TMPL_ONLY_ONE : 0;
    if (SvUTF8(right) && !in_bytes())
        flags |= TMPL_DO_UTF8;
    // unpack_rec pushes through the global stack pointer, so the local one is stored first.
    // SPAGAIN then loads it again, since the results have moved it and the stack may have been
    // reallocated.
    PUTBACK;
    I32 cnt = Tarq_unpackstring(pat, pat + llen, s, s + rlen, flags);
    SPAGAIN;
    // Scalar context must leave exactly one value, so an empty result becomes undef. In list
    // context nothing is pushed.
    if (!cnt && gimme == G_SCALAR)
        PUSHs(&TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

/* pack TEMPLATE, LIST into the op's target. */
OP *Tarq_pp_pack(OP *op)
{
    dSP;
    dMARK;
    // Kept as the place for the result: mark moves on over the template, and the arguments are
    // dropped by setting sp back to this position.
    SV **const origmark = mark;
    (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* a FETCH or "" could free the rest */
    SV *cat = PAD_SV(TQ_op->targ);
    SV *pat_sv = *++mark;
    STRLEN fromlen;
    const char *pat = SvPV(pat_sv, fromlen);
    mark++;
    // The target belongs to the op and still holds the result of an earlier run. Its text and its
    // UTF-8 flag are both reset, as Tarq_packlist appends and takes its starting mode from that
    // flag.
    Tarq_sv_setpvn(cat, "", 0);
    SvUTF8_off(cat);
    PUTBACK;
    // The values form a half-open range, so the end is one past the top of the stack. With a
    // template alone the range is empty.
    Tarq_packlist(cat, pat, pat + fromlen, mark, sp + 1);
    SvSETMAGIC(cat);
    sp = origmark;
    PUSHs(cat);
    PUTBACK;
    return TQ_op->next;
}
