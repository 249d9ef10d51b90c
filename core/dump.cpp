/* Display forms of strings: escaping (control characters, quotes, the
 * escape character, wide characters as x{...}) and the pretty form that
 * quotes the result, adds colour texts and marks a cut with "...". */
#include "tarq/tarq.h"

#include <stdio.h>
#include <string.h>

// The flags argument 0 asks for no magic handling on dsv, and the explicit length lets buf pieces
// holding a NUL go through.
static void S_cat(SV *dsv, const char *s, size_t n) { Tarq_sv_catpvn_flags(dsv, s, (STRLEN)n, 0); }

// Appends to dsv one whole unit per source character, a unit being the character itself or its
// complete escape. max bounds the bytes this call adds (0: no bound), not what dsv held before.
// *escaped receives the number of source bytes consumed, which Tarq_pv_pretty compares with count
// to detect a cut.
char *Tarq_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped, U32 flags)
{
    const char esc = (flags & PV_ESC_RE) ? '%' : '\\';
    if (!(flags & PV_ESC_NOCLEAR))
        Tarq_sv_setpvn(dsv, "", 0);
    // Detection is all or nothing: one malformed sequence anywhere in str makes the whole string
    // be read as single bytes, unless PV_ESC_UNI forces decoding.
    const bool uni = (flags & PV_ESC_UNI) ||
                     ((flags & PV_ESC_UNI_DETECT) && Tarq_is_utf8_string((const U8 *)str, count));
    const char *p = str, *e = str + count;
    STRLEN wrote = 0;
    while (p < e) {
        UV c;
        STRLEN clen = 1;
        if (uni) {
            c = Tarq_utf8n_to_uvuni((const U8 *)p, (STRLEN)(e - p), &clen, 0);
            // A sequence that cannot be decoded is taken as one raw byte. Without the reset of
            // clen, p would not advance correctly and the loop could stall or run past e.
            if (clen == (STRLEN)-1 || clen == 0) {
                c = (U8)*p;
                clen = 1;
            }
        } else {
            c = (U8)*p;
        }
        char buf[40];
        int n;
        // Tested first, so PV_ESC_ALL also turns printable characters into hex: 'A' becomes
        // \x{41}, or bare 41 with PV_ESC_FIRSTCHAR. Code points 128 to 255 do not come here
        // without that flag; they reach the octal form below, even in a UTF-8 string.
        if (c > 255 || (flags & PV_ESC_ALL)) {
            n = (flags & PV_ESC_FIRSTCHAR) ? snprintf(buf, sizeof buf, "%lx", (unsigned long)c)
                                           : snprintf(buf, sizeof buf, "%cx{%lx}", esc, (unsigned long)c);
        } else if ((flags & PV_ESC_NOBACKSLASH) ||
                   (c >= 0x20 && c <= 0x7E && c != (UV)(U8)esc && !(c == '"' && (flags & PV_ESC_QUOTE)))) {
            buf[0] = (char)c;
            n = 1;
        } else if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            const char *l = c == '\t' ? "t" : c == '\n' ? "n" : c == '\v' ? "v" : c == '\f' ? "f" : "r";
            n = snprintf(buf, sizeof buf, "%c%s", esc, l);
        } else if (c == '"' && (flags & PV_ESC_QUOTE)) {
            n = snprintf(buf, sizeof buf, "%c\"", esc);
        } else if (c == (UV)(U8)esc) {
            n = snprintf(buf, sizeof buf, "%c%c", esc, esc);
        } else {
            // Octal escapes have variable length, so a digit that follows in the source would be
            // read as part of the escape. Byte 1 followed by '2' is written \0012; the short form
            // would give \12, which means a newline. Before a non-digit, byte 1 is just \1.
            bool digit_next = p + clen < e && p[clen] >= '0' && p[clen] <= '9';
            n = digit_next ? snprintf(buf, sizeof buf, "%c%03o", esc, (unsigned)c)
                           : snprintf(buf, sizeof buf, "%c%o", esc, (unsigned)c);
        }
        // The test comes before the append, so an escape is never split. With max 5, "ab" and two
        // newlines give ab\n: 4 bytes are written, the second \n would make 6, and *escaped ends
        // as 3.
        if (max && wrote + (STRLEN)n > max)
            break;
        S_cat(dsv, buf, (size_t)n);
        wrote += (STRLEN)n;
        p += clen;
        if (flags & PV_ESC_FIRSTCHAR)
            break;
    }
    if (escaped)
        *escaped = (STRLEN)(p - str);
    return SvPVX(dsv);
}

// Wraps the output of Tarq_pv_escape. max applies to the escaped text alone; quotes or brackets,
// colour texts and dots come on top of it. PV_ESC_QUOTE wins over PV_PRETTY_LTGT at both ends, so
// the delimiters match.
char *Tarq_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags)
{
    if (!(flags & PV_ESC_NOCLEAR))
        Tarq_sv_setpvn(dsv, "", 0);
    if (flags & PV_ESC_QUOTE)
        S_cat(dsv, "\"", 1);
    else if (flags & PV_PRETTY_LTGT)
        S_cat(dsv, "<", 1);
    if (start_color)
        S_cat(dsv, start_color, strlen(start_color));
    STRLEN escaped = 0;
    // PV_ESC_NOCLEAR is forced here because dsv already holds the opening delimiter and colour,
    // which the escaper would otherwise erase.
    Tarq_pv_escape(dsv, str, count, max, &escaped, flags | PV_ESC_NOCLEAR);
    if (end_color)
        S_cat(dsv, end_color, strlen(end_color));
    if (flags & PV_ESC_QUOTE)
        S_cat(dsv, "\"", 1);
    else if (flags & PV_PRETTY_LTGT)
        S_cat(dsv, ">", 1);
    // Fewer source bytes consumed than given means the text was cut. The dots go outside the
    // closing quote, so they cannot be taken for part of the string.
    if ((flags & PV_PRETTY_ELLIPSES) && escaped < count)
        S_cat(dsv, "...", 3);
    return SvPVX(dsv);
}

/* ------------------------------------------------------------------------
 * Value dumps: a multi-line description of a value's head, flags and body
 * fields, recursing into referents.  Every field line goes through
 * Tarq_dump_indent, which indents by level × TQ_dumpindent spaces.
 * ------------------------------------------------------------------------ */

#include "sv_internal.h"

U16 TQ_dumpindent = 4;

// Indexed by svtype, so the order must follow that enumeration. Tarq_do_sv_dump rejects types from
// SVt_LAST up before it looks here.
const char *const svtypenames[SVt_LAST] = {"NULL", "BIND", "IV",     "NV",   "PV",   "PVIV", "PVNV", "PVMG",
                                           "REGEXP", "PVGV", "PVLV", "PVAV", "PVHV", "PVCV", "PVFM", "PVIO"};
const char *const svshorttypenames[SVt_LAST] = {"UNDEF", "BIND", "IV", "NV", "PV", "PVIV", "PVNV", "PVMG",
                                                "REGEXP", "GV",  "PVLV", "AV", "HV", "CV", "FM",   "IO"};

/* Display flags of the code-point form of UTF-8 strings. */
constexpr UV DUMP_UNI_PRINTABLE = 1;
constexpr UV DUMP_UNI_BACKSLASH = 2;

// Writes the indentation by padding an empty string to the wanted width, then the text. It
// consumes *args; va_end stays with the caller, as in Tarq_dump_indent.
void Tarq_dump_vindent(I32 level, TarqIO *file, const char *pat, va_list *args)
{
    TarqIO_printf(file, "%*s", (int)(level * TQ_dumpindent), "");
    TarqIO_vprintf(file, pat, *args);
}

void Tarq_dump_indent(I32 level, TarqIO *file, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_dump_vindent(level, file, pat, &args);
    va_end(args);
}

/* The quoted, possibly cut form of a string buffer; a NUL just past the
 * string in allocated space shows as \0.  Returns dsv's string. */
char *Tarq_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim)
{
    // No UTF-8 flag is passed, so the bytes are escaped one by one whatever the string's encoding.
    Tarq_pv_pretty(dsv, pv, cur, pvlim, NULL, NULL, PV_ESC_QUOTE | PV_PRETTY_ELLIPSES);
    // pv[cur] may be read only when the allocation reaches past the string, hence the length test
    // first. A caller that passes len 0 switches the mark off. "abc" with cur 3, len 10 and a NUL
    // behind it shows as "abc"\0, the mark outside the quotes.
    if (len > cur && pv[cur] == '\0')
        S_cat(dsv, "\\0", 2);
    return SvPVX(dsv);
}

namespace {

// One flag bit and its display text. Each text carries its own trailing comma; S_flag_text removes
// the last one.
struct flag_name {
    U32 bit;
    const char *name;
};

// Table order is output order. These names come before IOK, NOK, POK and ROK, and S_ok_names comes
// after them, which is why the lists are separate.
constexpr flag_name S_first_names[] = {
    {SVs_TEMP, "TEMP,"}, {SVs_OBJECT, "OBJECT,"}, {SVs_GMG, "GMG,"}, {SVs_SMG, "SMG,"}, {SVs_RMG, "RMG,"},
};

constexpr flag_name S_ok_names[] = {
    {SVf_OOK, "OOK,"},           {SVf_FAKE, "FAKE,"}, {SVf_READONLY, "READONLY,"}, {SVf_BREAK, "BREAK,"},
    {SVf_OVERLOAD, "OVERLOAD,"}, {SVp_IOK, "pIOK,"},  {SVp_NOK, "pNOK,"},          {SVp_POK, "pPOK,"},
};

// Applied only when the type is SVt_PVHV; S_flag_text does not read these bits as hash flags for
// other types.
constexpr flag_name S_hash_names[] = {
    {SVphv_SHAREKEYS, "SHAREKEYS,"}, {SVphv_LAZYDEL, "LAZYDEL,"},   {SVphv_HASKFLAGS, "HASKFLAGS,"},
    {SVphv_REHASH, "REHASH,"},       {0x00008000, "CLONEABLE,"},
};

void S_names(SV *d, U32 flags, const flag_name *t, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (flags & t[i].bit)
            Tarq_sv_catpv(d, t[i].name);
}

/* The names every type without a list of its own gets. */
void S_default_names(SV *d, U32 flags)
{
    if (flags & 0x40000000)
        Tarq_sv_catpv(d, "EVALED,");
    // IsUV is named only with ROK clear, while S_flag_text looks at WEAKREF only with ROK set, so
    // one value never shows both.
    if ((flags & SVf_IVisUV) && !(flags & SVf_ROK))
        Tarq_sv_catpv(d, "IsUV,");
}

bool S_real_glob(const SV *sv)
{
    return isGV_with_GP(sv);
}

/* Appends the flag names of sv to d, in the dump's order, and the closing
 * parenthesis. */
void S_flag_text(SV *d, SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    const svtype type = SvTYPE(sv);
    // Pad names have their own reading of some flags: the PADSTALE, PADTMP and PADMY names are
    // held back for them as the type requires, and the SVt_PVMG case below adds names such as
    // TYPED and OUR.
    const bool padname = flags & SVpad_NAME;
    if (!(padname && (type == SVt_PVNV || type == SVt_PVMG)) && (flags & SVs_PADSTALE))
        Tarq_sv_catpv(d, "PADSTALE,");
    if (!(padname && type == SVt_PVMG)) {
        if (flags & SVs_PADTMP)
            Tarq_sv_catpv(d, "PADTMP,");
        if (flags & SVs_PADMY)
            Tarq_sv_catpv(d, "PADMY,");
    }
    S_names(d, flags, S_first_names, sizeof S_first_names / sizeof S_first_names[0]);
    if (flags & SVf_IOK)
        Tarq_sv_catpv(d, "IOK,");
    if (flags & SVf_NOK)
        Tarq_sv_catpv(d, "NOK,");
    if (flags & SVf_POK)
        Tarq_sv_catpv(d, "POK,");
    if (flags & SVf_ROK) {
        Tarq_sv_catpv(d, "ROK,");
        if (flags & SVprv_WEAKREF)
            Tarq_sv_catpv(d, "WEAKREF,");
    }
    S_names(d, flags, S_ok_names, sizeof S_ok_names / sizeof S_ok_names[0]);
    // The same bit has two names: PCS_IMPORTED on a reference, SCREAM otherwise. Hashes and real
    // globs get neither.
    if ((flags & SVp_SCREAM) && type != SVt_PVHV && !S_real_glob(sv))
        Tarq_sv_catpv(d, (flags & SVf_ROK) ? "PCS_IMPORTED," : "SCREAM,");
    switch (type) {
    case SVt_PVAV:
        break;
    case SVt_PVHV:
        S_names(d, flags, S_hash_names, sizeof S_hash_names / sizeof S_hash_names[0]);
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        if ((flags & SVpbm_TAIL) && (flags & SVpbm_VALID))
            Tarq_sv_catpv(d, "TAIL,");
        if (flags & SVpbm_VALID)
            Tarq_sv_catpv(d, "VALID,");
        S_default_names(d, flags);
        break;
    case SVt_PVMG:
        if (padname) {
            if (flags & SVpbm_TAIL)
                Tarq_sv_catpv(d, "TAIL,");
            Tarq_sv_catpv(d, "VALID,");
            if (flags & SVpad_TYPED)
                Tarq_sv_catpv(d, "TYPED,");
            if (flags & SVpad_OUR)
                Tarq_sv_catpv(d, "OUR,");
        }
        S_default_names(d, flags);
        break;
    case SVt_PVNV:
        S_default_names(d, flags);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        break; /* the code flags are the code dump's */
    default:
        S_default_names(d, flags);
        break;
    }
    if (type != SVt_PVHV && (flags & SVf_UTF8))
        Tarq_sv_catpv(d, "UTF8");
    // If no flag was named, the text still ends in "(" and is left alone. Otherwise "IOK,pIOK,"
    // loses its last comma, and the ")" appended next takes that place.
    if (SvCUR(d) && SvPVX(d)[SvCUR(d) - 1] == ',')
        SvCUR_set(d, SvCUR(d) - 1);
    Tarq_sv_catpvn_flags(d, ")", 1, 0);
}

} // namespace

/* Dumps sv at level, its referent (and elements) down to maxnest levels of
 * nesting; strings are shown cut to pvlim characters (0: whole).  No
 * reference-count effect; temporaries are freed with the caller's. */
void Tarq_do_sv_dump(I32 level, TarqIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    if (!sv) {
        Tarq_dump_indent(level, file, "SV = 0\n");
        return;
    }
    const U32 flags = SvFLAGS(sv);
    const svtype type = SvTYPE(sv);
    // One mortal serves first as the header text and later as scratch space for the string
    // displays, which clear it. The header must therefore be printed before any field line uses d.
    SV *d = Tarq_sv_newmortal();
    // This text spans several lines but is printed after the type name by a plain printf, so it
    // carries the indentation of its later lines itself.
    Tarq_sv_setpvf(d, "(0x%lx) at 0x%lx\n%*s  REFCNT = %ld\n%*s  FLAGS = (", (unsigned long)PTR2UV(SvANY(sv)),
                   (unsigned long)PTR2UV(sv), (int)(level * TQ_dumpindent), "", (long)SvREFCNT(sv),
                   (int)(level * TQ_dumpindent), "");
    if (type >= SVt_LAST) {
        Tarq_dump_indent(level, file, "SV = ");
        TarqIO_printf(file, "UNKNOWN(0x%lx) %s\n", (unsigned long)type, SvPVX(d));
        return;
    }
    S_flag_text(d, sv);
    Tarq_dump_indent(level, file, "SV = ");
    TarqIO_printf(file, "%s%s\n", svtypenames[type], SvPVX(d));
    if (type == SVt_NULL)
        return;

    const bool realgv = S_real_glob(sv);
    // For these types the IV and NV fields are not read; real globs are left out by realgv in the
    // same way.
    const bool aggregate = type == SVt_PVAV || type == SVt_PVHV || type == SVt_PVCV || type == SVt_PVFM ||
                           type == SVt_PVIO || type == SVt_REGEXP;
    // A plain SVt_IV with ROK set holds a reference rather than an integer, so it gets only the RV
    // line below. The UV form matters for large values: with 64-bit longs, all bits set prints
    // 18446744073709551615 as UV but -1 as IV.
    if ((type >= SVt_PVIV && !aggregate && !realgv) || (type == SVt_IV && !(flags & SVf_ROK))) {
        if (flags & SVf_IVisUV)
            Tarq_dump_indent(level, file, "  UV = %lu", (unsigned long)SvUVX(sv));
        else
            Tarq_dump_indent(level, file, "  IV = %ld", (long)SvIVX(sv));
        TarqIO_printf(file, "\n");
    }
    // A pad name shows its low and high sequence numbers from the xnv_u union instead of an NV
    // line.
    if ((type == SVt_PVNV || type == SVt_PVMG) && (flags & SVpad_NAME)) {
        Tarq_dump_indent(level, file, "  COP_LOW = %lu\n", (unsigned long)((XPVNV *)SvANY(sv))->xnv_u.xpad_cop_seq.xlow);
        Tarq_dump_indent(level, file, "  COP_HIGH = %lu\n",
                         (unsigned long)((XPVNV *)SvANY(sv))->xnv_u.xpad_cop_seq.xhigh);
    } else if (type == SVt_NV || (type >= SVt_PVNV && !aggregate && !realgv && !(flags & SVpbm_VALID))) {
        char num[64];
        // Fifteen significant digits hide binary rounding noise: 0.1 shows as 0.1, not
        // 0.10000000000000001.
        snprintf(num, sizeof num, "%.*g", 15, (double)SvNVX(sv));
        Tarq_dump_indent(level, file, "  NV = %s\n", num);
    }
    if (flags & SVf_ROK) {
        Tarq_dump_indent(level, file, "  RV = 0x%lx\n", (unsigned long)PTR2UV(SvRV(sv)));
        // The nesting bound is also what ends the dump of a reference cycle, since visited values
        // are not remembered.
        if (nest < maxnest)
            Tarq_do_sv_dump(level + 1, file, SvRV(sv), nest + 1, maxnest, dumpops, pvlim);
    }
    if (type < SVt_PV)
        return;
    if (type <= SVt_PVLV && !realgv) {
        const char *pv = SvPVX(sv);
        if (pv) {
            // With an offset, the string starts delta bytes into its buffer. Those leading bytes,
            // from pv - delta up to pv, are shown in parentheses before the string proper.
            STRLEN delta = SvOOK(sv) ? Tarq_sv_ook_offset(sv) : 0;
            if (delta)
                Tarq_dump_indent(level, file, "  OFFSET = %lu\n", (unsigned long)delta);
            Tarq_dump_indent(level, file, "  PV = 0x%lx ", (unsigned long)PTR2UV(pv));
            if (delta)
                TarqIO_printf(file, "( %s . ) ", Tarq_pv_display(d, pv - delta, delta, 0, pvlim));
            // Each display overwrites d, so it is printed in a call of its own before the next one
            // is built; two displays in one printf would show the same text twice.
            TarqIO_printf(file, "%s", Tarq_pv_display(d, pv, SvCUR(sv), SvLEN(sv), pvlim));
            // The quoted form above shows bytes, so a UTF-8 string is shown again as characters.
            // The limit passed here grows with the string's length and does not follow pvlim.
            if (SvUTF8(sv))
                TarqIO_printf(file, " [UTF8 \"%s\"]",
                              Tarq_sv_uni_display(d, sv, 6 * SvCUR(sv), DUMP_UNI_PRINTABLE | DUMP_UNI_BACKSLASH));
            TarqIO_printf(file, "\n");
            Tarq_dump_indent(level, file, "  CUR = %ld\n", (long)SvCUR(sv));
            Tarq_dump_indent(level, file, "  LEN = %ld\n", (long)SvLEN(sv));
        } else {
            Tarq_dump_indent(level, file, "  PV = 0\n");
        }
    }
}

/* The dump of one value on standard error: referents four levels deep. */
void Tarq_sv_dump(SV *sv)
{
    // The test of sv must precede SvROK, since a null sv is allowed and prints as "SV = 0". With a
    // bound of 4, nest runs from 0 to 4: a chain of references shows at most five values, the last
    // with its RV address but no dump beneath.
    Tarq_do_sv_dump(0, Tarq_TarqIO_stderr(), sv, 0, (sv && SvROK(sv)) ? 4 : 0, false, 0);
}
