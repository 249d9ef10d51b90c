/* Check routines, constant folding and the peephole optimiser.
 *
 * Every constructor hands its new op to the check routine of the op's type
 * (TQ_check) and uses the op the routine returns.  The routines carry the
 * compile-time rules of the single operators: Tarq_ck_fun checks operands
 * against the argument kinds of the op table (four bits per operand from
 * OASHIFT up) and supplies defaults; the others rewrite the ops that need
 * more (prototypes, sort and grep blocks, handle barewords, eval blocks).
 * Argument errors go through Tarq_yyerror and return the op, so that the
 * parse goes on and the error count decides; a few rules die at once.
 *
 * Folding runs an op whose operands are all constants once, on the real op
 * functions, inside a fake eval frame in which every warning dies; when
 * the run ends normally the subtree becomes a constant, otherwise it stays
 * and fails (or warns) at run time as written.  Folding is also where
 * `use integer` retypes an op into its integer twin.
 *
 * The peephole optimiser walks a finished execution chain once (the `opt`
 * bit marks visited ops) and rewrites short op sequences into cheaper ones:
 * null ops leave the chain, package scalars and constant-index elements
 * become single ops, in-place sorts and reversed loops drop their copies. */
#include "op.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "pending.h"

/* The counter of the glob op's generated handles and override indexes. */
IV TQ_glob_index = 0;


/* Hint bits read here (besides those of op.h). */
constexpr U32 TQ_HINT_STRICT_REFS = 0x2;
constexpr U32 TQ_PMf_GLOBAL = 0x2000;
constexpr U32 TQ_HINT_LOCALE = 0x4;
constexpr U32 TQ_HINT_LOCALIZE_HH = 0x20000;
constexpr U32 TQ_HINT_FILETEST_ACCESS = 0x400000;

/* Warning categories used here, besides those of op.h. */
constexpr U32 TQ_WARN_DEPRECATED = 2;
constexpr U32 TQ_WARN_EXEC = 7;
constexpr U32 TQ_WARN_REGEXP = 20;
constexpr U32 TQ_WARN_PRECEDENCE = 33;
constexpr U32 TQ_WARN_PROTOTYPE = 35;

/* ------------------------------------------------------------------ */
/* Small tree helpers */

static inline OP *S_kid(const OP *o)
{
    return (o->flags & OPf_KIDS) ? cUNOPx(o)->first : nullptr;
}

/* The first operand of a list-shaped op: past a leading pushmark (or a
 * nulled one). */
static OP *S_first_operand(const OP *o)
{
    OP *kid = S_kid(o);
    if (kid && (kid->type == OP_PUSHMARK || (kid->type == OP_NULL && kid->targ == OP_PUSHMARK)))
        kid = kid->sibling;
    return kid;
}

/* True when the record of o has a `last` field (binary and list ops, and
 * list-shaped ops not made by the one-kid constructor). */
static inline bool S_has_last(const OP *o)
{
    U32 cls = OP_CLASS(o);
    return cls == OA_CLASS_BINOP || cls == OA_CLASS_LISTOP || cls == OA_CLASS_LOOP || cls == OA_CLASS_PMOP;
}

/* Puts newop in the place of kid among the kids of o (*link is the pointer
 * that led to kid); keeps `last` right.  kid is neither freed nor changed
 * except for its sibling. */
static void S_replace_kid(OP *o, OP **link, OP *kid, OP *newop)
{
    newop->sibling = kid->sibling;
    kid->sibling = nullptr;
    *link = newop;
    if (S_has_last(o) && !(o->private_ & 1) && cLISTOPx(o)->last == kid)
        cLISTOPx(o)->last = newop;
}

/* A constant op's value as name and length. */
static const char *S_const_pv(const OP *kid, STRLEN *len)
{
    return SvPV(cSVOPx_sv(kid), *len);
}

/* The glob of a standard handle: the interpreter's, or the one of that
 * name when the interpreter has none yet. */
static GV *S_std_glob(GV *gv, const char *name)
{
    return gv ? gv : Tarq_gv_fetchpvn_flags(name, strlen(name), GV_ADD | GV_NOTQUAL, SVt_PVIO);
}

/* The description of o for messages. */
static inline const char *S_desc(const OP *o)
{
    return OP_DESC(o);
}

/* ------------------------------------------------------------------ */
/* Error reporters: each records the error with the parser and returns o,
 * so that compilation goes on. */

static OP *S_too_few_arguments(OP *o, const char *name)
{
    Tarq_yyerror(Tarq_form("Not enough arguments for %s", name));
    return o;
}

static OP *S_too_many_arguments(OP *o, const char *name)
{
    Tarq_yyerror(Tarq_form("Too many arguments for %s", name));
    return o;
}

static OP *S_no_fh_allowed(OP *o)
{
    Tarq_yyerror(Tarq_form("Missing comma after first argument to %s function", S_desc(o)));
    return o;
}

static void S_bad_type(I32 n, const char *expected, const char *name, const OP *kid)
{
    Tarq_yyerror(Tarq_form("Type of arg %d to %s must be %s (not %s)", (int)n, name, expected, S_desc(kid)));
}

/* The full effective name of a glob ("main::foo") as a new mortal. */
static SV *S_gv_ename(GV *gv)
{
    SV *tmp = Tarq_sv_2mortal(Tarq_newSV(0));
    Tarq_gv_efullname4(tmp, gv, nullptr, true);
    return tmp;
}

/* ------------------------------------------------------------------ */
/* The general argument checker */

/* The name a handle created through element or variable kid gets (the
 * name of the variable behind it), as a new mortal or NULL. */
static SV *S_handle_name(OP *kid)
{
    SV *name = nullptr;
    if (kid->type == OP_PADSV) {
        SV **names = TQ_comppad_name ? AvARRAY(TQ_comppad_name) : nullptr;
        if (names && (SSize_t)kid->targ <= AvFILLp(TQ_comppad_name) && names[kid->targ] &&
            SvPOK(names[kid->targ]))
        {
            name = Tarq_sv_2mortal(Tarq_newSVpvn(SvPVX(names[kid->targ]), SvCUR(names[kid->targ])));
            if (SvUTF8(names[kid->targ]))
                SvUTF8_on(name);
        }
    } else if (kid->type == OP_RV2SV && S_kid(kid) && S_kid(kid)->type == OP_GV) {
        GV *gv = (GV *)cSVOPx_sv(S_kid(kid));
        name = Tarq_sv_2mortal(Tarq_newSVpvf("$%s", GvNAME(gv)));
        if (GvNAMEUTF8(gv))
            SvUTF8_on(name);
    } else if (kid->type == OP_AELEM || kid->type == OP_HELEM) {
        OP *agg = S_kid(kid);
        const char *aname = nullptr;
        STRLEN alen = 0;
        if (agg && (agg->type == OP_RV2AV || agg->type == OP_RV2HV) && S_kid(agg) &&
            S_kid(agg)->type == OP_GV) {
            GV *gv = (GV *)cSVOPx_sv(S_kid(agg));
            aname = GvNAME(gv);
            alen = GvNAMELEN(gv);
        } else if (agg && (agg->type == OP_PADAV || agg->type == OP_PADHV) && TQ_comppad_name) {
            SV **names = AvARRAY(TQ_comppad_name);
            if ((SSize_t)agg->targ <= AvFILLp(TQ_comppad_name) && names[agg->targ] && SvPOK(names[agg->targ]) &&
                SvCUR(names[agg->targ]) > 1) {
                aname = SvPVX(names[agg->targ]) + 1; /* without the sigil */
                alen = SvCUR(names[agg->targ]) - 1;
            }
        }
        if (aname) {
            bool is_array = kid->type == OP_AELEM;
            name = Tarq_sv_2mortal(Tarq_newSVpvf("%.*s%c...%c", (int)alen, aname, is_array ? '[' : '{',
                                                  is_array ? ']' : '}'));
        } else {
            name = Tarq_sv_2mortal(Tarq_newSVpvn("__ANONIO__", 10));
        }
    }
    if (name && (!SvCUR(name) || *SvPVX(name) != '$')) {
        SV *prefixed = Tarq_sv_2mortal(Tarq_newSVpvf("$%s", SvPV_nolen(name)));
        name = prefixed;
    }
    return name;
}

/* Checks the operands of o against the argument kinds of its type: context
 * for each, barewords made into the variables or handles they name, code
 * blocks wrapped, the default topic supplied, and the count errors.
 * Returns o or its replacement.  Can die (warnings made fatal). */
OP *Tarq_ck_fun(OP *o)
{
    const I32 type = o->type;
    U32 oa = TQ_opargs[type] >> OASHIFT;

    if (o->flags & OPf_STACKED) {
        /* a handle or block before the operands, without a comma */
        if ((oa & OA_OPTIONAL) && (oa >> 4) && !((oa >> 4) & OA_OPTIONAL))
            oa &= ~(U32)OA_OPTIONAL;
        else
            return S_no_fh_allowed(o);
    }

    if (o->flags & OPf_KIDS) {
        OP **tokid = &cLISTOPx(o)->first;
        OP *kid = cLISTOPx(o)->first;
        I32 numargs = 0;
        if (kid->type == OP_PUSHMARK || (kid->type == OP_NULL && kid->targ == OP_PUSHMARK)) {
            tokid = &kid->sibling;
            kid = kid->sibling;
        }
        if (!kid && (TQ_opargs[type] & OA_DEFGV)) {
            kid = S_newDEFSVOP();
            *tokid = kid;
            if (S_has_last(o) && !(o->private_ & 1))
                cLISTOPx(o)->last = kid;
        }

        while (oa && kid) {
            numargs++;
            switch (oa & 7) {
            case OA_SCALAR:
                /* a parenthesised list where one scalar is wanted */
                if (numargs == 1 && !(oa >> 4) && kid->type == OP_LIST && type != OP_SCALAR)
                    return S_too_many_arguments(o, S_desc(o));
                Tarq_scalar(kid);
                break;
            case OA_LIST:
                if (oa < 16) {
                    /* the last kind: every remaining operand is the list */
                    kid = nullptr;
                    continue;
                }
                Tarq_list(kid);
                break;
            case OA_AVREF:
            case OA_HVREF: {
                const bool av = (oa & 7) == OA_AVREF;
                if (av && (type == OP_PUSH || type == OP_UNSHIFT) && !kid->sibling && S_op_ckwarn(TQ_WARN_SYNTAX))
                    S_op_warner(TQ_WARN_SYNTAX, "Useless use of %s with no values", S_desc(o));
                if (kid->type == OP_CONST && (kid->private_ & OPpCONST_BARE)) {
                    STRLEN len;
                    const char *name = S_const_pv(kid, &len);
                    GV *gv = Tarq_gv_fetchpvn_flags(name, len, GV_ADD, av ? SVt_PVAV : SVt_PVHV);
                    OP *newop = Tarq_newUNOP(av ? OP_RV2AV : OP_RV2HV, 0, Tarq_newGVOP(OP_GV, 0, gv));
                    if (S_op_ckwarn(TQ_WARN_DEPRECATED))
                        S_op_warner(TQ_WARN_DEPRECATED,
                                    av ? "Array @%-p missing the @ in argument %ld of %s()"
                                       : "Hash %%%-p missing the %% in argument %ld of %s()",
                                    (void *)cSVOPx_sv(kid), (long)numargs, S_desc(o));
                    S_replace_kid(o, tokid, kid, newop);
                    Tarq_op_free(kid);
                    kid = newop;
                } else if (av ? (kid->type != OP_RV2AV && kid->type != OP_PADAV)
                              : (kid->type != OP_RV2HV && kid->type != OP_PADHV)) {
                    S_bad_type(numargs, av ? "array" : "hash", S_desc(o), kid);
                }
                Tarq_mod(kid, type);
                break;
            }
            case OA_CVREF: {
                /* the operator runs the block itself: a null op whose next
                 * is itself holds the threaded block */
                OP *sibl = kid->sibling;
                kid->sibling = nullptr;
                S_linklist(kid);
                OP *newop = Tarq_newUNOP(OP_NULL, 0, kid);
                newop->next = newop;
                newop->sibling = sibl;
                *tokid = newop;
                if (S_has_last(o) && !(o->private_ & 1) && cLISTOPx(o)->last == kid)
                    cLISTOPx(o)->last = newop;
                kid = newop;
                break;
            }
            case OA_FILEREF:
                if (kid->type != OP_GV && kid->type != OP_RV2GV) {
                    if (kid->type == OP_CONST && (kid->private_ & OPpCONST_BARE)) {
                        STRLEN len;
                        const char *name = S_const_pv(kid, &len);
                        OP *newop =
                            Tarq_newGVOP(OP_GV, 0, Tarq_gv_fetchpvn_flags(name, len, GV_ADD, SVt_PVIO));
                        S_replace_kid(o, tokid, kid, newop);
                        Tarq_op_free(kid);
                        kid = newop;
                    } else if (kid->type == OP_READLINE) {
                        S_bad_type(numargs, "HANDLE", S_desc(o), kid);
                    } else {
                        I32 flags = OPf_SPECIAL;
                        U8 priv = 0;
                        PADOFFSET targ = 0;
                        if (S_is_handle_constructor(o, numargs)) {
                            /* the handle is created on first use: it is
                             * named after the variable that holds it */
                            flags = 0;
                            priv = OPpDEREF;
                            SV *name = S_handle_name(kid);
                            if (name) {
                                targ = Tarq_pad_alloc(OP_RV2GV, SVs_PADTMP);
                                Tarq_sv_setsv_flags(PAD_SVl(targ), name, SV_GMAGIC);
                            }
                            if (kid->type == OP_AELEM || kid->type == OP_HELEM)
                                Tarq_mod(kid, type);
                        }
                        OP *sibl = kid->sibling;
                        kid->sibling = nullptr;
                        bool was_last = S_has_last(o) && !(o->private_ & 1) && cLISTOPx(o)->last == kid;
                        OP *newop = Tarq_newUNOP(OP_RV2GV, flags, Tarq_scalar(kid));
                        newop->targ = targ;
                        newop->private_ |= priv;
                        newop->sibling = sibl;
                        *tokid = newop;
                        if (was_last)
                            cLISTOPx(o)->last = newop;
                        kid = newop;
                    }
                }
                Tarq_scalar(kid);
                break;
            case OA_SCALARREF:
                Tarq_mod(Tarq_scalar(kid), type);
                break;
            }
            oa >>= 4;
            tokid = &kid->sibling;
            kid = kid->sibling;
        }
        o->private_ |= (U8)numargs;
        if (kid)
            return S_too_many_arguments(o, S_desc(o));
        S_listkids(o);
    } else if (TQ_opargs[type] & OA_DEFGV) {
        Tarq_op_free(o);
        return Tarq_newUNOP(type, 0, S_newDEFSVOP());
    }

    if (oa) {
        while (oa & OA_OPTIONAL)
            oa >>= 4;
        if (oa && oa != OA_LIST)
            return S_too_few_arguments(o, S_desc(o));
    }
    return o;
}

/* An anonymous sub: its prototype moves from the op into a pad slot of
 * the enclosing code, which becomes the op's target. */
OP *Tarq_ck_anoncode(OP *o)
{
    o->targ = Tarq_pad_add_anon(cSVOPx_sv(o), o->type);
    cSVOPx_sv(o) = nullptr;
    return o;
}

OP *Tarq_ck_null(OP *o)
{
    return o;
}

OP *Tarq_ck_die(OP *o)
{
    return Tarq_ck_fun(o);
}

OP *Tarq_ck_exit(OP *o)
{
    return Tarq_ck_fun(o);
}

/* lock: reference context on every kid. */
OP *Tarq_ck_rfun(OP *o)
{
    const I32 type = o->type;
    return S_refkids(Tarq_ck_fun(o), type);
}

/* undef, pos, ++, --: lvalue context on every kid. */
OP *Tarq_ck_lfun(OP *o)
{
    const I32 type = o->type;
    return S_modkids(Tarq_ck_fun(o), type);
}

/* ------------------------------------------------------------------ */
/* Operand defaults and handle barewords */

/* eof, getc: an empty operand list means the ARGV handle. */
OP *Tarq_ck_eof(OP *o)
{
    const I32 type = o->type;
    if (o->flags & OPf_KIDS) {
        if (cLISTOPx(o)->first->type == OP_STUB) {
            Tarq_op_free(o);
            o = Tarq_newUNOP(type, OPf_SPECIAL, Tarq_newGVOP(OP_GV, 0, S_std_glob(TQ_argvgv, "ARGV")));
        }
        return Tarq_ck_fun(o);
    }
    return o;
}

/* readline without an operand reads ARGV. */
OP *Tarq_ck_readline(OP *o)
{
    if (!(o->flags & OPf_KIDS)) {
        Tarq_op_free(o);
        return Tarq_newUNOP(OP_READLINE, 0, Tarq_newGVOP(OP_GV, 0, S_std_glob(TQ_argvgv, "ARGV")));
    }
    return o;
}

/* shift, pop: without an operand @ARGV at file level (main program, eval,
 * special blocks), @_ inside a sub.  Inside a sub the op finds @_ itself
 * (OPf_SPECIAL): its kids stay in the tree for whatever reads it, but the
 * op is threaded to itself first, so they never run. */
OP *Tarq_ck_shift(OP *o)
{
    const I32 type = o->type;
    if (!(o->flags & OPf_KIDS)) {
        Tarq_op_free(o);
        const bool file_level = !TQ_compcv || CvUNIQUE(TQ_compcv);
        GV *gv = file_level ? Tarq_gv_fetchpvn_flags("ARGV", 4, GV_ADD, SVt_PVAV) : TQ_defgv;
        OP *argop = Tarq_newUNOP(OP_RV2AV, 0, Tarq_scalar(Tarq_newGVOP(OP_GV, 0, gv)));
        OP *shift = Tarq_newUNOP(type, 0, Tarq_scalar(argop));
        if (!file_level && shift->type == type && !shift->next) {
            shift->flags |= OPf_SPECIAL;
            shift->next = shift;
        }
        return shift;
    }
    return Tarq_scalar(S_modkids(Tarq_ck_fun(o), type));
}

/* unpack with only a template unpacks the default topic. */
OP *Tarq_ck_unpack(OP *o)
{
    OP *kid = S_kid(o);
    if (kid && kid->sibling) {
        kid = kid->sibling; /* the template, past the pushmark */
        if (!kid->sibling) {
            kid->sibling = S_newDEFSVOP();
            if (S_has_last(o) && !(o->private_ & 1))
                cLISTOPx(o)->last = kid->sibling;
        }
    }
    return Tarq_ck_fun(o);
}

/* print, printf, say: a lone bareword is the handle; no values print the
 * default topic. */
OP *Tarq_ck_listiob(OP *o)
{
    OP *kid = S_kid(o);
    if (!kid) {
        o = S_force_list(o);
        kid = S_kid(o);
    }
    if (kid && kid->type == OP_PUSHMARK)
        kid = kid->sibling;
    if (kid && (o->flags & OPf_STACKED)) {
        kid = kid->sibling;
    } else if (kid && !kid->sibling) {
        if (kid->type == OP_CONST && (kid->private_ & OPpCONST_BARE)) {
            o->flags |= OPf_STACKED; /* make it a filehandle */
            OP *pushmark = S_kid(o);
            kid->sibling = nullptr;
            OP *gvref = Tarq_newUNOP(OP_RV2GV, OPf_REF, kid);
            pushmark->sibling = gvref;
            cLISTOPx(o)->last = gvref;
            kid = nullptr;
        }
    }
    if (!kid) {
        OP *defsv = S_newDEFSVOP();
        Tarq_append_elem(o->type, o, defsv);
    }
    return S_listkids(o);
}

/* system, exec with an indirect program. */
OP *Tarq_ck_exec(OP *o)
{
    if (o->flags & OPf_STACKED) {
        o = Tarq_ck_fun(o);
        OP *kid = S_kid(o);
        if (kid)
            kid = kid->sibling;
        if (kid && kid->type == OP_RV2GV)
            Tarq_op_null(kid);
    } else {
        o = S_listkids(o);
    }
    return o;
}

/* select: two or more operands make it the four-argument select. */
OP *Tarq_ck_select(OP *o)
{
    if (o->flags & OPf_KIDS) {
        OP *kid = S_first_operand(o);
        if (kid && kid->sibling) {
            o->type = OP_SSELECT;
            o->ppaddr = TQ_ppaddr[OP_SSELECT];
            o = Tarq_ck_fun(o);
            return S_fold_constants(o);
        }
    }
    o = Tarq_ck_fun(o);
    OP *kid = S_first_operand(o);
    if (kid && kid->type == OP_RV2GV)
        kid->private_ &= (U8)~TQ_HINT_STRICT_REFS;
    return o;
}

/* chdir, truncate: a bareword (first) operand names a handle. */
static OP *S_bareword_handle(OP *o, bool skip_null)
{
    if (o->flags & OPf_KIDS) {
        OP *kid = cUNOPx(o)->first;
        if (skip_null && kid->type == OP_NULL)
            kid = kid->sibling;
        if (kid && kid->type == OP_CONST && (kid->private_ & OPpCONST_BARE)) {
            o->flags |= OPf_SPECIAL;
            kid->private_ &= (U8)~OPpCONST_STRICT;
        }
    }
    return Tarq_ck_fun(o);
}

OP *Tarq_ck_chdir(OP *o)
{
    return S_bareword_handle(o, false);
}

OP *Tarq_ck_trunc(OP *o)
{
    return S_bareword_handle(o, true);
}

/* open, backtick: the default layers of %^H; a dup of a named handle. */
OP *Tarq_ck_open(OP *o)
{
    /* The default layers of "open_IN" and "open_OUT" make no op flag here:
     * text and raw modes are the same on this platform. */
    if (o->type == OP_BACKTICK) {
        if (!(o->flags & OPf_KIDS)) {
            Tarq_op_free(o);
            return Tarq_newUNOP(OP_BACKTICK, 0, S_newDEFSVOP());
        }
        return o;
    }
    /* open(FH, ">&", STDOUT): the last operand names a handle */
    OP *first = S_first_operand(o);
    OP *mode = first ? first->sibling : nullptr;
    OP *last = mode ? mode->sibling : nullptr;
    if (last && !last->sibling && last->type == OP_CONST && (last->private_ & OPpCONST_BARE) &&
        (last->private_ & OPpCONST_STRICT) && mode->type == OP_CONST && SvPOK(cSVOPx_sv(mode))) {
        const char *m = SvPVX(cSVOPx_sv(mode));
        if (m[0] == '>' && m[1] == '&')
            last->private_ &= (U8)~OPpCONST_STRICT;
    }
    return Tarq_ck_fun(o);
}

/* True for the file tests whose answer depends on the access rights. */
static bool S_is_access_test(I32 type)
{
    switch (type) {
    case OP_FTRREAD: case OP_FTRWRITE: case OP_FTREXEC:
    case OP_FTEREAD: case OP_FTEWRITE: case OP_FTEEXEC:
        return true;
    default:
        return false;
    }
}

/* File tests, stat, lstat: a bareword is a handle, no operand the default
 * topic (STDIN for -t); stacked tests are marked. */
OP *Tarq_ck_ftst(OP *o)
{
    const I32 type = o->type;
    if (o->flags & OPf_REF)
        return o;
    if ((o->flags & OPf_KIDS) && cUNOPx(o)->first->type != OP_STUB) {
        OP *kid = cUNOPx(o)->first;
        if (kid->type == OP_CONST && (kid->private_ & OPpCONST_BARE)) {
            STRLEN len;
            const char *name = S_const_pv(kid, &len);
            OP *newop = Tarq_newGVOP(type, OPf_REF, Tarq_gv_fetchpvn_flags(name, len, GV_ADD, SVt_PVIO));
            Tarq_op_free(o);
            return newop;
        }
        if ((TQ_hints & TQ_HINT_FILETEST_ACCESS) && S_is_access_test(type))
            o->private_ |= OPpFT_ACCESS;
        if (TQ_check[kid->type] == Tarq_ck_ftst && kid->type != OP_STAT && kid->type != OP_LSTAT)
            o->private_ |= OPpFT_STACKED;
        return o;
    }
    Tarq_op_free(o);
    if (type == OP_FTTTY)
        return Tarq_newGVOP(type, OPf_REF, S_std_glob(TQ_stdingv, "STDIN"));
    return Tarq_newUNOP(type, 0, S_newDEFSVOP());
}

/* ------------------------------------------------------------------ */
/* Elements, aggregates and context */

/* Dies "<op> argument is not <what>" after freeing o: the op being
 * checked belongs to no tree yet, so nothing else would free it. */
[[noreturn]] static void S_bad_argument(OP *o, const char *what)
{
    const char *const desc = S_desc(o);
    Tarq_op_free(o);
    Tarq_croak("%s argument is not %s", desc, what);
}

/* delete: an element or slice; the operand op itself is not run. */
OP *Tarq_ck_delete(OP *o)
{
    o = Tarq_ck_fun(o);
    o->private_ = 0;
    if (o->flags & OPf_KIDS) {
        OP *kid = cUNOPx(o)->first;
        switch (kid->type) {
        case OP_ASLICE:
            o->flags |= OPf_SPECIAL;
            [[fallthrough]];
        case OP_HSLICE:
            o->private_ |= OPpSLICE;
            break;
        case OP_AELEM:
            o->flags |= OPf_SPECIAL;
            [[fallthrough]];
        case OP_HELEM:
            break;
        default:
            S_bad_argument(o, "a HASH or ARRAY element or slice");
        }
        if (kid->private_ & OPpLVAL_INTRO)
            o->private_ |= OPpLVAL_INTRO;
        Tarq_op_null(kid);
    }
    return o;
}

/* exists: an element, or a sub name. */
OP *Tarq_ck_exists(OP *o)
{
    o = Tarq_ck_fun(o);
    if (o->flags & OPf_KIDS) {
        OP *kid = cUNOPx(o)->first;
        if (kid->type == OP_ENTERSUB) {
            Tarq_doref(kid, o->type, true);
            if (kid->type != OP_RV2CV && !S_parser_has_errors())
                S_bad_argument(o, "a subroutine name");
            o->private_ |= OPpEXISTS_SUB;
        } else if (kid->type == OP_AELEM) {
            o->flags |= OPf_SPECIAL;
        } else if (kid->type != OP_HELEM) {
            S_bad_argument(o, "a HASH or ARRAY element or a subroutine");
        }
        Tarq_op_null(kid);
    }
    return o;
}

/* each, keys, values: the array forms for an array operand. */
OP *Tarq_ck_each(OP *o)
{
    OP *kid = S_kid(o);
    if (kid) {
        switch (kid->type) {
        case OP_PADHV:
        case OP_RV2HV:
            break;
        case OP_PADAV:
        case OP_RV2AV: {
            I32 newtype = o->type;
            if (newtype == OP_EACH)
                newtype = OP_AEACH;
            else if (newtype == OP_KEYS)
                newtype = OP_AKEYS;
            else if (newtype == OP_VALUES)
                newtype = OP_AVALUES;
            o->type = (U16)newtype;
            o->ppaddr = TQ_ppaddr[newtype];
            break;
        }
        case OP_CONST:
            if (kid->private_ & OPpCONST_BARE)
                break;
            [[fallthrough]];
        default:
            S_bad_type(1, "hash or array", S_desc(o), kid);
            return o;
        }
    }
    return Tarq_ck_fun(o);
}

/* defined of an aggregate is deprecated (a package array says nothing). */
OP *Tarq_ck_defined(OP *o)
{
    if ((o->flags & OPf_KIDS) && S_op_ckwarn_d(TQ_WARN_DEPRECATED)) {
        switch (cUNOPx(o)->first->type) {
        case OP_PADAV:
        case OP_AASSIGN:
            S_op_warner(TQ_WARN_DEPRECATED, "defined(@array) is deprecated");
            S_op_warner(TQ_WARN_DEPRECATED, "\t(Maybe you should just omit the defined()?)\n");
            break;
        case OP_RV2HV:
        case OP_PADHV:
            S_op_warner(TQ_WARN_DEPRECATED, "defined(%%hash) is deprecated");
            S_op_warner(TQ_WARN_DEPRECATED, "\t(Maybe you should just omit the defined()?)\n");
            break;
        default:
            break;
        }
    }
    return Tarq_ck_rfun(o);
}

/* refgen, chop, chomp: one scalar operand (or none) makes the one-value
 * form (srefgen, schop, schomp), which takes no mark. */
OP *Tarq_ck_spair(OP *o)
{
    if (o->flags & OPf_KIDS) {
        const I32 type = o->type;
        o = S_modkids(Tarq_ck_fun(o), type);
        /* the marked list: o itself, or the list wrapper below it */
        OP *list = cUNOPx(o)->first;
        if (list->type == OP_PUSHMARK || (list->type == OP_NULL && list->targ == OP_PUSHMARK))
            list = o;
        if (!(list->flags & OPf_KIDS))
            return o;
        OP *mark = cLISTOPx(list)->first;
        if (mark->type != OP_PUSHMARK && !(mark->type == OP_NULL && mark->targ == OP_PUSHMARK))
            return o;
        OP *newop = mark->sibling;
        if (newop) {
            const U32 t = newop->type;
            if (newop->sibling || !(TQ_opargs[t] & OA_RETSCALAR) || t == OP_PADAV || t == OP_PADHV ||
                t == OP_RV2AV || t == OP_RV2HV)
                return o;
        }
        /* the operand becomes the list's first kid */
        cLISTOPx(list)->first = newop;
        if (!newop) {
            list->flags &= ~OPf_KIDS;
            cLISTOPx(list)->last = nullptr;
        }
        mark->sibling = nullptr;
        Tarq_op_free(mark);
    }
    o->type = (U16)(o->type + 1);
    o->ppaddr = TQ_ppaddr[o->type];
    return Tarq_ck_fun(o);
}

/* substr: the four-argument form changes its string. */
OP *Tarq_ck_substr(OP *o)
{
    o = Tarq_ck_fun(o);
    if ((o->private_ & 7) == 4 && (o->flags & OPf_KIDS)) {
        OP *kid = cLISTOPx(o)->first;
        if (kid->type == OP_NULL)
            kid = kid->sibling;
        if (kid)
            kid->flags |= OPf_MOD;
    }
    return o;
}

/* x: a parenthesised left operand repeats a list. */
OP *Tarq_ck_repeat(OP *o)
{
    OP *first = cBINOPx(o)->first;
    if (first->flags & OPf_PARENS) {
        o->private_ |= OPpREPEAT_DOLIST;
        OP *sibl = first->sibling;
        first->sibling = nullptr;
        first = S_force_list(first);
        first->sibling = sibl;
        cBINOPx(o)->first = first;
    } else {
        Tarq_scalar(o);
    }
    return o;
}

/* a . b . c appends to the inner result. */
OP *Tarq_ck_concat(OP *o)
{
    const OP *kid = cUNOPx(o)->first;
    if (kid->type == OP_CONCAT && !(kid->private_ & OPpTARGET_MY) && !(cUNOPx(kid)->first->flags & OPf_MOD))
        o->flags |= OPf_STACKED;
    return o;
}

/* Bit ops: the integer hint selects integer arithmetic at run time; a
 * comparison as an operand is most likely a precedence slip. */
OP *Tarq_ck_bitop(OP *o)
{
    o->private_ = (U8)(TQ_hints & TQ_HINT_INTEGER);
    const I32 type = o->type;
    if (!(o->flags & OPf_STACKED) && (type == OP_BIT_AND || type == OP_BIT_OR || type == OP_BIT_XOR)) {
        const OP *left = cBINOPx(o)->first;
        const OP *right = left->sibling;
        auto is_cmp = [](const OP *k) {
            return k && !(k->flags & OPf_PARENS) && k->type >= OP_LT && k->type <= OP_I_NCMP;
        };
        if ((is_cmp(left) || is_cmp(right)) && S_op_ckwarn(TQ_WARN_PRECEDENCE))
            S_op_warner(TQ_WARN_PRECEDENCE, "Possible precedence problem on bitwise %c operator",
                        type == OP_BIT_OR ? '|' : type == OP_BIT_AND ? '&' : '^');
    }
    return o;
}

/* Scalar assignment: a lexical target written by the right op directly;
 * a `state` declaration initialised only once. */
OP *Tarq_ck_sassign(OP *o)
{
    OP *kid = cBINOPx(o)->first;
    OP *left = kid->sibling;
    if ((TQ_opargs[kid->type] & OA_TARGLEX) && !(kid->flags & OPf_STACKED) &&
        !(kid->private_ & OPpTARGET_MY) && left && left->type == OP_PADSV &&
        !(left->private_ & OPpLVAL_INTRO)) {
        /* the right op writes straight into the lexical */
        kid->private_ |= OPpTARGET_MY;
        if (kid->targ)
            Tarq_pad_free(kid->targ);
        kid->targ = left->targ;
        left->targ = 0; /* the lexical op does not own the slot */
        kid->sibling = nullptr;
        cBINOPx(o)->first = nullptr;
        o->flags &= ~OPf_KIDS;
        Tarq_op_free(left);
        Tarq_op_free(o);
        return kid;
    }
    if (left && left->type == OP_PADSV && (left->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) ==
                                            (OPpLVAL_INTRO | OPpPAD_STATE)) {
        /* state $x = EXPR: `once` decides whether to assign */
        const PADOFFSET target = left->targ;
        OP *read = Tarq_newOP(OP_PADSV, left->flags);
        read->targ = target;
        read->private_ = (U8)(left->private_ & ~OPpLVAL_INTRO);
        OP *test = Tarq_newOP(OP_NULL, 0);
        cBINOPx(o)->last = left;
        /* The first run takes the assignment (once's other branch),
         * every later run only reads the variable. */
        OP *cond = Tarq_newCONDOP(0, test, o, read);
        /* the conditional's test is the `once` op */
        OP *condop = test->next;
        condop->type = OP_ONCE;
        condop->ppaddr = TQ_ppaddr[OP_ONCE];
        condop->targ = target;
        SvPADSTALE_on(PAD_SVl(target));
        return cond;
    }
    return o;
}

/* ------------------------------------------------------------------ */
/* Names, constants and code */

/* Constants are read-only; one that is a shared key string (__PACKAGE__)
 * stays so when written through an alias. */
OP *Tarq_ck_svconst(OP *o)
{
    SV *const sv = cSVOPx_sv(o);
    if (SvIsCOW_shared_hash(sv))
        SvFLAGS(sv) |= SVf_PROTECT;
    SvREADONLY_on(sv);
    return o;
}

/* Dereferences: the strict-refs hint, and a constant name replaced by the
 * glob it names. */
OP *Tarq_ck_rvconst(OP *o)
{
    const I32 type = o->type;
    o->private_ |= (U8)(TQ_hints & TQ_HINT_STRICT_REFS);
    if (type == OP_RV2CV)
        o->private_ &= (U8)~1;
    if (!(o->flags & OPf_KIDS))
        return o;
    SVOP *kid = (SVOP *)cUNOPx(o)->first;
    if (kid->type != OP_CONST)
        return o;

    SV *kidsv = kid->sv;
    if (SvROK(kidsv) && SvREADONLY(kidsv)) {
        /* a constant reference must refer to the kind dereferenced */
        SV *ref = SvRV(kidsv);
        const char *badthing = nullptr;
        switch (type) {
        case OP_RV2SV:
            if (SvTYPE(ref) > SVt_PVMG)
                badthing = "a SCALAR";
            break;
        case OP_RV2AV:
            if (SvTYPE(ref) != SVt_PVAV)
                badthing = "an ARRAY";
            break;
        case OP_RV2HV:
            if (SvTYPE(ref) != SVt_PVHV)
                badthing = "a HASH";
            break;
        case OP_RV2CV:
            if (SvTYPE(ref) != SVt_PVCV)
                badthing = "a CODE";
            break;
        default:
            break;
        }
        if (badthing)
            Tarq_croak("Constant is not %s reference", badthing);
        return o;
    }

    STRLEN len;
    const char *name = SvPV(kidsv, len);
    if ((type == OP_RV2SV || type == OP_RV2HV) && len >= 2 && name[len - 1] == ':' && name[len - 2] == ':') {
        /* a symbol table */
        o->private_ &= (U8)~TQ_HINT_STRICT_REFS;
    }
    if ((o->private_ & TQ_HINT_STRICT_REFS) && (kid->private_ & OPpCONST_BARE)) {
        const char *badthing = type == OP_RV2SV ? "a SCALAR" : type == OP_RV2AV ? "an ARRAY"
                             : type == OP_RV2HV ? "a HASH" : nullptr;
        if (badthing)
            Tarq_croak("Can't use bareword (\"%-p\") as %s ref while \"strict refs\" in use", (void *)kidsv,
                       badthing);
    }

    const svtype want = type == OP_RV2SV ? SVt_PV : type == OP_RV2AV ? SVt_PVAV : type == OP_RV2HV ? SVt_PVHV
                      : type == OP_RV2CV ? SVt_PVCV : SVt_PVGV;
    const bool entered = (kid->private_ & OPpCONST_ENTERED) != 0;
    I32 flags = entered ? 0 : GV_ADD;
    if (type == OP_RV2CV)
        flags |= GV_ADDMULTI;
    GV *gv = Tarq_gv_fetchpvn_flags(name, len, flags, want);
    if (!gv && !entered && type != OP_RV2CV)
        gv = Tarq_gv_fetchpvn_flags(name, len, GV_ADD, SVt_PVCV);
    if (gv) {
        /* the operand becomes a glob op holding the glob */
        kid->type = OP_GV;
        kid->ppaddr = TQ_ppaddr[OP_GV];
        SvREFCNT_dec(kid->sv);
        SvREFCNT_inc_simple_void_NN((SV *)gv);
        kid->sv = (SV *)gv;
        kid->private_ = 0;
        /* a glob op needs no target */
        if (kid->targ) {
            Tarq_pad_free(kid->targ);
            kid->targ = 0;
        }
        if (type == OP_RV2CV) {
            /* into a record with room for a call site's cache (gvop_call);
             * nothing but o holds the operand yet */
            SVOP *const grown = (SVOP *)Tarq_op_alloc(sizeof(gvop_call));
            memcpy((void *)grown, (const void *)kid, sizeof(SVOP));
            if (kid->next == kid)
                grown->next = grown;
            grown->spare = OPs_GV_CALL;
            cUNOPx(o)->first = grown;
            Tarq_op_record_free(kid);
        }
    }
    return o;
}

/* A constant method name becomes a method_named op with a shared name. */
OP *Tarq_ck_method(OP *o)
{
    OP *kid = cUNOPx(o)->first;
    if (kid->type == OP_CONST) {
        SV *sv = cSVOPx_sv(kid);
        STRLEN len;
        const char *name = SvPV(sv, len);
        if (!memchr(name, ':', len) && !memchr(name, '\'', len)) {
            SV *shared;
            if (SvIsCOW_shared_hash(sv)) {
                shared = sv;
                cSVOPx(kid)->sv = nullptr;
            } else {
                shared = Tarq_newSVpvn_share(name, SvUTF8(sv) ? -(I32)len : (I32)len, 0);
            }
            OP *cmop = Tarq_newSVOP(OP_METHOD_NAMED, 0, shared);
            Tarq_op_free(o);
            return cmop;
        }
    }
    return o;
}

/* eval BLOCK becomes an entertry/leavetry pair; eval EXPR remembers the
 * hints it was compiled under. */
OP *Tarq_ck_eval(OP *o)
{
    TQ_hints |= TQ_HINT_BLOCK_SCOPE;
    if (o->flags & OPf_KIDS) {
        OP *kid = cUNOPx(o)->first;
        if (!kid) {
            o->flags &= ~OPf_KIDS;
            Tarq_op_null(o);
        } else if (kid->type == OP_LINESEQ || kid->type == OP_STUB) {
            cUNOPx(o)->first = nullptr;
            o->flags &= ~OPf_KIDS;
            Tarq_op_free(o);

            LOGOP *enter = (LOGOP *)Tarq_op_alloc(sizeof(LOGOP));
            enter->type = OP_ENTERTRY;
            enter->ppaddr = TQ_ppaddr[OP_ENTERTRY];
            enter->private_ = 0;
            enter->next = enter;

            /* the block, with the entertry in front, is the leavetry */
            o = Tarq_prepend_elem(OP_LINESEQ, enter, kid);
            o->type = OP_LEAVETRY;
            o->ppaddr = TQ_ppaddr[OP_LEAVETRY];
            enter->other = o;
            o->flags |= OPf_KIDS;
            return o;
        } else {
            Tarq_scalar(kid);
            TQ_cv_has_eval = true;
        }
    } else {
        const I32 type = o->type;
        Tarq_op_free(o);
        o = Tarq_newUNOP(type, 0, S_newDEFSVOP());
    }
    if (o->type == OP_ENTEREVAL) {
        o->targ = (PADOFFSET)TQ_hints;
        HV *hh = TQ_hintgv && GvGP(TQ_hintgv) ? GvHV(TQ_hintgv) : nullptr;
        if ((TQ_hints & TQ_HINT_LOCALIZE_HH) && hh && (o->flags & OPf_KIDS)) {
            /* the string is compiled under a copy of %^H */
            OP *hhop = Tarq_newSVOP(OP_HINTSEVAL, 0, (SV *)Tarq_hv_copy_hints_hv(hh));
            cUNOPx(o)->first->sibling = hhop;
            o->private_ |= OPpEVAL_HAS_HH;
        }
    }
    return o;
}

/* return: an lvalue sub's values are lvalues; a `do` block runs in the
 * caller's context. */
OP *Tarq_ck_return(OP *o)
{
    OP *kid = S_first_operand(o);
    if (TQ_compcv && CvLVALUE(TQ_compcv)) {
        for (; kid; kid = kid->sibling)
            Tarq_mod(kid, OP_LEAVESUBLV);
    } else {
        for (; kid; kid = kid->sibling) {
            if (kid->type == OP_NULL && (kid->flags & (OPf_SPECIAL | OPf_KIDS)) == (OPf_SPECIAL | OPf_KIDS)) {
                OP *leave = cUNOPx(kid)->first;
                if (leave->type == OP_LEAVE && (leave->flags & OPf_KIDS))
                    cUNOPx(leave)->first->flags |= OPf_SPECIAL;
            }
        }
    }
    return o;
}

/* ------------------------------------------------------------------ */
/* Patterns */

/* The lexical $_ when one is visible (not an `our` name), else
 * NOT_IN_PAD. */
static PADOFFSET S_lexical_topic(void)
{
    if (!TQ_comppad_name)
        return NOT_IN_PAD;
    PADOFFSET off = Tarq_pad_findmy("$_", 2, 0);
    if (off == NOT_IN_PAD)
        return NOT_IN_PAD;
    SV *namesv = AvARRAY(TQ_comppad_name)[off];
    if (namesv && SvPAD_OUR(namesv))
        return NOT_IN_PAD;
    return off;
}

OP *Tarq_ck_match(OP *o)
{
    if (o->type != OP_QR && TQ_compcv) {
        PADOFFSET off = S_lexical_topic();
        if (off != NOT_IN_PAD) {
            o->targ = off;
            o->private_ |= OPpTARGET_MY;
        }
    }
    if (o->type == OP_MATCH || o->type == OP_QR)
        o->private_ |= OPpRUNTIME;
    return o;
}

/* split: pattern, string and limit, each with its default. */
OP *Tarq_ck_split(OP *o)
{
    if (o->flags & OPf_STACKED)
        return S_no_fh_allowed(o);

    OP *kid = cLISTOPx(o)->first;
    if (kid->type != OP_NULL)
        Tarq_croak("panic: ck_split");
    kid = kid->sibling;
    Tarq_op_free(cLISTOPx(o)->first);
    cLISTOPx(o)->first = kid;
    if (!kid) {
        kid = Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn(" ", 1));
        cLISTOPx(o)->first = kid;
        cLISTOPx(o)->last = kid;
    }

    if (kid->type != OP_MATCH || (kid->flags & OPf_STACKED)) {
        /* a pattern computed at run time */
        OP *sibl = kid->sibling;
        kid->sibling = nullptr;
        kid = Tarq_pmruntime(Tarq_newPMOP(OP_MATCH, OPf_SPECIAL), kid, false);
        if (cLISTOPx(o)->last == cLISTOPx(o)->first)
            cLISTOPx(o)->last = kid;
        kid->sibling = sibl;
        cLISTOPx(o)->first = kid;
    }

    kid->type = OP_PUSHRE;
    kid->ppaddr = TQ_ppaddr[OP_PUSHRE];
    Tarq_scalar(kid);
    if ((cPMOPx(kid)->pmflags & TQ_PMf_GLOBAL) && S_op_ckwarn(TQ_WARN_REGEXP))
        S_op_warner(TQ_WARN_REGEXP, "Use of /g modifier is meaningless in split");

    if (!kid->sibling)
        Tarq_append_elem(OP_SPLIT, o, S_newDEFSVOP());
    kid = kid->sibling;
    Tarq_scalar(kid);

    if (!kid->sibling)
        Tarq_append_elem(OP_SPLIT, o, Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(0)));
    kid = kid->sibling;
    Tarq_scalar(kid);

    if (kid->sibling)
        return S_too_many_arguments(o, S_desc(o));
    return o;
}

/* join with a pattern as separator is most likely a slip. */
OP *Tarq_ck_join(OP *o)
{
    OP *kid = S_first_operand(o);
    if (kid && kid->type == OP_MATCH && S_op_ckwarn(TQ_WARN_SYNTAX)) {
        const REGEXP *re = cPMOPx(kid)->pmregex;
        const char *pmstr = "STRING";
        int len = 6;
        if (re) {
            pmstr = RX_PRECOMP(re);
            len = (int)RX_PRELEN(re);
        }
        S_op_warner(TQ_WARN_SYNTAX, "/%.*s/ should probably be written as \"%.*s\"", len, pmstr, len, pmstr);
    }
    return Tarq_ck_fun(o);
}

/* ~~ compares aggregates by reference and patterns as qr. */
OP *Tarq_ck_smartmatch(OP *o)
{
    if (!(o->flags & OPf_SPECIAL)) {
        OP *first = cBINOPx(o)->first;
        OP *second = first->sibling;
        first->sibling = nullptr;
        first = S_ref_array_or_hash(first);
        second = S_ref_array_or_hash(second);
        first->sibling = second;
        cBINOPx(o)->first = first;
        for (OP *k = first; k; k = k->sibling) {
            if (k->type == OP_MATCH) {
                k->type = OP_QR;
                k->ppaddr = TQ_ppaddr[OP_QR];
            }
        }
    }
    return o;
}

/* index, rindex: a constant substring is prepared for fast search. */
OP *Tarq_ck_index(OP *o)
{
    OP *kid = S_first_operand(o);
    if (kid)
        kid = kid->sibling; /* the substring */
    if (kid && kid->type == OP_CONST)
        Tarq_fbm_compile(cSVOPx_sv(kid), 0);
    return Tarq_ck_fun(o);
}

/* ------------------------------------------------------------------ */
/* Sub calls and their prototypes */

/* The kind names of a reference prototype letter, for messages. */
static const char *S_proto_kind(char c)
{
    switch (c) {
    case '$': return "scalar";
    case '@': return "array";
    case '%': return "hash";
    case '&': return "subroutine entry";
    default: return "symbol";
    }
}

/* True when argument op kid is of the kind a `\X` prototype letter asks
 * for. */
static bool S_proto_ref_matches(char c, const OP *kid)
{
    switch (c) {
    case '$':
        return kid->type == OP_RV2SV || kid->type == OP_PADSV || kid->type == OP_HELEM || kid->type == OP_AELEM;
    case '@':
        return kid->type == OP_RV2AV || kid->type == OP_PADAV;
    case '%':
        return kid->type == OP_RV2HV || kid->type == OP_PADHV;
    case '&':
        return kid->type == OP_ENTERSUB;
    case '*':
        return kid->type == OP_RV2GV;
    default:
        return false;
    }
}

/* Wraps the argument *link (kid) in a reference constructor. */
static OP *S_wrap_refgen(OP **link, OP *kid)
{
    OP *sibl = kid->sibling;
    kid->sibling = nullptr;
    OP *ref = Tarq_newUNOP(OP_REFGEN, 0, kid);
    ref->sibling = sibl;
    *link = ref;
    return ref;
}

[[noreturn]] static void S_malformed_proto(const char *name, const char *proto, STRLEN len)
{
    Tarq_croak("Malformed prototype for %s: %-p", name, (void *)Tarq_sv_2mortal(Tarq_newSVpvn(proto, len)));
}

/* Whether the value an argument op gives is owned by something the call
 * cannot free: a lexical, a constant, an arithmetic or string op's own
 * target, a new reference or anonymous container (a temporary), a call's
 * result (a temporary or its target; an lvalue sub's values and an
 * extension's results in arguments are held by the call that gives
 * them).  The call need not hold such arguments (see
 * S_fill_args). */
static bool S_arg_owned(const OP *o)
{
    switch (o->type) {
    case OP_ENTERSUB:
    case OP_REFGEN:
    case OP_SREFGEN:
    case OP_ANONLIST:
    case OP_ANONHASH:
    case OP_PADSV:
    case OP_CONST:
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_MULTIPLY:
    case OP_DIVIDE:
    case OP_MODULO:
    case OP_NEGATE:
    case OP_I_ADD:
    case OP_I_SUBTRACT:
    case OP_I_MULTIPLY:
    case OP_I_NEGATE:
    case OP_CONCAT:
    case OP_STRINGIFY:
        return true;
    default:
        return false;
    }
}

/* Marks the call o whose arguments, from first up to cvop, are all owned
 * (S_arg_owned); returns o. */
static OP *S_mark_args_owned(OP *o, const OP *first, const OP *cvop)
{
    for (const OP *a = first; a && a != cvop; a = a->sibling)
        if (!S_arg_owned(a))
            return o;
    o->private_ |= OPpENTERSUB_ARGS_OWNED;
    return o;
}

/* A sub call: the sub is found at compile time when it can be, and its
 * prototype then shapes the arguments.  Returns o.  Can die (malformed
 * prototypes). */
OP *Tarq_ck_subr(OP *o)
{
    /* (the bit a new unary op is made with: set again at the end when it
     * holds) */
    o->private_ = (U8)((o->private_ & ~OPpENTERSUB_ARGS_OWNED) | OPpENTERSUB_HASTARG);

    /* the arguments hang off the list wrapper, when there is one */
    OP *parent = o;
    OP *first = cUNOPx(o)->first;
    if (!first->sibling && (first->flags & OPf_KIDS) &&
        (first->type == OP_LIST || (first->type == OP_NULL && first->targ == OP_LIST)))
        parent = first;
    OP **link = &cUNOPx(parent)->first;
    if (*link && (*link)->type == OP_PUSHMARK)
        link = &(*link)->sibling;
    OP *cvop = *link;
    while (cvop && cvop->sibling)
        cvop = cvop->sibling;

    CV *cv = nullptr;
    GV *namegv = nullptr;
    const char *proto = nullptr;
    STRLEN protolen = 0;
    if (cvop && cvop->type == OP_RV2CV) {
        o->private_ |= (U8)(cvop->private_ & OPpENTERSUB_AMPER);
        Tarq_op_null(cvop);
        OP *tmpop = S_kid(cvop);
        if (!(o->private_ & OPpENTERSUB_AMPER) && tmpop) {
            GV *gv = nullptr;
            if (tmpop->type == OP_GV) {
                gv = (GV *)cSVOPx_sv(tmpop);
                cv = GvGP(gv) ? GvCVu(gv) : nullptr;
                if (!cv)
                    tmpop->private_ |= OPpEARLY_CV;
            } else if (tmpop->type == OP_CONST) {
                SV *sv = cSVOPx_sv(tmpop);
                if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
                    cv = (CV *)SvRV(sv);
            }
            if (cv && SvPOK(cv)) {
                namegv = (CvANON(cv) || !CvGV(cv)) ? gv : CvGV(cv);
                if (!namegv)
                    namegv = CvGV(cv);
                proto = SvPVX(cv);
                protolen = SvCUR(cv);
            }
        }
    } else if (cvop && (cvop->type == OP_METHOD || cvop->type == OP_METHOD_NAMED)) {
        /* a bareword invocant is a class name; a constant one shares the
         * record of the stash's name (bless and the call site's cache
         * compare the record instead of the bytes) */
        OP *inv = *link;
        if (inv->type == OP_LIST)
            inv = cUNOPx(inv)->first->sibling;
        if (inv && inv->type == OP_CONST) {
            inv->private_ &= (U8)~OPpCONST_STRICT;
            if (SvREADONLY(cSVOPx_sv(inv)))
                Tarq_share_word_const(inv);
        }
    }

    o->private_ |= (U8)(TQ_hints & TQ_HINT_STRICT_REFS);
    if ((TQ_tarqdb & 0x01) && TQ_curstash != TQ_debstash)
        o->private_ |= OPpENTERSUB_DB;

    const char *name = namegv ? SvPV_nolen(S_gv_ename(namegv)) : "subroutine";
    const char *p = proto;
    const char *const pend = proto ? proto + protolen : nullptr;
    bool optional = false;
    I32 arg = 0;
    OP **const first_link = link; /* the loop moves link along */
    OP *o2 = *link;
    while (o2 && o2 != cvop) {
        if (proto) {
            while (p < pend && (*p == ';' || *p == ' ')) {
                if (*p == ';')
                    optional = true;
                p++;
            }
            if (p >= pend)
                return S_too_many_arguments(o, name);
            arg++;
            switch (*p) {
            case '_':
                /* only last, or last before the optional part */
                if (p + 1 < pend && p[1] != ';')
                    S_malformed_proto(name, proto, protolen);
                [[fallthrough]];
            case '$':
                p++;
                Tarq_scalar(o2);
                break;
            case '%':
            case '@':
                Tarq_list(o2);
                break;
            case '&':
                p++;
                if (o2->type != OP_REFGEN && o2->type != OP_UNDEF)
                    S_bad_type(arg, arg == 1 ? "block or sub {}" : "sub {}", name, o2);
                Tarq_scalar(o2);
                break;
            case '*':
                p++;
                if (o2->type == OP_RV2GV) {
                    o2 = S_wrap_refgen(link, o2);
                } else if (o2->type == OP_CONST) {
                    o2->private_ &= (U8)~OPpCONST_STRICT;
                } else if (o2->type == OP_ENTERSUB && (o2->private_ & OPpENTERSUB_NOPAREN)) {
                    /* a bareword that happened to name a sub: its name */
                    OP *gvop = nullptr;
                    OP *k = S_kid(o2);
                    if (k && k->type == OP_NULL && (k->flags & OPf_KIDS))
                        k = S_kid(k);
                    while (k && k->sibling)
                        k = k->sibling;
                    if (k && (k->type == OP_RV2CV || (k->type == OP_NULL && k->targ == OP_RV2CV)))
                        gvop = S_kid(k);
                    if (gvop && gvop->type == OP_GV) {
                        GV *gv = (GV *)cSVOPx_sv(gvop);
                        SV *n = Tarq_newSV(0);
                        Tarq_gv_fullname4(n, gv, "", false);
                        OP *newop = Tarq_newSVOP(OP_CONST, 0, n);
                        OP *old = o2;
                        S_replace_kid(parent, link, old, newop);
                        Tarq_op_free(old);
                        o2 = newop;
                    }
                }
                Tarq_scalar(o2);
                break;
            case '\\': {
                p++;
                const char *set;
                size_t setlen;
                bool group = false;
                if (p < pend && *p == '[') {
                    const char *e = (const char *)memchr(p + 1, ']', (size_t)(pend - p - 1));
                    if (!e || e == p + 1 || memchr(p + 1, '[', (size_t)(e - p - 1)))
                        S_malformed_proto(name, proto, protolen);
                    set = p + 1;
                    setlen = (size_t)(e - set);
                    group = true;
                    p = e + 1;
                } else if (p < pend && strchr("$@%&*", *p)) {
                    set = p;
                    setlen = 1;
                    p++;
                } else {
                    S_malformed_proto(name, proto, protolen);
                }
                bool ok = false;
                for (size_t i = 0; i < setlen && !ok; i++)
                    ok = S_proto_ref_matches(set[i], o2);
                if (ok) {
                    o2 = S_wrap_refgen(link, o2);
                } else if (group) {
                    S_bad_type(arg, Tarq_form("one of %.*s", (int)setlen + 2, set - 1), name, o2);
                } else {
                    S_bad_type(arg, S_proto_kind(*set), name, o2);
                }
                break;
            }
            default:
                S_malformed_proto(name, proto, protolen);
            }
        } else {
            Tarq_list(o2);
        }
        Tarq_mod(o2, OP_ENTERSUB);
        link = &o2->sibling;
        o2 = o2->sibling;
    }

    if (proto) {
        while (p < pend && (*p == ' ' || *p == ';')) {
            if (*p == ';')
                optional = true;
            p++;
        }
        if (p < pend && *p == '_') {
            /* the default topic stands in for the missing argument */
            OP *defsv = S_newDEFSVOP();
            defsv->sibling = cvop;
            *link = defsv;
        } else if (p < pend && !optional && *p != '@' && *p != '%') {
            return S_too_few_arguments(o, name);
        }
    }
    return S_mark_args_owned(o, *first_link, cvop);
}

/* ------------------------------------------------------------------ */
/* sort, grep and map blocks */

/* True when op k is the package scalar held in gv ($a or $b). */
static bool S_is_pkg_scalar(const OP *k, const GV *gv)
{
    if (!k || k->type != OP_RV2SV)
        return false;
    const OP *g = S_kid(k);
    return g && g->type == OP_GV && (const GV *)cSVOPx_sv(g) == gv;
}

/* `sort { $a <=> $b } LIST` and its variants need no block: the sort op
 * compares by itself. */
static void S_simplify_sort(OP *o)
{
    GV *gva = Tarq_gv_fetchpvn_flags("a", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    GV *gvb = Tarq_gv_fetchpvn_flags("b", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    GvMULTI_on(gva);
    GvMULTI_on(gvb);

    OP *wrapper = cLISTOPx(o)->first->sibling;
    OP *kid = wrapper ? S_kid(wrapper) : nullptr;
    if (!kid || kid->type != OP_SCOPE || !(kid->flags & OPf_KIDS))
        return;
    kid = cLISTOPx(kid)->last;
    if (kid->type != OP_NCMP && kid->type != OP_I_NCMP && kid->type != OP_SCMP)
        return;
    OP *left = cBINOPx(kid)->first;
    OP *right = left->sibling;
    bool descending;
    if (S_is_pkg_scalar(left, gva) && S_is_pkg_scalar(right, gvb))
        descending = false;
    else if (S_is_pkg_scalar(left, gvb) && S_is_pkg_scalar(right, gva))
        descending = true;
    else
        return;

    o->flags &= ~(OPf_STACKED | OPf_SPECIAL);
    if (descending)
        o->private_ |= OPpSORT_DESCEND;
    if (kid->type == OP_NCMP)
        o->private_ |= OPpSORT_NUMERIC;
    if (kid->type == OP_I_NCMP)
        o->private_ |= OPpSORT_NUMERIC | OPpSORT_INTEGER;

    /* the block goes */
    OP *mark = cLISTOPx(o)->first;
    mark->sibling = wrapper->sibling;
    if (cLISTOPx(o)->last == wrapper)
        cLISTOPx(o)->last = mark;
    wrapper->sibling = nullptr;
    Tarq_op_free(wrapper);
}

/* sort: the sort hints, a simple comparison done by the op itself, and a
 * block threaded to end where its value is; also the block half of grep
 * and map.  Returns o. */
OP *Tarq_ck_sort(OP *o)
{
    const bool is_sort = o->type == OP_SORT;
    if (is_sort && (TQ_hints & TQ_HINT_LOCALIZE_HH) && TQ_hintgv && GvGP(TQ_hintgv) && GvHV(TQ_hintgv)) {
        SV **svp = Tarq_hv_fetch(GvHV(TQ_hintgv), "sort", 4, 0);
        if (svp && *svp) {
            const IV sorthints = SvIV(*svp);
            if (sorthints & 0x1)
                o->private_ |= OPpSORT_QSORT;
            if (sorthints & 0x100)
                o->private_ |= OPpSORT_STABLE;
        }
    }
    if (is_sort && (o->flags & OPf_STACKED))
        S_simplify_sort(o);

    OP *firstkid = cLISTOPx(o)->first->sibling;
    if ((o->flags & OPf_STACKED) && firstkid) {
        OP *kid = S_kid(firstkid);
        if (kid && (kid->type == OP_SCOPE || kid->type == OP_LEAVE)) {
            OP *start = S_linklist(kid);
            if (kid->type == OP_SCOPE) {
                /* the chain ends after the block's last op */
                kid->next = nullptr;
            } else if (is_sort) {
                /* the block's value stays on the stack: the leave goes,
                 * and the chain ends where it was */
                Tarq_op_null(kid);
                kid->next = kid;
                for (OP *k = start; k; k = k->next) {
                    if (k->next == kid) {
                        k->next = nullptr;
                        break;
                    }
                    if (k->type == OP_ENTERLOOP || k->type == OP_ENTERITER)
                        k = cLOOPx(k)->lastop;
                }
            } else {
                kid->next = nullptr;
            }
            TQ_peepp(start);
            if (is_sort) {
                Tarq_scalar(firstkid);
                firstkid->next = firstkid;
            } else {
                firstkid->next = start;
            }
            o->flags |= OPf_SPECIAL;
        } else if (kid && (kid->type == OP_RV2SV || kid->type == OP_PADSV)) {
            Tarq_op_null(firstkid);
        }
        firstkid = firstkid->sibling;
    }
    if (is_sort)
        for (OP *k = firstkid; k; k = k->sibling)
            Tarq_list(k);
    return o;
}

/* A bare logical op record, as the block ops make them (no check
 * routine). */
static LOGOP *S_new_logop_record(I32 type)
{
    LOGOP *l = (LOGOP *)Tarq_op_alloc(sizeof(LOGOP));
    l->type = (U16)type;
    l->ppaddr = TQ_ppaddr[type];
    return l;
}

/* grep, map: the loop op that runs the block once per element becomes
 * the root.  Returns it (or o after errors). */
OP *Tarq_ck_grep(OP *o)
{
    const I32 type = o->type == OP_GREPSTART ? OP_GREPWHILE : OP_MAPWHILE;
    o->ppaddr = TQ_ppaddr[OP_GREPSTART];

    LOGOP *gwop = nullptr;
    if (o->flags & OPf_STACKED) {
        o = Tarq_ck_sort(o);
        OP *wrapper = cLISTOPx(o)->first->sibling;
        OP *kid = wrapper ? S_kid(wrapper) : nullptr;
        if (!kid || (kid->type != OP_SCOPE && kid->type != OP_LEAVE && kid->type != OP_NULL))
            return S_no_fh_allowed(o);
        gwop = S_new_logop_record(type);
        kid->next = gwop;
        o->flags &= ~OPf_STACKED;
    }
    OP *kid = cLISTOPx(o)->first->sibling;
    if (kid) {
        if (type == OP_MAPWHILE)
            Tarq_list(kid);
        else
            Tarq_scalar(kid);
    }
    o = Tarq_ck_fun(o);
    if (S_parser_has_errors()) {
        Tarq_op_record_free(gwop);
        return o;
    }
    kid = cLISTOPx(o)->first->sibling;
    if (!kid || kid->type != OP_NULL)
        Tarq_croak("panic: ck_grep");
    kid = cUNOPx(kid)->first;

    if (!gwop)
        gwop = S_new_logop_record(type);
    gwop->type = (U16)type;
    gwop->ppaddr = TQ_ppaddr[type];
    gwop->first = Tarq_list(o);
    gwop->flags |= OPf_KIDS;
    gwop->other = S_linklist(kid);
    kid->next = gwop;

    const PADOFFSET off = S_lexical_topic();
    if (off == NOT_IN_PAD) {
        o->private_ = gwop->private_ = 0;
        gwop->targ = Tarq_pad_alloc(type, SVs_PADTMP);
    } else {
        o->private_ = gwop->private_ = OPpGREP_LEX;
        gwop->targ = o->targ = off;
    }

    kid = cLISTOPx(o)->first->sibling;
    if (!kid->sibling)
        return S_too_few_arguments(gwop, S_desc(o));
    for (kid = kid->sibling; kid; kid = kid->sibling)
        Tarq_mod(kid, OP_GREPSTART);
    return gwop;
}

/* ------------------------------------------------------------------ */
/* Overridable operators: glob and require */

/* The glob of an imported sub named `name` in the current package, else
 * in CORE::GLOBAL, or NULL. */
static GV *S_override(const char *name, STRLEN len)
{
    GV *gv = Tarq_gv_fetchpvn_flags(name, len, GV_NOTQUAL, SVt_PVCV);
    if (gv && GvGP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
        return gv;
    if (TQ_globalstash) {
        SV **svp = Tarq_hv_fetch(TQ_globalstash, name, (I32)len, 0);
        if (svp && *svp && SvTYPE(*svp) == SVt_PVGV) {
            gv = (GV *)*svp;
            if (GvGP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
                return gv;
        }
    }
    return nullptr;
}

/* A call of the override in gv with the operand list args. */
static OP *S_call_override(GV *gv, OP *args)
{
    OP *cvop = Tarq_scalar(Tarq_newUNOP(OP_RV2CV, 0, Tarq_newGVOP(OP_GV, 0, gv)));
    return Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, args, cvop));
}

/* Whether the module file rel (a path relative to the library
 * directories) is loaded or lies in a directory of @INC. */
static bool S_module_in_inc(const char *rel)
{
    const STRLEN rlen = strlen(rel);
    HV *inc = TQ_incgv && GvGP(TQ_incgv) ? GvHV(TQ_incgv) : nullptr;
    if (inc && Tarq_hv_fetch(inc, rel, (I32)rlen, false))
        return true;
    AV *dirs = TQ_incgv && GvGP(TQ_incgv) ? GvAV(TQ_incgv) : nullptr;
    if (!dirs)
        return false;
    for (SSize_t i = 0; i <= Tarq_av_len(dirs); i++) {
        SV **dirp = Tarq_av_fetch(dirs, i, false);
        if (!dirp || !*dirp || SvROK(*dirp) || !SvOK(*dirp))
            continue;
        STRLEN dlen;
        const char *dir = SvPV_const(*dirp, dlen);
        char path[4096];
        if (dlen + rlen + 2 > sizeof path)
            continue;
        memcpy(path, dir, dlen);
        path[dlen] = '/';
        memcpy(path + dlen + 1, rel, rlen + 1);
        if (access(path, R_OK) == 0)
            return true;
    }
    return false;
}

OP *Tarq_ck_glob(OP *o)
{
    o = Tarq_ck_fun(o);
    if ((o->flags & OPf_KIDS) && !cLISTOPx(o)->first->sibling)
        Tarq_append_elem(OP_GLOB, o, S_newDEFSVOP());

    GV *gv = S_override("glob", 4);
    if (!gv && S_module_in_inc("File/Glob.tqk")) {
        /* the standard globbing module provides the default when it is
         * installed; without it the built-in expansion serves */
        ENTER;
        Tarq_load_module(2 /* no import */, Tarq_newSVpvn("File::Glob", 10), nullptr, nullptr);
        LEAVE;
        GV *csh = Tarq_gv_fetchpvn_flags("File::Glob::csh_glob", 20, 0, SVt_PVCV);
        if (csh && GvGP(csh) && GvCV(csh)) {
            GV *global = Tarq_gv_fetchpvn_flags("CORE::GLOBAL::glob", 18, GV_ADDMULTI, SVt_PVCV);
            if (!GvCV(global)) {
                GvGP(global)->gp_cv = (CV *)SvREFCNT_inc((SV *)GvCV(csh));
                GvFLAGS(global) |= GVf_IMPORTED_CV;
            }
            gv = S_override("glob", 4);
        }
    }

    if (gv) {
        /* glob(PATTERN) calls the override with the pattern and an index */
        Tarq_append_elem(OP_GLOB, o, Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(TQ_glob_index++)));
        o->type = OP_LIST;
        o->ppaddr = TQ_ppaddr[OP_LIST];
        OP *mark = cLISTOPx(o)->first;
        mark->type = OP_PUSHMARK;
        mark->ppaddr = TQ_ppaddr[OP_PUSHMARK];
        mark->targ = 0;
        OP *call = Tarq_newUNOP(OP_NULL, 0, S_call_override(gv, o));
        call->targ = OP_GLOB;
        return call;
    }
    GV *gen = Tarq_newGVgen("main");
    (void)GvIOn(gen);
    Tarq_append_elem(OP_GLOB, o, Tarq_newGVOP(OP_GV, 0, gen));
    S_scalarkids(o);
    return o;
}

/* require Foo::Bar looks for "Foo/Bar.tqk"; an override takes the call. */
OP *Tarq_ck_require(OP *o)
{
    if (o->flags & OPf_KIDS) {
        SVOP *kid = (SVOP *)cUNOPx(o)->first;
        if (kid->type == OP_CONST && (kid->private_ & OPpCONST_BARE)) {
            STRLEN len;
            const char *s = SvPV(kid->sv, len);
            SV *path = Tarq_newSV(len + 5);
            Tarq_sv_setpvn(path, "", 0);
            for (STRLEN i = 0; i < len; i++) {
                if (s[i] == ':' && i + 1 < len && s[i + 1] == ':') {
                    Tarq_sv_catpvn_flags(path, "/", 1, 0);
                    i++;
                } else {
                    Tarq_sv_catpvn_flags(path, s + i, 1, 0);
                }
            }
            Tarq_sv_catpvn_flags(path, ".tqk", 4, 0);
            if (SvIsCOW_shared_hash(kid->sv)) {
                /* a shared key string is not edited: a private copy */
                SvREFCNT_dec(kid->sv);
                kid->sv = path;
            } else {
                const bool ro = SvREADONLY(kid->sv);
                SvREADONLY_off(kid->sv);
                Tarq_sv_setpvn(kid->sv, SvPVX(path), SvCUR(path));
                if (ro)
                    SvREADONLY_on(kid->sv);
                SvREFCNT_dec(path);
            }
        }
    }

    if (!(o->flags & OPf_SPECIAL)) {
        GV *gv = S_override("require", 7);
        if (gv) {
            OP *kid = nullptr;
            if (o->flags & OPf_KIDS) {
                kid = cUNOPx(o)->first;
                cUNOPx(o)->first = nullptr;
                o->flags &= ~OPf_KIDS;
            }
            Tarq_op_free(o);
            return S_call_override(gv, kid);
        }
    }
    return Tarq_scalar(Tarq_ck_fun(o));
}

/* ------------------------------------------------------------------ */
/* Constant folding */

/* Empties $@ after a folding run that died: the error belongs to the run
 * time of the op, not to the compilation. */
static void S_clear_fold_error(void)
{
    if (!TQ_errgv)
        return;
    GV *gv = TQ_errgv;
    if (!GvGP(gv))
        return;
    SV *err = GvSV(gv);
    if (!err) {
        GvSV(gv) = Tarq_newSVpvn("", 0);
    } else if (SvREADONLY(err)) {
        SvREFCNT_dec(err);
        GvSV(gv) = Tarq_newSVpvn("", 0);
    } else {
        Tarq_sv_setpvn(err, "", 0);
        if (SvMAGICAL(err))
            Tarq_mg_free(err);
        SvFLAGS(err) &= ~(U32)(SVf_OK & ~(SVf_POK | SVp_POK));
        SvFLAGS(err) &= ~(U32)(SVf_UTF8 | SVf_IVisUV);
    }
}

/* True when op type t's result depends on the run-time locale. */
static bool S_locale_dependent(I32 t)
{
    switch (t) {
    case OP_UCFIRST: case OP_LCFIRST: case OP_UC: case OP_LC:
    case OP_SLT: case OP_SGT: case OP_SLE: case OP_SGE: case OP_SCMP:
        return true;
    default:
        return false;
    }
}

/* Runs the chain from start at compile time: inside a fake eval frame,
 * with the hints and warnings of the statement being compiled (but not as
 * compiling), every warning fatal and no die hook.  For a constant list a
 * mark comes first and the values are made one array at the end.  Returns
 * the value the run leaves on top of the stack with one reference gained,
 * or NULL when the run died (its error does not reach $@).  Dies only with
 * a panic (an unexpected jump code). */
static SV *S_run_at_compile_time(OP *start, PADOFFSET targ, bool constant_list)
{
    OP *const oldop = TQ_op;
    TQ_op = start;
    const I32 oldscope = TQ_scopestack_ix;
    /* An index, not a pointer: a long constant list grows (moves) the
     * stack. */
    const SSize_t oldsp_ix = TQ_stack_sp - TQ_stack_base;
    Tarq_create_eval_scope(G_FAKINGEVAL);
    COP not_compiling = TQ_compiling;
    TQ_curcop = &not_compiling;
    SV *const oldwarnhook = TQ_warnhook;
    SV *const olddiehook = TQ_diehook;
    TQ_warnhook = &TQ_sv_placeholder;
    TQ_diehook = nullptr;

    SV *volatile result = nullptr;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0: {
        if (constant_list)
            Tarq_pp_pushmark(TQ_op);
        TQ_runops();
        if (constant_list) {
            TQ_op = start;
            Tarq_pp_anonlist(TQ_op);
        }
        SV *sv = *TQ_stack_sp;
        SvREFCNT_inc_simple_void_NN(sv);
        /* a temporary outlives the temporaries as the constant; the op's
         * own target is taken over by the caller */
        if (SvTEMP(sv) && !(targ && sv == PAD_SVl(targ)))
            SvTEMP_off(sv);
        result = sv;
        break;
    }
    case 3:
        /* the op dies (or warns) when run: it keeps its run-time form */
        S_clear_fold_error();
        break;
    default:
        JMPENV_POP;
        TQ_warnhook = oldwarnhook;
        TQ_diehook = olddiehook;
        TQ_curcop = &TQ_compiling;
        Tarq_croak("panic: fold_constants JMPENV_PUSH returned %d", ret);
    }
    JMPENV_POP;
    TQ_warnhook = oldwarnhook;
    TQ_diehook = olddiehook;
    TQ_curcop = &TQ_compiling;
    if (TQ_scopestack_ix > oldscope)
        Tarq_delete_eval_scope();
    TQ_stack_sp = TQ_stack_base + oldsp_ix;
    TQ_op = oldop;
    return result;
}

/* True when the subtree kid holds only constants (no barewords) and the
 * plumbing that groups them: its run computes nothing but o's operands. */
static bool S_foldable_operand(const OP *kid)
{
    switch (kid->type) {
    case OP_CONST:
        return !(kid->private_ & OPpCONST_BARE);
    case OP_LIST:
    case OP_SCALAR:
    case OP_NULL:
    case OP_PUSHMARK:
        for (const OP *k = S_kid(kid); k; k = k->sibling)
            if (!S_foldable_operand(k))
                return false;
        return true;
    default:
        return false;
    }
}

/* Runs o once when all its operands are constants and returns a constant
 * op holding the result (o freed), else o itself, possibly retyped to its
 * integer twin.  An op whose run dies or warns stays unfolded.  Can die
 * only with a panic (an unexpected jump code). */
OP *S_fold_constants(OP *o)
{
    I32 type = o->type;
    if (TQ_opargs[type] & OA_RETSCALAR)
        Tarq_scalar(o);
    if ((TQ_opargs[type] & OA_TARGET) && !o->targ && TQ_comppad)
        o->targ = Tarq_pad_alloc(type, SVs_PADTMP);

    /* use integer: the integer twin follows its op in the table */
    if ((TQ_opargs[type] & OA_OTHERINT) && (TQ_hints & TQ_HINT_INTEGER)) {
        const OP *first = S_kid(o);
        if (!(type == OP_NEGATE && first && first->type == OP_CONST && (first->private_ & OPpCONST_BARE))) {
            type++;
            o->type = (U16)type;
            o->ppaddr = TQ_ppaddr[type];
        }
    }
    if (!(TQ_opargs[type] & OA_FOLDCONST))
        return o;
    if (type == OP_NEGATE) {
        /* -bareword is allowed under strict */
        if (S_kid(o))
            cUNOPx(o)->first->private_ &= (U8)~OPpCONST_STRICT;
    } else if (S_locale_dependent(type) && (TQ_hints & TQ_HINT_LOCALE)) {
        return o;
    }
    /* nothing is folded after a syntax error, nor without a target or an
     * interpreter to run the op in */
    if (S_parser_has_errors() || ((TQ_opargs[type] & OA_TARGET) && !o->targ) || !TQ_runops ||
        !TQ_curstackinfo || !TQ_stack_base || !TQ_scopestack || !TQ_tmps_stack)
        return o;

    /* every op that runs before o must be a constant or plumbing; an op
     * that cannot be folded is left unthreaded */
    for (OP *kid = S_kid(o); kid; kid = kid->sibling)
        if (!S_foldable_operand(kid))
            return o;
    OP *start = S_linklist(o);

    /* the run: its result, or NULL when it died */
    const bool makes_glob = type == OP_RV2GV;
    o->next = nullptr;
    SV *result = S_run_at_compile_time(start, o->targ, false);
    if (!result) {
        o->next = start;
        return o;
    }
    if (o->targ && result == PAD_SVl(o->targ)) {
        /* the op's own target: the constant takes over the slot's value */
        Tarq_pad_swipe(o->targ, false);
        o->targ = 0;
        SvREFCNT_dec(result); /* the run's extra reference */
    }
    Tarq_op_free(o);
    if (makes_glob) {
        OP *g = Tarq_newGVOP(OP_GV, 0, (GV *)result);
        SvREFCNT_dec(result);
        return g;
    }
    return Tarq_newSVOP(OP_CONST, 0, result);
}

UV TQ_range_fold_limit = 0;

/* Expands a range with constant ends (o's first kid is its flop) into an
 * array dereference of a constant array of its values.  Returns o
 * rewritten, or as it was when the range dies (it then dies when run) or
 * would make more than TQ_RANGE_FOLD_MAX values (it is then counted out
 * when run: a long constant list costs memory for the program's life, and
 * a string range can go on for ever). */
OP *S_gen_constant_list(OP *o)
{
    const SSize_t oldtmps_floor = TQ_tmps_floor;
    Tarq_list(o);
    if (S_parser_has_errors() || !TQ_curstackinfo || !TQ_stack_base)
        return o;

    OP *start = S_linklist(o);
    o->next = nullptr;
    TQ_peepp(start);
    TQ_range_fold_limit = TQ_RANGE_FOLD_MAX;
    SV *av = S_run_at_compile_time(start, 0, true);
    TQ_range_fold_limit = 0;
    TQ_tmps_floor = oldtmps_floor;
    if (!av) {
        /* the optimiser is to see the range again with the program */
        for (OP *k = start; k && k != o; k = k->next)
            k->opt = 0;
        o->next = start;
        return o;
    }
    if (SvROK(av)) {
        SV *ref = av;
        av = SvREFCNT_inc(SvRV(ref));
        SvREFCNT_dec(ref);
    }

    o->type = OP_RV2AV;
    o->ppaddr = TQ_ppaddr[OP_RV2AV];
    o->opt = 0;              /* the optimiser is to see it again */
    o->flags &= ~OPf_REF;    /* \(1..3) makes references to the elements */
    o->flags |= OPf_PARENS;  /* and the list is flattened */
    OP *old = cUNOPx(o)->first;
    OP *c = Tarq_newSVOP(OP_CONST, 0, av);
    c->sibling = old->sibling;
    old->sibling = nullptr;
    cUNOPx(o)->first = c;
    Tarq_op_free(old);
    o->next = nullptr;
    S_linklist(o);
    return Tarq_list(o);
}

/* ------------------------------------------------------------------ */
/* The peephole optimiser */

/* Wraps the hash op o, used only as a truth value, in a boolkeys op that
 * takes its place in the chain and the tree.  Returns the new op. */
static OP *S_opt_scalarhv(OP *o)
{
    UNOP *unop = (UNOP *)Tarq_op_alloc(sizeof(UNOP));
    unop->type = OP_BOOLKEYS;
    unop->ppaddr = TQ_ppaddr[OP_BOOLKEYS];
    unop->flags = (U8)(OPf_WANT_SCALAR | OPf_KIDS);
    unop->private_ = 1;
    unop->first = o;
    unop->next = o->next;
    o->next = unop;
    unop->sibling = o->sibling;
    o->sibling = nullptr;
    o->flags |= OPf_REF | OPf_MOD;
    if (o->type == OP_PADHV)
        o->flags = (U8)((o->flags & ~OPf_WANT) | OPf_WANT_LIST);
    return unop;
}

static inline bool S_is_hash_op(const OP *o)
{
    return o && (o->type == OP_PADHV || o->type == OP_RV2HV);
}

/* For `@a = sort @a` and `@a = reverse @a`: the array op on the left of
 * the list assignment when the statement updates one array in place,
 * else NULL. */
static OP *S_is_inplace_av(OP *o, OP *oright)
{
    if (!oright || (oright->type != OP_RV2AV && oright->type != OP_PADAV) || oright->next != o ||
        (oright->private_ & OPpLVAL_INTRO))
        return nullptr;
    OP *o2 = o->next;
    if (!o2 || o2->type != OP_NULL)
        return nullptr;
    o2 = o2->next;
    if (!o2 || o2->type != OP_PUSHMARK)
        return nullptr;
    o2 = o2->next;
    if (o2 && o2->type == OP_GV)
        o2 = o2->next;
    if (!o2 || (o2->type != OP_PADAV && o2->type != OP_RV2AV) || (o2->private_ & OPpLVAL_INTRO))
        return nullptr;
    OP *oleft = o2;
    o2 = o2->next;
    if (!o2 || o2->type != OP_NULL)
        return nullptr;
    o2 = o2->next;
    if (!o2 || o2->type != OP_AASSIGN || (o2->flags & OPf_WANT) != OPf_WANT_VOID)
        return nullptr;
    OP *right = S_kid(o2);
    if (!right || right->type != OP_NULL)
        return nullptr;
    OP *mark = S_kid(right);
    if (!mark || mark->type != OP_PUSHMARK || mark->sibling != o)
        return nullptr;

    /* both sides name the same array */
    if (oleft->type != oright->type)
        return nullptr;
    if (oleft->type == OP_RV2AV) {
        const OP *gl = S_kid(oleft), *gr = S_kid(oright);
        if (!gl || !gr || gl->type != OP_GV || gr->type != OP_GV || cSVOPx_sv(gl) != cSVOPx_sv(gr))
            return nullptr;
    } else if (oleft->targ != oright->targ) {
        return nullptr;
    }
    return oleft;
}

/* Cuts the left side of an in-place list assignment out of the chain:
 * the sort or reverse o works on the array itself. */
static void S_make_inplace(OP *o, OP *oright, OP *oleft, U8 flag)
{
    oright->flags = oleft->flags;
    o->private_ |= flag;
    OP *null1 = o->next;
    OP *mark = null1->next;
    OP *arr = mark->next;
    if (arr->type == OP_GV) {
        OP *gv = arr;
        arr = arr->next;
        Tarq_op_null(gv);
    }
    OP *null2 = arr->next;
    OP *aassign = null2->next;
    o->next = aassign->next;
    Tarq_op_null(mark);
    Tarq_op_null(arr);
    Tarq_op_null(aassign);
}

/* A chain still to be optimised: a branch from its start, or the rest of a
 * chain after the op whose branches were walked first. */
struct PeepWalk {
    OP *o;
    const COP *cop;
    bool resume;
};

/* The branches of the op being optimised, walked before the rest of its
 * chain. */
struct PeepBranches {
    OP *start[3];
    int n = 0;
};

/* Points every op of the run of skipped ops that starts at *run at end, the
 * op after the run, and ends the run.  The walk stops at the first op that
 * is not of a skipped kind: a rewrite of end (reverse in foreach) may have
 * pointed the run's last op past end, into ops still to be walked. */
static void S_point_past(OP **run, OP *end)
{
    OP *k = *run;
    *run = nullptr;
    if (!end)
        return;
    while (k && k != end &&
           (k->type == OP_NULL || k->type == OP_STUB || k->type == OP_SCALAR || k->type == OP_LINESEQ ||
            k->type == OP_SCOPE)) {
        OP *const next = k->next;
        k->next = end;
        k = next;
    }
}

/* Points a branch past its leading null ops and records it for a walk. */
static void S_peep_branch(OP **p, PeepBranches *b)
{
    while (*p && (*p)->type == OP_NULL && (*p)->next != *p)
        *p = (*p)->next;
    if (*p && !(*p)->opt)
        b->start[b->n++] = *p;
}

/* The array base of the statement being optimised. */
static IV S_arybase(void)
{
    const COP *cop = TQ_curcop;
    if (!cop || !(cop->hints & TQ_HINT_ARYBASE) || !cop->hints_hash)
        return 0;
    SV *sv = Tarq_refcounted_he_fetch(cop->hints_hash, nullptr, "$[", 2, 0, 0);
    return (sv && SvOK(sv)) ? SvIV(sv) : 0;
}

/* The name of lexical slot po of the compiling pad. */
static const char *S_padname(PADOFFSET po)
{
    SV **names = TQ_comppad_name ? AvARRAY(TQ_comppad_name) : nullptr;
    if (!names || (SSize_t)po > AvFILLp(TQ_comppad_name) || !names[po] || !SvPOK(names[po]))
        return "";
    return SvPVX(names[po]);
}

/* The field hash of the class the lexical in slot po was declared with
 * (`my Class $x`), or NULL. */
static HV *S_class_fields(PADOFFSET po, HV **stashp)
{
    HV *stash = TQ_comppad_name ? Tarq_pad_compname_type(po) : nullptr;
    if (!stash)
        return nullptr;
    SV **svp = Tarq_hv_fetch(stash, "FIELDS", 6, 0);
    if (!svp || !*svp || SvTYPE(*svp) != SVt_PVGV || !GvGP((GV *)*svp) || !GvHV((GV *)*svp))
        return nullptr;
    *stashp = stash;
    return GvHV((GV *)*svp);
}

/* Dies unless the constant key is a field of the class. */
static void S_check_field(HV *fields, HV *stash, const OP *key, PADOFFSET po)
{
    STRLEN len;
    const char *k = SvPV(cSVOPx_sv(key), len);
    I32 klen = SvUTF8(cSVOPx_sv(key)) ? -(I32)len : (I32)len;
    if (!Tarq_hv_fetch(fields, k, klen, 0))
        Tarq_croak("No such class field \"%s\" in variable %s of type %s", k, S_padname(po), HvNAME_get(stash));
}

/* The typed lexical behind a hash dereference (rv2hv of a padsv, or of a
 * scope ending in one), or NULL. */
static OP *S_typed_lexical(OP *hash, bool allow_scope)
{
    if (!hash || hash->type != OP_RV2HV)
        return nullptr;
    OP *k = S_kid(hash);
    if (allow_scope && k && k->type == OP_SCOPE && (k->flags & OPf_KIDS))
        k = cLISTOPx(k)->last;
    return (k && k->type == OP_PADSV) ? k : nullptr;
}

/* The constant-index element rewrite: `$a[3]` runs as one aelemfast op.
 * o is the padav, or the gv of a package array.  Returns true when done. */
static bool S_try_aelemfast(OP *o)
{
    OP *arr = o->type == OP_PADAV ? o : o->next;
    OP *c = arr->next;
    if (!c || c->type != OP_CONST)
        return false;
    OP *elem = c->next;
    if (!elem || elem->type != OP_AELEM || (elem->private_ & (OPpLVAL_INTRO | OPpLVAL_DEFER)))
        return false;
    /* The last statement of a sub may be an lvalue of a call as one: such
     * an element keeps the general op, unless it only leads to a
     * dereference (`$_[0]{x}`), which vivifies the same way in both. */
    if ((elem->private_ & OPpMAYBE_LVSUB) && !((elem->private_ & OPpDEREF) && (elem->flags & OPf_MOD)))
        return false;
    SV *sv = cSVOPx_sv(c);
    /* only numbers: a string index keeps its run-time conversion */
    if (!SvIOK(sv) && !SvNOK(sv))
        return false;
    const IV i = SvIV(sv) - S_arybase();
    if (i < 0 || i > 255)
        return false;

    if (c->private_ & OPpCONST_STRICT)
        S_no_bareword_allowed(c);
    if (o->type == OP_GV)
        Tarq_op_null(arr);
    Tarq_op_null(elem);
    Tarq_op_null(c);
    o->flags = (U8)((o->flags & ~TQ_AELEMFAST_DEREF) | (elem->flags & OPf_MOD) |
                    ((elem->private_ & OPpDEREF) >> TQ_AELEMFAST_DEREF_SHIFT));
    o->next = elem->next;
    o->ppaddr = TQ_ppaddr[OP_AELEMFAST];
    o->private_ = (U8)i;
    if (o->type == OP_GV) {
        GV *gv = (GV *)cSVOPx_sv(o);
        if (!GvAV(gv))
            Tarq_gv_add_by_type(gv, SVt_PVAV);
    } else {
        o->flags |= OPf_SPECIAL; /* the array is the pad slot in targ */
    }
    o->type = OP_AELEMFAST;
    return true;
}

/* Element access the engine can do in one step: o is the padav of
 * `$a[IX]`, or the padsv of `$r->[IX]`, IX a lexical read or an integer
 * constant, and the first op of the sequence gets the fused function (see
 * Tarq_elem_fused).  A padsv whose rv2av feeds something else than
 * such an element gets the padsv-and-rv2av function. */
static void S_try_elem_fused(OP *o)
{
    if (o->ppaddr != TQ_ppaddr[o->type] || (o->private_ & OPpLVAL_INTRO))
        return;
    const bool ref = o->type == OP_PADSV;
    OP *av = o;
    if (ref) {
        OP *const rv = o->next;
        if ((o->private_ & OPpDEREF) != OPpDEREF_AV || !rv || rv->type != OP_RV2AV || S_kid(rv) != o ||
            !(rv->flags & OPf_REF) || (rv->private_ & (OPpMAYBE_LVSUB | OPpLVAL_INTRO)))
            return;
        av = rv;
    } else if (!(o->flags & OPf_REF)) {
        return;
    }
    OP *const ix = av->next;
    OP *elem = ix ? ix->next : nullptr;
    int shape = -1;
    const auto plain_lex = [](const OP *k) {
        return k->type == OP_PADSV && !(k->flags & OPf_MOD) && !(k->private_ & (OPpLVAL_INTRO | OPpDEREF));
    };
    const auto int_const = [](const OP *k) {
        return k->type == OP_CONST && SvIOK(cSVOPx_sv(k)) && !SvIsUV(cSVOPx_sv(k)) &&
               !(k->private_ & OPpCONST_STRICT);
    };
    /* `$i + CONST`, `$i - CONST` as the index: padsv, const, the op */
    OP *const sum = elem && elem->next && (elem->next->type == OP_ADD || elem->next->type == OP_SUBTRACT)
                        ? elem->next
                        : nullptr;
    if (sum && plain_lex(ix) && int_const(elem) && cBINOPx(sum)->first == ix && cBINOPx(sum)->last == elem &&
        !(sum->flags & OPf_STACKED) && !(sum->private_ & OPpTARGET_MY) && sum->next &&
        sum->next->type == OP_AELEM && cBINOPx(sum->next)->last == sum) {
        elem = sum->next;
        if (cBINOPx(elem)->first == av && av->sibling == sum && !(elem->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)))
            shape = 2;
    } else if (elem && elem->type == OP_AELEM && cBINOPx(elem)->first == av && av->sibling == ix &&
               cBINOPx(elem)->last == ix && !(elem->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB))) {
        if (plain_lex(ix))
            shape = 0;
        else if (int_const(ix))
            shape = SvIVX(cSVOPx_sv(ix)) == 0 ? 3 : SvIVX(cSVOPx_sv(ix)) == 1 ? 4 : 1;
    }
    if (shape < 0) {
        if (ref)
            o->ppaddr = Tarq_pp_padsv_rv2av;
        return;
    }
    /* what takes the element next: the left side of a plain scalar
     * assignment (1) or the right operand of + - * (2) */
    OP *const user = elem->next;
    int use = 0;
    if (user && user->next && user->ppaddr == TQ_ppaddr[user->type] && (user->flags & OPf_KIDS)) {
        if (user->type == OP_SASSIGN) {
            /* the assignment of `||=`, `&&=` and `//=` has one operand:
             * no binary op, no last operand to read */
            const OP *const value = cUNOPx(user)->first;
            use = value && value->sibling == elem &&
                  !(user->private_ & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV));
        }
        else if (user->type == OP_ADD || user->type == OP_SUBTRACT || user->type == OP_MULTIPLY)
            use = cBINOPx(user)->last == elem ? 2 : 0;
    }
    if (elem->private_ & OPpDEREF)
        use = 3;
    /* under an array base (`$[`, a hint of the statement, which the walk
     * is in) an index other than the constant 0 goes the plain ops' way,
     * which apply it: the fused ones do not test for it */
    if (shape != 3 && TQ_curcop && (TQ_curcop->hints & 0x10)) {
        if (ref)
            o->ppaddr = Tarq_pp_padsv_rv2av;
        return;
    }
    o->ppaddr = Tarq_elem_fused(ref, shape, use);
}

/* `\@a` or `\%h` of a lexical that is not being declared: o is the mark
 * of the refgen, followed by the padav or padhv and the refgen alone; the
 * mark gets the function doing all three (see Tarq_pp_refgen_pad). */
static bool S_try_refgen_pad(OP *o)
{
    OP *const pad = o->next;
    if (o->ppaddr != TQ_ppaddr[OP_PUSHMARK] || !pad || (pad->type != OP_PADAV && pad->type != OP_PADHV) ||
        o->sibling != pad || pad->sibling || !(pad->flags & OPf_REF) || (pad->private_ & OPpLVAL_INTRO))
        return false;
    /* the list op between them is a no-op in the chain */
    OP *ref = pad->next;
    while (ref && ref->type == OP_NULL && ref->next)
        ref = ref->next;
    if (!ref || ref->type != OP_REFGEN || !(ref->flags & OPf_KIDS))
        return false;
    OP *const list = cUNOPx(ref)->first;
    if (!list || list->sibling || !(list->flags & OPf_KIDS) || cLISTOPx(list)->first != o)
        return false;
    pad->next = ref;
    o->ppaddr = Tarq_pp_refgen_pad;
    return true;
}

/* The helem o steps its element itself (fn); a plain substr read giving
 * it the key looks the key up itself (substr_fn). */
static void S_set_helem_step(OP *o, Tarq_ppaddr_t fn, Tarq_ppaddr_t substr_fn)
{
    o->ppaddr = fn;
    OP *const key = cBINOPx(o)->last;
    if (key && key->type == OP_SUBSTR && key->next == o && key->ppaddr == TQ_ppaddr[OP_SUBSTR] &&
        !(key->flags & OPf_MOD) && !(key->private_ & OPpMAYBE_LVSUB) &&
        ((key->private_ & 7) == 2 || (key->private_ & 7) == 3))
        key->ppaddr = substr_fn;
}

/* `$h{KEY}++`, `++$h{KEY}` and `$h{KEY} += N` (N an integer constant) in
 * void context: the helem o steps the value itself (Tarq_pp_helem_inc).
 * The ops after it stay in the chain for the cases it hands on. */
static void S_try_helem_step(OP *o)
{
    OP *const step = o->next;
    if (o->ppaddr != TQ_ppaddr[OP_HELEM] || !step || step->ppaddr != TQ_ppaddr[step->type] ||
        (o->private_ & (OPpLVAL_INTRO | OPpLVAL_DEFER | OPpDEREF | OPpMAYBE_LVSUB)) || !(o->flags & OPf_MOD))
        return;
    switch (step->type) {
    case OP_PREINC:
    case OP_I_PREINC:
    case OP_POSTINC:
    case OP_I_POSTINC:
        if (cUNOPx(step)->first == o && (step->flags & OPf_WANT) == OPf_WANT_VOID)
            S_set_helem_step(o, Tarq_pp_helem_inc, Tarq_pp_substr_helem_inc);
        return;
    case OP_CONST: {
        OP *const add = step->next;
        SV *const n = cSVOPx_sv(step);
        if (add && add->type == OP_ADD && add->ppaddr == TQ_ppaddr[OP_ADD] && (add->flags & OPf_STACKED) &&
            (add->flags & OPf_WANT) == OPf_WANT_VOID && cBINOPx(add)->first == o && cBINOPx(add)->last == step &&
            n && (SvFLAGS(n) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVf_IVisUV | SVs_GMG)) == SVf_IOK)
            S_set_helem_step(o, Tarq_pp_helem_add_const, Tarq_pp_substr_helem_add_const);
        return;
    }
    default:
        return;
    }
}

/* `@$r ? A : B` (o the rv2av): o branches itself (see Tarq_pp_rv2av_cond). */
static void S_try_count_branch(OP *o)
{
    const OP *const cond = o->next;
    if (o->ppaddr == TQ_ppaddr[OP_RV2AV] && (o->flags & (OPf_WANT | OPf_REF)) == OPf_WANT_SCALAR &&
        !(o->private_ & (OPpMAYBE_LVSUB | OPpLVAL_INTRO)) && cond && cond->type == OP_COND_EXPR &&
        cond->ppaddr == TQ_ppaddr[OP_COND_EXPR] && S_kid(cond) == o && cLOGOPx(cond)->other)
        o->ppaddr = Tarq_pp_rv2av_cond;
}

/* `[]` (o the anonlist's mark, its only kid): the mark makes the array
 * and its reference itself (see Tarq_pp_anonlist_empty).  Returns true
 * when rewritten. */
static bool S_try_empty_anonlist(OP *o)
{
    const OP *const list = o->next;
    if (o->sibling || !list || list->type != OP_ANONLIST || list->ppaddr != TQ_ppaddr[OP_ANONLIST] ||
        !(list->flags & OPf_SPECIAL) || S_kid(list) != o)
        return false;
    o->ppaddr = Tarq_pp_anonlist_empty;
    return true;
}

/* `[f(), g()]` (o the anonlist, every item a call): the anonlist that
 * can take the calls' results over (see Tarq_pp_anonlist_calls). */
static void S_try_anonlist_calls(OP *o)
{
    if (o->ppaddr != TQ_ppaddr[OP_ANONLIST] || !(o->flags & OPf_SPECIAL))
        return;
    const OP *kid = S_kid(o);
    if (!kid || kid->type != OP_PUSHMARK || !kid->sibling)
        return;
    for (kid = kid->sibling; kid; kid = kid->sibling) {
        if (kid->type != OP_ENTERSUB)
            return;
    }
    o->ppaddr = Tarq_pp_anonlist_calls;
}

/* `$r->{KEY}` with a constant key (o the helem, its key already a shared
 * key string, the helem not stepping its element itself): the rv2hv gets
 * the function doing all three ops (see Tarq_pp_rv2hv_helem_const). */
static void S_try_helem_fused(OP *o)
{
    OP *const rv = cBINOPx(o)->first;
    OP *const key = cBINOPx(o)->last;
    if (o->ppaddr != TQ_ppaddr[OP_HELEM] || (o->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)) || !rv ||
        rv->type != OP_RV2HV || rv->ppaddr != TQ_ppaddr[OP_RV2HV] || rv->next != key || key->next != o ||
        rv->sibling != key || !(rv->flags & OPf_REF) || (rv->private_ & (OPpMAYBE_LVSUB | OPpLVAL_INTRO)) ||
        !S_kid(rv) || S_kid(rv)->type == OP_GV)
        return;
    SV *const sv = cSVOPx_sv(key);
    if (SvFAKE(sv) && SvREADONLY(sv) && SvPOKp(sv) && SvLEN(sv) == 0)
        rv->ppaddr = Tarq_pp_rv2hv_helem_const;
}

/* A list of leaf operands in list context right after the mark of its
 * parent (the subscripts of a slice, `@a[$i, $j]`): its own mark and the
 * list op leave the stack as they found it, so the chain skips both.  o
 * is the parent's mark. */
static void S_try_skip_list(OP *o)
{
    OP *const list = o->sibling;
    OP *const mark = o->next;
    if (!list || list->type != OP_LIST || (list->flags & OPf_WANT) != OPf_WANT_LIST || !mark ||
        mark->type != OP_PUSHMARK || S_kid(list) != mark)
        return;
    OP *last = mark;
    for (OP *k = mark->sibling; k; k = k->sibling) {
        if (last->next != k || (k->flags & OPf_KIDS))
            return;
        last = k;
    }
    if (last == mark || last->next != list)
        return;
    o->next = mark->next;
    last->next = list->next;
}

/* The two subscripts of a slice that a fused swap can read itself (two
 * lexical reads or integer constants), and its array (a lexical one, or a
 * lexical reference's): the subscripts in *a and *b and the array op, or
 * NULL. */
static OP *S_swap_slice_parts(OP *slice, OP **a, OP **b)
{
    if (!slice || slice->type != OP_ASLICE || slice->sibling || (slice->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)))
        return nullptr;
    OP *const mark = S_kid(slice);
    OP *const list = mark ? mark->sibling : nullptr;
    if (!mark || mark->type != OP_PUSHMARK || !list || list->type != OP_LIST)
        return nullptr;
    OP *const lmark = S_kid(list);
    *a = lmark ? lmark->sibling : nullptr;
    *b = *a ? (*a)->sibling : nullptr;
    /* (the swap reads the array and the second subscript as last kids) */
    if (!*b || (*b)->sibling || cLISTOPx(list)->last != *b)
        return nullptr;
    for (OP *k : {*a, *b}) {
        const bool lexical = k->type == OP_PADSV && !(k->flags & OPf_MOD) &&
                             !(k->private_ & (OPpLVAL_INTRO | OPpDEREF));
        const bool constant = k->type == OP_CONST && SvIOK(cSVOPx_sv(k)) && !SvIsUV(cSVOPx_sv(k));
        if (!lexical && !constant)
            return nullptr;
    }
    OP *const arr = list->sibling;
    if (!arr || arr->sibling || cLISTOPx(slice)->last != arr)
        return nullptr;
    if (arr->type == OP_PADAV)
        return (arr->private_ & OPpLVAL_INTRO) ? nullptr : arr;
    OP *const rv = arr->type == OP_RV2AV ? S_kid(arr) : nullptr;
    if (!rv || rv->type != OP_PADSV || (rv->private_ & (OPpLVAL_INTRO | OPpDEREF)) != OPpDEREF_AV ||
        (arr->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)))
        return nullptr;
    return arr;
}

/* Two subscripts or arrays the same lexical or the same integer. */
static bool S_same_leaf(const OP *x, const OP *y)
{
    if (x->type != y->type)
        return false;
    if (x->type == OP_CONST)
        return SvIVX(cSVOPx_sv(x)) == SvIVX(cSVOPx_sv(y));
    if (x->type == OP_RV2AV)
        return S_kid(x)->targ == S_kid(y)->targ;
    return x->targ == y->targ;
}

/* The marks of the two sides of o, a list assignment in void context
 * with its own function; false when o is not one or a side has no mark. */
static bool S_void_aassign_marks(const OP *o, OP **rmark, OP **lmark)
{
    if ((o->flags & OPf_WANT) != OPf_WANT_VOID || (o->private_ & OPpASSIGN_ARGS) ||
        o->ppaddr != TQ_ppaddr[OP_AASSIGN])
        return false;
    OP *const right = cBINOPx(o)->first;
    OP *const left = right ? right->sibling : nullptr;
    if (!right || !left || right->type != OP_NULL || left->type != OP_NULL)
        return false;
    *rmark = S_kid(right);
    *lmark = S_kid(left);
    return *rmark && (*rmark)->type == OP_PUSHMARK && *lmark && (*lmark)->type == OP_PUSHMARK;
}

/* `@a[I, J] = @a[J, I]` in void context (see Tarq_pp_aassign_swap): o is
 * the aassign. */
static void S_try_slice_swap(OP *o)
{
    OP *rmark, *lmark;
    /* (under an array base, `$[`, a hint of the statement, the slices
     * apply it) */
    if (!S_void_aassign_marks(o, &rmark, &lmark) || (TQ_curcop && (TQ_curcop->hints & 0x10)))
        return;
    OP *ra, *rb, *la, *lb;
    OP *const rarr = S_swap_slice_parts(rmark->sibling, &ra, &rb);
    OP *const larr = S_swap_slice_parts(lmark->sibling, &la, &lb);
    if (!rarr || !larr || !S_same_leaf(rarr, larr) || !S_same_leaf(ra, lb) || !S_same_leaf(rb, la) ||
        rmark->next != S_kid(rmark->sibling) || (rmark->sibling->flags & OPf_MOD) || !(lmark->sibling->flags & OPf_MOD))
        return;
    rmark->next = o;
    o->ppaddr = Tarq_pp_aassign_swap;
    if (rmark->ppaddr == TQ_ppaddr[OP_PUSHMARK])
        rmark->ppaddr = Tarq_pp_swap_mark;
}

/* `my @x = @y` or `my @x = @$r` in void context, o the assignment: its
 * right side's mark gets the function copying the array at once (see
 * Tarq_pp_array_copy_intro), when the chain runs mark, source, mark,
 * padav, assignment with nothing between. */
static void S_try_array_copy(OP *o)
{
    OP *rmark, *lmark;
    if (!S_void_aassign_marks(o, &rmark, &lmark) || rmark->ppaddr != TQ_ppaddr[OP_PUSHMARK] ||
        lmark->ppaddr != TQ_ppaddr[OP_PUSHMARK])
        return;
    OP *const src = rmark->sibling;
    OP *const lpad = lmark->sibling;
    if (!src || src->sibling || !lpad || lpad->sibling || lpad->type != OP_PADAV ||
        (lpad->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) != OPpLVAL_INTRO || !(lpad->flags & OPf_REF))
        return;
    OP *first;
    if (src->type == OP_PADAV) {
        if (src->flags & OPf_REF || (src->private_ & OPpLVAL_INTRO))
            return;
        first = src;
    } else if (src->type == OP_RV2AV) {
        first = S_kid(src);
        if (!first || first->type != OP_PADSV || first->sibling || first->next != src ||
            (first->private_ & OPpLVAL_INTRO) || (src->flags & OPf_REF))
            return;
    } else {
        return;
    }
    if (rmark->next != first || src->next != lmark || lmark->next != lpad || lpad->next != o)
        return;
    rmark->ppaddr = Tarq_pp_array_copy_intro;
}

/* A padsv that pushes its lexical and nothing else (padsv's common case
 * with no declaration or dereference), with its own function. */
static bool S_plain_padsv(const OP *o)
{
    return o->type == OP_PADSV && o->ppaddr == TQ_ppaddr[OP_PADSV] &&
           (!(o->flags & OPf_MOD) || !(o->private_ & (OPpLVAL_INTRO | OPpDEREF)));
}

/* `bless REF, $class`: the lexical o read as the class, the bless right
 * after it, gets the function doing the bless's plain case (see
 * Tarq_pp_padsv_bless). */
static bool S_try_padsv_bless(OP *o)
{
    const OP *const bless = o->next;
    if (!S_plain_padsv(o) || (o->flags & OPf_MOD) || o->sibling || !bless || bless->type != OP_BLESS ||
        bless->ppaddr != TQ_ppaddr[OP_BLESS] || (bless->private_ & 15) == 1)
        return false;
    o->ppaddr = Tarq_pp_padsv_bless;
    return true;
}

/* The numeric comparisons whose plain-integer case the fused forms do. */
static bool S_is_num_compare(U16 type)
{
    switch (type) {
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
        return true;
    default:
        return false;
    }
}

/* The condition (and, or, ?:) that tests the comparison cmp at once, or
 * NULL. */
static const OP *S_testing_cond(const OP *cmp)
{
    const OP *cond = cmp->next;
    /* null ops between them do nothing (the pass skips them later) */
    while (cond && cond->type == OP_NULL && cond->ppaddr == TQ_ppaddr[OP_NULL])
        cond = cond->next;
    if (!cond || (cond->type != OP_AND && cond->type != OP_OR && cond->type != OP_COND_EXPR) ||
        cond->ppaddr != TQ_ppaddr[cond->type] || !cLOGOPx(cond)->other)
        return nullptr;
    const OP *kid = S_kid(cond);
    if (kid && kid->type == OP_NULL && S_kid(kid) && !S_kid(kid)->sibling)
        kid = S_kid(kid); /* the condition of a loop */
    if (kid == cmp)
        return cond;
    /* the right side of `A && B` or `A || B` that the condition tests
     * (`while ($k < $n && $r >= $c[$k])`): B's value goes nowhere else */
    if (kid && (kid->type == OP_AND || kid->type == OP_OR) && S_kid(kid) && S_kid(kid)->sibling == cmp &&
        !cmp->sibling)
        return cond;
    return nullptr;
}

/* The comparison cmp that S_testing_cond found tested by cond goes on
 * to cond itself: the branching function reads it there. */
static void S_cmp_to_cond(const OP *cmp, const OP *cond)
{
    const_cast<OP *>(cmp)->next = const_cast<OP *>(cond);
}

/* A numeric comparison o that a condition tests at once: o branches
 * itself for plain integers (see Tarq_pp_cmp_branch). */
static void S_try_cmp_op_branch(OP *o)
{
    if (o->ppaddr != TQ_ppaddr[o->type] || (o->flags & OPf_STACKED) || !(o->flags & OPf_KIDS) || !S_kid(o) ||
        !S_kid(o)->sibling)
        return;
    if (const OP *const cond = S_testing_cond(o)) {
        S_cmp_to_cond(o, cond);
        const Tarq_ppaddr_t f = Tarq_cmp_branch(cond, o->type);
        o->ppaddr = f ? f : Tarq_pp_cmp_branch;
    }
}

/* `$x ? A : B` and `@$x ? A : B` (o the padsv of $x, which the ?: or the
 * rv2av before it takes as its condition or only operand): o reads the
 * lexical and branches itself (see Tarq_pp_padsv_cond and
 * Tarq_pp_padsv_rv2av_cond).  Returns true when rewritten. */
static bool S_try_padsv_cond(OP *o)
{
    OP *const next = o->next;
    if (!S_plain_padsv(o) || (o->flags & OPf_MOD) || !next || S_kid(next) != o)
        return false;
    if (next->type == OP_COND_EXPR && next->ppaddr == TQ_ppaddr[OP_COND_EXPR] && cLOGOPx(next)->other) {
        o->ppaddr = Tarq_pp_padsv_cond;
        return true;
    }
    if (next->type == OP_RV2AV && !o->sibling) {
        S_try_count_branch(next);
        if (next->ppaddr == Tarq_pp_rv2av_cond) {
            o->ppaddr = Tarq_pp_padsv_rv2av_cond;
            return true;
        }
    }
    return false;
}

static bool S_try_return_one(OP *o);
static bool S_try_padsv_leave(OP *o);

/* A plain lexical read o and a lexical read or a constant after it, the
 * operands of a numeric comparison that a condition (and, or, ?:) tests
 * at once: o compares and branches (see Tarq_lex_cmp_int, and
 * Tarq_pp_lex_cmp_const_branch for constants of other kinds), and when the
 * branch taken leaves the sub (`return X if A < B;`, `A < B ? $x : ...` as
 * the last value), it leaves too.  Returns true when rewritten. */
static bool S_try_cmp_branch(OP *o)
{
    if (!S_plain_padsv(o))
        return false;
    const OP *const second = o->next;
    if (!second || o->sibling != second || second->sibling)
        return false;
    const bool second_const = second->type == OP_CONST;
    if (second_const ? second->ppaddr != TQ_ppaddr[OP_CONST] || !cSVOPx_sv(second) : !S_plain_padsv(second))
        return false;
    const OP *const cmp = second->next;
    if (!cmp || !S_is_num_compare(cmp->type) || S_kid(cmp) != o || (cmp->flags & OPf_STACKED) ||
        cmp->ppaddr != TQ_ppaddr[cmp->type])
        return false;
    const OP *const cond = S_testing_cond(cmp);
    if (!cond)
        return false;
    S_cmp_to_cond(cmp, cond);
    /* cond is an and, or or ?: (S_testing_cond) */
    Tarq_ppaddr_t leave = nullptr;
    OP *const target = cLOGOPx(cond)->other;
    if (target->type == OP_PUSHMARK && S_try_return_one(target) && target->sibling)
        leave = target->ppaddr; /* Tarq_pp_return_one or Tarq_pp_return_lex */
    else if (target->type == OP_PADSV && S_try_padsv_leave(target))
        leave = Tarq_pp_padsv_leave;
    /* a lexical against a lexical or a read-only plain integer: the
     * function for this comparison and condition (every comparison and
     * condition S_testing_cond lets through has one) */
    const SV *const c = second_const ? cSVOPx_sv(second) : nullptr;
    if (!c || (SvFLAGS(c) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK | SVf_READONLY)) == (SVf_IOK | SVf_READONLY)) {
        if (Tarq_ppaddr_t f = Tarq_lex_cmp_int(second_const, leave, cond, cmp->type)) {
            o->ppaddr = f;
            return true;
        }
    }
    if (!second_const)
        return false; /* (not reached: two lexicals always have one) */
    /* a constant of another kind: the general fused comparison */
    o->ppaddr = leave == Tarq_pp_return_one || leave == Tarq_pp_return_lex ? Tarq_pp_lex_cmp_const_return
                : leave == Tarq_pp_padsv_leave ? Tarq_pp_lex_cmp_const_leave
                                               : Tarq_pp_lex_cmp_const_branch;
    return true;
}

/* Whether bin, the op after second, is a binary op whose operands are
 * o (pushed first) and second and whose plain cases a pair can do. */
static bool S_pair_binop_fits(const OP *o, const OP *second, bool first_const, bool second_const)
{
    const OP *const bin = second->next;
    if (!bin || bin->ppaddr != TQ_ppaddr[bin->type] || !(bin->flags & OPf_KIDS) || cBINOPx(bin)->first != o ||
        o->sibling != second || second->sibling)
        return false;
    if (bin->type == OP_ADD || bin->type == OP_SUBTRACT || bin->type == OP_MULTIPLY || bin->type == OP_MODULO)
        return bin->flags & OPf_STACKED ? !first_const : bin->targ != 0;
    if (bin->type == OP_SASSIGN)
        /* `$x = $y`, `$x = CONST`: the second is the variable */
        return !second_const && (second->flags & OPf_MOD) &&
               !(bin->private_ & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV));
    return S_is_num_compare(bin->type);
}

/* Whether o, a plain lexical read, and the lexical read or constant after
 * it are the operands of a binary op a pair can do. */
static bool S_starts_pair_binop(const OP *o)
{
    const OP *const second = o->next;
    if (!second)
        return false;
    const bool second_const = second->type == OP_CONST && second->ppaddr == TQ_ppaddr[OP_CONST];
    return (second_const || S_plain_padsv(second)) && S_pair_binop_fits(o, second, false, second_const);
}

/* A lexical read or a constant followed at once by another: o pushes both
 * (see Tarq_pp_padsv_padsv); when a binary op whose plain cases the pair
 * can do itself takes the two as its operands, o does those too (see
 * Tarq_pair_binop).  When the second instead starts such a pair with what
 * follows it (`$obj->m($i % 3)`), o is left to push itself, so that the
 * second's pair runs. */
static void S_try_push_pair(OP *o)
{
    const bool first_const = o->type == OP_CONST;
    if (first_const ? o->ppaddr != TQ_ppaddr[OP_CONST] : !S_plain_padsv(o))
        return;
    const OP *const second = o->next;
    if (!second)
        return;
    bool second_const;
    if (S_plain_padsv(second)) {
        second_const = false;
    } else if (!first_const && second->type == OP_CONST && second->ppaddr == TQ_ppaddr[OP_CONST]) {
        second_const = true;
    } else {
        return;
    }
    if (!S_pair_binop_fits(o, second, first_const, second_const)) {
        if (!second_const && S_starts_pair_binop(second))
            return;
        o->ppaddr = first_const ? Tarq_pp_const_padsv : second_const ? Tarq_pp_padsv_const : Tarq_pp_padsv_padsv;
        return;
    }
    /* `f($x - 1, $y, $z)`: two plain lexical reads after the op (whatever
     * functions the pass gives them, each pushes its lexical) */
    const OP *const bin = second->next;
    const OP *const after = bin->next;
    const bool push2 = after && S_plain_padsv(after) && after->next && S_plain_padsv(after->next);
    o->ppaddr = Tarq_pair_binop(o, bin, push2);
}

/* `$x = EXPR` into a lexical that is not being declared: o is the padsv
 * of $x and the plain sassign follows (see Tarq_pp_padsv_sassign). */
static bool S_try_padsv_sassign(OP *o)
{
    OP *const assign = o->next;
    if (!S_plain_padsv(o) || !(o->flags & OPf_MOD) || (o->private_ & (OPpLVAL_INTRO | OPpDEREF | OPpPAD_STATE)) ||
        !assign || assign->type != OP_SASSIGN || assign->ppaddr != TQ_ppaddr[OP_SASSIGN] || !assign->next ||
        cBINOPx(assign)->last != o || (assign->private_ & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)))
        return false;
    o->ppaddr = Tarq_pp_padsv_sassign;
    return true;
}

/* `my $x = EXPR`: o is the sassign.  When EXPR is an op that can write
 * its result into a lexical (as `$x = A op B` does from the start), it
 * writes into the new lexical, whose padsv then only introduces it (its
 * clear entry, as before, after the op has run); otherwise the padsv
 * introduces the lexical and assigns the value EXPR left.  Either way the
 * assignment leaves the chain. */
static void S_try_intro_target(OP *o)
{
    OP *const right = cBINOPx(o)->first;
    OP *const left = right ? right->sibling : nullptr;
    if (!left || left->type != OP_PADSV || left->private_ != OPpLVAL_INTRO || !(left->flags & OPf_MOD) ||
        left->ppaddr != TQ_ppaddr[OP_PADSV] || right->next != left || left->next != o ||
        (o->private_ & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)))
        return;
    if ((TQ_opargs[right->type] & OA_TARGLEX) && !(right->flags & OPf_STACKED) && !(right->private_ & OPpTARGET_MY) &&
        right->ppaddr == TQ_ppaddr[right->type] && right->targ) {
        right->private_ |= OPpTARGET_MY;
        right->targ = left->targ;
        left->ppaddr = Tarq_pp_padsv_intro;
    } else {
        /* any other value: the padsv introduces the lexical and does the
         * assignment */
        left->ppaddr = Tarq_pp_padsv_intro_assign;
    }
    left->next = o->next;
    Tarq_op_null(o);
}

/* The next op of the chain after o that is not a null op. */
static OP *S_next_live(const OP *o)
{
    OP *n = o->next;
    while (n && n->type == OP_NULL)
        n = n->next;
    return n;
}

/* The mark of a return of nothing, of one plain lexical read or of one
 * constant: the mark does the return (see Tarq_pp_return_one, and
 * Tarq_pp_return_lex for the lexical).  Returns true when rewritten. */
static bool S_try_return_one(OP *o)
{
    OP *const kid = o->sibling;
    OP *const ret = kid ? kid->next : o->next;
    if (!ret || ret->type != OP_RETURN || ret->ppaddr != TQ_ppaddr[OP_RETURN] || S_kid(ret) != o)
        return false;
    if (!kid) {
        o->ppaddr = Tarq_pp_return_one;
        return true;
    }
    if (kid->sibling || o->next != kid)
        return false;
    if (kid->type == OP_CONST ? kid->ppaddr != TQ_ppaddr[OP_CONST] || !cSVOPx_sv(kid) : !S_plain_padsv(kid))
        return false;
    o->ppaddr = kid->type == OP_CONST ? Tarq_pp_return_one : Tarq_pp_return_lex;
    return true;
}

/* A plain lexical read right before the leavesub of a sub that is not an
 * lvalue sub, its last value: o leaves the sub (see Tarq_pp_padsv_leave).
 * Returns true when rewritten. */
static bool S_try_padsv_leave(OP *o)
{
    if (o->ppaddr == Tarq_pp_padsv_leave)
        return true;
    /* past the ops that do nothing, which the pass takes out of the
     * chain when it gets to them */
    const OP *leave = o->next;
    while (leave && (leave->type == OP_NULL || leave->type == OP_LINESEQ || leave->type == OP_SCOPE ||
                     leave->type == OP_SCALAR))
        leave = leave->next;
    if (!S_plain_padsv(o) || (o->flags & OPf_MOD) || !leave || leave->type != OP_LEAVESUB ||
        leave->ppaddr != Tarq_pp_leavesub)
        return false;
    o->ppaddr = Tarq_pp_padsv_leave;
    return true;
}

/* `my (LIST) = @_;` in void context, the list all plain scalar lexicals
 * (or those and a new array or hash last): o is the right side's mark.  The mark goes straight on to the
 * assignment, which introduces the lexicals and copies @_ into them itself
 * (OPpASSIGN_ARGS), instead of pushing @_ and the lexicals first.  Returns
 * true when rewritten. */
static bool S_try_argassign(OP *o)
{
    OP *const gv = S_next_live(o);
    if (!gv || gv->type != OP_GV || cSVOPx_sv(gv) != (SV *)TQ_defgv || gv->sibling)
        return false;
    OP *const rv = S_next_live(gv);
    if (!rv || rv->type != OP_RV2AV || S_kid(rv) != gv || (rv->private_ & OPpLVAL_INTRO) || o->sibling != rv ||
        rv->sibling)
        return false;
    OP *const lmark = S_next_live(rv);
    if (!lmark || lmark->type != OP_PUSHMARK)
        return false;
    OP *p = S_next_live(lmark);
    OP *kid = lmark->sibling;
    /* The lexicals are consecutive pad slots (as a list of new lexicals
     * gets them), so that a call can clear them as one run. */
    const PADOFFSET first = p ? p->targ : 0;
    PADOFFSET n = 0;
    for (; p && p->type == OP_PADSV; p = S_next_live(p), kid = kid->sibling, n++) {
        if (p != kid || !(p->flags & OPf_MOD) ||
            (p->private_ & (OPpLVAL_INTRO | OPpPAD_STATE | OPpDEREF)) != OPpLVAL_INTRO || p->targ != first + n ||
            p->targ >= 0xffffffffu)
            return false;
    }
    /* A new array or hash last takes the rest (Tarq_pp_argassign_rest_mark). */
    bool rest = false;
    if (p && (p->type == OP_PADHV || p->type == OP_PADAV) && p == kid && !kid->sibling && (p->flags & OPf_MOD) &&
        (p->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO) {
        rest = true;
        p = S_next_live(p);
        kid = nullptr;
    }
    if (kid || !p || p->type != OP_AASSIGN || p == S_next_live(lmark) || (p->flags & OPf_WANT) != OPf_WANT_VOID ||
        (p->private_ & OPpASSIGN_COMMON))
        return false;
    const OP *const right = S_kid(p);
    const OP *const left = right ? right->sibling : nullptr;
    if (!right || S_kid(right) != o || !left || S_kid(left) != lmark)
        return false;
    o->next = p;
    if (rest) {
        o->ppaddr = Tarq_pp_argassign_rest_mark;
        return true;
    }
    o->ppaddr = Tarq_pp_argassign_mark;
    p->private_ |= OPpASSIGN_ARGS;
    return true;
}

/* The mark o of a named sub's call `name(ARGS)` or a named method's call
 * `INVOCANT->name(ARGS)` whose arguments (with the invocant) are one to
 * seven ops that each leave one value (Tarq_op_leaves_one_value): the call keeps their
 * count (in its spare bits) and finds them below the stack pointer, so
 * the mark is never pushed.  The mark op does nothing from then on (a
 * branch may still reach it) and the chain passes it.  Returns true for
 * such a mark, also when it is met again. */
static bool S_try_fixed_args(OP *o)
{
    if (o->ppaddr != TQ_ppaddr[OP_PUSHMARK])
        return o->ppaddr == TQ_ppaddr[OP_NULL];
    unsigned n = 0;
    OP *k = o->sibling;
    for (; k && k->sibling; k = k->sibling)
        if (!Tarq_op_leaves_one_value(k) || ++n > 7)
            return false;
    if (!n || !k)
        return false;
    OP *last = k;
    if (k->type == OP_METHOD_NAMED) {
        /* `$lex->METHOD` alone: its mark answers plain accessors (see
         * S_try_lex_method_call) */
        if (n == 1 && o->sibling->type == OP_PADSV)
            return false;
    } else {
        if (k->type != OP_NULL || k->targ != OP_RV2CV)
            return false;
        last = S_kid(k);
        if (!last || last->type != OP_GV || last->sibling)
            return false;
    }
    OP *const call = S_next_live(last);
    if (!call || call->type != OP_ENTERSUB || call->ppaddr != TQ_ppaddr[OP_ENTERSUB] || !(call->flags & OPf_STACKED) ||
        (call->private_ & OPpENTERSUB_AMPER) || call->spare)
        return false;
    /* the call's own mark: its first kid, or its list's */
    const OP *const list = S_kid(call);
    if (list != o && (!list || S_kid(list) != o))
        return false;
    call->spare = n;
    o->ppaddr = TQ_ppaddr[OP_NULL];
    return true;
}

/* `my $x = shift;` (or pop) of @_ in void context, the lexical a plain
 * scalar: the shift introduces the lexical and copies the value into it
 * itself (OPpSHIFT_MY; the lexical is the padsv op after it in the tree),
 * and the chain goes on after the assignment.  Returns true when rewritten. */
static bool S_try_argshift(OP *o)
{
    if (!(o->flags & OPf_SPECIAL))
        return false;
    OP *const pad = S_next_live(o);
    if (!pad || pad->type != OP_PADSV || !(pad->flags & OPf_MOD) || o->sibling != pad ||
        (pad->private_ & (OPpLVAL_INTRO | OPpPAD_STATE | OPpDEREF)) != OPpLVAL_INTRO || pad->targ >= 0xffffffffu)
        return false;
    OP *const assign = S_next_live(pad);
    if (!assign || assign->type != OP_SASSIGN || S_kid(assign) != o || (assign->flags & OPf_WANT) != OPf_WANT_VOID ||
        (assign->private_ & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)) || !assign->next)
        return false;
    o->private_ |= OPpSHIFT_MY;
    o->next = assign->next;
    return true;
}

/* A constant right operand of +, - (not the assignment forms) or a numeric
 * comparison: the constant's op does the common case of the op after it
 * (Tarq_pp_const_binop), saving a dispatch and a push.  The op stays in
 * the chain for everything else, so whatever reaches the constant still
 * runs the op.  Returns true when rewritten. */
static bool S_try_const_operand(OP *o)
{
    OP *const bin = o->next;
    if (!bin || o->ppaddr != TQ_ppaddr[OP_CONST] || TQ_ppaddr[OP_CONST] != Tarq_pp_const)
        return false;
    if (bin->type != OP_ADD && bin->type != OP_SUBTRACT && !S_is_num_compare(bin->type))
        return false;
    if (bin->ppaddr != TQ_ppaddr[bin->type] || (bin->flags & OPf_STACKED) || !(bin->flags & OPf_KIDS))
        return false;
    const OP *const first = cBINOPx(bin)->first;
    if (!first || first->sibling != o || o->sibling || !cSVOPx_sv(o))
        return false;
    const Tarq_ppaddr_t f = Tarq_const_binop(o, bin);
    o->ppaddr = f ? f : Tarq_pp_const_binop;
    return true;
}

/* o, with its own function, the op that finds the code an entersub right
 * after it calls: o gets fused, which makes the call itself with what it
 * found instead of pushing it for the entersub to pop. */
static void S_try_direct_call(OP *o, Tarq_ppaddr_t fused)
{
    if (o->ppaddr != TQ_ppaddr[o->type])
        return;
    OP *const call = S_next_live(o);
    if (call && call->type == OP_ENTERSUB && call->ppaddr == TQ_ppaddr[OP_ENTERSUB]) {
        o->next = call;
        o->ppaddr = fused;
    }
}

/* `$lex->METHOD` with no arguments, o the fused method op: the call's mark
 * gets the function answering a plain accessor at once (see
 * Tarq_pp_lex_method_call). */
static void S_try_lex_method_call(OP *o)
{
    OP *const call = o->next;
    if (o->ppaddr != Tarq_pp_method_named_entersub || !(call->flags & OPf_KIDS) || o->sibling)
        return;
    /* the mark is the call's first kid, or the first of its list's */
    OP *mark = cUNOPx(call)->first;
    if (mark && mark->type == OP_NULL && (mark->flags & OPf_KIDS))
        mark = cLISTOPx(mark)->first;
    OP *const pad = mark ? mark->sibling : nullptr;
    if (!mark || mark->type != OP_PUSHMARK || mark->ppaddr != TQ_ppaddr[OP_PUSHMARK] || !pad || mark->next != pad ||
        pad->sibling != o || pad->next != o || !S_plain_padsv(pad))
        return;
    mark->ppaddr = Tarq_pp_lex_method_call;
}

/* `foreach (reverse LIST)`: the loop walks the list backwards instead of
 * building a reversed copy.  Returns true when rewritten. */
static bool S_try_reverse_foreach(OP *o)
{
    OP *ourmark = cLISTOPx(o)->first;
    OP *ourlast = cLISTOPx(o)->last;
    if (!ourmark || ourmark->type != OP_PUSHMARK || !ourlast || ourlast->next != o)
        return false;
    OP *enter = o->next;
    if (enter && enter->type == OP_NULL)
        enter = enter->next;
    OP *gvop = nullptr;
    if (enter && enter->type == OP_GV) {
        gvop = enter;
        enter = enter->next;
        if (enter && enter->type == OP_RV2GV)
            enter = enter->next;
    }
    if (!enter || enter->type != OP_ENTERITER)
        return false;
    OP *iter = enter->next;
    if (!iter || iter->type != OP_ITER)
        return false;
    OP *expushmark = cLOOPx(enter)->first;
    if (!expushmark || expushmark->type != OP_NULL || expushmark->targ != OP_PUSHMARK)
        return false;
    OP *exlist = expushmark->sibling;
    if (!exlist || exlist->type != OP_NULL || exlist->targ != OP_LIST || cLISTOPx(exlist)->last != o)
        return false;
    OP *theirmark = cLISTOPx(exlist)->first;
    if (!theirmark || theirmark->type != OP_PUSHMARK || theirmark->sibling != o)
        return false;

    OP *only = ourmark->sibling;
    if (only && only->type == OP_RV2AV && !only->sibling && only->flags == (OPf_WANT_LIST | OPf_KIDS) &&
        enter->flags == (OPf_WANT_LIST | OPf_KIDS)) {
        /* one array: the loop indexes it directly */
        only->flags = (U8)(OPf_WANT_SCALAR | OPf_KIDS | OPf_REF);
        enter->flags |= OPf_STACKED;
    }
    theirmark->next = ourmark->next;
    theirmark->flags = ourmark->flags;
    ourlast->next = gvop ? gvop : enter;
    Tarq_op_null(ourmark);
    Tarq_op_null(o);
    enter->private_ |= OPpITER_REVERSED;
    iter->private_ |= OPpITER_REVERSED;
    return true;
}

/* Optimises the execution chain that starts at o, once per op.  Can die
 * (unknown class fields; warnings made fatal). */
/* { %a, %b, ... } of lexical hashes alone: each hash pushes itself and
 * the anonymous hash copies their entries directly. */
static void S_anonhash_of_hashes(OP *o)
{
    OP *const mark = (o->flags & OPf_KIDS) ? cLISTOPx(o)->first : nullptr;
    if (!mark || mark->type != OP_PUSHMARK || !mark->sibling)
        return;
    for (OP *kid = mark->sibling; kid; kid = kid->sibling)
        if (kid->type != OP_PADHV || (kid->flags & (OPf_REF | OPf_WANT)) != OPf_WANT_LIST ||
            (kid->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)))
            return;
    for (OP *kid = mark->sibling; kid; kid = kid->sibling)
        kid->flags |= OPf_REF;
    o->private_ |= OPpANONHASH_MERGE;
}

/* { KEY => VALUE, ... } whose keys are constant shared key strings, no
 * two the same, each stored as its record says (HVhek_UTF8 alone, as the
 * string's flag): anonhash can link its entries under the records
 * directly, once it sees each key op's value at its place. */
static void S_anonhash_const_keys(OP *o)
{
    OP *const mark = (o->flags & OPf_KIDS) ? cLISTOPx(o)->first : nullptr;
    if (!mark || mark->type != OP_PUSHMARK || !mark->sibling || (o->private_ & OPpANONHASH_MERGE))
        return;
    int pairs = 0;
    for (OP *k = mark->sibling; k; k = k->sibling->sibling) {
        if (k->type != OP_CONST || !k->sibling || ++pairs > 64)
            return;
        SV *const sv = cSVOPx(k)->sv;
        if (!sv || (SvFLAGS(sv) & (SVTYPEMASK | SVf_READONLY | SVf_FAKE | SVp_POK | SVs_MAGICAL | SVf_ROK)) !=
                       (SVt_PV | SVf_READONLY | SVf_FAKE | SVp_POK) ||
            SvLEN(sv) || !SvPVX_const(sv))
            return;
        const HEK *const hek = (const HEK *)(SvPVX_const(sv) - HEK_BASESIZE);
        if (HEK_FLAGS(hek) != (SvUTF8(sv) ? HVhek_UTF8 : 0))
            return;
        for (OP *p = mark->sibling; p != k; p = p->sibling->sibling)
            if (SvPVX_const(cSVOPx(p)->sv) == SvPVX_const(sv))
                return;
    }
    o->private_ |= OPpANONHASH_KEYS;
}

/* `{ KEY => VALUE, ... }` with constant keys (OPpANONHASH_KEYS) whose
 * values are all plain lexicals or constants: its mark gets the function
 * doing the whole (see Tarq_pp_anonhash_lex) and goes to it at once. */
static void S_try_anonhash_lex(OP *o)
{
    OP *const mark = cLISTOPx(o)->first;
    if (!(o->private_ & OPpANONHASH_KEYS) || o->ppaddr != TQ_ppaddr[OP_ANONHASH] ||
        mark->ppaddr != TQ_ppaddr[OP_PUSHMARK])
        return;
    for (const OP *k = mark->sibling; k; k = k->sibling->sibling) {
        const OP *const v = k->sibling;
        /* (a lexical read may have become the first of a pushed pair) */
        if (v->type == OP_CONST ? !cSVOPx_sv(v)
                                : v->type != OP_PADSV || (v->private_ & (OPpLVAL_INTRO | OPpDEREF | OPpPAD_STATE)) ||
                                      (v->ppaddr != TQ_ppaddr[OP_PADSV] && v->ppaddr != Tarq_pp_padsv_const))
            return;
    }
    mark->ppaddr = Tarq_pp_anonhash_lex;
    mark->next = o;
}

void Tarq_peep(OP *o)
{
    if (!o || o->opt)
        return;
    ENTER;
    SAVEOP();
    SAVEVPTR(TQ_curcop);

    /* Branches are walked before the rest of their chain, as a recursion
     * would, but through a stack of pending walks: a long chain of nested
     * conditions must not nest C calls. */
    WalkStack<PeepWalk, 16> pending;
    PeepWalk walk = {o, TQ_curcop, false};
    /* the plain + - * passed, and the statements but the first, see below */
    std::vector<OP *> arith;
    const OP *const first = o;
    for (;;) {
        o = walk.o;
        TQ_curcop = (COP *)walk.cop;
        OP *oldop = nullptr;
        if (walk.resume) {
            oldop = o;
            o = o->next;
        }
        /* The first op of the run of skipped ops being passed.  When the run
         * ends every op in it is pointed at the op after it: branches that
         * join (an elsif ladder or a nested ?: ends in one null op per
         * level) then pass the run in one step instead of walking every
         * level again. */
        OP *run = nullptr;
        for (; o && !o->opt; o = o->next) {
            PeepBranches branches;
            o->opt = 1;
            TQ_op = o;
            switch (o->type) {
            case OP_NEXTSTATE:
                if (o != first)
                    arith.push_back(o);
                TQ_curcop = cCOPx(o);
                break;
            case OP_DBSTATE:
                TQ_curcop = cCOPx(o);
                break;

            case OP_CONST:
                if (o->private_ & OPpCONST_STRICT)
                    S_no_bareword_allowed(o);
                if (!S_try_const_operand(o))
                    S_try_push_pair(o);
                arith.push_back(o);
                break;

            case OP_NULL:
                if (o->targ == OP_NEXTSTATE || o->targ == OP_DBSTATE)
                    TQ_curcop = cCOPx(o);
                o->opt = 0;
                goto skip;
            case OP_STUB:
                if ((o->flags & OPf_WANT) != OPf_WANT_LIST)
                    break; /* it produces the undef value */
                goto skip;
            case OP_SCALAR:
            case OP_LINESEQ:
            case OP_SCOPE:
            skip:
                if (oldop && o->next) {
                    oldop->next = o->next;
                    o->opt = 0;
                    if (!run)
                        run = o;
                    continue;
                }
                break;

            case OP_CONCAT:
                if (o->next && o->next->type == OP_STRINGIFY) {
                    OP *str = o->next;
                    if (str->private_ & OPpTARGET_MY) {
                        if (o->flags & OPf_STACKED)
                            break; /* `.=`: the target is the left operand */
                        o->targ = str->targ;
                        str->targ = 0;
                        o->private_ |= OPpTARGET_MY;
                    }
                    Tarq_op_null(str);
                }
                break;

            case OP_PADAV:
                if (!S_try_aelemfast(o))
                    S_try_elem_fused(o);
                break;

            case OP_PADSV:
                if (o->private_ & OPpDEREF)
                    S_try_elem_fused(o);
                else if (!S_try_cmp_branch(o) && !S_try_padsv_cond(o) && !S_try_padsv_sassign(o) &&
                         !S_try_padsv_bless(o) && !S_try_padsv_leave(o))
                    S_try_push_pair(o);
                arith.push_back(o);
                break;

            case OP_AASSIGN:
                S_try_slice_swap(o);
                S_try_array_copy(o);
                break;

            case OP_RV2AV:
                S_try_count_branch(o);
                break;

            case OP_ANONLIST:
                S_try_anonlist_calls(o);
                break;

            case OP_PUSHMARK:
                if (S_try_fixed_args(o))
                    goto skip;
                if (!S_try_empty_anonlist(o) && !S_try_refgen_pad(o) && !S_try_argassign(o) && !S_try_return_one(o))
                    S_try_skip_list(o);
                break;

            case OP_SHIFT:
            case OP_POP:
                S_try_argshift(o);
                break;

            case OP_GV:
                if (o->next && o->next->type == OP_RV2AV) {
                    S_try_aelemfast(o);
                    break;
                }
                if (o->next && o->next->type == OP_RV2SV) {
                    /* a package scalar: one op, which also makes the
                     * reference a dereference of it needs ($x->{k} = 1) */
                    OP *rv = o->next;
                    o->private_ |= (U8)(rv->private_ & (OPpLVAL_INTRO | OPpOUR_INTRO));
                    if (rv->flags & OPf_MOD)
                        o->private_ |= (U8)(rv->private_ & OPpDEREF);
                    o->next = rv->next;
                    Tarq_op_null(rv);
                    o->type = OP_GVSV;
                    o->ppaddr = TQ_ppaddr[OP_GVSV];
                } else if (o->private_ & OPpEARLY_CV) {
                    GV *gv = (GV *)cSVOPx_sv(o);
                    CV *cv = GvGP(gv) ? GvCV(gv) : nullptr;
                    if (cv && SvPOK(cv) && S_op_ckwarn(TQ_WARN_PROTOTYPE)) {
                        SV *n = Tarq_sv_2mortal(Tarq_newSV(0));
                        Tarq_gv_efullname4(n, gv, nullptr, true);
                        S_op_warner(TQ_WARN_PROTOTYPE, "%-p() called too early to check prototype", (void *)n);
                    }
                } else if (o->next && o->next->type == OP_READLINE && o->next->next &&
                           o->next->next->type == OP_CONCAT && (o->next->next->flags & OPf_STACKED)) {
                    /* $x .= <FH>: one op reads and appends */
                    o->type = OP_RCATLINE;
                    o->ppaddr = TQ_ppaddr[OP_RCATLINE];
                    o->flags |= OPf_STACKED;
                    Tarq_op_null(o->next->next);
                    Tarq_op_null(o->next);
                }
                if (o->type == OP_GV)
                    S_try_direct_call(o, Tarq_pp_gv_entersub); /* a named sub's call */
                break;

            case OP_METHOD_NAMED:
                S_try_direct_call(o, Tarq_pp_method_named_entersub);
                S_try_lex_method_call(o);
                break;

            case OP_LT:
            case OP_LE:
            case OP_GT:
            case OP_GE:
            case OP_EQ:
            case OP_NE:
                S_try_cmp_op_branch(o);
                break;

            case OP_ADD:
            case OP_SUBTRACT:
            case OP_MULTIPLY:
            case OP_DIVIDE:
            case OP_PREINC:
            case OP_PREDEC:
                arith.push_back(o);
                break;

            case OP_AND:
            case OP_OR:
            case OP_DOR:
                S_peep_branch(&cLOGOPx(o)->other, &branches);
                [[fallthrough]];
            case OP_NOT: {
                OP *fop = cUNOPx(o)->first;
                OP *sop = o->type != OP_NOT && fop ? fop->sibling : nullptr;
                if (!S_is_hash_op(fop) && !S_is_hash_op(sop))
                    break;
                /* the last logical op of the run decides whether the value
                 * is used */
                OP *lop = o;
                if ((o->flags & OPf_WANT) != OPf_WANT_VOID) {
                    OP *nop = o;
                    for (int guard = 0; nop && nop->next && nop->next != nop && guard < 10000; guard++) {
                        const U32 t = nop->next->type;
                        if (t == OP_NOT || t == OP_AND || t == OP_OR || t == OP_DOR)
                            lop = nop = nop->next;
                        else if (t == OP_NULL)
                            nop = nop->next;
                        else
                            break;
                    }
                }
                if ((lop->flags & OPf_WANT) == OPf_WANT_VOID) {
                    if (S_is_hash_op(sop))
                        fop->sibling = S_opt_scalarhv(sop);
                    if (S_is_hash_op(fop))
                        cUNOPx(o)->first = S_opt_scalarhv(fop);
                }
                break;
            }

            case OP_MAPWHILE:
            case OP_GREPWHILE:
            case OP_ANDASSIGN:
            case OP_ORASSIGN:
            case OP_DORASSIGN:
            case OP_COND_EXPR:
            case OP_RANGE:
            case OP_ONCE:
                S_peep_branch(&cLOGOPx(o)->other, &branches);
                break;

            case OP_ENTERLOOP:
            case OP_ENTERITER:
                S_peep_branch(&cLOOPx(o)->redoop, &branches);
                S_peep_branch(&cLOOPx(o)->nextop, &branches);
                S_peep_branch(&cLOOPx(o)->lastop, &branches);
                break;

            case OP_SUBST:
                if (cPMOPx(o)->pmstashstartu.pmreplstart)
                    S_peep_branch(&cPMOPx(o)->pmstashstartu.pmreplstart, &branches);
                break;

            case OP_EXEC:
                if (o->next && o->next->type == OP_NEXTSTATE && o->next->sibling && S_op_ckwarn(TQ_WARN_SYNTAX)) {
                    const U32 t = o->next->sibling->type;
                    if (t != OP_EXIT && t != OP_WARN && t != OP_DIE) {
                        const U32 oldline = TQ_curcop->line;
                        TQ_curcop->line = cCOPx(o->next)->line;
                        S_op_warner(TQ_WARN_EXEC, "Statement unlikely to be reached");
                        S_op_warner(TQ_WARN_EXEC, "\t(Maybe you meant system() when you said exec()?)\n");
                        TQ_curcop->line = oldline;
                    }
                }
                break;

            case OP_HELEM: {
                S_try_helem_step(o);
                SVOP *key = (SVOP *)cBINOPx(o)->last;
                if (!key || key->type != OP_CONST)
                    break;
                SV *sv = key->sv;
                if (!(SvFAKE(sv) && SvREADONLY(sv))) {
                    /* a shared key string: no hashing or copying at run time */
                    STRLEN len;
                    const char *k = SvPV(sv, len);
                    key->sv = Tarq_newSVpvn_share(k, SvUTF8(sv) ? -(I32)len : (I32)len, 0);
                    SvREFCNT_dec(sv);
                }
                S_try_helem_fused(o);
                if (!(o->private_ & OPpLVAL_INTRO)) {
                    OP *lex = S_typed_lexical(cBINOPx(o)->first, false);
                    HV *stash = nullptr;
                    HV *fields = lex ? S_class_fields(lex->targ, &stash) : nullptr;
                    if (fields)
                        S_check_field(fields, stash, key, lex->targ);
                }
                break;
            }

            case OP_ANONHASH:
                /* String constants in an anonymous hash (its keys, mostly)
                 * become shared key strings: the stores hash and copy none
                 * of them.  A value among them is the same string. */
                for (OP *kid = (o->flags & OPf_KIDS) ? cLISTOPx(o)->first : nullptr; kid; kid = kid->sibling) {
                    if (kid->type != OP_CONST)
                        continue;
                    SV *const sv = cSVOPx(kid)->sv;
                    if (!sv || (SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_ROK | SVp_IOK | SVp_NOK | SVs_MAGICAL)) ||
                        !SvPOK(sv) || (SvFAKE(sv) && SvREADONLY(sv)))
                        continue;
                    cSVOPx(kid)->sv = Tarq_newSVpvn_share(SvPVX(sv), SvUTF8(sv) ? -(I32)SvCUR(sv) : (I32)SvCUR(sv), 0);
                    SvREFCNT_dec(sv);
                }
                S_anonhash_of_hashes(o);
                S_anonhash_const_keys(o);
                S_try_anonhash_lex(o);
                break;

            case OP_HSLICE: {
                if (o->private_ & OPpLVAL_INTRO)
                    break;
                OP *keys = S_first_operand(o);
                if (!keys || keys->type != OP_LIST)
                    break;
                OP *lex = S_typed_lexical(keys->sibling, true);
                HV *stash = nullptr;
                HV *fields = lex ? S_class_fields(lex->targ, &stash) : nullptr;
                if (!fields)
                    break;
                for (OP *k = S_kid(keys); k; k = k->sibling)
                    if (k->type == OP_CONST)
                        S_check_field(fields, stash, k, lex->targ);
                break;
            }

            case OP_SORT: {
                OP *mark = cLISTOPx(o)->first;
                if (!mark || mark->type != OP_PUSHMARK)
                    break;
                /* reverse sort LIST sorts in reverse order directly */
                OP *rev = o->next;
                if (!o->sibling && rev && rev->type == OP_REVERSE && (rev->flags & OPf_WANT) == OPf_WANT_LIST) {
                    OP *rmark = cLISTOPx(rev)->first;
                    if (rmark && rmark->type == OP_PUSHMARK && rmark->sibling == o) {
                        o->private_ |= OPpSORT_REVERSE;
                        Tarq_op_null(rev);
                        rmark->next = mark->next;
                        Tarq_op_null(mark);
                    }
                }
                OP *oright = mark->sibling;
                if (oright && oright->type == OP_NULL && (o->flags & OPf_STACKED))
                    oright = oright->sibling; /* the comparison block */
                OP *oleft = S_is_inplace_av(o, oright);
                if (oleft)
                    S_make_inplace(o, oright, oleft, OPpSORT_INPLACE);
                break;
            }

            case OP_REVERSE: {
                OP *mark = cLISTOPx(o)->first;
                if (!mark || mark->type != OP_PUSHMARK)
                    break;
                OP *oright = mark->sibling;
                OP *oleft = S_is_inplace_av(o, oright);
                if (oleft)
                    S_make_inplace(o, oright, oleft, OPpREVERSE_INPLACE);
                else
                    S_try_reverse_foreach(o);
                break;
            }

            case OP_SASSIGN: {
                S_try_intro_target(o);
                if (o->type != OP_SASSIGN)
                    break;
                /* *name = \&sub may install a constant sub as a proxy */
                if ((o->flags & OPf_WANT) != OPf_WANT_VOID || (o->private_ & ~OPpASSIGN_BACKWARDS) != 2)
                    break;
                OP *left = cBINOPx(o)->last;
                OP *ref = cBINOPx(o)->first;
                if (!left || left->type != OP_RV2GV || ref->type != OP_REFGEN)
                    break;
                OP *lst = S_kid(ref);
                if (!lst || lst->type != OP_NULL || !(lst->flags & OPf_KIDS))
                    break;
                OP *pm = S_kid(lst);
                OP *cvop = cLISTOPx(lst)->last;
                if (!pm || pm->type != OP_PUSHMARK || !cvop || cvop->type != OP_RV2CV)
                    break;
                o->private_ |= OPpASSIGN_CV_TO_GV;
                left->private_ |= OPpDONT_INIT_GV;
                cvop->private_ |= OPpMAY_RETURN_CONSTANT;
                break;
            }

            default:
                break;
            }
            oldop = o;
            S_point_past(&run, o);
            if (branches.n) {
                /* the rest of this chain, then the branches from the first */
                pending.push(PeepWalk{o, TQ_curcop, true});
                for (int i = branches.n; i-- > 0;)
                    pending.push(PeepWalk{branches.start[i], TQ_curcop, false});
                break;
            }
        }
        S_point_past(&run, o);
        if (!pending.n)
            break;
        walk = pending.pop();
    }
    pending.done();
    /* + - * of two values left on the stack go on to the next op
     * themselves, once no rule of the walk can look for their own
     * functions any more (`my $x = A + B` writing into the lexical does);
     * so does a statement, pushing its first op when that is a plain mark.
     * A sub's entry tests for the plain function of the chain's first
     * statement and does it itself, and passes the second by its plain
     * function too when the first binds the arguments: those two keep it
     * (the second unless a mark follows it, which costs the same either
     * way). */
    const OP *second = first->next;
    for (int i = 0; second && second->type != OP_NEXTSTATE && i < 16; i++)
        second = second->next;
    /* the constants a lexical's op pushes together with itself (see
     * Tarq_pp_padsv_const), whose own op does not run then */
    std::vector<const OP *> paired;
    for (const OP *a : arith)
        if (a->type == OP_PADSV && a->ppaddr == Tarq_pp_padsv_const)
            paired.push_back(a->next);
    /* (not when an op's function was replaced, which must run; the
     * debugging loop runs the plain function of each) */
    for (OP *a : arith) {
        if (a->type == OP_NEXTSTATE) {
            const OP *const mark = a->next;
            if (a->ppaddr != Tarq_pp_nextstate || TQ_ppaddr[OP_NEXTSTATE] != Tarq_pp_nextstate || !mark)
                continue;
            if (mark->type == OP_PUSHMARK && mark->ppaddr == Tarq_pp_pushmark &&
                TQ_ppaddr[OP_PUSHMARK] == Tarq_pp_pushmark)
                a->ppaddr = Tarq_pp_nextstate_mark;
            else if (a != second)
                a->ppaddr = Tarq_pp_nextstate_go;
            continue;
        }
        if (a->type == OP_CONST) {
            if (a->ppaddr == Tarq_pp_const && TQ_ppaddr[OP_CONST] == Tarq_pp_const && a->next &&
                cSVOPx_sv(a))
                a->ppaddr = Tarq_pp_const_go;
            continue;
        }
        if (a->type == OP_PADSV) {
            if (S_plain_padsv(a) && TQ_ppaddr[OP_PADSV] == Tarq_pp_padsv && a->next)
                a->ppaddr = Tarq_pp_padsv_go;
            continue;
        }
        if (a->ppaddr != TQ_ppaddr[a->type])
            continue;
        if (a->type == OP_DIVIDE || a->type == OP_PREINC || a->type == OP_PREDEC) {
            const Tarq_ppaddr_t plain = a->type == OP_DIVIDE   ? Tarq_pp_divide
                                        : a->type == OP_PREINC ? Tarq_pp_preinc
                                                               : Tarq_pp_predec;
            if (a->ppaddr == plain)
                a->ppaddr = a->type == OP_DIVIDE   ? Tarq_pp_divide_go
                            : a->type == OP_PREINC ? Tarq_pp_preinc_go
                                                   : Tarq_pp_predec_go;
            continue;
        }
        if (a->type == OP_ADD && !(a->flags & OPf_STACKED) && a->targ && (a->flags & OPf_KIDS)) {
            /* `1 + EXPR`: the constant is read by the add, not pushed (the
             * constant's op, which every way to the add passes, is before
             * EXPR in the chain and was given its function above), unless
             * the op before it pushes it (`$x += 1 + f()`) */
            OP *const c = cBINOPx(a)->first;
            if (c && c->type == OP_CONST && (c->ppaddr == Tarq_pp_const || c->ppaddr == Tarq_pp_const_go) &&
                std::find(paired.begin(), paired.end(), c) == paired.end() &&
                TQ_ppaddr[OP_CONST] == Tarq_pp_const && c->next && c->next != a && cSVOPx_sv(c) &&
                (SvFLAGS(cSVOPx_sv(c)) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK | SVf_READONLY)) ==
                    (SVf_IOK | SVf_READONLY)) {
                c->ppaddr = Tarq_pp_const_skip;
                a->ppaddr = Tarq_pp_add_const_left;
                continue;
            }
        }
        if (a->flags & OPf_STACKED)
            a->ppaddr = a->type == OP_ADD        ? Tarq_pp_add_assign_go
                        : a->type == OP_SUBTRACT ? Tarq_pp_subtract_assign_go
                        : a->type == OP_MULTIPLY ? Tarq_pp_multiply_assign_go
                                                 : a->ppaddr;
        else
            a->ppaddr = a->type == OP_ADD        ? Tarq_pp_add_go
                        : a->type == OP_SUBTRACT ? Tarq_pp_subtract_go
                        : a->type == OP_MULTIPLY ? Tarq_pp_multiply_go
                                                 : a->ppaddr;
    }
    LEAVE;
}
