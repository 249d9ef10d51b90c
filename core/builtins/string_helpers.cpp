/* Helpers that several string op functions share: joining a list of
 * values into one string (join, and the joining of warn and die
 * arguments), formatting (sprintf, printf), the bit fields of vec and the
 * magic of its lvalue proxies, chop and chomp of a value, an array or a
 * hash, the string forms of &, | and ^, and the transliteration engine
 * behind tr///.
 *
 * The helpers work on the buffers of the values they are given; none
 * touches the argument stack.  Scratch buffers that a die could strand
 * are mortals, so the next statement boundary frees them. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "pp.h"
#include "sv_printf.h"

#include <cstring>

/* The length of the decimal form of an integer value. */
static STRLEN S_digits(SV *sv)
{
    UV u;
    STRLEN n = 1;
    if (SvIsUV(sv))
        u = SvUVX(sv);
    else if (SvIVX(sv) < 0) {
        u = (UV)0 - (UV)SvIVX(sv);
        n++;
    } else
        u = (UV)SvIVX(sv);
    while (u >= 10) {
        u /= 10;
        n++;
    }
    return n;
}

/* Joins the values in the argument-stack slots after mark up to and
 * including sp into sv, with delim's string between them.  Runs get magic
 * on every piece and set magic on sv once; the pieces are read by index,
 * as the magic may move the stack.  Can die (magic, overloading, memory). */
void Tarq_do_join(SV *sv, SV *delim, SV **mark, SV **sp)
{
    SV **const first = mark + 1;
    const SSize_t items = sp - mark;
    const SSize_t first_ix = first - TQ_stack_base;
    /* Code a piece runs (a FETCH, an overloaded "") could free the
     * containers of the pieces still to come: they are held from the
     * first such piece on. */
    bool held = false;
    if (TQ_UNLIKELY(SvFLAGS(delim) & (SVs_GMG | SVf_ROK))) {
        Tarq_hold_values(mark, sp + 1);
        held = true;
    }
    STRLEN delimlen;
    (void)SvPV_const(delim, delimlen);
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);

    /* Presize the buffer from the pieces whose length is known without
     * running any code; the others grow it as they are appended. */
    /* (the delimiter's FETCH may have moved the stack) */
    SV **const pieces = TQ_stack_base + first_ix;
    if (items > 0) {
        STRLEN need = delimlen * (STRLEN)(items - 1) + (STRLEN)items;
        if (SvLEN(sv) < need) {
            for (SV **p = pieces; p < pieces + items; p++) {
                SV *piece = *p;
                if (!piece || !SvOK(piece) || SvGMAGICAL(piece) || SvAMAGIC(piece))
                    continue;
                if (SvPOK(piece))
                    need += SvCUR(piece);
                else if (SvIOK(piece))
                    need += S_digits(piece);
                else if (SvNOK(piece))
                    need += 24; /* the longest form of a number */
            }
            (void)SvGROW(sv, need + 1);
        }
    }

    Tarq_sv_setpvn(sv, "", 0);
    SvUTF8_off(sv);
    if (TQ_tainting && SvMAGICAL(sv)) {
        /* The taint mark is bit 0 of the length of the 't' magic. */
        if (MAGIC *mg = Tarq_mg_find(sv, 't'))
            mg->mg_len &= ~1;
    }

    if (items > 0) {
        if (!held && *pieces && (SvFLAGS(*pieces) & (SVs_GMG | SVf_ROK))) {
            Tarq_hold_values(pieces, pieces + items);
            held = true;
        }
        Tarq_sv_catsv_flags(sv, *pieces, SV_GMAGIC);
        /* A byte string piece after a byte string delimiter, with room
         * for both, is copied in at once: what appending each would do. */
        const U32 plain_mask = SVs_GMG | SVf_UTF8 | SVf_POK | SVf_ROK;
        const bool plain_delim = (SvFLAGS(delim) & plain_mask) == SVf_POK && delim != sv && !TQ_tainting;
        for (SSize_t i = 1; i < items; i++) {
            SV *const piece = TQ_stack_base[first_ix + i];
            if (plain_delim && piece && piece != sv && (SvFLAGS(piece) & plain_mask) == SVf_POK && !SvUTF8(sv)) {
                const STRLEN cur = SvCUR(sv), add = SvCUR(piece);
                if (cur + delimlen + add < SvLEN(sv)) {
                    char *d = SvPVX(sv) + cur;
                    memcpy(d, SvPVX_const(delim), delimlen);
                    memcpy(d + delimlen, SvPVX_const(piece), add);
                    d[delimlen + add] = '\0';
                    SvCUR_set(sv, cur + delimlen + add);
                    continue;
                }
            }
            if (TQ_UNLIKELY(!held && piece && (SvFLAGS(piece) & (SVs_GMG | SVf_ROK)))) {
                Tarq_hold_values(TQ_stack_base + first_ix + i, TQ_stack_base + first_ix + items);
                held = true;
            }
            if (delimlen)
                Tarq_sv_catsv_flags(sv, delim, SV_GMAGIC);
            Tarq_sv_catsv_flags(sv, piece, SV_GMAGIC);
        }
    }
    SvSETMAGIC(sv);
}

/* ------------------------------------------------------------ helpers */

namespace {

/* Warning categories used here. */
enum : U32 { warn_utf8 = 44 };

/* A value counts in characters when it is UTF-8 and the running
 * statement is not under the bytes pragma. */
inline bool S_do_utf8(const SV *sv)
{
    return SvUTF8(sv) && !(TQ_curcop && (TQ_curcop->hints & 0x8));
}

/* The decoder flags of the translators and the vector ops: strict when
 * malformed-UTF-8 warnings are on, accepting anything otherwise. */
inline U32 S_decode_flags() { return ckWARN(warn_utf8) ? 0 : 0x69; }

} // namespace

/* --------------------------------------------------------------- sprintf */

/* Formats sarg[1 .. len-1] by the format sarg[0] into sv.  The result is
 * UTF-8 when the format is (outside the bytes pragma); pieces may upgrade
 * it.  Runs set magic on sv.  Can die (magic, overloading, memory). */
void Tarq_do_sprintf(SV *sv, I32 len, SV **sarg)
{
    Tarq_do_sprintf_cached(sv, len, sarg, nullptr);
}

void Tarq_do_sprintf_cached(SV *sv, I32 len, SV **sarg, const fmt_cache *fmt)
{
    STRLEN patlen;
    const char *const pat = SvPV_const(*sarg, patlen);
    bool do_taint = false;
    SvUTF8_off(sv);
    if (S_do_utf8(*sarg))
        SvUTF8_on(sv);
    if (fmt) {
        Tarq_sv_setpvn(sv, "", 0);
        Tarq_sv_vcatpvfn_cached(sv, pat, patlen, sarg + 1, len - 1, fmt);
    } else {
        Tarq_sv_vsetpvfn(sv, pat, patlen, NULL, sarg + 1, len - 1, &do_taint);
    }
    SvSETMAGIC(sv);
    if (do_taint)
        S_taint_on(sv);
}

/* ------------------------------------------------------------------ vec */

/* Where element offset of a vector of size-bit elements lies: its first
 * byte, its bit position in that byte (widths below 8), and the bytes the
 * string needs to hold it.  The products are formed in size_t with their
 * overflow tested first; false when no string could be that long. */
static bool S_vec_place(UV offset, UV size, STRLEN *byteoff, unsigned *bitoff, STRLEN *need)
{
    constexpr STRLEN limit = SIZE_MAX - 16;
    if (size < 8) {
        const UV per = 8 / size;
        if (offset / per > limit)
            return false;
        *byteoff = (STRLEN)(offset / per);
        *bitoff = (unsigned)((offset % per) * size);
        *need = *byteoff + 1;
        return true;
    }
    const UV bytes = size / 8;
    if (bytes > limit || (bytes && offset > (limit - bytes) / bytes))
        return false;
    *byteoff = (STRLEN)(offset * bytes);
    *bitoff = 0;
    *need = *byteoff + (STRLEN)bytes;
    return true;
}

/* True when size is a valid element width: a power of two from 1 up. */
static inline bool S_vec_width_ok(IV size) { return size >= 1 && (size & (size - 1)) == 0; }

/* Reads element offset (size bits wide) of sv's string, as bytes.  A
 * negative offset reads 0; bytes beyond the end read as 0; widths above
 * 64 read 0.  A UTF-8 string is downgraded in place when it can be.  Dies
 * "Illegal number of bits in vec" for a bad width; can die in magic. */
UV Tarq_do_vecget(SV *sv, SSize_t offset, IV size)
{
    STRLEN srclen;
    const U8 *s = (const U8 *)SvPV_const(sv, srclen);
    if (offset < 0)
        return 0;
    if (!S_vec_width_ok(size))
        Tarq_croak("Illegal number of bits in vec");
    if (SvUTF8(sv)) {
        (void)Tarq_sv_utf8_downgrade(sv, true);
        s = (const U8 *)SvPV_nomg_const(sv, srclen);
    }
    STRLEN byteoff = 0, need = 0;
    unsigned bitoff = 0;
    if (!S_vec_place((UV)offset, (UV)size, &byteoff, &bitoff, &need) || size > 64)
        return 0;
    if (size < 8)
        return need <= srclen ? (UV)((s[byteoff] >> bitoff) & ((1u << size) - 1)) : 0;
    /* Most significant byte first; the bytes past the end count as 0. */
    UV retnum = 0;
    const STRLEN bytes = (STRLEN)size / 8;
    for (STRLEN i = 0; i < bytes; i++) {
        retnum <<= 8;
        if (byteoff + i < srclen)
            retnum |= s[byteoff + i];
    }
    return retnum;
}

/* Stores the proxy's own value into the element its target, offset and
 * width name, growing the string with zero bytes as needed.  The target
 * becomes a plain byte string.  Dies for a negative offset or a bad
 * width, with "Out of memory!" for an offset no string can reach; can die
 * in magic. */
void Tarq_do_vecset(SV *sv)
{
    SV *const targ = LvTARG(sv);
    if (!targ)
        return;
    STRLEN targlen;
    U8 *s = (U8 *)SvPV_force_flags(targ, targlen, SV_GMAGIC);
    if (SvUTF8(targ)) {
        (void)Tarq_sv_utf8_downgrade(targ, true);
        s = (U8 *)SvPVX(targ);
        targlen = SvCUR(targ);
    }
    (void)SvPOK_only(targ);
    const UV lval = SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, 0);
    const SSize_t offset = (SSize_t)LvTARGOFF(sv);
    const IV size = (IV)LvTARGLEN(sv);
    if (offset < 0)
        Tarq_croak("Negative offset to vec in lvalue context");
    if (!S_vec_width_ok(size))
        Tarq_croak("Illegal number of bits in vec");
    STRLEN byteoff = 0, need = 0;
    unsigned bitoff = 0;
    if (!S_vec_place((UV)offset, (UV)size, &byteoff, &bitoff, &need))
        (void)Tarq_croak_nomem(false);
    if (need > targlen) {
        s = (U8 *)SvGROW(targ, need + 1);
        memset(s + targlen, 0, need + 1 - targlen);
        SvCUR_set(targ, need);
    }
    if (size < 8) {
        const unsigned mask = (1u << size) - 1;
        s[byteoff] = (U8)((s[byteoff] & ~(mask << bitoff)) | ((lval & mask) << bitoff));
    } else if (size <= 64) {
        const STRLEN bytes = (STRLEN)size / 8;
        for (STRLEN i = 0; i < bytes; i++)
            s[byteoff + i] = (U8)(lval >> (8 * (bytes - 1 - i)));
    }
    SvSETMAGIC(targ);
}

/* The 'v' magic of vec's lvalue proxies: reading fetches the element,
 * assigning stores it. */
int Tarq_magic_getvec(SV *sv, MAGIC *mg)
{
    (void)mg;
    SV *const lsv = LvTARG(sv);
    if (!lsv) {
        SvOK_off(sv);
        return 0;
    }
    Tarq_sv_setuv(sv, Tarq_do_vecget(lsv, (SSize_t)LvTARGOFF(sv), (IV)LvTARGLEN(sv)));
    return 0;
}

int Tarq_magic_setvec(SV *sv, MAGIC *mg)
{
    (void)mg;
    Tarq_do_vecset(sv);
    return 0;
}

/* ---------------------------------------------------------- chop, chomp */

/* A value chop or chomp may change: a shared string is made private
 * first; dies for a read-only one. */
static void S_chop_writable(SV *sv)
{
    if (SvREADONLY(sv)) {
        if (SvFAKE(sv))
            Tarq_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Tarq_croak("%s", TQ_no_modify);
    }
    if (TQ_encoding && !SvUTF8(sv))
        (void)Tarq_sv_recode_to_utf8(sv, TQ_encoding);
}

/* Removes the last character of sv (each element of an array, each value
 * of a hash) and sets astr to it.  Runs get and set magic of sv.  Dies for
 * a read-only value. */
void Tarq_do_chop(SV *astr, SV *sv)
{
    if (SvTYPE(sv) == SVt_PVAV) {
        AV *const av = (AV *)sv;
        const SSize_t max = AvFILL(av);
        for (SSize_t i = 0; i <= max; i++) {
            SV **const svp = Tarq_av_fetch(av, i, 0);
            if (svp && *svp != &TQ_sv_undef)
                Tarq_do_chop(astr, *svp);
        }
        return;
    }
    if (SvTYPE(sv) == SVt_PVHV) {
        HV *const hv = (HV *)sv;
        (void)Tarq_hv_iterinit(hv);
        while (HE *const entry = Tarq_hv_iternext(hv))
            Tarq_do_chop(astr, Tarq_hv_iterval(hv, entry));
        return;
    }
    S_chop_writable(sv);
    STRLEN len;
    char *s = SvPV(sv, len);
    if (len && !SvPOK(sv))
        s = SvPV_force_nomg(sv, len);
    if (!len) {
        sv_setpvs(astr, "");
    } else if (S_do_utf8(sv)) {
        char *const start = s, *const send = s + len;
        s = send - 1;
        while (s > start && UTF8_IS_CONTINUATION(*s))
            s--;
        if (Tarq_is_utf8_string((const U8 *)s, (STRLEN)(send - s))) {
            Tarq_sv_setpvn(astr, s, (STRLEN)(send - s));
            *s = '\0';
            SvCUR_set(sv, (STRLEN)(s - start));
            SvNIOK_off(sv);
            SvUTF8_on(astr);
        }
    } else {
        Tarq_sv_setpvn(astr, s + len - 1, 1);
        s[len - 1] = '\0';
        SvCUR_set(sv, len - 1);
        SvUTF8_off(sv);
        SvNIOK_off(sv);
    }
    SvSETMAGIC(sv);
}

/* Removes a trailing record separator ($/) from sv (each element of an
 * array, each value of a hash) and returns the number of characters
 * removed.  Whole-file and fixed-record modes remove nothing; paragraph
 * mode removes every trailing newline.  Dies for a read-only value; can
 * die in magic. */
I32 Tarq_do_chomp(SV *sv)
{
    SV *const rs = TQ_rs;
    if (!rs || !SvOK(rs) || (SvROK(rs) && SvIV(SvRV(rs)) > 0))
        return 0;
    I32 count = 0;
    if (SvTYPE(sv) == SVt_PVAV) {
        AV *const av = (AV *)sv;
        const SSize_t max = AvFILL(av);
        for (SSize_t i = 0; i <= max; i++) {
            SV **const svp = Tarq_av_fetch(av, i, 0);
            if (svp && *svp != &TQ_sv_undef)
                count += Tarq_do_chomp(*svp);
        }
        return count;
    }
    if (SvTYPE(sv) == SVt_PVHV) {
        HV *const hv = (HV *)sv;
        (void)Tarq_hv_iterinit(hv);
        while (HE *const entry = Tarq_hv_iternext(hv))
            count += Tarq_do_chomp(Tarq_hv_iterval(hv, entry));
        return count;
    }
    S_chop_writable(sv);
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    if (!len)
        return 0;
    if (SvPOK(rs) && SvCUR(rs) == 0) {
        /* Paragraph mode. */
        if (s[len - 1] != '\n')
            return 0;
        while (len && s[len - 1] == '\n') {
            len--;
            count++;
        }
    } else {
        STRLEN rslen;
        const char *rsptr = SvPV_const(rs, rslen);
        STRLEN rs_charlen = SvUTF8(rs) ? Tarq_sv_len_utf8(rs) : rslen;
        U8 *temp = NULL;
        if (SvUTF8(rs) != SvUTF8(sv)) {
            if (SvUTF8(rs)) {
                /* A byte value can only end in a separator that has no
                 * character above 0xFF. */
                bool is_utf8 = true;
                temp = Tarq_bytes_from_utf8((const U8 *)rsptr, &rslen, &is_utf8);
                if (is_utf8)
                    return 0;
                rsptr = (const char *)temp;
            } else if (TQ_encoding) {
                SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags(rsptr, rslen, 0));
                (void)Tarq_sv_recode_to_utf8(copy, TQ_encoding);
                rsptr = SvPV_const(copy, rslen);
                rs_charlen = SvUTF8(copy) ? Tarq_sv_len_utf8(copy) : rslen;
            } else {
                temp = Tarq_bytes_to_utf8((const U8 *)rsptr, &rslen);
                rsptr = (const char *)temp;
            }
        }
        bool match;
        if (rslen == 1) {
            match = s[len - 1] == *rsptr;
            rs_charlen = 1;
        } else {
            match = rslen && len >= rslen && memcmp(s + len - rslen, rsptr, rslen) == 0;
        }
        if (temp)
            Safefree(temp);
        if (!match)
            return 0;
        len -= rslen;
        count = (I32)rs_charlen;
    }
    STRLEN n;
    char *const w = SvPV_force_nomg(sv, n);
    w[len] = '\0';
    SvCUR_set(sv, len);
    SvNIOK_off(sv);
    SvSETMAGIC(sv);
    return count;
}

/* ------------------------------------------------------ string bitwise */

/* The string forms of &, | and ^ (op types bit_and, bit_xor, bit_or) of
 * left and right into sv, which may be left itself (the assignment
 * forms).  Bytes combine byte by byte; when either side is in character
 * mode both are taken as characters and their code points combine.  For
 * | and ^ the rest of the longer operand is kept.  Runs no magic on the
 * operands (the op ran it).  Can die (read-only target, memory). */
void Tarq_do_vop(I32 optype, SV *sv, SV *left, SV *right)
{
    if (sv == right && sv != left)
        right = Tarq_sv_mortalcopy(right);
    if (sv != left || (optype != OP_BIT_AND && !SvOK(sv) && !SvGMAGICAL(sv)))
        sv_setpvs(sv, "");
    STRLEN leftlen, rightlen;
    const char *lc = SvPV_nomg_const(left, leftlen);
    const char *rc = SvPV_nomg_const(right, rightlen);
    const bool lutf = S_do_utf8(left), rutf = S_do_utf8(right);
    if (lutf != rutf) {
        /* Take the byte side as characters too. */
        SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags(lutf ? rc : lc, lutf ? rightlen : leftlen, 0));
        (void)Tarq_sv_utf8_upgrade_flags_grow(copy, 0, 0);
        if (lutf)
            rc = SvPV_nomg_const(copy, rightlen);
        else
            lc = SvPV_nomg_const(copy, leftlen);
    }
    const STRLEN len = leftlen < rightlen ? leftlen : rightlen;

    if (lutf || rutf) {
        if (optype != OP_BIT_AND && optype != OP_BIT_OR && optype != OP_BIT_XOR)
            Tarq_croak("panic: do_vop called for op %u (%s)", (unsigned)optype, (optype >= 0 && optype < TQ_maxo ? TQ_op_name[optype] : "?"));
        /* Each combined character is no longer than the longer of its two
         * sources, so left + right + 1 bytes always suffice (the longer
         * operand alone does not: "\x{7FF}a" ^ "a\x{7FF}" needs four).  The
         * buffer is a mortal so that a fatal warning leaks nothing. */
        const STRLEN cap = optype == OP_BIT_AND ? len + 1 : leftlen + rightlen + 1;
        SV *const buf = Tarq_sv_2mortal(Tarq_newSVpvn_flags("", 0, 0));
        U8 *const dbuf = (U8 *)SvGROW(buf, cap + UTF8_MAXBYTES);
        U8 *d = dbuf;
        const U8 *l = (const U8 *)lc, *const lend = l + leftlen;
        const U8 *r = (const U8 *)rc, *const rend = r + rightlen;
        while (l < lend && r < rend) {
            STRLEN ulen;
            const UV lv = Tarq_utf8n_to_uvuni(l, (STRLEN)(lend - l), &ulen, 0x69);
            l += ulen ? ulen : 1;
            const UV rv = Tarq_utf8n_to_uvuni(r, (STRLEN)(rend - r), &ulen, 0x69);
            r += ulen ? ulen : 1;
            const UV v = optype == OP_BIT_AND ? lv & rv : optype == OP_BIT_OR ? lv | rv : lv ^ rv;
            d = Tarq_uvuni_to_utf8_flags(d, v, UNI_ACCEPT_SURROGATE | UNI_ACCEPT_FDD0 | UNI_ACCEPT_FFFF |
                                                   UNI_ACCEPT_SUPER);
        }
        if (optype != OP_BIT_AND) {
            const U8 *tail = l < lend ? l : r;
            const STRLEN tlen = l < lend ? (STRLEN)(lend - l) : (STRLEN)(rend - r);
            memcpy(d, tail, tlen);
            d += tlen;
        }
        Tarq_sv_setpvn(sv, (const char *)dbuf, (STRLEN)(d - dbuf));
        (void)SvPOK_only(sv);
        SvUTF8_on(sv);
    } else {
        const STRLEN outlen = optype == OP_BIT_AND ? len : (leftlen > rightlen ? leftlen : rightlen);
        const U8 *const l = (const U8 *)lc, *const r = (const U8 *)rc;
        U8 *d;
        if (sv == left) {
            /* In place: the left operand's bytes are the output's. */
            STRLEN cur;
            (void)SvPV_force_nomg(sv, cur);
            d = (U8 *)SvGROW(sv, outlen + 1);
            const U8 *const ls = d;
            const U8 *const rs = right == left ? d : r;
            if (optype == OP_BIT_AND)
                for (STRLEN i = 0; i < len; i++)
                    d[i] = ls[i] & rs[i];
            else if (optype == OP_BIT_OR)
                for (STRLEN i = 0; i < len; i++)
                    d[i] = ls[i] | rs[i];
            else
                for (STRLEN i = 0; i < len; i++)
                    d[i] = ls[i] ^ rs[i];
            if (outlen > len && rightlen > leftlen)
                memcpy(d + len, rs + len, outlen - len);
        } else {
            d = (U8 *)SvGROW(sv, outlen + 1);
            if (optype == OP_BIT_AND)
                for (STRLEN i = 0; i < len; i++)
                    d[i] = l[i] & r[i];
            else if (optype == OP_BIT_OR)
                for (STRLEN i = 0; i < len; i++)
                    d[i] = l[i] | r[i];
            else
                for (STRLEN i = 0; i < len; i++)
                    d[i] = l[i] ^ r[i];
            if (outlen > len)
                memcpy(d + len, (leftlen > rightlen ? l : r) + len, outlen - len);
        }
        d[outlen] = '\0';
        SvCUR_set(sv, outlen);
        (void)SvPOK_only(sv);
    }
    if (TQ_tainted)
        S_taint_on(sv);
}

/* ------------------------------------------------------ transliteration */

/* The translators work on the target's buffer.  A byte target is changed
 * in place (no byte ever becomes more than one).  A UTF-8 target is
 * written into a separate buffer held by a mortal (so that a fatal
 * malformation warning in the middle leaks nothing) and stored back at
 * the end: the output of a character may then be longer than the
 * character whatever the table says, and no write can pass the end. */
namespace {

/* The byte table of the running trans op; dies when it has none. */
const short *S_trans_tbl(const char *name, int line)
{
    const short *const tbl = (const short *)cPVOPx(TQ_op)->pv;
    if (!tbl)
        Tarq_croak("panic: %s line %d", name, line);
    return tbl;
}

/* A growable output buffer for UTF-8 results. */
struct trans_out {
    SV *buf;
    U8 *d;
    /* Room for one more character of up to UTF8_MAXBYTES bytes. */
    void room()
    {
        const STRLEN used = (STRLEN)(d - (U8 *)SvPVX(buf));
        if (SvLEN(buf) - used < UTF8_MAXBYTES + 1)
            d = (U8 *)SvGROW(buf, used + used / 2 + UTF8_MAXBYTES + 16) + used;
    }
    void put(UV c)
    {
        room();
        d = Tarq_uvuni_to_utf8_flags(d, c, 0);
    }
    void copy(const U8 *s, STRLEN n)
    {
        room();
        memcpy(d, s, n);
        d += n;
    }
};

trans_out S_out_start(STRLEN len)
{
    SV *const buf = Tarq_sv_2mortal(Tarq_newSVpvn_flags("", 0, 0));
    trans_out out{buf, (U8 *)SvGROW(buf, 2 * len + UTF8_MAXBYTES + 1)};
    return out;
}

/* Stores the finished UTF-8 output into sv. */
void S_out_finish(SV *sv, const trans_out &out)
{
    Tarq_sv_setpvn(sv, SvPVX(out.buf), (STRLEN)(out.d - (U8 *)SvPVX(out.buf)));
    SvUTF8_on(sv);
}

/* Decodes one character of a UTF-8 target; *len gets its length (at
 * least 1, so a malformation is stepped over). */
inline UV S_trans_decode(const U8 *s, const U8 *send, STRLEN *len)
{
    const UV c = Tarq_utf8n_to_uvuni(s, (STRLEN)(send - s), len, S_decode_flags());
    if (!*len || *len > (STRLEN)(send - s))
        *len = 1;
    return c;
}

} // namespace

/* Strings at least this long are translated through byte tables made
 * for the call (the making costs about as much as this many bytes). */
constexpr STRLEN trans_table_min = 256;

/* The number of bytes equal to c among n from s, counted in blocks the
 * compiler can do many bytes at a time. */
static size_t S_count_byte(const U8 *s, size_t n, U8 c)
{
    size_t total = 0;
    while (n) {
        const size_t blk = n < 4096 ? n : 4096;
        unsigned k = 0;
        for (size_t i = 0; i < blk; i++)
            k += s[i] == c;
        total += k;
        s += blk;
        n -= blk;
    }
    return total;
}

/* tr with a byte table that replaces and neither deletes, squeezes nor
 * complements. */
static I32 S_do_trans_simple(SV *sv)
{
    const short *const tbl = S_trans_tbl("do_trans_simple", 43);
    STRLEN len;
    U8 *s = (U8 *)SvPV(sv, len);
    U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv) && len >= trans_table_min) {
        /* each byte's replacement (itself when unmapped) and whether it
         * counts, so the loop does not branch */
        U8 to[256], hit[256];
        for (int c = 0; c < 256; c++) {
            hit[c] = tbl[c] >= 0;
            to[c] = hit[c] ? (U8)tbl[c] : (U8)c;
        }
        size_t n = 0;
        if ((TQ_op->flags & OPf_WANT) == OPf_WANT_VOID) {
            /* nobody reads the count: eight bytes a round, not counted */
            for (; send - s >= 8; s += 8) {
                const U8 c0 = s[0], c1 = s[1], c2 = s[2], c3 = s[3], c4 = s[4], c5 = s[5], c6 = s[6], c7 = s[7];
                s[0] = to[c0], s[1] = to[c1], s[2] = to[c2], s[3] = to[c3];
                s[4] = to[c4], s[5] = to[c5], s[6] = to[c6], s[7] = to[c7];
            }
        }
        for (; s < send; s++) {
            const U8 c = *s;
            *s = to[c];
            n += hit[c];
        }
        SvSETMAGIC(sv);
        return (I32)n;
    }
    if (!SvUTF8(sv)) {
        for (; s < send; s++) {
            const short ch = tbl[*s];
            if (ch >= 0) {
                *s = (U8)ch;
                matches++;
            }
        }
        SvSETMAGIC(sv);
        return matches;
    }
    trans_out out = S_out_start(len);
    while (s < send) {
        STRLEN ulen;
        const UV c = S_trans_decode(s, send, &ulen);
        if (c < 0x100 && tbl[c] >= 0) {
            out.put((UV)tbl[c]);
            matches++;
        } else {
            out.copy(s, ulen);
        }
        s += ulen;
    }
    S_out_finish(sv, out);
    SvSETMAGIC(sv);
    return matches;
}

/* tr that only counts, with a byte table.  Never writes. */
static I32 S_do_trans_count(SV *sv)
{
    const short *const tbl = S_trans_tbl("do_trans_count", 112);
    STRLEN len;
    const U8 *s = (const U8 *)SvPV_const(sv, len);
    const U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        if (len >= trans_table_min) {
            /* one byte counted (tr/a//) is compared many bytes at a time */
            int counted = 0, which = 0;
            for (int c = 0; c < 256 && counted < 2; c++)
                if (tbl[c] >= 0) {
                    counted++;
                    which = c;
                }
            if (counted == 1)
                return (I32)S_count_byte(s, len, (U8)which);
        }
        for (; s < send; s++)
            matches += tbl[*s] >= 0;
        return matches;
    }
    const bool complement = TQ_op->private_ & OPpTRANS_COMPLEMENT;
    while (s < send) {
        STRLEN ulen;
        const UV c = S_trans_decode(s, send, &ulen);
        if (c < 0x100)
            matches += tbl[c] >= 0;
        else
            matches += complement;
        s += ulen;
    }
    return matches;
}

/* tr with a byte table that deletes, squeezes or complements. */
static I32 S_do_trans_complex(SV *sv)
{
    const short *const tbl = S_trans_tbl("do_trans_complex", 150);
    const U8 priv = TQ_op->private_;
    STRLEN len;
    U8 *s = (U8 *)SvPV(sv, len);
    U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        U8 *const dstart = s;
        U8 *d = s;
        if (priv & OPpTRANS_SQUASH) {
            const U8 *p = NULL; /* the last replacement byte written */
            for (; s < send; s++) {
                const short ch = tbl[*s];
                if (ch >= 0) {
                    matches++;
                    if (p && p == d - 1 && *p == (U8)ch)
                        continue;
                    *d = (U8)ch;
                    p = d++;
                } else if (ch == -1) {
                    *d++ = *s;
                } else if (ch == -2) {
                    matches++;
                }
            }
        } else {
            for (; s < send; s++) {
                const short ch = tbl[*s];
                if (ch >= 0) {
                    matches++;
                    *d++ = (U8)ch;
                } else if (ch == -1) {
                    *d++ = *s;
                } else if (ch == -2) {
                    matches++;
                }
            }
        }
        *d = '\0';
        SvCUR_set(sv, (STRLEN)(d - dstart));
        SvSETMAGIC(sv);
        return matches;
    }
    const bool complement = priv & OPpTRANS_COMPLEMENT, del = priv & OPpTRANS_DELETE;
    const STRLEN rlen = complement && !del ? (STRLEN)tbl[256] : 0;
    /* The tail entry for a code point above 0xFF (complement only). */
    auto tail = [tbl, rlen](UV c) -> UV {
        return c - 0x100 < rlen ? (UV)tbl[c - 0x100 + 257] : (UV)tbl[256 + rlen];
    };
    trans_out out = S_out_start(len);
    constexpr UV none = 0xFEEDFACE;
    UV pch = none;
    const bool squash = priv & OPpTRANS_SQUASH;
    while (s < send) {
        STRLEN ulen;
        const UV c = S_trans_decode(s, send, &ulen);
        if (c > 0xFF) {
            if (!complement) {
                out.copy(s, ulen);
                pch = none;
            } else {
                matches++;
                /* (a deleted character does not end a run: the
                 * replacements around it become neighbours, as in a byte
                 * string and through a mapping table) */
                if (!del) {
                    const UV ch = squash && rlen == 0 ? c : tail(c);
                    if (!squash || ch != pch)
                        out.put(ch);
                    pch = ch;
                }
            }
        } else {
            const short ch = tbl[c];
            if (ch >= 0) {
                matches++;
                if (!squash || (UV)ch != pch)
                    out.put((UV)ch);
                pch = (UV)ch;
            } else if (ch == -1) {
                out.copy(s, ulen);
                pch = none;
            } else if (ch == -2) {
                matches++;
            }
        }
        s += ulen;
    }
    S_out_finish(sv, out);
    SvSETMAGIC(sv);
    return matches;
}

namespace {

/* The mapping table of a trans op on characters: the swash reference and
 * its NONE and FINAL entries. */
struct trans_map {
    SV *rv;
    UV none;
    UV final;
    bool has_final;
};

UV S_hv_uv(HV *hv, const char *key, I32 klen, bool *found)
{
    SV **const svp = Tarq_hv_fetch(hv, key, klen, 0);
    *found = svp && *svp;
    if (!*found)
        return 0;
    return SvIOK(*svp) ? SvUVX(*svp) : Tarq_sv_2uv_flags(*svp, SV_GMAGIC);
}

trans_map S_trans_map(bool want_final)
{
    trans_map m{cSVOPx_sv(TQ_op), 0x7FFFFFFF, 0, false};
    if (!m.rv || !SvROK(m.rv) || SvTYPE(SvRV(m.rv)) != SVt_PVHV)
        Tarq_croak("panic: do_trans without a mapping table");
    HV *const hv = (HV *)SvRV(m.rv);
    bool found;
    const UV none = S_hv_uv(hv, "NONE", 4, &found);
    if (found)
        m.none = none;
    if (want_final)
        m.final = S_hv_uv(hv, "FINAL", 5, &m.has_final);
    return m;
}

/* The target's characters: its own buffer when it is UTF-8 or plain
 * ASCII, else a mortal UTF-8 copy.  *upgraded says whether a copy was
 * made. */
const U8 *S_trans_chars(SV *sv, STRLEN *len, bool constret, bool *upgraded)
{
    const U8 *s = constret ? (const U8 *)SvPV_const(sv, *len) : (const U8 *)SvPV(sv, *len);
    *upgraded = false;
    if (!SvUTF8(sv) && !Tarq_is_ascii_string(s, *len)) {
        SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags((const char *)s, *len, 0));
        (void)Tarq_sv_utf8_upgrade_flags_grow(copy, 0, 0);
        s = (const U8 *)SvPV_nomg_const(copy, *len);
        *upgraded = true;
    }
    return s;
}

} // namespace

/* tr through a mapping table that replaces and neither deletes, squeezes
 * nor complements. */
static I32 S_do_trans_simple_utf8(SV *sv)
{
    const trans_map m = S_trans_map(true);
    STRLEN len;
    bool upgraded;
    const U8 *s = S_trans_chars(sv, &len, false, &upgraded);
    const U8 *const send = s + len;
    trans_out out = S_out_start(len);
    I32 matches = 0;
    while (s < send) {
        const STRLEN ulen = UTF8SKIP(s) <= (STRLEN)(send - s) ? UTF8SKIP(s) : (STRLEN)(send - s);
        const UV uv = Tarq_swash_fetch(m.rv, s, true);
        if (uv < m.none) {
            out.put(uv);
            matches++;
        } else if (uv == m.none) {
            out.copy(s, ulen);
        } else if (uv == m.none + 1) {
            out.put(m.final);
            matches++;
        }
        s += ulen;
    }
    S_out_finish(sv, out);
    SvSETMAGIC(sv);
    return matches;
}

/* tr through a mapping table that only counts.  Never writes. */
static I32 S_do_trans_count_utf8(SV *sv)
{
    const trans_map m = S_trans_map(false);
    STRLEN len;
    bool upgraded;
    const U8 *s = S_trans_chars(sv, &len, true, &upgraded);
    const U8 *const send = s + len;
    I32 matches = 0;
    while (s < send) {
        const UV uv = Tarq_swash_fetch(m.rv, s, true);
        if (uv < m.none || uv == m.none + 1)
            matches++;
        s += UTF8SKIP(s) <= (STRLEN)(send - s) ? UTF8SKIP(s) : (STRLEN)(send - s);
    }
    return matches;
}

/* tr through a mapping table that deletes, squeezes or complements. */
static I32 S_do_trans_complex_utf8(SV *sv)
{
    const trans_map m = S_trans_map(true);
    const U8 priv = TQ_op->private_;
    const bool squash = priv & OPpTRANS_SQUASH, del = priv & OPpTRANS_DELETE;
    STRLEN len;
    bool upgraded;
    const U8 *s = S_trans_chars(sv, &len, false, &upgraded);
    const U8 *const send = s + len;
    trans_out out = S_out_start(len);
    I32 matches = 0;
    constexpr UV none = 0xFEEDFACE;
    UV pch = none;
    while (s < send) {
        const STRLEN ulen = UTF8SKIP(s) <= (STRLEN)(send - s) ? UTF8SKIP(s) : (STRLEN)(send - s);
        const UV uv = Tarq_swash_fetch(m.rv, s, true);
        if (!squash) {
            if (uv < m.none) {
                matches++;
                out.put(uv);
            } else if (uv == m.none) {
                out.copy(s, ulen);
            } else {
                matches++;
                if (uv == m.none + 1 && !del)
                    out.put(m.final);
            }
        } else if (uv < m.none) {
            matches++;
            if (uv != pch)
                out.put(uv);
            pch = uv;
        } else if (uv == m.none) {
            out.copy(s, ulen);
            pch = none;
        } else {
            matches++;
            if (!del && uv == m.none + 1) {
                if (m.has_final) {
                    if (m.final != pch)
                        out.put(m.final);
                    pch = m.final;
                } else {
                    STRLEN clen;
                    const UV c = S_trans_decode(s, send, &clen);
                    if (c != pch)
                        out.copy(s, ulen);
                    pch = c;
                }
            }
        }
        s += ulen;
    }
    S_out_finish(sv, out);
    SvSETMAGIC(sv);
    return matches;
}

/* Transliterates sv by the running trans op (TQ_op) and returns the
 * number of characters its search list matched.  Dies for a read-only
 * target unless the op only counts; can die in magic. */
I32 Tarq_do_trans(SV *sv)
{
    const U8 priv = TQ_op->private_;
    if (SvREADONLY(sv) && !(priv & OPpTRANS_IDENTICAL)) {
        if (!SvFAKE(sv))
            Tarq_croak("%s", TQ_no_modify);
        Tarq_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Tarq_croak("%s", TQ_no_modify);
    }
    STRLEN len;
    if (SvPOK(sv))
        len = SvCUR(sv);
    else
        (void)Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC | SV_CONST_RETURN);
    if (!len)
        return 0;
    if (!(priv & OPpTRANS_IDENTICAL)) {
        if (!SvPOKp(sv) || !SV_PV_FORCE_FAST(sv))
            (void)Tarq_sv_pvn_force_flags(sv, &len, SV_GMAGIC);
        SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK | SVp_SCREAM |
                              SVf_IVisUV);
        SvFLAGS(sv) |= SVf_POK | SVp_POK;
    }
    const U8 kind = priv & (OPpTRANS_IDENTICAL | OPpTRANS_SQUASH | OPpTRANS_COMPLEMENT | OPpTRANS_DELETE);
    const bool utf = priv & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF);
    if (kind == 0)
        return utf ? S_do_trans_simple_utf8(sv) : S_do_trans_simple(sv);
    if (kind == OPpTRANS_IDENTICAL || kind == (OPpTRANS_IDENTICAL | OPpTRANS_COMPLEMENT))
        return utf ? S_do_trans_count_utf8(sv) : S_do_trans_count(sv);
    return utf ? S_do_trans_complex_utf8(sv) : S_do_trans_complex(sv);
}
