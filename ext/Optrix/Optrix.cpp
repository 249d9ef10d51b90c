// The compiled half of Optrix: the boot function (the methods of every
// class, the special values, the integer constants of the package and its
// EXPORT_OK list), and the package functions: the objects of the
// interpreter's roots and hooks, a few counters and switches, the op-tree
// walker, op numbers and names, the key hash and the quoting functions.
//
// The object model and its checks are objects.cpp; the op classes ops.cpp,
// the scalar value classes values.cpp, the other value classes
// aggregates.cpp.
#include "optrix.h"

#include <algorithm>
#include <stdio.h>

using namespace optrix;

namespace {

const char *const WALK_NAME = "Optrix::walkoptree";

// The object of a value (special object 0 for none), as the only result of
// a function without arguments.
void root_value(CV *cv, SV *sv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    return_sv(ax, make_sv_object(sv));
}

void root_op(CV *cv, const OP *o)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    return_sv(ax, make_op_object(o));
}

} // namespace

static void XS_Optrix_init_av(CV *cv) { root_value(cv, (SV *)TQ_initav); }
static void XS_Optrix_check_av(CV *cv) { root_value(cv, (SV *)TQ_checkav_save); }
static void XS_Optrix_unitcheck_av(CV *cv) { root_value(cv, (SV *)TQ_unitcheckav_save); }
static void XS_Optrix_begin_av(CV *cv) { root_value(cv, (SV *)TQ_beginav_save); }
static void XS_Optrix_end_av(CV *cv) { root_value(cv, (SV *)TQ_endav); }
static void XS_Optrix_inc_gv(CV *cv) { root_value(cv, (SV *)TQ_incgv); }
static void XS_Optrix_main_cv(CV *cv) { root_value(cv, (SV *)TQ_main_cv); }
static void XS_Optrix_main_root(CV *cv) { root_op(cv, TQ_main_root); }
static void XS_Optrix_main_start(CV *cv) { root_op(cv, TQ_main_start); }
static void XS_Optrix_sv_undef(CV *cv) { root_value(cv, &TQ_sv_undef); }
static void XS_Optrix_sv_yes(CV *cv) { root_value(cv, &TQ_sv_yes); }
static void XS_Optrix_sv_no(CV *cv) { root_value(cv, &TQ_sv_no); }
static void XS_Optrix_curstash(CV *cv) { root_value(cv, (SV *)TQ_curstash); }
static void XS_Optrix_defstash(CV *cv) { root_value(cv, (SV *)TQ_defstash); }
static void XS_Optrix_formfeed(CV *cv) { root_value(cv, TQ_formfeed); }
static void XS_Optrix_warnhook(CV *cv) { root_value(cv, TQ_warnhook); }
static void XS_Optrix_diehook(CV *cv) { root_value(cv, TQ_diehook); }

// comppadlist(): the pad list of the main program, or of the code being
// compiled before there is one.
static void XS_Optrix_comppadlist(CV *cv)
{
    CV *const owner = TQ_main_cv ? TQ_main_cv : TQ_compcv;
    root_value(cv, owner ? (SV *)CvPADLIST(owner) : nullptr);
}

static void XS_Optrix_amagic_generation(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    return_iv(ax, (IV)TQ_amagic_generation);
}

static void XS_Optrix_sub_generation(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    return_iv(ax, (IV)TQ_sub_generation);
}

static void XS_Optrix_dowarn(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    return_uv(ax, (UV)TQ_dowarn);
}

namespace {

// One visit of walkoptree: calls the method on the shared reference in a
// scope of its own, so that the temporaries of each call go with it.
void walk_call(SV *opsv, const char *method)
{
    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    XPUSHs(opsv);
    PUTBACK;
    Tarq_call_method(method, G_DISCARD);
    FREETMPS;
    LEAVE;
}

// The pending ops of a walk live in the buffer of a mortal value, so that a
// method dying out of the walk leaves nothing behind.  Each op pushed is
// remembered, so that the op-free hook tells when a method frees it.
struct OpStack {
    SV *buf;
    STRLEN n;

    OP **slots() { return (OP **)SvPVX(buf); }
    void push(OP *o)
    {
        SvGROW(buf, (n + 1) * sizeof(OP *));
        slots()[n++] = o;
        if (o)
            remember_op(o);
    }
    OP *pop() { return slots()[--n]; }
};

} // namespace

// walkoptree(opsv, method): calls the method on the object of every op of
// the tree below opsv, in tree order: an op, then its kids from first to
// last (each subtree complete before the next), then a substitution's
// replacement tree.  Every op of one walk is shown through one shared
// reference.  The walk keeps its own stack of pending ops instead of
// recursing, so a deep tree cannot exhaust the C stack; an op freed by a
// method before its turn stops the walk with an error.
static void XS_Optrix_walkoptree(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "opsv, method", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *const method_sv = Tarq_sv_mortalcopy(Tarq_xs_arg(ax, 1));
    const char *const method = SvPV_nolen(method_sv);
    SV *const arg = Tarq_xs_arg(ax, 0);
    if (!SvROK(arg))
        Tarq_croak("opsv is not a reference");
    OP *const root = check_op(arg, WALK_NAME, "opsv", OPm_ANY, true);
    SV *const opsv = Tarq_sv_mortalcopy(arg);

    OpStack pending{Tarq_sv_2mortal(Tarq_newSV(8 * sizeof(OP *))), 0};
    pending.push(root);
    bool first = true;
    while (pending.n) {
        OP *const o = pending.pop();
        if (!first) {
            if (!op_is_live(o))
                Tarq_croak("%s: an op of the tree was freed during the walk", WALK_NAME);
            set_op_object(opsv, o);
        }
        first = false;
        if (!SvROK(opsv))
            Tarq_croak("opsv is not a reference");
        if (walkoptree_debug_flag)
            walk_call(opsv, "walkoptree_debug");
        walk_call(opsv, method);
        if (!o)
            continue;
        if (!op_is_live(o))
            Tarq_croak("%s: an op of the tree was freed during the walk", WALK_NAME);
        // Pushed in reverse: the replacement tree last, the first kid on top.
        const int cls = cc_opclass(o);
        if (cls == OPc_PMOP && o->type != OP_PUSHRE && cPMOPx(o)->pmreplrootu.pmreplroot)
            pending.push(cPMOPx(o)->pmreplrootu.pmreplroot);
        if ((o->flags & OPf_KIDS) && (OPm_UNOP & OPm(cls))) {
            const STRLEN mark = pending.n;
            for (OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling)
                pending.push(kid);
            std::reverse(pending.slots() + mark, pending.slots() + pending.n);
        }
    }
    Tarq_xs_return_empty(ax);
}

// walkoptree_debug([flag]): the flag's previous value; a true first
// argument sets it (nothing clears it).
static void XS_Optrix_walkoptree_debug(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, "", &items);
    Tarq_xs_hold_args(ax, items);
    const IV old = walkoptree_debug_flag;
    if (items > 0 && SvTRUE(Tarq_xs_arg(ax, 0)))
        walkoptree_debug_flag = 1;
    return_iv(ax, old);
}

// address(sv): the address of the argument's own scalar.
static void XS_Optrix_address(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    return_iv(ax, PTR2IV(Tarq_xs_arg(ax, 0)));
}

static void XS_Optrix_svref_2object(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    SV *const sv = Tarq_xs_arg(ax, 0);
    if (!SvROK(sv))
        Tarq_croak("argument is not a reference");
    return_sv(ax, make_sv_object(SvRV(sv)));
}

// opnumber(name): the op number of a name, with or without "pp_"; -1 for
// a name no op has.
static void XS_Optrix_opnumber(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "name", NULL);
    STRLEN len;
    const char *name = SvPV(Tarq_xs_arg(ax, 0), len);
    if (len >= 3 && !memcmp(name, "pp_", 3)) {
        name += 3;
        len -= 3;
    }
    IV num = -1;
    for (int i = 0; i < TQ_maxo; i++) {
        if (strlen(TQ_op_name[i]) == len && !memcmp(TQ_op_name[i], name, len)) {
            num = i;
            break;
        }
    }
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSViv(num)));
}

static void XS_Optrix_ppname(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "opnum", NULL);
    SV *const arg = Tarq_xs_arg(ax, 0);
    const IV num = SvIOK(arg) ? SvIVX(arg) : Tarq_sv_2iv_flags(arg, SV_GMAGIC);
    SV *const r = Tarq_sv_newmortal();
    if (num >= 0 && num < TQ_maxo)
        Tarq_sv_setpvf(r, "pp_%s", TQ_op_name[num]);
    return_sv(ax, r);
}

// hash(sv): the interpreter's key hash of the bytes, as hexadecimal text.
static void XS_Optrix_hash(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    STRLEN len;
    const char *const s = SvPV(Tarq_xs_arg(ax, 0), len);
    const U32 h = Tarq_hash_oaat(TQ_hash_seed, s, len);
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSVpvf("0x%lx", (unsigned long)h)));
}

// cast_I32(i): the integer cut to 32 bits and sign-extended.
static void XS_Optrix_cast_I32(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "i", NULL);
    SV *const arg = Tarq_xs_arg(ax, 0);
    const IV iv = SvIOK(arg) ? SvIVX(arg) : Tarq_sv_2iv_flags(arg, SV_GMAGIC);
    return_iv(ax, (IV)(I32)(U32)(UV)iv);
}

static void XS_Optrix_minus_c(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    TQ_minus_c = 1;
    Tarq_xs_return_empty(ax);
}

static void XS_Optrix_save_BEGINs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    TQ_savebegin = 1;
    Tarq_xs_return_empty(ax);
}

namespace {

void cat_char(SV *out, char c)
{
    Tarq_sv_catpvn_flags(out, &c, 1, 0);
}

// The double-quoted literal of a value: C's (cstyle) or the language's.
// Returns a new mortal.
SV *quote_string(SV *sv, bool cstyle)
{
    SvGETMAGIC(sv);
    SV *const out = Tarq_sv_newmortal();
    if (!SvOK(sv)) {
        Tarq_sv_setpvn(out, "0", 1);
        return out;
    }
    Tarq_sv_setpvn(out, "\"", 1);
    STRLEN len;
    const char *s = SvPV_nomg_const(sv, len);
    if (!cstyle && SvUTF8(sv)) {
        // The characters as the interpreter shows them, with the
        // interpolating characters escaped and every backslash that does
        // not start one of the display's escapes doubled.
        SV *const shown = Tarq_sv_newmortal();
        Tarq_sv_uni_display(shown, sv, 8 * len, 3);
        const char *p = SvPVX_const(shown);
        const char *const end = p + SvCUR(shown);
        for (; p < end; p++) {
            const char c = *p;
            if (c == '"' || c == '$' || c == '@') {
                cat_char(out, '\\');
                cat_char(out, c);
            } else if (c == '\\') {
                if (p + 1 < end && strchr("nrftax\\", p[1])) {
                    cat_char(out, '\\');
                    cat_char(out, *++p);
                } else {
                    Tarq_sv_catpvn_flags(out, "\\\\", 2, 0);
                }
            } else {
                cat_char(out, c);
            }
        }
    } else {
        for (STRLEN i = 0; i < len; i++) {
            const U8 c = (U8)s[i];
            char buf[8];
            if (c == '"' || c == '\\') {
                cat_char(out, '\\');
                cat_char(out, (char)c);
            } else if (cstyle && c == '?' && len - i >= 3 && s[i + 1] == '?') {
                // No trigraph may form.
                Tarq_sv_catpvn_flags(out, "\\077", 4, 0);
            } else if (!cstyle && (c == '$' || c == '@')) {
                cat_char(out, '\\');
                cat_char(out, (char)c);
            } else if (c >= ' ' && c <= '~') {
                cat_char(out, (char)c);
            } else if (c == '\n') {
                Tarq_sv_catpvn_flags(out, "\\n", 2, 0);
            } else if (c == '\r') {
                Tarq_sv_catpvn_flags(out, "\\r", 2, 0);
            } else if (c == '\t') {
                Tarq_sv_catpvn_flags(out, "\\t", 2, 0);
            } else if (c == '\a') {
                Tarq_sv_catpvn_flags(out, "\\a", 2, 0);
            } else if (c == '\b') {
                Tarq_sv_catpvn_flags(out, "\\b", 2, 0);
            } else if (c == '\f') {
                Tarq_sv_catpvn_flags(out, "\\f", 2, 0);
            } else if (cstyle && c == '\v') {
                Tarq_sv_catpvn_flags(out, "\\v", 2, 0);
            } else {
                snprintf(buf, sizeof buf, "\\%03o", (unsigned)c);
                Tarq_sv_catpvn_flags(out, buf, 4, 0);
            }
        }
    }
    cat_char(out, '"');
    return out;
}

} // namespace

static void XS_Optrix_cstring(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    return_sv(ax, quote_string(Tarq_xs_arg(ax, 0), true));
}

static void XS_Optrix_tarqstring(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    return_sv(ax, quote_string(Tarq_xs_arg(ax, 0), false));
}

// cchar(sv): the first byte as a single-quoted C character literal.
static void XS_Optrix_cchar(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    const U8 c = (U8)*SvPV_nolen_const(Tarq_xs_arg(ax, 0));
    static const char escapes[] = "abtnvfr"; // bytes 7 to 13
    char buf[8];
    if (c >= 7 && c <= 13)
        snprintf(buf, sizeof buf, "'\\%c'", escapes[c - 7]);
    else if (c == '\'' || c == '\\')
        snprintf(buf, sizeof buf, "'\\%c'", (char)c);
    else if (c >= ' ' && c <= '~')
        snprintf(buf, sizeof buf, "'%c'", (char)c);
    else
        snprintf(buf, sizeof buf, "'\\%03o'", (unsigned)c);
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSVpv(buf, 0)));
}

static void XS_Optrix_threadsv_names(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    Tarq_xs_return_empty(ax);
}

namespace {

const Method package_functions[] = {
    {"Optrix::init_av", XS_Optrix_init_av},
    {"Optrix::check_av", XS_Optrix_check_av},
    {"Optrix::unitcheck_av", XS_Optrix_unitcheck_av},
    {"Optrix::begin_av", XS_Optrix_begin_av},
    {"Optrix::end_av", XS_Optrix_end_av},
    {"Optrix::inc_gv", XS_Optrix_inc_gv},
    {"Optrix::main_cv", XS_Optrix_main_cv},
    {"Optrix::main_root", XS_Optrix_main_root},
    {"Optrix::main_start", XS_Optrix_main_start},
    {"Optrix::amagic_generation", XS_Optrix_amagic_generation},
    {"Optrix::sub_generation", XS_Optrix_sub_generation},
    {"Optrix::comppadlist", XS_Optrix_comppadlist},
    {"Optrix::sv_undef", XS_Optrix_sv_undef},
    {"Optrix::sv_yes", XS_Optrix_sv_yes},
    {"Optrix::sv_no", XS_Optrix_sv_no},
    {"Optrix::curstash", XS_Optrix_curstash},
    {"Optrix::defstash", XS_Optrix_defstash},
    {"Optrix::dowarn", XS_Optrix_dowarn},
    {"Optrix::formfeed", XS_Optrix_formfeed},
    {"Optrix::warnhook", XS_Optrix_warnhook},
    {"Optrix::diehook", XS_Optrix_diehook},
    {"Optrix::walkoptree", XS_Optrix_walkoptree},
    {"Optrix::walkoptree_debug", XS_Optrix_walkoptree_debug},
    {"Optrix::address", XS_Optrix_address},
    {"Optrix::svref_2object", XS_Optrix_svref_2object},
    {"Optrix::opnumber", XS_Optrix_opnumber},
    {"Optrix::ppname", XS_Optrix_ppname},
    {"Optrix::hash", XS_Optrix_hash},
    {"Optrix::cast_I32", XS_Optrix_cast_I32},
    {"Optrix::minus_c", XS_Optrix_minus_c},
    {"Optrix::save_BEGINs", XS_Optrix_save_BEGINs},
    {"Optrix::cstring", XS_Optrix_cstring},
    {"Optrix::tarqstring", XS_Optrix_tarqstring},
    {"Optrix::cchar", XS_Optrix_cchar},
    {"Optrix::threadsv_names", XS_Optrix_threadsv_names},
};
static_assert(sizeof(package_functions) / sizeof(package_functions[0]) == 35);

// The integer constants of the package, in the order they are installed
// (and listed in @Optrix::EXPORT_OK): the values of the interpreter's
// flags and codes of the same names.
struct Constant {
    const char *name;
    I32 value;
};

const Constant constants[] = {
    {"CVf_ANON", 0x80}, {"CVf_CLONE", 0x20}, {"CVf_CLONED", 0x40}, {"CVf_CONST", 0x400}, {"CVf_LVALUE", 4},
    {"CVf_METHOD", 1}, {"CVf_NODEBUG", 0x200}, {"CVf_UNIQUE", 0x100}, {"CVf_WEAKOUTSIDE", 0x10},
    {"GVf_IMPORTED_AV", 0x20}, {"GVf_IMPORTED_CV", 0x80}, {"GVf_IMPORTED_HV", 0x40}, {"GVf_IMPORTED_SV", 0x10},
    {"HEf_SVKEY", -2}, {"SVTYPEMASK", 0xff}, {"SVf_FAKE", 0x1000000}, {"SVf_IOK", 0x100},
    {"SVf_IVisUV", I32_MIN}, {"SVf_NOK", 0x200}, {"SVf_POK", 0x400}, {"SVf_READONLY", 0x8000000},
    {"SVf_ROK", 0x800}, {"SVp_IOK", 0x1000}, {"SVp_NOK", 0x2000}, {"SVp_POK", 0x4000}, {"SVpad_OUR", 0x40000},
    {"SVs_RMG", 0x800000}, {"SVs_SMG", 0x400000}, {"SVt_PVGV", 9}, {"SVt_PVHV", 12}, {"PAD_FAKELEX_ANON", 1},
    {"PAD_FAKELEX_MULTI", 2}, {"CVf_ISXSUB", 0x800}, {"OPf_WANT", 3}, {"OPf_WANT_VOID", 1},
    {"OPf_WANT_SCALAR", 2}, {"OPf_WANT_LIST", 3}, {"OPf_KIDS", 4}, {"OPf_PARENS", 8}, {"OPf_REF", 0x10},
    {"OPf_MOD", 0x20}, {"OPf_STACKED", 0x40}, {"OPf_SPECIAL", 0x80}, {"OPpLVAL_INTRO", 0x80},
    {"OPpREFCOUNTED", 0x40}, {"OPpASSIGN_COMMON", 0x40}, {"OPpASSIGN_BACKWARDS", 0x40},
    {"OPpASSIGN_CV_TO_GV", 0x80}, {"OPpRUNTIME", 0x40}, {"OPpTRANS_FROM_UTF", 1}, {"OPpTRANS_TO_UTF", 2},
    {"OPpTRANS_IDENTICAL", 4}, {"OPpTRANS_SQUASH", 8}, {"OPpTRANS_COMPLEMENT", 0x20}, {"OPpTRANS_GROWS", 0x40},
    {"OPpTRANS_DELETE", 0x80}, {"OPpREPEAT_DOLIST", 0x40}, {"OPpDEREF", 0x60}, {"OPpDEREF_AV", 0x20},
    {"OPpDEREF_HV", 0x40}, {"OPpDEREF_SV", 0x60}, {"OPpENTERSUB_DB", 0x10}, {"OPpENTERSUB_HASTARG", 0x20},
    {"OPpENTERSUB_NOMOD", 0x40}, {"OPpENTERSUB_AMPER", 8}, {"OPpENTERSUB_NOPAREN", 0x80},
    {"OPpENTERSUB_INARGS", 4}, {"OPpEARLY_CV", 0x20}, {"OPpLVAL_DEFER", 0x10}, {"OPpOUR_INTRO", 0x10},
    {"OPpMAYBE_LVSUB", 8}, {"OPpPAD_STATE", 0x10}, {"OPpDONT_INIT_GV", 4}, {"OPpMAY_RETURN_CONSTANT", 1},
    {"OPpTARGET_MY", 0x10}, {"OPpITER_REVERSED", 4}, {"OPpITER_DEF", 8}, {"OPpCONST_NOVER", 2},
    {"OPpCONST_SHORTCIRCUIT", 4}, {"OPpCONST_STRICT", 8}, {"OPpCONST_ENTERED", 0x10}, {"OPpCONST_ARYBASE", 0x20},
    {"OPpCONST_BARE", 0x40}, {"OPpCONST_WARNING", 0x80}, {"OPpFLIP_LINENUM", 0x40}, {"OPpLIST_GUESSED", 0x40},
    {"OPpSLICE", 0x40}, {"OPpEXISTS_SUB", 0x40}, {"OPpSORT_NUMERIC", 1}, {"OPpSORT_INTEGER", 2},
    {"OPpSORT_REVERSE", 4}, {"OPpSORT_INPLACE", 8}, {"OPpSORT_DESCEND", 0x10}, {"OPpSORT_QSORT", 0x20},
    {"OPpSORT_STABLE", 0x40}, {"OPpREVERSE_INPLACE", 8}, {"OPpOPEN_IN_RAW", 0x10}, {"OPpOPEN_IN_CRLF", 0x20},
    {"OPpOPEN_OUT_RAW", 0x40}, {"OPpOPEN_OUT_CRLF", 0x80}, {"OPpHUSH_VMSISH", 0x40}, {"OPpEXIT_VMSISH", 0x80},
    {"OPpFT_ACCESS", 2}, {"OPpFT_STACKED", 4}, {"OPpGREP_LEX", 2}, {"OPpEVAL_HAS_HH", 2}, {"PMf_RETAINT", 0x40},
    {"PMf_ONCE", 0x80}, {"PMf_UNUSED", 0x100}, {"PMf_MAYBE_CONST", 0x200}, {"PMf_USED", 0x400},
    {"PMf_CONST", 0x800}, {"PMf_KEEP", 0x1000}, {"PMf_GLOBAL", 0x2000}, {"PMf_CONTINUE", 0x4000},
    {"PMf_EVAL", 0x8000}, {"PMf_MULTILINE", 1}, {"PMf_SINGLELINE", 2}, {"PMf_FOLD", 4}, {"PMf_EXTENDED", 8},
    {"PMf_KEEPCOPY", 0x10}, {"PMf_LOCALE", 0x20}, {"OA_MARK", 1}, {"OA_FOLDCONST", 2}, {"OA_RETSCALAR", 4},
    {"OA_TARGET", 8}, {"OA_RETINTEGER", 0x10}, {"OA_OTHERINT", 0x20}, {"OA_DANGEROUS", 0x40}, {"OA_DEFGV", 0x80},
    {"OA_TARGLEX", 0x100}, {"OCSHIFT", 9}, {"OASHIFT", 13}, {"OA_SCALAR", 1}, {"OA_LIST", 2}, {"OA_AVREF", 3},
    {"OA_HVREF", 4}, {"OA_CVREF", 5}, {"OA_FILEREF", 6}, {"OA_SCALARREF", 7}, {"OA_OPTIONAL", 8},
    {"TARQ_LOADMOD_DENY", 1}, {"TARQ_LOADMOD_NOIMPORT", 2}, {"TARQ_LOADMOD_IMPORT_OPS", 4}, {"CXt_NULL", 0},
    {"CXt_WHEN", 1}, {"CXt_BLOCK", 2}, {"CXt_GIVEN", 3}, {"CXt_LOOP_FOR", 4}, {"CXt_LOOP_PLAIN", 5},
    {"CXt_LOOP_LAZYSV", 6}, {"CXt_LOOP_LAZYIV", 7}, {"CXt_SUB", 8}, {"CXt_FORMAT", 9}, {"CXt_EVAL", 10},
    {"CXt_SUBST", 11}, {"CXp_MULTICALL", 0x10}, {"CXp_HASARGS", 0x20}, {"CXp_REAL", 0x20},
    {"CXp_TRYBLOCK", 0x40}, {"CXp_FOR_DEF", 0x10}, {"CXp_ONCE", 0x10}, {"G_SCALAR", 2}, {"G_ARRAY", 3},
    {"G_VOID", 1}, {"G_WANT", 3}, {"G_DISCARD", 4}, {"G_EVAL", 8}, {"G_NOARGS", 0x10}, {"G_KEEPERR", 0x20},
    {"G_NODEBUG", 0x40}, {"G_METHOD", 0x80}, {"G_FAKINGEVAL", 0x100}, {"EVAL_NULL", 0}, {"EVAL_INEVAL", 1},
    {"EVAL_WARNONLY", 2}, {"EVAL_KEEPERR", 4}, {"EVAL_INREQUIRE", 8}, {"TARQSI_UNDEF", 0}, {"TARQSI_MAIN", 1},
    {"TARQSI_MAGIC", 2}, {"TARQSI_SORT", 3}, {"TARQSI_SIGNAL", 4}, {"TARQSI_OVERLOAD", 5}, {"TARQSI_DESTROY", 6},
    {"TARQSI_WARNHOOK", 7}, {"TARQSI_DIEHOOK", 8}, {"TARQSI_REQUIRE", 9}, {"RXf_PMf_MULTILINE", 1},
    {"RXf_PMf_SINGLELINE", 2}, {"RXf_PMf_FOLD", 4}, {"RXf_PMf_EXTENDED", 8}, {"RXf_PMf_KEEPCOPY", 0x10},
    {"RXf_PMf_LOCALE", 0x20}, {"RXf_PMf_STD_PMMOD_SHIFT", 0}, {"RXf_ANCH_BOL", 0x100}, {"RXf_ANCH_MBOL", 0x200},
    {"RXf_ANCH_SBOL", 0x400}, {"RXf_ANCH_GPOS", 0x800}, {"RXf_GPOS_SEEN", 0x1000}, {"RXf_GPOS_FLOAT", 0x2000},
    {"RXf_LOOKBEHIND_SEEN", 0x4000}, {"RXf_EVAL_SEEN", 0x8000}, {"RXf_CANY_SEEN", 0x10000},
    {"RXf_NOSCAN", 0x20000}, {"RXf_CHECK_ALL", 0x40000}, {"RXf_MATCH_UTF8", 0x100000},
    {"RXf_USE_INTUIT_NOML", 0x200000}, {"RXf_USE_INTUIT_ML", 0x400000}, {"RXf_INTUIT_TAIL", 0x800000},
    {"RXf_SPLIT", 0x1000000}, {"RXf_COPY_DONE", 0x2000000}, {"RXf_TAINTED_SEEN", 0x4000000},
    {"RXf_TAINTED", 0x8000000}, {"RXf_START_ONLY", 0x10000000}, {"RXf_SKIPWHITE", 0x20000000},
    {"RXf_WHITE", 0x40000000}, {"RXf_NULL", I32_MIN},
};
static_assert(sizeof(constants) / sizeof(constants[0]) == 218);

void register_all(const Method *m, size_t n)
{
    for (size_t i = 0; i < n; i++)
        Tarq_newXS(m[i].name, m[i].fn, "Optrix");
}

} // namespace

TQ_API void boot_Optrix(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.23", 4);
    register_all(package_functions, sizeof(package_functions) / sizeof(package_functions[0]));
    register_all(op_methods, op_methods_count);
    register_all(value_methods, value_methods_count);
    register_all(aggregate_methods, aggregate_methods_count);

    HV *const stash = Tarq_gv_stashpvn("Optrix", 6, GV_ADD);
    AV *const export_ok = Tarq_get_av("Optrix::EXPORT_OK", GV_ADD);
    objects_init();
    for (const Constant &c : constants) {
        Tarq_newCONSTSUB(stash, c.name, Tarq_newSViv(c.value));
        Tarq_av_push(export_ok, Tarq_newSVpv(c.name, 0));
    }
    Tarq_xs_boot_end(ax);
}
