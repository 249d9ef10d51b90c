/* Helpers of the extension modules whose objects are blessed references to
 * a record's address (the compression streams, the tie modules): reading
 * integer arguments, finding the record behind an object argument, the
 * result target and giving results back by their argument index.
 *
 * Include after tarq/tarq.h.  Everything here is static inline. */
#ifndef TARQ_XSOBJECT_H
#define TARQ_XSOBJECT_H

/* Starts a compiled function: pops its mark, checks the argument count
 * against [min, max] (dying with the usage text params) and returns the
 * index of the first argument; *items gets the count.  Results are given
 * back through this index, since the stack may move under later calls. */
static inline I32 tq_xs_args(CV *cv, I32 min, I32 max, const char *params, I32 *items)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 n = (I32)(TQ_stack_sp - mark);
    if (n < min || n > max)
        Tarq_croak_xs_usage(cv, params);
    if (items)
        *items = n;
    return (I32)(mark - TQ_stack_base + 1);
}

#define TQ_XS_ARG(ax, i) (TQ_stack_base[(ax) + (i)])

/* Integer arguments: the value's own slot when valid, else converted
 * with get magic. */
static inline IV tq_xs_iv(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC);
}

static inline UV tq_xs_uv(SV *sv)
{
    return SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, SV_GMAGIC);
}

/* The calling op's pad target when it carries one, else a new mortal. */
static inline SV *tq_xs_target(void)
{
    return (TQ_op && (TQ_op->private_ & OPpENTERSUB_HASTARG)) ? PAD_SV(TQ_op->targ) : Tarq_sv_newmortal();
}

/* True when the call wants a list. */
static inline bool tq_xs_list_context(void)
{
    return OP_GIMME(TQ_op, Tarq_block_gimme()) == G_ARRAY;
}

/* Gives back no result, or the n values of vals, from argument index ax
 * on (the stack grows when the call had fewer arguments). */
static inline void tq_xs_return_none(I32 ax)
{
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

static inline void tq_xs_return(I32 ax, SV *const *vals, int n)
{
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, n);
    for (int i = 0; i < n; i++)
        sp[1 + i] = vals[i];
    TQ_stack_sp = sp + n;
}

static inline void tq_xs_return_sv(I32 ax, SV *sv)
{
    tq_xs_return(ax, &sv, 1);
}

/* One integer result in the target, with its set magic run. */
static inline void tq_xs_return_iv(I32 ax, IV v)
{
    SV *const targ = tq_xs_target();
    Tarq_sv_setiv(targ, v);
    SvSETMAGIC(targ);
    tq_xs_return_sv(ax, targ);
}

static inline void tq_xs_return_uv(I32 ax, UV v)
{
    SV *const targ = tq_xs_target();
    Tarq_sv_setuv(targ, v);
    SvSETMAGIC(targ);
    tq_xs_return_sv(ax, targ);
}

/* The record address held by the referent of rv. */
static inline void *tq_xs_referent_ptr(SV *rv)
{
    SV *const ref = SvRV(rv);
    return INT2PTR(void *, SvIOK(ref) ? SvIVX(ref) : Tarq_sv_2iv_flags(ref, SV_GMAGIC));
}

/* The record behind an object method's argument: a blessed reference of
 * class cls (or a subclass).  Dies with the common type message naming
 * func and param. */
static inline void *tq_xs_record(SV *sv, const char *cls, const char *func, const char *param)
{
    if (!(SvROK(sv) && Tarq_sv_derived_from(sv, cls)))
        Tarq_croak("%s: %s is not of type %s", func, param, cls);
    return tq_xs_referent_ptr(sv);
}

/* The record behind a DESTROY argument: any reference will do. */
static inline void *tq_xs_record_any(SV *sv, const char *func, const char *param)
{
    if (!SvROK(sv))
        Tarq_croak("%s: %s is not a reference", func, param);
    return tq_xs_referent_ptr(sv);
}

/* Registers f under name (source file file) with alias index alias, which
 * the function reads from its code value. */
static inline CV *tq_xs_register(const char *name, XSUB f, const char *file, I32 alias)
{
    CV *cv = Tarq_newXS(name, f, file);
    CvXSUBANY(cv).any_i32 = alias;
    return cv;
}

#endif
