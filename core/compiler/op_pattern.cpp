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

#include <stdlib.h>
#include <string.h>

#define TQ_PMf_MAYBE_CONST 0x200u
#define TQ_PMf_CONST_REPL 0x800u

/* A zeroed LOGOP of the given type, its first kid and its other branch. */
static LOGOP *S_new_logop_record(I32 type, OP *first, OP *other)
{
    LOGOP *o = (LOGOP *)Tarq_op_alloc(sizeof(LOGOP));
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
    if (!kid || kid->sibling)
        return nullptr;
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
    short *tbl = (short *)cPVOPx(o)->pv;
    bool grows = false;

    if (complement) {
        memset(tbl, 0, 256 * sizeof(short));
        for (STRLEN i = 0; i < tlen; i++)
            tbl[t[i]] = -1;
        STRLEN j = 0;
        for (int i = 0; i < 256; i++) {
            if (tbl[i])
                continue;
            if (j < rlen) {
                if (i < 128 && r[j] >= 128)
                    grows = true;
                tbl[i] = r[j++];
            } else if (del) {
                tbl[i] = -2;
            } else if (rlen) {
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
                j = rlen - 1;
            } else {
                tbl = (short *)Tarq_safesysrealloc(tbl, (257 + rlen - j) * sizeof(short));
                cPVOPx(o)->pv = (char *)tbl;
            }
            tbl[256] = (short)(rlen - j);
            for (STRLEN k = 0; j + k < rlen; k++)
                tbl[257 + k] = r[j + k];
        }
    } else {
        if (!rlen && !del) {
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
                    if (tbl[t[i]] == -1)
                        tbl[t[i]] = -2;
                    continue;
                }
                j = rlen - 1;
            }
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

/* Reads the character at *p (a list in UTF-8 form), advancing *p. */
static UV S_trans_char(const U8 **p, const U8 *e, U32 dflags)
{
    STRLEN ulen = 0;
    const UV c = Tarq_utf8n_to_uvuni(*p, (STRLEN)(e - *p), &ulen, dflags);
    *p += ulen ? ulen : 1;
    return c;
}

/* Reads the range at *p: one character, or two with the range marker
 * 0xFF between them. */
static void S_trans_range(const U8 **p, const U8 *e, U32 dflags, UV *first, UV *last)
{
    *first = S_trans_char(p, e, dflags);
    if (*p < e && **p == 0xFF) {
        (*p)++;
        *last = *p < e ? S_trans_char(p, e, dflags) : *first;
    } else {
        *last = *first;
    }
}

/* The UTF-8 length of code point uv. */
static unsigned S_uni_len(UV uv)
{
    return uv < 0x80 ? 1 : uv < 0x800 ? 2 : uv < 0x10000 ? 3 : uv < 0x200000 ? 4 : uv < 0x4000000 ? 5
         : uv < 0x80000000 ? 6 : 7;
}

/* Orders (first, last) pairs by first, then by last. */
static int S_uvcompare(const void *a, const void *b)
{
    const UV *const x = (const UV *)a, *const y = (const UV *)b;
    if (x[0] != y[0])
        return x[0] < y[0] ? -1 : 1;
    if (x[1] != y[1])
        return x[1] < y[1] ? -1 : 1;
    return 0;
}

/* Appends the UTF-8 form of uv (any value) to sv. */
static void S_cat_uni(SV *sv, UV uv)
{
    U8 buf[16];
    U8 *const e = Tarq_uvuni_to_utf8_flags(buf, uv, UNI_ACCEPT_SURROGATE | UNI_ACCEPT_FDD0 | UNI_ACCEPT_FFFF | UNI_ACCEPT_SUPER);
    Tarq_sv_catpvn_flags(sv, (const char *)buf, (STRLEN)(e - buf), 0);
}

/* The complement of the search list t (UTF-8 form) as a new mortal list
 * in the same form, up to 0x7FFFFFFF. */
static SV *S_trans_complement(const U8 *t, STRLEN tlen, U32 dflags)
{
    if (tlen > SIZE_MAX / (2 * sizeof(UV)))
        Tarq_croak("panic: memory wrap");
    UV *const pairs = (UV *)Tarq_safesysmalloc((tlen ? tlen : 1) * 2 * sizeof(UV));
    SAVEFREEPV(pairs);
    STRLEN n = 0;
    const U8 *const tend = t + tlen;
    while (t < tend) {
        S_trans_range(&t, tend, dflags, &pairs[2 * n], &pairs[2 * n + 1]);
        n++;
    }
    qsort(pairs, n, 2 * sizeof(UV), S_uvcompare);
    SV *const out = Tarq_sv_2mortal(Tarq_newSVpvn_flags("", 0, 0));
    UV nextmin = 0;
    for (STRLEN i = 0; i < n; i++) {
        const UV first = pairs[2 * i], last = pairs[2 * i + 1];
        if (first > nextmin) {
            S_cat_uni(out, nextmin);
            if (first - nextmin > 1) {
                Tarq_sv_catpvn_flags(out, "\xff", 1, 0);
                S_cat_uni(out, first - 1);
            }
        }
        if (last >= nextmin)
            nextmin = last + 1;
    }
    S_cat_uni(out, nextmin);
    Tarq_sv_catpvn_flags(out, "\xff", 1, 0);
    S_cat_uni(out, 0x7FFFFFFF);
    return out;
}

/* A list in UTF-8 form: the string itself when it is UTF-8, else a mortal
 * UTF-8 copy. */
static const U8 *S_trans_utf8_list(SV *sv, STRLEN *len)
{
    const U8 *p = (const U8 *)SvPV_const(sv, *len);
    if (SvUTF8(sv) || !*len)
        return p;
    STRLEN n = *len;
    U8 *const copy = Tarq_bytes_to_utf8(p, &n);
    SAVEFREEPV(copy);
    *len = n;
    return copy;
}

/* The mapping table of tr/// on UTF-8 lists: the text of the mapping
 * (ranges of the search list with their first replacement, or with
 * XXXX for no replacement) handed to a swash, whose NONE is one more than
 * the largest replacement.  FINAL is the replacement of search characters
 * beyond the replacement list. */
static void S_pmtrans_utf8(OP *o, SV *tsv, SV *rsv)
{
    const bool complement = (o->private_ & OPpTRANS_COMPLEMENT) != 0;
    const bool squash = (o->private_ & OPpTRANS_SQUASH) != 0;
    const bool del = (o->private_ & OPpTRANS_DELETE) != 0;
    const U32 dflags = ckWARN(WARN_UTF8) ? 0 : UTF8_ACCEPT_ANY;

    ENTER;
    SV *const list = Tarq_sv_2mortal(Tarq_newSVpvn_flags("# comment\n", 10, 0));
    STRLEN tlen, rlen;
    const U8 *t = S_trans_utf8_list(tsv, &tlen);
    const U8 *r = S_trans_utf8_list(rsv, &rlen);
    if (complement) {
        SV *const c = S_trans_complement(t, tlen, dflags);
        t = (const U8 *)SvPVX(c);
        tlen = SvCUR(c);
    } else if (!rlen && !del) {
        r = t;
        rlen = tlen;
    }
    if (!squash && ((!rlen && !del) || r == t || (rlen == tlen && memcmp(r, t, tlen) == 0)))
        o->private_ |= OPpTRANS_IDENTICAL;

    const U8 *const tend = t + tlen, *const rend = r + rlen;
    UV tfirst = 1, tlast = 0, rfirst = 1, rlast = 0;
    UV max = 0, final = 0;
    bool have_final = false, grows = false;
    while (t < tend || tfirst <= tlast) {
        if (tfirst > tlast)
            S_trans_range(&t, tend, dflags, &tfirst, &tlast);
        if (rfirst > rlast) {
            if (r < rend) {
                S_trans_range(&r, rend, dflags, &rfirst, &rlast);
            } else {
                if (!have_final) {
                    final = rlast;
                    have_final = true;
                }
                rfirst = rlast = 0xFFFFFFFF;
            }
        }
        const UV tdiff = tlast - tfirst, rdiff = rlast - rfirst;
        UV diff = tdiff < rdiff ? tdiff : rdiff;
        if (rfirst == 0xFFFFFFFF) {
            diff = tdiff;
            if (diff > 0)
                Tarq_sv_catpvf(list, "%04lx\t%04lx\tXXXX\n", (unsigned long)tfirst, (unsigned long)tlast);
            else
                Tarq_sv_catpvf(list, "%04lx\t\tXXXX\n", (unsigned long)tfirst);
        } else {
            if (diff > 0)
                Tarq_sv_catpvf(list, "%04lx\t%04lx\t%04lx\n", (unsigned long)tfirst, (unsigned long)(tfirst + diff),
                               (unsigned long)rfirst);
            else
                Tarq_sv_catpvf(list, "%04lx\t\t%04lx\n", (unsigned long)tfirst, (unsigned long)rfirst);
            if (rfirst + diff > max)
                max = rfirst + diff;
            if (!grows && tfirst < rfirst && S_uni_len(tfirst) < S_uni_len(rfirst + diff))
                grows = true;
            rfirst += diff + 1;
        }
        tfirst += diff + 1;
    }

    const UV none = max + 1;
    const UV top = del ? max + 2 : none;
    const I32 bits = top > 0xFFFF ? 32 : top > 0xFF ? 16 : 8;
    Tarq_safesysfree(cPVOPx(o)->pv);
    cPVOPx(o)->pv = nullptr;
    SV *const swash = Tarq_swash_init("utf8", "", list, bits, (I32)none);
    cSVOPx(o)->sv = swash;
    if (!del && have_final && rlen > 0) {
        SV *const fsv = Tarq_newSVuv(final);
        (void)Tarq_hv_store((HV *)SvRV(swash), "FINAL", 5, fsv, 0);
    }
    if (grows)
        o->private_ |= OPpTRANS_GROWS;
    LEAVE;
}

/* The ops a pattern compile or a transliteration holds, in a cell of the
 * save stack (at byte offset cell: the stack may move meanwhile). */
static OP **S_held_ops(I32 cell)
{
    return (OP **)((char *)TQ_savestack + cell);
}

/* Frees the ops held when the compile died (save-stack destructor). */
static void S_free_held_ops(void *cell)
{
    OP **const held = S_held_ops((I32)(intptr_t)cell);
    for (int i = 0; i < 3; i++) {
        OP *const o = held[i];
        held[i] = nullptr;
        if (o)
            Tarq_op_free(o);
    }
}

/* Until a pattern compiles or a transliteration's tables are made, its ops
 * belong to no one (the parse frames gave them to the action): a die in
 * between (a bad pattern, a code block that does not compile, the tables'
 * module not loading) frees them as it unwinds the save stack.  The
 * entries stay, emptied by S_release_ops, until the enclosing scope ends.
 * Returns the save-stack cell holding them. */
static I32 S_hold_ops(OP *o, OP *expr, OP *repl)
{
    const I32 cell = Tarq_save_alloc((I32)sizeof(OP *[3]), 0);
    OP **const held = S_held_ops(cell);
    held[0] = o;
    held[1] = expr;
    held[2] = repl;
    SAVEDESTRUCTOR_X(S_free_held_ops, (void *)(intptr_t)cell);
    return cell;
}

static void S_release_ops(I32 cell)
{
    OP **const held = S_held_ops(cell);
    held[0] = held[1] = held[2] = nullptr;
}

static OP *S_pmtrans(OP *o, OP *expr, OP *repl)
{
    SV *tsv = cSVOPx_sv(expr);
    SV *rsv = cSVOPx_sv(repl);
    TQ_hints |= 0x100;
    if (o->private_ & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) {
        const I32 cell = S_hold_ops(o, expr, repl);
        S_pmtrans_utf8(o, tsv, rsv);
        S_release_ops(cell);
    } else {
        STRLEN tlen, rlen;
        const U8 *t = (const U8 *)SvPV_const(tsv, tlen);
        const U8 *r = (const U8 *)SvPV_const(rsv, rlen);
        S_pmtrans_bytes(o, t, tlen, r, rlen);
    }
    Tarq_op_free(expr);
    Tarq_op_free(repl);
    return o;
}

/* The first byte of a glob's name that marks a match variable. */
static bool S_match_var_name(const GV *gv)
{
    const char c = *GvNAME(gv);
    return strchr("&`'123456789+-", c) || c == 0x0E || c == 0x12;
}

/* Walks a replacement in execution order: sets *has_vars when it reads
 * variables; returns true when the walk reached the root (the
 * replacement does nothing that could change between matches). */
static bool S_repl_walk(OP *repl, bool *has_vars)
{
    OP *lastop = nullptr;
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

    if ((o->type == OP_SUBST || o->type == OP_TRANS) &&
        !(expr->type == OP_LIST && (expr->flags & OPf_KIDS) && cLISTOPx(expr)->first != cLISTOPx(expr)->last)) {
        /* The pattern and the replacement the lexer gave are not a list
         * of two: a parse that went wrong inside the replacement (its code
         * closed the brackets around it) and was recovered from.  The
         * error is reported; the op gets an empty replacement. */
        if (!TQ_parser || !TQ_parser->error_count)
            Tarq_yyerror("syntax error");
        expr = Tarq_append_elem(OP_LIST, expr, Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("", 0)));
    }
    if (o->type == OP_SUBST || o->type == OP_TRANS) {
        OP *kid = cLISTOPx(expr)->first;
        while (kid->sibling != cLISTOPx(expr)->last)
            kid = kid->sibling;
        repl = cLISTOPx(expr)->last;
        kid->sibling = nullptr;
        cLISTOPx(expr)->last = kid;
    }
    if (isreg && expr->type == OP_LIST) {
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
        const I32 cell = S_hold_ops(o, expr, repl);
        pm->pmregex = Tarq_pregcomp(pat, flags);
        S_release_ops(cell);
        Tarq_op_free(expr);
    } else {
        const bool reeval = (TQ_hints & 0x200000) != 0;
        bool wrapped = false;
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
        if (reached &&
            (konst || !has_vars || (pm->pmregex && !(RX_EXTFLAGS(pm->pmregex) & RXf_EVAL_SEEN)))) {
            pm->pmflags |= TQ_PMf_CONST_REPL;
            Tarq_prepend_elem(o->type, Tarq_scalar(repl), o);
        } else {
            if (reached && !pm->pmregex)
                pm->pmflags |= TQ_PMf_MAYBE_CONST;
            LOGOP *sc = S_new_logop_record(OP_SUBSTCONT, Tarq_scalar(repl), o);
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
        if (rt != OP_MATCH &&
            !(rt == OP_TRANS && (right->private_ & OPpTRANS_IDENTICAL)))
            left = Tarq_mod(left, rt);
        OP *o;
        if (rt == OP_TRANS)
            o = Tarq_newBINOP(OP_NULL, OPf_STACKED, Tarq_scalar(left), right);
        else
            o = Tarq_prepend_elem(rt, Tarq_scalar(left), right);
        if (type == OP_NOT)
            return Tarq_newUNOP(OP_NOT, 0, Tarq_scalar(o));
        return o;
    }
    return Tarq_bind_match(type, left, Tarq_pmruntime(Tarq_newPMOP(OP_MATCH, 0), right, false));
}
