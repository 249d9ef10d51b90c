/* Display forms of strings: escaping (control characters, quotes, the
 * escape character, wide characters as x{...}) and the pretty form that
 * quotes the result, adds colour texts and marks a cut with "...". */
#include "tarq/tarq.h"

#include <stdio.h>
#include <string.h>

// Turns strings, values, magic chains, op trees and whole packages into readable text. Strings
// pass through Tarq_pv_pretty into Tarq_pv_escape, which append to a scratch value given by the
// caller. Tarq_do_sv_dump prints a value's head and common fields, then hands over by type to the
// S_dump_ helpers, which call it again one level deeper; referents, array elements and hash
// entries are followed only while nest is below maxnest. Op dumps share a numbering that lives on
// between calls, and S_sequence has to reach an op before its number can be printed. The entry
// points without a file argument write to standard error.
static void S_cat(SV *dsv, const char *s, size_t n) { Tarq_sv_catpvn_flags(dsv, s, (STRLEN)n, 0); }

// Escapes one whole character at a time and stops before a form that would take the output past
// max. The limit counts bytes added by this call, so text kept in dsv by PV_ESC_NOCLEAR is not
// charged to it; 0 means no limit. The length comes from count, so embedded NULs are escaped like
// other control characters. Since dsv is cleared before str is read, str must not point into dsv's
// own buffer.
char *Tarq_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped, U32 flags)
{
    // In pattern mode a backslash is an ordinary printable character and is copied as it stands,
    // while a percent sign is doubled: \d% comes out as \d%%.
    const char esc = (flags & PV_ESC_RE) ? '%' : '\\';
    if (!(flags & PV_ESC_NOCLEAR))
        Tarq_sv_setpvn(dsv, "", 0);
    // Detection looks at the whole buffer: one malformed sequence anywhere makes every byte count
    // as a character of its own. PV_ESC_UNI skips that test, so the decoder below must cope with
    // bad input itself.
    const bool uni = (flags & PV_ESC_UNI) ||
                     ((flags & PV_ESC_UNI_DETECT) && Tarq_is_utf8_string((const U8 *)str, count));
    const char *p = str, *e = str + count;
    STRLEN wrote = 0;
    while (p < e) {
        UV c;
        STRLEN clen = 1;
        if (uni) {
            c = Tarq_utf8n_to_uvuni((const U8 *)p, (STRLEN)(e - p), &clen, 0);
            // A failed decode falls back to the single raw byte. Resetting clen matters because p
            // moves by it: 0 would loop for ever and (STRLEN)-1 would step backwards.
            if (clen == (STRLEN)-1 || clen == 0) {
                c = (U8)*p;
                clen = 1;
            }
        } else {
            c = (U8)*p;
        }
        // The longest form is the escape character, x{, sixteen hex digits of a 64-bit value and
        // }, which makes 20 characters and a NUL.
        char buf[40];
        int n;
        // Characters above 255 take the hex form, so 0x263A becomes \x{263a}, or a bare 263a with
        // PV_ESC_FIRSTCHAR. PV_ESC_ALL sends plain characters this way too: A becomes \x{41}.
        if (c > 255 || (flags & PV_ESC_ALL)) {
            n = (flags & PV_ESC_FIRSTCHAR) ? snprintf(buf, sizeof buf, "%lx", (unsigned long)c)
                                           : snprintf(buf, sizeof buf, "%cx{%lx}", esc, (unsigned long)c);
        } else if ((flags & PV_ESC_NOBACKSLASH) ||
                   (c >= 0x20 && c <= 0x7E && c != (UV)(U8)esc && !(c == '"' && (flags & PV_ESC_QUOTE)))) {
            // No NUL is written here, because S_cat gets the length. PV_ESC_NOBACKSLASH brings
            // every value up to 255 through this branch, control characters and quotes included.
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
            // An octal escape may have one to three digits, so a digit that follows in the text
            // would be read as part of it. Byte 1 followed by the character 2 must not become \12,
            // which is a newline; padding gives \0012. Before a non-digit the short form \1 is
            // enough.
            bool digit_next = p + clen < e && p[clen] >= '0' && p[clen] <= '9';
            n = digit_next ? snprintf(buf, sizeof buf, "%c%03o", esc, (unsigned)c)
                           : snprintf(buf, sizeof buf, "%c%o", esc, (unsigned)c);
        }
        // The test comes before the append, so an escape is not split: with max 5 and 4 bytes
        // written, a newline needs 2 more and the loop ends at 4.
        if (max && wrote + (STRLEN)n > max)
            break;
        S_cat(dsv, buf, (size_t)n);
        wrote += (STRLEN)n;
        p += clen;
        if (flags & PV_ESC_FIRSTCHAR)
            break;
    }
    // This counts input bytes consumed, not output bytes. It falls short of count when max or
    // PV_ESC_FIRSTCHAR ended the loop early, which is how Tarq_pv_pretty learns of a cut.
    if (escaped)
        *escaped = (STRLEN)(p - str);
    return SvPVX(dsv);
}

// The limit max applies to the escaped text alone; quotes, colour texts and the dots are added on
// top. With quoting and ellipses, abcdef cut at 3 becomes "abc"... and so is longer than 3. Either
// colour text may be null.
char *Tarq_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags)
{
    if (!(flags & PV_ESC_NOCLEAR))
        Tarq_sv_setpvn(dsv, "", 0);
    // Quotes win when both styles are asked for. The closing side below must test in the same
    // order, or the marks would not match.
    if (flags & PV_ESC_QUOTE)
        S_cat(dsv, "\"", 1);
    else if (flags & PV_PRETTY_LTGT)
        S_cat(dsv, "<", 1);
    if (start_color)
        S_cat(dsv, start_color, strlen(start_color));
    STRLEN escaped = 0;
    // PV_ESC_NOCLEAR is forced here, since otherwise the escape step would wipe out the opening
    // mark and colour just written.
    Tarq_pv_escape(dsv, str, count, max, &escaped, flags | PV_ESC_NOCLEAR);
    if (end_color)
        S_cat(dsv, end_color, strlen(end_color));
    if (flags & PV_ESC_QUOTE)
        S_cat(dsv, "\"", 1);
    else if (flags & PV_PRETTY_LTGT)
        S_cat(dsv, ">", 1);
    // The dots stand outside the closing mark, so they cannot be taken for part of the string.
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
#include "tarq/tarqvars.h"

#include <stdint.h>

// Shared by all the dumps here. The op dump also sets its four-column number field against this
// width.
U16 TQ_dumpindent = 4;

// Indexed directly by svtype, so the order must follow the enum. A new type needs an entry at the
// same place in both name tables; a missing one at the end would leave a null pointer to be
// printed.
const char *const svtypenames[SVt_LAST] = {"NULL", "BIND", "IV",     "NV",   "PV",   "PVIV", "PVNV", "PVMG",
                                           "REGEXP", "PVGV", "PVLV", "PVAV", "PVHV", "PVCV", "PVFM", "PVIO"};
const char *const svshorttypenames[SVt_LAST] = {"UNDEF", "BIND", "IV", "NV", "PV", "PVIV", "PVNV", "PVMG",
                                                "REGEXP", "GV",  "PVLV", "AV", "HV", "CV", "FM",   "IO"};

/* Display flags of the code-point form of UTF-8 strings. */
constexpr UV DUMP_UNI_PRINTABLE = 1;
constexpr UV DUMP_UNI_BACKSLASH = 2;

// Pads by printing an empty string at a computed width: level 3 with an indent of 4 gives 12
// spaces, and level 0 gives none. The call uses up args, so the caller must end the list and not
// read from it again.
void Tarq_dump_vindent(I32 level, TarqIO *file, const char *pat, va_list *args)
{
    TarqIO_printf(file, "%*s", (int)(level * TQ_dumpindent), "");
    TarqIO_vprintf(file, pat, *args);
}

// Adds no newline of its own. Several callers rely on this to start a line here and finish it with
// TarqIO_printf, which does not indent.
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
    Tarq_pv_pretty(dsv, pv, cur, pvlim, NULL, NULL, PV_ESC_QUOTE | PV_PRETTY_ELLIPSES);
    // The byte after the string is read only when len proves that it is allocated. Callers that
    // pass len 0, as for hash keys and magic pointers, switch the test off.
    if (len > cur && pv[cur] == '\0')
        S_cat(dsv, "\\0", 2);
    return SvPVX(dsv);
}

namespace {

// Each name brings its own comma. The value tables put it at the end, and S_flag_text drops the
// last one; the op and pattern tables put it in front, and the print skips the first character. A
// new entry must follow the style of its table.
struct flag_name {
    U32 bit;
    const char *name;
};

// Kept apart from S_ok_names because the IOK, NOK, POK and ROK names, added one by one in
// S_flag_text, come between the two lists in the output.
constexpr flag_name S_first_names[] = {
    {SVs_TEMP, "TEMP,"}, {SVs_OBJECT, "OBJECT,"}, {SVs_GMG, "GMG,"}, {SVs_SMG, "SMG,"}, {SVs_RMG, "RMG,"},
};

constexpr flag_name S_ok_names[] = {
    {SVf_OOK, "OOK,"},           {SVf_FAKE, "FAKE,"}, {SVf_READONLY, "READONLY,"}, {SVf_BREAK, "BREAK,"},
    {SVf_OVERLOAD, "OVERLOAD,"}, {SVp_IOK, "pIOK,"},  {SVp_NOK, "pNOK,"},          {SVp_POK, "pPOK,"},
};

constexpr flag_name S_hash_names[] = {
    {SVphv_SHAREKEYS, "SHAREKEYS,"}, {SVphv_LAZYDEL, "LAZYDEL,"},   {SVphv_HASKFLAGS, "HASKFLAGS,"},
    {SVphv_REHASH, "REHASH,"},       {0x00008000, "CLONEABLE,"},
};

void S_names(SV *d, U32 flags, const flag_name *t, size_t n)
{
    // Names come out in table order, not bit order. An entry matches when any bit of its mask is
    // set, so this suits single-bit flags; fields of several bits need the mask and value test of
    // S_private_names.
    for (size_t i = 0; i < n; i++)
        if (flags & t[i].bit)
            Tarq_sv_catpv(d, t[i].name);
}

/* The names every type without a list of its own gets. */
void S_default_names(SV *d, U32 flags)
{
    if (flags & 0x40000000)
        Tarq_sv_catpv(d, "EVALED,");
    if ((flags & SVf_IVisUV) && !(flags & SVf_ROK))
        Tarq_sv_catpv(d, "IsUV,");
}

bool S_real_glob(const SV *sv)
{
    // The type alone does not settle this: SVt_PVLV values can be real globs too, and both types
    // are asked this question before any glob field is read.
    return isGV_with_GP(sv);
}

/* The code-value flag names (subs and formats). */
void S_code_flag_names(SV *d, CV *cv)
{
    static constexpr flag_name names[] = {
        {CVf_ANON, "ANON,"},   {CVf_UNIQUE, "UNIQUE,"}, {CVf_CLONE, "CLONE,"},
        {CVf_CLONED, "CLONED,"}, {CVf_CONST, "CONST,"}, {CVf_NODEBUG, "NODEBUG,"},
    };
    const U32 cf = CvFLAGS(cv);
    S_names(d, cf, names, sizeof names / sizeof names[0]);
    // COMPILED means that the sub has a body. Where to look depends on its kind: the C function
    // pointer for an XSUB, the op tree for any other sub.
    if (CvISXSUB(cv) ? CvXSUB(cv) != NULL : CvROOT(cv) != NULL)
        Tarq_sv_catpv(d, "COMPILED,");
    if (cf & CVf_LVALUE)
        Tarq_sv_catpv(d, "LVALUE,");
    if (cf & CVf_METHOD)
        Tarq_sv_catpv(d, "METHOD,");
    if (cf & CVf_WEAKOUTSIDE)
        Tarq_sv_catpv(d, "WEAKOUTSIDE,");
}

/* The glob flag names of a real glob, the import bits among them. */
void S_glob_flag_names(SV *d, GV *gv)
{
    static constexpr flag_name names[] = {
        {GVf_INTRO, "INTRO,"}, {GVf_MULTI, "MULTI,"}, {GVf_ASSUMECV, "ASSUMECV,"}, {GVf_IN_PAD, "IN_PAD,"},
    };
    const U32 gf = (U32)GvFLAGS(gv);
    S_names(d, gf, names, sizeof names / sizeof names[0]);
    const U32 imports = GVf_IMPORTED_SV | GVf_IMPORTED_AV | GVf_IMPORTED_HV | GVf_IMPORTED_CV;
    // All four import bits together shorten to IMPORTALL, and a part of them is listed: scalar and
    // code alone give IMPORT( SV CV ), with the comma left for S_flag_text to drop if nothing
    // follows.
    if (gf & imports) {
        Tarq_sv_catpv(d, "IMPORT");
        if ((gf & imports) == imports) {
            Tarq_sv_catpv(d, "ALL,");
        } else {
            Tarq_sv_catpv(d, "(");
            if (gf & GVf_IMPORTED_SV)
                Tarq_sv_catpv(d, " SV");
            if (gf & GVf_IMPORTED_AV)
                Tarq_sv_catpv(d, " AV");
            if (gf & GVf_IMPORTED_HV)
                Tarq_sv_catpv(d, " HV");
            if (gf & GVf_IMPORTED_CV)
                Tarq_sv_catpv(d, " CV");
            Tarq_sv_catpv(d, " ),");
        }
    }
}

/* Appends the flag names of sv to d, in the dump's order, and the closing
 * parenthesis. */
void S_flag_text(SV *d, SV *sv)
{
    const U32 flags = SvFLAGS(sv);
    const svtype type = SvTYPE(sv);
    const bool padname = flags & SVpad_NAME;
    // Worked out once, because it decides both whether the SCREAM bit is named and whether the
    // glob flags are read.
    const bool realgv = S_real_glob(sv);
    // The bit is a lexical's out-of-scope mark, and on any other value
    // the read-only mark of a constant shared key string.
    if (!(padname && (type == SVt_PVNV || type == SVt_PVMG)) && (flags & SVs_PADSTALE))
        Tarq_sv_catpv(d, (flags & SVs_PADMY) || padname ? "PADSTALE," : "PROTECT,");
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
    // The weak-reference bit is looked at only under SVf_ROK; on a value that holds no reference
    // it is not reported as WEAKREF.
    if (flags & SVf_ROK) {
        Tarq_sv_catpv(d, "ROK,");
        if (flags & SVprv_WEAKREF)
            Tarq_sv_catpv(d, "WEAKREF,");
    }
    S_names(d, flags, S_ok_names, sizeof S_ok_names / sizeof S_ok_names[0]);
    // One bit with two names: PCS_IMPORTED on a reference, SCREAM on other values. Hashes and real
    // globs are left out, so the bit goes unnamed there.
    if ((flags & SVp_SCREAM) && type != SVt_PVHV && !realgv)
        Tarq_sv_catpv(d, (flags & SVf_ROK) ? "PCS_IMPORTED," : "SCREAM,");
    // Names that depend on the type come after the common ones. Arrays add none, and the cases for
    // hashes, subs and formats leave out S_default_names, so EVALED and IsUV are not reported for
    // them.
    switch (type) {
    case SVt_PVAV:
        break;
    case SVt_PVHV:
        S_names(d, flags, S_hash_names, sizeof S_hash_names / sizeof S_hash_names[0]);
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        if (realgv)
            S_glob_flag_names(d, (GV *)sv);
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
        if (padname && (flags & SVpad_STATE))
            Tarq_sv_catpv(d, "STATE,");
        S_default_names(d, flags);
        break;
    case SVt_PVNV:
        if (padname && (flags & SVpad_STATE))
            Tarq_sv_catpv(d, "STATE,");
        S_default_names(d, flags);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        S_code_flag_names(d, (CV *)sv);
        break;
    default:
        S_default_names(d, flags);
        break;
    }
    // This name has no comma because it can only be the last. Hashes are excluded, so the bit is
    // not read as a string encoding on them.
    if (type != SVt_PVHV && (flags & SVf_UTF8))
        Tarq_sv_catpv(d, "UTF8");
    // Drops the comma of the last name: (IOK,pIOK, becomes (IOK,pIOK and then gets its
    // parenthesis. With no names the text still ends in the opening parenthesis, so nothing is cut
    // and the result is (). The append that follows overwrites the comma left in the buffer.
    if (SvCUR(d) && SvPVX(d)[SvCUR(d) - 1] == ',')
        SvCUR_set(d, SvCUR(d) - 1);
    Tarq_sv_catpvn_flags(d, ")", 1, 0);
}

} // namespace

/* ------------------------------------------------------------------------
 * Label lines: a field naming a stash or a glob, with its name.
 * ------------------------------------------------------------------------ */

void Tarq_do_hv_dump(I32 level, TarqIO *file, const char *name, HV *sv)
{
    // The line is left open here and ended by one of the two branches. A null stash is fine: it
    // prints address 0 and no name.
    Tarq_dump_indent(level, file, "%s = 0x%lx", name, (unsigned long)PTR2UV(sv));
    if (sv && HvNAME_get(sv))
        TarqIO_printf(file, "\t\"%s\"\n", HvNAME_get(sv));
    else
        TarqIO_printf(file, "\n");
}

void Tarq_do_gv_dump(I32 level, TarqIO *file, const char *name, GV *sv)
{
    Tarq_dump_indent(level, file, "%s = 0x%lx", name, (unsigned long)PTR2UV(sv));
    // The name record is tested before GvNAME is used, and isGV_with_GP before that, so a null or
    // incomplete glob still gives a line with its address.
    if (sv && isGV_with_GP(sv) && GvNAME_HEK(sv))
        TarqIO_printf(file, "\t\"%s\"\n", GvNAME(sv));
    else
        TarqIO_printf(file, "\n");
}

void Tarq_do_gvgv_dump(I32 level, TarqIO *file, const char *name, GV *sv)
{
    Tarq_dump_indent(level, file, "%s = 0x%lx", name, (unsigned long)PTR2UV(sv));
    // Package and glob are quoted separately, as in "main" :: "foo". When the stash has no name of
    // its own, only "foo" is printed.
    if (sv && isGV_with_GP(sv) && GvNAME_HEK(sv) && GvSTASH(sv)) {
        TarqIO_printf(file, "\t\"");
        if (HvNAME_get(GvSTASH(sv)))
            TarqIO_printf(file, "%s\" :: \"", HvNAME_get(GvSTASH(sv)));
        TarqIO_printf(file, "%s\"\n", GvNAME(sv));
    } else {
        TarqIO_printf(file, "\n");
    }
}

/* A glob's name and its effective glob's, on standard error. */
void Tarq_gv_dump(GV *gv)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    if (!gv) {
        TarqIO_printf(err, "{}\n");
        return;
    }
    SV *name = Tarq_sv_newmortal();
    TarqIO_printf(err, "{\n");
    Tarq_gv_fullname4(name, gv, NULL, true);
    Tarq_dump_indent(1, err, "GV_NAME = %s", SvPVX(name));
    // The effective glob is shown only when it is a different one, and the arrow continues the
    // GV_NAME line, which is why the newline is printed afterwards. The same scratch value holds
    // both names, so the first must be printed before the second is fetched.
    if (isGV_with_GP(gv) && GvEGV(gv) && GvEGV(gv) != gv) {
        Tarq_gv_efullname4(name, GvEGV(gv), NULL, true);
        Tarq_dump_indent(1, err, "-> %s", SvPVX(name));
    }
    TarqIO_printf(err, "\n");
    Tarq_dump_indent(0, err, "}\n");
}

/* ------------------------------------------------------------------------
 * Magic dumps.
 * ------------------------------------------------------------------------ */

namespace {

// Tables are recognised by address, not by content, so only the static ones listed below get a
// name; another table shows as a bare address.
struct vtbl_name {
    const MagicVtbl *vtbl;
    const char *name;
};

/* The static callback tables the dump names, in the order it compares them. */
const vtbl_name S_vtbl_names[] = {
    {&TQ_vtbl_sv, "sv"},
    {&TQ_vtbl_env, "env"},
    {&TQ_vtbl_envelem, "envelem"},
    {&TQ_vtbl_sig, "sig"},
    {&TQ_vtbl_sigelem, "sigelem"},
    {&TQ_vtbl_pack, "pack"},
    {&TQ_vtbl_packelem, "packelem"},
    {&TQ_vtbl_dbline, "dbline"},
    {&TQ_vtbl_isa, "isa"},
    {&TQ_vtbl_arylen, "arylen"},
    {&TQ_vtbl_mglob, "mglob"},
    {&TQ_vtbl_nkeys, "nkeys"},
    {&TQ_vtbl_taint, "taint"},
    {&TQ_vtbl_substr, "substr"},
    {&TQ_vtbl_vec, "vec"},
    {&TQ_vtbl_pos, "pos"},
    {&TQ_vtbl_bm, "bm"},
    {&TQ_vtbl_fm, "fm"},
    {&TQ_vtbl_uvar, "uvar"},
    {&TQ_vtbl_defelem, "defelem"},
    {&TQ_vtbl_collxfrm, "collxfrm"},
    {&TQ_vtbl_amagic, "amagic"},
    {&TQ_vtbl_amagicelem, "amagicelem"},
    {&TQ_vtbl_backref, "backref"},
    {&TQ_vtbl_utf8, "utf8"},
    {&TQ_vtbl_arylen_p, "arylen_p"},
    {&TQ_vtbl_hintselem, "hintselem"},
    {&TQ_vtbl_hints, "hints"},
};

struct magic_name {
    char type;
    const char *name;
};

} // namespace

/* The magic type letters with the names dumps print for them. */
const magic_name magic_names[] = {
    {'\0', "sv(\\0)"},         {'#', "arylen(#)"},         {'%', "rhash(%)"},
    {'.', "pos(.)"},           {':', "symtab(:)"},         {'<', "backref(<)"},
    {'@', "arylen_p(@)"},      {'A', "overload(A)"},       {'B', "bm(B)"},
    {'D', "regdata(D)"},       {'E', "env(E)"},            {'H', "hints(H)"},
    {'I', "isa(I)"},           {'L', "dbfile(L)"},         {'N', "shared(N)"},
    {'P', "tied(P)"},          {'S', "sig(S)"},            {'U', "uvar(U)"},
    {'a', "overload_elem(a)"}, {'c', "overload_table(c)"}, {'d', "regdatum(d)"},
    {'e', "envelem(e)"},       {'f', "fm(f)"},             {'g', "regex_global(g)"},
    {'h', "hintselem(h)"},     {'i', "isaelem(i)"},        {'k', "nkeys(k)"},
    {'l', "dbline(l)"},        {'n', "shared_scalar(n)"},  {'o', "collxfrm(o)"},
    {'p', "tiedelem(p)"},      {'q', "tiedscalar(q)"},     {'r', "qr(r)"},
    {'s', "sigelem(s)"},       {'t', "taint(t)"},          {'u', "uvar_elem(u)"},
    {'v', "vec(v)"},           {'V', "vstring(V)"},        {'w', "utf8(w)"},
    {'x', "substr(x)"},        {'y', "defelem(y)"},        {'~', "ext(~)"},
};
// Ties the table to a fixed number of entries: whoever adds or removes a letter must change the
// number as well, so a lost row stops the build.
static_assert(sizeof magic_names / sizeof magic_names[0] == 42);

/* Dumps each record of a magic chain: its table, type, flags, object (and
 * the object's dump when the record counts it), length and pointer. */
void Tarq_do_magic_dump(I32 level, TarqIO *file, const MAGIC *mg, I32 nest, I32 maxnest, bool dumpops,
                        STRLEN pvlim)
{
    // Walks the whole chain whatever maxnest says; the limits are only passed on to the value
    // dumps made for single records.
    for (; mg; mg = mg->mg_moremagic) {
        Tarq_dump_indent(level, file, "  MAGIC = 0x%lx\n", (unsigned long)PTR2UV(mg));
        if (const MagicVtbl *v = mg->mg_virtual) {
            const char *vname = NULL;
            for (const vtbl_name &vn : S_vtbl_names)
                if (vn.vtbl == v) {
                    vname = vn.name;
                    break;
                }
            if (vname)
                Tarq_dump_indent(level, file, "    MG_VIRTUAL = &TQ_vtbl_%s\n", vname);
            else
                Tarq_dump_indent(level, file, "    MG_VIRTUAL = 0x%lx\n", (unsigned long)PTR2UV(v));
        } else {
            Tarq_dump_indent(level, file, "    MG_VIRTUAL = 0\n");
        }
        if (mg->mg_private)
            Tarq_dump_indent(level, file, "    MG_PRIVATE = %d\n", (int)mg->mg_private);
        const char *tname = NULL;
        for (const magic_name &mn : magic_names)
            if (mn.type == mg->mg_type) {
                tname = mn.name;
                break;
            }
        // A letter missing from the table is shown in octal. The cast to U8 keeps a byte above 127
        // from widening to a negative number, so 0xFF prints as \377.
        if (tname)
            Tarq_dump_indent(level, file, "    MG_TYPE = TARQ_MAGIC_%s\n", tname);
        else
            Tarq_dump_indent(level, file, "    MG_TYPE = UNKNOWN(\\%o)\n", (unsigned)(U8)mg->mg_type);
        if (mg->mg_flags) {
            Tarq_dump_indent(level, file, "    MG_FLAGS = 0x%02X\n", (unsigned)mg->mg_flags);
            // This bit is named only on records of type e, just as MINMATCH below is named only on
            // type g; on other types the raw hex line is all that shows them.
            if (mg->mg_type == 'e' && (mg->mg_flags & MGf_TAINTEDDIR))
                Tarq_dump_indent(level, file, "      TAINTEDDIR\n");
            if (mg->mg_flags & MGf_REFCOUNTED)
                Tarq_dump_indent(level, file, "      REFCOUNTED\n");
            if (mg->mg_flags & MGf_GSKIP)
                Tarq_dump_indent(level, file, "      GSKIP\n");
            if (mg->mg_type == 'g' && (mg->mg_flags & MGf_MINMATCH))
                Tarq_dump_indent(level, file, "      MINMATCH\n");
        }
        if (mg->mg_obj) {
            Tarq_dump_indent(level, file, "    MG_OBJ = 0x%lx\n", (unsigned long)PTR2UV(mg->mg_obj));
            // Compiled patterns get a readable preview, cut to 60 output bytes and escaped in
            // pattern mode so that backslashes stay single. The object's type is checked before
            // the cast, since the magic letter alone does not prove it.
            if (mg->mg_type == 'r' && SvTYPE(mg->mg_obj) == SVt_REGEXP) {
                REGEXP *re = (REGEXP *)mg->mg_obj;
                SV *dsv = Tarq_sv_newmortal();
                const U32 pflags = PV_ESC_QUOTE | PV_PRETTY_ELLIPSES | PV_ESC_RE | (RX_UTF8(re) ? PV_ESC_UNI : 0);
                Tarq_dump_indent(level + 1, file, "    PAT = %s\n",
                                 Tarq_pv_pretty(dsv, RX_WRAPPED(re), RX_WRAPLEN(re), 60, NULL, NULL, pflags));
                Tarq_dump_indent(level + 1, file, "    REFCNT = %ld\n", (long)SvREFCNT(re));
            }
            if (mg->mg_flags & MGf_REFCOUNTED)
                Tarq_do_sv_dump(level + 2, file, mg->mg_obj, nest + 1, maxnest, dumpops, pvlim);
        }
        if (mg->mg_len)
            Tarq_dump_indent(level, file, "    MG_LEN = %ld\n", (long)mg->mg_len);
        if (mg->mg_ptr) {
            Tarq_dump_indent(level, file, "    MG_PTR = 0x%lx", (unsigned long)PTR2UV(mg->mg_ptr));
            // The length decides what the pointer is. Zero or more is a byte count and the text is
            // shown; HEf_SVKEY means that the pointer is itself a value; another negative number
            // marks memory that the record does not own. Type w is left out because its pointer
            // holds numbers, not text, and these are printed further down.
            if (mg->mg_len >= 0) {
                if (mg->mg_type != 'w') {
                    SV *dsv = Tarq_sv_newmortal();
                    TarqIO_printf(file, " %s", Tarq_pv_display(dsv, mg->mg_ptr, (STRLEN)mg->mg_len, 0, pvlim));
                }
            } else if (mg->mg_len == HEf_SVKEY) {
                TarqIO_printf(file, " => HEf_SVKEY\n");
                Tarq_do_sv_dump(level + 2, file, (SV *)mg->mg_ptr, nest + 1, maxnest, dumpops, pvlim);
                // The line was already ended above, so going straight to the next record avoids a
                // stray blank line.
                continue;
            } else if (mg->mg_type != 'w') {
                TarqIO_printf(file, " (not owned by the record)");
            }
            TarqIO_printf(file, "\n");
        }
        if (mg->mg_type == 'w' && mg->mg_ptr) {
            // Read as two pairs of U32, so a record of type w with a pointer must have at least 16
            // bytes behind it. All four numbers are printed, whether or not they are in use.
            const U32 *cache = (const U32 *)mg->mg_ptr;
            for (long i = 0; i < 2; i++)
                Tarq_dump_indent(level, file, "      %2ld: %lu -> %lu\n", i, (unsigned long)cache[i * 2],
                                 (unsigned long)cache[i * 2 + 1]);
        }
    }
}

// With both nesting values 0, an object that a record counts is dumped once but its own references
// are not followed. A pvlim of 0 leaves strings uncut.
void Tarq_magic_dump(const MAGIC *mg)
{
    Tarq_do_magic_dump(0, Tarq_TarqIO_stderr(), mg, 0, 0, false, 0);
}

/* ------------------------------------------------------------------------
 * The one-line summary of a value, as traces print it.
 * ------------------------------------------------------------------------ */

/* Whether an immortal still has the flags (and for yes and no the string
 * and number) it starts with. */
static bool S_standard_immortal(SV *sv)
{
    const U32 f = SvFLAGS(sv);
    const U32 extra = SVf_OOK | SVs_OBJECT | SVs_GMG | SVs_SMG | SVs_RMG;
    // These two must have no OK flag, no magic, object or offset flag, and must still be
    // read-only.
    if (sv == &TQ_sv_undef || sv == &TQ_sv_placeholder)
        return !(f & (SVf_OK | extra)) && SvREADONLY(sv);
    const U32 need = SVf_POK | SVf_NOK | SVf_READONLY | SVp_POK | SVp_NOK;
    // The middle test is nonzero when any of the needed flags is missing. The check for a null
    // buffer must stay in front of the reads below.
    if ((f & (SVf_ROK | extra)) || (~f & need) || !SvPVX(sv))
        return false;
    if (sv == &TQ_sv_yes)
        return SvCUR(sv) == 1 && SvPVX(sv)[0] == '1' && SvNVX(sv) == 1.0;
    // Whatever is not one of the other three immortals is judged as the no value: an empty string
    // and zero. The function therefore makes sense only for a value that passed SvIMMORTAL.
    return SvCUR(sv) == 0 && SvNVX(sv) == 0.0;
}

/* Whether sv is on the temporaries stack. */
static bool S_is_mortal_entry(SV *sv)
{
    // A plain search from the top down, so its cost grows with the stack. The index is signed, and
    // the loop is skipped when it starts at -1.
    for (SSize_t i = TQ_tmps_ix; i >= 0; i--)
        if (TQ_tmps_stack[i] == sv)
            return true;
    return false;
}

/* A one-line summary of a value: its type and contents, "\\" for each
 * level of reference.  Returns the string of a new mortal. */
char *Tarq_sv_peek(SV *sv)
{
    SV *t = Tarq_sv_newmortal();
    Tarq_sv_setpvn(t, "", 0);
    // Counts the parentheses opened for values with a reference count of zero; the loop after the
    // walk closes the same number.
    int unref = 0;
    char buf[64];
    // Each turn describes one value, and only a reference leads to another turn, with sv moved to
    // its referent. Every other case leaves the loop.
    for (;;) {
        if (!sv) {
            Tarq_sv_catpv(t, "VOID");
            break;
        }
        // The address is compared first because the second test already reads the value's flags.
        if (PTR2UV(sv) == 0x55555555 || SvTYPE(sv) == SVTYPEMASK) {
            Tarq_sv_catpv(t, "WILD");
            break;
        }
        if (SvIMMORTAL(sv)) {
            Tarq_sv_catpv(t, sv == &TQ_sv_undef ? "SV_UNDEF"
                             : sv == &TQ_sv_no  ? "SV_NO"
                             : sv == &TQ_sv_yes ? "SV_YES"
                                                : "SV_PLACEHOLDER");
            // An untouched immortal is described by its name alone. One whose flags or contents
            // have changed gets a colon and then the full description, so the damage can be seen.
            if (S_standard_immortal(sv))
                break;
            Tarq_sv_catpv(t, ":");
        }
        if (!SvREFCNT(sv)) {
            Tarq_sv_catpv(t, "(");
            unref++;
        } else if (TQ_debug & 0x40000) {
            const bool mortal = S_is_mortal_entry(sv);
            if (SvREFCNT(sv) > 1)
                Tarq_sv_catpvf(t, "<%lu%s>", (unsigned long)SvREFCNT(sv), mortal ? "T" : "");
            else if (mortal)
                Tarq_sv_catpv(t, "<T>");
        }
        if (SvROK(sv)) {
            Tarq_sv_catpv(t, "\\");
            // Limits long chains, and also ends the walk when a reference leads back to itself.
            // Without parentheses the eleventh backslash makes the length 11, the text is cut back
            // to 3 backslashes and gets three dots. Room for unref is added so that opened
            // parentheses are allowed for.
            if (SvCUR(t) + unref > 10) {
                SvCUR_set(t, (STRLEN)unref + 3);
                SvPVX(t)[SvCUR(t)] = '\0';
                Tarq_sv_catpv(t, "...");
                break;
            }
            sv = SvRV(sv);
            continue;
        }
        const U32 type = SvTYPE(sv);
        if (type == SVt_PVCV) {
            GV *gv = CvGV((CV *)sv);
            Tarq_sv_catpvf(t, "CV(%s)", gv && isGV_with_GP(gv) ? GvNAME(gv) : "");
            break;
        }
        // Must come before the table lookup, which is valid only for types below SVt_LAST.
        if (type >= SVt_LAST) {
            Tarq_sv_catpv(t, "FREED");
            break;
        }
        Tarq_sv_catpv(t, svshorttypenames[type]);
        if (type == SVt_NULL)
            break;
        // Only one form is shown, and the string wins over the float and the float over the
        // integer. A PVIV holding both 12 and its string prints as PVIV("12"\0) when a NUL follows
        // in the buffer.
        if (SvPOKp(sv)) {
            if (!SvPVX(sv)) {
                Tarq_sv_catpv(t, "(null)");
            } else {
                // One scratch value serves all the display calls. That works because each result
                // is copied into t before the next call clears it.
                SV *tmp = Tarq_sv_newmortal();
                Tarq_sv_catpv(t, "(");
                // Bytes cut from the front of a string still lie before SvPVX. If he was cut from
                // hello, the brackets show it ahead of the rest: ["he"]"llo".
                if (SvOOK(sv)) {
                    STRLEN delta = Tarq_sv_ook_offset(sv);
                    Tarq_sv_catpvf(t, "[%s]", Tarq_pv_display(tmp, SvPVX(sv) - delta, delta, 0, 127));
                }
                Tarq_sv_catpvf(t, "%s)", Tarq_pv_display(tmp, SvPVX(sv), SvCUR(sv), SvLEN(sv), 127));
                if (SvUTF8(sv))
                    Tarq_sv_catpvf(t, " [UTF8 \"%s\"]",
                                   Tarq_sv_uni_display(tmp, sv, 6 * SvCUR(sv), DUMP_UNI_PRINTABLE | DUMP_UNI_BACKSLASH));
            }
        } else if (SvNOKp(sv)) {
            snprintf(buf, sizeof buf, "(%g)", (double)SvNVX(sv));
            Tarq_sv_catpv(t, buf);
        } else if (SvIOKp(sv)) {
            // Without this choice an unsigned value above the signed maximum would print as
            // negative: 18446744073709551615 would show as -1.
            if (SvIsUV(sv))
                Tarq_sv_catpvf(t, "(%lu)", (unsigned long)SvUVX(sv));
            else
                Tarq_sv_catpvf(t, "(%ld)", (long)SvIVX(sv));
        } else {
            Tarq_sv_catpv(t, "()");
        }
        break;
    }
    while (unref-- > 0)
        Tarq_sv_catpv(t, ")");
    // By now sv is the last value reached, so the mark speaks of the innermost referent and not of
    // the reference passed in. It is null after VOID, and the type test keeps out values with an
    // unusable type.
    if (TQ_tainting && sv && SvTYPE(sv) < SVt_LAST && !SvIMMORTAL(sv) && Tarq_sv_tainted(sv))
        Tarq_sv_catpv(t, " [tainted]");
    return SvPVX(t);
}

/* ------------------------------------------------------------------------
 * Op dumps.  Ops are numbered in execution order the first time a dump
 * reaches them (TQ_op_sequence maps an op's address to its number).
 * ------------------------------------------------------------------------ */

HV *TQ_op_sequence;
// The last number given out. It is raised before use, so numbering starts at 1 and 0 is free to
// mean that an op has no number. It is not reset between dumps, which keeps an op's number the
// same in later ones.
UV TQ_op_seq;

/* The number of an op, 0 when it has none. */
static UV S_sequence_num(const OP *o)
{
    if (!o || !TQ_op_sequence)
        return 0;
    // The key is the bytes of the pointer itself, hence the address of o with the size of a
    // pointer. S_sequence stores under the same form; a change in one place only would make every
    // lookup fail.
    SV **svp = (SV **)Tarq_hv_common_key_len(TQ_op_sequence, (const char *)&o, (I32)sizeof o, HV_FETCH_JUST_SV,
                                             NULL, 0);
    return svp && *svp ? SvUVX(*svp) : 0;
}

/* Numbers the ops reachable from o through next, and through the other
 * branches of logical ops, the exits of loops and the replacement of a
 * substitution; stops at the first op numbered already. */
static void S_sequence(const OP *o)
{
    if (!TQ_op_sequence)
        TQ_op_sequence = Tarq_newHV();
    for (; o; o = o->next) {
        // Meeting a numbered op ends the walk. That is also what stops it when next or a branch
        // leads back into a loop.
        if (S_sequence_num(o))
            return;
        if (o->type == OP_NULL)
            continue; /* never run: no number */
        (void)Tarq_hv_common_key_len(TQ_op_sequence, (const char *)&o, (I32)sizeof o,
                                     HV_FETCH_ISSTORE | HV_FETCH_JUST_SV, Tarq_newSVuv(++TQ_op_seq), 0);
        // The op is stored before its branches are followed, so a path that returns here ends at
        // once. Branches go first: if an and op is 1 and its other side runs two ops and then
        // joins the main line, those get 2 and 3 and the join gets 4; the walk along next then
        // stops at the join.
        switch (OP_CLASS(o)) {
        case OA_CLASS_LOGOP:
            S_sequence(cLOGOPx(o)->other);
            break;
        case OA_CLASS_LOOP:
            if (o->type == OP_ENTERLOOP || o->type == OP_ENTERITER) {
                S_sequence(cLOOPx(o)->redoop);
                S_sequence(cLOOPx(o)->nextop);
                S_sequence(cLOOPx(o)->lastop);
            }
            break;
        default:
            // Tested by type because this field belongs to substitutions only. A null start is
            // harmless: the call numbers nothing.
            if (o->type == OP_SUBST)
                S_sequence(cPMOPx(o)->pmstashstartu.pmreplstart);
            break;
        }
    }
}

/* The number of the op that runs when control reaches o: null ops are
 * never run, so the first op after them in execution order. */
static UV S_run_num(const OP *o)
{
    // The bound keeps a ring of null ops from hanging the dump. If it is reached, o is still a
    // null op, which has no number, and the result is 0.
    for (int hops = 0; o && o->type == OP_NULL && hops < 1000; hops++)
        o = o->next;
    return S_sequence_num(o);
}

/* Prints "%lu\n" with the number of a branch target, or "DONE\n". */
static void S_print_target(TarqIO *file, const OP *target)
{
    if (target)
        TarqIO_printf(file, "%lu\n", (unsigned long)S_run_num(target));
    else
        TarqIO_printf(file, "DONE\n");
}

/* The LINE, PACKAGE and LABEL lines of a statement. */
static void S_cop_lines(I32 level, TarqIO *file, const COP *cop)
{
    if (cop->line)
        Tarq_dump_indent(level, file, "LINE = %lu\n", (unsigned long)cop->line);
    if (cop->stash && HvNAME_get(cop->stash))
        Tarq_dump_indent(level, file, "PACKAGE = \"%s\"\n", HvNAME_get(cop->stash));
    STRLEN len = 0;
    U32 lflags = 0;
    if (const char *label = Tarq_fetch_cop_label(cop->hints_hash, &len, &lflags))
        Tarq_dump_indent(level, file, "LABEL = \"%s\"\n", label);
}

// Prints a braced block for the pattern part of an op. A null op gives an empty pair of braces,
// and a pattern not yet compiled is shown as (RUNTIME) without text.
void Tarq_do_pmop_dump(I32 level, TarqIO *file, const PMOP *pm)
{
    if (!pm) {
        Tarq_dump_indent(level, file, "{}\n");
        return;
    }
    Tarq_dump_indent(level, file, "{\n");
    level++;
    REGEXP *re = pm->pmregex;
    const char ch = (pm->pmflags & PMf_ONCE) ? '?' : '/';
    if (re)
        Tarq_dump_indent(level, file, "PMf_PRE %c%.*s%c%s\n", ch, (int)RX_PRELEN(re), RX_PRECOMP(re), ch,
                         (pm->private_ & OPpRUNTIME) ? " (RUNTIME)" : "");
    else
        Tarq_dump_indent(level, file, "PMf_PRE (RUNTIME)\n");
    if (pm->type == OP_SUBST && pm->pmreplrootu.pmreplroot) {
        // The replacement tree is dumped at level 0 so that its opening brace follows on this line
        // without padding. The rest of that tree therefore starts at the left margin.
        Tarq_dump_indent(level, file, "PMf_REPL = ");
        Tarq_do_op_dump(0, file, pm->pmreplrootu.pmreplroot);
    }
    const U32 pf = pm->pmflags;
    // True only with a compiled pattern, which is why the code under check reads the pattern's
    // flags without testing re again. A check text alone is enough to bring up the PMFLAGS line.
    const bool check = re && RX_HINTS(re) && (RX_HINTS(re)->check.text || RX_HINTS(re)->check.text_utf8);
    if (pf || check) {
        SV *d = Tarq_sv_newmortal();
        Tarq_sv_setpvn(d, "", 0);
        if (pf & PMf_ONCE)
            Tarq_sv_catpv(d, ",ONCE");
        if (pf & 0x400) /* matched once already */
            Tarq_sv_catpv(d, ":USED");
        if (re && (RX_EXTFLAGS(re) & RXf_TAINTED))
            Tarq_sv_catpv(d, ",TAINTED");
        if (check) {
            if (!(RX_EXTFLAGS(re) & RXf_NOSCAN))
                Tarq_sv_catpv(d, ",SCANFIRST");
            if (RX_EXTFLAGS(re) & RXf_CHECK_ALL)
                Tarq_sv_catpv(d, ",ALL");
        }
        if (re && (RX_EXTFLAGS(re) & RXf_SKIPWHITE))
            Tarq_sv_catpv(d, ",SKIPWHITE");
        static constexpr flag_name names[] = {
            {0x800, ",CONST"},     {0x1000, ",KEEP"},    {0x2000, ",GLOBAL"},
            {0x4000, ",CONTINUE"}, {0x40, ",RETAINT"},   {0x8000, ",EVAL"},
        };
        S_names(d, pf, names, sizeof names / sizeof names[0]);
        // Skips the separator in front of the first name: ,ONCE,KEEP prints as ONCE,KEEP. The
        // length test is needed because bits without a name leave the text empty.
        Tarq_dump_indent(level, file, "PMFLAGS = (%s)\n", SvCUR(d) ? SvPVX(d) + 1 : "");
    }
    Tarq_dump_indent(level - 1, file, "}\n");
}

void Tarq_pmop_dump(PMOP *pm)
{
    Tarq_do_pmop_dump(0, Tarq_TarqIO_stderr(), pm);
}

/* The names of the set private bits of an op (each after a comma), from
 * the table generated with the op types. */
static void S_private_names(SV *d, unsigned type, U8 priv)
{
    // The loop reads the index table at type and at type + 1, so a type outside the known range
    // must be turned away first.
    if (type >= TQ_maxo)
        return;
    // The names of one type fill the range from its own start up to the start of the next type, so
    // a type without names has an empty range.
    for (U16 i = TQ_op_private_first[type]; i < TQ_op_private_first[type + 1]; i++) {
        const op_private_name &pn = TQ_op_private_names[i];
        // Comparing with a value under a mask lets a field of several bits have a separate name
        // for each setting. A plain flag has mask and value equal.
        if ((priv & pn.mask) == pn.value)
            Tarq_sv_catpv(d, pn.name);
    }
}

/* Dumps an op and its kids: number, type and next op, target, flags,
 * private names, the fields of its type, then each kid one level deeper. */
void Tarq_do_op_dump(I32 level, TarqIO *file, const OP *o)
{
    if (!o)
        return;
    // Done for each op of the tree, not just the root, because numbering follows execution and not
    // the tree. In a first dump a root whose next is null gets 1 by itself, and the chain through
    // its kids is numbered when the dump comes to them.
    S_sequence(o);
    Tarq_dump_indent(level, file, "{\n");
    level++;
    const UV seq = S_sequence_num(o);
    if (seq)
        TarqIO_printf(file, "%-4lu", (unsigned long)seq);
    else
        TarqIO_printf(file, "    ");
    // The number field has already taken four columns, so they are taken off the padding. At level
    // 1 with an indent of 4 nothing is added, and TYPE lines up with the fields below it.
    TarqIO_printf(file, "%*sTYPE = %s  ===> ", (int)(TQ_dumpindent * level - 4), "", OP_NAME(o));
    // Parentheses around the next number mean that this op has none itself, as with a null op that
    // is passed over at run time.
    if (o->next)
        TarqIO_printf(file, seq ? "%lu\n" : "(%lu)\n", (unsigned long)S_run_num(o->next));
    else
        TarqIO_printf(file, "DONE\n");
    if (o->targ) {
        // On a null op targ keeps the type it had before, so it is printed as a name and not as a
        // pad slot. A former statement op still has its line, package and label, so these are
        // shown too.
        if (o->type == OP_NULL) {
            Tarq_dump_indent(level, file, "  (was %s)\n", o->targ < TQ_maxo ? TQ_op_name[o->targ] : "?");
            if (o->targ == OP_NEXTSTATE || o->targ == OP_DBSTATE)
                S_cop_lines(level, file, (const COP *)o);
        } else {
            Tarq_dump_indent(level, file, "TARG = %ld\n", (long)o->targ);
        }
    }
    SV *d = Tarq_sv_newmortal();
    if (o->flags || o->latefree || o->latefreed || o->attached) {
        Tarq_sv_setpvn(d, "", 0);
        // Every case adds a name, so the text cannot be empty and the print below may skip the
        // first comma without a length test. UNKNOWN means that no context is recorded in the
        // flags.
        switch (o->flags & OPf_WANT) {
        case OPf_WANT_VOID:
            Tarq_sv_catpv(d, ",VOID");
            break;
        case OPf_WANT_SCALAR:
            Tarq_sv_catpv(d, ",SCALAR");
            break;
        case OPf_WANT_LIST:
            Tarq_sv_catpv(d, ",LIST");
            break;
        default:
            Tarq_sv_catpv(d, ",UNKNOWN");
            break;
        }
        static constexpr flag_name names[] = {
            {OPf_KIDS, ",KIDS"}, {OPf_PARENS, ",PARENS"}, {OPf_STACKED, ",STACKED"},
            {OPf_REF, ",REF"},   {OPf_MOD, ",MOD"},       {OPf_SPECIAL, ",SPECIAL"},
        };
        S_names(d, o->flags, names, sizeof names / sizeof names[0]);
        if (o->latefree)
            Tarq_sv_catpv(d, ",LATEFREE");
        if (o->latefreed)
            Tarq_sv_catpv(d, ",LATEFREED");
        if (o->attached)
            Tarq_sv_catpv(d, ",ATTACHED");
        Tarq_dump_indent(level, file, "FLAGS = (%s)\n", SvPVX(d) + 1);
    }
    if (o->private_) {
        Tarq_sv_setpvn(d, "", 0);
        // The private bits of a null op are read by the rules of its former type in targ, since
        // that is the type they were set for.
        S_private_names(d, o->type == OP_NULL ? o->targ : o->type, o->private_);
        // Bits that the table does not name leave the text empty, and then the line is left out.
        if (SvCUR(d))
            Tarq_dump_indent(level, file, "PRIVATE = (%s)\n", SvPVX(d) + 1);
    }
    switch (o->type) {
    case OP_AELEMFAST:
        if (o->flags & OPf_SPECIAL)
            break; /* a lexical array: no glob */
        /* FALLTHROUGH */
    case OP_GVSV:
    case OP_GV: {
        // Reached for a fast array element only when the array belongs to a glob; the special flag
        // has sent the lexical case away above.
        GV *gv = (GV *)cSVOPx_sv(o);
        if (gv && isGV_with_GP(gv)) {
            SV *name = Tarq_sv_newmortal();
            Tarq_gv_fullname4(name, gv, NULL, true);
            Tarq_dump_indent(level, file, "GV = %s\n", SvPVX(name));
        } else {
            Tarq_dump_indent(level, file, "GV = NULL\n");
        }
        break;
    }
    case OP_CONST:
    case OP_HINTSEVAL:
    case OP_METHOD_NAMED:
        // The one-line summary is used here, so a constant that refers to a large structure does
        // not spread into the op tree.
        Tarq_dump_indent(level, file, "SV = %s\n", Tarq_sv_peek(cSVOPx_sv(o)));
        break;
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        S_cop_lines(level, file, (const COP *)o);
        break;
    case OP_ENTERLOOP:
        Tarq_dump_indent(level, file, "REDO ===> ");
        S_print_target(file, cLOOPx(o)->redoop);
        Tarq_dump_indent(level, file, "NEXT ===> ");
        S_print_target(file, cLOOPx(o)->nextop);
        Tarq_dump_indent(level, file, "LAST ===> ");
        S_print_target(file, cLOOPx(o)->lastop);
        break;
    // Only these types print their other branch, although S_sequence follows it for the whole
    // class of logical ops.
    case OP_COND_EXPR:
    case OP_RANGE:
    case OP_MAPWHILE:
    case OP_GREPWHILE:
    case OP_OR:
    case OP_AND:
        Tarq_dump_indent(level, file, "OTHER ===> ");
        S_print_target(file, cLOGOPx(o)->other);
        break;
    case OP_PUSHRE:
    case OP_MATCH:
    case OP_QR:
    case OP_SUBST:
        Tarq_do_pmop_dump(level, file, cPMOPx(o));
        break;
    case OP_LEAVE:
    case OP_LEAVEEVAL:
    case OP_LEAVESUB:
    case OP_LEAVESUBLV:
    case OP_LEAVEWRITE:
    case OP_SCOPE:
        // With this bit set, targ is a reference count and not a pad slot, so the TARG line above
        // shows the same number for these ops.
        if (o->private_ & OPpREFCOUNTED)
            Tarq_dump_indent(level, file, "REFCNT = %lu\n", (unsigned long)o->targ);
        break;
    default:
        break;
    }
    // The flag must be tested before the kid pointer is read, because an op without it need not
    // have that field. Each level of the tree costs one level of recursion.
    if (o->flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling)
            Tarq_do_op_dump(level, file, kid);
    Tarq_dump_indent(level - 1, file, "}\n");
}

void Tarq_op_dump(const OP *o)
{
    Tarq_do_op_dump(0, Tarq_TarqIO_stderr(), o);
}

/* The body lines of an array: element block, fill, maximum, the $#array
 * value and the ownership flags, then the elements below maxnest. */
static void S_dump_av(I32 level, TarqIO *file, AV *av, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    SV **array = AvARRAY(av);
    Tarq_dump_indent(level, file, "  ARRAY = 0x%lx", (unsigned long)PTR2UV(array));
    // The live elements can start further into the block than its beginning. The offset is a
    // difference of pointers and so counts slots, not bytes.
    if (array != AvALLOC(av)) {
        TarqIO_printf(file, " (offset=%ld)\n", (long)(array - AvALLOC(av)));
        Tarq_dump_indent(level, file, "  ALLOC = 0x%lx\n", (unsigned long)PTR2UV(AvALLOC(av)));
    } else {
        TarqIO_printf(file, "\n");
    }
    Tarq_dump_indent(level, file, "  FILL = %ld\n", (long)AvFILLp(av));
    Tarq_dump_indent(level, file, "  MAX = %ld\n", (long)AvMAX(av));
    // The $#array value hangs on magic of type @. An array without such a record prints address 0.
    MAGIC *aux = Tarq_mg_find((SV *)av, '@');
    Tarq_dump_indent(level, file, "  ARYLEN = 0x%lx\n", (unsigned long)PTR2UV(aux ? aux->mg_obj : NULL));
    const char *own = AvREAL(av) && AvREIFY(av) ? "REAL,REIFY" : AvREAL(av) ? "REAL" : AvREIFY(av) ? "REIFY" : "";
    Tarq_dump_indent(level, file, "  FLAGS = (%s)\n", own);
    if (nest >= maxnest || !array)
        return;
    // Here maxnest also limits the breadth: with 4, an array of ten shows elements 0 to 3. An
    // empty array has a fill of -1 and shows none, and an empty slot prints its number without a
    // value.
    for (SSize_t i = 0; i <= AvFILLp(av) && i < maxnest; i++) {
        Tarq_dump_indent(level + 1, file, "Elt No. %ld\n", (long)i);
        if (array[i])
            Tarq_do_sv_dump(level + 1, file, array[i], nest + 1, maxnest, dumpops, pvlim);
    }
}

/* The body lines of a hash: buckets and their chain lengths, the counts,
 * the auxiliary record's fields, then up to maxnest - nest entries.  The
 * entries are read straight from the buckets, so the dump never moves the
 * hash's own iterator (nor gives it an auxiliary record). */
static void S_dump_hv(I32 level, TarqIO *file, HV *hv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    constexpr int MAXCHAIN = 199; /* chains this long or longer share one class */
    HE **buckets = HvARRAY(hv);
    const IV used = HvUSEDKEYS(hv);
    Tarq_dump_indent(level, file, "  ARRAY = 0x%lx", (unsigned long)PTR2UV(buckets));
    if (buckets && used) {
        // One slot for each chain length from 0 to MAXCHAIN. The counting loop stops at MAXCHAIN,
        // which keeps the index in range however long a chain is.
        U32 freq[MAXCHAIN + 1] = {};
        int longest = 0;
        double sum = 0;
        for (STRLEN b = 0; b <= HvMAX(hv); b++) {
            int count = 0;
            for (HE *he = buckets[b]; he && count < MAXCHAIN; he = HeNEXT(he))
                count++;
            freq[count]++;
            if (count > longest)
                longest = count;
        }
        TarqIO_printf(file, "  (");
        for (int i = 0; i <= longest; i++) {
            if (!freq[i])
                continue;
            TarqIO_printf(file, "%d%s:%d", i, i == MAXCHAIN ? "+" : "", (int)freq[i]);
            // The longest length has at least one bucket, so it is sure to be printed last and no
            // comma is left hanging.
            if (i != longest)
                TarqIO_printf(file, ", ");
            // Adds the square of each chain's length, which grows quickly when keys crowd into few
            // buckets.
            sum += (double)freq[i] * i * i;
        }
        TarqIO_printf(file, ")");
        // Gives the smallest power of two above the key count: 5 halves to 2, 1 and 0, which
        // doubles 2 twice to 8. A count of 8 gives 16.
        double pow2 = 2;
        for (IV k = used; (k >>= 1);)
            pow2 *= 2;
        const double n = (double)used;
        // The sum of squares to expect when n keys fall at random into pow2 buckets. For 5 keys it
        // is 5 + 5 × 4 / 8 = 7.5. If the real chains are 2, 1, 1 and 1, their sum is 7 and the
        // quality is 107.1%, so results above 100 are normal.
        const double theoret = n + n * (n - 1) / pow2;
        TarqIO_printf(file, "\n");
        Tarq_dump_indent(level, file, "  hash quality = %.1f%%", sum ? theoret / sum * 100 : 0.0);
    }
    // Ends whichever line is still open: the quality line, or the ARRAY line when there was
    // nothing to count.
    TarqIO_printf(file, "\n");
    Tarq_dump_indent(level, file, "  KEYS = %ld\n", (long)used);
    Tarq_dump_indent(level, file, "  FILL = %ld\n", (long)HvFILL(hv));
    Tarq_dump_indent(level, file, "  MAX = %ld\n", (long)HvMAX(hv));
    Tarq_dump_indent(level, file, "  RITER = %ld\n", (long)HvRITER_get(hv));
    Tarq_dump_indent(level, file, "  EITER = 0x%lx\n", (unsigned long)PTR2UV(HvEITER_get(hv)));
    MAGIC *symtab = SvMAGICAL(hv) ? Tarq_mg_find((SV *)hv, ':') : NULL;
    if (symtab && symtab->mg_obj)
        Tarq_dump_indent(level, file, "  PMROOT = 0x%lx\n", (unsigned long)PTR2UV(symtab->mg_obj));
    if (HvNAME_get(hv))
        Tarq_dump_indent(level, file, "  NAME = \"%s\"\n", HvNAME_get(hv));
    if (buckets && HvHASAUX(hv)) {
        struct xpvhv_aux *aux = HvAUX(hv);
        if (aux->xhv_backreferences) {
            Tarq_dump_indent(level, file, "  BACKREFS = 0x%lx\n", (unsigned long)PTR2UV(aux->xhv_backreferences));
            Tarq_do_sv_dump(level + 1, file, (SV *)aux->xhv_backreferences, nest + 1, maxnest, dumpops, pvlim);
        }
        if (struct mro_meta *meta = aux->xhv_mro_meta) {
            const struct mro_alg *alg = meta->mro_which;
            // A missing algorithm prints as an empty name: the precision is 0 and the pointer is
            // an empty string, so no field is read through null.
            Tarq_dump_indent(level, file, "  MRO_WHICH = \"%.*s\" (0x%lx)\n", alg ? (int)alg->length : 0,
                             alg ? alg->name : "", (unsigned long)PTR2UV(alg));
            Tarq_dump_indent(level, file, "  CACHE_GEN = 0x%lx\n", (unsigned long)meta->cache_gen);
            Tarq_dump_indent(level, file, "  PKG_GEN = 0x%lx\n", (unsigned long)meta->pkg_gen);
            // Puts the differently typed fields into one list, so they share the same label,
            // address and dump steps. Fields that are null are passed over without a line.
            const struct {
                const char *label;
                SV *value;
            } parts[] = {{"  MRO_LINEAR_ALL", (SV *)meta->mro_linear_all},
                         {"  MRO_LINEAR_CURRENT", meta->mro_linear_current},
                         {"  MRO_NEXTMETHOD", (SV *)meta->mro_nextmethod},
                         {"  ISA", (SV *)meta->isa}};
            for (const auto &part : parts) {
                if (!part.value)
                    continue;
                Tarq_dump_indent(level, file, "%s = 0x%lx\n", part.label, (unsigned long)PTR2UV(part.value));
                Tarq_do_sv_dump(level + 1, file, part.value, nest + 1, maxnest, dumpops, pvlim);
            }
        }
    }
    // Entries are listed only when the hash's own iterator is at rest. In the middle of an
    // iteration, the RITER and EITER lines above are all that is shown.
    if (nest >= maxnest || !buckets || HvRITER_get(hv) != -1 || HvEITER_get(hv))
        return;
    if (SvRMAGICAL(hv) && Tarq_mg_find((SV *)hv, 'P'))
        return; /* a tied hash's entries are the tie object's business */
    // One budget for the whole hash, not for each bucket, and it shrinks with depth: at nest 1
    // with maxnest 4, three entries are shown.
    I32 count = maxnest - nest;
    SV *keyd = Tarq_sv_newmortal();
    SV *unid = Tarq_sv_newmortal();
    for (STRLEN b = 0; b <= HvMAX(hv) && count > 0; b++) {
        for (HE *he = buckets[b]; he && count > 0; he = HeNEXT(he), count--) {
            HEK *hek = HeKEY_hek(he);
            const char *key = HEK_KEY(hek);
            // A negative length is a marker and not a byte count; turned into an unsigned length
            // it would be huge, so such a key is shown as empty.
            const STRLEN klen = HEK_LEN(hek) < 0 ? 0 : (STRLEN)HEK_LEN(hek);
            Tarq_dump_indent(level + 1, file, "Elt %s ", Tarq_pv_display(keyd, key, klen, 0, pvlim));
            if (HEK_UTF8(hek)) {
                // The display function takes a value, not raw bytes, so the key is copied into one
                // marked as UTF-8. Reusing keyd for the result is fine because its earlier text
                // has been printed.
                Tarq_sv_setpvn(unid, key, klen);
                SvUTF8_on(unid);
                TarqIO_printf(file, "[UTF8 \"%s\"] ",
                              Tarq_sv_uni_display(keyd, unid, 6 * klen, DUMP_UNI_PRINTABLE | DUMP_UNI_BACKSLASH));
            }
            if (HEK_REHASH(hek))
                TarqIO_printf(file, "[REHASH] ");
            TarqIO_printf(file, "HASH = 0x%lx\n", (unsigned long)HEK_HASH(hek));
            Tarq_do_sv_dump(level + 1, file, HeVAL(he), nest + 1, maxnest, dumpops, pvlim);
        }
    }
}

/* What the OUTSIDE line says about a sub's outer sub. */
static const char *S_outside_name(CV *outside)
{
    // The first match wins, so an anonymous sub shows as ANON even if it has a glob, and the main
    // program shows as MAIN before the UNIQUE flag is looked at. The result is a constant or the
    // glob's own name, and the caller must not free it.
    if (!outside)
        return "null";
    if (CvFLAGS(outside) & CVf_ANON)
        return "ANON";
    if (outside == TQ_main_cv)
        return "MAIN";
    if (CvFLAGS(outside) & CVf_UNIQUE)
        return "UNIQUE";
    if (CvGV(outside) && isGV_with_GP(CvGV(outside)))
        return GvNAME(CvGV(outside));
    return "UNDEFINED";
}

/* The body lines of a sub or a format. */
static void S_dump_cv(I32 level, TarqIO *file, CV *cv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    const bool form = SvTYPE(cv) == SVt_PVFM;
    // A sub keeps its prototype in its string slot, so a set string flag means that there is one,
    // even if it is empty.
    if (SvPOK(cv))
        Tarq_dump_indent(level, file, "  PROTOTYPE = \"%.*s\"\n", (int)SvCUR(cv), SvPVX(cv));
    Tarq_do_hv_dump(level, file, "  COMP_STASH", CvSTASH(cv));
    if (!CvISXSUB(cv) && CvROOT(cv)) {
        if (CvSTART(cv)) {
            // Numbering must come before the lookup in the next statement, or a sub not dumped
            // before would show 0. Starting from the first op that runs also gives the body its
            // numbers in execution order before the tree is printed.
            S_sequence(CvSTART(cv));
            Tarq_dump_indent(level, file, "  START = 0x%lx ===> %ld\n", (unsigned long)PTR2UV(CvSTART(cv)),
                             (long)S_sequence_num(CvSTART(cv)));
        }
        Tarq_dump_indent(level, file, "  ROOT = 0x%lx\n", (unsigned long)PTR2UV(CvROOT(cv)));
        if (dumpops)
            Tarq_do_op_dump(level + 1, file, CvROOT(cv));
    } else if (CvISXSUB(cv)) {
        Tarq_dump_indent(level, file, "  XSUB = 0x%lx\n", (unsigned long)(UV)(uintptr_t)CvXSUB(cv));
        // For a constant sub the attached data is the value it returns, and it is dumped as such.
        // For other XSUBs the same field is printed as a plain number, since nothing here tells
        // what it means.
        if (CvCONST(cv)) {
            SV *c = (SV *)CvXSUBANY(cv).any_ptr;
            Tarq_dump_indent(level, file, "  XSUBANY = 0x%lx (CONST SV)\n", (unsigned long)PTR2UV(c));
            Tarq_do_sv_dump(level + 1, file, c, nest + 1, maxnest, dumpops, pvlim);
        } else {
            Tarq_dump_indent(level, file, "  XSUBANY = %ld\n", (long)CvXSUBANY(cv).any_iv);
        }
    }
    Tarq_do_gvgv_dump(level, file, "  GVGV::GV", CvGV(cv));
    Tarq_dump_indent(level, file, "  FILE = \"%s\"\n", CvFILE(cv) ? CvFILE(cv) : "");
    if (!form)
        Tarq_dump_indent(level, file, "  DEPTH = %ld\n", (long)CvDEPTH(cv));
    Tarq_dump_indent(level, file, "  FLAGS = 0x%lx\n", (unsigned long)CvFLAGS(cv));
    Tarq_dump_indent(level, file, "  OUTSIDE_SEQ = %lu\n", (unsigned long)CvOUTSIDE_SEQ(cv));
    // A format keeps its line count in the integer slot of its body, so it is read through the
    // format's body type.
    if (form)
        Tarq_dump_indent(level, file, "  LINES = %ld\n", (long)((XPVFM *)SvANY(cv))->xiv_u.xivu_iv);
    Tarq_dump_indent(level, file, "  PADLIST = 0x%lx\n", (unsigned long)PTR2UV(CvPADLIST(cv)));
    if (nest < maxnest && CvPADLIST(cv))
        Tarq_do_dump_pad(level + 1, file, CvPADLIST(cv), 1);
    CV *outside = CvOUTSIDE(cv);
    Tarq_dump_indent(level, file, "  OUTSIDE = 0x%lx (%s)\n", (unsigned long)PTR2UV(outside), S_outside_name(outside));
    // The outer sub is followed only for closures and their prototypes. Other subs show just its
    // address and name, which keeps the dump of one sub from climbing to the main program.
    if (nest < maxnest && outside && (CvFLAGS(cv) & (CVf_CLONE | CVf_CLONED)))
        Tarq_do_sv_dump(level + 1, file, (SV *)outside, nest + 1, maxnest, dumpops, pvlim);
}

/* The body lines of an lvalue (its target), of a compiled search string
 * (its table fields) and of a real glob (name, package and shared part). */
static void S_dump_gv_lv(I32 level, TarqIO *file, SV *sv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    if (SvTYPE(sv) == SVt_PVLV) {
        XPVLV *lv = (XPVLV *)SvANY(sv);
        Tarq_dump_indent(level, file, "  TYPE = %c\n", lv->xlv_type);
        Tarq_dump_indent(level, file, "  TARGOFF = %ld\n", (long)lv->xlv_targoff);
        Tarq_dump_indent(level, file, "  TARGLEN = %ld\n", (long)lv->xlv_targlen);
        Tarq_dump_indent(level, file, "  TARG = 0x%lx\n", (unsigned long)PTR2UV(lv->xlv_targ));
        // For the types t and T the target is shown by address only and is not dumped.
        if (lv->xlv_type != 't' && lv->xlv_type != 'T')
            Tarq_do_sv_dump(level + 1, file, lv->xlv_targ, nest + 1, maxnest, dumpops, pvlim);
    }
    // A search string keeps its table fields in the space of the number slot. This is the other
    // half of the rule in Tarq_do_sv_dump, which prints no NV line when the VALID bit is set.
    if (SvVALID(sv) && !isGV_with_GP(sv)) {
        XPVMG *body = (XPVMG *)SvANY(sv);
        Tarq_dump_indent(level, file, "  FLAGS = %u\n", (unsigned)body->xnv_u.xbm_s.xbm_flags);
        Tarq_dump_indent(level, file, "  RARE = %u\n", (unsigned)body->xnv_u.xbm_s.xbm_rare);
        Tarq_dump_indent(level, file, "  PREVIOUS = %lu\n", (unsigned long)body->xnv_u.xbm_s.xbm_previous);
        Tarq_dump_indent(level, file, "  USEFUL = %ld\n", (long)body->xiv_u.xivu_i32);
    }
    // Lvalues and search strings that are not globs end here; the name and the shared part below
    // exist only on a real glob.
    if (!isGV_with_GP(sv))
        return;
    GV *gv = (GV *)sv;
    Tarq_dump_indent(level, file, "  NAME = \"%s\"\n", GvNAME(gv));
    Tarq_dump_indent(level, file, "  NAMELEN = %ld\n", (long)GvNAMELEN(gv));
    Tarq_do_hv_dump(level, file, "  GvSTASH", GvSTASH(gv));
    GP *gp = GvGP(gv);
    Tarq_dump_indent(level, file, "  GP = 0x%lx\n", (unsigned long)PTR2UV(gp));
    if (!gp)
        return;
    // The slots are printed as addresses and not followed, so dumping one glob does not pull in
    // the subs, arrays and hashes it holds.
    Tarq_dump_indent(level, file, "    SV = 0x%lx\n", (unsigned long)PTR2UV(gp->gp_sv));
    Tarq_dump_indent(level, file, "    REFCNT = %ld\n", (long)gp->gp_refcnt);
    Tarq_dump_indent(level, file, "    IO = 0x%lx\n", (unsigned long)PTR2UV(gp->gp_io));
    Tarq_dump_indent(level, file, "    FORM = 0x%lx  \n", (unsigned long)PTR2UV(gp->gp_form));
    Tarq_dump_indent(level, file, "    AV = 0x%lx\n", (unsigned long)PTR2UV(gp->gp_av));
    Tarq_dump_indent(level, file, "    HV = 0x%lx\n", (unsigned long)PTR2UV(gp->gp_hv));
    Tarq_dump_indent(level, file, "    CV = 0x%lx\n", (unsigned long)PTR2UV(gp->gp_cv));
    Tarq_dump_indent(level, file, "    CVGEN = 0x%lx\n", (unsigned long)gp->gp_cvgen);
    Tarq_dump_indent(level, file, "    LINE = %ld\n", (long)gp->gp_line);
    Tarq_dump_indent(level, file, "    FILE = \"%s\"\n", gp->gp_file_hek ? HEK_KEY(gp->gp_file_hek) : "");
    Tarq_dump_indent(level, file, "    FLAGS = 0x%lx\n", (unsigned long)GvFLAGS(gv));
    Tarq_do_gv_dump(level, file, "    EGV", gp->gp_egv);
}

/* One of the three format slots of a handle: its name, then its glob as a
 * label line, or the value's own dump when the slot holds something else. */
static void S_dump_io_format(I32 level, TarqIO *file, const char *name, const char *namelabel, GV *gv,
                             const char *gvlabel, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    if (name)
        Tarq_dump_indent(level, file, "%s = \"%s\"\n", namelabel, name);
    // A null slot takes the label route as well and prints address 0. Only a slot holding
    // something other than a glob is dumped as a value.
    if (!gv || SvTYPE(gv) == SVt_PVGV) {
        Tarq_do_gv_dump(level, file, gvlabel, gv);
    } else {
        Tarq_dump_indent(level, file, "%s = 0x%lx\n", gvlabel, (unsigned long)PTR2UV(gv));
        Tarq_do_sv_dump(level + 1, file, (SV *)gv, nest + 1, maxnest, dumpops, pvlim);
    }
}

/* The body lines of an I/O value. */
static void S_dump_io(I32 level, TarqIO *file, IO *io, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim)
{
    Tarq_dump_indent(level, file, "  IFP = 0x%lx\n", (unsigned long)PTR2UV(IoIFP(io)));
    Tarq_dump_indent(level, file, "  OFP = 0x%lx\n", (unsigned long)PTR2UV(IoOFP(io)));
    Tarq_dump_indent(level, file, "  DIRP = 0x%lx\n", (unsigned long)PTR2UV(IoDIRP(io)));
    Tarq_dump_indent(level, file, "  LINES = %ld\n", (long)IoLINES(io));
    Tarq_dump_indent(level, file, "  PAGE = %ld\n", (long)IoPAGE(io));
    Tarq_dump_indent(level, file, "  PAGE_LEN = %ld\n", (long)IoPAGE_LEN(io));
    Tarq_dump_indent(level, file, "  LINES_LEFT = %ld\n", (long)IoLINES_LEFT(io));
    S_dump_io_format(level, file, IoTOP_NAME(io), "  TOP_NAME", IoTOP_GV(io), "  TOP_GV", nest, maxnest, dumpops,
                     pvlim);
    S_dump_io_format(level, file, IoFMT_NAME(io), "  FMT_NAME", IoFMT_GV(io), "  FMT_GV", nest, maxnest, dumpops,
                     pvlim);
    S_dump_io_format(level, file, IoBOTTOM_NAME(io), "  BOTTOM_NAME", IoBOTTOM_GV(io), "  BOTTOM_GV", nest, maxnest,
                     dumpops, pvlim);
    // The unsigned type keeps bytes above 127 out of the printable range test and prints them as
    // positive octal: 0 shows as '\0' and a < as '<'.
    const unsigned char t = (unsigned char)IoTYPE(io);
    if (t >= 0x20 && t < 0x7f)
        Tarq_dump_indent(level, file, "  TYPE = '%c'\n", t);
    else
        Tarq_dump_indent(level, file, "  TYPE = '\\%o'\n", (unsigned)t);
    Tarq_dump_indent(level, file, "  FLAGS = 0x%lx\n", (unsigned long)IoFLAGS(io));
}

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
    // Collects the rest of the head, so that S_flag_text can append to it before anything is
    // printed. After the head is out, the same value serves as scratch space for the string
    // displays.
    SV *d = Tarq_sv_newmortal();
    // Tarq_dump_indent pads only the start of the first line, so the padding of the two further
    // lines has to be built into the text.
    Tarq_sv_setpvf(d, "(0x%lx) at 0x%lx\n%*s  REFCNT = %ld\n%*s  FLAGS = (", (unsigned long)PTR2UV(SvANY(sv)),
                   (unsigned long)PTR2UV(sv), (int)(level * TQ_dumpindent), "", (long)SvREFCNT(sv),
                   (int)(level * TQ_dumpindent), "");
    // Has to return before the name table is indexed, and before fields are read from a body whose
    // layout is unknown.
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
    // These types have no plain integer or float to show in the common lines; those with a helper
    // have their own fields printed at the end.
    const bool aggregate = type == SVt_PVAV || type == SVt_PVHV || type == SVt_PVCV || type == SVt_PVFM ||
                           type == SVt_PVIO || type == SVt_REGEXP;
    // A bare IV that holds a reference is left out, since its content is shown as the RV line
    // instead.
    if ((type >= SVt_PVIV && !aggregate && !realgv) || (type == SVt_IV && !(flags & SVf_ROK))) {
        if (flags & SVf_IVisUV)
            Tarq_dump_indent(level, file, "  UV = %lu", (unsigned long)SvUVX(sv));
        else
            Tarq_dump_indent(level, file, "  IV = %ld", (long)SvIVX(sv));
        TarqIO_printf(file, "\n");
    }
    // On a lexical's name the number slot holds a range of statement numbers, so it is printed as
    // two integers and no NV line appears.
    if ((type == SVt_PVNV || type == SVt_PVMG) && (flags & SVpad_NAME)) {
        Tarq_dump_indent(level, file, "  COP_LOW = %lu\n", (unsigned long)((XPVNV *)SvANY(sv))->xnv_u.xpad_cop_seq.xlow);
        Tarq_dump_indent(level, file, "  COP_HIGH = %lu\n",
                         (unsigned long)((XPVNV *)SvANY(sv))->xnv_u.xpad_cop_seq.xhigh);
    } else if (type == SVt_NV || (type >= SVt_PVNV && !aggregate && !realgv && !(flags & SVpbm_VALID))) {
        char num[64];
        // Fifteen digits hide the rounding of a double: 0.1 prints as 0.1 and not as
        // 0.10000000000000001.
        snprintf(num, sizeof num, "%.*g", 15, (double)SvNVX(sv));
        Tarq_dump_indent(level, file, "  NV = %s\n", num);
    }
    if (flags & SVf_ROK) {
        Tarq_dump_indent(level, file, "  RV = 0x%lx\n", (unsigned long)PTR2UV(SvRV(sv)));
        if (nest < maxnest)
            Tarq_do_sv_dump(level + 1, file, SvRV(sv), nest + 1, maxnest, dumpops, pvlim);
    }
    if (type < SVt_PV)
        return;
    if (type <= SVt_PVLV && !realgv) {
        const char *pv = SvPVX(sv);
        if (pv) {
            // The offset is the number of bytes cut from the front of the buffer. They are shown
            // before the string, so hello without its first two letters reads ( "he" . ) "llo".
            STRLEN delta = SvOOK(sv) ? Tarq_sv_ook_offset(sv) : 0;
            if (delta)
                Tarq_dump_indent(level, file, "  OFFSET = %lu\n", (unsigned long)delta);
            Tarq_dump_indent(level, file, "  PV = 0x%lx ", (unsigned long)PTR2UV(pv));
            if (delta)
                TarqIO_printf(file, "( %s . ) ", Tarq_pv_display(d, pv - delta, delta, 0, pvlim));
            TarqIO_printf(file, "%s", Tarq_pv_display(d, pv, SvCUR(sv), SvLEN(sv), pvlim));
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
    if (type >= SVt_PVMG) {
        // For an our name the package is printed and the magic pointer is not looked at, so this
        // test must stay ahead of the magic one.
        if (type == SVt_PVMG && (flags & SVpad_NAME) && (flags & SVpad_OUR))
            Tarq_do_hv_dump(level, file, "  OURSTASH", SvOURSTASH(sv));
        else if (SvMAGIC(sv))
            Tarq_do_magic_dump(level, file, SvMAGIC(sv), nest, maxnest, dumpops, pvlim);
        if (SvOBJECT(sv))
            Tarq_do_hv_dump(level, file, "  STASH", SvSTASH(sv));
    }
    // The fields that belong to one type come last. Types without a case, such as plain strings
    // and patterns, are finished at this point.
    switch (type) {
    case SVt_PVAV:
        S_dump_av(level, file, (AV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVHV:
        S_dump_hv(level, file, (HV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        S_dump_cv(level, file, (CV *)sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        S_dump_gv_lv(level, file, sv, nest, maxnest, dumpops, pvlim);
        break;
    case SVt_PVIO:
        S_dump_io(level, file, (IO *)sv, nest, maxnest, dumpops, pvlim);
        break;
    default:
        break;
    }
}

/* The dump of one value on standard error: referents four levels deep. */
void Tarq_sv_dump(SV *sv)
{
    // Only a reference gets a depth of 4. An array or hash passed directly is dumped with maxnest
    // 0 and shows its header fields without contents. Through a reference it sits at nest 1, so up
    // to four array elements or three hash entries appear.
    Tarq_do_sv_dump(0, Tarq_TarqIO_stderr(), sv, 0, (sv && SvROK(sv)) ? 4 : 0, false, 0);
}

/* ------------------------------------------------------------------------
 * Whole-program dumps: the main op tree, then every sub and format of
 * every package.
 * ------------------------------------------------------------------------ */

void Tarq_dump_sub(const GV *gv)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    SV *name = Tarq_sv_newmortal();
    Tarq_gv_fullname4(name, gv, NULL, true);
    TarqIO_printf(err, "\nSUB %s = ", SvPVX(name));
    CV *cv = GvCV(gv);
    // An XSUB has no ops, so its function address and attached number stand in for the tree. A
    // glob without a sub, or with one that has no body yet, prints <undef>.
    if (cv && CvISXSUB(cv))
        TarqIO_printf(err, "(xsub 0x%lx %d)\n", (unsigned long)(UV)(uintptr_t)CvXSUB(cv),
                      (int)CvXSUBANY(cv).any_i32);
    else if (cv && CvROOT(cv))
        Tarq_op_dump(CvROOT(cv));
    else
        TarqIO_printf(err, "<undef>\n");
}

// The counterpart of Tarq_dump_sub for the format slot: it prints the full name and then the op
// tree, or <undef> when the format is missing or has no ops.
void Tarq_dump_form(const GV *gv)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    SV *name = Tarq_sv_newmortal();
    Tarq_gv_fullname4(name, gv, NULL, true);
    TarqIO_printf(err, "\nFORMAT %s = ", SvPVX(name));
    CV *form = GvFORM(gv);
    if (form && CvROOT(form))
        Tarq_op_dump(CvROOT(form));
    else
        TarqIO_printf(err, "<undef>\n");
}

/* Every sub and format of a stash, and of the packages nested in it. */
void Tarq_dump_packsubs(const HV *stash)
{
    HE **buckets = HvARRAY(stash);
    if (!buckets)
        return;
    for (STRLEN b = 0; b <= HvMAX(stash); b++) {
        for (HE *he = buckets[b]; he; he = HeNEXT(he)) {
            GV *gv = (GV *)HeVAL(he);
            // A stash entry need not be a complete glob, so the type, the glob test and the shared
            // part are checked before any slot is read.
            if (!gv || SvTYPE(gv) != SVt_PVGV || !isGV_with_GP(gv) || !GvGP(gv))
                continue;
            if (GvCVu(gv))
                Tarq_dump_sub(gv);
            if (GvFORM(gv))
                Tarq_dump_form(gv);
            const I32 klen = HeKLEN(he);
            const char *key = HeKEY(he);
            // Nested packages are stored under keys that end in two colons. Requiring more than
            // two characters leaves out a bare :: and keeps both indexes inside the key.
            if (klen > 2 && key[klen - 1] == ':' && key[klen - 2] == ':') {
                HV *hv = GvHV(gv);
                // The main stash and the current one are not entered again; an entry that leads
                // back to either would otherwise recurse without end.
                if (hv && hv != TQ_defstash && hv != stash)
                    Tarq_dump_packsubs(hv);
            }
        }
    }
}

// Prints the main program first and the packages after it. Either part is skipped when its root
// pointer is null, so this can be called before both exist.
void Tarq_dump_all(void)
{
    TarqIO *err = Tarq_TarqIO_stderr();
    // Line buffering sends out each finished line by itself, so the output up to that point
    // survives if the program dies during a long dump.
    Tarq_TarqIO_setlinebuf(err);
    if (TQ_main_root)
        Tarq_op_dump(TQ_main_root);
    if (TQ_defstash)
        Tarq_dump_packsubs(TQ_defstash);
}

/* The op tree of the eval being compiled or run. */
void Tarq_dump_eval(void)
{
    // Prints nothing when no eval tree is set, since Tarq_do_op_dump returns at once on null.
    Tarq_op_dump(TQ_eval_root);
}
