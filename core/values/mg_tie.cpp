/* The magic handlers of the object system: @ISA changes reaching the
 * method resolution order, overloading-table invalidation, and the
 * dispatch of tied scalars, arrays and hashes to the methods of the class
 * they are tied to (in mg.cpp's terms: the 'I'/'i', 'A'/'a'/'c' and
 * 'q'/'P'/'p' records). */
#include "tarq/tarq.h"

#include "scope_inline.h"

/* ---- inheritance ------------------------------------------------------- */

/* A set of @ISA or of one of its elements.  An element set inside a list
 * assignment waits: the assignment reports the whole change at its end. */
int Tarq_magic_setisa(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (mg->mg_type == 'i' && (TQ_delaymagic & DM_ARRAY_ISA))
        return 0;
    return Tarq_magic_clearisa(nullptr, mg);
}

/* @ISA emptied (sv is the array) or changed (sv NULL): tells the class.
 * Can die (through the resolution order). */
int Tarq_magic_clearisa(SV *sv, MAGIC *mg)
{
    if (TQ_dirty)
        return 0;
    if (sv)
        Tarq_av_clear((AV *)sv);
    GV *gv = nullptr;
    if (mg->mg_obj && SvTYPE(mg->mg_obj) == SVt_PVGV) {
        gv = (GV *)mg->mg_obj;
    } else if (mg->mg_obj) {
        MAGIC *isa = Tarq_mg_find(mg->mg_obj, 'I');
        if (isa && isa->mg_obj && SvTYPE(isa->mg_obj) == SVt_PVGV)
            gv = (GV *)isa->mg_obj;
    }
    if (gv && isGV_with_GP(gv) && GvSTASH(gv) && HvNAME_HEK(GvSTASH(gv)))
        Tarq_mro_isa_changed_in(GvSTASH(gv));
    return 0;
}

/* ---- overloading --------------------------------------------------------- */

/* Free of a stash's overload table ('c'): releases its entries. */
int Tarq_magic_freeovrld(SV *sv, MAGIC *mg)
{
    (void)sv;
    struct overload_table *amtp = (struct overload_table *)mg->mg_ptr;
    if (amtp && (amtp->flags & OVL_HAS_TABLE)) {
        for (int i = 1; i < NofAMmeth; i++) {
            CV *const cv = amtp->table[i];
            if (cv) {
                amtp->table[i] = nullptr;
                SvREFCNT_dec((SV *)cv);
            }
        }
    }
    return 0;
}

/* ---- tied variables -------------------------------------------------------
 *
 * A tied array or hash carries 'P' magic, a tied scalar 'q', each element
 * proxy of a tied aggregate 'p' with its key (a hash element: the record's
 * pointer) or index (an array element: the record's length).  Every access
 * becomes a method call on the tie object, on an argument stack of its
 * own so that the caller's stack is not disturbed. */

/* The object a tie method is called on: the record's object, else a
 * temporary reference to the tied variable itself. */
static SV *S_tied_obj(SV *sv, const MAGIC *mg)
{
    return mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV(sv));
}

/* Pushes the invocant, then (n > 1) the element's key or index, then
 * (n > 2) val, and calls the method; returns the number of results.  Can
 * die (the method). */
static I32 S_magic_methcall(SV *sv, const MAGIC *mg, const char *meth, I32 flags, int n, SV *val)
{
    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, n);
    /* The object is held for the call: a method that unties the variable
     * frees the record's reference while the object is its invocant. */
    PUSHs(mg->mg_obj ? Tarq_sv_2mortal(SvREFCNT_inc(mg->mg_obj)) : S_tied_obj(sv, mg));
    if (n > 1) {
        if (mg->mg_ptr) {
            if (mg->mg_len >= 0)
                PUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len)));
            else if (mg->mg_len == HEf_SVKEY)
                PUSHs((SV *)mg->mg_ptr);
        } else if (mg->mg_type == 'p') {
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv((IV)mg->mg_len)));
        }
    }
    if (n > 2)
        PUSHs(val);
    PUTBACK;
    return Tarq_call_method(meth, flags);
}

/* Calls meth with the key (if any) in scalar context and assigns its
 * result to sv, inside a scope with a temporaries floor of its own.  Can
 * die. */
static int S_magic_methpack(SV *sv, const MAGIC *mg, const char *meth)
{
    S_hold_for_code();
    ENTER;
    SAVETMPS;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    if (S_magic_methcall(sv, mg, meth, G_SCALAR, 2, nullptr)) {
        SV *const result = *TQ_stack_sp--;
        Tarq_sv_setsv_flags(sv, result, SV_GMAGIC);
    }
    Tarq_pop_stackinfo();
    FREETMPS;
    LEAVE;
    return 0;
}

/* Get of a tied scalar or element: FETCH.  A hash element is then not
 * fetched again until it is assigned. */
int Tarq_magic_getpack(SV *sv, MAGIC *mg)
{
    if (mg->mg_ptr)
        mg->mg_flags |= MGf_GSKIP;
    return S_magic_methpack(sv, mg, "FETCH");
}

/* Set of a tied scalar or element: STORE with the new value. */
int Tarq_magic_setpack(SV *sv, MAGIC *mg)
{
    S_hold_for_code();
    ENTER;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    (void)S_magic_methcall(sv, mg, "STORE", G_SCALAR | G_DISCARD, 3, sv);
    Tarq_pop_stackinfo();
    LEAVE;
    return 0;
}

/* Deletion of a tied element: DELETE, whose result the value takes. */
int Tarq_magic_clearpack(SV *sv, MAGIC *mg)
{
    return S_magic_methpack(sv, mg, "DELETE");
}

int Tarq_magic_existspack(SV *sv, const MAGIC *mg)
{
    return S_magic_methpack(sv, mg, "EXISTS");
}

/* The highest index of a tied array: FETCHSIZE - 1 (-1 when it answered
 * nothing).  Dies when FETCHSIZE answers below 0. */
U32 Tarq_magic_sizepack(SV *sv, MAGIC *mg)
{
    I32 retval = -1;
    S_hold_for_code();
    ENTER;
    SAVETMPS;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    if (S_magic_methcall(sv, mg, "FETCHSIZE", G_SCALAR, 1, nullptr)) {
        SV *const result = *TQ_stack_sp--;
        const IV n = SvIV(result) - 1;
        if (n < -1)
            Tarq_croak("FETCHSIZE returned a negative value");
        retval = n > I32_MAX ? I32_MAX : (I32)n;
    }
    Tarq_pop_stackinfo();
    FREETMPS;
    LEAVE;
    return (U32)retval;
}

/* A tied aggregate emptied: CLEAR. */
int Tarq_magic_wipepack(SV *sv, MAGIC *mg)
{
    S_hold_for_code();
    ENTER;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    (void)S_magic_methcall(sv, mg, "CLEAR", G_SCALAR | G_DISCARD, 1, nullptr);
    Tarq_pop_stackinfo();
    LEAVE;
    return 0;
}

/* The next key of a tied hash into key: FIRSTKEY for an undefined key,
 * else NEXTKEY with the previous one. */
int Tarq_magic_nextpack(SV *sv, MAGIC *mg, SV *key)
{
    const bool next = SvOK(key);
    S_hold_for_code();
    ENTER;
    SAVETMPS;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, 2);
    PUSHs(S_tied_obj(sv, mg));
    if (next)
        PUSHs(key);
    PUTBACK;
    if (Tarq_call_method(next ? "NEXTKEY" : "FIRSTKEY", G_SCALAR)) {
        SV *const result = *TQ_stack_sp--;
        Tarq_sv_setsv_flags(key, result, SV_GMAGIC);
    }
    Tarq_pop_stackinfo();
    FREETMPS;
    LEAVE;
    return 0;
}

/* A tied hash in scalar context: SCALAR when the class has it, else
 * whether it has a first key (true during an iteration).  Returns the
 * method's value itself or an immortal. */
SV *Tarq_magic_scalarpack(HV *hv, MAGIC *mg)
{
    SV *const tied = S_tied_obj((SV *)hv, mg);
    HV *const pkg = SvROK(tied) && SvOBJECT(SvRV(tied)) ? SvSTASH(SvRV(tied)) : nullptr;
    if (!pkg || !Tarq_gv_fetchmethod_autoload(pkg, "SCALAR", 0)) {
        if (HvEITER_get(hv))
            return &TQ_sv_yes;
        SV *const key = Tarq_sv_newmortal();
        Tarq_magic_nextpack((SV *)hv, mg, key);
        Tarq_hv_eiter_set(hv, nullptr);
        return SvOK(key) ? &TQ_sv_yes : &TQ_sv_no;
    }
    SV *retval = &TQ_sv_undef;
    S_hold_for_code();
    ENTER;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    EXTEND(sp, 1);
    PUSHs(tied);
    PUTBACK;
    if (Tarq_call_method("SCALAR", G_SCALAR))
        retval = *TQ_stack_sp--;
    Tarq_pop_stackinfo();
    LEAVE;
    return retval;
}
