/* The interpreter's stacks and the save stack.
 *
 * Every stack is a block that grows geometrically (by half, plus a little
 * for the save stack) through the allocation wrappers, after the element
 * count wrap check; pushing is an inline compare and store.  The argument
 * stack is the element array of an array value per run level; run levels
 * (stackinfo) are created on first nesting and kept chained for reuse.
 *
 * The save stack holds entries of argument words followed by one word that
 * holds the entry's kind.  Tarq_leave_scope pops entries down to a scope's
 * mark and restores each: stored-back integers and pointers, localised
 * scalars, arrays, hashes, elements and globs, deferred frees and
 * destructor calls, and the compile-time hints.  A restoration that dies
 * leaves the entries below it for the enclosing unwind, which is why every
 * entry is popped before it is acted on. */
#include "tarq/tarq.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "op.h"
#include "pending.h"
#include "regcomp.h"
#include "scope_inline.h"
#include "sv_internal.h"

/* Hint bits the save stack restores. */
#ifndef HINT_ARYBASE
#define HINT_ARYBASE 0x00000010
#endif
#ifndef HINT_LOCALIZE_HH
#define HINT_LOCALIZE_HH 0x00020000
#endif

/* ---- interpreter variables --------------------------------------------- */

constinit SV **TQ_stack_base = nullptr;
constinit SV **TQ_stack_sp = nullptr;
constinit SV **TQ_stack_max = nullptr;
constinit AV *TQ_curstack = nullptr;
constinit AV *TQ_mainstack = nullptr;
constinit stackinfo *TQ_curstackinfo = nullptr;
constinit I32 TQ_statement_base = 0;

constinit I32 *TQ_markstack = nullptr;
constinit I32 *TQ_markstack_ptr = nullptr;
constinit I32 *TQ_markstack_max = nullptr;

constinit I32 *TQ_scopestack = nullptr;
constinit I32 TQ_scopestack_ix = 0;
constinit I32 TQ_scopestack_max = 0;

constinit ANY *TQ_savestack = nullptr;
constinit I32 TQ_savestack_ix = 0;
constinit I32 TQ_savestack_max = 0;

constinit SV **TQ_tmps_stack = nullptr;
constinit SSize_t TQ_tmps_ix = -1;
constinit SSize_t TQ_tmps_floor = -1;
constinit SSize_t TQ_tmps_max = 0;

constinit U8 TQ_localizing = 0;

/* ---- growth ------------------------------------------------------------- */

/* The mark, scope, save and context stacks count in signed 32-bit indexes:
 * a capacity past that range is a memory wrap, never an overflow. */
static inline I32 S_i32_capacity(I64 want)
{
    if (TQ_UNLIKELY(want > (I64)I32_MAX))
        Tarq_croak_memory_wrap();
    return (I32)want;
}

#ifdef TARQ_MOVING_STACK
/* Moves the current argument stack to a fresh block that ends at slot
 * `top` (a quarter more once it is large, so that long lists grow in
 * linear time): a store past the room asked for is an overflow.  The old
 * block is overwritten with a pattern and freed: a pointer kept into it
 * reads garbage, and is a use after free under the address checker. */
static void S_move_stack(SSize_t top)
{
    AV *const av = TQ_curstack;
    SV **const old = AvALLOC(av);
    const SSize_t oldmax = AvMAX(av);
    const SSize_t newmax = top < 4096 ? top : top + top / 4;
    SV **ary;
    Newx(ary, newmax + 1, SV *);
    Copy(old, ary, oldmax + 1, SV *);
    memset((void *)old, 0xA5, (size_t)(oldmax + 1) * sizeof(SV *));
    Safefree(old);
    TQ_stack_sp = ary + (TQ_stack_sp - TQ_stack_base);
    TQ_stack_base = ary;
    TQ_stack_max = ary + newmax;
    AvALLOC(av) = ary;
    AvARRAY_set(av, ary);
    AvMAX(av) = newmax;
}
#endif

/* Extends the current argument stack so that p + n fits with 128 spare
 * slots (in a moving-stack build: moves it every time).  The interpreter's
 * pointers follow the block; returns p's place in it.  Can die only of
 * memory. */
[[gnu::noinline, gnu::cold]] SV **Tarq_stack_grow(SV **p, SSize_t n)
{
    const SSize_t off = p - TQ_stack_base;
#ifdef TARQ_MOVING_STACK
    S_move_stack(off + n);
#else
    const SSize_t sp_off = TQ_stack_sp - TQ_stack_base;
    Tarq_av_extend(TQ_curstack, off + n + 128);
    TQ_stack_base = AvARRAY(TQ_curstack);
    TQ_stack_sp = TQ_stack_base + sp_off;
    TQ_stack_max = TQ_stack_base + AvMAX(TQ_curstack);
#endif
    return TQ_stack_base + off;
}

/* A new run level, not linked in: an argument stack of stitems slots (slot
 * 0 holding undef) and cxitems context entries filled with 0xAB. */
stackinfo *Tarq_new_stackinfo(I32 stitems, I32 cxitems)
{
    stackinfo *si;
    Newx(si, 1, stackinfo);
    AV *av = (AV *)Tarq_newSV_type(SVt_PVAV);
    AvREAL_off(av);
    Tarq_av_extend(av, stitems > 0 ? stitems - 1 : 0);
    AvARRAY(av)[0] = &TQ_sv_undef;
    AvFILLp(av) = 0;
    si->si_stack = av;
    si->si_prev = nullptr;
    si->si_next = nullptr;
    si->si_cxmax = cxitems - 1;
    si->si_cxix = -1;
    si->si_type = TARQSI_UNDEF;
    const size_t n = cxitems > 0 ? (size_t)cxitems : 1;
    Newx(si->si_cxstack, n, context_entry);
    memset((void *)si->si_cxstack, 0xAB, n * sizeof(context_entry));
    return si;
}

/* Grows the current level's context array by half and returns the next
 * free index.  New entries are filled with 0xAB. */
[[gnu::noinline, gnu::cold]] I32 Tarq_cxinc(void)
{
    stackinfo *si = TQ_curstackinfo;
    const I32 old_max = si->si_cxmax;
    I32 new_max = S_i32_capacity((I64)old_max * 3 / 2);
    if (new_max <= si->si_cxix + 1)
        new_max = si->si_cxix + 2;
    Renew(si->si_cxstack, (size_t)new_max + 1, context_entry);
    memset((void *)&si->si_cxstack[old_max + 1], 0xAB, (size_t)(new_max - old_max) * sizeof(context_entry));
    si->si_cxmax = new_max;
    Tarq_cx_limit_sync();
    return si->si_cxix + 1;
}

/* Opens a scope: its mark is the current save-stack depth. */
void Tarq_push_scope(void)
{
    if (TQ_UNLIKELY(TQ_scopestack_ix == TQ_scopestack_max)) {
        I32 new_max = S_i32_capacity((I64)TQ_scopestack_max * 3 / 2);
        if (new_max <= TQ_scopestack_ix)
            new_max = TQ_scopestack_ix + 4;
        Renew(TQ_scopestack, new_max, I32);
        TQ_scopestack_max = new_max;
    }
    TQ_scopestack[TQ_scopestack_ix++] = TQ_savestack_ix;
}

/* Closes the innermost scope, restoring what it saved.  Can die (the
 * restorations run magic and destructors). */
void Tarq_pop_scope(void)
{
    const I32 oldsave = TQ_scopestack[--TQ_scopestack_ix];
    LEAVE_SCOPE(oldsave);
}

/* Called with TQ_markstack_ptr already at the end of the block; leaves it
 * at the same offset in the larger block. */
[[gnu::noinline, gnu::cold]] void Tarq_markstack_grow(void)
{
    const I32 oldmax = (I32)(TQ_markstack_max - TQ_markstack);
    I32 newmax = S_i32_capacity((I64)oldmax * 3 / 2);
    if (newmax <= oldmax)
        newmax = oldmax + 4;
    Renew(TQ_markstack, newmax, I32);
    TQ_markstack_ptr = TQ_markstack + oldmax;
    TQ_markstack_max = TQ_markstack + newmax;
}

[[gnu::noinline, gnu::cold]] void Tarq_savestack_grow(void)
{
    TQ_savestack_max = S_i32_capacity((I64)TQ_savestack_max * 3 / 2 + 4);
    Renew(TQ_savestack, TQ_savestack_max, ANY);
}

[[gnu::noinline, gnu::cold]] void Tarq_savestack_grow_cnt(I32 need)
{
    TQ_savestack_max = S_i32_capacity((I64)TQ_savestack_ix + need);
    Renew(TQ_savestack, TQ_savestack_max, ANY);
}

/* Room for at least n more temporaries: small requests grow by 128, or by
 * 512 once the stack is that large. */
[[gnu::noinline, gnu::cold]] void Tarq_tmps_grow(SSize_t n)
{
    if (n < 128)
        n = (TQ_tmps_max < 512) ? 128 : 512;
    TQ_tmps_max = TQ_tmps_ix + n + 1;
    Renew(TQ_tmps_stack, TQ_tmps_max, SV *);
}

/* Releases the temporaries above the floor.  The index is re-read after
 * every release: a destructor may make new temporaries.  Can die through
 * destructors.  Never inlined: FREETMPS at every statement's start must
 * stay a compare and a call (inlined there, its loop made the common case
 * of the statement ops save and restore registers). */
[[gnu::noinline]] void Tarq_free_tmps(void)
{
    const SSize_t myfloor = TQ_tmps_floor;
    while (TQ_tmps_ix > myfloor) {
        SV *const sv = TQ_tmps_stack[TQ_tmps_ix];
        TQ_tmps_stack[TQ_tmps_ix--] = nullptr;
        if (sv && sv != &TQ_sv_undef) {
            SvTEMP_off(sv);
            SvREFCNT_dec(sv);
        }
    }
}

void Tarq_hold_values(SV **from, SV **to)
{
    const SSize_t n = to - from;
    if (n <= 0)
        return;
    if (TQ_tmps_ix + n >= TQ_tmps_max)
        Tarq_tmps_grow(n);
    for (SV **p = from; p < to; p++) {
        SV *const sv = *p;
        if (S_needs_hold(sv)) {
            SvREFCNT_inc_simple_void_NN(sv);
            TQ_tmps_stack[++TQ_tmps_ix] = sv;
        }
    }
}

/* Holds the values from .. to - 1 of the argument stack, passing over
 * the program's shared key constants (owned by their ops, like the other
 * constants, but many: the keys of every `{ key => ... }`) and the one
 * item there that is no value, a split's pattern op (whose words read as
 * flags may say anything: it is told apart before a reference is
 * taken). */
static void S_hold_stack_items(SV **from, SV **to)
{
    const SSize_t n = to - from;
    if (n <= 0)
        return;
    if (TQ_tmps_ix + n >= TQ_tmps_max)
        Tarq_tmps_grow(n);
    const Tarq_ppaddr_t pushre = TQ_ppaddr[OP_PUSHRE];
    for (SV **p = from; p < to; p++) {
        SV *const sv = *p;
        if (!sv || (SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVs_PADMY | SVf_PROTECT)) || SvIS_FREED(sv))
            continue;
        const Tarq_ppaddr_t pa = ((const OP *)sv)->ppaddr; /* an SV head's third word */
        if (pa == Tarq_pp_pushre || pa == pushre)
            continue;
        SvREFCNT_inc_simple_void_NN(sv);
        TQ_tmps_stack[++TQ_tmps_ix] = sv;
    }
}

void Tarq_hold_statement_values(void)
{
    const I32 ix = cxstack_ix;
    SV **from = TQ_stack_base + (ix >= 0 ? cxstack[ix].old_stack_ix : 0) + 1;
    SV **const to = TQ_stack_sp + 1;
    if (to - from > 128)
        from = to - 128;
    S_hold_stack_items(from, to);
}

void Tarq_hold_waiting(U32 extent)
{
    const I32 ix = cxstack_ix;
    const SSize_t floor = (ix >= 0 ? cxstack[ix].old_stack_ix : 0) + 1;
    const SSize_t top = TQ_stack_sp - TQ_stack_base;
    const U32 depth = extent >> 16;
    const SSize_t count = extent & 0xffff;
    SSize_t from = floor;
    if (depth == 0) {
        from = top + 1 - count;
    } else if (depth != 255) {
        /* the marks of this statement lie above the innermost entry's */
        const SSize_t m = (TQ_markstack_ptr - TQ_markstack) + 1 - (SSize_t)depth;
        if (m > (ix >= 0 ? cxstack[ix].old_mark_ix : 0))
            from = TQ_markstack[m] + 1 - count;
    }
    if (from < floor)
        from = floor;
    S_hold_stack_items(TQ_stack_base + from, TQ_stack_sp + 1);
}

void Tarq_cx_dump(context_entry *cx)
{
    (void)cx;
}

/* ---- run levels --------------------------------------------------------- */

/* Records the depth of the current stack and makes av the argument stack. */
static inline void S_enter_stack(AV *av)
{
    AvFILLp(TQ_curstack) = TQ_stack_sp - TQ_stack_base;
    TQ_stack_base = AvARRAY(av);
    TQ_stack_max = TQ_stack_base + AvMAX(av);
    TQ_stack_sp = TQ_stack_base + AvFILLp(av);
    TQ_curstack = av;
}

/* Enters the next run level (made and linked on first use, then reused)
 * with an empty argument and context stack. */
void Tarq_push_stackinfo(I32 kind)
{
    stackinfo *next = TQ_curstackinfo->si_next;
    if (!next) {
        next = Tarq_new_stackinfo(TARQ_NESTSTACK_ITEMS, TARQ_NESTSTACK_CXITEMS);
        next->si_prev = TQ_curstackinfo;
        TQ_curstackinfo->si_next = next;
    }
    next->si_type = kind;
    next->si_cxix = -1;
    AvFILLp(next->si_stack) = 0;
    S_enter_stack(next->si_stack);
    TQ_curstackinfo = next;
    Tarq_cx_limit_sync();
    TQ_statement_base = 0;
}

/* Returns to the enclosing run level; there is none above the main one,
 * and leaving that is a panic that ends the process with status 1. */
void Tarq_pop_stackinfo(void)
{
    stackinfo *const prev = TQ_curstackinfo->si_prev;
    if (!prev) {
        static const char msg[] = "panic: POPSTACK\n";
        ssize_t w = write(2, msg, sizeof msg - 1);
        (void)w;
        Tarq_my_exit(1);
    }
    S_enter_stack(prev->si_stack);
    TQ_curstackinfo = prev;
    Tarq_cx_limit_sync();
    Tarq_cx_sync_statement_base();
}

void Tarq_switch_stack_to(AV *to)
{
    S_enter_stack(to);
    TQ_curstackinfo->si_stack = to;
}

/* ---- pushers ------------------------------------------------------------ */

/* Makes room for n more words. */
static inline void S_sscheck(I32 n)
{
    if (TQ_UNLIKELY(TQ_savestack_ix + n > TQ_savestack_max))
        Tarq_savestack_grow();
    if (TQ_UNLIKELY(TQ_savestack_ix + n > TQ_savestack_max))
        Tarq_savestack_grow_cnt(n);
}

static inline void S_sspushptr(const void *p)
{
    TQ_savestack[TQ_savestack_ix++].any_ptr = const_cast<void *>(p);
}
static inline void S_sspushint(I32 i)
{
    TQ_savestack[TQ_savestack_ix].any_iv = 0;
    TQ_savestack[TQ_savestack_ix++].any_i32 = i;
}
static inline void S_sspushiv(IV i)
{
    TQ_savestack[TQ_savestack_ix++].any_iv = i;
}
static inline void S_sspushuv(UV u)
{
    TQ_savestack[TQ_savestack_ix++].any_uv = u;
}

static inline void *S_sspopptr(void)
{
    return TQ_savestack[--TQ_savestack_ix].any_ptr;
}
static inline I32 S_sspopint(void)
{
    return TQ_savestack[--TQ_savestack_ix].any_i32;
}
static inline IV S_sspopiv(void)
{
    return TQ_savestack[--TQ_savestack_ix].any_iv;
}
static inline UV S_sspopuv(void)
{
    return TQ_savestack[--TQ_savestack_ix].any_uv;
}

void Tarq_save_pushptrptr(void *p1, void *p2, int type)
{
    S_sscheck(3);
    S_sspushptr(p1);
    S_sspushptr(p2);
    S_sspushint(type);
}

void Tarq_save_pushi32ptr(I32 i, void *p, int type)
{
    S_sscheck(3);
    S_sspushint(i);
    S_sspushptr(p);
    S_sspushint(type);
}

static void S_save_pushptri32ptr(void *p1, I32 i, void *p2, int type)
{
    S_sscheck(4);
    S_sspushptr(p1);
    S_sspushint(i);
    S_sspushptr(p2);
    S_sspushint(type);
}

void Tarq_save_pushptr(void *p, int type)
{
    S_sscheck(2);
    S_sspushptr(p);
    S_sspushint(type);
}

void Tarq_save_int(int *intp)
{
    Tarq_save_pushi32ptr((I32)*intp, intp, SAVEt_INT);
}

void Tarq_save_I8(I8 *bytep)
{
    Tarq_save_pushi32ptr((I32)*bytep, bytep, SAVEt_I8);
}

void Tarq_save_I16(I16 *intp)
{
    Tarq_save_pushi32ptr((I32)*intp, intp, SAVEt_I16);
}

void Tarq_save_I32(I32 *intp)
{
    Tarq_save_pushi32ptr(*intp, intp, SAVEt_I32);
}

/* The full integer word: pointer-sized, so no value is truncated. */
void Tarq_save_iv(IV *ivp)
{
    S_sscheck(3);
    S_sspushiv(*ivp);
    S_sspushptr(ivp);
    S_sspushint(SAVEt_IV);
}

void Tarq_save_bool(bool *boolp)
{
    S_sscheck(3);
    TQ_savestack[TQ_savestack_ix].any_iv = 0;
    TQ_savestack[TQ_savestack_ix++].any_bool = *boolp;
    S_sspushptr(boolp);
    S_sspushint(SAVEt_BOOL);
}

void Tarq_save_pptr(char **pptr)
{
    Tarq_save_pushptrptr(*pptr, pptr, SAVEt_PPTR);
}

void Tarq_save_vptr(void *ptr)
{
    Tarq_save_pushptrptr(*(void **)ptr, ptr, SAVEt_VPTR);
}

void Tarq_save_sptr(SV **sptr)
{
    Tarq_save_pushptrptr(*sptr, sptr, SAVEt_SPTR);
}

void Tarq_save_hptr(HV **hptr)
{
    Tarq_save_pushptrptr(*hptr, hptr, SAVEt_HPTR);
}

void Tarq_save_aptr(AV **aptr)
{
    Tarq_save_pushptrptr(*aptr, aptr, SAVEt_APTR);
}

void Tarq_save_generic_svref(SV **sptr)
{
    Tarq_save_pushptrptr(sptr, SvREFCNT_inc(*sptr), SAVEt_GENERIC_SVREF);
}

void Tarq_save_generic_pvref(char **str)
{
    Tarq_save_pushptrptr(*str, str, SAVEt_GENERIC_PVREF);
}

void Tarq_save_shared_pvref(char **str)
{
    Tarq_save_pushptrptr(str, *str, SAVEt_SHARED_PVREF);
}

void Tarq_save_set_svflags(SV *sv, U32 mask, U32 val)
{
    S_sscheck(4);
    S_sspushptr(sv);
    S_sspushuv(mask);
    S_sspushuv(val);
    S_sspushint(SAVEt_SET_SVFLAGS);
}

/* Saves a copy of the value; at scope exit the value is replaced by it. */
void Tarq_save_item(SV *item)
{
    SV *const copy = Tarq_newSVsv(item);
    Tarq_save_pushptrptr(item, copy, SAVEt_ITEM);
}

/* Installs the new value of a localised slot: a fresh undef unless the old
 * value is kept; magic of the old value is carried over.  Returns the value
 * now in the slot.  Can die through magic. */
static SV *S_save_scalar_at(SV **sptr, U32 flags)
{
    SV *const osv = *sptr;
    SV *sv;
    if (flags & SAVEf_KEEPOLDELEM)
        sv = osv;
    else
        sv = *sptr = Tarq_newSV(0);
    if (osv && SvTYPE(osv) >= SVt_PVMG && SvMAGIC(osv) && SvTYPE(osv) != SVt_PVGV) {
        /* The private validity bits become public ones (pIOK to IOK and
         * so on: each private bit sits four places above its public one). */
        static_assert((SVp_IOK >> 4) == SVf_IOK && (SVp_NOK >> 4) == SVf_NOK && (SVp_POK >> 4) == SVf_POK);
        if (SvGMAGICAL(osv))
            SvFLAGS(osv) |= (SvFLAGS(osv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> 4;
        if (!(flags & SAVEf_KEEPOLDELEM))
            Tarq_mg_localize(osv, sv, (flags & SAVEf_SETMAGIC) != 0);
    }
    return sv;
}

/* Localises a glob's scalar; returns the new scalar.  Can die. */
SV *Tarq_save_scalar(GV *gv)
{
    SV **sptr = &GvSVn(gv);
    if (SvGMAGICAL(*sptr)) {
        TQ_localizing = 1;
        Tarq_mg_get(*sptr);
        TQ_localizing = 0;
    }
    Tarq_save_pushptrptr(SvREFCNT_inc((SV *)gv), SvREFCNT_inc(*sptr), SAVEt_SCALAR);
    return S_save_scalar_at(sptr, SAVEf_SETMAGIC);
}

/* Localises the value in an arbitrary slot; returns the new value. */
SV *Tarq_save_svref(SV **sptr)
{
    SvGETMAGIC(*sptr);
    Tarq_save_pushptrptr(sptr, SvREFCNT_inc(*sptr), SAVEt_SVREF);
    return S_save_scalar_at(sptr, SAVEf_SETMAGIC);
}

AV *Tarq_save_ary(GV *gv)
{
    AV *const oav = GvAVn(gv);
    if (!AvREAL(oav) && AvREIFY(oav))
        Tarq_av_reify(oav);
    Tarq_save_pushptrptr(gv, oav, SAVEt_ARY);
    AV *const av = (AV *)Tarq_newSV_type(SVt_PVAV);
    GvAV(gv) = av;
    if (SvMAGIC(oav))
        Tarq_mg_localize((SV *)oav, (SV *)av, true);
    return av;
}

HV *Tarq_save_hash(GV *gv)
{
    HV *const ohv = GvHVn(gv);
    Tarq_save_pushptrptr(gv, ohv, SAVEt_HASH);
    HV *const hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    GvHV(gv) = hv;
    if (SvMAGIC(ohv))
        Tarq_mg_localize((SV *)ohv, (SV *)hv, true);
    return hv;
}

/* True when the GP's code slot holds the package's own sub. */
static inline bool S_gp_has_real_cv(const GP *gp)
{
    return gp && gp->gp_cv && gp->gp_cvgen == 0;
}

/* Localises a glob's whole shared part; with empty, the glob gets a fresh
 * one.  Can die. */
void Tarq_save_gp(GV *gv, I32 empty)
{
    Tarq_save_pushptrptr(SvREFCNT_inc((SV *)gv), GvGP(gv), SAVEt_GP);
    if (!empty) {
        Tarq_gp_ref(GvGP(gv));
        GvINTRO_on(gv);
        return;
    }
    GP *const ogp = GvGP(gv);
    GP *const gp = Tarq_newGP(gv);
    if (S_gp_has_real_cv(ogp) && GvSTASH(gv) && HvNAME_get(GvSTASH(gv)))
        Tarq_mro_method_changed_in(GvSTASH(gv));
    if (ogp && ogp->gp_io && (IoFLAGS(ogp->gp_io) & IOf_ARGV)) {
        gp->gp_io = (IO *)Tarq_newSV_type(SVt_PVIO);
        IoFLAGS(gp->gp_io) |= IOf_ARGV | IOf_START;
    }
    GvGP_set(gv, gp);
    if (gv == TQ_errgv)
        gp->gp_sv = Tarq_newSV(0);
}

void Tarq_save_padsv_and_mortalize(PADOFFSET off)
{
    SV *const sv = TQ_curpad[off];
    S_sscheck(4);
    S_sspushptr(SvREFCNT_inc(sv));
    S_sspushptr(TQ_comppad);
    S_sspushiv((IV)off);
    S_sspushint(SAVEt_PADSV_AND_MORTALIZE);
}

void Tarq_save_clearsv(SV **svp)
{
    S_sscheck(2);
    S_sspushiv((IV)(svp - TQ_curpad));
    S_sspushint(SAVEt_CLEARSV);
    SvPADSTALE_off(*svp);
}

void Tarq_save_subcall(CV *cv)
{
    S_sscheck(4);
    S_sspushiv((IV)TQ_tmps_floor);
    S_sspushptr(TQ_comppad);
    S_sspushptr(cv);
    S_sspushint(SAVEt_SUBCALL);
}

void Tarq_save_delete(HV *hv, char *key, I32 klen)
{
    SvREFCNT_inc((SV *)hv);
    S_save_pushptri32ptr(key, klen, hv, SAVEt_DELETE);
}

/* Copies the key's string (get magic run); a UTF-8 key is recorded with a
 * negative length. */
void Tarq_save_hdelete(HV *hv, SV *keysv)
{
    STRLEN len;
    const char *const key = SvPV_const(keysv, len);
    char *const copy = Tarq_savepvn(key, len);
    const I32 klen = SvUTF8(keysv) ? -(I32)len : (I32)len;
    Tarq_save_delete(hv, copy, klen);
}

void Tarq_save_adelete(AV *av, I32 key)
{
    SvREFCNT_inc((SV *)av);
    Tarq_save_pushi32ptr(key, av, SAVEt_ADELETE);
}

void Tarq_save_destructor(void (*f)(void *), void *p)
{
    S_sscheck(3);
    TQ_savestack[TQ_savestack_ix++].any_dptr = f;
    S_sspushptr(p);
    S_sspushint(SAVEt_DESTRUCTOR);
}

void Tarq_save_destructor_x(void (*f)(void *), void *p)
{
    S_sscheck(3);
    TQ_savestack[TQ_savestack_ix++].any_dxptr = f;
    S_sspushptr(p);
    S_sspushint(SAVEt_DESTRUCTOR_X);
}

/* Saves the compile-time hints and the compiling statement's hints chain
 * (which gains a reference); with the localised-hint-hash bit also %^H,
 * whose glob gets a copy of it. */
void Tarq_save_hints(void)
{
    refcounted_he *const chain = TQ_compiling.hints_hash;
    if (chain)
        chain->refcounted_he_refcnt++;
    if (TQ_hints & HINT_LOCALIZE_HH) {
        HV *const oldhh = GvHV(TQ_hintgv);
        S_save_pushptri32ptr(oldhh, (I32)TQ_hints, chain, SAVEt_HINTS);
        GvHV(TQ_hintgv) = Tarq_hv_copy_hints_hv(oldhh);
    } else {
        Tarq_save_pushi32ptr((I32)TQ_hints, chain, SAVEt_HINTS);
    }
}

/* Localises an element: the container and the old element gain references
 * for the entry, then the slot gets its new value. */
static SV *S_save_elem_common(SV **sptr, U32 flags)
{
    SV *const sv = S_save_scalar_at(sptr, flags);
    if (!(flags & SAVEf_KEEPOLDELEM) && SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) && Tarq_mg_find(sv, 'p'))
        Tarq_sv_2mortal(sv);
    return sv;
}

SV *Tarq_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags)
{
    SvGETMAGIC(*sptr);
    S_save_pushptri32ptr(SvREFCNT_inc((SV *)av), idx, SvREFCNT_inc(*sptr), SAVEt_AELEM);
    /* A non-owning array takes one more reference, dropped at restore. */
    if (!AvREAL(av) && AvREIFY(av))
        SvREFCNT_inc(*sptr);
    return S_save_elem_common(sptr, flags);
}

SV *Tarq_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags)
{
    SvGETMAGIC(*sptr);
    S_sscheck(4);
    S_sspushptr(SvREFCNT_inc((SV *)hv));
    S_sspushptr(Tarq_newSVsv(key));
    S_sspushptr(SvREFCNT_inc(*sptr));
    S_sspushint(SAVEt_HELEM);
    return S_save_elem_common(sptr, flags);
}

/* Reserves room for a record of size bytes after pad lead bytes; returns
 * its byte offset from the save stack's start. */
I32 Tarq_save_alloc(I32 size, I32 pad)
{
    const I32 start = pad + (I32)((char *)&TQ_savestack[TQ_savestack_ix] - (char *)TQ_savestack);
    const I32 elems = 1 + (size + pad - 1) / (I32)sizeof(ANY);
    if (TQ_savestack_ix + elems + 2 > TQ_savestack_max)
        Tarq_savestack_grow_cnt(elems + 2);
    TQ_savestack_ix += elems;
    S_sspushint(elems);
    S_sspushint(SAVEt_ALLOC);
    return start;
}

/* ---- unwinding ---------------------------------------------------------- */

/* Puts the old value back into a localised slot: the interim value is
 * released, set magic runs on the old value with TQ_localizing 2, then the
 * entry's own reference to the old value is dropped.  Can die. */
/* The value a localised element of a container that is no longer tied
 * goes back as.  An element saved while the container was tied is the
 * tie's element proxy, held by the entry alone (a tied container owns no
 * elements): the container now owns its slot, so it gets a plain copy
 * with the entry's reference and its own. */
static SV *S_untied_elem_value(SV *value)
{
    if (!SvMAGICAL(value) || !Tarq_mg_find(value, 'p'))
        return value;
    SV *const copy = Tarq_newSV(0);
    Tarq_sv_setsv_flags(copy, value, SV_NOSTEAL);
    SvREFCNT_dec(value);
    return SvREFCNT_inc_simple_NN(copy);
}

static void S_restore_sv(SV **slot, SV *value)
{
    SV *const interim = *slot;
    *slot = value;
    /* A slot that kept its value (SAVEf_KEEPOLDELEM, or nothing installed
     * since) holds it once; only the entry's reference goes. */
    if (interim != value)
        SvREFCNT_dec(interim);
    if (SvSMAGICAL(value)) {
        TQ_localizing = 2;
        Tarq_mg_set(value);
        TQ_localizing = 0;
    }
    SvREFCNT_dec(value);
}


/* Clears a pad entry for reuse, or replaces it when something else holds
 * it (a closure captured it). */
/* Whether releasing sv runs no code and touches nothing but memory: no
 * value at all, or a plain number or string (below PVMG, so without magic
 * or class, and no reference). */
static inline bool S_inert_scalar(const SV *sv)
{
    return !sv || sv == &TQ_sv_placeholder || (SvTYPE(sv) < SVt_PVMG && SvTYPE(sv) != SVt_BIND && !SvROK(sv));
}

/* Whether clearing a container frees only memory: an array or hash
 * without magic, class or weak referrers whose elements are all inert. */
static bool S_inert_container(SV *sv)
{
    if (SvMAGICAL(sv) || SvOBJECT(sv))
        return false;
    if (SvTYPE(sv) == SVt_PVAV) {
        AV *const av = (AV *)sv;
        SV **const a = AvARRAY(av);
        for (SSize_t i = 0; i <= AvFILLp(av); i++)
            if (!S_inert_scalar(a[i]))
                return false;
        return true;
    }
    HV *const hv = (HV *)sv;
    if (HvHASAUX(hv) && HvAUX(hv)->xhv_backreferences)
        return false;
    if (HE **const a = HvARRAY(hv))
        for (STRLEN i = 0; i <= HvMAX(hv); i++)
            for (HE *he = a[i]; he; he = HeNEXT(he))
                if (!S_inert_scalar(HeVAL(he)))
                    return false;
    return true;
}

/* The exit path leaves the outermost scope and the process ends after
 * destruction: a large lexical array or hash of the main program that only
 * its pad holds cannot be seen again (a closure or an END block that uses
 * it holds another reference).  When clearing it would only free memory,
 * entry by entry, it is left as it is and the pad gets a new empty one.
 * Sanitizer builds clear everything, as their leak check expects. */
static bool S_leave_at_exit(SV **svp)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)svp;
    return false;
#else
    SV *const sv = *svp;
    if (SvTYPE(sv) == SVt_PVAV ? AvFILLp((AV *)sv) < 1023 : HvTOTALKEYS((HV *)sv) < 1024)
        return false;
    if (!TQ_main_cv || !CvPADLIST(TQ_main_cv) || PadlistMAX(CvPADLIST(TQ_main_cv)) < 1 ||
        PadlistARRAY(CvPADLIST(TQ_main_cv))[1] != (SV *)TQ_comppad)
        return false;
    if (!S_inert_container(sv))
        return false;
    SV *const nsv = Tarq_newSV_type(SvTYPE(sv));
    SvFLAGS(nsv) |= SvFLAGS(sv) & (SVs_PADMY | SVs_PADTMP);
    SvPADSTALE_on(nsv);
    *svp = nsv;
    return true;
#endif
}

static void S_clearsv(SV **svp)
{
    SV *sv = *svp;
    if (TQ_UNLIKELY(TQ_exit_unwinding_main) && SvREFCNT(sv) == 1 &&
        (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV) && S_leave_at_exit(svp))
        return;
    if ((SvFLAGS(sv) & (SVTYPEMASK | SVf_THINKFIRST | SVprv_WEAKREF | SVs_OBJECT)) == (SVt_IV | SVf_ROK) &&
        SvREFCNT(sv) == 1) {
        /* A plain strong reference (to an object going with it, mostly):
         * emptied, then its referent loses the count, as the unref below
         * does. */
        SV *const target = SvRV(sv);
        SvRV_set(sv, nullptr);
        SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVs_PADSTALE;
        SvREFCNT_dec_NN(target);
        return;
    }
    if (SvREFCNT(sv) <= 1 && !SvOBJECT(sv)) {
        (void)S_clear_shared_string(sv);
        if (SvPADMY(sv) && !SvFAKE(sv))
            SvREADONLY_off(sv);
        if (SvTHINKFIRST(sv))
            Tarq_sv_force_normal_flags(sv, SV_IMMEDIATE_UNREF);
        if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv))
            Tarq_mg_free(sv);
        switch (SvTYPE(sv)) {
        case SVt_NULL:
            break;
        case SVt_PVAV:
            Tarq_av_clear((AV *)sv);
            break;
        case SVt_PVHV:
            Tarq_hv_clear((HV *)sv);
            break;
        case SVt_PVCV:
            Tarq_croak("panic: leave_scope pad code");
        default:
            SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
            break;
        }
        SvPADSTALE_on(sv);
    } else {
        const U32 padflags = SvFLAGS(sv) & (SVs_PADMY | SVs_PADTMP);
        SV *nsv;
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
            nsv = Tarq_newSV_type(SVt_PVAV);
            break;
        case SVt_PVHV:
            nsv = Tarq_newSV_type(SVt_PVHV);
            break;
        default:
            nsv = Tarq_newSV(0);
            break;
        }
        *svp = nsv;
        SvREFCNT_dec(sv);
        SvFLAGS(nsv) |= padflags;
        SvPADSTALE_on(nsv);
    }
}

void Tarq_cx_clear_bound(context_entry *cx)
{
    while (cx->u.sub.nbound) {
        const U32 n = --cx->u.sub.nbound;
        S_clearsv(&TQ_curpad[cx->u.sub.bound_first + n]);
    }
    cx->kind &= (U8)~CXp_BOUND;
}

/* Restores the compile-time hints, the compiling statement's chain and
 * %^H saved by Tarq_save_hints. */
static void S_restore_hints(void)
{
    refcounted_he *const chain = (refcounted_he *)S_sspopptr();
    const U32 hints = (U32)S_sspopint();
    HV *const savedhh = (hints & HINT_LOCALIZE_HH) ? (HV *)S_sspopptr() : nullptr;
    if ((TQ_hints & HINT_LOCALIZE_HH) && GvHV(TQ_hintgv)) {
        HV *const hh = GvHV(TQ_hintgv);
        GvHV(TQ_hintgv) = nullptr;
        SvREFCNT_dec((SV *)hh);
    }
    Tarq_refcounted_he_free(TQ_compiling.hints_hash);
    TQ_compiling.hints_hash = chain;
    TQ_hints = hints;
    if (hints & HINT_LOCALIZE_HH) {
        SvREFCNT_dec((SV *)GvHV(TQ_hintgv));
        GvHV(TQ_hintgv) = savedhh;
    } else if (!GvHV(TQ_hintgv)) {
        HV *const hh = (HV *)Tarq_newSV_type(SVt_PVHV);
        Tarq_sv_magic((SV *)hh, nullptr, 'H', nullptr, 0);
        GvHV(TQ_hintgv) = hh;
    }
}

/* Puts an array base back: the statement gets the array-base hint; the
 * compiling statement keeps the value in %^H under "$[", any other
 * statement in a new entry of its hints chain. */
static void S_restore_arybase(COP *cop, I32 value)
{
    if (!value && !(cop->hints & HINT_ARYBASE))
        return;
    cop->hints |= HINT_ARYBASE;
    if (cop == &TQ_compiling) {
        SV *const sv = Tarq_newSViv(value);
        Tarq_hv_store(GvHVn(TQ_hintgv), "$[", 2, sv, 0);
        SvSETMAGIC(sv);
        TQ_hints |= HINT_ARYBASE;
    } else {
        SV *const key = Tarq_sv_2mortal(Tarq_newSVpvn("$[", 2));
        SV *const val = Tarq_sv_2mortal(Tarq_newSViv(value));
        cop->hints_hash = Tarq_refcounted_he_new(cop->hints_hash, key, val);
    }
}

/* Pops and restores entries until the save stack is back at base.  Can
 * die (the restorations run magic and destructors); entries below the one
 * that died stay for the enclosing unwind. */
void Tarq_leave_scope(I32 base)
{
    if (base < -1)
        Tarq_croak("panic: corrupt saved stack index");
    const bool was = TQ_tainted;
    while (TQ_savestack_ix > base) {
        if (S_leave_plain_entries(base))
            break;
        TQ_tainted = false;
        const int type = S_sspopint();
        switch (type) {
        case SAVEt_ITEM: {
            SV *const copy = (SV *)S_sspopptr();
            SV *const value = (SV *)S_sspopptr();
            Tarq_sv_replace(value, copy);
            if (SvSMAGICAL(value)) {
                TQ_localizing = 2;
                Tarq_mg_set(value);
                TQ_localizing = 0;
            }
            break;
        }
        case SAVEt_SCALAR: {
            SV *const value = (SV *)S_sspopptr();
            GV *const gv = (GV *)S_sspopptr();
            S_restore_sv(&GvSV(gv), value);
            SvREFCNT_dec((SV *)gv);
            break;
        }
        case SAVEt_GENERIC_SVREF: {
            SV *const value = (SV *)S_sspopptr();
            SV **const slot = (SV **)S_sspopptr();
            SV *const interim = *slot;
            *slot = value;
            if (interim != value)
                SvREFCNT_dec(interim);
            SvREFCNT_dec(value);
            break;
        }
        case SAVEt_SVREF: {
            SV *const value = (SV *)S_sspopptr();
            SV **const slot = (SV **)S_sspopptr();
            S_restore_sv(slot, value);
            break;
        }
        case SAVEt_ARY: {
            AV *const av = (AV *)S_sspopptr();
            GV *const gv = (GV *)S_sspopptr();
            SvREFCNT_dec((SV *)GvAV(gv));
            GvAV(gv) = av;
            if (SvSMAGICAL(av)) {
                TQ_localizing = 2;
                Tarq_mg_set((SV *)av);
                TQ_localizing = 0;
            }
            break;
        }
        case SAVEt_HASH: {
            HV *const hv = (HV *)S_sspopptr();
            GV *const gv = (GV *)S_sspopptr();
            SvREFCNT_dec((SV *)GvHV(gv));
            GvHV(gv) = hv;
            if (SvSMAGICAL(hv)) {
                TQ_localizing = 2;
                Tarq_mg_set((SV *)hv);
                TQ_localizing = 0;
            }
            break;
        }
        case SAVEt_INT: {
            int *const p = (int *)S_sspopptr();
            *p = (int)S_sspopint();
            break;
        }
        case SAVEt_LONG:
        case SAVEt_I32: {
            I32 *const p = (I32 *)S_sspopptr();
            *p = S_sspopint();
            break;
        }
        case SAVEt_IV: {
            IV *const p = (IV *)S_sspopptr();
            *p = S_sspopiv();
            break;
        }
        case SAVEt_I16: {
            I16 *const p = (I16 *)S_sspopptr();
            *p = (I16)S_sspopint();
            break;
        }
        case SAVEt_I8: {
            I8 *const p = (I8 *)S_sspopptr();
            *p = (I8)S_sspopint();
            break;
        }
        case SAVEt_BOOL: {
            bool *const p = (bool *)S_sspopptr();
            *p = TQ_savestack[--TQ_savestack_ix].any_bool;
            break;
        }
        case SAVEt_SPTR:
        case SAVEt_APTR:
        case SAVEt_HPTR:
        case SAVEt_PPTR:
        case SAVEt_VPTR: {
            void **const p = (void **)S_sspopptr();
            *p = S_sspopptr();
            break;
        }
        case SAVEt_NOGV:
            Tarq_sv_clear((SV *)S_sspopptr());
            break;
        case SAVEt_GP: {
            GP *const gp = (GP *)S_sspopptr();
            GV *const gv = (GV *)S_sspopptr();
            Tarq_gp_free(gv);
            GvGP_set(gv, gp);
            if (S_gp_has_real_cv(gp) && GvSTASH(gv) && HvNAME_get(GvSTASH(gv)))
                Tarq_mro_method_changed_in(GvSTASH(gv));
            SvREFCNT_dec((SV *)gv);
            break;
        }
        case SAVEt_FREESV:
            SvREFCNT_dec((SV *)S_sspopptr());
            break;
        case SAVEt_MORTALIZESV:
            Tarq_sv_2mortal((SV *)S_sspopptr());
            break;
        case SAVEt_FREEOP:
            Tarq_op_free((OP *)S_sspopptr());
            break;
        case SAVEt_FREEPV:
            Safefree(S_sspopptr());
            break;
        case SAVEt_CLEARSV: {
            const IV off = S_sspopiv();
            S_clearsv(&TQ_curpad[off]);
            break;
        }
        case SAVEt_DELETE: {
            HV *const hv = (HV *)S_sspopptr();
            const I32 klen = S_sspopint();
            char *const key = (char *)S_sspopptr();
            Tarq_hv_delete(hv, key, klen, HV_DISCARD);
            SvREFCNT_dec((SV *)hv);
            Safefree(key);
            break;
        }
        case SAVEt_ADELETE: {
            AV *const av = (AV *)S_sspopptr();
            const I32 idx = S_sspopint();
            Tarq_av_delete(av, idx, HV_DISCARD);
            SvREFCNT_dec((SV *)av);
            break;
        }
        case SAVEt_DESTRUCTOR: {
            void *const arg = S_sspopptr();
            void (*f)(void *) = TQ_savestack[--TQ_savestack_ix].any_dptr;
            f(arg);
            break;
        }
        case SAVEt_DESTRUCTOR_X: {
            void *const arg = S_sspopptr();
            void (*f)(void *) = TQ_savestack[--TQ_savestack_ix].any_dxptr;
            f(arg);
            break;
        }
        case SAVEt_REGCONTEXT:
        case SAVEt_ALLOC: {
            const I32 count = S_sspopint();
            TQ_savestack_ix -= count;
            break;
        }
        case SAVEt_STACK_POS:
            TQ_stack_sp = TQ_stack_base + (IV)(PTRV)S_sspopptr();
            break;
        case SAVEt_STACK_CXPOS: {
            const I32 value = S_sspopint();
            const I32 cxix = S_sspopint();
            TQ_curstackinfo->si_cxstack[cxix].old_stack_ix = value;
            Tarq_cx_sync_statement_base();
            break;
        }
        case SAVEt_AELEM: {
            SV *value = (SV *)S_sspopptr();
            const I32 idx = S_sspopint();
            AV *const av = (AV *)S_sspopptr();
            SV **const svp = Tarq_av_fetch(av, idx, 1);
            if (!AvREAL(av) && AvREIFY(av))
                SvREFCNT_dec(value);
            if (svp && *svp != &TQ_sv_undef) {
                if (SvRMAGICAL(av) && Tarq_mg_find((SV *)av, 'P'))
                    SvREFCNT_inc(*svp);
                else
                    value = S_untied_elem_value(value);
                S_restore_sv(svp, value);
                SvREFCNT_dec((SV *)av);
            } else {
                SvREFCNT_dec((SV *)av);
                SvREFCNT_dec(value);
            }
            break;
        }
        case SAVEt_HELEM: {
            SV *value = (SV *)S_sspopptr();
            SV *const key = (SV *)S_sspopptr();
            HV *const hv = (HV *)S_sspopptr();
            HE *const he = Tarq_hv_fetch_ent(hv, key, 1, 0);
            SvREFCNT_dec(key);
            if (he && HeVAL(he) != &TQ_sv_undef) {
                SV **const svp = &HeVAL(he);
                if (SvRMAGICAL(hv) && Tarq_mg_find((SV *)hv, 'P'))
                    SvREFCNT_inc(*svp);
                else
                    value = S_untied_elem_value(value);
                S_restore_sv(svp, value);
                SvREFCNT_dec((SV *)hv);
            } else {
                SvREFCNT_dec((SV *)hv);
                SvREFCNT_dec(value);
            }
            break;
        }
        case SAVEt_OP:
            TQ_op = (OP *)S_sspopptr();
            break;
        case SAVEt_HINTS:
            S_restore_hints();
            break;
        case SAVEt_COMPPAD:
            TQ_comppad = (AV *)S_sspopptr();
            TQ_curpad = TQ_comppad ? AvARRAY(TQ_comppad) : nullptr;
            break;
        case SAVEt_SUBCALL: {
            /* The sub goes last: freeing it can run destructors, and
             * whatever they do finds the caller's pad and floor. */
            CV *const cv = (CV *)S_sspopptr();
            TQ_comppad = (AV *)S_sspopptr();
            TQ_curpad = TQ_comppad ? AvARRAY(TQ_comppad) : nullptr;
            TQ_tmps_floor = (SSize_t)S_sspopiv();
            SvREFCNT_dec((SV *)cv);
            break;
        }
        case SAVEt_GENERIC_PVREF: {
            char **const slot = (char **)S_sspopptr();
            char *const old = (char *)S_sspopptr();
            if (*slot != old) {
                Safefree(*slot);
                *slot = old;
            }
            break;
        }
        case SAVEt_SHARED_PVREF: {
            char *const old = (char *)S_sspopptr();
            char **const slot = (char **)S_sspopptr();
            if (*slot != old) {
                free(*slot);
                *slot = old;
            }
            break;
        }
        case SAVEt_PADSV_AND_MORTALIZE: {
            const IV off = S_sspopiv();
            AV *const pad = (AV *)S_sspopptr();
            SV *const old = (SV *)S_sspopptr();
            SV **const svp = &AvARRAY(pad)[off];
            Tarq_sv_2mortal(*svp);
            *svp = old;
            break;
        }
        case SAVEt_SET_SVFLAGS: {
            const U32 val = (U32)S_sspopuv();
            const U32 mask = (U32)S_sspopuv();
            SV *const sv = (SV *)S_sspopptr();
            SvFLAGS(sv) = (SvFLAGS(sv) & ~mask) | val;
            break;
        }
        case SAVEt_SAVESWITCHSTACK: {
            AV *const to = (AV *)S_sspopptr();
            AV *const from = (AV *)S_sspopptr();
            (void)to;
            Tarq_switch_stack_to(from);
            break;
        }
        case SAVEt_COP_ARYBASE: {
            COP *const cop = (COP *)S_sspopptr();
            const I32 value = S_sspopint();
            S_restore_arybase(cop, value);
            break;
        }
        case SAVEt_RE_STATE:
            /* The pattern engine's match state, in the words below. */
            TQ_savestack_ix -= TQ_re_state_words;
            Tarq_re_state_restore(&TQ_savestack[TQ_savestack_ix]);
            break;
        case SAVEt_COMPILE_WARNINGS: {
            U32 *const saved = (U32 *)S_sspopptr();
            if (!specialWARN(TQ_compiling.warnings))
                Safefree(TQ_compiling.warnings);
            TQ_compiling.warnings = saved;
            break;
        }
        case SAVEt_PARSER:
            Tarq_parser_free((parser_state *)S_sspopptr());
            break;
        default:
            Tarq_croak("panic: leave_scope inconsistency");
        }
    }
    TQ_tainted = was;
}
