/* Compile-time form of the pattern ops: binding a left operand with =~
 * and !~, compiling a pattern that is constant at compile time, the
 * regcomp ops of a pattern known only at run time, the replacement part
 * of a substitution (a constant, or a substcont loop), and the byte
 * translation table of tr///. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "toke.h"
#include "tarqy.h"

#include <string.h>

// Set with a substcont loop when the replacement reads only variables that look stable but the
// pattern is not compiled yet, so whether one evaluation would do stays open, as in s/$p/$x/.
#define TQ_PMf_MAYBE_CONST 0x200u
// Set when the replacement hangs directly under the substitution and no substcont loop is built.
#define TQ_PMf_CONST_REPL 0x800u

/* A zeroed LOGOP of the given type, its first kid and its other branch. */
static LOGOP *S_new_logop_record(I32 type, OP *first, OP *other)
{
    // The zeroed next pointer means the op is not linked into any execution order yet; the caller
    // has to do that.
    LOGOP *o = (LOGOP *)Tarq_safesyscalloc(1, sizeof(LOGOP));
    o->type = (U16)type;
    o->ppaddr = TQ_ppaddr[type];
    o->flags = OPf_KIDS;
    o->private_ = 1;
    o->first = first;
    o->other = other;
    return o;
}

/* The one element of a list op (after its pushmark), detached, or NULL
 * when the list holds more than one. */
static OP *S_single_elem(OP *list)
{
    OP *kid = cLISTOPx(list)->first;
    OP *prev = nullptr;
    if (kid && kid->type == OP_PUSHMARK) {
        prev = kid;
        kid = kid->sibling;
    }
    // An empty list gives NULL too, and in both cases the list is left untouched.
    if (!kid || kid->sibling)
        return nullptr;
    // The list must forget the element completely, since the caller frees the list and goes on
    // using the element.
    if (prev) {
        prev->sibling = nullptr;
        cLISTOPx(list)->last = prev;
    } else {
        cLISTOPx(list)->first = nullptr;
        cLISTOPx(list)->last = nullptr;
        list->flags &= (U8)~OPf_KIDS;
    }
    return kid;
}

/* The byte table of tr///: 256 entries (byte -> replacement, -1 not in
 * the search list, -2 deleted), followed for /c without /d by the count
 * and the characters of the replacement list left over. */
static OP *S_pmtrans_bytes(OP *o, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen)
{
    const bool complement = (o->private_ & OPpTRANS_COMPLEMENT) != 0;
    const bool squash = (o->private_ & OPpTRANS_SQUASH) != 0;
    const bool del = (o->private_ & OPpTRANS_DELETE) != 0;
    // The caller must supply the block: 256 entries, or 258 for /c without /d, because entries 256
    // and 257 can be written below without a realloc.
    short *tbl = (short *)cPVOPx(o)->pv;
    bool grows = false;

    if (complement) {
        memset(tbl, 0, 256 * sizeof(short));
        // Listed bytes become -1 and the rest stay 0, so the next loop hands out replacements only
        // to bytes outside the search list, in ascending order.
        for (STRLEN i = 0; i < tlen; i++)
            tbl[t[i]] = -1;
        STRLEN j = 0;
        for (int i = 0; i < 256; i++) {
            if (tbl[i])
                continue;
            if (j < rlen) {
                // A byte below 128 takes one byte in UTF-8 and one from 128 up takes two, so such
                // a mapping can lengthen the string.
                if (i < 128 && r[j] >= 128)
                    grows = true;
                tbl[i] = r[j++];
            } else if (del) {
                tbl[i] = -2;
            } else if (rlen) {
                // No growth check is needed here: the last replacement byte already went to a
                // lower i, so if this i is below 128, that step has set grows.
                tbl[i] = r[rlen - 1];
            } else {
                tbl[i] = (short)i;
            }
        }
        if (!del) {
            if (!rlen) {
                j = 0;
                if (!squash)
                    o->private_ |= OPpTRANS_IDENTICAL;
            } else if (j >= rlen) {
                // Every replacement byte was used, so step back one: the last byte is stored as a
                // tail of length 1 in entry 257.
                j = rlen - 1;
            } else {
                // Bytes are left over, so the table must grow. With one search byte and 300
                // replacement bytes, 255 are used, 45 remain, and the block becomes 302 entries.
                // The realloc may move it, so pv is set again.
                tbl = (short *)Tarq_safesysrealloc(tbl, (257 + rlen - j) * sizeof(short));
                cPVOPx(o)->pv = (char *)tbl;
            }
            tbl[256] = (short)(rlen - j);
            for (STRLEN k = 0; j + k < rlen; k++)
                tbl[257 + k] = r[j + k];
        }
    } else {
        if (!rlen && !del) {
            // An empty replacement list without /d maps each byte to itself; with /s the op still
            // is not marked identical, as squeezing runs can change the string.
            r = t;
            rlen = tlen;
            if (!squash)
                o->private_ |= OPpTRANS_IDENTICAL;
        } else if (!squash && rlen == tlen && memcmp(t, r, tlen) == 0) {
            o->private_ |= OPpTRANS_IDENTICAL;
        }
        for (int i = 0; i < 256; i++)
            tbl[i] = -1;
        for (STRLEN i = 0; i < tlen; i++) {
            STRLEN j = i;
            if (j >= rlen) {
                if (del) {
                    // The first mention of a byte decides its fate, so a later duplicate must not
                    // turn a replacement into a deletion.
                    if (tbl[t[i]] == -1)
                        tbl[t[i]] = -2;
                    continue;
                }
                // A short replacement list repeats its last byte: abcd to xy gives a=x, b=y, c=y,
                // d=y. rlen cannot be 0 here, since that case took over the search list above.
                j = rlen - 1;
            }
            // Again the first mention wins: for aab to xyz, a becomes x, the second a is skipped,
            // and b becomes z.
            if (tbl[t[i]] == -1) {
                if (t[i] < 128 && r[j] >= 128)
                    grows = true;
                tbl[t[i]] = r[j];
            }
        }
    }
    if (S_op_ckwarn(TQ_WARN_MISC)) {
        if (del && rlen == tlen)
            S_op_warner(TQ_WARN_MISC, "Useless use of /d modifier in transliteration operator");
        else if (rlen > tlen)
            S_op_warner(TQ_WARN_MISC, "Replacement list is longer than search list");
    }
    if (grows)
        o->private_ |= OPpTRANS_GROWS;
    return o;
}

// Both operands must be plain constants. They are freed only after the table is built, because t
// and r point into their strings.
static OP *S_pmtrans(OP *o, OP *expr, OP *repl)
{
    SV *tsv = cSVOPx_sv(expr);
    SV *rsv = cSVOPx_sv(repl);
    STRLEN tlen, rlen;
    const U8 *t = (const U8 *)SvPV_const(tsv, tlen);
    const U8 *r = (const U8 *)SvPV_const(rsv, rlen);
    TQ_hints |= 0x100;
    if (o->private_ & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF))
        Tarq_croak("panic: transliteration of UTF-8 lists is not available yet");
    S_pmtrans_bytes(o, t, tlen, r, rlen);
    Tarq_op_free(expr);
    Tarq_op_free(repl);
    return o;
}

/* The first byte of a glob's name that marks a match variable. */
static bool S_match_var_name(const GV *gv)
{
    // Only the first byte counts, so $10 is caught by its 1.
    const char c = *GvNAME(gv);
    return strchr("&`'123456789+-", c) || c == 0x0E || c == 0x12;
}

/* Walks a replacement in execution order: sets *has_vars when it reads
 * variables; returns true when the walk reached the root (the
 * replacement does nothing that could change between matches). */
static bool S_repl_walk(OP *repl, bool *has_vars)
{
    OP *lastop = nullptr;
    // The root itself ends the loop and is not examined. Ops that are neither a scope, a leave nor
    // marked dangerous pass without a check.
    for (OP *curop = S_linklist(repl); curop != repl; curop = curop->next) {
        if (!curop)
            return false;
        if (curop->type == OP_SCOPE || curop->type == OP_LEAVE ||
            (TQ_opargs[curop->type] & OA_DANGEROUS)) {
            switch (curop->type) {
            case OP_GV:
                *has_vars = true;
                if (S_match_var_name((GV *)cSVOPx_sv(curop)))
                    return false;
                break;
            case OP_RV2CV:
                return false;
            case OP_RV2SV:
            case OP_RV2AV:
            case OP_RV2HV:
            case OP_RV2GV:
                // A dereference is acceptable only right after the GV op that names its variable;
                // otherwise what it reaches is computed at run time.
                if (!lastop || lastop->type != OP_GV)
                    return false;
                break;
            case OP_PADSV:
            case OP_PADAV:
            case OP_PADHV:
            case OP_PADANY:
                *has_vars = true;
                break;
            case OP_PUSHRE:
                break;
            default:
                return false;
            }
        }
        lastop = curop;
    }
    return true;
}

OP *Tarq_pmruntime(OP *o, OP *expr, bool isreg)
{
    PMOP *const pm = (PMOP *)o;
    OP *repl = nullptr;

    if (o->type == OP_SUBST || o->type == OP_TRANS) {
        OP *kid = cLISTOPx(expr)->first;
        // The replacement is the last kid. Find the kid before it so that the list can be cut
        // there; this needs at least two kids.
        while (kid->sibling != cLISTOPx(expr)->last)
            kid = kid->sibling;
        repl = cLISTOPx(expr)->last;
        kid->sibling = nullptr;
        cLISTOPx(expr)->last = kid;
    }
    if (isreg && expr->type == OP_LIST) {
        // A lone pattern element is taken out of its list so that the OP_CONST test below can see
        // it.
        OP *one = S_single_elem(expr);
        if (one) {
            Tarq_op_free(expr);
            expr = one;
        }
    }
    if (o->type == OP_TRANS)
        return S_pmtrans(o, expr, repl);

    const bool reglist = isreg && expr->type == OP_LIST;
    if (reglist)
        Tarq_op_null(expr);
    TQ_hints |= 0x100;

    if (expr->type == OP_CONST) {
        SV *pat = cSVOPx_sv(expr);
        U32 flags = pm->pmflags & RXf_PMf_COMPILETIME;
        if (o->flags & OPf_SPECIAL)
            flags |= RXf_SPLIT;
        if (SvUTF8(pat) && (TQ_hints & 0x8)) {
            STRLEN len;
            const char *p = SvPV_const(pat, len);
            pat = Tarq_sv_2mortal(Tarq_newSVpvn_flags(p, len, 0));
        }
        // Compile before freeing expr, as pat normally belongs to it; only the copy made above
        // lives apart.
        pm->pmregex = Tarq_pregcomp(pat, flags);
        Tarq_op_free(expr);
    } else {
        const bool reeval = (TQ_hints & 0x200000) != 0;
        bool wrapped = false;
        // A wrapper is left out only when the 0x200000 hint is set and PMf_KEEP is not. The
        // linking below depends on which case was taken.
        if (pm->pmflags & PMf_KEEP) {
            expr = Tarq_newUNOP(reeval ? OP_REGCMAYBE : OP_REGCRESET, 0, expr);
            wrapped = true;
        } else if (!reeval) {
            expr = Tarq_newUNOP(OP_REGCRESET, 0, expr);
            wrapped = true;
        }
        LOGOP *rcop = S_new_logop_record(OP_REGCOMP, Tarq_scalar(expr), o);
        if (reeval)
            rcop->flags |= OPf_SPECIAL;
        if (reglist) {
            rcop->flags |= OPf_STACKED;
            rcop->targ = Tarq_pad_alloc(OP_REGCOMP, SVs_PADTMP);
        }
        TQ_cv_has_eval = true;
        if (wrapped) {
            (void)S_linklist(expr);
            // The wrapper has to run before the pattern's operands, not after them as a unary op
            // normally would. The chain therefore enters at expr, and its operand leads straight
            // to regcomp.
            rcop->next = expr;
            cUNOPx(expr)->first->next = rcop;
        } else {
            rcop->next = S_linklist(expr);
            expr->next = rcop;
        }
        Tarq_prepend_elem(o->type, Tarq_scalar(rcop), o);
    }

    if (repl) {
        bool konst = false;
        bool reached = false;
        bool has_vars = false;
        if (!(pm->pmflags & PMf_EVAL)) {
            if (repl->type == OP_CONST) {
                konst = true;
                reached = true;
            } else {
                reached = S_repl_walk(repl, &has_vars);
            }
        }
        // A replacement that reads variables counts as constant only if the pattern is already
        // compiled and holds no code that could change them. Thus s/a/$x/ qualifies, while s/a/$1/
        // fails in the walk.
        if (reached &&
            (konst || !has_vars || (pm->pmregex && !(RX_EXTFLAGS(pm->pmregex) & RXf_EVAL_SEEN)))) {
            pm->pmflags |= TQ_PMf_CONST_REPL;
            // Prepended after regcomp was, so the replacement comes before it among the kids;
            // Tarq_bind_match later puts the left operand in front of both.
            Tarq_prepend_elem(o->type, Tarq_scalar(repl), o);
        } else {
            if (reached && !pm->pmregex)
                pm->pmflags |= TQ_PMf_MAYBE_CONST;
            LOGOP *sc = S_new_logop_record(OP_SUBSTCONT, Tarq_scalar(repl), o);
            // Here next only carries the replacement's first op. It is saved as pmreplstart and
            // then cleared, while repl leads to substcont, whose other branch is the substitution.
            sc->next = S_linklist(repl);
            repl->next = sc;
            pm->pmreplrootu.pmreplroot = Tarq_scalar(sc);
            pm->pmstashstartu.pmreplstart = sc->next;
            sc->next = nullptr;
        }
    }
    return o;
}

OP *Tarq_bind_match(I32 type, OP *left, OP *right)
{
    const I32 lt = left->type;
    if ((lt == OP_RV2AV || lt == OP_RV2HV || lt == OP_PADAV || lt == OP_PADHV) && S_op_ckwarn(TQ_WARN_MISC)) {
        const char *desc =
            TQ_op_desc[(right->type == OP_SUBST || right->type == OP_TRANS) ? (I32)right->type : (I32)OP_MATCH];
        const char *sample = (lt == OP_RV2AV || lt == OP_PADAV) ? "@array" : "%hash";
        S_op_warner(TQ_WARN_MISC, "Applying %s to %s will act on scalar(%s)", desc, sample, sample);
    }
    if (right->type == OP_CONST && (right->private_ & OPpCONST_BARE) && (right->private_ & OPpCONST_STRICT))
        S_no_bareword_allowed(right);

    const I32 rt = right->type;
    if (rt == OP_MATCH || rt == OP_SUBST || rt == OP_TRANS) {
        if (right->private_ & OPpTARGET_MY) {
            right->targ = 0;
            right->private_ &= (U8)~OPpTARGET_MY;
        }
    }
    if ((rt == OP_MATCH || rt == OP_SUBST || rt == OP_TRANS) && !(right->flags & OPf_STACKED)) {
        right->flags |= OPf_STACKED;
        // Substitution and tr/// write to the left operand, so it must be modifiable. A plain
        // match or an identical tr/// leaves it unchanged and may be bound to a read-only value.
        if (rt != OP_MATCH && !(rt == OP_TRANS && (right->private_ & OPpTRANS_IDENTICAL)))
            left = Tarq_mod(left, rt);
        OP *o;
        if (rt == OP_TRANS)
            o = Tarq_newBINOP(OP_NULL, OPf_STACKED, Tarq_scalar(left), right);
        else
            o = Tarq_prepend_elem(rt, Tarq_scalar(left), right);
        // OP_NOT stands for !~, which is the same binding with its result negated.
        if (type == OP_NOT)
            return Tarq_newUNOP(OP_NOT, 0, Tarq_scalar(o));
        return o;
    }
    // Any other right side, including a pattern op that is already bound, becomes the run-time or
    // constant pattern of a new match. That op is an OP_MATCH without OPf_STACKED, so the
    // recursion goes one level deep.
    return Tarq_bind_match(type, left, Tarq_pmruntime(Tarq_newPMOP(OP_MATCH, 0), right, false));
}
