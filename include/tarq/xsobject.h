/* Helpers of the compression and tie modules beyond those of xsub.h:
 * integer arguments read from their own slot when valid, the call's
 * context, several results at once, and registration with an alias
 * index.
 *
 * Include after tarq/tarq.h.  Everything here is static inline. */
#ifndef TARQ_XSOBJECT_H
#define TARQ_XSOBJECT_H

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

/* True when the call wants a list. */
static inline bool tq_xs_list_context(void)
{
    return OP_GIMME(TQ_op, Tarq_block_gimme()) == G_ARRAY;
}

/* Gives back the n values of vals from argument index ax on (the stack
 * grows when the call had fewer arguments). */
static inline void tq_xs_return(I32 ax, SV *const *vals, int n)
{
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, n);
    for (int i = 0; i < n; i++)
        sp[1 + i] = vals[i];
    TQ_stack_sp = sp + n;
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
