// The compiled half of Data::Dumper: Dumpxs writes the values of a dumper
// object as statements of the language that rebuild them.  DD_dump writes
// one value: plain values as literals, references by kind (arrays and
// hashes element by element, each element named by the expression that
// reaches it), objects inside a bless wrapper.  A table of the values
// already seen, keyed by address, turns a second visit of a value into
// its first name (or, under Purity, into a placeholder and a statement
// run after the main one), so cycles and shared parts come out right.
//
// A dumper object without a seen table gets a private one for the walk,
// holding only the values on the path being dumped: repeated references
// are still written in full, but a cycle is written by name instead of
// being walked without end.  The walk uses at most half the machine
// stack, so a structure nested deeper than that dies with a message
// rather than overflowing it.
#include "tarq/tarq.h"

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

namespace {

// The statement's hint bits of "use bytes" and "use locale".
constexpr U32 HINT_BYTES_BIT = 0x00000008;
constexpr U32 HINT_LOCALE_BIT = 0x00000004;
// The share of the machine stack a walk may use, and the stack assumed
// when its size is unlimited.
constexpr size_t STACK_SHARE_DIV = 2;
constexpr size_t DEFAULT_STACK = (size_t)8 << 20;
// The free room below which the output grows by half.
constexpr STRLEN GROW_ROOM = 42;

// The settings of one Dumpxs call.
struct Style {
    I32 indent;
    SV *pad, *xpad, *sep, *pair;
    SV *freezer, *toaster, *bless;
    bool purity, deepcopy, quotekeys;
    bool useqq;       // strings between double quotes with escapes
    IV maxdepth;
    SV *sortkeys;     // the sort routine, or NULL
    bool sort;        // sort the keys (with sortkeys, or by string)
    bool freezes;     // a freezer method is named
    I32 depth;        // DD_dump frames now active
    const char *stack_base;  // the frame of Dumpxs
    size_t stack_budget;     // bytes of stack the walk may take below it
    AV *scratch;             // reusable strings, SCRATCH_SLOTS per depth
};

// The reusable strings of one depth of the walk.
enum Scratch { S_INAME, S_TOTPAD, S_OPAD, S_IPAD, S_KEYTEXT, S_NAPAD, S_BLESSPAD, S_INNER, SCRATCH_SLOTS };

// Scratch string which of the current depth, emptied.  The strings of a
// depth are used only by the one value being dumped there, and keep their
// buffers from one value to the next, so the walk does not allocate them
// again for every array, hash and element.
SV *S_scratch(Style *st, int which)
{
    SV **svp = Tarq_av_fetch(st->scratch, (SSize_t)st->depth * SCRATCH_SLOTS + which, 1);
    SV *sv = *svp;
    if (SvPOK(sv))
        SvCUR_set(sv, 0);
    else
        Tarq_sv_setpvn(sv, "", 0);
    return sv;
}

// Appends n in decimal.
void S_cat_index(SV *sv, SSize_t n)
{
    char buf[24];
    char *p = buf + sizeof buf;
    UV u = n < 0 ? (UV)0 - (UV)n : (UV)n;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (n < 0)
        *--p = '-';
    Tarq_sv_catpvn(sv, p, (STRLEN)(buf + sizeof buf - p));
}

// The stack a walk may use: half of the process's stack limit.
size_t S_stack_budget(void)
{
    struct rlimit rl;
    size_t limit = DEFAULT_STACK;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = (size_t)rl.rlim_cur;
    return limit / STACK_SHARE_DIV;
}

// Appends n bytes.  The strings the walk appends to are its own plain
// strings, so the bytes go straight into the buffer, which grows by half
// when it runs out; anything else takes the general append.
inline void S_cat(SV *sv, const char *s, STRLEN n)
{
    if ((SvFLAGS(sv) & (SVf_POK | SVf_FAKE | SVf_READONLY | SVs_GMG | SVs_SMG | SVs_RMG)) != SVf_POK ||
        !SvLEN(sv)) {
        Tarq_sv_catpvn(sv, s, n);
        return;
    }
    const STRLEN cur = SvCUR(sv);
    if (SvLEN(sv) < cur + n + 1)
        Tarq_sv_grow(sv, cur + n + 1 + (cur >> 1) + 16);
    char *d = SvPVX(sv) + cur;
    memcpy(d, s, n);
    d[n] = '\0';
    SvCUR_set(sv, cur + n);
}

inline void S_cats(SV *sv, const char *s)
{
    Tarq_sv_catpvn(sv, s, strlen(s));
}

inline void S_catsv(SV *sv, SV *from)
{
    STRLEN n;
    const char *p = SvPV(from, n);
    S_cat(sv, p, n);
}

// Appends unit n times to sv (a new mortal empty string when sv is NULL).
SV *sv_x(SV *sv, const char *unit, STRLEN len, IV n)
{
    if (!sv)
        sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    if (n > 0 && len) {
        SvGROW(sv, SvCUR(sv) + len * (STRLEN)n + 1);
        for (IV i = 0; i < n; i++)
            Tarq_sv_catpvn(sv, unit, len);
    }
    return sv;
}

// unit repeated n times, in the scratch string which.
SV *S_repeat(Style *st, int which, SV *unit, IV n)
{
    STRLEN len;
    const char *p = SvPV(unit, len);
    return sv_x(S_scratch(st, which), p, len, n);
}

inline bool S_idstart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

inline bool S_idcont(unsigned char c)
{
    return S_idstart(c) || (c >= '0' && c <= '9');
}

// False exactly for identifiers joined by "::", optionally after "::".
bool needs_quote(const char *s, STRLEN len)
{
    const unsigned char *p = (const unsigned char *)s, *const end = p + len;
    if (p < end && *p == ':') {
        if (p + 1 < end && p[1] == ':')
            p += 2;
        else
            return true;
    }
    for (;;) {
        if (p == end || !S_idstart(*p))
            return true;
        while (++p < end && S_idcont(*p)) {
        }
        if (p == end)
            return false;
        if (*p == ':' && p + 1 < end && p[1] == ':')
            p += 2;
        else
            return true;
    }
}

// True for a name whose first word is one of the quote-like operators
// and is followed by "::": that word takes ':' as its delimiter, so the
// name read bare would begin a quote (s::x => 1 is a substitution).
bool starts_quote_op(const char *s, STRLEN len)
{
    static const char *const words[] = {"m", "s", "y", "q", "tr", "qq", "qw", "qx", "qr"};
    for (const char *w : words) {
        const STRLEN n = strlen(w);
        if (len > n + 1 && memcmp(s, w, n) == 0 && s[n] == ':' && s[n + 1] == ':')
            return true;
    }
    return false;
}

// Appends s between single quotes, a backslash before each "'" and each
// backslash; the output grows once to the worst case first.
void S_cat_single_quoted(SV *out, const char *s, STRLEN len)
{
    SvGROW(out, SvCUR(out) + 2 * len + 3);
    char *d = SvPVX(out) + SvCUR(out);
    *d++ = '\'';
    for (STRLEN i = 0; i < len; i++) {
        if (s[i] == '\'' || s[i] == '\\')
            *d++ = '\\';
        *d++ = s[i];
    }
    *d++ = '\'';
    *d = '\0';
    SvCUR_set(out, (STRLEN)(d - SvPVX(out)));
}

// Appends a quoted literal of the UTF-8 string s: between double quotes
// with \x{...} for every character above 0x7F when there is one, else
// between single quotes.  Returns the length written.
STRLEN esc_q_utf8(SV *out, const char *s, STRLEN len)
{
    const U8 *p = (const U8 *)s, *const end = p + len;
    STRLEN grow = 0, backslashes = 0, single = 0, normal = 0;
    for (; p < end;) {
        STRLEN l = 0;
        const UV k = Tarq_utf8n_to_uvuni(p, (STRLEN)(end - p), &l, 0);
        p += l ? l : 1;
        if (k > 127)
            grow += 4 + (k <= 0xFF ? 2 : k <= 0xFFF ? 3 : k <= 0xFFFF ? 4 : 8);
        else if (k == '\\')
            backslashes++;
        else if (k == '\'')
            single++;
        else if (k == '"' || k == '$' || k == '@')
            grow += 2;
        else
            normal++;
    }
    const STRLEN start = SvCUR(out);
    if (grow) {
        SvGROW(out, start + 2 + grow + 2 * backslashes + single + normal + 1);
        char *d = SvPVX(out) + start;
        *d++ = '"';
        for (p = (const U8 *)s; p < end;) {
            STRLEN l = 0;
            const UV k = Tarq_utf8n_to_uvuni(p, (STRLEN)(end - p), &l, 0);
            p += l ? l : 1;
            if (k == '"' || k == '\\' || k == '$' || k == '@') {
                *d++ = '\\';
                *d++ = (char)k;
            } else if (k < 0x80) {
                *d++ = (char)k;
            } else {
                d += snprintf(d, 16, "\\x{%lx}", (unsigned long)k);
            }
        }
        *d++ = '"';
        *d = '\0';
        SvCUR_set(out, (STRLEN)(d - SvPVX(out)));
    } else {
        S_cat_single_quoted(out, s, len);
    }
    return SvCUR(out) - start;
}

// Appends s between double quotes, the form a string takes under Useqq:
// a backslash before '"', '\\', '$' and '@', the named escapes for
// newline, return, tab, form feed, backspace, bell and escape, octal for
// other control characters (three digits when a digit follows, so the
// escape cannot run on into it) and, in a byte string, for bytes above
// 0x7E; \x{...} for characters above 0x7F of a UTF-8 string.
void S_cat_qquoted(SV *out, const char *s, STRLEN len, bool utf8)
{
    SvGROW(out, SvCUR(out) + 4 * len + 3);
    S_cat(out, "\"", 1);
    const U8 *p = (const U8 *)s, *const end = p + len;
    while (p < end) {
        UV k = *p;
        STRLEN l = 1;
        if (utf8 && k >= 0x80) {
            k = Tarq_utf8n_to_uvuni(p, (STRLEN)(end - p), &l, 0);
            if (!l)
                l = 1;
        }
        p += l;
        char buf[32];
        int n = 0;
        switch (k) {
        case '"': case '\\': case '$': case '@':
            buf[0] = '\\';
            buf[1] = (char)k;
            n = 2;
            break;
        case '\n': n = snprintf(buf, sizeof buf, "\\n"); break;
        case '\r': n = snprintf(buf, sizeof buf, "\\r"); break;
        case '\t': n = snprintf(buf, sizeof buf, "\\t"); break;
        case '\f': n = snprintf(buf, sizeof buf, "\\f"); break;
        case '\b': n = snprintf(buf, sizeof buf, "\\b"); break;
        case '\a': n = snprintf(buf, sizeof buf, "\\a"); break;
        case 0x1b: n = snprintf(buf, sizeof buf, "\\e"); break;
        default:
            if (k >= 0x80 && utf8)
                n = snprintf(buf, sizeof buf, "\\x{%lx}", (unsigned long)k);
            else if (k < 0x20 || k >= 0x7f)
                n = snprintf(buf, sizeof buf, p < end && *p >= '0' && *p <= '9' ? "\\%03o" : "\\%o", (unsigned)k);
            else {
                buf[0] = (char)k;
                n = 1;
            }
        }
        S_cat(out, buf, (STRLEN)n);
    }
    S_cat(out, "\"", 1);
}

// The seen-table key of a value: its address as the 8 bytes of a
// pointer-sized integer in this machine's order.
struct AddrKey {
    char bytes[sizeof(UV)];
    explicit AddrKey(const void *p)
    {
        const UV v = (UV)(uintptr_t)p;
        memcpy(bytes, &v, sizeof v);
    }
};

// Looks key up in seen (one hash lookup).  An entry [name, value, mark]
// found is returned in *found; otherwise, when make is set, an empty entry
// is put in its place and returned in *made.
void S_seen_lookup(HV *seen, const AddrKey &k, bool make, AV **found, AV **made)
{
    *found = *made = nullptr;
    SV **svp = Tarq_hv_fetch(seen, k.bytes, (I32)sizeof k.bytes, make ? 1 : 0);
    if (!svp)
        return;
    SV *slot = *svp;
    if (SvROK(slot) && SvTYPE(SvRV(slot)) == SVt_PVAV) {
        *found = (AV *)SvRV(slot);
        return;
    }
    if (!make)
        return;
    AV *e = Tarq_newAV();
    if (SvTYPE(slot) <= SVt_IV && !SvOK(slot) && !SvMAGICAL(slot)) {
        if (SvTYPE(slot) < SVt_IV)
            Tarq_sv_upgrade(slot, SVt_IV);
        SvRV_set(slot, (SV *)e);
        SvROK_on(slot);
    } else {
        SV *rv = Tarq_newRV_noinc((SV *)e);
        Tarq_sv_setsv_flags(slot, rv, 0);
        SvREFCNT_dec(rv);
    }
    *made = e;
}

I32 DD_dump(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seen, AV *postav, I32 *levelp,
            SV *apad, Style *st);

// The element name prefix of an array or hash named name (rule shared by
// both): "->" is needed after a name that does not end in a subscript, and
// after ${...} or \${...}; a glob slot name *x{ARRAY} takes it once.
SV *S_elem_prefix(Style *st, const char *name, STRLEN namelen, char sigil, SV *retval, char open)
{
    SV *iname = S_scratch(st, S_INAME);
    S_cat(iname, name, namelen);
    if (namelen && name[0] == sigil) {
        S_cat(retval, "(", 1);
        SvPVX(iname)[0] = '$';
    } else {
        S_cat(retval, &open, 1);
        bool arrow = (namelen && name[namelen - 1] != ']' && name[namelen - 1] != '}') ||
                     (namelen > 4 && (name[1] == '{' || (name[0] == '\\' && name[2] == '{')));
        if (arrow) {
            S_cat(iname, "->", 2);
        } else if (namelen >= 8 && name[0] == '*' && name[namelen - 1] == '}') {
            const char *const e = name + namelen;
            auto ends = [&](const char *t, STRLEN n) { return namelen >= n && memcmp(e - n, t, n) == 0; };
            if (ends("{SCALAR}", 8) || ends("{ARRAY}", 7) || ends("{HASH}", 6))
                S_cat(iname, "->", 2);
        }
    }
    S_cat(iname, &open, 1);
    return iname;
}

// The text before each element of an array or hash: sep, pad and apad.
SV *S_totpad(Style *st, SV *apad)
{
    SV *totpad = S_scratch(st, S_TOTPAD);
    S_catsv(totpad, st->sep);
    S_catsv(totpad, st->pad);
    S_catsv(totpad, apad);
    return totpad;
}

// The array rule: elements one a line (by the layout), named prefix[i].
void S_dump_array(AV *ival, const char *name, STRLEN namelen, SV *retval, HV *seen, AV *postav, I32 *levelp,
                  SV *apad, Style *st, SV *ipad)
{
    SV *iname = S_elem_prefix(st, name, namelen, '@', retval, '[');
    const STRLEN prefixlen = SvCUR(iname);
    SV *totpad = S_totpad(st, apad);
    const SSize_t ixmax = Tarq_av_len(ival);
    for (SSize_t ix = 0; ix <= ixmax; ix++) {
        SV **svp = Tarq_av_fetch(ival, ix, 0);
        SV *elem = svp ? *svp : &TQ_sv_undef;
        SvCUR_set(iname, prefixlen);
        S_cat_index(iname, ix);
        S_cat(iname, "]", 1);
        if (st->indent >= 3) {
            S_catsv(retval, totpad);
            S_catsv(retval, ipad);
            Tarq_sv_catpvf(retval, "#%ld", (long)ix);
        }
        S_catsv(retval, totpad);
        S_catsv(retval, ipad);
        DD_dump(elem, SvPVX(iname), SvCUR(iname), retval, seen, postav, levelp, apad, st);
        if (ix < ixmax)
            S_cat(retval, ",", 1);
    }
    if (ixmax >= 0) {
        S_catsv(retval, totpad);
        SV *opad = S_repeat(st, S_OPAD, st->xpad, *levelp - 1);
        S_catsv(retval, opad);
    }
    S_cat(retval, namelen && name[0] == '@' ? ")" : "]", 1);
}

// The keys of a hash in the order the settings ask, as an array of key
// values; NULL for the hash's own order.  Without a usable answer from a
// sort routine the list is empty.
AV *S_sorted_keys(HV *hv, Style *st)
{
    if (!st->sort)
        return nullptr;
    if (st->sortkeys) {
        SV **sp = TQ_stack_sp;
        ENTER;
        SAVETMPS;
        PUSHMARK(sp);
        XPUSHs(Tarq_sv_2mortal(Tarq_newRV((SV *)hv)));
        PUTBACK;
        const I32 n = Tarq_call_sv(st->sortkeys, G_SCALAR | G_EVAL);
        sp = TQ_stack_sp;
        SV *r = n > 0 ? *sp : &TQ_sv_undef;
        AV *keys = nullptr;
        if (n > 0)
            sp--;
        TQ_stack_sp = sp;
        if (SvROK(r) && SvTYPE(SvRV(r)) == SVt_PVAV)
            keys = (AV *)SvREFCNT_inc(SvRV(r));
        FREETMPS;
        LEAVE;
        if (!keys) {
            Tarq_warn("Sortkeys subroutine did not return ARRAYREF\n");
            keys = Tarq_newAV();
        }
        return (AV *)Tarq_sv_2mortal((SV *)keys);
    }
    AV *keys = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
    Tarq_hv_iterinit(hv);
    while (HE *he = Tarq_hv_iternext(hv))
        Tarq_av_push(keys, SvREFCNT_inc(Tarq_hv_iterkeysv(he)));
    const SSize_t n = Tarq_av_len(keys) + 1;
    if (n > 1) {
        const bool locale = TQ_curcop && (TQ_curcop->hints & HINT_LOCALE_BIT);
        Tarq_sortsv(AvARRAY(keys), (size_t)n, locale ? Tarq_sv_cmp_locale : Tarq_sv_cmp);
    }
    return keys;
}

// The hash rule: key text, pair, value; the value's continuation lines
// line up after the key under Indent 2.
void S_dump_hash(HV *ival, const char *name, STRLEN namelen, SV *retval, HV *seen, AV *postav, I32 *levelp,
                 SV *apad, Style *st, SV *ipad)
{
    SV *iname = S_elem_prefix(st, name, namelen, '%', retval, '{');
    const STRLEN prefixlen = SvCUR(iname);
    SV *totpad = S_totpad(st, apad);
    AV *keys = S_sorted_keys(ival, st);
    SSize_t i = 0, nkeys = keys ? Tarq_av_len(keys) + 1 : 0;
    if (!keys)
        Tarq_hv_iterinit(ival);
    SV *keytext = S_scratch(st, S_KEYTEXT);
    SV *napad = S_scratch(st, S_NAPAD);
    bool any = false;
    for (;; i++) {
        SV *keysv, *hval;
        if (keys) {
            if (i >= nkeys)
                break;
            SV **kp = Tarq_av_fetch(keys, i, 0);
            keysv = kp ? *kp : &TQ_sv_undef;
            STRLEN kl;
            const char *k = SvPV(keysv, kl);
            SV **vp = Tarq_hv_fetch(ival, k, SvUTF8(keysv) ? -(I32)kl : (I32)kl, 0);
            hval = vp ? *vp : Tarq_sv_newmortal();
        } else {
            HE *he = Tarq_hv_iternext(ival);
            if (!he)
                break;
            keysv = Tarq_hv_iterkeysv(he);
            hval = Tarq_hv_iterval(ival, he);
        }
        if (any)
            S_cat(retval, ",", 1);
        any = true;
        S_catsv(retval, totpad);
        S_catsv(retval, ipad);
        STRLEN klen;
        const char *key = SvPV(keysv, klen);
        const bool utf8 = SvUTF8(keysv) && !(TQ_curcop->hints & HINT_BYTES_BIT);
        SvCUR_set(keytext, 0);
        if (st->quotekeys || needs_quote(key, klen) || starts_quote_op(key, klen)) {
            if (st->useqq)
                S_cat_qquoted(keytext, key, klen, utf8);
            else if (utf8)
                esc_q_utf8(keytext, key, klen);
            else
                S_cat_single_quoted(keytext, key, klen);
        } else {
            S_cat(keytext, key, klen);
        }
        SvCUR_set(iname, prefixlen);
        S_catsv(iname, keytext);
        S_cat(iname, "}", 1);
        S_catsv(retval, keytext);
        S_catsv(retval, st->pair);
        SV *vapad = apad;
        if (st->indent >= 2) {
            SvCUR_set(napad, 0);
            S_catsv(napad, apad);
            sv_x(napad, " ", 1, (IV)((utf8 ? klen : SvCUR(keytext)) + 4));
            vapad = napad;
        }
        DD_dump(hval, SvPVX(iname), SvCUR(iname), retval, seen, postav, levelp, vapad, st);
    }
    if (any) {
        S_catsv(retval, totpad);
        SV *opad = S_repeat(st, S_OPAD, st->xpad, *levelp - 1);
        S_catsv(retval, opad);
    }
    S_cat(retval, namelen && name[0] == '%' ? ")" : "}", 1);
}

// The freezer method of an object, when its class has one: called in
// void context with errors caught and reported as a warning.
void S_freeze(SV *val, Style *st)
{
    STRLEN flen;
    const char *fname = SvPV(st->freezer, flen);
    if (!flen || !Tarq_gv_fetchmeth(SvSTASH(SvRV(val)), fname, flen, -1))
        return;
    SV **sp = TQ_stack_sp;
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    XPUSHs(val);
    PUTBACK;
    Tarq_call_method(fname, G_EVAL | G_VOID | G_DISCARD);
    SV *err = Tarq_errsv();
    if (SvTRUE(err))
        Tarq_warn("WARNING(Freezer method call failed): %-p", err);
    FREETMPS;
    LEAVE;
}

// The reference rules.
void S_dump_ref(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seen, AV *postav, I32 *levelp,
                SV *apad, Style *st, bool *took_key, AddrKey *key, AV **entry)
{
    SV *ival = SvRV(val);
    const svtype realtype = SvTYPE(ival);
    const char *realpack = SvOBJECT(ival) ? HvNAME(SvSTASH(ival)) : nullptr;
    *key = AddrKey(ival);
    *took_key = true;

    if (namelen) {
        AV *e, *made;
        S_seen_lookup(seen, *key, true, &e, &made);
        if (e) {
            SV **np = Tarq_av_fetch(e, 0, 0);
            if (!np || !SvOK(*np)) {
                Tarq_warn("ref name not found for 0x%lx", (unsigned long)(uintptr_t)ival);
                *took_key = false;
                return;
            }
            STRLEN slen;
            const char *s = SvPV(*np, slen);
            if (st->purity && *levelp > 0) {
                S_cats(retval, realtype == SVt_PVHV ? "{}" : realtype == SVt_PVAV ? "[]" : "do{my $o}");
                SV *post = Tarq_newSVpvn(name, namelen);
                S_cat(post, " = ", 3);
                S_cat(post, s, slen);
                Tarq_av_push(postav, post);
            } else if (name[0] == '@' || name[0] == '%') {
                if (slen >= 2 && s[0] == '\\' && s[1] == name[0]) {
                    S_cat(retval, s + 1, slen - 1);
                } else {
                    S_cat(retval, name, 1);
                    S_cat(retval, "{", 1);
                    S_cat(retval, s, slen);
                    S_cat(retval, "}", 1);
                }
            } else {
                S_cat(retval, s, slen);
            }
            // Found: the entry stays as it is.
            *took_key = false;
            return;
        }
        SV *seenname;
        if (name[0] == '@' || name[0] == '%') {
            seenname = Tarq_newSVpvn("\\", 1);
            S_cat(seenname, name, namelen);
        } else if (realtype == SVt_PVCV && name[0] == '*') {
            seenname = Tarq_newSVpvn("\\&", 2);
            S_cat(seenname, name, namelen);
        } else {
            seenname = Tarq_newSVpvn(name, namelen);
        }
        Tarq_av_push(made, seenname);
        Tarq_av_push(made, Tarq_newSVsv(val));
        *entry = (AV *)Tarq_sv_2mortal(SvREFCNT_inc((SV *)made));
    }

    bool is_regex = realpack && realtype == SVt_REGEXP;
    const bool no_bless = is_regex && strcmp(realpack, "Regexp") == 0;

    if (!st->purity && st->maxdepth > 0 && *levelp >= st->maxdepth) {
        STRLEN l;
        const char *v = SvPV(val, l);
        S_cat(retval, "'", 1);
        S_cat(retval, v, l);
        S_cat(retval, "'", 1);
        return;
    }

    SV *blesspad = apad;
    STRLEN blen = 0;
    const char *bless = SvPV(st->bless, blen);
    if (realpack && !no_bless) {
        S_cat(retval, bless, blen);
        S_cat(retval, "( ", 2);
        if (st->indent >= 2) {
            blesspad = S_scratch(st, S_BLESSPAD);
            S_catsv(blesspad, apad);
            sv_x(blesspad, " ", 1, (IV)blen + 2);
        }
    }

    (*levelp)++;
    SV *ipad = S_repeat(st, S_IPAD, st->xpad, *levelp);

    if (is_regex) {
        STRLEN rlen;
        const char *rs = SvPV(val, rlen);
        S_cat(retval, "qr/", 3);
        for (STRLEN i = 0; i < rlen; i++) {
            if (rs[i] == '/')
                S_cat(retval, "\\", 1);
            S_cat(retval, rs + i, 1);
        }
        S_cat(retval, "/", 1);
    } else if (realtype <= SVt_PVMG || realtype == SVt_PVGV) {
        const bool glob = realtype == SVt_PVGV;
        SV *inner = S_scratch(st, S_INNER);
        S_cat(inner, glob ? "*{" : "${", 2);
        S_cat(inner, name, namelen);
        S_cat(inner, "}", 1);
        if (realpack && !glob) {
            S_cats(retval, "do{\\(my $o = ");
            DD_dump(ival, SvPVX(inner), SvCUR(inner), retval, seen, postav, levelp, blesspad, st);
            S_cats(retval, ")}");
        } else {
            S_cat(retval, "\\", 1);
            DD_dump(ival, SvPVX(inner), SvCUR(inner), retval, seen, postav, levelp, blesspad, st);
        }
    } else if (realtype == SVt_PVAV) {
        S_dump_array((AV *)ival, name, namelen, retval, seen, postav, levelp, blesspad, st, ipad);
    } else if (realtype == SVt_PVHV) {
        S_dump_hash((HV *)ival, name, namelen, retval, seen, postav, levelp, blesspad, st, ipad);
    } else if (realtype == SVt_PVCV) {
        S_cats(retval, "sub { \"DUMMY\" }");
        if (st->purity)
            Tarq_warn("Encountered CODE ref, using dummy placeholder");
    } else {
        Tarq_warn("cannot handle ref type %ld", (long)realtype);
    }

    if (realpack && !no_bless) {
        // (a class named in UTF-8 is written with \x{...} escapes, as
        // strings are, so the text stays the same read as bytes)
        S_cat(retval, ", ", 2);
        if (HvNAMEUTF8(SvSTASH(ival)))
            (void)esc_q_utf8(retval, realpack, strlen(realpack));
        else
            S_cat_single_quoted(retval, realpack, strlen(realpack));
        S_cat(retval, " )", 2);
        STRLEN tlen;
        const char *toaster = SvPV(st->toaster, tlen);
        if (tlen) {
            S_cat(retval, "->", 2);
            S_cat(retval, toaster, tlen);
            S_cat(retval, "()", 2);
        }
    }
    (*levelp)--;
}

// The glob rule: *name (quoted when it needs it); under Purity its
// defined scalar, array and hash slots become post statements.
void S_dump_glob(SV *val, SV *retval, AV *postav, Style *st, HV *seen)
{
    STRLEN l;
    const char *c = SvPV(val, l);
    if (l)
        c++, l--;
    if (l >= 6 && memcmp(c, "main::", 6) == 0)
        c += 4, l -= 4;
    SV *text = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    if (needs_quote(c, l)) {
        S_cat(text, "*{", 2);
        S_cat_single_quoted(text, c, l);
        S_cat(text, "}", 1);
    } else {
        S_cat(text, "*", 1);
        S_cat(text, c, l);
    }
    S_catsv(retval, text);
    if (!st->purity || !isGV_with_GP(val))
        return;
    GV *gv = (GV *)val;
    static const char *const slots[] = {"{SCALAR}", "{ARRAY}", "{HASH}"};
    SV *const vals[] = {GvSV(gv) && SvOK(GvSV(gv)) ? GvSV(gv) : nullptr, (SV *)GvAV(gv), (SV *)GvHV(gv)};
    for (int j = 0; j < 3; j++) {
        if (!vals[j])
            continue;
        SV *post = Tarq_newSVsv(text);
        S_cat(post, " = ", 3);
        Tarq_av_push(postav, post);
        SV *slotname = Tarq_sv_2mortal(Tarq_newSVsv(text));
        S_cats(slotname, slots[j]);
        SV *papad = st->indent >= 2 ? sv_x(nullptr, " ", 1, (IV)SvCUR(post)) : Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        I32 nlevel = 0;
        SV *rv = Tarq_sv_2mortal(Tarq_newRV(vals[j]));
        DD_dump(rv, SvPVX(slotname), SvCUR(slotname), post, seen, postav, &nlevel, papad, st);
    }
}

// The plain-value rules; took_key reports whether a seen key was taken.
void S_dump_plain(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seen, AV *postav, Style *st,
                  bool *took_key, AddrKey *key, bool *done, AV **entry)
{
    if (namelen) {
        *key = AddrKey(val);
        *took_key = true;
        AV *e, *made;
        S_seen_lookup(seen, *key, val != &TQ_sv_undef, &e, &made);
        if (e) {
            SV **np = Tarq_av_fetch(e, 0, 0);
            SV **mp = Tarq_av_fetch(e, 2, 0);
            if (np && SvOK(*np) && mp && SvIV(*mp) > 0) {
                S_cat(retval, "${", 2);
                S_catsv(retval, *np);
                S_cat(retval, "}", 1);
                *done = true;
                return;
            }
            *entry = (AV *)Tarq_sv_2mortal(SvREFCNT_inc((SV *)e));
        } else if (made) {
            SV *n = Tarq_newSVpvn("\\", 1);
            S_cat(n, name, namelen);
            Tarq_av_push(made, n);
            Tarq_av_push(made, Tarq_newRV(val));
            *entry = (AV *)Tarq_sv_2mortal(SvREFCNT_inc((SV *)made));
        }
    }
    if (SvIOK(val)) {
        char buf[128];
        const int n = SvIsUV(val) ? snprintf(buf, sizeof buf, "%lu", (unsigned long)SvUVX(val))
                                  : snprintf(buf, sizeof buf, "%ld", (long)SvIVX(val));
        const bool as_string = SvPOK(val) && (SvCUR(val) != (STRLEN)n || memcmp(SvPVX(val), buf, (size_t)n) != 0);
        if (!as_string) {
            if (n > 10) {
                // a long number is written as a string, in the quotes of
                // every other string (double ones under useqq)
                const char *q = st->useqq ? "\"" : "'";
                S_cat(retval, q, 1);
                S_cat(retval, buf, (STRLEN)n);
                S_cat(retval, q, 1);
            } else {
                S_cat(retval, buf, (STRLEN)n);
            }
            return;
        }
    } else if (isGV_with_GP(val)) {
        S_dump_glob(val, retval, postav, st, seen);
        return;
    }
    if (val == &TQ_sv_undef || !SvOK(val)) {
        S_cat(retval, "undef", 5);
        return;
    }
    STRLEN l;
    const char *s = SvPV(val, l);
    if (st->useqq)
        S_cat_qquoted(retval, s, l, SvUTF8(val) && !(TQ_curcop->hints & HINT_BYTES_BIT));
    else if (SvUTF8(val) && !(TQ_curcop->hints & HINT_BYTES_BIT))
        esc_q_utf8(retval, s, l);
    else
        S_cat_single_quoted(retval, s, l);
}

// The depth bound's error, reported where the program called the dumper
// (as Carp reports it) rather than inside this module's language half.
[[noreturn]] void S_too_deep(I32 depth)
{
    SV *msg = Tarq_sv_2mortal(Tarq_newSVpvf("Data::Dumper: the structure is nested too deeply (%d levels)", (int)depth));
    Tarq_require_pv("Carp.tqk");
    if (Tarq_get_cv("Carp::croak", 0)) {
        dSP;
        PUSHMARK(SP);
        XPUSHs(msg);
        PUTBACK;
        Tarq_call_pv("Carp::croak", G_DISCARD);
    }
    Tarq_croak("%s", SvPV_nolen(msg));
}

// Writes the text of val, named name, to retval.  Returns 1, or 0 when
// there is no value or a seen entry has no name.  Can die (magic, the
// depth bound); sort routines and freezers have their errors caught.
I32 DD_dump(SV *val, const char *name, STRLEN namelen, SV *retval, HV *seen, AV *postav, I32 *levelp,
            SV *apad, Style *st)
{
    if (!val)
        return 0;
    // Each level of nesting takes a few C frames: the walk stops with an
    // error before it can exhaust the machine stack.
    if ((size_t)(st->stack_base - (const char *)__builtin_frame_address(0)) > st->stack_budget)
        S_too_deep(st->depth);
    st->depth++;
    if (SvTYPE(retval) >= SVt_PV && SvLEN(retval) - SvCUR(retval) < GROW_ROOM)
        Tarq_sv_grow(retval, SvCUR(retval) * 3 / 2 + GROW_ROOM);
    SvGETMAGIC(val);
    bool took_key = false, done = false;
    AddrKey key(nullptr);
    AV *entry = nullptr;
    if (SvROK(val)) {
        // A freezer could free the container holding the reference (and
        // so what it points to) while the walk is below it; it may also
        // make the value something else, even a plain one.
        if (st->freezes)
            Tarq_hold_values(&val, &val + 1);
        if (SvOBJECT(SvRV(val)) && HvNAME(SvSTASH(SvRV(val))))
            S_freeze(val, st);
    }
    if (SvROK(val))
        S_dump_ref(val, name, namelen, retval, seen, postav, levelp, apad, st, &took_key, &key, &entry);
    else
        S_dump_plain(val, name, namelen, retval, seen, postav, st, &took_key, &key, &done, &entry);
    // A value dumped in full: its entry is complete now (or, under
    // Deepcopy, forgotten so that a later visit dumps it again).  The
    // entry is held by a mortal reference, so code run during the dump
    // cannot free it under us.
    if (took_key && !done) {
        if (st->deepcopy) {
            Tarq_hv_delete(seen, key.bytes, (I32)sizeof key.bytes, G_DISCARD);
        } else if (entry) {
            SV **mp = Tarq_av_fetch(entry, 2, 1);
            Tarq_sv_setiv(*mp, 1);
        }
    }
    st->depth--;
    return 1;
}

// A setting of the dumper object: its value, or NULL when the key is
// missing.
SV *S_setting(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

SV *S_string_setting(HV *hv, const char *key)
{
    SV *sv = S_setting(hv, key);
    if (!sv || !SvOK(sv))
        return Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    return sv;
}

} // namespace

// Dumpxs(self) or Dumpxs(class, values [, names]): the statements that
// rebuild the values, one string in scalar context, one per value in
// list context.
static void XS_Data__Dumper_Dumpxs(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    if (items < 1)
        Tarq_croak_xs_usage(cv, "href, ...");
    I32 gimme = TQ_op->flags & OPf_WANT;
    if (!gimme)
        gimme = Tarq_dowantarray();
    const bool list = gimme == G_ARRAY;

    SV *href = TQ_stack_base[ax];
    if (!SvROK(href)) {
        if (items < 2)
            Tarq_croak("Usage: Data::Dumper::Dumpxs(PACKAGE, VAL_ARY_REF, [NAME_ARY_REF])");
        SV *klass = TQ_stack_base[ax];
        SV *vals = Tarq_sv_mortalcopy(TQ_stack_base[ax + 1]);
        SV *names = items > 2 ? Tarq_sv_mortalcopy(TQ_stack_base[ax + 2]) : nullptr;
        ENTER;
        SAVETMPS;
        SV **sp = TQ_stack_sp;
        PUSHMARK(sp);
        XPUSHs(klass);
        XPUSHs(vals);
        if (names)
            XPUSHs(names);
        PUTBACK;
        const I32 n = Tarq_call_method("new", G_SCALAR);
        SV *obj = n > 0 ? Tarq_newSVsv(*TQ_stack_sp) : nullptr;
        TQ_stack_sp -= n;
        FREETMPS;
        LEAVE;
        href = obj ? Tarq_sv_2mortal(obj) : href;
    }
    if (!SvROK(href) || SvTYPE(SvRV(href)) != SVt_PVHV)
        Tarq_croak("Call to new() method failed to return HASH ref");
    HV *hv = (HV *)SvRV(href);

    SV *sv;
    HV *seen = nullptr;
    AV *todump = nullptr, *namesav = nullptr;
    if ((sv = S_setting(hv, "seen")) && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVHV)
        seen = (HV *)SvRV(sv);
    if ((sv = S_setting(hv, "todump")) && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV)
        todump = (AV *)SvRV(sv);
    if ((sv = S_setting(hv, "names")) && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV)
        namesav = (AV *)SvRV(sv);
    Style st;
    st.indent = (sv = S_setting(hv, "indent")) ? (I32)SvIV(sv) : 2;
    st.purity = (sv = S_setting(hv, "purity")) ? SvIV(sv) != 0 : false;
    const bool terse = (sv = S_setting(hv, "terse")) ? SvTRUE(sv) : false;
    st.pad = S_string_setting(hv, "pad");
    st.xpad = S_string_setting(hv, "xpad");
    SV *apad = S_string_setting(hv, "apad");
    st.sep = S_string_setting(hv, "sep");
    st.pair = S_string_setting(hv, "pair");
    SV *varname = S_string_setting(hv, "varname");
    st.freezer = S_string_setting(hv, "freezer");
    {
        STRLEN flen;
        (void)SvPV(st.freezer, flen);
        st.freezes = flen != 0;
    }
    st.toaster = S_string_setting(hv, "toaster");
    st.deepcopy = (sv = S_setting(hv, "deepcopy")) ? SvTRUE(sv) : false;
    st.quotekeys = (sv = S_setting(hv, "quotekeys")) ? SvTRUE(sv) : true;
    st.useqq = (sv = S_setting(hv, "useqq")) ? SvTRUE(sv) : false;
    st.bless = S_string_setting(hv, "bless");
    st.maxdepth = (sv = S_setting(hv, "maxdepth")) ? SvIV(sv) : 0;
    st.sortkeys = nullptr;
    st.sort = false;
    if ((sv = S_setting(hv, "sortkeys")) && SvTRUE(sv)) {
        st.sort = true;
        if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            st.sortkeys = sv;
    }
    st.depth = 0;
    st.stack_base = (const char *)__builtin_frame_address(0);
    st.stack_budget = S_stack_budget();
    st.scratch = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
    // Without a table of its own the walk keeps the values on its path, so
    // a cycle is written by name.
    if (!seen) {
        seen = (HV *)Tarq_sv_2mortal((SV *)Tarq_newHV());
        st.deepcopy = true;
    }

    I32 level = 0;
    AV *postav = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
    SV *valstr = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    SV *retval = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    SV *name = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    SV *napad = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    AV *results = list ? (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV()) : nullptr;
    const SSize_t imax = todump ? Tarq_av_len(todump) : -1;
    for (SSize_t i = 0; i <= imax; i++) {
        Tarq_av_clear(postav);
        SV **vp = Tarq_av_fetch(todump, i, 0);
        SV *val = vp ? *vp : &TQ_sv_undef;
        SV **np = namesav ? Tarq_av_fetch(namesav, i, 1) : nullptr;
        SvCUR_set(name, 0);
        if (np && SvOK(*np)) {
            STRLEN nl;
            const char *n = SvPV(*np, nl);
            if (nl && n[0] == '*') {
                char sigil = '$';
                if (SvROK(val)) {
                    const svtype t = SvTYPE(SvRV(val));
                    sigil = t == SVt_PVAV ? '@' : t == SVt_PVHV ? '%' : t == SVt_PVCV ? '*' : '$';
                }
                S_cat(name, &sigil, 1);
                S_cat(name, n + 1, nl - 1);
            } else if (nl && n[0] == '$') {
                S_cat(name, n, nl);
            } else {
                S_cat(name, "$", 1);
                S_cat(name, n, nl);
            }
        } else {
            S_cat(name, "$", 1);
            S_catsv(name, varname);
            Tarq_sv_catpvf(name, "%ld", (long)(i + 1));
        }
        SV *vapad = apad;
        if (st.indent >= 2) {
            SvCUR_set(napad, 0);
            S_catsv(napad, apad);
            sv_x(napad, " ", 1, (IV)SvCUR(name) + 3);
            vapad = napad;
        }
        SvCUR_set(valstr, 0);
        DD_dump(val, SvPVX(name), SvCUR(name), valstr, seen, postav, &level, vapad, &st);
        const SSize_t npost = Tarq_av_len(postav) + 1;
        if (npost || !terse) {
            SV *stmt = Tarq_sv_2mortal(Tarq_newSVsv(name));
            S_cat(stmt, " = ", 3);
            S_catsv(stmt, valstr);
            S_cat(stmt, ";", 1);
            SvCUR_set(valstr, 0);
            S_catsv(valstr, stmt);
        }
        S_catsv(retval, st.pad);
        S_catsv(retval, valstr);
        S_catsv(retval, st.sep);
        if (npost) {
            S_catsv(retval, st.pad);
            for (SSize_t j = 0; j < npost; j++) {
                if (j) {
                    S_cat(retval, ";", 1);
                    S_catsv(retval, st.sep);
                    S_catsv(retval, st.pad);
                }
                S_catsv(retval, *Tarq_av_fetch(postav, j, 0));
            }
            S_cat(retval, ";", 1);
            S_catsv(retval, st.sep);
        }
        if (list) {
            Tarq_av_push(results, retval);
            SvREFCNT_inc(retval);
            if (i < imax)
                retval = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        }
    }
    // The results, from the first argument's slot on.
    SV **sp = TQ_stack_base + ax - 1;
    if (list) {
        const SSize_t n = Tarq_av_len(results) + 1;
        EXTEND(sp, n);
        for (SSize_t j = 0; j < n; j++)
            *++sp = Tarq_sv_2mortal(SvREFCNT_inc(*Tarq_av_fetch(results, j, 0)));
    } else {
        EXTEND(sp, 1);
        *++sp = retval;
    }
    TQ_stack_sp = sp;
}

TQ_API void boot_Data__Dumper(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("2.125", 5);
    Tarq_newXS_flags("Data::Dumper::Dumpxs", XS_Data__Dumper_Dumpxs, "Dumper.c", "$;$$", 0);
    Tarq_xs_boot_end(ax);
}
