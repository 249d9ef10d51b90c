// The compiled half of I18N::Langinfo: nl_langinfo of an item code, and
// the lookup of the item codes by name.
#include "tarq/tarq.h"

#include "constants.inc"

#include <langinfo.h>

// I18N::Langinfo::langinfo(code): the item's text in the current locale
// (bytes, no UTF-8 flag); undef when the system gives none.
static void XS_I18N__Langinfo_langinfo(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "code", NULL);
    const char *text = nl_langinfo((nl_item)SvIV(Tarq_xs_arg(ax, 0)));
    Tarq_xs_result(ax, text ? Tarq_sv_2mortal(Tarq_newSVpv(text, 0)) : &TQ_sv_undef);
}

TQ_API void boot_I18N__Langinfo(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("0.03", 4);
    Tarq_newXS_flags("I18N::Langinfo::constant", XS_I18N__Langinfo_constant, "Langinfo", "$", 0);
    Tarq_newXS_flags("I18N::Langinfo::langinfo", XS_I18N__Langinfo_langinfo, "Langinfo", "$", 0);
    Tarq_xs_boot_end(ax);
}
