// The compiled half of Hash::Util: the key listings of restricted hashes
// (visible keys and the placeholder entries of allowed keys that have no
// value) and a store of the very value given.  Locking and unlocking are
// the language half's, on the interpreter's read-only flags.
#include "tarq/tarq.h"

namespace {

// Iteration flag that makes placeholder entries visible.
constexpr I32 WITH_PLACEHOLDERS = 1;


// The referent of sv when it is a reference to a value of type t, else
// NULL.
SV *referent_of(SV *sv, svtype t)
{
    return SvROK(sv) && SvTYPE(SvRV(sv)) == t ? SvRV(sv) : NULL;
}

// Pushes the key of every entry of hv (only_hidden: of every placeholder
// entry) from the first result slot ax on.
void push_keys(I32 ax, HV *hv, bool only_hidden)
{
    SV **sp = TQ_stack_base + ax - 1;
    Tarq_hv_iterinit(hv);
    while (HE *const he = Tarq_hv_iternext_flags(hv, WITH_PLACEHOLDERS)) {
        if (only_hidden && HeVAL(he) != &TQ_sv_placeholder)
            continue;
        EXTEND(sp, 1);
        *++sp = Tarq_hv_iterkeysv(he);
    }
    TQ_stack_sp = sp;
}

} // namespace

// Hash::Util::all_keys(\%hash, \@keys, \@placeholder): fills the arrays
// with the visible and the hidden keys; returns the hash reference.
static void XS_Hash__Util_all_keys(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 3)
        Tarq_croak_xs_usage(cv, "hash, keys, placeholder");
    HV *const hv = (HV *)referent_of(TQ_stack_base[ax], SVt_PVHV);
    if (!hv)
        Tarq_croak("First argument to all_keys() must be an HASH reference");
    AV *const keys = (AV *)referent_of(TQ_stack_base[ax + 1], SVt_PVAV);
    if (!keys)
        Tarq_croak("Second argument to all_keys() must be an ARRAY reference");
    AV *const hidden = (AV *)referent_of(TQ_stack_base[ax + 2], SVt_PVAV);
    if (!hidden)
        Tarq_croak("Third argument to all_keys() must be an ARRAY reference");
    Tarq_av_clear(keys);
    Tarq_av_clear(hidden);
    Tarq_hv_iterinit(hv);
    while (HE *const he = Tarq_hv_iternext_flags(hv, WITH_PLACEHOLDERS)) {
        SV *const key = SvREFCNT_inc_simple_NN(Tarq_hv_iterkeysv(he));
        Tarq_av_push(HeVAL(he) == &TQ_sv_placeholder ? hidden : keys, key);
    }
    TQ_stack_sp = TQ_stack_base + ax;
}

// Hash::Util::legal_ref_keys(\%hash) (alias index 0): every key, visible
// or hidden; hidden_ref_keys (1): the keys of the placeholder entries.
static void XS_Hash__Util_legal_ref_keys(CV *cv)
{
    const bool hidden = CvXSUBANY(cv).any_i32 != 0;
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "hash");
    HV *const hv = (HV *)referent_of(TQ_stack_base[ax], SVt_PVHV);
    if (!hv)
        Tarq_croak("First argument to %s() must be an HASH reference", hidden ? "hidden_keys" : "legal_keys");
    push_keys(ax, hv, hidden);
}

// Hash::Util::hv_store(\%hash, key, val): stores val itself (not a copy);
// true when stored.  A disallowed key of a restricted hash dies.
static void XS_Hash__Util_hv_store(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 3)
        Tarq_croak_xs_usage(cv, "hvref, key, val");
    HV *const hv = (HV *)referent_of(TQ_stack_base[ax], SVt_PVHV);
    if (!hv)
        Tarq_croak("First argument to hv_store() must be a hash reference");
    SV *const key = TQ_stack_base[ax + 1];
    SV *const val = SvREFCNT_inc_simple_NN(TQ_stack_base[ax + 2]);
    const bool stored = Tarq_hv_common(hv, key, NULL, 0, 0, HV_FETCH_ISSTORE, val, 0) != NULL;
    if (!stored)
        SvREFCNT_dec(val);
    TQ_stack_base[ax] = stored ? &TQ_sv_yes : &TQ_sv_no;
    TQ_stack_sp = TQ_stack_base + ax;
}

TQ_API void boot_Hash__Util(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("0.07", 4);
    static const Tarq_xs_fn fns[] = {
        {"Hash::Util::all_keys", XS_Hash__Util_all_keys, "\\%\\@\\@", 0},
        {"Hash::Util::hidden_ref_keys", XS_Hash__Util_legal_ref_keys, NULL, 1},
        {"Hash::Util::legal_ref_keys", XS_Hash__Util_legal_ref_keys, NULL, 0},
        {"Hash::Util::hv_store", XS_Hash__Util_hv_store, "\\%$$", 0},
    };
    Tarq_xs_boot_fns(fns, sizeof fns / sizeof fns[0], "Util");
    Tarq_xs_boot_end(ax);
}
