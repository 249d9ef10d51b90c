/* The re package's compiled functions (is_regexp, regname, regnames,
 * regnames_count, regexp_pattern) and the compiled methods of the class
 * that ties %+ and %- (FETCH, STORE, DELETE, CLEAR, EXISTS, FIRSTKEY,
 * NEXTKEY, SCALAR, flags).  All but is_regexp and regexp_pattern work on
 * the pattern of the last successful match in scope through the engine's
 * named-capture slots.  A tie object is a reference to the view flag
 * (CAPF_ONE for %+, CAPF_ALL for %-).
 *
 * Each function pops its mark, finds its arguments from its first
 * argument slot (ax) on, and leaves its results from that slot. */
#include "tarq/tarq.h"

#include <cstring>

namespace {

struct XsFrame {
    SSize_t ax;
    SSize_t items;
};

inline XsFrame S_frame(void)
{
    SV **const sp = TQ_stack_sp;
    SV **const mark = TQ_stack_base + POPMARK;
    return XsFrame{(SSize_t)(mark - TQ_stack_base) + 1, (SSize_t)(sp - mark)};
}

inline SV *&S_st(const XsFrame &f, SSize_t n) { return TQ_stack_base[f.ax + n]; }

/* Makes room for n results from the first slot and leaves them there. */
inline void S_room(const XsFrame &f, SSize_t n)
{
    if (n > f.items) {
        SV **sp = TQ_stack_base + f.ax + f.items - 1;
        EXTEND(sp, n - f.items);
    }
}

inline void S_return(const XsFrame &f, SSize_t n) { TQ_stack_sp = TQ_stack_base + f.ax + n - 1; }

inline void S_return1(const XsFrame &f, SV *sv)
{
    S_room(f, 1);
    S_st(f, 0) = sv;
    S_return(f, 1);
}

/* The pattern of the last successful match in scope, or NULL. */
inline REGEXP *S_current_rx(void) { return TQ_curpm ? TQ_curpm->pmregex : nullptr; }

/* A value the engine returned: mortal, or undef when there is none. */
inline SV *S_result(SV *ret) { return ret ? Tarq_sv_2mortal(ret) : &TQ_sv_undef; }

/* The view flag of a tie object (get magic runs on the referent). */
inline U32 S_view(SV *obj)
{
    SV *const flag = SvRV(obj);
    return (U32)Tarq_sv_2iv_flags(flag, SV_GMAGIC);
}

/* The flag word of re::regname and re::regnames: all captures when the
 * argument is given and true, else the first defined one. */
inline U32 S_all_flag(const XsFrame &f, SSize_t n)
{
    return (f.items > n && SvTRUE(S_st(f, n))) ? CAPF_ALL : CAPF_ONE;
}

} // namespace

/* ---- re ------------------------------------------------------------------ */

static void XS_re_is_regexp(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    S_return1(f, Tarq_get_re_arg(S_st(f, 0)) ? &TQ_sv_yes : &TQ_sv_no);
}

static void XS_re_regnames_count(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 0)
        Tarq_croak_xs_usage(cv, "");
    REGEXP *const rx = S_current_rx();
    if (!rx) {
        S_return1(f, &TQ_sv_undef);
        return;
    }
    SV *const ret = RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, CAPF_NAMES_COUNT);
    S_return1(f, S_result(ret));
}

static void XS_re_regname(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1 || f.items > 2)
        Tarq_croak_xs_usage(cv, "name[, all ]");
    REGEXP *const rx = S_current_rx();
    if (!rx) {
        S_return1(f, &TQ_sv_undef);
        return;
    }
    const U32 flags = S_all_flag(f, 1);
    SV *const ret = RX_ENGINE(rx)->named_buff(rx, S_st(f, 0), nullptr, flags | CAPF_REGNAME | CAPF_FETCH);
    S_return1(f, S_result(ret));
}

static void XS_re_regnames(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items > 1)
        Tarq_croak_xs_usage(cv, "[all]");
    REGEXP *const rx = S_current_rx();
    if (!rx) {
        S_return1(f, &TQ_sv_undef);
        return;
    }
    const U32 flags = S_all_flag(f, 0);
    SV *const ret = RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, flags | CAPF_NAMES);
    if (!ret) {
        S_return1(f, &TQ_sv_undef);
        return;
    }
    /* The reference dies with the statement even if a hole croaks. */
    Tarq_sv_2mortal(ret);
    AV *const av = (AV *)SvRV(ret);
    const SSize_t n = AvFILLp(av) + 1;
    S_room(f, n);
    for (SSize_t i = 0; i < n; i++) {
        SV *const elem = AvARRAY(av)[i];
        if (!elem)
            Tarq_croak("NULL array element in re::regnames()");
        S_st(f, i) = Tarq_sv_2mortal(SvREFCNT_inc(elem));
    }
    S_return(f, n);
}

static void XS_re_regexp_pattern(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    REGEXP *const rx = Tarq_get_re_arg(S_st(f, 0));
    const bool list = OP_GIMME(TQ_op, Tarq_block_gimme()) == G_ARRAY;
    if (!rx) {
        S_return1(f, list ? &TQ_sv_undef : &TQ_sv_no);
        return;
    }
    if (!list) {
        S_return1(f, Tarq_sv_mortalcopy((SV *)rx));
        return;
    }
    static const char letters[] = "msixp";
    char mods[sizeof letters];
    STRLEN nmods = 0;
    const U32 extflags = RX_EXTFLAGS(rx);
    for (unsigned i = 0; letters[i]; i++)
        if (extflags & (1u << i))
            mods[nmods++] = letters[i];
    SV *const pat = Tarq_newSVpvn_flags(RX_PRECOMP(rx), (STRLEN)RX_PRELEN(rx), SVs_TEMP | (RX_UTF8(rx) ? SVf_UTF8 : 0));
    SV *const modsv = Tarq_newSVpvn_flags(mods, nmods, SVs_TEMP);
    S_room(f, 2);
    S_st(f, 0) = pat;
    S_st(f, 1) = modsv;
    S_return(f, 2);
}

/* ---- the named-capture tie class ---------------------------------------- */

/* The steps the reading methods share: the argument count, the match in
 * scope (without one, or called on a non-object, the result is undef and
 * NULL comes back) and the view flags of the tie object. */
static REGEXP *S_named_read(CV *cv, const XsFrame &f, SSize_t items, const char *usage, U32 *flags)
{
    if (f.items != items)
        Tarq_croak_xs_usage(cv, usage);
    REGEXP *const rx = S_current_rx();
    if (!rx || !SvROK(S_st(f, 0))) {
        S_return1(f, &TQ_sv_undef);
        return nullptr;
    }
    *flags = S_view(S_st(f, 0));
    return rx;
}

static void XS_named_FETCH(CV *cv)
{
    const XsFrame f = S_frame();
    U32 flags;
    REGEXP *const rx = S_named_read(cv, f, 2, "$key, $flags", &flags);
    if (!rx)
        return;
    SV *const ret = RX_ENGINE(rx)->named_buff(rx, S_st(f, 1), nullptr, flags | CAPF_FETCH);
    S_return1(f, S_result(ret));
}

static void XS_named_STORE(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 3)
        Tarq_croak_xs_usage(cv, "$key, $value, $flags");
    REGEXP *const rx = S_current_rx();
    if (!rx || !SvROK(S_st(f, 0))) {
        if (!TQ_localizing)
            Tarq_croak("%s", TQ_no_modify);
        S_return1(f, &TQ_sv_undef);
        return;
    }
    const U32 flags = S_view(S_st(f, 0));
    (void)RX_ENGINE(rx)->named_buff(rx, S_st(f, 1), S_st(f, 2), flags | CAPF_STORE);
    S_return(f, 0);
}

static void XS_named_DELETE(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 2)
        Tarq_croak_xs_usage(cv, "$key, $flags");
    REGEXP *const rx = S_current_rx();
    if (!rx || !SvROK(S_st(f, 0)))
        Tarq_croak("%s", TQ_no_modify);
    const U32 flags = S_view(S_st(f, 0));
    (void)RX_ENGINE(rx)->named_buff(rx, S_st(f, 1), nullptr, flags | CAPF_DELETE);
    S_return(f, 0);
}

static void XS_named_CLEAR(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "$flags");
    REGEXP *const rx = S_current_rx();
    if (!rx || !SvROK(S_st(f, 0)))
        Tarq_croak("%s", TQ_no_modify);
    const U32 flags = S_view(S_st(f, 0));
    (void)RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, flags | CAPF_CLEAR);
    S_return(f, 0);
}

static void XS_named_EXISTS(CV *cv)
{
    const XsFrame f = S_frame();
    U32 flags;
    REGEXP *const rx = S_named_read(cv, f, 2, "$key, $flags", &flags);
    if (!rx)
        return;
    SV *const ret = RX_ENGINE(rx)->named_buff(rx, S_st(f, 1), nullptr, flags | CAPF_EXISTS);
    S_return1(f, ret ? ret : &TQ_sv_undef);
}

static void XS_named_FIRSTKEY(CV *cv)
{
    const XsFrame f = S_frame();
    U32 flags;
    REGEXP *const rx = S_named_read(cv, f, 1, "", &flags);
    if (!rx)
        return;
    SV *const ret = RX_ENGINE(rx)->named_buff_iter(rx, nullptr, flags | CAPF_FIRSTKEY);
    S_return1(f, S_result(ret));
}

static void XS_named_NEXTKEY(CV *cv)
{
    const XsFrame f = S_frame();
    U32 flags;
    REGEXP *const rx = S_named_read(cv, f, 2, "$lastkey", &flags);
    if (!rx)
        return;
    SV *const ret = RX_ENGINE(rx)->named_buff_iter(rx, S_st(f, 1), flags | CAPF_NEXTKEY);
    S_return1(f, S_result(ret));
}

static void XS_named_SCALAR(CV *cv)
{
    const XsFrame f = S_frame();
    U32 flags;
    REGEXP *const rx = S_named_read(cv, f, 1, "", &flags);
    if (!rx)
        return;
    SV *const ret = RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, flags | CAPF_SCALAR);
    S_return1(f, S_result(ret));
}

static void XS_named_flags(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 0)
        Tarq_croak_xs_usage(cv, "");
    S_room(f, 2);
    S_st(f, 0) = Tarq_sv_2mortal(Tarq_newSVuv(CAPF_ONE));
    S_st(f, 1) = Tarq_sv_2mortal(Tarq_newSVuv(CAPF_ALL));
    S_return(f, 2);
}

/* ---- registration ------------------------------------------------------- */

void Tarq_boot_core_re(void)
{
    static const char file[] = "universal";
#define TQ_NC_CLASS "Vuz::Odez::EvuzaDuvudev::"
    static const struct {
        const char *name;
        XSUB fn;
        const char *proto;
    } fns[] = {
        {"re::is_regexp", XS_re_is_regexp, nullptr},
        {"re::regname", XS_re_regname, ";$$"},
        {"re::regnames", XS_re_regnames, ";$"},
        {"re::regnames_count", XS_re_regnames_count, nullptr},
        {"re::regexp_pattern", XS_re_regexp_pattern, nullptr},
        {TQ_NC_CLASS "FETCH", XS_named_FETCH, nullptr},
        {TQ_NC_CLASS "STORE", XS_named_STORE, nullptr},
        {TQ_NC_CLASS "DELETE", XS_named_DELETE, nullptr},
        {TQ_NC_CLASS "CLEAR", XS_named_CLEAR, nullptr},
        {TQ_NC_CLASS "EXISTS", XS_named_EXISTS, nullptr},
        {TQ_NC_CLASS "FIRSTKEY", XS_named_FIRSTKEY, nullptr},
        {TQ_NC_CLASS "NEXTKEY", XS_named_NEXTKEY, nullptr},
        {TQ_NC_CLASS "SCALAR", XS_named_SCALAR, nullptr},
        {TQ_NC_CLASS "flags", XS_named_flags, nullptr},
    };
#undef TQ_NC_CLASS
    for (const auto &e : fns) {
        if (e.proto)
            (void)Tarq_newXS_flags(e.name, e.fn, file, e.proto, 0);
        else
            (void)Tarq_newXS(e.name, e.fn, file);
    }
}
