// The extension of the proxy-constant test: every table kind the
// generator makes, a value computed at boot, and ProxyExt::order, which
// lists the value tables' names in the order the boot installed them.
#include "tarq/tarq.h"

#include "constants.inc"

// ProxyExt::order(): the names of the value tables, in install order.
static void XS_ProxyExt_order(CV *cv)
{
    SV **sp = TQ_stack_sp;
    SV **mark = TQ_stack_base + POPMARK;
    if (sp != mark)
        Tarq_croak_xs_usage(cv, "");
    AV *names = Tarq_newAV();
    for (const tq_const_iv *e = tq_const_iv_values; e->name; e++)
        Tarq_av_push(names, Tarq_newSVpv(e->name, 0));
    for (const tq_const_nv *e = tq_const_nv_values; e->name; e++)
        Tarq_av_push(names, Tarq_newSVpv(e->name, 0));
    for (const tq_const_uv *e = tq_const_uv_values; e->name; e++)
        Tarq_av_push(names, Tarq_newSVpv(e->name, 0));
    for (const tq_const_pv *e = tq_const_pv_values; e->name; e++)
        Tarq_av_push(names, Tarq_newSVpv(e->name, 0));
    for (const tq_const_yes *e = tq_const_yes_values; e->name; e++)
        Tarq_av_push(names, Tarq_newSVpv(e->name, 0));
    for (const tq_const_missing *e = tq_const_values_missing; e->name; e++)
        Tarq_av_push(names, Tarq_newSVpv(e->name, 0));
    Tarq_xs_return_one(mark, Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)names)));
}

TQ_API void boot_ProxyExt(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.00", 4);
    Tarq_newXS("ProxyExt::constant", XS_ProxyExt_constant, "ProxyExt");
    Tarq_newXS("ProxyExt::order", XS_ProxyExt_order, "ProxyExt");
    HV *stash = S_install_constants();
    S_constant_add_symbol(stash, "TQ_P_COMPUTED", 13, Tarq_newSViv(42));
    TQ_sub_generation++;
    Tarq_xs_boot_end(ax);
}
