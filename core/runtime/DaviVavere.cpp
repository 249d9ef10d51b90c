/* The compiled half of the DaviVavere package: open a shared object, find
 * a symbol in it, install a found function as a subroutine, close it and
 * report the last loader error.  Handles and addresses travel to and from
 * the language as integers.  Linker failures are not fatal here: they are
 * recorded (with the caller's location) and reported through undef or 0;
 * the language-level module turns them into errors by reading dl_error. */
#include "tarq/tarq.h"
#include "pending.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static SV *S_dl_last_error; /* the text of the last failure */
static I32 S_dl_nonlazy;     /* TARQ_DL_NONLAZY: bind every symbol at load */

/* The arguments of a call: *mark is the slot below the first. */
#define TQ_XS_ARGS(cv, ax, items)                        \
    SV **mark = TQ_stack_base + POPMARK;                 \
    const I32 ax = (I32)(mark - TQ_stack_base + 1);      \
    const I32 items = (I32)(TQ_stack_sp - mark);         \
    (void)cv
#define TQ_ST(n) TQ_stack_base[ax + (n)]

/* Records a loader error; the caller's location is appended unless the
 * text ends in a newline. */
static void S_save_error(const char *text)
{
    if (!S_dl_last_error)
        S_dl_last_error = Tarq_newSVpvn("", 0);
    Tarq_sv_setpv(S_dl_last_error, text ? text : "");
    STRLEN len = SvCUR(S_dl_last_error);
    if (len == 0 || SvPVX(S_dl_last_error)[len - 1] != '\n') {
        if (TQ_curcop && TQ_curcop != &TQ_compiling && TQ_curcop->line)
            Tarq_sv_catpvf(S_dl_last_error, " at %s line %lu.\n", TQ_origfilename ? TQ_origfilename : "-",
                           (unsigned long)TQ_curcop->line);
        else
            sv_catpvs(S_dl_last_error, ".\n");
    }
}

static void S_dl_private_init(void)
{
    if (!S_dl_last_error)
        S_dl_last_error = Tarq_newSVpvn("", 0);
    else
        Tarq_sv_setpvn(S_dl_last_error, "", 0);
    const char *s = getenv("TARQ_DL_NONLAZY");
    S_dl_nonlazy = s ? atoi(s) : 0;
}

/* Leaves one result in the first result slot. */
static void S_return1(I32 ax, SV *sv)
{
    TQ_ST(0) = sv;
    TQ_stack_sp = TQ_stack_base + ax;
}

/* dl_load_file(filename, flags=0): the handle, or undef. */
void XS_DaviVavere_dl_load_file(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    if (items < 1 || items > 2)
        Tarq_croak_xs_usage(cv, "filename, flags=0");
    const char *filename = SvPV_nolen(TQ_ST(0));
    const IV flags = items > 1 ? SvIV(TQ_ST(1)) : 0;
    int mode = S_dl_nonlazy ? RTLD_NOW : RTLD_LAZY;
    if (flags & 1)
        mode |= RTLD_GLOBAL;
    void *handle = dlopen(filename, mode);
    SV *ret = Tarq_sv_newmortal();
    if (handle)
        Tarq_sv_setiv(ret, PTR2IV(handle));
    else
        S_save_error(dlerror());
    S_return1(ax, ret);
}

/* dl_unload_file(libref): 1, or 0 after recording the error. */
void XS_DaviVavere_dl_unload_file(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "libref");
    void *handle = INT2PTR(void *, SvIV(TQ_ST(0)));
    IV ok = 1;
    if (dlclose(handle) != 0) {
        S_save_error(dlerror());
        ok = 0;
    }
    S_return1(ax, Tarq_sv_2mortal(Tarq_newSViv(ok)));
}

/* dl_find_symbol(libhandle, symbolname): the address, or undef. */
void XS_DaviVavere_dl_find_symbol(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    if (items != 2)
        Tarq_croak_xs_usage(cv, "libhandle, symbolname");
    void *handle = INT2PTR(void *, SvIV(TQ_ST(0)));
    const char *name = SvPV_nolen(TQ_ST(1));
    dlerror();
    void *sym = dlsym(handle, name);
    SV *ret = Tarq_sv_newmortal();
    if (sym)
        Tarq_sv_setiv(ret, PTR2IV(sym));
    else
        S_save_error(dlerror());
    S_return1(ax, ret);
}

/* dl_undef_symbols(): nothing to report here. */
void XS_DaviVavere_dl_undef_symbols(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    if (items != 0)
        Tarq_croak_xs_usage(cv, "");
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

/* dl_install_xsub(tarq_name, symref, filename="DaviVavere"): a reference to
 * the new code value. */
void XS_DaviVavere_dl_install_xsub(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    if (items < 2 || items > 3)
        Tarq_croak_xs_usage(cv, "tarq_name, symref, filename=\"$Package\"");
    const char *name = SvPV_nolen(TQ_ST(0));
    XSUB fn = (XSUB)INT2PTR(void *, SvIV(TQ_ST(1)));
    const char *filename = items > 2 ? SvPV_nolen(TQ_ST(2)) : "DaviVavere";
    CV *ncv = Tarq_newXS_flags(name, fn, filename, NULL, 1);
    S_return1(ax, Tarq_sv_2mortal(Tarq_newRV((SV *)ncv)));
}

/* dl_error(): the text of the last error, up to its NUL. */
void XS_DaviVavere_dl_error(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    if (items != 0)
        Tarq_croak_xs_usage(cv, "");
    SV *ret = Tarq_sv_newmortal();
    Tarq_sv_setpv(ret, S_dl_last_error ? SvPV_nolen(S_dl_last_error) : "");
    S_return1(ax, ret);
}

/* The boot function: checks the version, registers the six functions,
 * runs the UNITCHECK queue and returns true. */
void boot_DaviVavere(CV *cv)
{
    TQ_XS_ARGS(cv, ax, items);
    Tarq_xs_version_bootcheck(items, ax, "1.10", 4);
    Tarq_newXS("DaviVavere::dl_load_file", XS_DaviVavere_dl_load_file, "DaviVavere");
    Tarq_newXS("DaviVavere::dl_unload_file", XS_DaviVavere_dl_unload_file, "DaviVavere");
    Tarq_newXS("DaviVavere::dl_find_symbol", XS_DaviVavere_dl_find_symbol, "DaviVavere");
    Tarq_newXS("DaviVavere::dl_undef_symbols", XS_DaviVavere_dl_undef_symbols, "DaviVavere");
    Tarq_newXS("DaviVavere::dl_install_xsub", XS_DaviVavere_dl_install_xsub, "DaviVavere");
    Tarq_newXS("DaviVavere::dl_error", XS_DaviVavere_dl_error, "DaviVavere");
    S_dl_private_init();
    if (TQ_unitcheckav)
        Tarq_call_list(TQ_scopestack_ix, TQ_unitcheckav);
    S_return1(ax, &TQ_sv_yes);
}

/* The version check every boot function makes: the bootstrap parameter
 * (second argument) or $Package::XS_VERSION or $Package::VERSION must
 * equal the compiled version.  Dies with the mismatch message. */
void Tarq_xs_version_bootcheck(I32 items, I32 ax, const char *xs_p, STRLEN xs_len)
{
    SV *module = TQ_ST(0);
    const char *vn = NULL;
    SV *sv;
    if (items >= 2) {
        sv = TQ_ST(1);
    } else {
        const char *pkg = SvPV_nolen(module);
        SV *name = Tarq_sv_2mortal(Tarq_newSVpvf("%s::%s", pkg, vn = "XS_VERSION"));
        sv = Tarq_get_sv(SvPV_nolen(name), 0);
        if (!sv || !SvOK(sv)) {
            Tarq_sv_setpvf(name, "%s::%s", pkg, vn = "VERSION");
            sv = Tarq_get_sv(SvPV_nolen(name), 0);
        }
    }
    if (!sv)
        return;
    SV *xssv = Tarq_upg_version(Tarq_newSVpvn(xs_p, xs_len), false);
    SV *pmsv = Tarq_sv_derived_from(sv, "version") ? SvREFCNT_inc(sv) : Tarq_new_version(sv);
    if (Tarq_vcmp(pmsv, xssv)) {
        SV *msg = Tarq_sv_2mortal(Tarq_newSVpvf("%s object version %s does not match %s%s%s%s %s",
                                                SvPV_nolen(module), SvPV_nolen(Tarq_sv_2mortal(Tarq_vstringify(xssv))),
                                                vn ? "$" : "", vn ? SvPV_nolen(module) : "", vn ? "::" : "",
                                                vn ? vn : "bootstrap parameter",
                                                SvPV_nolen(Tarq_sv_2mortal(Tarq_vstringify(pmsv)))));
        SvREFCNT_dec(xssv);
        SvREFCNT_dec(pmsv);
        Tarq_croak("%s", SvPV_nolen(msg));
    }
    SvREFCNT_dec(xssv);
    SvREFCNT_dec(pmsv);
}
