// The compiled half of Daver::Orav: the interpreter's own view of values.
// Dump and DumpArray write the value dump on standard error (two spaces a
// level, strings cut at $Daver::Orav::pv_limit, op trees of code values
// when $Daver::Orav::dump_ops is true), DumpProg the main op tree;
// SvREFCNT and its two siblings read and change reference counts; DeadCode
// walks the value arenas and reports what the pads of compiled subs hold;
// CvGV gives the glob of a code value; runops_debug switches the run loop
// between the standard and the debugging one.  The allocator statistics
// calls exist for callers that probe for them: this interpreter has no
// allocator of its own, so they report that or die.
#include "tarq/tarq.h"

#include <string.h>

TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));

namespace {

const char FILE_NAME[] = "Orav";

// The dump settings a call reads from the two package variables, which
// are never created here: the string limit (0: none) and whether code
// values show their op trees.
struct DumpSettings {
    STRLEN pv_limit;
    bool dump_ops;
};

DumpSettings dump_settings()
{
    DumpSettings s = {0, false};
    if (SV *const lim = Tarq_get_sv("Daver::Orav::pv_limit", 0)) {
        const IV n = SvIV(lim);
        s.pv_limit = n > 0 ? (STRLEN)n : 0;
    }
    if (SV *const ops = Tarq_get_sv("Daver::Orav::dump_ops", 0))
        s.dump_ops = SvTRUE(ops);
    return s;
}

// The dump of one value at nesting 0, with TQ_dumpindent at 2 for the
// time of the dump (restored on the way out, a die included).
void dump_value(SV *sv, I32 maxnest, const DumpSettings &s)
{
    ENTER;
    Tarq_save_I16((I16 *)&TQ_dumpindent);
    TQ_dumpindent = 2;
    Tarq_do_sv_dump(0, Tarq_TarqIO_stderr(), sv, 0, maxnest, s.dump_ops, s.pv_limit);
    LEAVE;
}

// An integer argument, read from the value's own slot when it has one.
IV iv_arg(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC);
}

} // namespace

// mstat(str = "Daver::Orav::mstat: "): says that there are no allocator
// statistics to show.
static void XS_Daver__Orav_mstat(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, 1, "str=\"Daver::Orav::mstat: \"", &items);
    const char *const str = items > 0 ? SvPV_nolen(Tarq_xs_arg(ax, 0)) : "Daver::Orav::mstat: ";
    TarqIO_printf(Tarq_TarqIO_stderr(), "%s: tarq not compiled with MYMALLOC\n", str);
    Tarq_xs_return_empty(ax);
}

// fill_mstats, mstats_fillhash and mstats2hash: the arguments are checked
// (a level, the argument after the first nargs, is read as an integer,
// with its get magic), then the call dies.
[[noreturn]] static void S_no_mstats(CV *cv, I32 nargs, const char *params)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, nargs, nargs + 1, params, &items);
    Tarq_xs_hold_args(ax, items);
    if (items > nargs)
        (void)iv_arg(Tarq_xs_arg(ax, nargs));
    Tarq_croak("Cannot report mstats without Tarq malloc");
}

static void XS_Daver__Orav_fill_mstats(CV *cv)
{
    S_no_mstats(cv, 1, "sv, level= 0");
}

static void XS_Daver__Orav_mstats_fillhash(CV *cv)
{
    S_no_mstats(cv, 1, "sv, level= 0");
}

static void XS_Daver__Orav_mstats2hash(CV *cv)
{
    S_no_mstats(cv, 2, "sv, rv, level= 0");
}

// Dump(sv, lim = 4): the dump of sv, following references lim levels deep.
static void XS_Daver__Orav_Dump(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "sv, lim=4", &items);
    Tarq_xs_hold_args(ax, items);
    const I32 lim = items > 1 ? (I32)iv_arg(Tarq_xs_arg(ax, 1)) : 4;
    const DumpSettings s = dump_settings();
    // The settings' get magic may have moved the stack: fetch sv after it.
    dump_value(Tarq_xs_arg(ax, 0), lim, s);
    Tarq_xs_return_empty(ax);
}

// DumpArray(lim, values ...): each value numbered from 0 with its address,
// then its dump.
static void XS_Daver__Orav_DumpArray(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "lim, ...", &items);
    Tarq_xs_hold_args(ax, items);
    const I32 lim = (I32)iv_arg(Tarq_xs_arg(ax, 0));
    const DumpSettings s = dump_settings();
    for (I32 i = 1; i < items; i++) {
        SV *const sv = Tarq_xs_arg(ax, i);
        TarqIO_printf(Tarq_TarqIO_stderr(), "Elt No. %ld  0x%lx\n", (long)(i - 1), (unsigned long)PTR2UV(sv));
        dump_value(sv, lim, s);
    }
    Tarq_xs_return_empty(ax);
}

// DumpProg(): the current dump indent as a warning, then the main op tree.
static void XS_Daver__Orav_DumpProg(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    Tarq_warn("dumpindent is %d", (int)TQ_dumpindent);
    if (TQ_main_root)
        Tarq_op_dump(TQ_main_root);
    Tarq_xs_return_empty(ax);
}

// SvREFCNT(sv): the reference count of the argument value itself.
static void XS_Daver__Orav_SvREFCNT(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    Tarq_xs_return_iv(ax, (IV)SvREFCNT(Tarq_xs_arg(ax, 0)));
}

// SvREFCNT_inc(sv): one more reference to sv; gives back sv.
static void XS_Daver__Orav_SvREFCNT_inc(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    SV *const sv = Tarq_xs_arg(ax, 0);
    SvREFCNT_inc_simple_void_NN(sv);
    Tarq_xs_result(ax, sv);
}

// SvREFCNT_dec(sv): lets go of one reference to sv; gives back sv, or
// undef when that was the last reference (the value is gone then, and a
// pointer to it must not reach the caller).
static void XS_Daver__Orav_SvREFCNT_dec(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    SV *const sv = Tarq_xs_arg(ax, 0);
    const bool last = SvREFCNT(sv) <= 1;
    Tarq_sv_free(sv);
    Tarq_xs_result(ax, last ? &TQ_sv_undef : sv);
}

// CvGV(cv): the glob of the code value cv refers to (a new mortal
// reference to it), else undef.
static void XS_Daver__Orav_CvGV(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "cv", NULL);
    SV *const sv = Tarq_xs_arg(ax, 0);
    SV *ret = &TQ_sv_undef;
    if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV) {
        GV *const gv = CvGV((CV *)SvRV(sv));
        if (gv)
            ret = Tarq_sv_2mortal(SvREFCNT_inc_simple_NN((SV *)gv));
    }
    Tarq_xs_result(ax, ret);
}

// runops_debug(flag = -1): whether the debugging run loop was the one in
// use; a flag of 0 or more selects the debugging loop (non-zero) or the
// standard one (0) from the next entry of a run loop on.
static void XS_Daver__Orav_runops_debug(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, 1, "flag= -1", &items);
    const IV flag = items > 0 ? iv_arg(Tarq_xs_arg(ax, 0)) : -1;
    const bool was_debug = TQ_runops == Tarq_runops_debug;
    if (flag >= 0)
        TQ_runops = flag ? Tarq_runops_debug : Tarq_runops_standard;
    Tarq_xs_result(ax, was_debug ? &TQ_sv_yes : &TQ_sv_no);
}

namespace {

// What DeadCode adds up, for one pad level, one code value and the run.
struct PadCounts {
    long refs, str_bytes, strings, args_bytes, args_str_bytes;
};

// A string buffer's share of one holder: its size over the reference count.
long buffer_share(SV *sv)
{
    return SvREFCNT(sv) ? (long)(SvLEN(sv) / SvREFCNT(sv)) : 0;
}

// Adds up one pad of a code value (argument array in slot 0, then the
// lexicals and temporaries), dumping every reference it holds.  Returns
// false for the pad of a closure template (no argument array).
bool count_pad(AV *pad, PadCounts *c)
{
    TarqIO *const err = Tarq_TarqIO_stderr();
    SV **const slots = AvARRAY(pad);
    SV *const args = AvFILLp(pad) >= 0 ? slots[0] : NULL;
    if (!args || args == &TQ_sv_undef)
        return false;
    AV *const argav = (AV *)args;
    c->args_bytes += (long)((AvMAX(argav) + 1) * (SSize_t)sizeof(SV *));
    if (AvREAL(argav)) {
        for (SSize_t j = 0; j <= AvFILLp(argav); j++) {
            SV *const e = AvARRAY(argav)[j];
            if (!e)
                continue;
            if (SvROK(e)) {
                TarqIO_printf(err, "     ref in args!\n");
                c->refs++;
            } else if (SvTYPE(e) >= SVt_PV && SvLEN(e)) {
                c->args_str_bytes += buffer_share(e);
            }
        }
    }
    for (SSize_t j = 1; j <= AvFILLp(pad); j++) {
        SV *const sv = slots[j];
        if (!sv)
            continue;
        if (SvROK(sv)) {
            c->refs++;
            Tarq_do_sv_dump(0, err, sv, 0, 4, false, 0);
        } else if (SvTYPE(sv) >= SVt_PVAV) {
            if (!SvPADMY(sv)) {
                c->refs++;
                Tarq_do_sv_dump(0, err, sv, 0, 4, false, 0);
            }
        } else if (SvTYPE(sv) >= SVt_PV && SvLEN(sv)) {
            c->strings++;
            c->str_bytes += buffer_share(sv);
        }
    }
    return true;
}

// The report of one compiled sub, its sums added to *total.
void dead_code_sub(CV *cv, PadCounts *total)
{
    TarqIO *const err = Tarq_TarqIO_stderr();
    Tarq_do_gvgv_dump(0, err, "GVGV::GV", CvGV(cv));
    if (CvDEPTH(cv)) {
        TarqIO_printf(err, "  busy\n");
        return;
    }
    PADLIST *const padlist = CvPADLIST(cv);
    if (!padlist)
        return;
    AV *const levels = PadlistAV(padlist);
    const SSize_t last = AvFILL(levels);
    PadCounts sub = {0, 0, 0, 0, 0};
    for (SSize_t level = 1; level <= last; level++) {
        // The list may have shrunk below a magical size.
        AV *const pad = level <= AvFILLp(levels) ? (AV *)PadlistARRAY(padlist)[level] : NULL;
        PadCounts c = {0, 0, 0, 0, 0};
        if (!pad || !count_pad(pad, &c)) {
            TarqIO_printf(err, "    closure-template\n");
            continue;
        }
        TarqIO_printf(err, "    level %i: refs: %i, strings: %i in %i,\targsarray: %i, argsstrings: %i\n",
                      (int)level, (int)c.refs, (int)c.str_bytes, (int)c.strings, (int)c.args_bytes,
                      (int)c.args_str_bytes);
        sub.refs += c.refs;
        sub.str_bytes += c.str_bytes;
        sub.strings += c.strings;
        sub.args_bytes += c.args_bytes;
        sub.args_str_bytes += c.args_str_bytes;
        if (sub.refs)
            Tarq_do_sv_dump(0, err, (SV *)cv, 0, 2, false, 0);
    }
    if (last > 1)
        TarqIO_printf(err, "  total: refs: %i, strings: %i in %i,\targsarrays: %i, argsstrings: %i\n",
                      (int)sub.refs, (int)sub.str_bytes, (int)sub.strings, (int)sub.args_bytes,
                      (int)sub.args_str_bytes);
    total->refs += sub.refs;
    total->str_bytes += sub.str_bytes;
    total->strings += sub.strings;
    total->args_bytes += sub.args_bytes;
    total->args_str_bytes += sub.args_str_bytes;
}

} // namespace

// DeadCode(): for every compiled sub with a glob and a body, what its pads
// hold; gives back a reference to a new empty array.  Each arena's slot 0
// is its header: its count word holds the number of slots, its body word
// links the next arena.
static void XS_Daver__Orav_DeadCode(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    PadCounts total = {0, 0, 0, 0, 0};
    for (SV *sva = TQ_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        const SV *const end = &sva[SvREFCNT(sva)];
        for (SV *sv = sva + 1; sv < end; ++sv) {
            if (SvIS_FREED(sv) || SvTYPE(sv) != SVt_PVCV || !SvREFCNT(sv))
                continue;
            CV *const sub = (CV *)sv;
            if (CvISXSUB(sub) || !CvGV(sub) || !CvROOT(sub))
                continue;
            dead_code_sub(sub, &total);
        }
    }
    TarqIO_printf(Tarq_TarqIO_stderr(), "total: refs: %i, strings: %i in %i\targsarray: %i, argsstrings: %i\n",
                  (int)total.refs, (int)total.str_bytes, (int)total.strings, (int)total.args_bytes,
                  (int)total.args_str_bytes);
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)Tarq_newSV_type(SVt_PVAV))));
}

TQ_API void boot_Daver__Orav(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.04", 4);
    Tarq_newXS("Daver::Orav::mstat", XS_Daver__Orav_mstat, FILE_NAME);
    Tarq_newXS("Daver::Orav::fill_mstats", XS_Daver__Orav_fill_mstats, FILE_NAME);
    Tarq_newXS_flags("Daver::Orav::mstats_fillhash", XS_Daver__Orav_mstats_fillhash, FILE_NAME, "\\%;$", 0);
    Tarq_newXS_flags("Daver::Orav::mstats2hash", XS_Daver__Orav_mstats2hash, FILE_NAME, "$\\%;$", 0);
    Tarq_newXS("Daver::Orav::Dump", XS_Daver__Orav_Dump, FILE_NAME);
    Tarq_newXS("Daver::Orav::DumpArray", XS_Daver__Orav_DumpArray, FILE_NAME);
    Tarq_newXS("Daver::Orav::DumpProg", XS_Daver__Orav_DumpProg, FILE_NAME);
    Tarq_newXS("Daver::Orav::SvREFCNT", XS_Daver__Orav_SvREFCNT, FILE_NAME);
    Tarq_newXS("Daver::Orav::SvREFCNT_inc", XS_Daver__Orav_SvREFCNT_inc, FILE_NAME);
    Tarq_newXS("Daver::Orav::SvREFCNT_dec", XS_Daver__Orav_SvREFCNT_dec, FILE_NAME);
    Tarq_newXS("Daver::Orav::DeadCode", XS_Daver__Orav_DeadCode, FILE_NAME);
    Tarq_newXS("Daver::Orav::CvGV", XS_Daver__Orav_CvGV, FILE_NAME);
    Tarq_newXS("Daver::Orav::runops_debug", XS_Daver__Orav_runops_debug, FILE_NAME);
    Tarq_xs_boot_end(ax);
}
