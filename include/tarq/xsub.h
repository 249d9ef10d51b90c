/* Helpers of compiled extension functions: the two ends of the boot
 * convention and its table of functions, giving back one value (in the
 * caller's target when it has one), the status form of a system call's
 * result, and the checks of an argument that must be an object holding a
 * record.  Included by tarq.h. */
#ifndef TARQ_XSUB_H
#define TARQ_XSUB_H

#include "tarq/types.h"

#include <string.h>

/* The start of a boot function: takes the call's mark and checks the
 * module's version against version (Tarq_xs_version_bootcheck); returns
 * the index of the first argument, for Tarq_xs_boot_end. */
static inline I32 Tarq_xs_boot_start(const char *version, STRLEN version_len)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, version, version_len);
    return ax;
}

/* The end of a boot function: runs the UNITCHECK blocks queued while the
 * module loaded, and returns true. */
static inline void Tarq_xs_boot_end(I32 ax)
{
    if (TQ_unitcheckav && AvFILLp(TQ_unitcheckav) >= 0)
        Tarq_call_list(TQ_scopestack_ix, TQ_unitcheckav);
    SV **const mark = TQ_stack_base + ax - 1;
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}

/* One entry of a boot function's table of compiled functions: the
 * qualified name, the body, the prototype (NULL for none) and the alias
 * index the body reads back from CvXSUBANY(cv).any_i32 (0 where it has
 * no aliases). */
typedef struct {
    const char *name;
    XSUB body;
    const char *proto;
    I32 ix;
} Tarq_xs_fn;

/* Registers the n functions of fns from the source file (kept, not
 * copied), each with its prototype and alias index.  Can die as
 * Tarq_newXS. */
static inline void Tarq_xs_boot_fns(const Tarq_xs_fn *fns, size_t n, const char *file)
{
    for (size_t i = 0; i < n; i++) {
        CV *const cv = fns[i].proto ? Tarq_newXS_flags(fns[i].name, fns[i].body, file, fns[i].proto, 0)
                                    : Tarq_newXS(fns[i].name, fns[i].body, file);
        CvXSUBANY(cv).any_i32 = fns[i].ix;
    }
}

/* The start of a compiled function: pops its mark and checks that it was
 * called with min to max arguments (max -1: no limit), else dies with the
 * usage message of params.  Returns ax, the index of the first argument
 * slot: argument n (from 0) is Tarq_xs_arg(ax, n).  An index, not a
 * pointer, because anything that runs code of the language (get magic of
 * an argument included) may move the stack. */
static inline I32 Tarq_xs_args(CV *cv, I32 min, I32 max, const char *params, I32 *items)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 n = (I32)(TQ_stack_sp - mark);
    if (n < min || (max >= 0 && n > max))
        Tarq_croak_xs_usage(cv, params);
    if (items)
        *items = n;
    return (I32)(mark - TQ_stack_base + 1);
}

static inline SV *Tarq_xs_arg(I32 ax, I32 n)
{
    return TQ_stack_base[ax + n];
}

/* Gives back sv as the only result of a function whose arguments started
 * after mark (the stack grows when it called with none). */
static inline void Tarq_xs_return_one(SV **mark, SV *sv)
{
    EXTEND(mark, 1);
    mark[1] = sv;
    TQ_stack_sp = mark + 1;
}

/* The value a function that gives back one integer, unsigned, number or
 * string sets: the calling op's target when it has one, else a new
 * mortal. */
static inline SV *Tarq_xs_target(void)
{
    if (TQ_op->private_ & OPpENTERSUB_HASTARG)
        return PAD_SV(TQ_op->targ);
    return Tarq_sv_newmortal();
}

/* Gives back sv as the only result of a function whose first argument
 * slot is ax. */
static inline void Tarq_xs_result(I32 ax, SV *sv)
{
    Tarq_xs_return_one(TQ_stack_base + ax - 1, sv);
}

/* Gives back the integer iv as the only result, in the target. */
static inline void Tarq_xs_return_iv(I32 ax, IV iv)
{
    SV *targ = Tarq_xs_target();
    Tarq_sv_setiv(targ, iv);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

/* ... the unsigned uv. */
static inline void Tarq_xs_return_uv(I32 ax, UV uv)
{
    SV *targ = Tarq_xs_target();
    Tarq_sv_setuv(targ, uv);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

/* ... the number nv. */
static inline void Tarq_xs_return_nv(I32 ax, NV nv)
{
    SV *targ = Tarq_xs_target();
    Tarq_sv_setnv(targ, nv);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

/* ... len bytes at s as a string; undef when s is null. */
static inline void Tarq_xs_return_pvn(I32 ax, const char *s, STRLEN len)
{
    if (!s) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    SV *targ = Tarq_xs_target();
    Tarq_sv_setpvn(targ, s, len);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

/* ... the NUL-terminated text s; undef when s is null. */
static inline void Tarq_xs_return_pv(I32 ax, const char *s)
{
    Tarq_xs_return_pvn(ax, s, s ? strlen(s) : 0);
}

/* Gives back nothing. */
static inline void Tarq_xs_return_empty(I32 ax)
{
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

/* The status form of a system call's result: undef for -1, the string
 * "0 but true" for 0, else the number (a new mortal). */
static inline SV *Tarq_xs_status(IV r)
{
    if (r == -1)
        return &TQ_sv_undef;
    if (r == 0)
        return Tarq_sv_2mortal(Tarq_newSVpvn("0 but true", 10));
    return Tarq_sv_2mortal(Tarq_newSViv(r));
}

/* The record held by an object argument: sv must be a reference to an
 * object of class cls (or a subclass), else the call dies "FUNC: PARAM is
 * not of type CLS".  The record's address is the referent's integer. */
static inline void *Tarq_xs_object(SV *sv, const char *func, const char *param, const char *cls)
{
    if (!SvROK(sv) || !Tarq_sv_derived_from(sv, cls))
        Tarq_croak("%s: %s is not of type %s", func, param, cls);
    return INT2PTR(void *, SvIV(SvRV(sv)));
}

/* Tarq_xs_object for a record that must be there: an object whose
 * destructor already ran (called by hand) dies "FUNC: PARAM was
 * destroyed". */
static inline void *Tarq_xs_live_object(SV *sv, const char *func, const char *param, const char *cls)
{
    void *const record = Tarq_xs_object(sv, func, param, cls);
    if (!record)
        Tarq_croak("%s: %s was destroyed", func, param);
    return record;
}

/* The record of an object a destructor frees: sv need only be a
 * reference, else the call dies "FUNC: PARAM is not a reference". */
static inline void *Tarq_xs_object_ref(SV *sv, const char *func, const char *param)
{
    if (!SvROK(sv))
        Tarq_croak("%s: %s is not a reference", func, param);
    return INT2PTR(void *, SvIV(SvRV(sv)));
}

/* The record of an object a destructor frees, taken out of it: sv must be
 * a reference, else the call dies "FUNC: PARAM is not a reference".  Only
 * an object of class cls (or a subclass) holds a record; any other
 * referent (a destructor called by hand on a plain reference or on
 * another class's object) gives NULL, and so does an object whose record
 * was already taken: the referent's integer becomes 0, so a second call
 * frees nothing. */
static inline void *Tarq_xs_object_take(SV *sv, const char *func, const char *param, const char *cls)
{
    if (!SvROK(sv))
        Tarq_croak("%s: %s is not a reference", func, param);
    SV *const obj = SvRV(sv);
    if (!SvOBJECT(obj) || SvTYPE(obj) > SVt_PVMG || !SvIOK(obj) || SvREADONLY(obj) || !Tarq_sv_derived_from(sv, cls))
        return NULL;
    void *const record = INT2PTR(void *, SvIVX(obj));
    SvIV_set(obj, 0);
    return record;
}

/* Holds the arguments ax .. ax + items - 1 until the caller's statement
 * ends (Tarq_hold_values) when one of them has get magic or is a
 * reference to an overloaded object: a function that converts its
 * arguments one after another calls it first, as the code one conversion
 * runs could free the others. */
static inline void Tarq_xs_hold_args(I32 ax, I32 items)
{
    SV **const args = TQ_stack_base + ax;
    for (I32 i = 0; i < items; i++)
        if (SvGMAGICAL(args[i]) || SvAMAGIC(args[i])) {
            Tarq_hold_values(args, args + items);
            return;
        }
}

#endif
