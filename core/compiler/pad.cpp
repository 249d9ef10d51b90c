/* Lexical pads and closures.
 *
 * Every code value written in the language keeps its lexical names and,
 * per recursion depth, their values together with its ops' targets in a
 * pad list (see tarq/pad.h).  While a sub is compiled, names are declared
 * pending, introduced at the next statement boundary (so `my $x = $x`
 * reads the outer $x) and retired when their block ends; each name's
 * visibility is the range of statement sequence numbers (LOW, HIGH].
 * A name used inside a nested sub is resolved once, at compile time: the
 * search walks outward through OUTSIDE and leaves a capture ("fake") entry
 * in every sub between the user and the owner.  Anonymous subs and formats
 * bind their captures when an instance is made (Tarq_cv_clone); named subs
 * bind them at once.
 *
 * Temporaries: a slot is taken only when its value carries neither
 * SVs_PADTMP nor SVs_PADMY, so two live ops never share a target. */
#include "op.h"

#include <cstring>

#include "pending.h"
#include "scope_inline.h"

CV *TQ_compcv = nullptr;
AV *TQ_comppad = nullptr;
SV **TQ_curpad = nullptr;
AV *TQ_comppad_name = nullptr;
I32 TQ_padix = 0;
I32 TQ_padix_floor = 0;
I32 TQ_comppad_name_fill = 0;
I32 TQ_comppad_name_floor = 0;
I32 TQ_min_intro_pending = 0;
I32 TQ_max_intro_pending = 0;
bool TQ_pad_reset_pending = false;
bool TQ_cv_has_eval = false;
bool TQ_cv_has_inner = false;
U32 TQ_cop_seqmax = 0;

/* ------------------------------------------------------------------ */
/* Small helpers */

static inline bool S_is_name(const SV *sv)
{
    return sv && sv != &TQ_sv_undef;
}

static inline bool S_name_eq(const SV *namesv, const char *name, STRLEN len)
{
    return SvCUR(namesv) == len && memcmp(SvPVX(namesv), name, len) == 0;
}

static inline bool S_is_immortal(const SV *sv)
{
    return sv == &TQ_sv_undef || sv == &TQ_sv_yes || sv == &TQ_sv_no || sv == &TQ_sv_placeholder;
}

/* A new empty variable for a name of this sigil: array, hash or scalar.
 * Returns a new reference. */
static SV *S_new_var(char sigil)
{
    if (sigil == '@')
        return Tarq_newSV_type(SVt_PVAV);
    if (sigil == '%')
        return Tarq_newSV_type(SVt_PVHV);
    return Tarq_newSV(0);
}

/* A new `@_` for a pad: room for one element, not owning its elements
 * until it is changed. */
static AV *S_new_args_av(void)
{
    AV *av = (AV *)Tarq_newSV_type(SVt_PVAV);
    Tarq_av_extend(av, 0);
    AvREIFY_only(av);
    return av;
}

/* The pad at a depth of a pad list. */
static inline AV *S_pad_at(PADLIST *padlist, I32 depth)
{
    return (AV *)PadlistARRAY(padlist)[depth];
}

/* Stores sv into slot ix of a pad's element array directly, releasing a
 * previous non-immortal occupant. */
static void S_pad_put(SV **pad, PADOFFSET ix, SV *sv)
{
    SV *old = pad[ix];
    pad[ix] = sv;
    if (old && !S_is_immortal(old))
        SvREFCNT_dec(old);
}

/* ------------------------------------------------------------------ */
/* Making pad lists and slots */

/* Makes a new pad list and makes it the compiling one.  Returns the pad
 * list (the caller stores it in its code value). */
PADLIST *Tarq_pad_new(int flags)
{
    if (flags & padnew_SAVE) {
        Tarq_save_pushptr(TQ_comppad, SAVEt_COMPPAD);
        Tarq_save_sptr((SV **)&TQ_comppad_name);
        if (!(flags & padnew_CLONE)) {
            Tarq_save_I32(&TQ_padix);
            Tarq_save_I32(&TQ_comppad_name_fill);
            Tarq_save_I32(&TQ_min_intro_pending);
            Tarq_save_I32(&TQ_max_intro_pending);
            Tarq_save_bool(&TQ_cv_has_eval);
            Tarq_save_bool(&TQ_cv_has_inner);
            if (flags & padnew_SAVESUB)
                Tarq_save_bool(&TQ_pad_reset_pending);
        }
    }

    AV *padlist = (AV *)Tarq_newSV_type(SVt_PVAV);
    AvREAL_off(padlist); /* its elements are released by Tarq_pad_undef */
    AV *padname = (AV *)Tarq_newSV_type(SVt_PVAV);
    AV *pad = (AV *)Tarq_newSV_type(SVt_PVAV);

    if (flags & padnew_CLONE)
        Tarq_av_store(pad, 0, (SV *)S_new_args_av());
    else
        Tarq_av_store(pad, 0, nullptr);

    Tarq_av_store(padlist, 0, (SV *)padname);
    Tarq_av_store(padlist, 1, (SV *)pad);

    TQ_comppad_name = padname;
    TQ_comppad = pad;
    TQ_curpad = AvARRAY(pad);

    if (!(flags & padnew_CLONE)) {
        TQ_comppad_name_fill = 0;
        TQ_min_intro_pending = 0;
        TQ_padix = 0;
        TQ_cv_has_eval = false;
        TQ_cv_has_inner = false;
    }
    return (PADLIST *)padlist;
}

/* Takes a slot of the compiling pad: a new one for a lexical, or the next
 * free temporary.  Can die ("panic: pad_alloc"). */
PADOFFSET Tarq_pad_alloc(I32 optype, U32 tmptype)
{
    (void)optype;
    if (!TQ_comppad || AvARRAY(TQ_comppad) != TQ_curpad)
        Tarq_croak("panic: pad_alloc");
    if (TQ_pad_reset_pending)
        TQ_pad_reset_pending = false;

    SV *sv;
    PADOFFSET retval;
    if (tmptype & SVs_PADMY) {
        sv = *Tarq_av_fetch(TQ_comppad, AvFILLp(TQ_comppad) + 1, 1);
        retval = (PADOFFSET)AvFILLp(TQ_comppad);
    } else {
        for (;;) {
            /* skip the slots of lexicals; names can be added while the
             * search runs, so re-read the name list each time */
            SSize_t names_fill = TQ_comppad_name ? AvFILLp(TQ_comppad_name) : -1;
            ++TQ_padix;
            if (TQ_padix <= names_fill && S_is_name(AvARRAY(TQ_comppad_name)[TQ_padix]))
                continue;
            sv = *Tarq_av_fetch(TQ_comppad, TQ_padix, 1);
            if (!(SvFLAGS(sv) & (SVs_PADTMP | SVs_PADMY)))
                break;
        }
        retval = (PADOFFSET)TQ_padix;
    }
    SvFLAGS(sv) |= tmptype;
    TQ_curpad = AvARRAY(TQ_comppad);
    return retval;
}

/* Stores a name in a new lexical slot with the given marks.  A capture
 * entry (fake) is stored without the pending bookkeeping.  Returns the
 * slot. */
static PADOFFSET S_store_name(SV *namesv, HV *typestash, HV *ourstash, bool state, bool fake)
{
    PADOFFSET offset = Tarq_pad_alloc(OP_PADSV, SVs_PADMY);

    if (typestash) {
        SvFLAGS(namesv) |= SVpad_NAME | SVpad_TYPED;
        SvSTASH_set(namesv, (HV *)SvREFCNT_inc_simple((SV *)typestash));
    }
    if (ourstash) {
        SvFLAGS(namesv) |= SVpad_NAME | SVpad_OUR;
        SvOURSTASH(namesv) = (HV *)SvREFCNT_inc_simple((SV *)ourstash);
    } else if (state) {
        SvFLAGS(namesv) |= SVpad_NAME | SVpad_STATE;
    }
    Tarq_av_store(TQ_comppad_name, offset, namesv);

    if (fake) {
        SvFAKE_on(namesv);
        TQ_PADNAME_SET(namesv, 0, 0);
    } else {
        TQ_PADNAME_SET(namesv, TQ_PAD_MAX, 0); /* pending */
        if (!TQ_min_intro_pending)
            TQ_min_intro_pending = (I32)offset;
        TQ_max_intro_pending = (I32)offset;
    }

    char sigil = SvPVX(namesv)[0];
    if (sigil == '@' || sigil == '%')
        Tarq_av_store(TQ_comppad, offset, S_new_var(sigil));
    TQ_curpad = AvARRAY(TQ_comppad);
    SvPADMY_on(TQ_curpad[offset]);
    return offset;
}

/* The keyword of the declaration being parsed, for the masking warning. */
static const char *S_declarator(bool is_our)
{
    if (is_our)
        return "our";
    return S_parser_declares_state() ? "state" : "my";
}

/* Warns about a name that masks another of the same block, and about an
 * `our` redeclared.  Only when the misc category is enabled. */
static void S_pad_check_dup(const char *text, STRLEN len, bool is_our, HV *ourstash)
{
    if (!TQ_comppad_name || AvFILLp(TQ_comppad_name) < 0 || !S_op_ckwarn(TQ_WARN_MISC))
        return;
    SV **svp = AvARRAY(TQ_comppad_name);
    I32 off = (I32)AvFILLp(TQ_comppad_name);

    for (; off > TQ_comppad_name_floor; off--) {
        SV *sv = svp[off];
        if (!S_is_name(sv) || SvFAKE(sv))
            continue;
        U32 high = COP_SEQ_RANGE_HIGH(sv);
        if ((high == TQ_PAD_MAX || high == 0) && S_name_eq(sv, text, len)) {
            if (is_our && SvPAD_OUR(sv))
                break; /* an our masking an our: the next scan reports it */
            S_op_warner(TQ_WARN_MISC, "\"%s\" variable %-p masks earlier declaration in same %s",
                        S_declarator(is_our), (void *)sv, high == TQ_PAD_MAX ? "scope" : "statement");
            --off;
            break;
        }
    }
    if (!is_our)
        return;
    for (; off > 0; off--) {
        SV *sv = svp[off];
        if (!S_is_name(sv) || SvFAKE(sv))
            continue;
        U32 high = COP_SEQ_RANGE_HIGH(sv);
        if ((high == TQ_PAD_MAX || high == 0) && TQ_PADNAME_OURSTASH(sv) == ourstash && S_name_eq(sv, text, len)) {
            S_op_warner(TQ_WARN_MISC, "\"our\" variable %-p redeclared", (void *)sv);
            if (off <= TQ_comppad_name_floor)
                S_op_warner(TQ_WARN_MISC, "\t(Did you mean \"local\" instead of \"our\"?)\n");
            break;
        }
    }
}

/* Declares a lexical name in the compiling pad (pending until the next
 * statement).  Returns its slot.  Can die (bad flags, fatal warnings). */
PADOFFSET Tarq_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash, HV *ourstash)
{
    if (flags & ~(U32)(padadd_OUR | padadd_STATE | padadd_NO_DUP_CHECK))
        Tarq_croak("panic: pad_add_name illegal flag bits 0x%lx", (unsigned long)flags);

    /* checked before the name value exists, so a fatal warning leaks
     * nothing */
    if (!(flags & padadd_NO_DUP_CHECK))
        S_pad_check_dup(name, len, (flags & padadd_OUR) != 0, ourstash);
    SV *namesv = Tarq_newSV_type((typestash || ourstash) ? SVt_PVMG : SVt_PVNV);
    Tarq_sv_setpvn(namesv, name, len);
    /* Under the utf8 pragma a name beyond ASCII is UTF-8 (for the texts
     * that show it: warnings, handle names). */
    if (TQ_hints & 0x800000)
        for (STRLEN i = 0; i < len; i++)
            if ((U8)name[i] >= 0x80) {
                SvUTF8_on(namesv);
                break;
            }
    return S_store_name(namesv, typestash, ourstash, (flags & padadd_STATE) != 0, false);
}

/* Gives an anonymous sub prototype its "&" slot; the pad takes over the
 * caller's reference to the CV.  Returns the slot. */
PADOFFSET Tarq_pad_add_anon(SV *sv, I32 op_type)
{
    SV *name = Tarq_newSV_type(SVt_PVNV);
    Tarq_sv_setpvn(name, "&", 1);
    TQ_PADNAME_SET(name, 1, U32_MAX);
    PADOFFSET ix = Tarq_pad_alloc(op_type, SVs_PADMY);
    Tarq_av_store(TQ_comppad_name, ix, name);
    Tarq_av_store(TQ_comppad, ix, sv);
    TQ_curpad = AvARRAY(TQ_comppad);
    SvPADMY_on(sv);

    /* the enclosing sub holds the prototype: the prototype must not hold
     * the enclosing sub as well */
    CV *cv = (CV *)sv;
    if (SvTYPE(sv) == SVt_PVCV && CvOUTSIDE(cv)) {
        CvWEAKOUTSIDE_on(cv);
        SvREFCNT_dec((SV *)CvOUTSIDE(cv));
    }
    return ix;
}

/* The guards shared by pad_free and pad_swipe. */
static void S_check_slot(PADOFFSET po, const char *curpad_msg, const char *po_msg)
{
    if (!TQ_comppad || AvARRAY(TQ_comppad) != TQ_curpad)
        Tarq_croak("%s", curpad_msg);
    if (!po || (SSize_t)po > AvFILLp(TQ_comppad))
        Tarq_croak("%s", po_msg);
}

/* Releases a temporary slot so that a later op can take it.  Can die
 * (misuse panics). */
void Tarq_pad_free(PADOFFSET po)
{
    if (!TQ_curpad)
        return;
    S_check_slot(po, "panic: pad_free curpad", "panic: pad_free po");
    SV *sv = TQ_curpad[po];
    if (sv && sv != &TQ_sv_undef)
        SvPADTMP_off(sv);
    if ((I32)po < TQ_padix)
        TQ_padix = (I32)po - 1;
}

/* Takes a slot's value out of the pad (constant folding keeps it),
 * leaving the immortal undef value there. */
void Tarq_pad_swipe(PADOFFSET po, bool refadjust)
{
    if (!TQ_curpad)
        return;
    S_check_slot(po, "panic: pad_swipe curpad", "panic: pad_swipe po");
    SV *sv = TQ_curpad[po];
    if (sv && !S_is_immortal(sv)) {
        SvPADTMP_off(sv);
        if (refadjust)
            SvREFCNT_dec(sv);
    }
    TQ_curpad[po] = &TQ_sv_undef;
    if ((I32)po < TQ_padix)
        TQ_padix = (I32)po - 1;
}

/* ------------------------------------------------------------------ */
/* Scopes */

/* Opens a block's name range: names declared from here on belong to it.
 * The saved values come back when the block's scope is left, before
 * Tarq_pad_leavemy retires its names. */
void Tarq_pad_block_start(int full)
{
    Tarq_save_I32(&TQ_comppad_name_floor);
    TQ_comppad_name_floor = (I32)AvFILLp(TQ_comppad_name);
    if (full)
        TQ_comppad_name_fill = TQ_comppad_name_floor;
    if (TQ_comppad_name_floor < 0)
        TQ_comppad_name_floor = 0;
    Tarq_save_I32(&TQ_min_intro_pending);
    Tarq_save_I32(&TQ_max_intro_pending);
    TQ_min_intro_pending = 0;
    Tarq_save_I32(&TQ_comppad_name_fill);
    Tarq_save_I32(&TQ_padix_floor);
    TQ_padix_floor = TQ_padix;
    TQ_pad_reset_pending = false;
}

/* Makes the pending names visible from the next statement on.  Returns
 * the sequence number of the statement being built. */
U32 Tarq_intro_my(void)
{
    if (!TQ_min_intro_pending)
        return TQ_cop_seqmax;

    SV **svp = AvARRAY(TQ_comppad_name);
    for (I32 i = TQ_min_intro_pending; i <= TQ_max_intro_pending; i++) {
        SV *sv = svp[i];
        if (S_is_name(sv) && !SvFAKE(sv) && !COP_SEQ_RANGE_HIGH(sv))
            TQ_PADNAME_SET(sv, TQ_cop_seqmax, TQ_PAD_MAX);
    }
    TQ_min_intro_pending = 0;
    TQ_comppad_name_fill = TQ_max_intro_pending;
    return TQ_cop_seqmax++;
}

/* Retires the names of the block being left.  Can die (fatal warnings). */
void Tarq_pad_leavemy(void)
{
    TQ_pad_reset_pending = false;
    SV **svp = AvARRAY(TQ_comppad_name);

    if (TQ_min_intro_pending && TQ_comppad_name_fill < TQ_min_intro_pending) {
        for (I32 off = TQ_max_intro_pending; off >= TQ_min_intro_pending; off--) {
            SV *sv = svp[off];
            if (S_is_name(sv) && !SvFAKE(sv) && S_op_ckwarn_d(TQ_WARN_INTERNAL))
                S_op_warner(TQ_WARN_INTERNAL, "%-p never introduced", (void *)sv);
        }
    }
    for (I32 off = (I32)AvFILLp(TQ_comppad_name); off > TQ_comppad_name_fill; off--) {
        SV *sv = svp[off];
        if (S_is_name(sv) && !SvFAKE(sv) && COP_SEQ_RANGE_HIGH(sv) == TQ_PAD_MAX)
            TQ_PADNAME_SET(sv, COP_SEQ_RANGE_LOW(sv), TQ_cop_seqmax);
    }
    TQ_cop_seqmax++;
}

void Tarq_cv_settle_pads(CV *cv)
{
    if (!cv || SvTYPE(cv) != SVt_PVCV || CvISXSUB(cv) || !(CvFLAGS(cv) & CVf_LIGHT_KEPT) || !CvPADLIST(cv))
        return;
    const PADOFFSET first = CvLIGHT_BOUND_FIRST(cv);
    const PADOFFSET n = CvLIGHT_BOUND_COUNT(cv);
    PADLIST *const padlist = CvPADLIST(cv);
    /* depths above the running ones: their lexicals are out of scope */
    for (I32 depth = CvDEPTH(cv) + 1; first && depth <= PadlistMAX(padlist); depth++) {
        AV *const pad = S_pad_at(padlist, depth);
        if (!pad)
            continue;
        for (PADOFFSET i = first; i < first + n && (SSize_t)i <= AvFILLp(pad); i++) {
            SV *const sv = AvARRAY(pad)[i];
            /* (a kept lexical holds a plain integer, its string or number
             * cached at most: cleared as the leave clears one) */
            if (sv && !SvPADSTALE(sv) && (SvFLAGS(sv) & SVf_OK) && S_clearsv_plain(sv))
                SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVs_PADSTALE;
        }
    }
}

/* ------------------------------------------------------------------ */
/* Lookup */

/* The capture flags a declared name gets from the sub that owns it. */
static U32 S_owner_flags(CV *cv)
{
    if (CvANON(cv))
        return FAKELEX_FROM_ANON;
    if (!CvUNIQUE(cv) && !CvCOMPILED(cv))
        return FAKELEX_MULTI_INSTANCE;
    return 0;
}

/* Finds a lexical by name in cv, searching the enclosing subs when cv
 * has none, and leaves capture entries on the way back in.  capture is
 * NULL when the caller wants no value; else it receives the value found
 * (a mortal stand-in when none can be bound).  Returns the slot in cv's
 * pad, or NOT_IN_PAD.  Can die (fatal warnings). */
static PADOFFSET S_pad_findlex(const char *name, STRLEN len, CV *cv, U32 seq, bool warn, SV **capture,
                               SV **out_name, U32 *out_flags)
{
    if (capture)
        *capture = nullptr;

    PADLIST *padlist = CvPADLIST(cv);
    if (padlist) {
        AV *nameav = PadlistNAMES(padlist);
        SV **name_svp = AvARRAY(nameav);
        I32 offset, fake_offset = 0;
        for (offset = (I32)AvFILLp(nameav); offset > 0; offset--) {
            SV *namesv = name_svp[offset];
            if (!S_is_name(namesv) || !S_name_eq(namesv, name, len))
                continue;
            if (SvFAKE(namesv))
                fake_offset = offset; /* the lowest such slot */
            else if (seq > COP_SEQ_RANGE_LOW(namesv) && seq <= COP_SEQ_RANGE_HIGH(namesv))
                break;
        }

        if (offset > 0 || fake_offset > 0) {
            if (offset > 0) {
                fake_offset = 0;
                *out_name = name_svp[offset];
                *out_flags = S_owner_flags(cv);
            } else {
                offset = fake_offset;
                *out_name = name_svp[offset];
                *out_flags = PARENT_FAKELEX_FLAGS(*out_name);
            }

            if (!capture)
                return (PADOFFSET)offset;
            if (SvPAD_OUR(*out_name))
                return (PADOFFSET)offset; /* a package variable: no value */

            bool unbound = CvCOMPILED(cv) ? (CvANON(cv) && CvCLONE(cv) && !CvCLONED(cv))
                                          : (*out_flags & FAKELEX_FROM_ANON) != 0;
            if (unbound) {
                if (warn && S_op_ckwarn(TQ_WARN_CLOSURE))
                    S_op_warner(TQ_WARN_CLOSURE, "Variable \"%s\" is not available", name);
            } else {
                bool newwarn = warn;
                if (!CvCOMPILED(cv) && (*out_flags & FAKELEX_MULTI_INSTANCE) && !SvPAD_STATE(*out_name) &&
                    warn && S_op_ckwarn(TQ_WARN_CLOSURE)) {
                    newwarn = false;
                    S_op_warner(TQ_WARN_CLOSURE, "Variable \"%s\" will not stay shared", name);
                }
                if (fake_offset && CvANON(cv) && CvCLONE(cv) && !CvCLONED(cv)) {
                    /* an uncloned prototype holds no value: look further out */
                    SV *this_name = name_svp[offset];
                    if (CvOUTSIDE(cv))
                        S_pad_findlex(name, len, CvOUTSIDE(cv), CvOUTSIDE_SEQ(cv), newwarn, capture, out_name,
                                      out_flags);
                    *out_name = this_name;
                    if (!*capture)
                        goto stand_in;
                    return (PADOFFSET)offset;
                }
                I32 depth = CvDEPTH(cv) ? CvDEPTH(cv) : 1;
                if (!CvDEPTH(cv))
                    Tarq_cv_settle_pads(cv);
                AV *pad = depth <= PadlistMAX(padlist) ? S_pad_at(padlist, depth) : nullptr;
                SV *sv = (pad && offset <= AvFILLp(pad)) ? AvARRAY(pad)[offset] : nullptr;
                if (sv && SvPADSTALE(sv) && !SvPAD_STATE(name_svp[offset])) {
                    if (S_op_ckwarn(TQ_WARN_CLOSURE))
                        S_op_warner(TQ_WARN_CLOSURE, "Variable \"%s\" is not available", name);
                    sv = nullptr;
                }
                *capture = sv;
            }
        stand_in:
            if (!*capture) {
                /* callers always get a value: an empty one stands in */
                *capture = Tarq_sv_2mortal(S_new_var(name[0]));
            }
            return (PADOFFSET)offset;
        }
    }

    /* not in this pad: try the enclosing sub */
    if (!CvOUTSIDE(cv))
        return NOT_IN_PAD;

    SV *new_capture = nullptr;
    SV **new_capturep = capture ? capture : CvLATE(cv) ? nullptr : &new_capture;
    PADOFFSET offset =
        S_pad_findlex(name, len, CvOUTSIDE(cv), CvOUTSIDE_SEQ(cv), true, new_capturep, out_name, out_flags);
    if (offset == NOT_IN_PAD)
        return NOT_IN_PAD;

    /* a finished sub gets no new entries; callers do not use the value */
    if (CvCOMPILED(cv) || !padlist)
        return 0;

    AV *const ocomppad_name = TQ_comppad_name;
    AV *const ocomppad = TQ_comppad;
    SV **const ocurpad = TQ_curpad;
    TQ_comppad_name = PadlistNAMES(padlist);
    TQ_comppad = S_pad_at(padlist, 1);
    TQ_curpad = AvARRAY(TQ_comppad);

    SV *outer = *out_name;
    SV *new_namesv = Tarq_newSV_type(SvTYPE(outer) >= SVt_PVMG ? SVt_PVMG : SVt_PVNV);
    Tarq_sv_setpvn(new_namesv, SvPVX(outer), SvCUR(outer));
    if (SvUTF8(outer))
        SvUTF8_on(new_namesv);
    PADOFFSET new_offset = S_store_name(new_namesv, SvPAD_TYPED(outer) ? SvSTASH(outer) : nullptr,
                                        TQ_PADNAME_OURSTASH(outer), SvPAD_STATE(outer), true);
    TQ_PADNAME_SET(new_namesv, 0, *out_flags);

    if (SvPAD_OUR(new_namesv)) {
        /* a package variable: nothing to bind */
    } else if (CvLATE(cv)) {
        /* bound when an instance is made: remember the outer slot */
        TQ_PADNAME_SET(new_namesv, offset, *out_flags);
        CvCLONE_on(cv);
    } else if (new_capturep && *new_capturep) {
        /* bound now: share the outer value */
        Tarq_av_store(TQ_comppad, new_offset, SvREFCNT_inc_simple(*new_capturep));
    }
    *out_name = new_namesv;
    *out_flags = PARENT_FAKELEX_FLAGS(new_namesv);

    TQ_comppad_name = ocomppad_name;
    TQ_comppad = ocomppad;
    TQ_curpad = ocomppad ? AvARRAY(ocomppad) : ocurpad;
    return new_offset;
}

/* Finds the lexical the lexer meets in the code being compiled.  Returns
 * its slot or NOT_IN_PAD.  Can die (bad flags, fatal warnings). */
PADOFFSET Tarq_pad_findmy(const char *name, STRLEN len, U32 flags)
{
    if (flags)
        Tarq_croak("panic: pad_findmy illegal flag bits 0x%lx", (unsigned long)flags);
    if (len < 2 || !TQ_compcv)
        return NOT_IN_PAD;

    SV *out_name;
    U32 out_flags;
    PADOFFSET offset = S_pad_findlex(name, len, TQ_compcv, TQ_cop_seqmax, true, nullptr, &out_name, &out_flags);
    if (offset != NOT_IN_PAD)
        return offset;

    /* an `our` may be used in its own declaring statement */
    PADLIST *padlist = CvPADLIST(TQ_compcv);
    if (!padlist)
        return NOT_IN_PAD;
    AV *nameav = PadlistNAMES(padlist);
    SV **svp = AvARRAY(nameav);
    for (I32 off = (I32)AvFILLp(nameav); off > 0; off--) {
        SV *sv = svp[off];
        if (S_is_name(sv) && !SvFAKE(sv) && SvPAD_OUR(sv) && COP_SEQ_RANGE_LOW(sv) == TQ_PAD_MAX &&
            S_name_eq(sv, name, len))
            return (PADOFFSET)off;
    }
    return NOT_IN_PAD;
}

/* The slot of a lexical $_ visible to the running statement, or
 * NOT_IN_PAD. */
PADOFFSET Tarq_find_rundefsvoffset(void)
{
    SV *out_name;
    U32 out_flags;
    CV *cv = Tarq_find_runcv(nullptr);
    if (!cv)
        return NOT_IN_PAD;
    return S_pad_findlex("$_", 2, cv, TQ_curcop->cop_seq, true, nullptr, &out_name, &out_flags);
}

/* ------------------------------------------------------------------ */
/* Finishing, cloning, recursion, freeing */

/* Finishes the compiling pad when its sub, prototype or format body is
 * complete: the name list covers every slot, a prototype keeps only its
 * nested prototypes, and a sub's unnamed values become temporaries. */
void Tarq_pad_tidy(int type)
{
    /* A string eval (or the debugger) may reach any lexical: every
     * anonymous sub it could see through must be cloned so that the
     * eval's OUTSIDE chain is right. */
    if (TQ_cv_has_eval || TQ_tarqdb) {
        for (CV *cv = TQ_compcv; cv; cv = CvOUTSIDE(cv)) {
            if (cv != TQ_compcv && CvCOMPILED(cv))
                break;
            if (CvANON(cv))
                CvCLONE_on(cv);
        }
    }

    /* the name list covers every pad slot */
    if (AvFILLp(TQ_comppad_name) < AvFILLp(TQ_comppad))
        Tarq_av_store(TQ_comppad_name, AvFILLp(TQ_comppad), nullptr);
    TQ_curpad = AvARRAY(TQ_comppad);
    SV **names = AvARRAY(TQ_comppad_name);

    if (type == padtidy_SUBCLONE) {
        /* a prototype keeps only its nested prototypes; instances get
         * fresh values when cloned */
        for (SSize_t ix = AvFILLp(TQ_comppad); ix > 0; ix--) {
            SV *sv = TQ_curpad[ix];
            if (sv && S_is_immortal(sv))
                continue;
            SV *namesv = names[ix];
            if (!(S_is_name(namesv) && SvPVX(namesv)[0] == '&')) {
                TQ_curpad[ix] = nullptr;
                SvREFCNT_dec(sv);
            }
        }
    }

    if (type == padtidy_SUB)
        Tarq_av_store(TQ_comppad, 0, (SV *)S_new_args_av());

    if (type == padtidy_SUB || type == padtidy_FORMAT) {
        TQ_curpad = AvARRAY(TQ_comppad);
        for (SSize_t ix = AvFILLp(TQ_comppad); ix > 0; ix--) {
            SV *sv = TQ_curpad[ix];
            if (!sv || S_is_immortal(sv))
                continue;
            if (!SvPADMY(sv))
                SvPADTMP_on(sv);
        }
    }
    TQ_curpad = AvARRAY(TQ_comppad);
}

/* Makes a closure instance of an anonymous sub prototype: shared ops, a
 * new pad whose captured slots are the enclosing sub's current variables.
 * Returns a new reference.  Can die. */
CV *Tarq_cv_clone(CV *proto)
{
    PADLIST *protopadlist = CvPADLIST(proto);
    AV *protopad_name = PadlistNAMES(protopadlist);
    AV *protopad = S_pad_at(protopadlist, 1);
    SV **pname = AvARRAY(protopad_name);
    SV **ppad = AvARRAY(protopad);
    SSize_t fname = AvFILLp(protopad_name);
    SSize_t fpad = AvFILLp(protopad);

    CV *outside = CvOUTSIDE(proto);
    if (outside && CvCLONE(outside) && !CvCLONED(outside))
        outside = Tarq_find_runcv(nullptr);
    AV *outpadav = nullptr;
    if (outside && CvPADLIST(outside)) {
        Tarq_cv_settle_pads(outside);
        I32 depth = CvDEPTH(outside) ? CvDEPTH(outside) : 1;
        if (depth <= PadlistMAX(CvPADLIST(outside)))
            outpadav = S_pad_at(CvPADLIST(outside), depth);
    }

    Tarq_push_scope();
    Tarq_save_sptr((SV **)&TQ_compcv);

    CV *cv = TQ_compcv = (CV *)Tarq_newSV_type(SvTYPE(proto));
    CvFLAGS(cv) = CvFLAGS(proto) & ~(CVf_CLONE | CVf_WEAKOUTSIDE);
    CvCLONED_on(cv);
    CvFILE(cv) = CvFILE(proto);
    CvGV(cv) = CvGV(proto);
    CvSTASH(cv) = CvSTASH(proto);
    Tarq_op_refcnt_lock();
    CvROOT(cv) = OpREFCNT_inc(CvROOT(proto));
    Tarq_op_refcnt_unlock();
    CvSTART(cv) = CvSTART(proto);
    CvOUTSIDE(cv) = (CV *)SvREFCNT_inc_simple((SV *)outside);
    CvOUTSIDE_SEQ(cv) = CvOUTSIDE_SEQ(proto);
    if (SvPOK(proto))
        Tarq_sv_setpvn((SV *)cv, SvPVX(proto), SvCUR(proto));

    CvPADLIST(cv) = Tarq_pad_new(padnew_CLONE | padnew_SAVE);
    Tarq_av_fill(TQ_comppad, fpad);
    for (SSize_t ix = fname; ix >= 0; ix--)
        Tarq_av_store(TQ_comppad_name, ix, SvREFCNT_inc_simple(pname[ix]));
    TQ_curpad = AvARRAY(TQ_comppad);

    for (SSize_t ix = fpad; ix > 0; ix--) {
        SV *namesv = ix <= fname ? pname[ix] : nullptr;
        SV *sv = nullptr;
        if (S_is_name(namesv)) {
            if (SvFAKE(namesv)) {
                PADOFFSET from = PARENT_PAD_INDEX(namesv);
                SV *outer = (outpadav && (SSize_t)from <= AvFILLp(outpadav)) ? AvARRAY(outpadav)[from] : nullptr;
                if (outer && (!SvPADSTALE(outer) || SvPAD_STATE(namesv))) {
                    sv = SvREFCNT_inc_simple(outer);
                } else if (S_op_ckwarn(TQ_WARN_CLOSURE)) {
                    S_op_warner(TQ_WARN_CLOSURE, "Variable \"%s\" is not available", SvPVX(namesv));
                }
            }
            if (!sv) {
                char sigil = SvPVX(namesv)[0];
                if (sigil == '&')
                    sv = SvREFCNT_inc_simple(ppad[ix]); /* nested prototypes are shared */
                else
                    sv = S_new_var(sigil);
                if (sv) {
                    SvPADMY_on(sv);
                    if (SvPAD_STATE(namesv))
                        SvPADSTALE_on(sv); /* initialised once per instance */
                }
            }
        } else {
            sv = Tarq_newSV(0);
            SvPADTMP_on(sv);
        }
        S_pad_put(TQ_curpad, (PADOFFSET)ix, sv);
    }

    Tarq_pop_scope();

    if (CvCONST(cv)) {
        /* a constant-sub candidate whose value is known now */
        SV *const_sv = Tarq_op_const_sv(CvSTART(cv), cv);
        if (const_sv) {
            SvREFCNT_dec((SV *)cv);
            cv = Tarq_newCONSTSUB(CvSTASH(proto), nullptr, const_sv);
        } else {
            CvCONST_off(cv);
        }
    }
    return cv;
}

/* Adds the pad for recursion depth `depth`.  Captured values, state
 * variables and nested prototypes are shared with the depth above; the
 * sub's own lexicals and temporaries are new. */
void Tarq_pad_push(PADLIST *padlist, int depth)
{
    if (depth <= PadlistMAX(padlist))
        return;
    if (depth - 1 > PadlistMAX(padlist))
        Tarq_pad_push(padlist, depth - 1);

    SV **svp = PadlistARRAY(padlist);
    AV *newpad = (AV *)Tarq_newSV_type(SVt_PVAV);
    SV **oldpad = AvARRAY((AV *)svp[depth - 1]);
    SSize_t ix = AvFILLp((AV *)svp[1]);
    SSize_t names_fill = AvFILLp((AV *)svp[0]);
    SV **names = AvARRAY((AV *)svp[0]);

    for (; ix > 0; ix--) {
        SV *namesv = ix <= names_fill ? names[ix] : nullptr;
        SV *sv;
        if (S_is_name(namesv)) {
            char sigil = SvPVX(namesv)[0];
            if (SvFAKE(namesv) || (SvFLAGS(namesv) & SVpad_STATE) || sigil == '&') {
                sv = SvREFCNT_inc_simple(oldpad[ix]);
            } else {
                sv = S_new_var(sigil);
                SvPADMY_on(sv);
            }
        } else {
            sv = Tarq_newSV(0);
            SvPADTMP_on(sv);
        }
        Tarq_av_store(newpad, ix, sv);
    }
    Tarq_av_store(newpad, 0, (SV *)S_new_args_av());
    Tarq_av_store(PadlistAV(padlist), depth, (SV *)newpad);
    AvFILLp(PadlistAV(padlist)) = depth;
}

/* Frees a code value's pad list.  Inner anonymous subs that outlive it
 * are relinked to this sub's own OUTSIDE. */
void Tarq_pad_undef(CV *cv)
{
    PADLIST *padlist = CvPADLIST(cv);
    if (!padlist || SvIS_FREED(PadlistAV(padlist)))
        return;

    if (!TQ_dirty) {
        CV *outercv = CvOUTSIDE(cv);
        U32 seq = CvOUTSIDE_SEQ(cv);
        AV *comppad_name = PadlistNAMES(padlist);
        SV **namepad = AvARRAY(comppad_name);
        AV *comppad = PadlistMAX(padlist) >= 1 ? S_pad_at(padlist, 1) : nullptr;
        SV **curpad = comppad ? AvARRAY(comppad) : nullptr;
        for (SSize_t ix = AvFILLp(comppad_name); ix > 0; ix--) {
            SV *namesv = namepad[ix];
            if (!S_is_name(namesv) || SvPVX(namesv)[0] != '&')
                continue;
            CV *innercv = (curpad && ix <= AvFILLp(comppad)) ? (CV *)curpad[ix] : nullptr;
            U32 inner_rc = innercv ? SvREFCNT(innercv) : 0;
            namepad[ix] = nullptr;
            SvREFCNT_dec(namesv);
            if (innercv && SvREFCNT(comppad) < 2) {
                curpad[ix] = nullptr;
                SvREFCNT_dec((SV *)innercv);
                inner_rc--;
            }
            if (inner_rc && CvOUTSIDE(innercv) == cv) {
                /* in use, not just a prototype: keep its scope chain */
                if (outercv && SvREFCNT(outercv)) {
                    CvWEAKOUTSIDE_off(innercv);
                    CvOUTSIDE(innercv) = outercv;
                    CvOUTSIDE_SEQ(innercv) = seq;
                    SvREFCNT_inc_simple_void_NN((SV *)outercv);
                } else {
                    CvOUTSIDE(innercv) = nullptr;
                }
            }
        }
    }

    for (SSize_t ix = PadlistMAX(padlist); ix >= 0; ix--) {
        SV *sv = PadlistARRAY(padlist)[ix];
        if (!sv)
            continue;
        if (sv == (SV *)TQ_comppad_name) {
            TQ_comppad_name = nullptr;
        } else if (sv == (SV *)TQ_comppad) {
            TQ_comppad = nullptr;
            TQ_curpad = nullptr;
        }
        PadlistARRAY(padlist)[ix] = nullptr;
        SvREFCNT_dec(sv);
    }
    SvREFCNT_dec((SV *)PadlistAV(padlist));
    CvPADLIST(cv) = nullptr;
}

/* Points the nested prototypes of a pad list at the code value that now
 * owns it (a body moved into an existing sub). */
void Tarq_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv)
{
    (void)old_cv;
    AV *comppad_name = PadlistNAMES(padlist);
    AV *comppad = S_pad_at(padlist, 1);
    SV **namepad = AvARRAY(comppad_name);
    SV **curpad = AvARRAY(comppad);
    for (SSize_t ix = AvFILLp(comppad_name); ix > 0; ix--) {
        SV *namesv = namepad[ix];
        if (S_is_name(namesv) && SvPVX(namesv)[0] == '&' && ix <= AvFILLp(comppad)) {
            CV *innercv = (CV *)curpad[ix];
            if (innercv && SvTYPE(innercv) == SVt_PVCV)
                CvOUTSIDE(innercv) = new_cv;
        }
    }
}

/* The declared class of the typed lexical in slot po, else NULL. */
HV *Tarq_pad_compname_type(PADOFFSET po)
{
    SV *namesv = PAD_COMPNAME_SV(po);
    if (S_is_name(namesv) && SvPAD_TYPED(namesv))
        return SvSTASH(namesv);
    return nullptr;
}

/* Dumps a pad list through the indented printer. */
void Tarq_do_dump_pad(I32 level, TarqIO *file, PADLIST *padlist, int full)
{
    if (!padlist)
        return;
    AV *pad_name = PadlistNAMES(padlist);
    AV *pad = S_pad_at(padlist, 1);
    SV **pname = AvARRAY(pad_name);
    SV **ppad = AvARRAY(pad);
    Tarq_dump_indent(level, file, "PADNAME = 0x%lx(0x%lx) PAD = 0x%lx(0x%lx)\n", (unsigned long)PTR2UV(pad_name),
                     (unsigned long)PTR2UV(pname), (unsigned long)PTR2UV(pad), (unsigned long)PTR2UV(ppad));
    for (SSize_t ix = 1; ix <= AvFILLp(pad_name); ix++) {
        SV *namesv = pname[ix];
        if (namesv == &TQ_sv_undef)
            namesv = nullptr;
        SV *v = ix <= AvFILLp(pad) ? ppad[ix] : nullptr;
        unsigned long rc = v ? (unsigned long)SvREFCNT(v) : 0;
        if (namesv) {
            if (SvFAKE(namesv))
                Tarq_dump_indent(level + 1, file, "%2d. 0x%lx<%lu> FAKE \"%s\" flags=0x%lx index=%lu\n", (int)ix,
                                 (unsigned long)PTR2UV(v), rc, SvPVX(namesv),
                                 (unsigned long)PARENT_FAKELEX_FLAGS(namesv),
                                 (unsigned long)PARENT_PAD_INDEX(namesv));
            else
                Tarq_dump_indent(level + 1, file, "%2d. 0x%lx<%lu> (%lu,%lu) \"%s\"\n", (int)ix,
                                 (unsigned long)PTR2UV(v), rc, (unsigned long)COP_SEQ_RANGE_LOW(namesv),
                                 (unsigned long)COP_SEQ_RANGE_HIGH(namesv), SvPVX(namesv));
        } else if (full) {
            Tarq_dump_indent(level + 1, file, "%2d. 0x%lx<%lu>\n", (int)ix, (unsigned long)PTR2UV(v), rc);
        }
    }
}
