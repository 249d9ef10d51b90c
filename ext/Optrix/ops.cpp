// The op classes of Optrix: each method reads one field of the op its
// object stands for, after the object check of objects.cpp has made sure
// that the op is live and that its class has the field.  OP::oplist lists
// the ops of an execution chain, using the optimiser's opt bit as its
// visited mark (it clears the bit on every op it lists).
#include "optrix.h"

#include <algorithm>

using namespace optrix;

namespace {

// The op of the only argument of a method of an op class.
OP *op_arg(CV *cv, I32 *ax, const char *name, unsigned mask)
{
    *ax = Tarq_xs_args(cv, 1, 1, "o", NULL);
    return check_op(Tarq_xs_arg(*ax, 0), name, "o", mask);
}

#define OP_METHOD(fn, name, mask)       \
    const char *const fn##_name = name; \
    I32 ax;                             \
    OP *const o = op_arg(cv, &ax, fn##_name, mask)

// The methods that read one field: unsigned, object and signed results.
#define OP_UV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, OP_METHOD(fn, name, mask), return_uv, expr)
#define OP_SV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, OP_METHOD(fn, name, mask), return_sv, expr)

// The name of an op's type (custom ops included).
const char *op_name(const OP *o)
{
    return o->type < TQ_maxo ? OP_NAME(o) : "unknown";
}

} // namespace

OP_UV_METHOD(XS_OP_size, "Optrix::OP::size", OPm_ANY, opsizes[cc_opclass(o)])
OP_SV_METHOD(XS_OP_next, "Optrix::OP::next", OPm_ANY, make_op_object(o->next))
OP_SV_METHOD(XS_OP_sibling, "Optrix::OP::sibling", OPm_ANY, make_op_object(o->sibling))

static void XS_OP_name(CV *cv)
{
    OP_METHOD(name, "Optrix::OP::name", OPm_ANY);
    Tarq_xs_return_pv(ax, op_name(o));
}

// ppaddr: the C expression of the op's function, TQ_ppaddr[OP_NAME].
static void XS_OP_ppaddr(CV *cv)
{
    OP_METHOD(ppaddr, "Optrix::OP::ppaddr", OPm_ANY);
    SV *const sv = Tarq_sv_2mortal(Tarq_newSVpvf("TQ_ppaddr[OP_%s]", op_name(o)));
    char *p = SvPVX(sv) + 13;
    char *const end = SvPVX(sv) + SvCUR(sv) - 1;
    for (; p < end; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 'a' + 'A');
    return_sv(ax, sv);
}

static void XS_OP_desc(CV *cv)
{
    OP_METHOD(desc, "Optrix::OP::desc", OPm_ANY);
    Tarq_xs_return_pv(ax, o->type < TQ_maxo ? OP_DESC(o) : "unknown");
}

OP_UV_METHOD(XS_OP_targ, "Optrix::OP::targ", OPm_ANY, o->targ)
OP_UV_METHOD(XS_OP_type, "Optrix::OP::type", OPm_ANY, o->type)
OP_UV_METHOD(XS_OP_opt, "Optrix::OP::opt", OPm_ANY, o->opt)
OP_UV_METHOD(XS_OP_flags, "Optrix::OP::flags", OPm_ANY, o->flags)
OP_UV_METHOD(XS_OP_private, "Optrix::OP::private", OPm_ANY, o->private_)
OP_UV_METHOD(XS_OP_spare, "Optrix::OP::spare", OPm_ANY, o->spare)

namespace {

// The first kid of an op, when it has kids of a class that records them.
OP *first_kid(const OP *o)
{
    if (!o || !(o->flags & OPf_KIDS) || !(OPm_UNOP & OPm(cc_opclass(o))))
        return nullptr;
    return cUNOPx(o)->first;
}

// Pushes an object for every op reachable from start in execution order
// that still has its opt bit, clearing the bit.  Each op that branches
// (a substitution's replacement, a sort block, the other branch of a
// logical op, the exits of a loop) has those chains listed before the
// chain goes on with its next op; the pending chains wait on a stack in
// the buffer of a mortal value, so nothing recurses.
void oplist(OP *start, ListResult &out)
{
    SV *const buf = Tarq_sv_2mortal(Tarq_newSV(8 * sizeof(OP *)));
    STRLEN n = 0;
    auto push = [&](OP *o) {
        if (!o)
            return;
        SvGROW(buf, (n + 1) * sizeof(OP *));
        ((OP **)SvPVX(buf))[n++] = o;
    };
    push(start);
    while (n) {
        OP *o = ((OP **)SvPVX(buf))[--n];
        for (; o && o->opt; o = o->next) {
            o->opt = 0;
            out.push(make_op_object(o));
            OP *branches[3] = {nullptr, nullptr, nullptr};
            const U32 code = o->type < TQ_maxo ? TQ_opargs[o->type] & OA_CLASS_MASK : 0;
            if (o->type == OP_SUBST) {
                branches[0] = cPMOPx(o)->pmstashstartu.pmreplstart;
            } else if (o->type == OP_SORT && (o->flags & (OPf_STACKED | OPf_SPECIAL)) == (OPf_STACKED | OPf_SPECIAL)) {
                OP *k = first_kid(o);
                k = k ? k->sibling : nullptr;
                k = first_kid(k);
                k = first_kid(k);
                branches[0] = k ? k->next : nullptr;
            } else if (code == OA_CLASS_LOGOP && cc_opclass(o) == OPc_LOGOP) {
                branches[0] = cLOGOPx(o)->other;
            } else if (code == OA_CLASS_LOOP && cc_opclass(o) == OPc_LOOP) {
                branches[0] = cLOOPx(o)->lastop;
                branches[1] = cLOOPx(o)->nextop;
                branches[2] = cLOOPx(o)->redoop;
            }
            if (!branches[0] && !branches[1] && !branches[2])
                continue;
            // The chain goes on after the branches: it waits below them.
            push(o->next);
            for (int i = 2; i >= 0; i--)
                push(branches[i]);
            break;
        }
    }
}

} // namespace

static void XS_OP_oplist(CV *cv)
{
    OP_METHOD(oplist, "Optrix::OP::oplist", OPm_ANY);
    ListResult out(ax);
    oplist(o, out);
    out.done();
}

OP_SV_METHOD(XS_UNOP_first, "Optrix::UNOP::first", OPm_UNOP, make_op_object(cUNOPx(o)->first))
OP_SV_METHOD(XS_BINOP_last, "Optrix::BINOP::last", OPm_BINOP, make_op_object(cBINOPx(o)->last))
OP_SV_METHOD(XS_LOGOP_other, "Optrix::LOGOP::other", OPm(OPc_LOGOP), make_op_object(cLOGOPx(o)->other))

static void XS_LISTOP_children(CV *cv)
{
    OP_METHOD(children, "Optrix::LISTOP::children", OPm_UNOP);
    UV count = 0;
    for (const OP *kid = first_kid(o); kid; kid = kid->sibling)
        count++;
    return_uv(ax, count);
}

// pmreplroot: the glob split assigns to (pushre; a null object when it
// assigns to none, or to a lexical array), else the replacement's root.
static void XS_PMOP_pmreplroot(CV *cv)
{
    OP_METHOD(pmreplroot, "Optrix::PMOP::pmreplroot", OPm(OPc_PMOP));
    const PMOP *const pm = cPMOPx(o);
    if (o->type == OP_PUSHRE) {
        GV *const gv = (pm->pmflags & PMf_SPLIT_LEX) ? nullptr : pm->pmreplrootu.pmtargetgv;
        if (!gv) {
            SV *const target = Tarq_sv_newmortal();
            new_object(target, "Optrix::SV", 0);
            return_sv(ax, target);
        } else {
            return_sv(ax, make_sv_object((SV *)gv));
        }
        return;
    }
    return_sv(ax, make_op_object(pm->pmreplrootu.pmreplroot));
}

// pmreplstart: the replacement's first op.  The slot of a match-once op
// holds a stash, which is never shown as an op.
static void XS_PMOP_pmreplstart(CV *cv)
{
    OP_METHOD(pmreplstart, "Optrix::PMOP::pmreplstart", OPm(OPc_PMOP));
    const PMOP *const pm = cPMOPx(o);
    if (pm->pmflags & PMf_ONCE)
        Tarq_croak("%s: the op is a match-once pattern, whose slot holds a stash, not an op", pmreplstart_name);
    return_sv(ax, make_op_object(o->type == OP_SUBST ? pm->pmstashstartu.pmreplstart : nullptr));
}

static void XS_PMOP_pmstash(CV *cv)
{
    OP_METHOD(pmstash, "Optrix::PMOP::pmstash", OPm(OPc_PMOP));
    const PMOP *const pm = cPMOPx(o);
    return_sv(ax, make_sv_object((pm->pmflags & PMf_ONCE) ? (SV *)pm->pmstashstartu.pmstash : nullptr));
}

OP_UV_METHOD(XS_PMOP_pmflags, "Optrix::PMOP::pmflags", OPm(OPc_PMOP), cPMOPx(o)->pmflags)

static void XS_PMOP_precomp(CV *cv)
{
    OP_METHOD(precomp, "Optrix::PMOP::precomp", OPm(OPc_PMOP));
    REGEXP *const rx = cPMOPx(o)->pmregex;
    if (!rx)
        return_sv(ax, &TQ_sv_undef);
    else
        return_pvn(ax, RX_PRECOMP(rx), RX_PRELEN(rx), SvUTF8(rx));
}

static void XS_PMOP_reflags(CV *cv)
{
    OP_METHOD(reflags, "Optrix::PMOP::reflags", OPm(OPc_PMOP));
    REGEXP *const rx = cPMOPx(o)->pmregex;
    if (!rx)
        return_sv(ax, &TQ_sv_undef);
    else
        return_uv(ax, RX_EXTFLAGS(rx));
}

OP_SV_METHOD(XS_SVOP_sv, "Optrix::SVOP::sv", OPm(OPc_SVOP), make_sv_object(cSVOPx(o)->sv))
OP_SV_METHOD(XS_SVOP_gv, "Optrix::SVOP::gv", OPm(OPc_SVOP), make_sv_object(cSVOPx(o)->sv))
OP_UV_METHOD(XS_PADOP_padix, "Optrix::PADOP::padix", OPm(OPc_PADOP), cPADOPx(o)->padix)

namespace {

// The value in slot padix of the current pad, or NULL when the slot is 0
// or lies beyond the pad.
SV *pad_value(const OP *o)
{
    const PADOFFSET ix = cPADOPx(o)->padix;
    if (!ix || !TQ_comppad || !TQ_curpad || (SSize_t)ix > AvFILLp(TQ_comppad))
        return nullptr;
    return TQ_curpad[ix];
}

} // namespace

OP_SV_METHOD(XS_PADOP_sv, "Optrix::PADOP::sv", OPm(OPc_PADOP), make_sv_object(pad_value(o)))

static void XS_PADOP_gv(CV *cv)
{
    OP_METHOD(gv, "Optrix::PADOP::gv", OPm(OPc_PADOP));
    SV *const sv = pad_value(o);
    return_sv(ax, make_sv_object(sv && sv_is_live(sv) && SvTYPE(sv) == SVt_PVGV ? sv : nullptr));
}

// pv: a label's text, or the bytes of a transliteration table: 256 16-bit
// entries, or for a complement without delete the entries after entry 256
// too, whose count that entry holds.
static void XS_PVOP_pv(CV *cv)
{
    OP_METHOD(pv, "Optrix::PVOP::pv", OPm(OPc_PVOP));
    const char *const p = cPVOPx(o)->pv;
    if (!p) {
        return_sv(ax, &TQ_sv_undef);
        return;
    }
    STRLEN len;
    if (o->type == OP_TRANS) {
        if ((o->private_ & (OPpTRANS_COMPLEMENT | OPpTRANS_DELETE)) == OPpTRANS_COMPLEMENT) {
            const short *const tbl = (const short *)p;
            const I16 entries = (I16)(257 + tbl[256]);
            len = 2 * (STRLEN)std::max<I16>(entries, 257);
        } else {
            len = 512;
        }
    } else {
        len = strlen(p);
    }
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSVpvn(p, len)));
}

OP_SV_METHOD(XS_LOOP_redoop, "Optrix::LOOP::redoop", OPm(OPc_LOOP), make_op_object(cLOOPx(o)->redoop))
OP_SV_METHOD(XS_LOOP_nextop, "Optrix::LOOP::nextop", OPm(OPc_LOOP), make_op_object(cLOOPx(o)->nextop))
OP_SV_METHOD(XS_LOOP_lastop, "Optrix::LOOP::lastop", OPm(OPc_LOOP), make_op_object(cLOOPx(o)->lastop))

static void XS_COP_label(CV *cv)
{
    OP_METHOD(label, "Optrix::COP::label", OPm(OPc_COP));
    STRLEN len = 0;
    U32 flags = 0;
    const char *const s = Tarq_fetch_cop_label(cCOPx(o)->hints_hash, &len, &flags);
    return_pvn(ax, s, len, (flags & SVf_UTF8) != 0);
}

static void XS_COP_stashpv(CV *cv)
{
    OP_METHOD(stashpv, "Optrix::COP::stashpv", OPm(OPc_COP));
    HV *const stash = cCOPx(o)->stash;
    const char *name = nullptr;
    if (sv_is_live((SV *)stash) && SvTYPE(stash) == SVt_PVHV)
        name = HvNAME_get(stash);
    Tarq_xs_return_pv(ax, name);
}

OP_SV_METHOD(XS_COP_stash, "Optrix::COP::stash", OPm(OPc_COP), make_sv_object((SV *)cCOPx(o)->stash))

// file: the file name, the scalar of the statement's file glob.
static void XS_COP_file(CV *cv)
{
    OP_METHOD(file, "Optrix::COP::file", OPm(OPc_COP));
    GV *const gv = cCOPx(o)->filegv;
    const char *name = nullptr;
    if (sv_is_live((SV *)gv) && isGV_with_GP(gv) && GvGP(gv) && GvSV(gv) && SvPOK(GvSV(gv)))
        name = SvPVX(GvSV(gv));
    Tarq_xs_return_pv(ax, name);
}

OP_SV_METHOD(XS_COP_filegv, "Optrix::COP::filegv", OPm(OPc_COP), make_sv_object((SV *)cCOPx(o)->filegv))
OP_UV_METHOD(XS_COP_cop_seq, "Optrix::COP::cop_seq", OPm(OPc_COP), cCOPx(o)->cop_seq)

// arybase: the $[ hint of the statement, 0 without one.
static void XS_COP_arybase(CV *cv)
{
    OP_METHOD(arybase, "Optrix::COP::arybase", OPm(OPc_COP));
    IV base = 0;
    if (cCOPx(o)->hints & 0x10) {
        SV *const v = Tarq_refcounted_he_fetch(cCOPx(o)->hints_hash, nullptr, "$[", 2, 0, 0);
        if (v && v != &TQ_sv_placeholder)
            base = SvIV(v);
    }
    return_iv(ax, base);
}

OP_UV_METHOD(XS_COP_line, "Optrix::COP::line", OPm(OPc_COP), cCOPx(o)->line)
OP_SV_METHOD(XS_COP_warnings, "Optrix::COP::warnings", OPm(OPc_COP), make_warnings_object(cCOPx(o)->warnings))
OP_SV_METHOD(XS_COP_io, "Optrix::COP::io", OPm(OPc_COP), make_cop_io_object(cCOPx(o)))
OP_SV_METHOD(XS_COP_hints_hash, "Optrix::COP::hints_hash", OPm(OPc_COP), make_rhe_object(cCOPx(o)->hints_hash, cCOPx(o)))
OP_UV_METHOD(XS_COP_hints, "Optrix::COP::hints", OPm(OPc_COP), cCOPx(o)->hints)

namespace optrix {

const Method op_methods[] = {
    {"Optrix::OP::size", XS_OP_size},
    {"Optrix::OP::next", XS_OP_next},
    {"Optrix::OP::sibling", XS_OP_sibling},
    {"Optrix::OP::name", XS_OP_name},
    {"Optrix::OP::ppaddr", XS_OP_ppaddr},
    {"Optrix::OP::desc", XS_OP_desc},
    {"Optrix::OP::targ", XS_OP_targ},
    {"Optrix::OP::type", XS_OP_type},
    {"Optrix::OP::opt", XS_OP_opt},
    {"Optrix::OP::flags", XS_OP_flags},
    {"Optrix::OP::private", XS_OP_private},
    {"Optrix::OP::spare", XS_OP_spare},
    {"Optrix::OP::oplist", XS_OP_oplist},
    {"Optrix::UNOP::first", XS_UNOP_first},
    {"Optrix::BINOP::last", XS_BINOP_last},
    {"Optrix::LOGOP::other", XS_LOGOP_other},
    {"Optrix::LISTOP::children", XS_LISTOP_children},
    {"Optrix::PMOP::pmreplroot", XS_PMOP_pmreplroot},
    {"Optrix::PMOP::pmreplstart", XS_PMOP_pmreplstart},
    {"Optrix::PMOP::pmstash", XS_PMOP_pmstash},
    {"Optrix::PMOP::pmflags", XS_PMOP_pmflags},
    {"Optrix::PMOP::precomp", XS_PMOP_precomp},
    {"Optrix::PMOP::reflags", XS_PMOP_reflags},
    {"Optrix::SVOP::sv", XS_SVOP_sv},
    {"Optrix::SVOP::gv", XS_SVOP_gv},
    {"Optrix::PADOP::padix", XS_PADOP_padix},
    {"Optrix::PADOP::sv", XS_PADOP_sv},
    {"Optrix::PADOP::gv", XS_PADOP_gv},
    {"Optrix::PVOP::pv", XS_PVOP_pv},
    {"Optrix::LOOP::redoop", XS_LOOP_redoop},
    {"Optrix::LOOP::nextop", XS_LOOP_nextop},
    {"Optrix::LOOP::lastop", XS_LOOP_lastop},
    {"Optrix::COP::label", XS_COP_label},
    {"Optrix::COP::stashpv", XS_COP_stashpv},
    {"Optrix::COP::stash", XS_COP_stash},
    {"Optrix::COP::file", XS_COP_file},
    {"Optrix::COP::filegv", XS_COP_filegv},
    {"Optrix::COP::cop_seq", XS_COP_cop_seq},
    {"Optrix::COP::arybase", XS_COP_arybase},
    {"Optrix::COP::line", XS_COP_line},
    {"Optrix::COP::warnings", XS_COP_warnings},
    {"Optrix::COP::io", XS_COP_io},
    {"Optrix::COP::hints_hash", XS_COP_hints_hash},
    {"Optrix::COP::hints", XS_COP_hints},
};
const size_t op_methods_count = sizeof(op_methods) / sizeof(op_methods[0]);
static_assert(sizeof(op_methods) / sizeof(op_methods[0]) == 44);

} // namespace optrix
