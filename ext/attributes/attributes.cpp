// The compiled half of the attributes package: applying the attributes
// the interpreter implements itself (lvalue and method on subs, shared on
// other values), reading a sub's built-in attributes back, guessing the
// package a referenced value belongs to, and the type of a referent.
// Attribute words it does not handle go back to the language half, which
// hands them to the package's own attribute handlers.
#include "tarq/tarq.h"

#include <string.h>

namespace {


// Whether sv is a defined reference (looking through a binding value).
bool defined_ref(SV *sv)
{
    SV *const v = SvTYPE(sv) == SVt_BIND ? SvRV(sv) : sv;
    return SvFLAGS(v) && SvROK(sv);
}

// The calling op's target, or a new mortal.
void return_target(I32 ax, SV *sv)
{
    SvSETMAGIC(sv);
    TQ_stack_base[ax] = sv;
    TQ_stack_sp = TQ_stack_base + ax;
}

// Applies the words to sv and writes the words it did not handle into
// out[0..]; returns their count.  out may be the words' own slots (each
// word is read before its slot can be overwritten).  Dies for a negated
// "shared".
int modify_sv_attributes(SV *sv, SV **out, SV **words, int count)
{
    int unhandled = 0;
    for (int i = 0; i < count && words[i]; i++) {
        SV *const word = words[i];
        STRLEN len;
        const char *name = SvPV_const(word, len);
        const bool negated = len > 0 && name[0] == '-';
        if (negated) {
            name++;
            len--;
        }
        bool handled = false;
        if (SvTYPE(sv) == SVt_PVCV) {
            if (len == 6 && name[3] == 'l' && memcmp(name, "lvalue", 6) == 0) {
                if (negated)
                    CvFLAGS((CV *)sv) &= ~(U32)CVf_LVALUE;
                else
                    CvFLAGS((CV *)sv) |= CVf_LVALUE;
                handled = true;
            } else if (len == 6 && name[3] == 'h' && memcmp(name, "method", 6) == 0) {
                if (negated)
                    CvFLAGS((CV *)sv) &= ~(U32)CVf_METHOD;
                else
                    CvFLAGS((CV *)sv) |= CVf_METHOD;
                handled = true;
            }
        } else if (len >= 6 && memcmp(name, "shared", 6) == 0) {
            if (negated)
                Tarq_croak("A variable may not be unshared");
            TQ_sharehook(sv);
            handled = true;
        }
        if (!handled)
            out[unhandled++] = word;
    }
    return unhandled;
}

} // namespace

// attributes::_modify_attrs($reference, @attributes): the words not
// handled here.
static void XS_attributes__modify_attrs(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items < 1 || !defined_ref(TQ_stack_base[ax]))
        Tarq_croak_xs_usage(cv, "@attributes");
    SV *const target = SvRV(TQ_stack_base[ax]);
    SV **const slots = TQ_stack_base + ax;
    const int n = modify_sv_attributes(target, slots, slots + 1, items - 1);
    TQ_stack_sp = TQ_stack_base + ax + n - 1;
}

// attributes::_fetch_attrs($reference): "lvalue" and "method" as the
// sub has them.
static void XS_attributes__fetch_attrs(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1 || !defined_ref(TQ_stack_base[ax]))
        Tarq_croak_xs_usage(cv, "$reference");
    SV *const target = SvRV(TQ_stack_base[ax]);
    SV **sp = TQ_stack_base + ax - 1;
    if (SvTYPE(target) == SVt_PVCV) {
        const U32 flags = CvFLAGS((CV *)target);
        EXTEND(sp, 2);
        if (flags & CVf_LVALUE)
            *++sp = Tarq_sv_2mortal(Tarq_newSVpvn("lvalue", 6));
        if (flags & CVf_METHOD)
            *++sp = Tarq_sv_2mortal(Tarq_newSVpvn("method", 6));
    }
    TQ_stack_sp = sp;
}

// attributes::_guess_stash($reference): the package the referent belongs
// to (its class, the package of a sub or glob), else undef.
static void XS_attributes__guess_stash(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1 || !defined_ref(TQ_stack_base[ax]))
        Tarq_croak_xs_usage(cv, "$reference");
    SV *const target = SvRV(TQ_stack_base[ax]);
    SV *const t = Tarq_xs_target();
    HV *stash = NULL;
    if (SvOBJECT(target)) {
        stash = SvSTASH(target);
    } else if (SvTYPE(target) == SVt_PVCV) {
        GV *const gv = CvGV((CV *)target);
        if (gv && SvTYPE(gv) == SVt_PVGV && GvSTASH(gv))
            stash = GvSTASH(gv);
        else
            stash = CvSTASH((CV *)target);
    } else if (SvTYPE(target) == SVt_PVGV && (SvFLAGS(target) & SVp_SCREAM) && !(SvFLAGS(target) & SVp_POK) &&
               GvGP((GV *)target)) {
        GV *const gv = (GV *)target;
        GV *const egv = GvEGV(gv);
        stash = egv && GvSTASH(egv) ? GvSTASH(egv) : GvSTASH(gv);
    }
    if (stash && HvNAME_HEK(stash))
        Tarq_sv_setpvn(t, HvNAME_get(stash), (STRLEN)HvNAMELEN_get(stash));
    else
        Tarq_sv_setsv_flags(t, &TQ_sv_undef, 0);
    return_target(ax, t);
}

// attributes::reftype($reference): the referent's type name.
static void XS_attributes_reftype(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "$reference");
    SV *const ref = TQ_stack_base[ax];
    SvGETMAGIC(ref);
    if (!defined_ref(ref))
        Tarq_croak_xs_usage(cv, "$reference");
    SV *const t = Tarq_xs_target();
    Tarq_sv_setpv(t, Tarq_sv_reftype(SvRV(ref), 0));
    return_target(ax, t);
}

TQ_API void boot_attributes(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("0.12", 4);
    Tarq_newXS("attributes::_modify_attrs", XS_attributes__modify_attrs, "attributes");
    Tarq_newXS_flags("attributes::_fetch_attrs", XS_attributes__fetch_attrs, "attributes", "$", 0);
    Tarq_newXS_flags("attributes::_guess_stash", XS_attributes__guess_stash, "attributes", "$", 0);
    Tarq_newXS_flags("attributes::reftype", XS_attributes_reftype, "attributes", "$", 0);
    Tarq_xs_boot_end(ax);
}
