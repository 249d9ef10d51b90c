// The compiled half of Opcode: op sets (one bit per op type of the
// interpreter's op table: op n is bit n & 7 of byte n >> 3), the names and
// tags that resolve to them, editing the op set of a compartment object,
// the interpreter's op mask (the op types the op constructors refuse while
// compiling; this module only ever adds to it), and the two primitives the
// compartment class runs code with.
//
// The op count comes from the generated op table, so a set is always
// OPSET_LEN bytes and the bits past the last op type stay clear.
#include "tarq/tarq.h"

#include <string.h>

namespace {

constexpr STRLEN OPSET_LEN = (TQ_maxo + 7) / 8;
// The bits of the last byte that belong to op types.
constexpr U8 LAST_BYTE_MASK = (TQ_maxo & 7) ? (U8)~(0xFF << (TQ_maxo & 7)) : (U8)0xFF;

// Op names and tags -> bit specs (an op number or an op set); made at boot
// and never freed.
HV *op_named_bits = NULL;
// The set of every op (the value of ":all").
SV *opset_all = NULL;

// A new value holding an empty set (not mortal).
SV *new_empty_opset(void)
{
    SV *const sv = Tarq_newSV(OPSET_LEN + 1);
    memset(SvPVX(sv), 0, OPSET_LEN + 1);
    SvCUR_set(sv, OPSET_LEN);
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    return sv;
}

// Whether sv is a valid op set; with fatal, an invalid one dies naming
// why ("undefined", "wrong type", "wrong size").
bool verify_opset(SV *sv, bool fatal)
{
    const char *err = NULL;
    SV *const v = SvTYPE(sv) == SVt_BIND ? SvRV(sv) : sv;
    if (!(SvFLAGS(v) & SVf_OK))
        err = "undefined";
    else if (!SvPOK(sv))
        err = "wrong type";
    else if (SvCUR(sv) != OPSET_LEN)
        err = "wrong size";
    if (err && fatal)
        Tarq_croak("Invalid opset: %s", err);
    return err == NULL;
}

// A copy of opset (checked), or a new empty set without one.
SV *new_opset(SV *old)
{
    if (!old)
        return new_empty_opset();
    verify_opset(old, true);
    SV *const sv = Tarq_newSVsv(old);
    SvFLAGS(sv) &= ~(U32)(SVf_UTF8 | SVf_IVisUV);
    return sv;
}

// The bit spec of a name or tag; without one, NULL or (fatal) a message
// chosen by the name's first character.
SV *get_op_bitspec(const char *name, STRLEN len, bool fatal)
{
    SV **const svp = Tarq_hv_fetch(op_named_bits, name, (I32)len, 0);
    if (svp && SvOK(*svp))
        return *svp;
    if (!fatal)
        return NULL;
    if (*name == ':')
        Tarq_croak("Unknown operator tag \"%s\"", name);
    if (*name == '!')
        Tarq_croak("Can't negate operators here (\"%s\")", name);
    if ((*name >= 'a' && *name <= 'z') || (*name >= 'A' && *name <= 'Z'))
        Tarq_croak("Unknown operator name \"%s\"", name);
    Tarq_croak("Unknown operator prefix \"%s\"", name);
}

// Defines tag (len 0: up to its NUL) as a read-only copy of the set.
void put_op_bitspec(const char *tag, STRLEN len, SV *set)
{
    verify_opset(set, true);
    if (!len)
        len = strlen(tag);
    SV **const svp = Tarq_hv_fetch(op_named_bits, tag, (I32)len, 1);
    if (SvOK(*svp))
        Tarq_croak("Opcode tag \"%s\" already defined", tag);
    Tarq_sv_setsv_flags(*svp, set, SV_GMAGIC);
    SvREADONLY_on(*svp);
}

// Applies a bit spec to the bitmap: sets its bits (on) or clears them.
void set_opset_bits(char *bitmap, SV *spec, bool on, const char *name)
{
    if (SvIOK(spec)) {
        const IV n = SvIVX(spec);
        if (n >= TQ_maxo || n < 0)
            Tarq_croak("panic: opcode \"%s\" value %d is invalid", name, (int)n);
        if (on)
            bitmap[n >> 3] |= (char)(1 << (n & 7));
        else
            bitmap[n >> 3] &= (char)~(1 << (n & 7));
    } else if (SvPOK(spec) && SvCUR(spec) == OPSET_LEN) {
        const char *const bits = SvPVX(spec);
        for (STRLEN i = 0; i < OPSET_LEN; i++) {
            if (on)
                bitmap[i] |= bits[i];
            else
                bitmap[i] &= (char)~bits[i];
        }
    } else {
        Tarq_croak("panic: invalid bitspec for \"%s\" (type %u)", name, (unsigned)SvTYPE(spec));
    }
}

// Applies words (sets, names, tags, each optionally "!"-negated) to the
// bitmap with the default polarity on.
void apply_words(char *bitmap, SV **words, I32 n, bool on)
{
    for (I32 i = 0; i < n; i++) {
        SV *const word = words[i];
        if (verify_opset(word, false)) {
            set_opset_bits(bitmap, word, on, "(opset)");
            continue;
        }
        STRLEN len;
        const char *name = SvPV_const(word, len);
        bool polarity = on;
        if (*name == '!') {
            polarity = !on;
            name++;
            len--;
        }
        set_opset_bits(bitmap, get_op_bitspec(name, len, true), polarity, name);
    }
}

// ORs the set into the op mask, which must exist.
void opmask_add(SV *opset)
{
    verify_opset(opset, true);
    if (!TQ_op_mask)
        Tarq_croak("Can't add to uninitialised TQ_op_mask");
    const U8 *const bits = (const U8 *)SvPVX(opset);
    int opnum = 0;
    for (STRLEN i = 0; i < OPSET_LEN; i++) {
        const U8 b = bits[i];
        if (!b) {
            opnum += 8;
            continue;
        }
        for (int j = 0; j < 8 && opnum < TQ_maxo; j++, opnum++)
            TQ_op_mask[opnum] |= (char)(b & (1 << j));
    }
}

// Makes buffer the op mask until the enclosing scope ends: a copy of the
// mask in force (or all clear) with the set added.
void opmask_addlocal(SV *opset, char *buffer)
{
    char *const orig = TQ_op_mask;
    SAVEVPTR(TQ_op_mask);
    TQ_op_mask = buffer;
    if (orig)
        memcpy(buffer, orig, TQ_maxo);
    else
        memset(buffer, 0, TQ_maxo);
    opmask_add(opset);
}

void op_names_init(void)
{
    op_named_bits = (HV *)Tarq_newSV_type(SVt_PVHV);
    const char *const *const names = Tarq_get_op_names();
    for (int i = 0; i < TQ_maxo; i++) {
        SV *const sv = Tarq_newSViv(i);
        SvREADONLY_on(sv);
        (void)Tarq_hv_store(op_named_bits, names[i], (I32)strlen(names[i]), sv, 0);
    }
    put_op_bitspec(":none", 0, Tarq_sv_2mortal(new_empty_opset()));
    opset_all = new_empty_opset();
    char *const bits = SvPVX(opset_all);
    memset(bits, 0xFF, OPSET_LEN - 1);
    bits[OPSET_LEN - 1] = (char)LAST_BYTE_MASK;
    put_op_bitspec(":all", 0, opset_all);
}

// The context the calling op wants, or (left open) that of the enclosing
// call: G_ARRAY or G_SCALAR.
I32 wanted_context(void)
{
    const U8 want = TQ_op->flags & OPf_WANT;
    if (want)
        return want == OPf_WANT_LIST ? G_ARRAY : G_SCALAR;
    return Tarq_dowantarray();
}


} // namespace

// _safe_pkg_prep(Package): the compartment's package becomes a root
// stash named "main" whose "_" is the interpreter's own glob of $_ and @_.
static void XS_Opcode__safe_pkg_prep(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "Package", NULL);
    Tarq_push_scope();
    HV *const stash = Tarq_gv_stashsv(TQ_stack_base[ax], GV_ADDWARN);
    const char *const name = HvNAME_get(stash);
    if (!name || strcmp(name, "main") != 0) {
        Tarq_hv_name_set(stash, "main", 4, 0);
        (void)Tarq_hv_store(stash, "_", 1, SvREFCNT_inc_simple_NN((SV *)TQ_defgv), 0);
    }
    Tarq_pop_scope();
    Tarq_xs_return_empty(ax);
}

// _safe_call_sv(Package, mask, codesv): runs the code with the mask added
// to the op mask, the compartment's package as the root of every name
// lookup and its own %INC, END blocks compiled inside dropped.  Errors
// stay in $@.  Returns the code's results.
static void XS_Opcode__safe_call_sv(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "Package, mask, codesv", NULL);
    Tarq_xs_hold_args(ax, 3);
    SV *const package = TQ_stack_base[ax];
    SV *const mask = TQ_stack_base[ax + 1];
    SV *const codesv = TQ_stack_base[ax + 2];
    Tarq_push_scope();

    char *const buffer = (char *)SvPVX(Tarq_sv_2mortal(Tarq_newSV(TQ_maxo)));
    opmask_addlocal(mask, buffer);

    Tarq_save_aptr(&TQ_endav);
    TQ_endav = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());

    Tarq_save_hptr(&TQ_defstash);
    TQ_defstash = Tarq_gv_stashsv(package, GV_ADDWARN);
    Tarq_save_hptr(&TQ_curstash);
    TQ_curstash = TQ_defstash;

    GV *const gv = Tarq_gv_fetchpvn_flags("main::", 6, GV_ADDWARN, SVt_PVHV);
    SvREFCNT_dec((SV *)GvHV(gv));
    GvHV(gv) = (HV *)SvREFCNT_inc_simple_NN((SV *)TQ_defstash);

    HV *const saved_inc = Tarq_save_hash(TQ_incgv);
    GvHV(TQ_incgv) = (HV *)SvREFCNT_inc_simple((SV *)GvHV(Tarq_gv_add_by_type(
        Tarq_gv_fetchpvn_flags("INC", 3, GV_ADD, SVt_PVHV), SVt_PVHV)));

    TQ_sub_generation++;
    Tarq_hv_clear(TQ_stashcache);

    // The code gets this call's three arguments, still on the stack.
    PUSHMARK(TQ_stack_base + ax - 1);
    const I32 n = Tarq_call_sv(codesv, wanted_context() | G_EVAL | G_KEEPERR);

    SvREFCNT_dec((SV *)saved_inc);
    Tarq_pop_scope();
    TQ_stack_sp = TQ_stack_base + ax + n - 1;
}

// verify_opset(opset, fatal = 0): 1 for a valid set, else 0 (or a die).
static void XS_Opcode_verify_opset(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "opset, fatal = 0", &items);
    Tarq_xs_hold_args(ax, items);
    const bool fatal = items > 1 && SvIV(TQ_stack_base[ax + 1]) != 0;
    const IV ok = verify_opset(TQ_stack_base[ax], fatal) ? 1 : 0;
    SV *const t = (TQ_op->private_ & OPpENTERSUB_HASTARG) ? PAD_SV(TQ_op->targ) : Tarq_sv_newmortal();
    Tarq_sv_setiv(t, ok);
    SvSETMAGIC(t);
    Tarq_xs_result(ax, t);
}

// invert_opset(opset): every op the set does not hold.
static void XS_Opcode_invert_opset(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "opset", NULL);
    SV *const set = Tarq_sv_2mortal(new_opset(TQ_stack_base[ax]));
    char *const bits = SvPVX(set);
    for (STRLEN i = 0; i < OPSET_LEN; i++)
        bits[i] = (char)~bits[i];
    bits[OPSET_LEN - 1] &= (char)LAST_BYTE_MASK;
    Tarq_xs_result(ax, set);
}

// opset_to_ops(opset, desc = 0): the names (or descriptions) of its ops.
static void XS_Opcode_opset_to_ops(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "opset, desc = 0", &items);
    Tarq_xs_hold_args(ax, items);
    SV *const set = TQ_stack_base[ax];
    const bool desc = items > 1 && SvIV(TQ_stack_base[ax + 1]) != 0;
    const char *const *const names = desc ? Tarq_get_op_descs() : Tarq_get_op_names();
    verify_opset(set, true);
    // The set's bytes are read before results overwrite its stack slot.
    char bits[OPSET_LEN];
    memcpy(bits, SvPVX(set), OPSET_LEN);
    SV **sp = TQ_stack_base + ax - 1;
    for (int op = 0; op < TQ_maxo; op++) {
        if (bits[op >> 3] & (1 << (op & 7))) {
            EXTEND(sp, 1);
            *++sp = Tarq_sv_2mortal(Tarq_newSVpv(names[op], 0));
        }
    }
    TQ_stack_sp = sp;
}

// opset(words...): a new set of the ops the words name.
static void XS_Opcode_opset(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    SV *const set = Tarq_sv_2mortal(new_empty_opset());
    apply_words(SvPVX(set), TQ_stack_base + ax, items, true);
    if (items == 0) {
        SV **sp = TQ_stack_base + ax - 1;
        EXTEND(sp, 1);
    }
    Tarq_xs_result(ax, set);
}

// permit_only, permit, deny_only, deny (safe, words...): edits the set a
// compartment keeps under "Mask" (a set bit denies the op).
static void XS_Opcode_permit_only(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "safe, ...", &items);
    Tarq_xs_hold_args(ax, items);
    const IV ix = CvXSUBANY(cv).any_i32;
    SV *const safe = TQ_stack_base[ax];
    if (!SvROK(safe) || !SvOBJECT(SvRV(safe)) || SvTYPE(SvRV(safe)) != SVt_PVHV)
        Tarq_croak("Not a Safe object");
    SV **const mask = Tarq_hv_fetch((HV *)SvRV(safe), "Mask", 4, 1);
    if (ix == 0 || ix == 2) {
        SV *const fresh = Tarq_sv_2mortal(ix == 0 ? new_opset(opset_all) : new_empty_opset());
        Tarq_sv_setsv_flags(*mask, fresh, 0);
    } else {
        verify_opset(*mask, true);
    }
    apply_words(SvPVX(*mask), TQ_stack_base + ax + 1, items - 1, ix >= 2);
    Tarq_xs_result(ax, &TQ_sv_yes);
}

// opdesc(words...): the descriptions of the ops the words name.
static void XS_Opcode_opdesc(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    const char *const *const descs = Tarq_get_op_descs();
    // The words move to a scratch buffer: results overwrite their slots.
    SV *const scratch = Tarq_sv_2mortal(Tarq_newSV((STRLEN)(items + 1) * sizeof(SV *)));
    SV **const words = (SV **)SvPVX(scratch);
    for (I32 i = 0; i < items; i++)
        words[i] = TQ_stack_base[ax + i];
    SV **sp = TQ_stack_base + ax - 1;
    for (I32 i = 0; i < items; i++) {
        STRLEN len;
        const char *const name = SvPV_const(words[i], len);
        SV *const spec = get_op_bitspec(name, len, true);
        if (SvIOK(spec)) {
            const IV n = SvIVX(spec);
            if (n < 0 || n >= TQ_maxo)
                Tarq_croak("panic: opcode %d (%s) out of range", (int)n, name);
            EXTEND(sp, 1);
            *++sp = Tarq_sv_2mortal(Tarq_newSVpv(descs[n], 0));
        } else if (SvPOK(spec) && SvCUR(spec) == OPSET_LEN) {
            const char *const bits = SvPVX(spec);
            for (int op = 0; op < TQ_maxo; op++) {
                if (bits[op >> 3] & (1 << (op & 7))) {
                    EXTEND(sp, 1);
                    *++sp = Tarq_sv_2mortal(Tarq_newSVpv(descs[op], 0));
                }
            }
        } else {
            Tarq_croak("panic: invalid bitspec for \"%s\" (type %u)", name, (unsigned)SvTYPE(spec));
        }
    }
    TQ_stack_sp = sp;
}

// define_optag(optag, mask).
static void XS_Opcode_define_optag(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "optagsv, mask", NULL);
    Tarq_xs_hold_args(ax, 2);
    STRLEN len;
    const char *const tag = SvPV_const(TQ_stack_base[ax], len);
    put_op_bitspec(tag, len, TQ_stack_base[ax + 1]);
    Tarq_xs_result(ax, &TQ_sv_yes);
}

// empty_opset(), full_opset() (alias index 1).
static void XS_Opcode_empty_opset(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    SV *const set = Tarq_sv_2mortal(CvXSUBANY(cv).any_i32 ? new_opset(opset_all) : new_empty_opset());
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, 1);
    Tarq_xs_result(ax, set);
}

// opmask_add(opset): adds the set to the op mask (made when missing).
static void XS_Opcode_opmask_add(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "opset", NULL);
    if (!TQ_op_mask)
        TQ_op_mask = (char *)Tarq_safesyscalloc(TQ_maxo, 1);
    opmask_add(TQ_stack_base[ax]);
    Tarq_xs_return_empty(ax);
}

// opcodes(): the number of op types (scalar context only).
static void XS_Opcode_opcodes(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    if (wanted_context() == G_ARRAY)
        Tarq_croak("opcodes in list context not yet implemented");
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, 1);
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSViv(TQ_maxo)));
}

// opmask(): the op mask in force, as a set.
static void XS_Opcode_opmask(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    SV *const set = Tarq_sv_2mortal(new_empty_opset());
    if (TQ_op_mask) {
        char *const bits = SvPVX(set);
        for (int op = 0; op < TQ_maxo; op++)
            if (TQ_op_mask[op])
                bits[op >> 3] |= (char)(1 << (op & 7));
    }
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, 1);
    Tarq_xs_result(ax, set);
}

namespace {

constexpr Tarq_xs_fn FUNCTIONS[] = {
    {"Opcode::_safe_pkg_prep", XS_Opcode__safe_pkg_prep, "$", 0},
    {"Opcode::_safe_call_sv", XS_Opcode__safe_call_sv, "$$$", 0},
    {"Opcode::verify_opset", XS_Opcode_verify_opset, "$;$", 0},
    {"Opcode::invert_opset", XS_Opcode_invert_opset, "$", 0},
    {"Opcode::opset_to_ops", XS_Opcode_opset_to_ops, "$;$", 0},
    {"Opcode::opset", XS_Opcode_opset, ";@", 0},
    {"Opcode::permit_only", XS_Opcode_permit_only, "$;@", 0},
    {"Opcode::deny", XS_Opcode_permit_only, "$;@", 3},
    {"Opcode::deny_only", XS_Opcode_permit_only, "$;@", 2},
    {"Opcode::permit", XS_Opcode_permit_only, "$;@", 1},
    {"Opcode::opdesc", XS_Opcode_opdesc, ";@", 0},
    {"Opcode::define_optag", XS_Opcode_define_optag, "$$", 0},
    {"Opcode::empty_opset", XS_Opcode_empty_opset, "", 0},
    {"Opcode::full_opset", XS_Opcode_empty_opset, "", 1},
    {"Opcode::opmask_add", XS_Opcode_opmask_add, "$", 0},
    {"Opcode::opcodes", XS_Opcode_opcodes, "", 0},
    {"Opcode::opmask", XS_Opcode_opmask, "", 0},
};

} // namespace

TQ_API void boot_Opcode(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.15", 4);
    Tarq_xs_boot_fns(FUNCTIONS, sizeof FUNCTIONS / sizeof FUNCTIONS[0], "Opcode");
    if (!op_named_bits)
        op_names_init();
    Tarq_xs_boot_end(ax);
}
