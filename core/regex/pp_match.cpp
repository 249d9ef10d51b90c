/* The run-time pattern ops: m//, s/// and its continuation for a computed
 * replacement, qr//, the run-time compilation of a pattern, the op that
 * hands a pattern to split, split itself and pos().
 *
 * The engine is driven only through the table each compiled pattern
 * carries.  Capture offsets are byte offsets from the subject start the
 * match was run on; a substitution never changes its subject while it
 * still matches, so every offset stays valid until the result is built. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "toke.h"

#include <ctype.h>
#include <string.h>

#include "pp.h"
#include "regcomp.h"

extern bool TQ_sawampersand;

#define PMf_USED 0x400u
#define PMf_CONST_REPL 0x800u
#define PMf_RETAINT 0x40u

/* ------------------------------------------------------------ helpers */

static inline MAGIC *S_pos_mg(SV *sv)
{
    return SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Tarq_mg_find(sv, 'g') : nullptr;
}

/* The pos() magic of sv, created when missing (a read-only value such as
 * a constant gets one too, so that a //g loop over it ends; NULL for the
 * shared undefined, true and false values). */
static MAGIC *S_pos_mg_add(SV *sv)
{
    MAGIC *mg = S_pos_mg(sv);
    if (mg)
        return mg;
    if (sv == &TQ_sv_undef || sv == &TQ_sv_yes || sv == &TQ_sv_no || sv == &TQ_sv_placeholder)
        return nullptr;
    if (SvTYPE(sv) < SVt_PVMG)
        Tarq_sv_upgrade(sv, SVt_PVMG);
    mg = Tarq_sv_magicext(sv, nullptr, 'g', &TQ_vtbl_mglob, nullptr, 0);
    mg->mg_len = -1;
    return mg;
}

/* Records the end of the last match as sv's pos(), with the flag that
 * says the match was empty, or that it was not empty but could start
 * before the position it was tried from (a \G after the pattern's
 * start). */
static void S_set_pos(SV *sv, REGEXP *rx)
{
    MAGIC *mg = S_pos_mg_add(sv);
    if (!mg)
        return;
    const regexp_paren_pair *off = RX_OFFS(rx);
    mg->mg_len = (I32)off[0].end;
    mg->mg_flags &= (U8)~(MGf_MINMATCH | MGf_MATCHEND);
    if (off[0].start == off[0].end)
        mg->mg_flags |= MGf_MINMATCH;
    else if (RX_GOFS(rx))
        mg->mg_flags |= MGf_MATCHEND;
}

/* The target of m// and s/// (op): the bound operand, the lexical $_ or
 * the global $_. */
static inline SV *S_match_target(const OP *op, SV ***spp)
{
    SV **sp = *spp;
    SV *targ;
    if (op->flags & OPf_STACKED) {
        targ = *sp--;
    } else if (op->private_ & OPpTARGET_MY) {
        targ = PAD_SV(op->targ);
    } else {
        targ = GvSVn(TQ_defgv);
    }
    EXTEND(sp, 1);
    *spp = sp;
    return targ;
}

static inline bool S_bytes_in_force(void)
{
    return TQ_curcop && (TQ_curcop->hints & 0x8);
}

static inline I32 S_exec(REGEXP *rx, char *s, char *strend, char *strbeg, SSize_t minend, SV *sv, void *data,
                         U32 flags)
{
    return RX_ENGINE(rx)->exec(rx, s, strend, strbeg, minend, sv, data, flags);
}

/* EXEC_STUDIED for the string study last indexed (its tables describe
 * that buffer; a UTF-8 string is never indexed), else 0. */
static inline U32 S_studied(SV *targ)
{
    return SvSCREAM(targ) && targ == TQ_lastscream && !SvUTF8(targ) ? EXEC_STUDIED : 0;
}

/* Gives the pattern its own copy of the subject when its offsets still
 * point into a buffer that is about to go away. */
static void S_own_subject(REGEXP *rx, const char *dying, STRLEN len)
{
    regexp *const r = ReANY(rx);
    if (!(r->extflags & RXf_COPY_DONE) && r->subbeg == dying) {
        r->subbeg = Tarq_savepvn(dying, len);
        r->sublen = (SSize_t)len;
        r->extflags |= RXf_COPY_DONE;
    }
}

/* targ takes over the buffer of res (which is left empty). */
static void S_adopt_buffer(SV *targ, SV *res, REGEXP *rx)
{
    SvOOK_off(targ);
    char *const old = SvPVX(targ);
    const STRLEN oldlen = SvCUR(targ);
    const bool owned = old && SvLEN(targ) != 0;
    const bool utf8 = SvUTF8(res) || SvUTF8(targ);
    if (old)
        S_own_subject(rx, old, oldlen);
    SvPV_set(targ, SvPVX(res));
    SvCUR_set(targ, SvCUR(res));
    SvLEN_set(targ, SvLEN(res));
    SvPV_set(res, nullptr);
    SvCUR_set(res, 0);
    SvLEN_set(res, 0);
    SvFLAGS(res) &= ~(SVf_POK | SVp_POK | SVf_UTF8);
    if (owned)
        Tarq_safesysfree(old);
    SvPOK_only(targ);
    if (utf8)
        SvUTF8_on(targ);
}

/* ---------------------------------------------------- literal patterns */

/* The bytes of the literal when the built-in engine compiled the pattern
 * to one case-sensitive literal over bytes, at most preceded by a start of
 * string anchor (^ without /m, or \A; *anchored tells), and nothing else
 * (no groups, classes, code or other nodes), else nullptr: the matches are
 * then found with memchr/memmem (or one memcmp at the start), which find
 * exactly the ones the matcher would. */
static const char *S_literal_shape(REGEXP *rx, STRLEN *lenp, bool *anchored)
{
    const regexp *const r = ReANY(rx);
    *anchored = false;
    if (r->engine_table != &TQ_core_reg_engine || r->ncaptures || RX_UTF8(rx) ||
        (r->extflags & (RXf_ANCH_MBOL | RXf_ANCH_GPOS | RXf_GPOS_SEEN | RXf_EVAL_SEEN | RXf_LOOKBEHIND_SEEN |
                        RXf_PMf_FOLD | RXf_PMf_LOCALE | RXf_PMf_KEEPCOPY)))
        return nullptr;
    regex_node *n = r->compiled->nodes + 1;
    *anchored = NODE_OP(n) == BOL || NODE_OP(n) == SBOL;
    if (*anchored && !(n = Tarq_regnext(n)))
        return nullptr;
    if (NODE_OP(n) != EXACT || !STR_LEN(n))
        return nullptr;
    const regex_node *const next = Tarq_regnext(n);
    if (!next || NODE_OP(next) != END)
        return nullptr;
    *lenp = STR_LEN(n);
    return STRING(n);
}

/* The same for a literal without an anchor (split, s///g). */
static inline const char *S_literal_pattern(REGEXP *rx, STRLEN *lenp)
{
    bool anchored;
    const char *const lit = S_literal_shape(rx, lenp, &anchored);
    return anchored ? nullptr : lit;
}

/* The first occurrence of the literal lit in s..end, else nullptr. */
static inline const char *S_find_literal(const char *s, const char *end, const char *lit, STRLEN lit_len)
{
    if ((STRLEN)(end - s) < lit_len)
        return nullptr;
    if (lit_len == 1)
        return (const char *)memchr(s, (U8)*lit, (size_t)(end - s));
    return (const char *)memmem(s, (size_t)(end - s), lit, lit_len);
}

static inline bool S_ascii(const char *p, STRLEN n)
{
    for (STRLEN i = 0; i < n; i++)
        if ((U8)p[i] >= 0x80)
            return false;
    return true;
}

/* Records a match of a literal of lit_len bytes found at `at` in the
 * subject strbeg (len bytes) as the matcher would: $& is the literal
 * there, no group took part. */
static void S_literal_match(REGEXP *rx, char *strbeg, STRLEN len, const char *at, STRLEN lit_len, bool utf8)
{
    regexp *const r = ReANY(rx);
    if (r->extflags & RXf_COPY_DONE) {
        Tarq_safesysfree(r->subbeg);
        r->extflags &= ~RXf_COPY_DONE;
    }
    r->subbeg = strbeg;
    r->sublen = (SSize_t)len;
    r->offs[0].start = at - strbeg;
    r->offs[0].end = r->offs[0].start + (SSize_t)lit_len;
    r->lastparen = r->lastcloseparen = 0;
    r->extflags &= ~RXf_TAINTED_SEEN;
    if (utf8)
        r->extflags |= RXf_MATCH_UTF8;
    else
        r->extflags &= ~RXf_MATCH_UTF8;
}

/* Appends n bytes to the plain string sv, growing its buffer by at least
 * half when it is full. */
static inline void S_append(SV *sv, const char *p, STRLEN n)
{
    const STRLEN cur = SvCUR(sv);
    if (TQ_UNLIKELY(SvLEN(sv) < cur + n + 1)) {
        const STRLEN want = cur + n + 1;
        const STRLEN more = SvLEN(sv) + SvLEN(sv) / 2;
        Tarq_sv_grow(sv, want > more ? want : more);
    }
    char *const d = SvPVX(sv);
    memcpy(d + cur, p, n);
    SvCUR_set(sv, cur + n);
    d[cur + n] = '\0';
}



/* ------------------------------------------------------------- m// */

OP *Tarq_pp_match(OP *op)
{
    PMOP *pm = (PMOP *)op;
    dSP;
    SV *const targ = S_match_target(op, &sp);
    PUTBACK;
    const I32 oldsave = TQ_savestack_ix;
    U8 gimme = S_gimme(op);
    if (gimme == G_VOID)
        gimme = G_SCALAR;
    REGEXP *rx = pm->pmregex;
    const bool global = (pm->pmflags & PMf_GLOBAL) != 0;
    STRLEN len;
    char *const strbeg = (rx && RX_COPY_OF(rx)) ? SvPV_nomg(targ, len) : SvPV(targ, len);
    if (!strbeg)
        Tarq_croak("panic: pp_match");
    char *const strend = strbeg + len;
    const I32 base_ix = (I32)(TQ_stack_sp - TQ_stack_base);
    U32 flags = 0;
    SSize_t minend = 0;
    void *gpos = nullptr;
    SSize_t prev_end = -1;
    SSize_t last_end = -1; /* where the last match ended, when known */
    I32 found = 0;
    const char *lit; /* the literal the pattern is, or null */
    STRLEN lit_len = 0;
    bool anchored = false, utf8_subject;
    /* a list-context //g of the core engine's pattern without code
     * blocks sets the exec up once for all its matches */
    re_exec_session session;
    bool in_session = false;
    /* The results are tainted by a tainted pattern, or under the retaint
     * hint by a tainted subject. */
    const bool rxtainted = (rx && (RX_EXTFLAGS(rx) & RXf_TAINTED)) || (TQ_tainted && (pm->pmflags & PMf_RETAINT));
    TQ_tainted = false;

    if ((pm->pmflags & PMf_ONCE) && (pm->pmflags & PMf_USED))
        goto nope;
    if (RX_PRELEN(rx) == 0 && TQ_curpm) {
        pm = TQ_curpm;
        rx = pm->pmregex;
    }
    if ((SSize_t)len < RX_MINLEN(rx))
        goto nope;

    if (global) {
        const MAGIC *mg = S_pos_mg(targ);
        if (mg && mg->mg_len >= 0 && (STRLEN)mg->mg_len <= len) {
            const U32 xf = RX_EXTFLAGS(rx);
            if ((xf & RXf_GPOS_SEEN) && (xf & RXf_GPOS_FLOAT) && !(xf & RXf_ANCH_GPOS)) {
                gpos = INT2PTR(void *, (IV)mg->mg_len);
            } else {
                prev_end = mg->mg_len;
                if (xf & RXf_ANCH_GPOS)
                    flags |= EXEC_IGNORE_POS;
                if (mg->mg_flags & MGf_MATCHEND)
                    last_end = prev_end;
            }
            minend = (mg->mg_flags & MGf_MINMATCH) ? RX_GOFS(rx) + 1 : 0;
        }
    }
    if ((!global && RX_NPARENS(rx)) || SvTEMP(targ) || TQ_sawampersand ||
        (RX_EXTFLAGS(rx) & (RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
        flags |= EXEC_COPY_SUBJECT;
    flags |= S_studied(targ);

    /* A literal, maybe anchored at the start: a byte search finds each
     * match, recorded as the matcher would record it. */
    utf8_subject = SvUTF8(targ) && !S_bytes_in_force();
    lit = (flags & (EXEC_COPY_SUBJECT | EXEC_STUDIED)) ? nullptr : S_literal_shape(rx, &lit_len, &anchored);
    if (lit && utf8_subject && !S_ascii(lit, lit_len))
        lit = nullptr;
    if (!lit && global && gimme == G_ARRAY && RX_ENGINE(rx) == &TQ_core_reg_engine &&
        !(RX_EXTFLAGS(rx) & RXf_EVAL_SEEN)) {
        Tarq_regexec_session_begin(&session, rx, strbeg, strend, targ);
        in_session = true;
    }

    for (;;) {
        char *s = strbeg;
        if (prev_end >= 0) {
            s = strbeg + prev_end - RX_GOFS(rx);
            if (s < strbeg || s + RX_MINLEN(rx) > strend)
                break;
        }
        if (lit) {
            const char *const at = anchored ? (s == strbeg && memcmp(s, lit, lit_len) == 0 ? s : nullptr)
                                            : S_find_literal(s, strend, lit, lit_len);
            if (!at)
                break;
            S_literal_match(rx, strbeg, len, at, lit_len, utf8_subject);
        } else if (!(in_session ? Tarq_regexec_session_next(&session, s, minend, gpos, flags)
                                : S_exec(rx, s, strend, strbeg, minend, targ, gpos, flags))) {
            break;
        }
        /* A \G after the pattern's start lets the next try start before
         * the last match ended: a match that ends earlier, or ends there
         * and is not empty, makes no progress and would be found again
         * for ever.  The next one must end past it. */
        if (last_end >= 0 &&
            (RX_OFFS(rx)[0].end < last_end ||
             (RX_OFFS(rx)[0].end == last_end && RX_OFFS(rx)[0].start < RX_OFFS(rx)[0].end)) &&
            !S_exec(rx, s, strend, strbeg, strbeg + last_end + 1 - s, targ, gpos, flags))
            break;
        found++;
        TQ_curpm = pm;
        if (pm->pmflags & PMf_ONCE)
            pm->pmflags |= PMf_USED;
        if (rxtainted)
            RX_EXTFLAGS(rx) |= RXf_TAINTED_SEEN;
        if (RX_EXTFLAGS(rx) & RXf_TAINTED_SEEN)
            TQ_tainted = true;
        if (gimme != G_ARRAY) {
            if (global)
                S_set_pos(targ, rx);
            SPAGAIN;
            PUSHs(&TQ_sv_yes);
            PUTBACK;
            goto done;
        }
        const U32 n = RX_NPARENS(rx);
        const bool utf8 = SvUTF8(targ) && !S_bytes_in_force();
        const U32 first = (global && !n) ? 0 : 1;
        const U32 last = (global && !n) ? 0 : n;
        SPAGAIN;
        EXTEND(sp, (SSize_t)(last - first + 2)); /* the groups, or the true value */
        for (U32 i = first; i <= last; i++) {
            const regexp_paren_pair *off = &RX_OFFS(rx)[i];
            SV *f;
            if (off->start < 0 || off->end < 0) {
                f = Tarq_sv_newmortal();
            } else {
                if (off->end < off->start || off->end > RX_SUBLEN(rx))
                    Tarq_croak("panic: pp_match start/end pointers");
                f = Tarq_newSVpvn_flags(RX_SUBBEG(rx) + off->start, (STRLEN)(off->end - off->start),
                                        SVs_TEMP | (utf8 ? SVf_UTF8 : 0));
            }
            PUSHs(f);
        }
        if (!global && !n)
            PUSHs(&TQ_sv_yes);
        PUTBACK;
        if (!global)
            goto done;
        if (pm->pmflags & PMf_CONTINUE)
            S_set_pos(targ, rx);
        /* After an empty match the next one must end past it; the try
         * starts gofs before it (where a \G inside the pattern puts the
         * pattern's start), so the minimum end counts from there, as for
         * a position recorded by pos().  Counted from the try's start, a
         * \K could end the match empty at the same place again for ever. */
        prev_end = last_end = RX_OFFS(rx)[0].end;
        minend = RX_OFFS(rx)[0].start == RX_OFFS(rx)[0].end ? RX_GOFS(rx) + 1 : 0;
        gpos = nullptr;
        flags |= EXEC_IGNORE_POS | EXEC_NOT_FIRST;
    }

nope:
    if (in_session)
        Tarq_regexec_session_end(&session);
    if (global && !(pm->pmflags & PMf_CONTINUE)) {
        MAGIC *mg = S_pos_mg(targ);
        if (mg)
            mg->mg_len = -1;
    }
    if (gimme != G_ARRAY) {
        TQ_stack_sp = TQ_stack_base + base_ix;
        dSP;
        PUSHs(&TQ_sv_no);
        PUTBACK;
    }
    (void)found;
done:
    if (TQ_savestack_ix > oldsave)
        Tarq_leave_scope(oldsave);
    return op->next;
}

/* ------------------------------------------------------------- qr// */

OP *Tarq_pp_qr(OP *op)
{
    PMOP *const pm = (PMOP *)op;
    REGEXP *const rx = pm->pmregex;
    SV *const pkg = RX_ENGINE(rx)->qr_package ? RX_ENGINE(rx)->qr_package(rx) : nullptr;
    REGEXP *const copy = Tarq_reg_temp_copy(nullptr, rx);
    SV *const rv = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)copy));
    if (pkg) {
        STRLEN len;
        const char *const name = SvPV_const(pkg, len);
        Tarq_sv_bless(rv, Tarq_gv_stashpvn(name, (U32)len, GV_ADD));
        SvREFCNT_dec(pkg);
    }
    dSP;
    XPUSHs(rv);
    PUTBACK;
    return op->next;
}

/* ------------------------------------------------- run-time patterns */

OP *Tarq_pp_regcreset(OP *op)
{
    TQ_reginterp_cnt = 0;
    TQ_tainted = false;
    return op->next;
}

OP *Tarq_pp_pushre(OP *op)
{
    dSP;
    XPUSHs((SV *)op);
    PUTBACK;
    return op->next;
}

/* The compiled pattern a value stands for (a qr object, or a pattern
 * itself), else NULL. */
static REGEXP *S_value_regexp(SV *sv)
{
    if (SvROK(sv))
        sv = SvRV(sv);
    return SvTYPE(sv) == SVt_REGEXP ? (REGEXP *)sv : nullptr;
}

/* A value with "qr" overloading stands for the pattern its method
 * returns; anything else is itself. */
static SV *S_qr_overloaded(SV *sv)
{
    if (!TQ_amagic_generation || !SvAMAGIC(sv))
        return sv;
    SV *const res = Tarq_amagic_call(sv, &TQ_sv_undef, regexp_amg, OVL_NO_RIGHT | OVL_UNARY);
    if (!res)
        return sv;
    if (!SvROK(res) || SvTYPE(SvRV(res)) != SVt_REGEXP)
        Tarq_croak("Overloaded qr did not return a REGEXP");
    return SvRV(res);
}

OP *Tarq_pp_regcomp(OP *op)
{
    PMOP *const pm = (PMOP *)cLOGOPx(op)->other;
    dSP;
    SV *tmpstr;
    if (op->flags & OPf_STACKED) {
        const I32 markix = POPMARK;
        tmpstr = PAD_SV(op->targ);
        PUTBACK;
        Tarq_sv_setpvn(tmpstr, "", 0);
        for (I32 i = markix + 1; TQ_stack_base + i <= TQ_stack_sp; i++) {
            SV *const piece = S_qr_overloaded(TQ_stack_base[i]);
            if (TQ_amagic_generation && (SvAMAGIC(tmpstr) || SvAMAGIC(piece))) {
                SV *const res = Tarq_amagic_call(tmpstr, piece, concat_amg, OVL_ASSIGN);
                if (res) {
                    if (res != tmpstr)
                        Tarq_sv_setsv_flags(tmpstr, res, SV_GMAGIC);
                    continue;
                }
            }
            Tarq_sv_catsv_flags(tmpstr, piece, SV_GMAGIC);
        }
        SvSETMAGIC(tmpstr);
        sp = TQ_stack_base + markix;
        PUTBACK;
    } else {
        tmpstr = POPs;
        PUTBACK;
        tmpstr = S_qr_overloaded(tmpstr);
    }
    PUTBACK;

    REGEXP *re = S_value_regexp(tmpstr);
    if (re) {
        if (pm->type == OP_MATCH) {
            const bool was_tainted = TQ_tainted;
            SV *t;
            if (pm->flags & OPf_STACKED)
                t = *TQ_stack_sp;
            else if (pm->private_ & OPpTARGET_MY)
                t = PAD_SV(pm->targ);
            else
                t = GvSVn(TQ_defgv);
            SvGETMAGIC(t);
            TQ_tainted = was_tainted;
        }
        if (pm->pmregex != re) {
            REGEXP *const old = pm->pmregex;
            pm->pmregex = Tarq_reg_temp_copy(nullptr, re);
            if (old)
                SvREFCNT_dec((SV *)old);
        }
    } else {
        STRLEN len = 0;
        const char *t = "";
        if (SvOK(tmpstr) || SvGMAGICAL(tmpstr))
            t = SvPV_const(tmpstr, len);
        if (!t)
            t = "";
        REGEXP *const cur = pm->pmregex;
        if (!(cur && RX_PRELEN(cur) == len && memcmp(RX_PRECOMP(cur), t, len) == 0 &&
              !SvUTF8(cur) == !SvUTF8(tmpstr))) {
            const reg_engine *eng = cur ? RX_ENGINE(cur) : nullptr;
            pm->pmregex = nullptr;
            if (cur)
                SvREFCNT_dec((SV *)cur);
            U32 cflags = pm->pmflags & RXf_PMf_COMPILETIME;
            if (pm->type == OP_PUSHRE && (pm->flags & OPf_SPECIAL))
                cflags |= RXf_SPLIT;
            if (op->flags & OPf_SPECIAL)
                TQ_reginterp_cnt = I32_MAX;
            SV *pat = tmpstr;
            if (SvUTF8(tmpstr) && S_bytes_in_force())
                pat = Tarq_sv_2mortal(Tarq_newSVpvn_flags(t, len, 0));
            else if (!SvPOK(tmpstr))
                pat = Tarq_sv_2mortal(Tarq_newSVpvn_flags(t, len, SvUTF8(tmpstr) ? SVf_UTF8 : 0));
            pm->pmregex = eng && eng != &TQ_core_reg_engine ? eng->compile(pat, cflags) : Tarq_pregcomp(pat, cflags);
            TQ_reginterp_cnt = 0;
        }
    }
    if (TQ_tainting && pm->pmregex) {
        if (TQ_tainted)
            RX_EXTFLAGS(pm->pmregex) |= RXf_TAINTED;
        else
            RX_EXTFLAGS(pm->pmregex) &= ~RXf_TAINTED;
    }
    PMOP *look = pm;
    if (RX_PRELEN(pm->pmregex) == 0 && TQ_curpm)
        look = TQ_curpm;
    if (look->pmflags & PMf_KEEP) {
        look->private_ &= (U8)~OPpRUNTIME;
        cLOGOPx(op)->first->next = op->next;
    }
    return op->next;
}

/* ------------------------------------------------------------- s/// */

/* The end of a substitution: a tainted one leaves the expression and,
 * under taint checks, the target tainted. */
static void S_apply_taint(SV *targ, unsigned bits)
{
    if (!bits)
        return;
    TQ_tainted = true;
    if (TQ_tainting)
        Tarq_sv_taint(targ);
}

OP *Tarq_pp_subst(OP *op)
{
    PMOP *pm = (PMOP *)op;
    dSP;
    const I32 oldsave = TQ_savestack_ix;
    SV *const dstr = (pm->pmflags & PMf_CONST_REPL) ? POPs : nullptr;
    SV *const targ = S_match_target(op, &sp);
    PUTBACK;

    if (SvREADONLY(targ) && SvFAKE(targ) && SvTYPE(targ) < SVt_PVGV)
        Tarq_sv_force_normal_flags(targ, 0);
    if (SvREADONLY(targ) || (isGV_with_GP(targ) && !SvFAKE(targ)) || SvTYPE(targ) > SVt_PVLV)
        Tarq_croak("%s", TQ_no_modify);

    REGEXP *rx = pm->pmregex;
    const bool once = !(pm->pmflags & PMf_GLOBAL);
    STRLEN len;
    char *strbeg;
    char *strend;
    U32 flags;
    I32 maxiters;
    bool forced = false;
    /* taint bits: 1 the results are tainted by the pattern (or, under
     * the retaint hint, by the subject); 2 the match or a replacement
     * value was tainted */
    U8 rxtainted = 0;
    bool taint_known = false;

restart:
    strbeg = SvPV(targ, len);
    if (!strbeg)
        Tarq_croak("panic: pp_subst");
    strend = strbeg + len;
    if (!taint_known) {
        taint_known = true;
        if ((RX_EXTFLAGS(rx) & RXf_TAINTED) || (TQ_tainted && (pm->pmflags & PMf_RETAINT)))
            rxtainted = 1;
    }
    TQ_tainted = false;
    maxiters = (I32)(2 * ((SvUTF8(targ) && !S_bytes_in_force()) ? Tarq_utf8_length((U8 *)strbeg, (U8 *)strend) : len) + 10);
    if (RX_PRELEN(rx) == 0 && TQ_curpm) {
        pm = TQ_curpm;
        rx = pm->pmregex;
    }
    flags = S_studied(targ);
    if (RX_NPARENS(rx) || SvTEMP(targ) || TQ_sawampersand || (RX_EXTFLAGS(rx) & (RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
        flags |= EXEC_COPY_SUBJECT;

    /* A pattern that is one literal, when the match needs no copy of the
     * subject: the first match too is found by a byte search. */
    STRLEN lit_len = 0;
    const char *lit = (flags & (EXEC_COPY_SUBJECT | EXEC_STUDIED)) ? nullptr : S_literal_pattern(rx, &lit_len);
    const bool utf8_subject = SvUTF8(targ) && !S_bytes_in_force();
    if (lit && utf8_subject && !S_ascii(lit, lit_len))
        lit = nullptr;
    const char *first_at = nullptr;
    if (lit && (first_at = S_find_literal(strbeg, strend, lit, lit_len)))
        S_literal_match(rx, strbeg, len, first_at, lit_len, utf8_subject);
    if ((SSize_t)len < RX_MINLEN(rx) ||
        (lit ? !first_at : !S_exec(rx, strbeg, strend, strbeg, 0, targ, nullptr, flags))) {
        SPAGAIN;
        PUSHs(&TQ_sv_no);
        PUTBACK;
        if (TQ_savestack_ix > oldsave)
            Tarq_leave_scope(oldsave);
        return op->next;
    }
    if (!forced && (!SvPOKp(targ) || SvTYPE(targ) == SVt_PVGV || SvTYPE(targ) == SVt_PVLV)) {
        forced = true;
        (void)SvPV_force_nomg(targ, len);
        goto restart;
    }
    if (dstr && SvUTF8(dstr) && !SvUTF8(targ) && !S_bytes_in_force()) {
        Tarq_sv_utf8_upgrade(targ);
        goto restart;
    }
    TQ_curpm = pm;
    if (rxtainted & 1)
        RX_EXTFLAGS(rx) |= RXf_TAINTED_SEEN;
    if ((RX_EXTFLAGS(rx) & RXf_TAINTED_SEEN) || (dstr && SvMAGICAL(dstr) && Tarq_sv_tainted(dstr)))
        rxtainted |= 2;

    if (!dstr) {
        /* A computed replacement: the substcont op runs once per match,
         * on a private copy of the subject. */
        SV *const subj = Tarq_newSVpvn_flags(strbeg, len, SvUTF8(targ) ? SVf_UTF8 : 0);
        SAVEFREESV(subj);
        SV *const res = Tarq_newSVpvn_flags("", 0, SvUTF8(targ) ? SVf_UTF8 : 0);
        SAVEFREESV(res);
        context_entry *const cx = Tarq_cx_push((U8)(CXt_SUBST | (once ? CXp_ONCE : 0)), TQ_stack_sp, G_SCALAR);
        cx_subst *const sb = &cx->subst;
        sb->exec_flags = (U8)flags;
        sb->taint_state = rxtainted;
        sb->pass_count = 0;
        sb->max_passes = maxiters;
        sb->save_floor = oldsave;
        sb->subject_start = SvPVX(subj);
        sb->result_value = res;
        sb->target = targ;
        sb->s = SvPVX(subj);
        sb->m = SvPVX(subj);
        sb->strend = SvPVX(subj) + len;
        sb->rxres = nullptr;
        Tarq_rxres_save(&sb->rxres, rx);
        SvREFCNT_inc_simple_void((SV *)rx);
        sb->rx = rx;
        /* this op's replacement: pm may be the last successful match */
        return ((PMOP *)op)->pmreplrootu.pmreplroot;
    }

    /* A constant replacement: build the result in a new string. */
    STRLEN clen;
    const char *c = SvPV_const(dstr, clen);
    SV *cutf8 = nullptr;
    if (SvUTF8(targ) && !SvUTF8(dstr) && !S_bytes_in_force()) {
        cutf8 = Tarq_sv_2mortal(Tarq_newSVpvn_flags(c, clen, 0));
        Tarq_sv_utf8_upgrade(cutf8);
        c = SvPV_const(cutf8, clen);
    }
    /* The result is as long as the subject when the replacement is no
     * longer than the first match; else it grows by half each time. */
    const STRLEN first_len = (STRLEN)(RX_OFFS(rx)[0].end - RX_OFFS(rx)[0].start);
    SV *const res = Tarq_newSV(len + 1 + (clen > first_len ? 2 * (clen - first_len) : 0));
    SAVEFREESV(res);
    SvPOK_only(res);
    /* A pattern that is one literal: the matches after the first are
     * found by a byte search, which finds the ones the matcher would (the
     * match is never empty and sets no groups). */
    lit = once ? nullptr : S_literal_pattern(rx, &lit_len);
    if (lit && SvUTF8(targ) && !S_bytes_in_force() && !S_ascii(lit, lit_len))
        lit = nullptr;
    I32 iters = 0;
    char *pos = strbeg;
    flags |= EXEC_IGNORE_POS | EXEC_NOT_FIRST;
    /* the matches after the first share one set-up of the exec (nothing
     * of the program's own runs between them) */
    re_exec_session session;
    re_exec_session *sess = nullptr;
    if (!once && !lit && RX_ENGINE(rx) == &TQ_core_reg_engine && !(RX_EXTFLAGS(rx) & RXf_EVAL_SEEN)) {
        sess = &session;
        Tarq_regexec_session_begin(sess, rx, strbeg, strend, targ);
    }
    for (;;) {
        if (++iters > maxiters)
            Tarq_croak("Substitution loop");
        regexp_paren_pair *const off = RX_OFFS(rx);
        char *const m = strbeg + off[0].start;
        S_append(res, pos, (STRLEN)(m - pos));
        S_append(res, c, clen);
        pos = strbeg + off[0].end;
        if (once || pos > strend)
            break;
        if (lit) {
            const char *const f = S_find_literal(pos, strend, lit, lit_len);
            if (!f)
                break;
            off[0].start = f - strbeg;
            off[0].end = off[0].start + (SSize_t)lit_len;
            continue;
        }
        const SSize_t me = off[0].start == off[0].end ? 1 : 0;
        if (!(sess ? Tarq_regexec_session_next(sess, pos, me, nullptr, flags)
                   : S_exec(rx, pos, strend, strbeg, me, targ, nullptr, flags)))
            break;
    }
    if (sess)
        Tarq_regexec_session_end(sess);
    S_append(res, pos, (STRLEN)(strend - pos));
    if (SvUTF8(targ))
        SvUTF8_on(res);
    S_adopt_buffer(targ, res, rx);
    S_apply_taint(targ, rxtainted);
    SvSETMAGIC(targ);
    SV *const count = Tarq_sv_2mortal(Tarq_newSViv(iters));
    if (TQ_savestack_ix > oldsave)
        Tarq_leave_scope(oldsave);
    SPAGAIN;
    PUSHs(count);
    PUTBACK;
    return op->next;
}

/* ---- the match state across a computed replacement ------------------ */

/* A snapshot of a pattern's match state, kept by a substitution while its
 * replacement runs (which may run the same pattern again): word 0 the
 * private subject copy taken over from the pattern (or 0), word 1 the
 * capture count n, word 2 the subject start, word 3 its length, then the
 * n + 1 offset pairs. */
void Tarq_rxres_save(void **rsp, REGEXP *rx)
{
    regexp *const r = ReANY(rx);
    UV *p = (UV *)*rsp;
    const U32 n = r->ncaptures;
    if (!p || p[1] < n) {
        const size_t words = 6 + 2 * (size_t)n;
        if (words > 1073741823)
            Tarq_croak("panic: memory wrap");
        if (p && p[0])
            Tarq_safesysfree(INT2PTR(char *, p[0]));
        p = (UV *)Tarq_safesysrealloc(p, words * sizeof(UV));
        p[0] = 0;
        *rsp = p;
    }
    if (p[0])
        Tarq_safesysfree(INT2PTR(char *, p[0]));
    p[0] = (r->extflags & RXf_COPY_DONE) ? PTR2UV(r->subbeg) : 0;
    r->extflags &= ~RXf_COPY_DONE;
    p[1] = n;
    p[2] = PTR2UV(r->subbeg);
    p[3] = (UV)r->sublen;
    UV *w = p + 4;
    for (U32 i = 0; i <= n; i++) {
        *w++ = (UV)r->offs[i].start;
        *w++ = (UV)r->offs[i].end;
    }
}

/* Puts a snapshot back into the pattern, which owns the saved copy again
 * (a copy the pattern made since is freed). */
static void S_rxres_restore(void **rsp, REGEXP *rx)
{
    regexp *const r = ReANY(rx);
    UV *const p = (UV *)*rsp;
    if (!p)
        return;
    if ((r->extflags & RXf_COPY_DONE) && PTR2UV(r->subbeg) != p[0])
        Tarq_safesysfree(r->subbeg);
    if (p[0])
        r->extflags |= RXf_COPY_DONE;
    else
        r->extflags &= ~RXf_COPY_DONE;
    p[0] = 0;
    r->subbeg = INT2PTR(char *, p[2]);
    r->sublen = (SSize_t)p[3];
    const U32 n = (U32)p[1] < r->ncaptures ? (U32)p[1] : r->ncaptures;
    const UV *w = p + 4;
    for (U32 i = 0; i <= n; i++) {
        r->offs[i].start = (SSize_t)*w++;
        r->offs[i].end = (SSize_t)*w++;
    }
}

/* Frees a snapshot and the copy it holds. */
static void S_rxres_free(void **rsp)
{
    UV *const p = (UV *)*rsp;
    if (!p)
        return;
    if (p[0])
        Tarq_safesysfree(INT2PTR(char *, p[0]));
    Tarq_safesysfree(p);
    *rsp = nullptr;
}

void Tarq_rxres_discard(void **rsp, REGEXP *rx)
{
    if (rx && *rsp)
        S_rxres_restore(rsp, rx);
    S_rxres_free(rsp);
}

OP *Tarq_pp_substcont(OP *op)
{
    PMOP *const pm = (PMOP *)cLOGOPx(TQ_op)->other;
    context_entry *const cx = &cxstack[cxstack_ix];
    cx_subst *const sb = &cx->subst;
    REGEXP *const rx = sb->rx;
    SV *const targ = sb->target;
    SV *const res = sb->result_value;
    dSP;

    if (pm->pmregex != rx) {
        REGEXP *const old = pm->pmregex;
        SvREFCNT_inc_simple_void((SV *)rx);
        pm->pmregex = rx;
        if (old)
            SvREFCNT_dec((SV *)old);
    }
    S_rxres_restore(&sb->rxres, rx);
    if (sb->pass_count++) {
        if (sb->pass_count > sb->max_passes)
            Tarq_croak("Substitution loop");
        SV *const val = POPs;
        PUTBACK;
        if (SvMAGICAL(val) && Tarq_sv_tainted(val))
            sb->taint_state |= 2;
        if (SvUTF8(val) && !SvUTF8(res) && !S_bytes_in_force()) {
            Tarq_sv_utf8_upgrade(res);
        }
        if (SvUTF8(res) && !SvUTF8(val) && !S_bytes_in_force()) {
            STRLEN vl;
            const char *vp = SvPV_const(val, vl);
            SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn_flags(vp, vl, 0));
            Tarq_sv_utf8_upgrade(tmp);
            Tarq_sv_catsv_flags(res, tmp, 0);
        } else {
            Tarq_sv_catsv_flags(res, val, SV_GMAGIC);
        }
        const SSize_t me = sb->s == sb->m ? 1 : 0;
        if ((cx->kind & CXp_ONCE) || sb->s > sb->strend ||
            !S_exec(rx, sb->s, sb->strend, sb->subject_start, me, targ, nullptr, EXEC_IGNORE_POS)) {
            /* finished */
            const char *rest = sb->s;
            const STRLEN restlen = (STRLEN)(sb->strend - rest);
            const bool subj_utf8 = SvUTF8(targ) != 0;
            if (SvUTF8(res) && !subj_utf8) {
                SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn_flags(rest, restlen, 0));
                Tarq_sv_utf8_upgrade(tmp);
                Tarq_sv_catsv_flags(res, tmp, 0);
            } else {
                Tarq_sv_catpvn_flags(res, rest, restlen, 0);
            }
            S_rxres_free(&sb->rxres);
            const I32 count = sb->pass_count - 1;
            const I32 floor = sb->save_floor;
            S_adopt_buffer(targ, res, rx);
            S_own_subject(rx, sb->subject_start, (STRLEN)(sb->strend - sb->subject_start));
            S_apply_taint(targ, sb->taint_state);
            SvSETMAGIC(targ);
            SV *const countsv = Tarq_sv_2mortal(Tarq_newSViv(count));
            Tarq_cx_set_top(cxstack_ix - 1);
            SvREFCNT_dec((SV *)rx);
            if (TQ_savestack_ix > floor)
                Tarq_leave_scope(floor);
            TQ_curpm = pm;
            SPAGAIN;
            XPUSHs(countsv);
            PUTBACK;
            return pm->next;
        }
    }
    /* the next replacement */
    const regexp_paren_pair *off = RX_OFFS(rx);
    char *const m = sb->subject_start + off[0].start;
    if (SvUTF8(res) && !SvUTF8(targ)) {
        SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn_flags(sb->s, (STRLEN)(m - sb->s), 0));
        Tarq_sv_utf8_upgrade(tmp);
        Tarq_sv_catsv_flags(res, tmp, 0);
    } else {
        Tarq_sv_catpvn_flags(res, sb->s, (STRLEN)(m - sb->s), 0);
    }
    sb->m = m;
    sb->s = sb->subject_start + off[0].end;
    MAGIC *const mg = S_pos_mg_add(targ);
    if (mg) {
        mg->mg_len = (I32)(m - sb->subject_start);
        mg->mg_flags &= (U8)~(MGf_MINMATCH | MGf_MATCHEND);
    }
    Tarq_rxres_save(&sb->rxres, rx);
    TQ_curpm = pm;
    return pm->pmstashstartu.pmreplstart;
}

/* ------------------------------------------------------------- pos */

__attribute__((weak)) OP *Tarq_pp_pos(OP *op)
{
    dSP;
    SV *const sv = POPs;
    if (op->flags & OPf_MOD) {
        SV *const lv = Tarq_sv_newmortal();
        Tarq_sv_upgrade(lv, SVt_PVLV);
        LvTYPE(lv) = '.';
        LvTARG(lv) = SvREFCNT_inc_simple(sv);
        Tarq_sv_magic(lv, nullptr, '.', nullptr, 0);
        XPUSHs(lv);
        PUTBACK;
        return TQ_op->next;
    }
    SV *const targ = PAD_SV(op->targ);
    const MAGIC *const mg = S_pos_mg(sv);
    if (mg && mg->mg_len >= 0) {
        I32 i = mg->mg_len;
        if (SvUTF8(sv) && !S_bytes_in_force())
            Tarq_sv_pos_b2u(sv, &i);
        Tarq_sv_setiv(targ, (IV)i);
        XPUSHs(targ);
    } else {
        XPUSHs(&TQ_sv_undef);
    }
    PUTBACK;
    return TQ_op->next;
}

/* ------------------------------------------------------------- split */

static inline bool S_space_byte(U8 c, bool locale)
{
    if (locale)
        return isspace(c) != 0;
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

static bool S_space_utf8(const U8 *p, const U8 *end)
{
    if (*p < 0x80)
        return S_space_byte(*p, false);
    STRLEN rl;
    const UV c = Tarq_utf8n_to_uvchr(p, (STRLEN)(end - p), &rl, 0xFF);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

static inline STRLEN S_char_len(const U8 *p, const U8 *end, bool do_utf8)
{
    if (!do_utf8)
        return 1;
    STRLEN l = UTF8SKIP(p);
    if (l > (STRLEN)(end - p))
        l = (STRLEN)(end - p);
    return l ? l : 1;
}

struct split_state {
    SV **sp;
    bool counting;
    bool mortal;
    bool do_utf8;
    I32 iters;
    I32 trailing_null;
};

static inline void S_field(split_state *st, const char *s, const char *m)
{
    if (st->counting) {
        st->iters++;
        if (m == s)
            st->trailing_null++;
        else
            st->trailing_null = 0;
        return;
    }
    SV *f = Tarq_newSVpvn_flags(s, (STRLEN)(m - s), (st->do_utf8 ? SVf_UTF8 : 0) | (st->mortal ? SVs_TEMP : 0));
    SV **sp = st->sp;
    XPUSHs(f);
    PUTBACK; /* code blocks of the next match run above the fields */
    st->sp = sp;
}

/* The n fields above the stack's base_ix go into the plain array ary,
 * which takes them over. */
static void S_split_fill(AV *ary, SSize_t base_ix, I32 n)
{
    Tarq_av_clear(ary); /* can run destructors */
    if (n)
        Tarq_av_extend(ary, n - 1);
    const bool empty = AvFILLp(ary) < 0 && !SvMAGICAL(ary);
    for (I32 i = 0; i < n; i++) {
        SV *f = TQ_stack_base[base_ix + 1 + i];
        if (f == &TQ_sv_undef)
            f = Tarq_newSV(0);
        if (empty) {
            AvARRAY(ary)[i] = f;
            AvFILLp(ary) = i;
        } else {
            Tarq_av_store(ary, i, f);
        }
    }
}

/* The n (mortal) fields above the stack's base_ix go into a tied or
 * magical array as a list assignment stores them: each a copy, stored in
 * turn, its set magic run, and @ISA's change made known once at the end. */
static void S_split_store(AV *ary, SSize_t base_ix, I32 n)
{
    const U16 odm = TQ_delaymagic;
    TQ_delaymagic = 0x100;
    Tarq_av_clear(ary);
    Tarq_av_extend(ary, n - 1);
    for (I32 i = 0; i < n; i++) {
        SV *const f = TQ_stack_base[base_ix + 1 + i];
        S_store_assigned(ary, i, f == &TQ_sv_undef ? Tarq_newSV(0) : Tarq_newSVsv(f));
    }
    if ((TQ_delaymagic & DM_ARRAY_ISA) && SvSMAGICAL(ary))
        Tarq_mg_set((SV *)ary);
    TQ_delaymagic = odm;
}

OP *Tarq_pp_split(OP *op)
{
    dSP;
    S_hold_operands(sp); /* the limit's FETCH could free the string */
    SV *const limsv = POPs;
    SV *const strsv = POPs;
    PMOP *const pm = (PMOP *)POPs;
    PUTBACK;
    IV limit = SvIV(limsv);
    STRLEN len;
    const char *sbeg = SvPV_const(strsv, len);
    if (!pm || !sbeg)
        Tarq_croak("panic: pp_split");
    REGEXP *const rx = pm->pmregex;
    const bool do_utf8 = SvUTF8(strsv) && !S_bytes_in_force();
    const STRLEN slen = do_utf8 ? Tarq_utf8_length((const U8 *)sbeg, (const U8 *)sbeg + len) : len;
    I32 maxiters = (I32)slen + 10;
    const IV origlimit = limit;
    if (!limit)
        limit = maxiters + 2;
    else if (limit < 0)
        limit = IV_MAX; /* no limit: the countdown must not pass IV_MIN */
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme)
        gimme = (U8)Tarq_block_gimme();
    const U32 xf = RX_EXTFLAGS(rx);
    if ((xf & RXf_PMf_LOCALE) && (xf & (RXf_WHITE | RXf_SKIPWHITE)))
        TQ_tainted = true;
    if (do_utf8)
        RX_EXTFLAGS(rx) |= RXf_MATCH_UTF8;
    else
        RX_EXTFLAGS(rx) &= ~RXf_MATCH_UTF8;

    /* The array the fields go to: a lexical's (declared here with `my`) or
     * a package array's.  Everything is scanned before the array is
     * cleared, so the subject may be one of its elements. */
    AV *ary = nullptr;
    const U32 pmflags = pm->pmflags;
    if (pmflags & PMf_SPLIT_LEX) {
        const PADOFFSET off = pm->pmreplrootu.pmtargetoff;
        if (pmflags & PMf_SPLIT_INTRO)
            Tarq_save_clearsv(&PAD_SVl(off));
        ary = (AV *)PAD_SV(off);
    } else if (GV *const tgv = pm->pmreplrootu.pmtargetgv) {
        ary = GvAV(tgv) ? GvAV(tgv) : GvAV(Tarq_gv_add_by_type(tgv, SVt_PVAV));
    }
    const bool targeted = ary != nullptr;
    /* A plain array takes the fields as they are made; anything else gets
     * copies the way a list assignment stores them. */
    const bool direct = targeted && !SvMAGICAL(ary) && AvREAL(ary);
    const I32 oldsave = TQ_savestack_ix;

    const char *s = sbeg;
    const char *orig = s;
    const char *strend = s + len;
    split_state st;
    SPAGAIN;
    st.sp = sp;
    st.counting = gimme != G_ARRAY && !targeted;
    st.mortal = !direct;
    st.do_utf8 = do_utf8;
    st.iters = 0;
    st.trailing_null = 0;
    const SSize_t base_ix = sp - TQ_stack_base; /* the fields' pushes move the stack */
    const bool locale = (xf & RXf_PMf_LOCALE) != 0;
    STRLEN litlen = 0;

    if (xf & RXf_SKIPWHITE) {
        while (s < strend && (do_utf8 ? S_space_utf8((const U8 *)s, (const U8 *)strend) : S_space_byte((U8)*s, locale)))
            s += S_char_len((const U8 *)s, (const U8 *)strend, do_utf8);
    }

    if (xf & RXf_WHITE) {
        while (--limit) {
            const char *m = s;
            while (m < strend && !(do_utf8 ? S_space_utf8((const U8 *)m, (const U8 *)strend) : S_space_byte((U8)*m, locale)))
                m += S_char_len((const U8 *)m, (const U8 *)strend, do_utf8);
            if (m >= strend)
                break;
            S_field(&st, s, m);
            s = m + S_char_len((const U8 *)m, (const U8 *)strend, do_utf8);
            while (s < strend && (do_utf8 ? S_space_utf8((const U8 *)s, (const U8 *)strend) : S_space_byte((U8)*s, locale)))
                s += S_char_len((const U8 *)s, (const U8 *)strend, do_utf8);
        }
    } else if (xf & RXf_START_ONLY) {
        while (--limit) {
            const char *m = (const char *)memchr(s, '\n', (size_t)(strend - s));
            m = m ? m + 1 : strend + 1;
            if (m >= strend)
                break;
            S_field(&st, s, m);
            s = m;
        }
    } else if ((xf & RXf_NULL) && s < strend) {
        while (--limit) {
            const char *m = s + S_char_len((const U8 *)s, (const U8 *)strend, do_utf8);
            S_field(&st, s, m);
            s = m;
            if (s >= strend)
                break;
        }
    } else if (const char *lit; !do_utf8 && (lit = S_literal_pattern(rx, &litlen))) {
        while (s < strend && --limit) {
            const char *const m = S_find_literal(s, strend, lit, litlen);
            if (!m)
                break;
            S_field(&st, s, m);
            s = m + litlen;
        }
    } else {
        maxiters += (I32)(slen * RX_NPARENS(rx));
        if (ary) {
            /* Code in the pattern may change the array (and so the
             * subject) while it runs. */
            const STRLEN at = (STRLEN)(s - orig);
            SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn_flags(orig, len, 0));
            orig = SvPVX(copy);
            s = orig + at;
            strend = orig + len;
        }
        while (s < strend && --limit) {
            if (!S_exec(rx, (char *)s, (char *)strend, (char *)orig, 1, strsv, nullptr, 0))
                break;
            st.sp = TQ_stack_sp;
            if (RX_EXTFLAGS(rx) & RXf_TAINTED_SEEN)
                TQ_tainted = true;
            if ((RX_EXTFLAGS(rx) & RXf_COPY_DONE) && RX_SUBBEG(rx) != orig) {
                const char *const nb = RX_SUBBEG(rx);
                s = nb + (s - orig);
                strend = nb + (strend - orig);
                orig = nb;
            }
            const regexp_paren_pair *off = RX_OFFS(rx);
            const char *const m = orig + off[0].start;
            S_field(&st, s, m);
            for (U32 i = 1; i <= RX_NPARENS(rx); i++) {
                if (off[i].start >= 0 && off[i].end >= 0) {
                    S_field(&st, orig + off[i].start, orig + off[i].end);
                } else if (st.counting) {
                    st.iters++;
                    st.trailing_null++;
                } else {
                    sp = st.sp;
                    XPUSHs(&TQ_sv_undef);
                    PUTBACK;
                    st.sp = sp;
                }
            }
            s = orig + off[0].end;
        }
    }

    sp = st.sp;
    if (!st.counting)
        st.iters = (I32)(sp - (TQ_stack_base + base_ix));
    if (st.iters > maxiters)
        Tarq_croak("Split loop");
    if (s < strend || (st.iters && origlimit)) {
        S_field(&st, s, strend);
        sp = st.sp;
        if (!st.counting)
            st.iters++;
    } else if (!origlimit) {
        if (st.counting) {
            st.iters -= st.trailing_null;
        } else {
            while (st.iters > 0) {
                SV *const top = *sp;
                if (!(top == &TQ_sv_undef || !SvANY(top) || (SvPOK(top) && SvCUR(top) == 0) || !SvOK(top)))
                    break;
                if (!st.mortal && top != &TQ_sv_undef)
                    SvREFCNT_dec(top);
                sp--;
                st.iters--;
            }
        }
    }
    PUTBACK;
    if (TQ_savestack_ix > oldsave)
        Tarq_leave_scope(oldsave);

    if (ary) {
        const I32 n = st.iters;
        if (direct)
            S_split_fill(ary, base_ix, n);
        else
            S_split_store(ary, base_ix, n);
        sp = TQ_stack_base + base_ix;
        PUTBACK;
        if (gimme == G_VOID)
            return op->next;
        if (gimme == G_ARRAY) {
            EXTEND(sp, n);
            for (I32 i = 0; i < n; i++) {
                SV **svp = Tarq_av_fetch(ary, i, 0);
                PUSHs(svp ? *svp : &TQ_sv_undef);
            }
        } else {
            SV *const targ = PAD_SV(op->targ);
            Tarq_sv_setiv(targ, n);
            SvSETMAGIC(targ);
            SPAGAIN;
            XPUSHs(targ);
        }
        PUTBACK;
        return op->next;
    }
    if (gimme == G_ARRAY)
        return op->next;
    SV *const targ = PAD_SV(op->targ);
    Tarq_sv_setiv(targ, st.iters);
    SvSETMAGIC(targ);
    sp = TQ_stack_base + base_ix;
    XPUSHs(targ);
    PUTBACK;
    return op->next;
}
