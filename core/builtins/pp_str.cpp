/* The op functions of the scalar string built-ins: length, substr, vec,
 * index and rindex, sprintf, ord, chr, crypt, quotemeta, the case
 * mappings (uc, lc, ucfirst, lcfirst), and the ops that change one value
 * in place: chop, chomp, undef, study, tr, decrement and the post
 * increment and decrement.
 *
 * A string counts in characters when it is UTF-8 and the statement is not
 * under the bytes pragma ("character mode"); positions and lengths given
 * by the program and returned to it are then in characters, converted to
 * bytes through the value model's position cache.  Each op leaves its
 * result in its pad target unless it says otherwise; lvalue forms of
 * substr and vec return proxies (PVLV values with 'x' or 'v' magic) whose
 * reads and assignments reach the string they name.
 *
 * Case mapping chooses one of four regimes: UTF-8 (through the Unicode
 * case tables), the locale's toupper/tolower (results tainted), Latin-1
 * (under the Unicode-strings feature) or plain ASCII. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "pp.h"
#include "hv_inline.h"
#include "sv_internal.h"
#include "sv_printf.h"

#include <array>
#include <cctype>
#include <cstring>
#include <crypt.h>

namespace {

/* Warning categories used here. */
enum : U32 { warn_misc = 12, warn_substr = 27, warn_uninitialized = 41 };

/* Statement hint bits. */
constexpr U32 hint_locale = 0x4, hint_bytes = 0x8, hint_arybase = 0x10, hint_uni_strings = 0x800;

inline U32 S_hints() { return TQ_curcop ? TQ_curcop->hints : 0; }

/* Character mode of a value. */
inline bool S_do_utf8(const SV *sv) { return SvUTF8(sv) && !(S_hints() & hint_bytes); }

/* The array base $[ of the running statement, read from its hints. */
IV S_arybase()
{
    // The hint bit is tested first, so statements that never set $[ skip the hash lookup and get
    // 0. A placeholder entry counts as no entry.
    const COP *const cop = TQ_curcop;
    if (!cop || !(cop->hints & hint_arybase))
        return 0;
    SV *const base = Tarq_refcounted_he_fetch(cop->hints_hash, NULL, "$[", 2, 0, 0);
    if (!base || base == &TQ_sv_placeholder)
        return 0;
    return SvIOK(base) ? SvIVX(base) : SvIV(base);
}

/* The integer of an operand, with whether it is an unsigned value above
 * the signed range (clamped to IV_MAX, which every use treats alike). */
inline IV S_iv_arg(SV *sv, bool *huge)
{
    // SvIV runs before the flags are read, so the flags tested next describe the converted value,
    // and get magic is not run again by them. An operand of IV_MAX + 1 held as unsigned comes back
    // as IV_MAX with *huge set.
    const IV iv = SvIV(sv);
    *huge = SvIOK(sv) && SvIsUV(sv) && SvUVX(sv) > (UV)IV_MAX;
    return *huge ? IV_MAX : iv;
}

/* Replaces the top of the stack by targ after its set magic. */
inline OP *S_set_top(SV *targ)
{
    SvSETMAGIC(targ);
    *TQ_stack_sp = targ;
    return TQ_op->next;
}

/* The string of an operand that may be undefined: the empty string after
 * the uninitialized-value warning. */
const U8 *S_string_or_empty(SV *sv, STRLEN *len)
{
    // This neither runs get magic nor expects it to be pending: S_uc_lc and S_ucfirst call
    // SvGETMAGIC first, so that SvOK sees the fetched value and a FETCH runs once per op. In the
    // undefined case the returned literal is constant and must not be written to.
    if (SvOK(sv))
        return (const U8 *)SvPV_nomg_const(sv, *len);
    if (ckWARN(warn_uninitialized))
        Tarq_report_uninit(sv);
    *len = 0;
    return (const U8 *)"";
}

} // namespace

/* --------------------------------------------------------------- length */

OP *Tarq_pp_length(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    if ((SvFLAGS(sv) & (SVf_POK | SVs_GMG | SVf_UTF8)) == SVf_POK) {
        Tarq_sv_setiv(targ, (IV)SvCUR(sv));
    } else if (SvGMAGICAL(sv) || SvAMAGIC(sv)) {
        STRLEN len;
        // The string is fetched once and measured from the returned bytes, because asking the
        // value for its length again could run FETCH or the overloaded conversion a second time.
        // SV_UNDEF_RETURNS_NULL keeps undef apart from the empty string: the first gives undef,
        // the second 0.
        const char *const p = Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC | SV_CONST_RETURN | SV_UNDEF_RETURNS_NULL);
        if (!p)
            Tarq_sv_setsv_flags(targ, &TQ_sv_undef, 0);
        else if (S_do_utf8(sv))
            Tarq_sv_setiv(targ, (IV)Tarq_utf8_length((const U8 *)p, (const U8 *)p + len));
        else
            Tarq_sv_setiv(targ, (IV)len);
    } else if (SvOK(sv)) {
        Tarq_sv_setiv(targ, (IV)(S_do_utf8(sv) ? Tarq_sv_len_utf8(sv) : Tarq_sv_len(sv)));
    } else {
        // The length of undef is undef, not 0, and gives no warning here.
        Tarq_sv_setsv_flags(targ, &TQ_sv_undef, 0);
    }
    return S_set_top(targ);
}

/* --------------------------------------------------------------- substr */

/* A substr range from a position and an optional length on a string of
 * curlen units: false when it lies outside the string. */
static bool S_substr_range(IV pos, bool pos_huge, bool have_len, IV len, IV arybase, IV curlen, IV *startp,
                           IV *lenp)
{
    // Positions are first made relative to 0. At or above the array base, the base is subtracted;
    // a negative position counts back from the end. With base 0 and "abcdef" (curlen 6), position
    // -2 becomes 4, and without a length the range is start 4, length 2.
    if (pos >= arybase || (pos_huge && arybase < 0)) {
        // Subtracting a negative base adds to pos, so a position within that distance of IV_MAX is
        // refused before the subtraction could overflow.
        if (arybase < 0 && pos > IV_MAX + arybase)
            return false;
        pos -= arybase;
    } else if (pos > 0) {
        // Reached only with an array base above pos: a positive position below the base names
        // nothing, while position 0 stands for the end of the string.
        return false;
    } else if (pos == 0) {
        pos = curlen;
    } else {
        pos += curlen;
    }
    // A position equal to curlen is allowed and gives an empty range at the end, which lets an
    // lvalue or replacement append. Only positions beyond it are outside.
    if (pos > curlen)
        return false;
    IV end;
    // The end is worked out while pos may still be negative, so that the part before the string
    // uses up length. With curlen 6, position -8 and length 4, pos is -2, end is 2, and the result
    // is start 0, length 2. The non-negative case compares len with curlen - pos instead of adding
    // first, as pos + len could overflow for a length near IV_MAX.
    if (!have_len)
        end = curlen;
    else if (len < 0)
        end = curlen + len;
    else if (pos < 0)
        end = pos + len;
    else
        end = len > curlen - pos ? curlen : pos + len;
    // An end before the string is an error only when the start is before it too: curlen 6,
    // position -8, length 1 gives pos -2 and end -1, so false. With position 2 and length -10 the
    // end is -4, is raised to 0 and then to pos, and the range is empty at 2.
    if (end < 0) {
        if (pos < 0)
            return false;
        end = 0;
    }
    if (pos < 0)
        pos = 0;
    if (end < pos)
        end = pos;
    if (end > curlen)
        end = curlen;
    *startp = pos;
    *lenp = end - pos;
    return true;
}

[[gnu::noinline]] static OP *S_substr_general(OP *op)
{
    // The operands are popped from the top down: replacement, length, position. The string's own
    // slot stays and receives the result. PUTBACK publishes the lowered stack pointer before magic
    // or overloading can run code that uses the stack, and SPAGAIN picks it up again before the
    // result is stored.
    dSP;
    SV *targ = PAD_SV(op->targ);
    const int num_args = op->private_ & 7;
    const bool lvalue = (op->flags & OPf_MOD) || ((op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub());
    SV *const repl_sv = num_args > 3 ? *sp-- : NULL;
    SV *const len_sv = num_args > 2 ? *sp-- : NULL;
    SV *const pos_sv = *sp--;
    SV *const sv = *sp;
    PUTBACK;
    const IV arybase = S_arybase();
    if (TQ_tainting && SvMAGICAL(targ))
        Tarq_sv_untaint(targ);
    SvUTF8_off(targ);

    const char *repl = NULL;
    STRLEN repl_len = 0;
    bool repl_is_utf8 = false;
    // The replacement is stringified before its UTF-8 flag is looked at, since the conversion may
    // be what sets the flag. An empty replacement counts as bytes, so it never forces the string
    // to be upgraded.
    if (repl_sv) {
        repl = SvPV_const(repl_sv, repl_len);
        repl_is_utf8 = S_do_utf8(repl_sv) && repl_len;
    }
    bool len_huge = false, pos_huge = false;
    const IV len_arg = len_sv ? S_iv_arg(len_sv, &len_huge) : 0;
    const IV pos_arg = S_iv_arg(pos_sv, &pos_huge);
    // The string has to be upgraded before its length and byte offsets are taken. Offsets computed
    // in the old byte form would point at wrong places in the longer UTF-8 form.
    if (repl_is_utf8 && !S_do_utf8(sv))
        (void)Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);

    STRLEN blen;
    const char *tmps;
    // An undefined string that is about to be written to is taken as empty without going through
    // SvPV_const. A plain read of undef takes the other branch.
    if (!SvOK(sv) && !SvGMAGICAL(sv) && (lvalue || repl_sv)) {
        tmps = "";
        blen = 0;
    } else {
        tmps = SvPV_const(sv, blen);
    }
    bool utf8 = S_do_utf8(sv);
    STRLEN curlen = blen;
    // For a magical or overloaded value the characters are counted in the bytes already fetched,
    // so the value is not asked again. If there are as many characters as bytes, each character is
    // one byte and the position conversion below can be skipped.
    if (utf8) {
        curlen = (SvGMAGICAL(sv) || SvAMAGIC(sv)) ? Tarq_utf8_length((const U8 *)tmps, (const U8 *)tmps + blen)
                                                  : Tarq_sv_len_utf8(sv);
        if (curlen == blen)
            utf8 = false;
    }
    // This asks for the string's flag and not the local utf8, which was just cleared if the string
    // is all ASCII. Such a string still carries SVf_UTF8, so a replacement byte 0xE9 has to go in
    // as 0xC3 0xA9; inserted raw it would make the string malformed.
    const bool repl_needs_upgrade = repl_sv && !repl_is_utf8 && S_do_utf8(sv);

    IV cpos, clen;
    // A range outside the string is fatal when something would be written there. A plain read only
    // warns, if that category is on, and returns undef.
    if (!S_substr_range(pos_arg, pos_huge, len_sv != NULL, len_arg, arybase, (IV)curlen, &cpos, &clen)) {
        if (lvalue || repl_sv)
            Tarq_croak("substr outside of string");
        if (ckWARN(warn_substr))
            Tarq_warner(packWARN(warn_substr), "substr outside of string");
        SPAGAIN;
        *sp = &TQ_sv_undef;
        PUTBACK;
        return op->next;
    }
    STRLEN bpos = (STRLEN)cpos, bl = (STRLEN)clen;
    // cpos and clen stay in characters, and bpos and bl become the byte values. For "éab" in
    // UTF-8, position 1 and length 1 give bpos 2 and bl 1. Both forms are needed: the copy and the
    // insertion work on bytes, and the proxy stores characters.
    if (utf8) {
        bpos = Tarq_sv_pos_u2b_flags(sv, (STRLEN)cpos, &bl, 0);
        tmps = SvPVX_const(sv);
    }

    // The pad target is reused when it is fresh, when a read finds it neither magical nor a proxy,
    // or when an lvalue finds its own 'x' proxy with no other holder. If a program still holds a
    // reference to the proxy, for example from an earlier pass of a loop, reusing it would
    // silently point that reference at another range, so a new mortal is made.
    const bool reuse = SvTYPE(targ) == SVt_NULL || (!lvalue && SvTYPE(targ) < SVt_PVLV && !SvMAGICAL(targ)) ||
                       (lvalue && SvTYPE(targ) == SVt_PVLV && LvTYPE(targ) == 'x' && SvREFCNT(targ) == 1);
    if (!reuse)
        targ = Tarq_sv_newmortal();
    // The selected bytes are copied out before the string is changed, because the four-argument
    // form returns the part that was there before the replacement.
    Tarq_sv_setpvn(targ, tmps + bpos, bl);
    if (SvMAGICAL(targ) && Tarq_mg_find(targ, 'o'))
        (void)Tarq_sv_unmagic(targ, 'o');
    if (utf8)
        SvUTF8_on(targ);

    if (repl_sv) {
        SV *copy = NULL;
        // When the replacement is the string itself, repl points into the buffer that the
        // insertion will shift, so it has to be read from a copy. The copy also spares the
        // program's own replacement value from being upgraded.
        if (repl_needs_upgrade || repl_sv == sv) {
            /* The replacement as characters, or apart from the string it
             * is about to change. */
            copy = Tarq_newSVpvn_flags(repl, repl_len, repl_is_utf8 ? SVf_UTF8 : 0);
            Tarq_sv_2mortal(copy);
            if (repl_needs_upgrade)
                (void)Tarq_sv_utf8_upgrade_flags_grow(copy, 0, 0);
            repl = SvPV_nomg_const(copy, repl_len);
        }
        // An undefined string is made a real empty one first, so that the insertion at offset 0
        // has a buffer to work on.
        if (!SvOK(sv))
            sv_setpvs(sv, "");
        Tarq_sv_insert_flags(sv, bpos, bl, repl, repl_len, 0);
        if (repl_is_utf8)
            SvUTF8_on(sv);
    } else if (lvalue) {
        // The string a proxy names is settled as a string now, before the proxy is handed out. A
        // reference or a glob is turned into its text, and an undefined value becomes empty.
        // Values with get magic are left alone.
        if (!SvGMAGICAL(sv)) {
            if (SvROK(sv)) {
                STRLEN n;
                (void)SvPV_force_nomg(sv, n);
                if (ckWARN(warn_substr))
                    Tarq_warner(packWARN(warn_substr), "Attempt to use reference as lvalue in substr");
            } else if (isGV_with_GP(sv)) {
                STRLEN n;
                (void)SvPV_force_nomg(sv, n);
            } else if (SvOK(sv)) {
                // The numeric flags go because an assignment through the proxy will change the
                // string only. A leftover integer or double would keep answering numeric reads
                // with the old value.
                SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_ROK | SVp_IOK | SVp_NOK | SVf_IVisUV);
                SvFLAGS(sv) |= SVf_POK | SVp_POK;
            } else {
                sv_setpvs(sv, "");
            }
        }
        // Upgrade and 'x' magic happen together, once per target: a reused proxy is already
        // SVt_PVLV and must not get a second magic entry.
        if (SvTYPE(targ) < SVt_PVLV) {
            Tarq_sv_upgrade(targ, SVt_PVLV);
            Tarq_sv_magic(targ, NULL, 'x', NULL, 0);
        }
        LvTYPE(targ) = 'x';
        // The proxy owns a reference to the string it names, which keeps the string alive as long
        // as the proxy. The new reference is stored before the old one is dropped, so the proxy
        // never names a value that is being freed. Nothing changes when the same string comes
        // round again.
        if (LvTARG(targ) != sv) {
            SV *const old = LvTARG(targ);
            LvTARG(targ) = SvREFCNT_inc_simple(sv);
            if (old)
                SvREFCNT_dec_NN(old);
        }
        // The range is stored in characters, unlike the byte values used for the copy above.
        LvTARGOFF(targ) = (STRLEN)cpos;
        LvTARGLEN(targ) = (STRLEN)clen;
    }
    SPAGAIN;
    *sp = targ;
    PUTBACK;
    return op->next;
}

/* The bytes of the common read substr(STR, POS[, LEN]) op is about to
 * make, its operands on the stack at sp: a plain byte string, plain
 * integer position and length, a range inside the string.  False for
 * everything else (lvalues, replacements, UTF-8, magic, $[, ranges
 * outside the string and their warnings).  Calls nothing. */
static inline bool S_substr_plain(const OP *op, SV **sp, const char **from, STRLEN *len)
{
    // The operands are only peeked at and the stack pointer is not moved, so after false the
    // caller can run the general path on an untouched stack. With three operands sp[0] is the
    // length, sp[-1] the position and sp[-2] the string; with two, everything is one slot higher.
    const int num_args = op->private_ & 7;
    if ((num_args != 2 && num_args != 3) || (op->flags & OPf_MOD) || (op->private_ & OPpMAYBE_LVSUB) ||
        TQ_tainting || (S_hints() & hint_arybase))
        return false;
    SV *const len_sv = num_args == 3 ? sp[0] : NULL;
    SV *const pos_sv = sp[num_args == 3 ? -1 : 0];
    SV *const sv = sp[num_args == 3 ? -2 : -1];
    // The mask demands a signed integer with no get magic and not a reference, so SvIVX can be
    // read directly. A numeric string such as "3" without SVf_IOK fails the test and goes the
    // general way, where it is converted.
    constexpr U32 int_mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
    if ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVs_GMG | SVf_ROK)) != SVf_POK ||
        (SvFLAGS(pos_sv) & int_mask) != SVf_IOK || (len_sv && (SvFLAGS(len_sv) & int_mask) != SVf_IOK))
        return false;
    IV cpos, clen;
    const IV pos = SvIVX(pos_sv), cur = (IV)SvCUR(sv);
    // A missing length is taken as the whole string, which the clipping below cuts to what remains
    // after pos.
    const IV want = len_sv ? SvIVX(len_sv) : cur;
    if (pos >= 0 && pos <= cur && want >= 0) {
        /* counted from the start: the common case */
        cpos = pos;
        // Comparing with cur - pos avoids the sum pos + want, which could overflow. For "abcdef"
        // with position 4 and length 5, two bytes remain, so clen is 2.
        clen = want < cur - pos ? want : cur - pos;
    } else if (!S_substr_range(pos, false, len_sv != NULL, want, 0, cur, &cpos, &clen)) {
        // The stack and target are still unchanged here, so S_substr_general can redo the range
        // and issue its warning.
        return false;
    }
    *from = SvPVX_const(sv) + cpos;
    *len = (STRLEN)clen;
    return true;
}

/* The common read into a target that takes the bytes as they are; the
 * rest goes the general way. */
OP *Tarq_pp_substr(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    const char *from;
    STRLEN clen;
    if (SvTYPE(targ) < SVt_PVLV && !SvMAGICAL(targ) && S_substr_plain(op, sp, &from, &clen)) {
        // The direct copy needs a buffer that the target alone owns and that starts at SvPVX:
        // SVf_THINKFIRST covers shared or otherwise special bodies and SVf_OOK a shifted start.
        // SvLEN must be strictly greater than clen to leave room for the closing NUL.
        if (SvTYPE(targ) >= SVt_PV && !(SvFLAGS(targ) & (SVf_THINKFIRST | SVf_OOK)) && SvLEN(targ) > clen) {
            /* the target's buffer takes the bytes (it may be the string
             * itself) */
            char *const d = SvPVX(targ);
            // This must be memmove and not memcpy, since source and destination overlap when the
            // target is the string being read.
            memmove(d, from, clen);
            d[clen] = '\0';
            SvCUR_set(targ, clen);
            SvPOK_only(targ);
        } else {
            SvUTF8_off(targ);
            Tarq_sv_setpvn(targ, from, clen);
        }
        // The result goes into the string's slot, the lowest operand: two below sp with three
        // operands, one below with two.
        SV **const top = sp - ((op->private_ & 7) - 1);
        *top = targ;
        TQ_stack_sp = top;
        return op->next;
    }
    return S_substr_general(TQ_op);
}

/* `$h{substr(...)}++` and `$h{substr(...)} += CONST` in void context, the
 * helem after the substr being one of Tarq_pp_helem_inc's: a plain read
 * of a plain hash's key looks the bytes up where they lie, without making
 * the substring, and steps a plain value; a value of another kind is
 * pushed for the step op after the helem.  Everything else runs substr,
 * and the helem after it. */
template <bool AddConst>
[[gnu::always_inline]] static inline OP *S_substr_helem_step(OP *op)
{
    // The hash lies just under the operands of substr, so with three operands it is sp[-3]. That
    // slot is also where the helem would leave its result.
    SV **const sp = TQ_stack_sp;
    SV **const top = sp - (op->private_ & 7);
    const char *from;
    STRLEN len;
    SV **svp;
    // The tests run from cheap to costly, and the lookup comes last. If any of them fails, or the
    // lookup returns null, the stack has not been touched and Tarq_pp_substr does the work,
    // followed by the ordinary helem.
    if (SvTYPE(*top) == SVt_PVHV && S_substr_plain(op, sp, &from, &len) &&
        (svp = Tarq_hv_lvalue_plain((HV *)*top, from, len, 0))) {
        // op->next is the helem, so the op after it is the step itself, or in the AddConst form
        // the constant, whose integer is read straight from the op.
        const OP *const step = op->next->next;
        SV *const sv = *svp;
        *top = sv;
        TQ_stack_sp = top;
        // The value is already in place on the stack, so if it cannot be stepped the program
        // carries on right after the helem, as though the helem had pushed it. After a successful
        // step the increment is skipped too, or in the AddConst form both the constant and the
        // addition.
        if (!Tarq_sv_step_plain(sv, AddConst ? SvIVX(cSVOPx_sv(step)) : 1))
            return op->next->next;
        return AddConst ? step->next->next : step->next;
    }
    return Tarq_pp_substr(TQ_op);
}

OP *Tarq_pp_substr_helem_inc(OP *op)
{
    return S_substr_helem_step<false>(op);
}

OP *Tarq_pp_substr_helem_add_const(OP *op)
{
    return S_substr_helem_step<true>(op);
}

/* ------------------------------------------------------------------ vec */

OP *Tarq_pp_vec(OP *op)
{
    dSP;
    SV *targ = PAD_SV(op->targ);
    // The operands are read by position and the stack is then lowered by two, so that the string's
    // slot takes the result. Size and offset are converted once, into locals used by both the
    // proxy and the read.
    SV *const size_sv = sp[0], *const off_sv = sp[-1], *const src = sp[-2];
    (void)S_hold_if(sp - 2, sp + 1, SVs_GMG); /* a FETCH could free the others */
    sp -= 2;
    PUTBACK;
    const bool lvalue = (op->flags & OPf_MOD) || ((op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub());
    const IV size = SvIV(size_sv);
    const IV offset = SvIV(off_sv);
    if (TQ_tainting && SvMAGICAL(targ))
        Tarq_sv_untaint(targ);
    if (lvalue) {
        // A target that someone else still holds is an earlier proxy in use. A fresh mortal is
        // taken so that proxy keeps its own string, offset and size.
        if (SvREFCNT(targ) > 1)
            targ = Tarq_sv_newmortal();
        if (SvTYPE(targ) < SVt_PVLV) {
            Tarq_sv_upgrade(targ, SVt_PVLV);
            Tarq_sv_magic(targ, NULL, 'v', NULL, 0);
        }
        LvTYPE(targ) = 'v';
        // As in substr, the proxy owns a reference to the string, and the new reference is in
        // place before the old one is released.
        if (LvTARG(targ) != src) {
            SV *const old = LvTARG(targ);
            LvTARG(targ) = SvREFCNT_inc_simple(src);
            if (old)
                SvREFCNT_dec_NN(old);
        }
        LvTARGOFF(targ) = (STRLEN)offset;
        LvTARGLEN(targ) = (STRLEN)size;
    }
    // The current value is read for the lvalue form as well, so the proxy starts out holding the
    // number found at that offset.
    Tarq_sv_setuv(targ, Tarq_do_vecget(src, (SSize_t)offset, size));
    SPAGAIN;
    *sp = targ;
    PUTBACK;
    return op->next;
}

/* -------------------------------------------------------- index, rindex */

OP *Tarq_pp_index(OP *op)
{
    dSP;
    SV *const targ = PAD_SV(op->targ);
    const bool is_index = op->type == OP_INDEX;
    const bool have_pos = (op->private_ & 15) >= 3;
    SV *const pos_sv = have_pos ? *sp-- : NULL;
    SV *little = *sp--;
    SV *big = *sp;
    PUTBACK;
    const IV arybase = S_arybase();
    IV offset = 0;
    if (pos_sv) {
        // The position is made relative to 0. With a positive $[ the subtraction could fall below
        // IV_MIN, so such offsets are held at IV_MIN, which later counts as the start of the
        // string.
        bool huge;
        offset = S_iv_arg(pos_sv, &huge);
        offset = arybase > 0 && offset < IV_MIN + arybase ? IV_MIN : offset - arybase;
    }
    STRLEN biglen, llen;
    const char *big_p = SvPV_const(big, biglen);
    const char *little_p = SvPV_const(little, llen);
    bool big_utf8 = S_do_utf8(big);
    const bool little_utf8 = S_do_utf8(little);
    bool big_copied = false, little_copied = false;
    IV retval = -1;
    // Needle and string can only be compared byte by byte in the same encoding. With a UTF-8
    // needle and a byte string, the needle is brought down to bytes, so 0xC3 0xA9 becomes 0xE9. In
    // the other cases the byte side is brought up to UTF-8.
    if (big_utf8 != little_utf8) {
        if (little_utf8 && !TQ_encoding) {
            /* A needle with a character above 0xFF cannot occur in bytes. */
            STRLEN n = llen;
            bool is_utf8 = true;
            U8 *const b = Tarq_bytes_from_utf8((const U8 *)little_p, &n, &is_utf8);
            // If is_utf8 is still true the needle could not be expressed in bytes. The jump leaves
            // retval at -1, which gives the usual "not found" result.
            if (is_utf8)
                goto done;
            little = Tarq_sv_2mortal(Tarq_newSVpvn_flags((const char *)b, n, 0));
            Safefree(b);
            little_p = SvPVX_const(little);
            llen = n;
            little_copied = true;
        } else {
            SV *const side = little_utf8 ? big : little;
            // The conversion works on a mortal copy, so that a search never changes the encoding
            // of a variable belonging to the program.
            SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags(little_utf8 ? big_p : little_p,
                                                                 little_utf8 ? biglen : llen, 0));
            if (TQ_encoding)
                (void)Tarq_sv_recode_to_utf8(copy, TQ_encoding);
            else
                (void)Tarq_sv_utf8_upgrade_flags_grow(copy, 0, 0);
            (void)side;
            // When the searched string is the converted side, big_utf8 must be set as well:
            // offsets in the copy are UTF-8 offsets and have to be translated to and from
            // characters below.
            if (little_utf8) {
                big = copy;
                big_p = SvPV_nomg_const(copy, biglen);
                big_copied = true;
                big_utf8 = true;
            } else {
                little = copy;
                little_p = SvPV_nomg_const(copy, llen);
                little_copied = true;
            }
        }
    }
    /* Magic and overloading run once: later reads use a plain copy. */
    if (!big_copied && (SvGMAGICAL(big) || SvAMAGIC(big) || !SvPOK(big))) {
        big = Tarq_sv_2mortal(Tarq_newSVpvn_flags(big_p, biglen, SvUTF8(big) ? SVf_UTF8 : 0));
        big_p = SvPVX_const(big);
    }
    // The forward search takes the needle as a value and not as pointer and length, so the value
    // must hold exactly the bytes fetched above. A needle marked SvVALID is copied as well, so
    // that the search gets a plain string.
    if (!little_copied && (SvGMAGICAL(little) || SvAMAGIC(little) || !SvPOK(little) || SvVALID(little))) {
        little = Tarq_sv_2mortal(Tarq_newSVpvn_flags(little_p, llen, SvUTF8(little) ? SVf_UTF8 : 0));
        little_p = SvPVX_const(little);
    }
    {
        IV start;
        // For index, start is the byte where the search begins. For rindex it is the byte where
        // the searched part ends, so the needle's length is added to the position to admit a match
        // beginning exactly there. rindex("abcabc", "bc", 3) searches the first 3 + 2 = 5 bytes,
        // "abcab", and finds 1.
        if (!pos_sv) {
            start = is_index ? 0 : (IV)biglen;
        } else {
            start = offset;
            if (big_utf8 && start > 0)
                start = (IV)Tarq_sv_pos_u2b_flags(big, (STRLEN)start, NULL, 0);
            if (!is_index)
                start = start > IV_MAX - (IV)llen ? IV_MAX : start + (IV)llen;
        }
        // Positions before or after the string are not errors; they are clamped, so the pointers
        // handed to the searches stay within the string.
        if (start < 0)
            start = 0;
        if (start > (IV)biglen)
            start = (IV)biglen;
        const char *found;
        if (is_index)
            found = Tarq_fbm_instr((unsigned char *)big_p + start, (unsigned char *)big_p + biglen, little, 0);
        else
            found = Tarq_rninstr(big_p, big_p + start, little_p, little_p + llen);
        if (found) {
            // The hit is a byte offset and is turned into characters by counting those before it.
            // In UTF-8 "éb" the "b" is at byte 2, which gives 1. A hit at 0 needs no count.
            retval = found - big_p;
            if (big_utf8 && retval > 0)
                retval = (IV)Tarq_utf8_length((const U8 *)big_p, (const U8 *)found);
        }
    }
done:
    // The array base is added on failure too, so "not found" is one less than $[, which is -1 with
    // the usual base of 0.
    Tarq_sv_setiv(targ, retval + arybase);
    SvSETMAGIC(targ);
    SPAGAIN;
    *sp = targ;
    PUTBACK;
    return op->next;
}

/* -------------------------------------------------------------- sprintf */

/* The first call of a sprintf op: a pattern written as a constant is read
 * into its conversions once, for every later call. */
[[gnu::noinline]] static void S_sprintf_learn(sprintf_op *so)
{
    // This is set before any test, so an op whose pattern turns out not to be a constant is not
    // examined again on each call.
    so->fmt_done = true;
    // The first child is skipped; the pattern is its sibling, the first real argument.
    const OP *const kid = cLISTOPx(so)->first ? cLISTOPx(so)->first->sibling : nullptr;
    if (!kid || kid->type != OP_CONST)
        return;
    // The parsed form is kept for the life of the op, so the pattern must be unable to change: a
    // read-only string without magic. fmt_sv remembers which value was parsed, for the comparison
    // in Tarq_pp_sprintf.
    SV *const pat = cSVOPx_sv(kid);
    if (!pat || SvMAGICAL(pat) || !SvPOK(pat) || !SvREADONLY(pat))
        return;
    so->fmt = Tarq_fmt_cache_build(SvPVX_const(pat), SvCUR(pat));
    so->fmt_sv = pat;
}

OP *Tarq_pp_sprintf(OP *op)
{
    dSP;
    dMARK;
    SV *const targ = PAD_SV(op->targ);
    PUTBACK;
    if (sp == mark) {
        sv_setpvs(targ, "");
    } else {
        if (TQ_tainting && Tarq_sv_tainted(mark[1]))
            Tarq_taint_proper("Insecure dependency in %s%s", "sprintf");
        sprintf_op *const so = (sprintf_op *)op;
        if (TQ_UNLIKELY(!so->fmt_done))
            S_sprintf_learn(so);
        // The cached conversions are used only if the first argument is the very value they were
        // read from. This compares the pointer, not the text, and costs nothing per call.
        const bool cached = so->fmt && mark[1] == so->fmt_sv;
        /* a FETCH or an overloaded conversion could free what holds the
         * arguments still to come (a cached pattern is a constant) */
        (void)S_hold_if(mark + 1 + cached, sp + 1, SVs_GMG | SVf_ROK);
        if (cached)
            Tarq_do_sprintf_cached(targ, (I32)(sp - mark), mark + 1, so->fmt);
        else
            Tarq_do_sprintf(targ, (I32)(sp - mark), mark + 1);
        // Taint picked up from the arguments is passed on to the running expression, not just kept
        // on the target.
        if (TQ_tainting && Tarq_sv_tainted(targ))
            TQ_tainted = true;
    }
    mark[1] = targ;
    TQ_stack_sp = mark + 1;
    return op->next;
}

/* ------------------------------------------------------------ ord, chr */

OP *Tarq_pp_ord(OP *op)
{
    SV *argsv = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    STRLEN len;
    const U8 *s = (const U8 *)SvPV_const(argsv, len);
    // Under an encoding, a byte string is recoded on a copy before its first character is taken,
    // so the operand itself stays as it was.
    if (TQ_encoding && SvPOK(argsv) && !S_do_utf8(argsv)) {
        SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags((const char *)s, len, 0));
        (void)Tarq_sv_recode_to_utf8(copy, TQ_encoding);
        argsv = copy;
        s = (const U8 *)SvPV_nomg_const(copy, len);
    }
    UV v;
    if (S_do_utf8(argsv))
        v = len ? Tarq_utf8n_to_uvuni(s, len < UTF8_MAXBYTES ? len : UTF8_MAXBYTES, NULL, 0x69) : 0;
    else
        v = len ? s[0] : 0;
    Tarq_sv_setuv(targ, v);
    return S_set_top(targ);
}

OP *Tarq_pp_chr(OP *op)
{
    SV *const top = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    const bool bytes = S_hints() & hint_bytes;
    // Get magic runs once here; all later reads of the operand are the forms that do not run it
    // again.
    SvGETMAGIC(top);
    UV value;
    const bool neg = (SvIOK_notUV(top) && SvIV_nomg(top) < 0) ||
                     ((SvNOKp(top) || (SvOK(top) && !SvIsUV(top))) && !SvIOK(top) &&
                      (SvNOK(top) ? SvNVX(top) : Tarq_sv_2nv(top)) < 0.0);
    if (neg)
        value = bytes ? SvUV_nomg(top) : 0xFFFD;
    else
        value = SvUV_nomg(top);
    if (SvTYPE(targ) < SVt_PV)
        Tarq_sv_upgrade(targ, SVt_PV);
    // Only values above 255 need UTF-8: 0x100 becomes the bytes 0xC4 0x80 with the flag on. Values
    // from 128 to 255 stay one unflagged byte.
    if (value > 255 && !bytes) {
        char *const d0 = SvGROW(targ, UTF8_MAXBYTES + 1);
        char *const d = (char *)Tarq_uvuni_to_utf8_flags((U8 *)d0, value, 0);
        *d = '\0';
        SvCUR_set(targ, (STRLEN)(d - d0));
        (void)SvPOK_only(targ);
        SvUTF8_on(targ);
    } else {
        char *const d = SvGROW(targ, 2);
        d[0] = (char)(U8)value;
        d[1] = '\0';
        SvCUR_set(targ, 1);
        (void)SvPOK_only(targ);
        if (TQ_encoding && !bytes) {
            (void)Tarq_sv_recode_to_utf8(targ, TQ_encoding);
            STRLEN n;
            const U8 *const p = (const U8 *)SvPV_nomg_const(targ, n);
            // If recoding yields nothing, malformed UTF-8 or the replacement character, the byte
            // has no usable meaning in that encoding and the plain byte is put back as the result.
            if (n == 0 || !Tarq_is_utf8_string(p, n) ||
                Tarq_utf8n_to_uvuni(p, n, NULL, UTF8_ACCEPT_ANY) == 0xFFFD) {
                Tarq_sv_setpvn(targ, "", 0);
                char *const e = SvGROW(targ, 2);
                e[0] = (char)(U8)value;
                e[1] = '\0';
                SvCUR_set(targ, 1);
                (void)SvPOK_only(targ);
            }
        }
    }
    *TQ_stack_sp = targ;
    return op->next;
}

/* ---------------------------------------------------------------- crypt */

/* crypt: the system library's one-way hash of the text with the salt.  A
 * library failure (a null result) gives undef. */
OP *Tarq_pp_crypt(OP *op)
{
    dSP;
    SV *const targ = PAD_SV(TQ_op->targ);
    SV *const salt_sv = sp[0], *const text_sv = sp[-1];
    sp--;
    PUTBACK;
    STRLEN len;
    const char *text = SvPV_const(text_sv, len);
    // The library hashes bytes, so text in character mode is downgraded first. That happens on a
    // mortal copy and leaves the program's variable in its own encoding.
    if (S_do_utf8(text_sv)) {
        SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags(text, len, SVf_UTF8));
        (void)Tarq_sv_utf8_downgrade(copy, false);
        text = SvPV_nomg_const(copy, len);
    }
    const char *const salt = SvPV_nolen_const(salt_sv);
    // crypt may return a buffer that its next call overwrites, so the result is copied into the
    // target at once. The library takes C strings, so text and salt end at their first NUL byte.
    const char *const res = crypt(text, salt);
    if (res)
        Tarq_sv_setpvn(targ, res, strlen(res));
    else
        Tarq_sv_setsv_flags(targ, &TQ_sv_undef, 0);
    SvSETMAGIC(targ);
    SPAGAIN;
    *sp = targ;
    PUTBACK;
    return TQ_op->next;
}

/* ------------------------------------------------------------ quotemeta */

OP *Tarq_pp_quotemeta(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    STRLEN len;
    const U8 *s = (const U8 *)SvPV_const(sv, len);
    // The flag is read into a local before it is cleared on the target, since the two may be the
    // same value.
    const bool utf8 = S_do_utf8(sv);
    SvUTF8_off(targ);
    if (!len) {
        Tarq_sv_setpvn(targ, "", 0);
    } else {
        // If the target is also the source, writing would overtake reading, because the output can
        // grow to twice the input. The bytes are therefore read from a copy.
        if (sv == targ) {
            SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags((const char *)s, len, 0));
            s = (const U8 *)SvPVX_const(copy);
        }
        if (SvTYPE(targ) < SVt_PV)
            Tarq_sv_upgrade(targ, SVt_PV);
        // In the worst case each byte gets a backslash, which needs len * 2 + 1 bytes with the
        // NUL. This check keeps that size from wrapping round.
        if (len > (SIZE_MAX - 1) / 2)
            Tarq_croak_memory_wrap();
        U8 *const d0 = (U8 *)SvGROW(targ, len * 2 + 1);
        U8 *d = d0;
        const U8 *const end = s + len;
        while (s < end) {
            const U8 c = *s;
            // In character mode a non-ASCII character is copied whole and without a backslash, as
            // one put between its bytes would break the encoding. A character cut off at the end
            // of the string is copied only as far as it goes.
            if (utf8 && c >= 0x80) {
                STRLEN n = TQ_utf8skip[c];
                if (n > (STRLEN)(end - s))
                    n = (STRLEN)(end - s);
                memmove(d, s, n);
                d += n;
                s += n;
                continue;
            }
            // Only ASCII letters, digits and the underscore stay bare, so "a.b" becomes "a\.b".
            // The test c < 0x80 keeps the locale from adding letters: in a byte string, 0xE9 gets
            // a backslash.
            if (!(isalnum(c) && c < 0x80) && c != '_')
                *d++ = '\\';
            *d++ = c;
            s++;
        }
        *d = '\0';
        SvCUR_set(targ, (STRLEN)(d - d0));
        (void)SvPOK_only(targ);
        if (utf8)
            SvUTF8_on(targ);
    }
    return S_set_top(targ);
}

/* ---------------------------------------------------------- case tables */

namespace {
constexpr std::array<U8, 256> S_make_latin1_lc()
{
    std::array<U8, 256> t{};
    // In Latin-1, as in ASCII, a small letter lies 0x20 above its capital. 0xD7, the
    // multiplication sign, sits in the middle of the capitals and has no case, so it maps to
    // itself.
    for (int c = 0; c < 256; c++)
        t[c] = (U8)(((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ? c + 0x20 : c);
    return t;
}
constexpr std::array<U8, 256> S_make_mod_latin1_uc()
{
    std::array<U8, 256> t{};
    for (int c = 0; c < 256; c++)
        t[c] = (U8)(((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) ? c - 0x20 : c);
    // 0xFF marks the three bytes whose capital is not a single Latin-1 byte: 0xB5 and 0xFF have
    // theirs above 0xFF, and 0xDF becomes two letters. The mark is unambiguous because no other
    // entry of the table is 0xFF. Code that uses the table has to test for it before writing the
    // entry out.
    t[0xB5] = 0xFF;
    t[0xDF] = 0xFF;
    t[0xFF] = 0xFF;
    return t;
}
constexpr std::array<U8, 256> S_latin1_lc_tbl = S_make_latin1_lc();
constexpr std::array<U8, 256> S_mod_latin1_uc_tbl = S_make_mod_latin1_uc();
static_assert(S_latin1_lc_tbl[0xC9] == 0xE9 && S_latin1_lc_tbl[0xD7] == 0xD7);
static_assert(S_mod_latin1_uc_tbl[0xE9] == 0xC9 && S_mod_latin1_uc_tbl[0xF7] == 0xF7);

} // namespace

const U8 TQ_latin1_lc[256] = {
#define X(i) S_latin1_lc_tbl[i]
#define X8(i) X(i), X(i + 1), X(i + 2), X(i + 3), X(i + 4), X(i + 5), X(i + 6), X(i + 7)
#define X64(i) X8(i), X8(i + 8), X8(i + 16), X8(i + 24), X8(i + 32), X8(i + 40), X8(i + 48), X8(i + 56)
    X64(0), X64(64), X64(128), X64(192)
#undef X
};
// X8 and X64 expand X where they are used, so redefining X is enough to fill this second array
// from the other table.
const U8 TQ_mod_latin1_uc[256] = {
#define X(i) S_mod_latin1_uc_tbl[i]
    X64(0), X64(64), X64(128), X64(192)
#undef X
#undef X8
#undef X64
};

/* ---------------------------------------------------------- case mapping */

namespace {

/* Which regime maps the bytes of a byte string. */
enum class case_regime { locale, latin1, ascii };

inline case_regime S_byte_regime()
{
    const U32 h = S_hints();
    if (h & hint_locale)
        return case_regime::locale;
    if ((h & hint_uni_strings) && !(h & hint_bytes))
        return case_regime::latin1;
    return case_regime::ascii;
}

/* A source that may be converted in place: a mortal pad temporary that
 * can be written. */
inline bool S_may_inplace(const SV *sv)
{
    return (SvFLAGS(sv) & (SVs_PADTMP | SVs_TEMP | SVf_READONLY)) == (SVs_PADTMP | SVs_TEMP);
}

/* The target of a case op made ready for need bytes of string: upgraded,
 * grown, string flags only, and put on the stack. */
U8 *S_case_target(SV *dest, STRLEN need)
{
    // need includes the closing NUL. Growing can move the buffer, so a caller whose source is this
    // same value has to take its read pointer again from the returned address.
    if (SvTYPE(dest) < SVt_PV)
        Tarq_sv_upgrade(dest, SVt_PV);
    U8 *const d = (U8 *)SvGROW(dest, need);
    (void)SvPOK_only(dest);
    *TQ_stack_sp = dest;
    return d;
}

/* Grows dest to at least need bytes keeping the write position d. */
inline U8 *S_case_grow(SV *dest, U8 *d, STRLEN need)
{
    // The offset is saved before growing because SvGROW may move the buffer and leave d pointing
    // into freed memory.
    const STRLEN o = (STRLEN)(d - (U8 *)SvPVX(dest));
    return (U8 *)SvGROW(dest, need) + o;
}

/* uc and lc. */
OP *S_uc_lc(bool upper)
{
    SV *const source = *TQ_stack_sp;
    SvGETMAGIC(source);
    const bool utf8 = S_do_utf8(source);
    const case_regime regime = S_byte_regime();
    // Conversion in place is limited to mappings that keep the byte length. UTF-8 letters can
    // change size, and the Latin-1 capitals of 0xDF, 0xB5 and 0xFF need more than one byte, so
    // those go to the pad target.
    const bool inplace = S_may_inplace(source) && !SvAMAGIC(source) && !utf8 &&
                         !(upper && regime == case_regime::latin1);
    SV *dest;
    const U8 *s;
    U8 *d;
    STRLEN len, min;
    if (inplace) {
        dest = source;
        d = (U8 *)SvPV_force_nomg(source, len);
        s = d;
        min = len + 1;
    } else {
        dest = PAD_SV(TQ_op->targ);
        s = S_string_or_empty(source, &len);
        min = len + 1;
        d = S_case_target(dest, min);
        if (dest == source)
            s = d;
    }
    U8 *const start = (U8 *)SvPVX(dest);
    const U8 *const send = s + len;
    if (utf8) {
        U8 tmpbuf[UTF8_MAXBYTES_CASE + 1];
        while (s < send) {
            STRLEN u = UTF8SKIP(s);
            if (u > (STRLEN)(send - s))
                u = (STRLEN)(send - s);
            STRLEN ulen = 0;
            if (upper)
                (void)Tarq_to_utf8_upper(s, tmpbuf, &ulen);
            else
                (void)Tarq_to_utf8_lower(s, tmpbuf, &ulen);
            // min is the space needed if the rest of the string kept its size. It starts at len +
            // 1 and rises by the excess of each character that grows; characters that shrink do
            // not lower it, so it stays an upper bound. U+0149 takes two bytes and its capital
            // form three, which adds 1.
            if (ulen > u) {
                min += ulen - u;
                if (SvLEN(dest) < min)
                    d = S_case_grow(dest, d, min);
            }
            memcpy(d, tmpbuf, ulen);
            d += ulen;
            s += u;
        }
        SvUTF8_on(dest);
        *d = '\0';
        // The length is measured from the current buffer address, as growing may have moved it
        // since the start.
        SvCUR_set(dest, (STRLEN)(d - (U8 *)SvPVX(dest)));
    } else if (len) {
        if (regime == case_regime::locale) {
            // A result that depends on the locale is tainted, both the running expression and the
            // target itself.
            TQ_tainted = true;
            S_taint_on(dest);
            for (; s < send; s++)
                *d++ = (U8)(upper ? toupper(*s) : tolower(*s));
        } else if (regime == case_regime::latin1 && !upper) {
            for (; s < send; s++)
                *d++ = TQ_latin1_lc[*s];
        } else if (regime == case_regime::latin1) {
            for (; s < send; s++) {
                const U8 c = TQ_mod_latin1_uc[*s];
                if (c != 0xFF) {
                    *d++ = c;
                    continue;
                }
                // One input byte becomes two, so one more byte of room is needed. For "aß", min
                // starts at 3 and rises to 4, enough for "ASS" and its NUL.
                if (*s == 0xDF) {
                    if (SvLEN(dest) < ++min)
                        d = S_case_grow(dest, d, min);
                    *d++ = 'S';
                    *d++ = 'S';
                    continue;
                }
                /* 0xB5 or 0xFF: the rest goes out as UTF-8. */
                SvCUR_set(dest, (STRLEN)(d - (U8 *)SvPVX(dest)));
                *d = '\0';
                (void)Tarq_sv_utf8_upgrade_flags_grow(dest, SV_GMAGIC | SV_FORCE_UTF8_UPGRADE,
                                                      2 * (STRLEN)(send - s) + 1);
                // The upgrade rewrites what is already there and may lengthen or move it, so the
                // write position is taken afresh. For the bytes 0xE9 0xFF, the first has been
                // written as 0xC9; the upgrade makes it 0xC3 0x89, and the loop adds 0xC5 0xB8.
                // The room asked for was two bytes for each remaining input byte, the most that
                // any of them can produce here.
                d = (U8 *)SvPVX(dest) + SvCUR(dest);
                for (; s < send; s++) {
                    const U8 m = TQ_mod_latin1_uc[*s];
                    if (m != 0xFF) {
                        if (m < 0x80) {
                            *d++ = m;
                        } else {
                            *d++ = (U8)(0xC0 | (m >> 6));
                            *d++ = (U8)(0x80 | (m & 0x3F));
                        }
                    } else if (*s == 0xDF) {
                        *d++ = 'S';
                        *d++ = 'S';
                    } else if (*s == 0xFF) {
                        *d++ = 0xC5;
                        *d++ = 0xB8;
                    } else {
                        *d++ = 0xCE;
                        *d++ = 0x9C;
                    }
                }
                SvUTF8_on(dest);
                // The inner loop has consumed the whole source, including the byte that caused the
                // switch, so the outer loop must not advance any further.
                break;
            }
        } else if (upper) {
            for (; s < send; s++)
                *d++ = (*s >= 'a' && *s <= 'z') ? (U8)(*s - 0x20) : *s;
        } else {
            for (; s < send; s++)
                *d++ = (*s >= 'A' && *s <= 'Z') ? (U8)(*s + 0x20) : *s;
        }
        // After an in-place conversion the length and closing NUL are still right, as each byte
        // was replaced by one byte.
        if (!inplace) {
            *d = '\0';
            SvCUR_set(dest, (STRLEN)(d - (U8 *)SvPVX(dest)));
        }
    } else if (!inplace) {
        *d = '\0';
        SvCUR_set(dest, 0);
    }
    (void)start;
    return S_set_top(dest);
}

/* ucfirst and lcfirst. */
OP *S_ucfirst(bool upper)
{
    SV *const source = *TQ_stack_sp;
    SvGETMAGIC(source);
    const case_regime regime = S_byte_regime();
    bool inplace = S_may_inplace(source);
    STRLEN slen;
    const U8 *s = S_string_or_empty(source, &slen);
    const bool utf8 = S_do_utf8(source);
    U8 tmpbuf[UTF8_MAXBYTES_CASE + 1];
    STRLEN ulen = 0, tculen = 0, need = 1;
    bool convert = false;
    if (!slen) {
        need = 1;
    } else if (utf8) {
        // Only the first character is mapped, into tmpbuf, and its new size decides the rest. In
        // place is possible only if old and new sizes match. ucfirst uses the title-case form,
        // which for some characters differs from the capital used by uc.
        ulen = UTF8SKIP(s);
        if (ulen > slen)
            ulen = slen;
        if (upper)
            (void)Tarq_to_utf8_title(s, tmpbuf, &tculen);
        else
            (void)Tarq_to_utf8_lower(s, tmpbuf, &tculen);
        if (tculen != ulen)
            inplace = false;
        need = slen + 1 - ulen + tculen;
    } else {
        ulen = tculen = 1;
        need = slen + 1;
        const U8 c = *s;
        if (!upper) {
            tmpbuf[0] = regime == case_regime::locale   ? (U8)tolower(c)
                        : regime == case_regime::latin1 ? TQ_latin1_lc[c]
                        : (c >= 'A' && c <= 'Z')         ? (U8)(c + 0x20)
                                                         : c;
        } else if (regime == case_regime::locale) {
            tmpbuf[0] = (U8)toupper(c);
        } else if (regime == case_regime::ascii) {
            tmpbuf[0] = (c >= 'a' && c <= 'z') ? (U8)(c - 0x20) : c;
        } else if (TQ_mod_latin1_uc[c] != 0xFF) {
            tmpbuf[0] = TQ_mod_latin1_uc[c];
        } else {
            // The capital takes two bytes. 0xDF becomes "Ss", so "ße" with slen 2 needs 4 bytes
            // for "Sse" and its NUL. For 0xB5 and 0xFF the whole result has to be UTF-8, and since
            // any later byte may then take two, need allows for twice the length.
            inplace = false;
            tculen = 2;
            if (c == 0xDF) {
                tmpbuf[0] = 'S';
                tmpbuf[1] = 's';
                need = slen + 2;
            } else {
                tmpbuf[0] = c == 0xFF ? 0xC5 : 0xCE;
                tmpbuf[1] = c == 0xFF ? 0xB8 : 0x9C;
                convert = true;
                need = slen * 2 + 1;
            }
        }
    }
    SV *dest;
    U8 *d;
    if (inplace) {
        dest = source;
        STRLEN n;
        d = (U8 *)SvPV_force_nomg(source, n);
        s = d;
    } else {
        dest = PAD_SV(TQ_op->targ);
        d = S_case_target(dest, need);
        if (dest == source)
            s = d;
    }
    if (utf8 || convert) {
        if (!inplace) {
            if (!convert) {
                Tarq_sv_setpvn(dest, (const char *)tmpbuf, tculen);
                if (slen > ulen)
                    Tarq_sv_catpvn_flags(dest, (const char *)s + ulen, slen - ulen, 0);
            } else {
                memcpy(d, tmpbuf, tculen);
                U8 *p = d + tculen;
                // The rest of the source is Latin-1 bytes and has to be encoded one by one; a
                // plain copy behind the UTF-8 first character would give a malformed string.
                for (STRLEN i = ulen; i < slen; i++)
                    p = Tarq_uvuni_to_utf8_flags(p, s[i], 0);
                *p = '\0';
                SvCUR_set(dest, (STRLEN)(p - (U8 *)SvPVX(dest)));
            }
            SvUTF8_on(dest);
        } else {
            // In place means tculen equals ulen, so need - 1 is simply the old length.
            memcpy(d, tmpbuf, tculen);
            SvCUR_set(dest, need - 1);
        }
    } else {
        if (slen) {
            if (regime == case_regime::locale) {
                TQ_tainted = true;
                S_taint_on(dest);
            }
            if (inplace)
                *d = tmpbuf[0];
            else
                memcpy(d, tmpbuf, tculen);
        }
        if (SvUTF8(source))
            SvUTF8_on(dest);
        if (!inplace) {
            // The count includes the closing NUL of the source, so no separate terminator is
            // written. For an empty source the NUL is all that is copied.
            memcpy(d + tculen, s + ulen, slen - ulen + 1);
            SvCUR_set(dest, need - 1);
        }
    }
    return S_set_top(dest);
}

} // namespace

OP *Tarq_pp_uc(OP *op) { return S_uc_lc(true); }
OP *Tarq_pp_lc(OP *op) { return S_uc_lc(false); }
// The same function serves lcfirst: any op type other than OP_UCFIRST selects the lower-case
// mapping.
OP *Tarq_pp_ucfirst(OP *op) { return S_ucfirst(TQ_op->type == OP_UCFIRST); }

/* ----------------------------------------------------------- chop, chomp */

OP *Tarq_pp_schop(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    Tarq_do_chop(targ, *TQ_stack_sp);
    return S_set_top(targ);
}

OP *Tarq_pp_chop(OP *op)
{
    dSP;
    dMARK;
    SV *const targ = PAD_SV(op->targ);
    PUTBACK;
    // Each operand is chopped with the same target, which is returned once after the loop.
    for (SV **p = mark + 1; p <= sp; p++)
        Tarq_do_chop(targ, *p);
    SvSETMAGIC(targ);
    // With an empty list mark[1] lies above the top of the stack, so room is claimed before it is
    // written.
    EXTEND(mark, 1);
    mark[1] = targ;
    TQ_stack_sp = mark + 1;
    return op->next;
}

OP *Tarq_pp_schomp(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    const I32 count = Tarq_do_chomp(*TQ_stack_sp);
    Tarq_sv_setiv(targ, count);
    return S_set_top(targ);
}

OP *Tarq_pp_chomp(OP *op)
{
    dSP;
    dMARK;
    SV *const targ = PAD_SV(op->targ);
    PUTBACK;
    IV count = 0;
    // The result is the sum over all operands, and 0 for an empty list.
    for (SV **p = sp; p > mark; p--)
        count += Tarq_do_chomp(*p);
    Tarq_sv_setiv(targ, count);
    SvSETMAGIC(targ);
    EXTEND(mark, 1);
    mark[1] = targ;
    TQ_stack_sp = mark + 1;
    return op->next;
}

/* ---------------------------------------------------------------- undef */

OP *Tarq_pp_undef(OP *op)
{
    dSP;
    // Without an operand the op is just the value undef: a new slot is pushed instead of one being
    // replaced.
    if (!op->private_) {
        EXTEND(sp, 1);
        *++sp = &TQ_sv_undef;
        PUTBACK;
        return op->next;
    }
    SV *const sv = *sp;
    PUTBACK;
    if (!sv) {
        *TQ_stack_sp = &TQ_sv_undef;
        return op->next;
    }
    // SV_COW_DROP_PV gives up a shared string without first making a private copy, which would be
    // thrown away at once.
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, SV_COW_DROP_PV);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    case SVt_PVAV:
        Tarq_av_undef((AV *)sv);
        break;
    case SVt_PVHV:
        Tarq_hv_undef((HV *)sv);
        break;
    case SVt_PVCV:
        if (Tarq_cv_const_sv((CV *)sv) && ckWARN(warn_misc)) {
            GV *const cgv = CvGV((CV *)sv);
            Tarq_warner(packWARN(warn_misc), "Constant subroutine %s undefined",
                        CvANON((CV *)sv) || !cgv ? "(anonymous)" : GvNAME(GvGP(cgv) && GvEGV(cgv) ? GvEGV(cgv) : cgv));
        }
        /* FALLTHROUGH */
    case SVt_PVFM: {
        /* The sub keeps its name. */
        GV *const gv = CvGV((CV *)sv);
        // The glob pointer is saved and put back around the call, so the emptied sub can still be
        // found by name.
        Tarq_cv_undef((CV *)sv);
        CvGV((CV *)sv) = gv;
        break;
    }
    case SVt_PVGV:
        // A fake glob is an ordinary scalar that holds a copy of a glob. Assigning undef empties
        // the scalar and leaves the original glob alone.
        if (SvFAKE(sv)) {
            if (sv != &TQ_sv_undef) {
                Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
                SvSETMAGIC(sv);
            }
            break;
        }
        if (isGV_with_GP(sv)) {
            GV *const gv = (GV *)sv;
            HV *const stash = GvSTASH(gv);
            // The method caches are invalidated while the old contents can still be examined;
            // after Tarq_gp_free neither the hash nor the sub could be reached. A hash with a name
            // is a package, so inheritance may change; otherwise a sub in the glob only affects
            // method lookup in its own package.
            if (GvHV(gv) && HvNAME(GvHV(gv)))
                Tarq_mro_isa_changed_in(GvHV(gv));
            else if (GvCVu(gv) && stash && HvNAME(stash))
                Tarq_mro_method_changed_in(stash);
            Tarq_gp_free(gv);
            // The glob itself survives, since other code may point to it, and gets a new empty
            // body with a fresh scalar.
            GvGP_set(gv, Tarq_newGP(gv));
            GvSV(gv) = Tarq_newSV(0);
            GvMULTI_on(gv);
            break;
        }
        /* FALLTHROUGH */
    default:
        if (SvTYPE(sv) >= SVt_PV && SvPVX_const(sv) && SvLEN(sv)) {
            // A string whose start was moved forward no longer points at the beginning of its
            // allocation, so the offset has to be undone before the buffer can be freed. SvLEN of
            // 0 means the value does not own a buffer, and then nothing is freed.
            if (SvOOK(sv))
                Tarq_sv_backoff(sv);
            Safefree(SvPVX_mutable(sv));
            SvPV_set(sv, NULL);
            SvLEN_set(sv, 0);
            SvCUR_set(sv, 0);
        }
        SvOK_off(sv);
        SvSETMAGIC(sv);
        break;
    }
    *TQ_stack_sp = &TQ_sv_undef;
    return op->next;
}

/* ---------------------------------------------------------------- study */

SV *TQ_lastscream = NULL;
// -1 means that the tables have not been allocated yet; afterwards this is the number of entries
// in TQ_screamnext.
I32 TQ_maxscream = -1;

OP *Tarq_pp_study(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    // The flag is tested as well as the pointer: the same value without SvSCREAM has to be studied
    // again.
    if (sv == TQ_lastscream && SvSCREAM(sv)) {
        *TQ_stack_sp = &TQ_sv_yes;
        return TQ_op->next;
    }
    STRLEN len;
    (void)SvPV_const(sv, len);
    // The tables hold I32 positions indexed by byte, so UTF-8 strings are not studied, and the
    // length limit leaves room for the extra 80 entries added below.
    if (!len || !SvPOK(sv) || SvUTF8(sv) || len > (STRLEN)I32_MAX - 80) {
        *TQ_stack_sp = &TQ_sv_no;
        return TQ_op->next;
    }
    // There is one set of tables, so only one string is studied at a time. The previous one loses
    // its mark before the tables are overwritten, and the reference held on it is released.
    if (TQ_lastscream) {
        SvSCREAM_off(TQ_lastscream);
        SvREFCNT_dec_NN(TQ_lastscream);
    }
    TQ_lastscream = SvREFCNT_inc_simple(sv);
    const U8 *const s = (const U8 *)SvPV_nomg_const(sv, len);
    const I32 pos = (I32)len;
    if (pos > TQ_maxscream) {
        if (TQ_maxscream < 0) {
            TQ_maxscream = pos + 80;
            Newx(TQ_screamfirst, 256, I32);
            Newx(TQ_screamnext, TQ_maxscream, I32);
        } else {
            TQ_maxscream = pos + pos / 4;
            Renew(TQ_screamnext, TQ_maxscream, I32);
        }
    }
    if (!TQ_screamfirst || !TQ_screamnext)
        Tarq_croak("do_study: out of memory");
    I32 *const sfirst = TQ_screamfirst, *const snext = TQ_screamnext;
    for (int ch = 0; ch < 256; ch++)
        sfirst[ch] = -1;
    // Going backwards links each byte value into a chain: sfirst holds its first position and
    // snext the distance to the next one. For "abab", sfirst is 0 for "a" and 1 for "b", and snext
    // is 2, 2, -2, -3. A positive entry is a step forward; zero or a negative entry ends the
    // chain.
    for (I32 p = pos - 1; p >= 0; p--) {
        const U8 ch = s[p];
        snext[p] = sfirst[ch] >= 0 ? sfirst[ch] - p : -p;
        sfirst[ch] = p;
    }
    SvSCREAM_on(sv);
    Tarq_sv_magic(sv, NULL, 'g', NULL, 0);
    *TQ_stack_sp = &TQ_sv_yes;
    return TQ_op->next;
}

/* ----------------------------------------------------------------- trans */

OP *Tarq_pp_trans(OP *op)
{
    dSP;
    SV *sv;
    // The string to change comes from the stack, from the pad, or, if neither is marked, from $_.
    if (op->flags & OPf_STACKED) {
        sv = *sp--;
    } else if (op->private_ & OPpTARGET_MY) {
        sv = PAD_SV(op->targ);
    } else {
        EXTEND(sp, 1);
        PUTBACK;
        sv = GvSVn(TQ_defgv);
        SPAGAIN;
    }
    PUTBACK;
    const I32 count = Tarq_do_trans(sv);
    // The count goes into a new mortal and not the pad target, because with OPpTARGET_MY the pad
    // target is the string that was just changed.
    SV *const ret = Tarq_sv_newmortal();
    Tarq_sv_setiv(ret, count);
    SPAGAIN;
    *++sp = ret;
    PUTBACK;
    return op->next;
}

/* ---------------------------------------------- increment and decrement */

/* Increment and decrement reach only scalars. */
static void S_check_modifiable(SV *sv)
{
    // Types from SVt_PVAV upwards and real globs are refused. This has to come before S_plain_iv
    // and the SvIVX reads in the callers, which assume a scalar.
    if (SvTYPE(sv) >= SVt_PVAV || (SvTYPE(sv) == SVt_PVGV && isGV_with_GP(sv)))
        Tarq_croak("%s", TQ_no_modify);
}

/* A plain, writable signed integer that can step by one in place. */
inline bool S_plain_iv(const SV *sv)
{
    // The two limits are not covered here: callers must exclude IV_MIN before decrementing and
    // IV_MAX before incrementing.
    return (SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVf_READONLY)) == SVf_IOK;
}

OP *Tarq_pp_predec(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    S_check_modifiable(sv);
    if (S_plain_iv(sv) && SvIVX(sv) != IV_MIN) {
        --SvIVX(sv);
        // A cached double or string of the old value may be marked only by its private flags,
        // which S_plain_iv does not look at. They are cleared so that the stale forms are not used
        // after the step.
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    } else {
        Tarq_sv_dec(sv);
    }
    SvSETMAGIC(sv);
    return op->next;
}

/* -- the same way (see Tarq_pp_preinc_go). */
OP *Tarq_pp_predec_go(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    // This path neither checks for a modifiable value nor runs set magic, so its test must rule
    // out both needs: the type bound excludes globs and aggregates, and the magic flags must all
    // be clear. Whatever fails goes to Tarq_pp_predec, which does the complete work.
    if (TQ_LIKELY((SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVf_READONLY | SVs_GMG | SVs_SMG |
                                  SVs_RMG)) == SVf_IOK &&
                  SvTYPE(sv) < SVt_PVGV && SvIVX(sv) != IV_MIN)) {
        --SvIVX(sv);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
        return S_go_on(op->next);
    }
    return Tarq_pp_predec(TQ_op);
}

OP *Tarq_pp_postinc(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    S_check_modifiable(sv);
    // The old value is copied out before the step, as it is the result of the op. The copy also
    // runs the get magic, so the step that follows works on the fetched value.
    Tarq_sv_setsv_flags(targ, sv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    if (S_plain_iv(sv) && SvIVX(sv) != IV_MAX) {
        ++SvIVX(sv);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    } else {
        Tarq_sv_inc(sv);
    }
    SvSETMAGIC(sv);
    // An undefined variable yields 0 from a post-increment. Tarq_pp_postdec has no such step, so
    // there the result stays undef.
    if (!SvOK(targ))
        Tarq_sv_setiv(targ, 0);
    *TQ_stack_sp = targ;
    return op->next;
}

OP *Tarq_pp_postdec(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    S_check_modifiable(sv);
    Tarq_sv_setsv_flags(targ, sv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    // At IV_MIN the decrement would overflow, so that value goes to Tarq_sv_dec along with the
    // values that are not plain integers.
    if (S_plain_iv(sv) && SvIVX(sv) != IV_MIN) {
        --SvIVX(sv);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    } else {
        Tarq_sv_dec(sv);
    }
    SvSETMAGIC(sv);
    *TQ_stack_sp = targ;
    return op->next;
}
