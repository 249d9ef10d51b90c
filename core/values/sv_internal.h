/* Internals of the value core shared with its tests. */
#ifndef TARQ_CORE_SV_INTERNAL_H
#define TARQ_CORE_SV_INTERNAL_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"

/* Largest buffer a value may ask for: the growth arithmetic adds a
 * few bytes and rounds up to 4, which must not wrap. */
constexpr STRLEN SV_GROW_MAX = SIZE_MAX - 8;

/* The size a string of cur bytes that must hold want is grown to: a
 * quarter of its length more, so a string built by many appends is moved
 * a number of times that grows with the log of its length. */
static inline STRLEN Tarq_sv_grow_spare(STRLEN cur, STRLEN want)
{
    return cur >= 64 && want <= SV_GROW_MAX - (cur >> 2) ? want + (cur >> 2) : want;
}

/* Blocks of shared keys (hv.cpp): a block goes back to its free list;
 * the lists are emptied when the arenas they were carved from go. */
void Tarq_free_shared_he(struct shared_he *block);
void Tarq_forget_shared_he_blocks(void);

/* Blocks of the value arenas (util.cpp): they are given back only all at
 * once, by Tarq_arena_free on each and then Tarq_arena_reset. */
void *Tarq_arena_alloc(size_t size);
void Tarq_arena_free(void *block);
void Tarq_arena_reset(void);
/* The pool of small blocks (util.cpp): for each slot size (8, 16, ...,
 * 64 bytes) its free slots, linked through their first word, and where
 * its fresh slots are cut; the reserved range (TQ_small_len 0 while there
 * is none: then every block is malloc's).  The two inlines below are its
 * quick paths for the hottest callers; everything else goes through
 * Newx and Safefree. */
constexpr unsigned TQ_SMALL_CLASSES = 8;
constexpr unsigned TQ_SMALL_SPAN_SHIFT = 30; /* each size's range: 1 << this */
struct tq_small_class {
    void *free;  /* freed slots */
    char *next;  /* first slot never handed out */
    char *limit; /* end of the committed part */
};
extern tq_small_class TQ_small[TQ_SMALL_CLASSES];
extern uintptr_t TQ_small_lo;
extern uintptr_t TQ_small_len;

/* Copies len bytes between blocks that do not overlap, as memcpy does:
 * the short ones (keys, numbers' strings, the pieces of small
 * concatenations, which are most copies) with at most two loads and two
 * stores of the widest word that fits, overlapping, instead of a call. */
static inline void Tarq_copy_bytes(char *dst, const char *src, size_t len)
{
    if (len > 16) {
        memcpy(dst, src, len);
    } else if (len >= 8) {
        U64 a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + len - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + len - 8, &b, 8);
    } else if (len >= 4) {
        U32 a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + len - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + len - 4, &b, 4);
    } else if (len) {
        const char a = src[0], b = src[len / 2], c = src[len - 1];
        dst[0] = a;
        dst[len / 2] = b;
        dst[len - 1] = c;
    }
}

/* A freed slot for a block of size bytes (1 to 64), or NULL when there
 * is none (then Newx). */
static inline void *Tarq_small_take(size_t size)
{
    tq_small_class &k = TQ_small[(size - 1) >> 3];
    void *const p = k.free;
    if (TQ_LIKELY(p != NULL))
        memcpy(&k.free, p, sizeof p);
    return p;
}

/* Gives back block, when the pool's (what Safefree would do for it);
 * false, nothing done, for any other block. */
static inline bool Tarq_small_give(void *block)
{
    const uintptr_t off = (uintptr_t)block - TQ_small_lo;
    if (off >= TQ_small_len)
        return false;
    tq_small_class &k = TQ_small[off >> TQ_SMALL_SPAN_SHIFT];
    memcpy(block, &k.free, sizeof block);
    k.free = block;
    return true;
}

/* Asks for huge pages over the whole huge pages inside a big block that
 * is about to be filled (a bucket array of a big hash). */
void Tarq_advise_huge(void *block, size_t bytes);

/* Set while the main program's outermost scope is left for the last time
 * (its leave op, or the exit path) in a process that ends right after
 * destruction (lifecycle.cpp; read by the scope code). */
extern bool TQ_exit_unwinding_main;

/* The operands a numeric op read through plain copies of values with get
 * magic (the op, the copy, the value it was made of; sv_uninit.cpp): an
 * undefined copy is reported under the variable's name. */
struct uninit_stand_in {
    const OP *op;
    const SV *copy;
    const SV *orig;
};
extern uninit_stand_in TQ_uninit_stand_in[2];

/* The shared record of a name: its bytes as given, marked UTF-8 when
 * utf8 is set and a byte is above 0x7F (a package or glob name keeps the
 * bytes it is found by; the mark only says how they read back). */
HEK *Tarq_share_name_hek(const char *name, U32 len, U32 hash, bool utf8);

/* The magic of an array that takes over its element access, a tie ('P')
 * or the match-offset arrays ('D'), whichever comes first in the chain;
 * NULL when the array has only other magic (the back-pointer of $#array,
 * @ISA's), whose elements are read like those of a plain array. */
static inline MAGIC *Tarq_av_elem_magic(const AV *av)
{
    for (MAGIC *mg = SvMAGIC(av); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == 'P' || mg->mg_type == 'D')
            return mg;
    return nullptr;
}

/* Whether sv already has the slot of its kind of number (integer or
 * double) and nothing to normalise: what setting a number leaves as it
 * is apart from the value and the validity bits. */
[[gnu::always_inline]] static inline bool Tarq_sv_num_ready(const SV *sv, bool integer)
{
    if (SvFLAGS(sv) & (SVf_THINKFIRST | SVf_OOK))
        return false;
    switch (SvTYPE(sv)) {
    case SVt_IV:
    case SVt_PVIV:
        return integer;
    case SVt_NV:
        return !integer;
    case SVt_PVNV:
    case SVt_PVMG:
        return true;
    default:
        return false;
    }
}

/* An op's numeric result stored in place, as Tarq_sv_setiv_mg and
 * Tarq_sv_setnv_mg would store it, when the target has the slot, no set
 * magic and no taint to take; false (the target untouched) otherwise. */
[[gnu::always_inline]] static inline bool Tarq_targ_setiv(SV *targ, IV iv)
{
    /* the usual targets, an integer kind or one that held a double too,
     * without magic or anything to normalise, in one test each */
    const U32 kind = SvFLAGS(targ) & (SVTYPEMASK | SVf_THINKFIRST | SVf_OOK | SVs_SMG);
    if (kind != SVt_IV && kind != SVt_PVNV && (!Tarq_sv_num_ready(targ, true) || SvSMAGICAL(targ)))
        return false;
    if (TQ_tainting)
        return false;
    SvFLAGS(targ) = (SvFLAGS(targ) & SV_CLEAR_OK_MASK) | SVf_IOK | SVp_IOK;
    SvIV_set(targ, iv);
    return true;
}

[[gnu::always_inline]] static inline bool Tarq_targ_setnv(SV *targ, NV nv)
{
    /* as for an integer: a double kind, or one that held an integer too */
    const U32 kind = SvFLAGS(targ) & (SVTYPEMASK | SVf_THINKFIRST | SVf_OOK | SVs_SMG);
    if (kind != SVt_NV && kind != SVt_PVNV && (!Tarq_sv_num_ready(targ, false) || SvSMAGICAL(targ)))
        return false;
    if (TQ_tainting)
        return false;
    SvFLAGS(targ) = (SvFLAGS(targ) & SV_CLEAR_OK_MASK) | SVf_NOK | SVp_NOK;
    SvNV_set(targ, nv);
    return true;
}

/* The first head of a new arena of heads, taken off the free list
 * (sv.cpp). */
SV *Tarq_sv_more_heads(void);

/* A new head: count 1, flags 0, no body (what every constructor takes). */
static inline SV *Tarq_sv_new_head(void)
{
    SV *sv = TQ_sv_root;
    if (TQ_LIKELY(sv != NULL))
        TQ_sv_root = (SV *)SvANY(sv);
    else
        sv = Tarq_sv_more_heads();
    ++TQ_sv_count;
    SvANY(sv) = NULL;
    SvREFCNT(sv) = 1;
    SvFLAGS(sv) = 0;
    return sv;
}

/* Whether sv is a capture variable ($1, $&, ${^MATCH} ...) with no other
 * magic; if so dsv, a plain scalar without magic, gets what reading sv and
 * copying it would give it, straight from the current match (sv itself is
 * left as it is: each read of it fetches afresh).  False, nothing done,
 * for any other pair and while taint checks are on. */
bool Tarq_capture_copy(SV *dsv, SV *sv);

/* A new value holding a copy of src, a plain string (see
 * S_plain_string_copyable), as the general copy makes it.  Can die only of
 * memory. */
SV *Tarq_sv_new_string_copy(const SV *src);

/* Whether src is a string that a copy takes as bytes alone: a string kind
 * without numbers, magic, class, an offset or a shared buffer, outside
 * taint checks. */
static inline bool S_plain_string_copyable(const SV *src)
{
    return (SvFLAGS(src) & (SVTYPEMASK | SVf_POK | SVp_POK | SVf_ROK | SVf_FAKE | SVf_OOK | SVs_GMG | SVp_IOK |
                            SVp_NOK)) == (SVt_PV | SVf_POK | SVp_POK) &&
           !TQ_tainting;
}

/* A new value holding a copy of a plain integer or plain strong
 * reference (what the general copy makes of it), or NULL
 * for any other value. */
static inline SV *S_new_plain_copy(const SV *src)
{
    const U32 sf = SvFLAGS(src);
    if ((sf & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK)) {
        SV *const sv = Tarq_sv_new_head();
        SvANY(sv) = TQ_IV_ANY(sv);
        SvFLAGS(sv) = SVt_IV | SVf_IOK | SVp_IOK | (sf & SVf_IVisUV);
        SvIV_set(sv, SvIVX(src));
        return sv;
    }
    if ((sf & (SVTYPEMASK | SVf_ROK)) == (SVt_IV | SVf_ROK) && !TQ_tainting) {
        SV *const sv = Tarq_sv_new_head();
        SvANY(sv) = TQ_IV_ANY(sv);
        SvFLAGS(sv) = SVt_IV | SVf_ROK;
        SvRV_set(sv, SvREFCNT_inc_simple_NN(SvRV(src)));
        return sv;
    }
    return nullptr;
}

/* Drops the last reference to an undefined value or a plain integer (what
 * the general free does for it: the head goes back to the free list);
 * false, nothing done, for anything else. */
static inline bool Tarq_sv_free_plain(SV *sv)
{
    if (SvREFCNT(sv) != 1 || (SvFLAGS(sv) & (SVTYPEMASK | SVf_ROK | SVf_READONLY | SVf_BREAK)) > SVt_IV)
        return false;
    SvREFCNT(sv) = 0;
    SvFLAGS(sv) = SVTYPE_FREE;
    --TQ_sv_count;
    SvANY(sv) = TQ_sv_root;
    TQ_sv_root = sv;
    return true;
}

/* Gives a new array that has no slots yet room for exactly n >= 1
 * elements, its length left at 0: the caller fills the slots in order,
 * raising the last index as it goes (nothing reads a slot past it). */
static inline void Tarq_av_alloc_exact(AV *av, SSize_t n)
{
    SV **ary = n <= 8 ? (SV **)Tarq_small_take(n * sizeof(SV *)) : NULL;
    if (!ary)
        Newx(ary, n, SV *);
    AvALLOC(av) = ary;
    AvARRAY_set(av, ary);
    AvMAX(av) = n - 1;
}

/* Refills the free list of array bodies and returns its first (sv.cpp). */
void *Tarq_sv_more_av_bodies(void);

/* Whether the free lists hold a new array and a reference to it (two
 * heads and an array body): then Tarq_sv_new_av_ref_ready takes them
 * without a call. */
static inline bool Tarq_sv_av_ref_ready(void)
{
    const SV *const head = TQ_sv_root;
    return TQ_LIKELY(head && SvANY(head) && TQ_body_roots[SVt_PVAV]);
}

/* Takes the array body b, the first of the free list, off the list and
 * fills it for an array without class or magic whose elements are the
 * block ary of n slots, all filled. */
static inline XPVAV *Tarq_sv_av_body_take(void *b, SV **ary, SSize_t n)
{
    void *next;
    memcpy(&next, b, sizeof next);
    TQ_body_roots[SVt_PVAV] = next;
    XPVAV *const body = (XPVAV *)b;
    body->xnv_u.xnv_nv = 0;
    body->xav_fill = n - 1;
    body->xav_max = n - 1;
    body->xav_alloc = ary;
    body->xmg_u.xmg_magic = NULL;
    body->xmg_stash = NULL;
    return body;
}

/* A new array without class or magic in a new head (count 1): its
 * elements the block ary of n slots, all filled (NULL and 0: no block). */
static inline AV *Tarq_sv_new_av_of(SV **ary, SSize_t n)
{
    void *b = TQ_body_roots[SVt_PVAV];
    if (TQ_UNLIKELY(!b))
        b = Tarq_sv_more_av_bodies();
    XPVAV *const body = Tarq_sv_av_body_take(b, ary, n);
    SV *const sv = Tarq_sv_new_head();
    SvANY(sv) = body;
    SvFLAGS(sv) = SVt_PVAV | SVpav_REAL;
    sv->sv_u.svu_array = ary;
    return (AV *)sv;
}

/* A new reference to sv (whose count it takes over), mortal, pushed on
 * the temporaries stack, which the caller has made room on. */
static inline SV *Tarq_sv_new_mortal_ref_pushed(SV *sv)
{
    SV *const ret = Tarq_sv_new_head();
    SvANY(ret) = TQ_IV_ANY(ret);
    SvRV_set(ret, sv);
    SvFLAGS(ret) = SVt_IV | SVf_ROK | SVs_TEMP;
    TQ_tmps_stack[++TQ_tmps_ix] = ret;
    return ret;
}

/* What Tarq_sv_new_av_of and Tarq_sv_new_mortal_ref_pushed make, the
 * array of the n slots ary and a new mortal reference to it, from free
 * lists known to hold them (Tarq_sv_av_ref_ready), the heads taken in one
 * go; the reference is not put on the temporaries stack. */
static inline SV *Tarq_sv_new_av_ref_ready(SV **ary, SSize_t n)
{
    SV *const sv = TQ_sv_root;
    SV *const ret = (SV *)SvANY(sv);
    TQ_sv_root = (SV *)SvANY(ret);
    TQ_sv_count += 2;
    XPVAV *const body = Tarq_sv_av_body_take(TQ_body_roots[SVt_PVAV], ary, n);
    SvANY(sv) = body;
    SvREFCNT(sv) = 1;
    SvFLAGS(sv) = SVt_PVAV | SVpav_REAL;
    sv->sv_u.svu_array = ary;
    SvANY(ret) = TQ_IV_ANY(ret);
    SvREFCNT(ret) = 1;
    SvFLAGS(ret) = SVt_IV | SVf_ROK | SVs_TEMP;
    SvRV_set(ret, sv);
    return ret;
}

/* Pairs of a reference and the plain array it pointed to, both freed by
 * the tree free (see S_clear_plain_av), kept whole for `[]` (kind 0: an
 * array that never had a block) and `[f(), g()]` (kind 1: a block of two
 * slots at the start of its allocation) to take again: both heads are
 * marked free and counted as such, the array keeps its body and block.
 * Linked through the reference head's body word, at most TQ_PAIRS_MAX of
 * each kind; all go back to the free lists (Tarq_sv_drain_pairs) when the
 * list of heads or of array bodies runs dry, and before the arenas go. */
struct tq_pairs {
    SV *first;
    U32 count;
};
constexpr U32 TQ_PAIRS_MAX = 1U << 15;
extern tq_pairs TQ_pairs[2];
void Tarq_sv_drain_pairs(void);

/* The kept pair ret (the reference head) of its kind's list, its array
 * av filled: both heads made live again, the array a plain one and the
 * reference a new mortal one to it (not yet on the temporaries stack). */
static inline SV *Tarq_sv_pair_ready(SV *ret, SV *av)
{
    SvREFCNT(av) = 1;
    SvFLAGS(av) = SVt_PVAV | SVpav_REAL;
    SvANY(ret) = TQ_IV_ANY(ret);
    SvREFCNT(ret) = 1;
    SvFLAGS(ret) = SVt_IV | SVf_ROK | SVs_TEMP;
    TQ_sv_count += 2;
    return ret;
}

/* A kept pair of kind 1 made a new array of the two elements a and b
 * (whose references it takes over) and a new mortal reference to it, not
 * yet on the temporaries stack; null when none is kept. */
static inline SV *Tarq_sv_take_pair2(SV *a, SV *b)
{
    SV *const ret = TQ_pairs[1].first;
    if (!ret)
        return nullptr;
    TQ_pairs[1].first = (SV *)SvANY(ret);
    TQ_pairs[1].count--;
    SV *const av = SvRV(ret);
    SV **const ary = AvALLOC((AV *)av);
    ary[0] = a;
    ary[1] = b;
    AvFILLp((AV *)av) = 1;
    return Tarq_sv_pair_ready(ret, av);
}

/* The same for kind 0: a new empty array. */
static inline SV *Tarq_sv_take_pair0(void)
{
    SV *const ret = TQ_pairs[0].first;
    if (!ret)
        return nullptr;
    TQ_pairs[0].first = (SV *)SvANY(ret);
    TQ_pairs[0].count--;
    SV *const av = SvRV(ret);
    AvFILLp((AV *)av) = -1;
    AvMAX((AV *)av) = -1;
    return Tarq_sv_pair_ready(ret, av);
}

/* The new array of [...], mortal or behind a new mortal reference
 * (sv.cpp). */
SV *Tarq_sv_new_anon_av(bool want_ref, AV **avp);
SV *Tarq_sv_new_anon_hv(bool want_ref, HV **hvp);

/* Bytes allocated for a body of kind t, and bodies per 4080-byte arena. */
size_t Tarq_body_size(svtype t);
size_t Tarq_bodies_per_arena(svtype t);

/* The offset of a front-cut string (SVf_OOK set) lives in the bytes it
 * freed: below 256 in the one byte before PV; otherwise that byte is 0 and
 * the sizeof(STRLEN) bytes before it hold the offset (a string offset can
 * exceed 32 bits here, and an offset of 256 or more always has the room). */
static inline STRLEN Tarq_sv_ook_offset(const SV *sv)
{
    const unsigned char *pv = (const unsigned char *)SvPVX_const(sv);
    if (pv[-1])
        return pv[-1];
    STRLEN off;
    memcpy(&off, pv - 1 - sizeof(STRLEN), sizeof(STRLEN));
    return off;
}

static inline void Tarq_sv_ook_set_offset(SV *sv, STRLEN off)
{
    unsigned char *pv = (unsigned char *)SvPVX(sv);
    if (off < 256) {
        pv[-1] = (unsigned char)off;
    } else {
        pv[-1] = 0;
        memcpy(pv - 1 - sizeof(STRLEN), &off, sizeof(STRLEN));
    }
}

/* Compiles sv as a Boyer-Moore needle without attaching its 'B' magic;
 * false for an empty string. */
bool Tarq_fbm_compile_table(SV *sv, U32 flags);

/* A plain integer, or an undefined scalar, stepped by n in place, as the
 * general increment or addition leaves it; false (sv untouched) for
 * anything else: a double, a string (which may count up as letters), a
 * reference, magic, a read-only value, a sum past the integer range, or
 * taint checks on.  Calls nothing that dies. */
static inline bool Tarq_sv_step_plain(SV *sv, IV n)
{
    const U32 f = SvFLAGS(sv);
    if (SvTYPE(sv) > SVt_PVMG || (f & (SVs_MAGICAL | SVf_THINKFIRST | SVf_IVisUV)) || TQ_tainting)
        return false;
    if ((f & SVf_OK) == 0) {
        Tarq_sv_setiv(sv, n);
        return true;
    }
    IV r;
    if ((f & (SVf_IOK | SVf_NOK | SVf_POK)) != SVf_IOK || __builtin_add_overflow(SvIVX(sv), n, &r))
        return false;
    SvIVX(sv) = r;
    SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    return true;
}

#endif
