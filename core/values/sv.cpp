/* The value core: head and body arenas, upgrades, constructors and mortals,
 * reference counting and destruction, string buffers, and the numeric and
 * string conversions.
 *
 * Heads come from arenas of 4080 bytes; slot 0 of an arena is its header
 * (next arena, slot count), the other slots are heads, and free heads are
 * chained through their body pointer on TQ_sv_root with the type byte 255.
 * Bodies come from per-kind arenas recorded in arena-set records and are
 * chained, when free, through their first word on TQ_body_roots[kind].
 * Taking or returning a head or a body is one pop or push.  A body record
 * always begins with the shared fields NVX, CUR, LEN, IVX, MAGIC, STASH (see
 * sv.h), so an upgrade copies the old body's bytes to the same offsets of
 * the new one and the fields stay in place. */
#include "tarq/tarq.h"
#include "pending.h"
#include "sv_internal.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <type_traits>

/* ------------------------------------------------- local helpers */

static const char *S_stash_name(HV *stash);


/* Marks sv tainted when taint checks are on and the current expression is
 * tainted (every setter and appender ends with this). */
static inline void S_taint(SV *sv)
{
    if (TQ_UNLIKELY(TQ_tainting) && TQ_tainted)
        Tarq_sv_magic(sv, NULL, 't', NULL, 0);
}

/* The statement hint of bytes semantics. */
constexpr U32 TQ_HINT_BYTES = 0x08;

/* Whether the current statement is under bytes semantics. */
static inline bool S_in_bytes(void)
{
    return TQ_curcop && (TQ_curcop->hints & TQ_HINT_BYTES);
}

/* Whether an op is being run, and its description and name, for
 * messages. */
static inline bool S_have_op(void)
{
    return TQ_op != NULL;
}

static const char *S_op_desc(void)
{
    return OP_DESC(TQ_op);
}

static const char *S_op_name(void)
{
    return OP_NAME(TQ_op);
}

/* Frees the string buffer dsv owns (undoing a front cut first, pointer
 * only) and leaves it without one: PV NULL, CUR and LEN 0. */
static void S_drop_pv(SV *dsv)
{
    if (SvOOK(dsv)) {
        SvPV_set(dsv, SvPVX(dsv) - Tarq_sv_ook_offset(dsv));
        SvFLAGS(dsv) &= ~SVf_OOK;
    }
    if (SvPVX_const(dsv) && SvLEN(dsv))
        Safefree(SvPVX(dsv));
    SvPV_set(dsv, NULL);
    SvCUR_set(dsv, 0);
    SvLEN_set(dsv, 0);
}

/* Clears the validity bits of dsv (and UTF8, IsUV), undoing a front cut. */
static inline void S_clear_ok(SV *dsv)
{
    SvFLAGS(dsv) &= SV_CLEAR_OK_MASK;
    if (SvTYPE(dsv) >= SVt_PV && SvOOK(dsv))
        Tarq_sv_backoff(dsv);
}

/* Turns a glob copied into a scalar back into a plain scalar (below). */
static void S_sv_unglob(SV *sv);

/* ------------------------------------------------------------ state */

SV *TQ_sv_arenaroot;
SV *TQ_sv_root;
IV TQ_sv_count;
tq_pairs TQ_pairs[2];
IV TQ_sv_objcount;
void *TQ_body_roots[SVt_LAST];
void *TQ_body_arenas;
char *TQ_nice_chunk;
size_t TQ_nice_chunk_size;
U8 TQ_in_clean_objs;
U8 TQ_in_clean_all;
destroyable_proc_t TQ_destroyhook = Tarq_sv_destroyable;

/* The immortals.  Static heads and bodies: they exist before the
 * interpreter is constructed and are never freed.  yes and no hold their
 * string, integer and double at once; their strings are not owned (LEN 0). */
static char S_yes_pv[] = "1";
static char S_no_pv[] = "";
static XPVIV S_yes_body = {{1.0}, 1, 0, {1}};
static XPVIV S_no_body = {{0.0}, 0, 0, {0}};
#define IMMORTAL_NUM_FLAGS (SVf_IOK | SVf_NOK | SVf_POK | SVp_IOK | SVp_NOK | SVp_POK | SVf_READONLY)
SV TQ_sv_undef = {NULL, SvREFCNT_IMMORTAL, SVf_READONLY | SVt_NULL, {NULL}};
SV TQ_sv_placeholder = {NULL, SvREFCNT_IMMORTAL, SVf_READONLY | SVt_NULL, {NULL}};
SV TQ_sv_yes = {&S_yes_body, SvREFCNT_IMMORTAL, IMMORTAL_NUM_FLAGS | SVt_PVNV, {S_yes_pv}};
SV TQ_sv_no = {&S_no_body, SvREFCNT_IMMORTAL, IMMORTAL_NUM_FLAGS | SVt_PVNV, {S_no_pv}};
SV *TQ_Sv;
XPV *TQ_Xpv;
STRLEN TQ_na;

/* ------------------------------------------------------ body table */

/* Arena blocks are 4080 bytes, for heads, bodies and arena-set records. */
constexpr size_t ARENA_BLOCK = 4080;

/* Per-kind body layout.  offset: bytes of the layout before the first
 * field the kind uses, which are not allocated (a string and a string
 * with an integer have no double: their body pointer stands that far
 * before the allocation, so that every field keeps its offset); size:
 * bytes allocated (the kind's fields from offset on); copy: the end of the
 * bytes carried into a richer body on upgrade (0: the kind is not
 * upgraded, or has no body); arena: taken from body arenas (a format's
 * body comes from the general allocator). */
struct body_details {
    size_t offset;
    size_t size;
    size_t copy;
    bool arena;
};

/* The unused double slot of the string kinds. */
constexpr size_t NO_NV = offsetof(XPV, xpv_cur);

static constexpr body_details bodies_by_type[SVt_LAST] = {
    /* NULL */ {0, 0, 0, false},
    /* BIND */ {0, 0, 0, false},
    /* IV */ {0, 0, 0, false},
    /* NV */ {0, sizeof(NV), sizeof(NV), true},
    /* PV */ {NO_NV, sizeof(XPV) - NO_NV, sizeof(XPV), true},
    /* PVIV */ {NO_NV, sizeof(XPVIV) - NO_NV, sizeof(XPVIV), true},
    /* PVNV */ {0, sizeof(XPVNV), sizeof(XPVNV), true},
    /* PVMG */ {0, sizeof(XPVMG), sizeof(XPVMG), true},
    /* REGEXP */ {0, sizeof(regexp), sizeof(regexp), true},
    /* PVGV */ {0, sizeof(XPVGV), 0, true},
    /* PVLV */ {0, sizeof(XPVLV), 0, true},
    /* PVAV */ {0, sizeof(XPVAV), 0, true},
    /* PVHV */ {0, sizeof(XPVHV), 0, true},
    /* PVCV */ {0, sizeof(XPVCV), 0, true},
    /* PVFM */ {0, sizeof(XPVFM), 0, false},
    /* PVIO */ {0, sizeof(XPVIO), 0, true},
};
static_assert(sizeof(bodies_by_type) / sizeof(bodies_by_type[0]) == SVt_LAST);
static_assert(sizeof(NV) >= sizeof(void *), "a free body links through its first word");
static_assert(offsetof(XPVAV, xav_fill) == offsetof(XPV, xpv_cur) && offsetof(XPVAV, xav_alloc) == offsetof(XPVIV, xiv_u) &&
              offsetof(XPVAV, xmg_stash) == offsetof(XPVMG, xmg_stash));
static_assert(offsetof(XPVHV, xhv_fill) == offsetof(XPV, xpv_cur) && offsetof(XPVHV, xhv_keys) == offsetof(XPVIV, xiv_u) &&
              offsetof(XPVHV, xmg_stash) == offsetof(XPVMG, xmg_stash));
static_assert(offsetof(regexp, xmg_stash) == offsetof(XPVMG, xmg_stash));

size_t Tarq_body_size(svtype t)
{
    return bodies_by_type[t].size;
}

/* Bodies per arena of a kind: as many as fit in one 4080-byte block. */
size_t Tarq_bodies_per_arena(svtype t)
{
    return ARENA_BLOCK / bodies_by_type[t].size;
}

/* One arena-set record: 4080 bytes holding the descriptions of body
 * arenas (its capacity follows from sizeof). */
struct arena_desc {
    char *arena;
    size_t size;
    U32 misc;
};
struct arena_set {
    struct arena_set *next;
    unsigned int set_size;
    unsigned int curr;
    struct arena_desc set[(ARENA_BLOCK - 2 * sizeof(void *)) / sizeof(struct arena_desc)];
};
static_assert(sizeof(struct arena_set) <= ARENA_BLOCK);
constexpr unsigned ARENAS_PER_SET = sizeof(((struct arena_set *)0)->set) / sizeof(struct arena_desc);

/* ------------------------------------------------------------ heads */

/* Turns a block into a head arena: slot 0 is the header, the other slots
 * are chained free heads in address order; they become the free list. */
static void S_sv_add_arena(char *ptr, size_t size, U32 flags)
{
    SV *sva = (SV *)ptr;
    size_t n = size / sizeof(SV);
    SvANY(sva) = TQ_sv_arenaroot;
    SvREFCNT(sva) = (U32)n;
    SvFLAGS(sva) = flags;
    TQ_sv_arenaroot = sva;
    SV *sv = sva + 1;
    SV *end = sva + n - 1;
    for (; sv < end; sv++) {
        SvANY(sv) = sv + 1;
        SvREFCNT(sv) = 0;
        SvFLAGS(sv) = SVTYPE_FREE;
    }
    SvANY(sv) = NULL;
    SvREFCNT(sv) = 0;
    SvFLAGS(sv) = SVTYPE_FREE;
    TQ_sv_root = sva + 1;
}

/* Adds a head arena (the spare block when there is one) and pops its
 * first head.  Can die only on memory. */
SV *Tarq_sv_more_heads(void)
{
    if (TQ_pairs[0].first || TQ_pairs[1].first) {
        Tarq_sv_drain_pairs();
        SV *const sv = TQ_sv_root;
        TQ_sv_root = (SV *)SvANY(sv);
        return sv;
    }
    char *chunk;
    size_t size;
    if (TQ_nice_chunk && TQ_nice_chunk_size >= 2 * sizeof(SV)) {
        chunk = TQ_nice_chunk;
        size = TQ_nice_chunk_size;
        TQ_nice_chunk = NULL;
        TQ_nice_chunk_size = 0;
    } else {
        chunk = (char *)Tarq_arena_alloc(ARENA_BLOCK);
        size = ARENA_BLOCK;
    }
    S_sv_add_arena(chunk, size, 0);
    SV *sv = TQ_sv_root;
    TQ_sv_root = (SV *)SvANY(sv);
    return sv;
}

/* Takes a head: count 1, flags 0, no body.  Inline in every constructor. */
static inline SV *S_new_SV(void)
{
    return Tarq_sv_new_head();
}

/* Returns a head to the free list (kept off it while BREAK is set). */
static inline void S_del_SV(SV *sv)
{
    U32 brk = SvFLAGS(sv) & SVf_BREAK;
    SvFLAGS(sv) = SVTYPE_FREE | brk;
    --TQ_sv_count;
    if (TQ_UNLIKELY(brk))
        return;
    SvANY(sv) = TQ_sv_root;
    TQ_sv_root = sv;
}

/* ----------------------------------------------------------- bodies */

void *Tarq_get_arena(size_t arena_size, U32 misc)
{
    struct arena_set *aroot = (struct arena_set *)TQ_body_arenas;
    if (!aroot || aroot->curr >= aroot->set_size) {
        struct arena_set *newroot;
        Newxz(newroot, 1, struct arena_set);
        newroot->set_size = ARENAS_PER_SET;
        newroot->next = aroot;
        aroot = newroot;
        TQ_body_arenas = aroot;
    }
    struct arena_desc *adesc = &aroot->set[aroot->curr++];
    adesc->arena = (char *)Tarq_arena_alloc(arena_size);
    adesc->size = arena_size;
    adesc->misc = misc;
    return adesc->arena;
}

static inline void *S_body_next(void *body)
{
    void *next;
    memcpy(&next, body, sizeof next);
    return next;
}

static inline void S_body_link(void *body, void *next)
{
    memcpy(body, &next, sizeof next);
}

/* Allocates an arena for kind t and chains its bodies, in address order,
 * as the kind's free list; returns the first. */
static void *S_more_bodies(svtype t)
{
    if (t == SVt_PVAV && (TQ_pairs[0].first || TQ_pairs[1].first)) {
        Tarq_sv_drain_pairs();
        if (TQ_body_roots[t])
            return TQ_body_roots[t];
    }
    size_t size = bodies_by_type[t].size;
    size_t count = ARENA_BLOCK / size;
    char *start = (char *)Tarq_get_arena(count * size, t);
    char *end = start + (count - 1) * size;
    for (char *p = start; p < end; p += size)
        S_body_link(p, p + size);
    S_body_link(end, NULL);
    TQ_body_roots[t] = start;
    return start;
}

/* Pops a zero-filled body of kind t; returns the body pointer the head
 * keeps (offset bytes before the allocation). */
static inline void *S_new_body(svtype t)
{
    void *xpv = TQ_body_roots[t];
    if (TQ_UNLIKELY(!xpv))
        xpv = S_more_bodies(t);
    TQ_body_roots[t] = S_body_next(xpv);
    memset(xpv, 0, bodies_by_type[t].size);
    return (char *)xpv - bodies_by_type[t].offset;
}

/* (Tarq_sv_new_av_of and Tarq_sv_new_av_ref_ready take array bodies
 * themselves: they begin their allocation and live in arenas.) */
static_assert(bodies_by_type[SVt_PVAV].offset == 0 && bodies_by_type[SVt_PVAV].arena);

void *Tarq_sv_more_av_bodies(void)
{
    return S_more_bodies(SVt_PVAV);
}

/* Returns the body a head of kind t kept to its free list. */
static inline void S_del_body(svtype t, void *body)
{
    void *const xpv = (char *)body + bodies_by_type[t].offset;
    if (!bodies_by_type[t].arena) {
        Safefree(xpv);
        return;
    }
    S_body_link(xpv, TQ_body_roots[t]);
    TQ_body_roots[t] = xpv;
}

void Tarq_sv_drain_pairs(void)
{
    for (tq_pairs &k : TQ_pairs) {
        for (SV *ref = k.first; ref;) {
            SV *const next = (SV *)SvANY(ref);
            AV *const av = (AV *)SvRV(ref);
            if (SV **const block = AvALLOC(av); block && !Tarq_small_give(block))
                Safefree(block);
            S_del_body(SVt_PVAV, SvANY(av));
            SvANY((SV *)av) = TQ_sv_root;
            TQ_sv_root = (SV *)av;
            SvANY(ref) = TQ_sv_root;
            TQ_sv_root = ref;
            ref = next;
        }
        k.first = nullptr;
        k.count = 0;
    }
}

/* ---------------------------------------------------- kind names */

const char *Tarq_sv_reftype(const SV *sv, int ob)
{
    if (ob && SvOBJECT(sv)) {
        const char *name = S_stash_name(SvSTASH(sv));
        return name ? name : "__ANON__";
    }
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_IV:
    case SVt_NV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        if (SvTYPE(sv) >= SVt_PVMG && SvMAGICAL(sv) && Tarq_mg_find(sv, 'V'))
            return "VSTRING";
        if (SvROK(sv))
            return "REF";
        return "SCALAR";
    case SVt_BIND:
        return "BIND";
    case SVt_REGEXP:
        return "REGEXP";
    case SVt_PVGV:
        /* A glob copied into a scalar is still a scalar. */
        return isGV_with_GP(sv) && !SvFAKE(sv) ? "GLOB" : "SCALAR";
    case SVt_PVLV:
        if (SvROK(sv))
            return "REF";
        if (LvTYPE(sv) == 't' || LvTYPE(sv) == 'T')
            return "SCALAR";
        return "LVALUE";
    case SVt_PVAV:
        return "ARRAY";
    case SVt_PVHV:
        return "HASH";
    case SVt_PVCV:
        return "CODE";
    case SVt_PVFM:
        return "FORMAT";
    case SVt_PVIO:
        return "IO";
    default:
        return "UNKNOWN";
    }
}

/* --------------------------------------------------------- upgrade */

int Tarq_sv_backoff(SV *sv)
{
    STRLEN delta = Tarq_sv_ook_offset(sv);
    char *start = SvPVX(sv) - delta;
    SvLEN_set(sv, SvLEN(sv) + delta);
    memmove(start, SvPVX(sv), SvCUR(sv) + 1);
    SvPV_set(sv, start);
    SvFLAGS(sv) &= ~SVf_OOK;
    return 0;
}

/* The stash "IO::File" that every new I/O value is blessed into. */
static HV *S_io_file_stash(void)
{
    GV *iogv = Tarq_gv_fetchpvn_flags("IO::File::", 10, GV_ADD, SVt_PVHV);
    return GvHV(iogv);
}

/* Upgrades sv in place to new_type (see the rules in sv.h's functions).
 * Can die: "Can't upgrade %s (%lu) to %lu" for kinds that cannot be
 * upgraded, "sv_upgrade from type %d down to type %d", and on memory. */
/* A head without a body (type NULL) becomes an integer, a double, a
 * string kind, an array or a hash: nothing is carried over, the zeroed
 * body is all it needs (the common case of every constructor). */
static inline void S_upgrade_from_null(SV *sv, svtype new_type)
{
    if (new_type == SVt_IV) {
        SvANY(sv) = TQ_IV_ANY(sv);
        sv->sv_u.svu_iv = 0;
        SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | SVt_IV;
        return;
    }
    SvANY(sv) = S_new_body(new_type);
    U32 flags = (SvFLAGS(sv) & ~SVTYPEMASK) | new_type;
    sv->sv_u.svu_pv = NULL;
    if (new_type == SVt_PVAV) {
        AvFILLp((AV *)sv) = -1;
        AvMAX((AV *)sv) = -1;
        flags = (flags & ~(SVpav_REIFY | SVf_OOK)) | SVpav_REAL;
    } else if (new_type == SVt_PVHV) {
        flags = ((flags & SV_CLEAR_OK_MASK) | SVphv_SHAREKEYS) & ~SVf_OOK;
        ((XPVHV *)SvANY(sv))->xhv_max = 7;
    }
    SvFLAGS(sv) = flags;
}

void Tarq_sv_upgrade(SV *sv, svtype new_type)
{
    const svtype old_type = SvTYPE(sv);
    if (old_type == new_type)
        return;
    if (old_type == SVt_NULL &&
        ((new_type >= SVt_IV && new_type <= SVt_PVMG) || new_type == SVt_PVAV || new_type == SVt_PVHV)) {
        S_upgrade_from_null(sv, new_type);
        return;
    }
/* A string that caches a number (read as one): only its two length
 * words go over to the new body. */
    if (old_type == SVt_PV && (new_type == SVt_PVIV || new_type == SVt_PVNV) &&
        (SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) != (SVf_READONLY | SVf_FAKE)) {
        XPV *const from = (XPV *)SvANY(sv);
        XPVIV *const to = (XPVIV *)(new_type == SVt_PVIV ? S_new_body(SVt_PVIV) : S_new_body(SVt_PVNV));
        to->xpv_cur = from->xpv_cur;
        to->xpv_len = from->xpv_len;
        SvANY(sv) = to;
        SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | new_type;
        S_del_body(SVt_PV, from);
        return;
    }
/* A shared key string cannot carry a richer body's fields in place of the
 * key record it points into: it takes a private copy first. */
    if (new_type != SVt_PV && (SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE) &&
        old_type >= SVt_PV && old_type <= SVt_PVMG)
        Tarq_sv_force_normal_flags(sv, SV_FORCE_UNSHARE);

/* What the old kind keeps outside a body (the integer or the referent of a
 * bodiless IV) is saved here; the target kind is adjusted so that nothing
 * is lost: an integer never goes into a kind without an integer slot. */
    void *old_body = SvANY(sv);
    SV *referent = NULL;
    IV iv = 0;
    bool have_iv = false;
    switch (old_type) {
    case SVt_NULL:
        break;
    case SVt_IV:
        if (SvROK(sv)) {
            referent = SvRV(sv);
            if (new_type == SVt_NV)
                new_type = SVt_PVNV;
        } else {
            iv = sv->sv_u.svu_iv;
            have_iv = true;
            if (new_type == SVt_NV)
                new_type = SVt_PVNV;
            else if (new_type < SVt_PVIV)
                new_type = SVt_PVIV;
        }
        break;
    case SVt_NV:
        if (new_type < SVt_PVNV)
            new_type = SVt_PVNV;
        break;
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        break;
    default:
        /* BIND, a compiled pattern (whose body no other kind can hold) and
         * every kind above it stay what they are. */
        Tarq_croak("Can't upgrade %s (%lu) to %lu", Tarq_sv_reftype(sv, 0), (unsigned long)old_type,
                   (unsigned long)new_type);
    }
    if (new_type < old_type)
        Tarq_croak("sv_upgrade from type %d down to type %d", (int)old_type, (int)new_type);
    if (new_type < SVt_IV || new_type > SVt_PVIO)
        Tarq_croak("panic: sv_upgrade to unknown type %lu", (unsigned long)new_type);

    /* Containers use SVf_OOK for themselves: a string offset goes first. */
    if ((new_type == SVt_PVHV || new_type == SVt_PVAV) && old_type >= SVt_PV && SvOOK(sv))
        Tarq_sv_backoff(sv);
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK) | new_type;

    switch (new_type) {
/* Only NULL and BIND are below IV, so this is a NULL value. */
    case SVt_IV:
        SvANY(sv) = TQ_IV_ANY(sv);
        sv->sv_u.svu_iv = 0;
        break;
    case SVt_NV: {
        void *body = S_new_body(SVt_NV);
        SvANY(sv) = body;
        SvNV_set(sv, 0.0);
        break;
    }
    case SVt_PVAV:
    case SVt_PVHV: {
        void *body = S_new_body(new_type);
        SvANY(sv) = body;
        if (new_type == SVt_PVAV) {
            AvFILLp((AV *)sv) = -1;
            AvMAX((AV *)sv) = -1;
            AvALLOC((AV *)sv) = NULL;
            SvFLAGS(sv) = (SvFLAGS(sv) & ~SVpav_REIFY) | SVpav_REAL;
        } else {
            SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
            SvFLAGS(sv) |= SVphv_SHAREKEYS;
            ((XPVHV *)body)->xhv_max = 7;
            ((XPVHV *)body)->xhv_fill = 0;
        }
        if (old_type == SVt_PVMG) {
            SvMAGIC_set(sv, ((XPVMG *)old_body)->xmg_u.xmg_magic);
            SvSTASH_set(sv, ((XPVMG *)old_body)->xmg_stash);
        }
        /* A container has no string: a buffer the old body owned is freed
         * rather than lost. */
        if (old_type >= SVt_PV && sv->sv_u.svu_pv && ((XPV *)old_body)->xpv_len) {
            Safefree(sv->sv_u.svu_pv);
        }
        sv->sv_u.svu_pv = NULL;
        SvFLAGS(sv) &= ~SVf_OOK;
        break;
    }
    default: {
        void *body;
        if (bodies_by_type[new_type].arena) {
            body = S_new_body(new_type);
        } else {
            body = Tarq_safesyscalloc(1, bodies_by_type[new_type].size);
        }
/* Every body starts with the same fields at the same offsets, so the
 * old body's bytes land in the same fields of the new one; only the
 * fields both kinds allocate are carried. */
        if (old_type >= SVt_NV) {
            const body_details &from = bodies_by_type[old_type], &to = bodies_by_type[new_type];
            const size_t start = from.offset > to.offset ? from.offset : to.offset;
            size_t end = from.copy;
            if (end > to.offset + to.size)
                end = to.offset + to.size;
            if (end > start)
                memcpy((char *)body + start, (char *)old_body + start, end - start);
        }
        SvANY(sv) = body;
        if (have_iv)
            SvIV_set(sv, iv);
/* A pattern body is never written as a string: FAKE makes every writer
 * turn it into a plain string first. */
        if (new_type == SVt_REGEXP)
            SvFAKE_on(sv);
/* Every handle is an object of class IO::File from birth; not counted
 * as an object (handles are never destroyed as objects). */
        if (new_type == SVt_PVIO) {
            HV *stash = S_io_file_stash();
            SvSTASH_set(sv, (HV *)SvREFCNT_inc((SV *)stash));
            SvOBJECT_on(sv);
            if (TQ_stashcache) {
                TQ_stashcache_gen++;
                Tarq_hv_clear(TQ_stashcache);
            }
            IoPAGE_LEN(sv) = 60;
        }
        break;
    }
    }
    /* Below PV the value word held no string: it gets the saved referent
     * (or NULL); containers cleared theirs above. */
    if (old_type < SVt_PV && new_type != SVt_PVAV && new_type != SVt_PVHV)
        sv->sv_u.svu_rv = referent;
    if (old_type >= SVt_NV)
        S_del_body(old_type, old_body);
}

/* -------------------------------------------------- new heads */

SV *Tarq_newSV(STRLEN len)
{
    SV *sv = S_new_SV();
    if (len) {
        Tarq_sv_upgrade(sv, SVt_PV);
        Tarq_sv_grow(sv, len + 1);
    }
    return sv;
}

/* An empty head made an array or a hash in place: what the upgrade of an
 * empty head leaves. */
static inline AV *S_make_new_av(SV *sv)
{
    SvANY(sv) = S_new_body(SVt_PVAV);
    SvFLAGS(sv) = SVt_PVAV | SVpav_REAL;
    AvFILLp((AV *)sv) = -1;
    AvMAX((AV *)sv) = -1; /* the rest of the body is zeroed */
    sv->sv_u.svu_pv = NULL;
    return (AV *)sv;
}

static inline HV *S_make_new_hv(SV *sv)
{
    XPVHV *const body = (XPVHV *)S_new_body(SVt_PVHV);
    SvANY(sv) = body;
    SvFLAGS(sv) = SVt_PVHV | SVphv_SHAREKEYS;
    body->xhv_max = 7;
    body->xhv_fill = 0;
    sv->sv_u.svu_pv = NULL;
    return (HV *)sv;
}

SV *Tarq_newSV_type(svtype type)
{
    SV *sv = S_new_SV();
    /* New arrays and hashes are made in place. */
    if (type == SVt_PVAV)
        S_make_new_av(sv);
    else if (type == SVt_PVHV)
        S_make_new_hv(sv);
    else if (type != SVt_NULL)
        Tarq_sv_upgrade(sv, type);
    return sv;
}

static inline SV *S_anon_mortal(SV *sv, bool want_ref);

/* The new array of [...], no slots yet; mortal, or its new reference
 * mortal when want_ref (the mortal is returned, the array put in *avp).
 * What newAV, newRV_noinc and sv_2mortal leave in turn. */
SV *Tarq_sv_new_anon_av(bool want_ref, AV **avp)
{
    SV *const sv = S_new_SV();
    *avp = S_make_new_av(sv);
    return S_anon_mortal(sv, want_ref);
}

/* The same for the new hash of {...}. */
SV *Tarq_sv_new_anon_hv(bool want_ref, HV **hvp)
{
    SV *const sv = S_new_SV();
    *hvp = S_make_new_hv(sv);
    return S_anon_mortal(sv, want_ref);
}

/* sv, new, made mortal, or a new mortal reference to it when want_ref. */
static inline SV *S_anon_mortal(SV *sv, bool want_ref)
{
    SV *ret = sv;
    if (want_ref) {
        ret = S_new_SV();
        SvANY(ret) = TQ_IV_ANY(ret);
        SvRV_set(ret, sv);
        SvFLAGS(ret) = SVt_IV | SVf_ROK | SVs_TEMP;
    } else {
        SvFLAGS(sv) |= SVs_TEMP;
    }
    TQ_TMPS_PUSH(ret);
    return ret;
}

SV *Tarq_sv_newmortal(void)
{
    SV *sv = S_new_SV();
    SvFLAGS(sv) = SVs_TEMP;
    TQ_TMPS_PUSH(sv);
    return sv;
}

/* ------------------------------------------------- arena sweeps */

typedef void (*SVFUNC_t)(SV *);

/* Calls f for every live head whose flags & mask equal flags, arena by
 * arena (newest first), slot by slot; returns the number of calls. */
static I32 S_visit(SVFUNC_t f, U32 flags, U32 mask)
{
    I32 visited = 0;
    for (SV *sva = TQ_sv_arenaroot; sva; sva = (SV *)SvANY(sva)) {
        const SV *const svend = &sva[SvREFCNT(sva)];
        for (SV *sv = sva + 1; sv < svend; ++sv) {
            if (SvTYPE(sv) != (svtype)SVTYPE_FREE && (SvFLAGS(sv) & mask) == flags && SvREFCNT(sv)) {
                f(sv);
                ++visited;
            }
        }
    }
    return visited;
}

/* Object sweep, first pass: a reference to an object lets go of it. */
static void S_do_clean_objs(SV *ref)
{
    SV *target = SvRV(ref);
    if (!target || !SvOBJECT(target))
        return;
    if (SvWEAKREF(ref)) {
        Tarq_sv_del_backref(target, ref);
        SvWEAKREF_off(ref);
        SvRV_set(ref, NULL);
    } else {
        SvROK_off(ref);
        SvRV_set(ref, NULL);
        SvREFCNT_dec(target);
    }
}

/* Object sweep, second pass: a real glob holding an object is broken. */
static void S_do_clean_named_objs(SV *sv)
{
    GV *gv = (GV *)sv;
    GP *gp = GvGP(gv);
    if (!gp)
        return;
    SV *slots[] = {GvSV(gv), (SV *)GvAV(gv), (SV *)GvHV(gv), (SV *)GvIOp(gv), (SV *)GvCV(gv)};
    for (SV *obj : slots) {
        if (obj && SvOBJECT(obj)) {
            SvFLAGS(sv) |= SVf_BREAK;
            SvREFCNT_dec(sv);
            return;
        }
    }
}

void Tarq_sv_clean_objs(void)
{
    TQ_in_clean_objs = 1;
    S_visit(S_do_clean_objs, SVf_ROK, SVf_ROK);
    S_visit(S_do_clean_named_objs, SVt_PVGV | SVpgv_GP, SVTYPEMASK | SVp_POK | SVpgv_GP);
    TQ_in_clean_objs = 0;
}

/* Final sweep: every head but the child-process table and the shared key
 * table is broken and released. */
static void S_do_clean_all(SV *sv)
{
    if (sv == (SV *)TQ_fdpid || sv == (SV *)TQ_strtab)
        return;
    SvFLAGS(sv) |= SVf_BREAK;
    SvREFCNT_dec(sv);
}

I32 Tarq_sv_clean_all(void)
{
    TQ_in_clean_all = 1;
    I32 cleaned = S_visit(S_do_clean_all, 0, 0);
    TQ_in_clean_all = 0;
    return cleaned;
}

void Tarq_sv_free_arenas(void)
{
    Tarq_sv_drain_pairs(); /* their blocks may be malloc's */
    SV *sva = TQ_sv_arenaroot;
    while (sva) {
        SV *next = (SV *)SvANY(sva);
        Tarq_arena_free(sva);
        sva = next;
    }
    struct arena_set *aroot = (struct arena_set *)TQ_body_arenas;
    while (aroot) {
        struct arena_set *next = aroot->next;
        for (unsigned i = 0; i < aroot->curr; i++)
            Tarq_arena_free(aroot->set[i].arena);
        Safefree(aroot);
        aroot = next;
    }
    TQ_body_arenas = NULL;
    for (auto &root : TQ_body_roots)
        root = NULL;
    Tarq_forget_shared_he_blocks();
    Safefree(TQ_nice_chunk);
    TQ_nice_chunk = NULL;
    TQ_nice_chunk_size = 0;
    TQ_sv_arenaroot = NULL;
    TQ_sv_root = NULL;
    Tarq_arena_reset();
}

void Tarq_offer_nice_chunk(void *chunk, size_t chunk_size)
{
    if (chunk_size > TQ_nice_chunk_size) {
        Safefree(TQ_nice_chunk);
        TQ_nice_chunk = (char *)chunk;
        TQ_nice_chunk_size = chunk_size;
    } else {
        Safefree(chunk);
    }
}

void Tarq_sv_report_used(void)
{
}

/* ----------------------------------------------- counts, destruction */

SV *Tarq_sv_newref(SV *sv)
{
    if (sv)
        ++SvREFCNT(sv);
    return sv;
}

/* Drops one reference to sv; at zero the value is destroyed (which may run
 * destructors and die inside them only as far as G_EVAL lets it). */
void Tarq_sv_free(SV *sv)
{
    if (!sv)
        return;
    if (TQ_LIKELY(SvREFCNT(sv))) {
        if (--SvREFCNT(sv))
            return;
        Tarq_sv_free2(sv);
        return;
    }
    if ((SvFLAGS(sv) & SVf_BREAK) || TQ_in_clean_all)
        return;
    if (SvREADONLY(sv) && SvIMMORTAL(sv)) {
        SvREFCNT(sv) = SvREFCNT_IMMORTAL;
        return;
    }
    Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Attempt to free unreferenced scalar: SV 0x%lx",
                     (unsigned long)PTR2UV(sv));
}

/* Nested frees.  Clearing a value drops the references it holds, and a
 * count reaching zero clears that value in turn, so a chain of containers
 * (each array holding the next) would recurse in C as deep as the chain
 * is long.  Down to FREE_NEST_LIMIT levels the recursion runs as it is.
 * Below, a value whose count reaches zero is queued instead of cleared,
 * and the clear at the limit, once its own step is done, frees what it
 * queued: each value whole (with everything its release queues in turn)
 * before the next, in the order in which they were queued.  That is the
 * order the recursion takes, so destructors run in the same order and
 * nest the same way; only the counts of the later values of one
 * container drop before the earlier ones are cleared.  TQ_sv_free_depth
 * is the count of clears in progress; a destructor's call starts it from
 * zero (its own frees nest on the queue above the values waiting), and a
 * jump frame puts it back when a die lands there. */
constexpr U32 FREE_NEST_LIMIT = 256;
U32 TQ_sv_free_depth = 0;
static constinit SV **S_free_queue = nullptr;
static constinit size_t S_free_queued = 0;
static constinit size_t S_free_queue_max = 0;

/* Queues sv (count 0) to be freed by the clear in progress at the limit.
 * Its weak referrers still reach it while it waits, as they would reach it
 * in the recursion (where its container still held it): one that takes a
 * new reference brings it back to life, and the queue then passes it by. */
static __attribute__((noinline)) void S_free_later(SV *sv)
{
    if (S_free_queued == S_free_queue_max) {
        S_free_queue_max = S_free_queue_max ? S_free_queue_max * 2 : 256;
        Renew(S_free_queue, S_free_queue_max, SV *);
    }
    S_free_queue[S_free_queued++] = sv;
}

/* Clears sv (count 0) and returns its head unless a destructor kept it. */
static inline void S_free_now(SV *sv)
{
    Tarq_sv_clear(sv);
    if (SvREFCNT(sv) == 0)
        S_del_SV(sv);
}

/* Reverses the queue from index from to its end: the values one clear
 * queued then come off the top in the order they were queued. */
static void S_free_queue_turn(size_t from)
{
    for (size_t lo = from, hi = S_free_queued; hi > lo + 1; lo++, hi--) {
        SV *const t = S_free_queue[lo];
        S_free_queue[lo] = S_free_queue[hi - 1];
        S_free_queue[hi - 1] = t;
    }
}

/* Frees the values queued above base, depth first.  A value that came back
 * to life while it waited (its count is no longer zero) is left alone, and
 * so is a head that was freed meanwhile (brought back to life, then
 * dropped inside a destructor); a head reused since holds a live value,
 * whose count is not zero either: everything queued after this entry has
 * been freed by the time it comes off. */
static __attribute__((noinline)) void S_free_queue_run(size_t base)
{
    S_free_queue_turn(base);
    while (S_free_queued > base) {
        SV *const sv = S_free_queue[--S_free_queued];
        if (SvREFCNT(sv) || SvIS_FREED(sv))
            continue;
        const size_t mark = S_free_queued;
        S_free_now(sv);
        if (S_free_queued > mark + 1)
            S_free_queue_turn(mark);
    }
}

/* Frees a value that may hold others at the limit: the clear that reaches
 * it frees what its release queued; any deeper one waits on the queue. */
static __attribute__((noinline)) void S_free_at_limit(SV *sv)
{
    if (TQ_sv_free_depth >= FREE_NEST_LIMIT) {
        S_free_later(sv);
        return;
    }
    TQ_sv_free_depth = FREE_NEST_LIMIT;
    const size_t base = S_free_queued;
    S_free_now(sv);
    if (S_free_queued != base)
        S_free_queue_run(base);
    TQ_sv_free_depth = FREE_NEST_LIMIT - 1;
}

/* An object hash of a class whose method record says it has no
 * destructor anywhere in its method order: unblessed at once (what the
 * curse leaves for it), and a small one's entries freed in one pass, its
 * body given back.  False when it is not such a hash, or when it was
 * unblessed but its entries need the general walk. */
static inline bool S_free_plain_object_hv(SV *sv)
{
    if ((SvFLAGS(sv) & (SVs_OBJECT | SVs_MAGICAL | SVf_OOK)) != SVs_OBJECT || SvMAGIC(sv) ||
        TQ_destroyhook != Tarq_sv_destroyable)
        return false;
    HV *const stash = SvSTASH(sv);
    if (!stash || !HvHASAUX(stash) || !(Tarq_mro_ovl_answers(HvMROMETA_get(stash)) & MRO_OVL_NO_DESTROY))
        return false;
    SvSTASH_set(sv, NULL);
    SvOBJECT_off(sv);
    --TQ_sv_objcount;
    SvREFCNT_dec_NN((SV *)stash);
    if (!Tarq_hv_free_small((HV *)sv))
        return false;
    void *const body = SvANY(sv);
    SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SVTYPE_FREE;
    S_del_body(SVt_PVHV, body);
    return true;
}

void Tarq_sv_free2(SV *sv)
{
    /* An undefined value or a plain integer has nothing to release. */
    if (TQ_LIKELY((SvFLAGS(sv) & (SVTYPEMASK | SVf_ROK | SVf_READONLY)) <= SVt_IV)) {
        S_del_SV(sv);
        return;
    }
    /* A plain strong reference: its head goes back first, then its
     * referent loses the count, as the last step (a chain of references
     * is freed without nesting here). */
    if ((SvFLAGS(sv) & (SVTYPEMASK | SVf_ROK | SVf_READONLY | SVprv_WEAKREF)) == (SVt_IV | SVf_ROK)) {
        SV *const target = SvRV(sv);
        S_del_SV(sv);
        SvREFCNT_dec_NN(target);
        return;
    }
    if (SvREADONLY(sv) && SvIMMORTAL(sv)) {
        SvREFCNT(sv) = SvREFCNT_IMMORTAL;
        return;
    }
    /* A plain scalar (no reference, magic or class) owns nothing whose
     * count could drop in turn: it needs no bookkeeping. */
    if (TQ_LIKELY((SvFLAGS(sv) & (SVTYPEMASK | SVf_ROK)) < SVt_PVMG)) {
        Tarq_sv_clear(sv);
    } else {
        const U32 depth = TQ_sv_free_depth;
        if (TQ_UNLIKELY(depth >= FREE_NEST_LIMIT - 1)) {
            S_free_at_limit(sv);
            return;
        }
        TQ_sv_free_depth = depth + 1;
        /* (an object without a destructor, mostly, without the general
         * clear's dispatch) */
        if (SvTYPE(sv) != SVt_PVHV || !S_free_plain_object_hv(sv))
            Tarq_sv_clear(sv);
        --TQ_sv_free_depth;
    }
    if (SvREFCNT(sv) == 0)
        S_del_SV(sv);
}

/* Call flags of a destructor call: G_DISCARD | G_EVAL | G_KEEPERR | G_VOID. */
constexpr I32 DESTROY_CALL_FLAGS = 45;
/* The overload-table slot of DESTROY. */
constexpr I32 DESTROY_METHOD_ID = 68;

/* Whether a destructor has anything to run: a compiled function, or a sub
 * whose body is more than its leavesub. */
static bool S_destructor_runs(CV *destructor)
{
    if (!destructor || CvCONST(destructor))
        return false;
    if (CvISXSUB(destructor))
        return true;
    const OP *start = CvSTART(destructor);
    return start && !(start->next && start->next->type == OP_LEAVESUB);
}

/* The package name of a stash, or NULL. */
static const char *S_stash_name(HV *stash)
{
    return stash ? HvNAME_get(stash) : NULL;
}

/* Calls a destructor with the reference to the dying object as its only
 * argument, on a run level of its own (so that it cannot disturb the
 * caller's argument stack), errors trapped without touching $@. */
static void S_call_destructor(CV *destructor, SV *tmpref)
{
    const U32 free_depth = TQ_sv_free_depth;
    TQ_sv_free_depth = 0;
    Tarq_push_stackinfo(TARQSI_DESTROY);
    dSP;
    PUSHMARK(SP);
    XPUSHs(tmpref);
    PUTBACK;
    Tarq_call_sv((SV *)destructor, DESTROY_CALL_FLAGS);
    Tarq_pop_stackinfo();
    TQ_sv_free_depth = free_depth;
}

/* Runs the destructors of a dying object (count 0) class by class, then
 * unblesses it.  Returns false when a destructor resurrected the value,
 * which then lives on, still blessed.  Can die: "DESTROY created new
 * reference to dead object '%s'" during the object sweep. */
static bool S_curse(SV *sv)
{
    if (TQ_defstash && TQ_destroyhook(sv)) {
        HV *stash;
        do {
            stash = SvSTASH(sv);
            /* (a class without a destructor anywhere in its method order
             * says so on its method record) */
            if (stash && HvHASAUX(stash) && (Tarq_mro_ovl_answers(HvMROMETA_get(stash)) & MRO_OVL_NO_DESTROY))
                continue;
            CV *destructor = Tarq_gv_handler(stash, DESTROY_METHOD_ID);
            if (S_destructor_runs(destructor)) {
                SV *tmpref = Tarq_newRV(sv);
                SvREADONLY_on(tmpref);
                Tarq_push_scope();
                S_call_destructor(destructor, tmpref);
                Tarq_pop_scope();
                if (SvREFCNT(tmpref) < 2) {
                    /* The destructor stored the reference nowhere: take
                     * back the count newRV gave the value. */
                    --SvREFCNT(sv);
                    SvRV_set(tmpref, NULL);
                    SvROK_off(tmpref);
                }
                SvREFCNT_dec(tmpref);
            }
        } while (SvOBJECT(sv) && SvSTASH(sv) != stash);
        if (SvREFCNT(sv)) {
            if (TQ_in_clean_objs)
                Tarq_croak("DESTROY created new reference to dead object '%s'", S_stash_name(stash));
            return false;
        }
    }
    if (SvOBJECT(sv)) {
        HV *stash = SvSTASH(sv);
        SvSTASH_set(sv, NULL);
        SvREFCNT_dec((SV *)stash);
        SvOBJECT_off(sv);
        if (SvTYPE(sv) != SVt_PVIO)
            --TQ_sv_objcount;
    }
    return true;
}

/* Releases the reference held in the value word of sv (weak: by leaving
 * the referent's back-reference list). */
static inline void S_release_ref(SV *sv)
{
    SV *target = SvRV(sv);
    if (SvWEAKREF(sv))
        Tarq_sv_del_backref(target, sv);
    else
        SvREFCNT_dec(target);
}

/* A tied-element lvalue gives back the key value kept in its borrowed
 * hash entry and returns the entry to the pool of fake entries. */
static void S_release_tied_elem(SV *lv)
{
    HE *entry = (HE *)LvTARG(lv);
    if (!entry)
        return;
    SvREFCNT_dec(HeKEY_sv(entry));
    HeNEXT(entry) = TQ_hv_fetch_ent_mh;
    TQ_hv_fetch_ent_mh = entry;
}

/* The address of the shared key record whose bytes a shared string uses. */
static inline HEK *S_shared_hek_of(const char *pv)
{
    return (HEK *)(pv - HEK_BASESIZE);
}

/* Whether an array has no class or magic and is not the current pad: its
 * clear only releases its elements and its block. */
static inline bool S_plain_av(const SV *sv)
{
    return !(SvFLAGS(sv) & SVs_OBJECT) && !SvMAGIC(sv) && (const AV *)sv != TQ_comppad;
}

/* Returns the body of an array whose elements and block are gone and
 * marks its head free. */
static inline void S_del_av_body(AV *av)
{
    void *const body = SvANY(av);
    SvFLAGS(av) = (SvFLAGS(av) & SVf_BREAK) | SVTYPE_FREE;
    S_del_body(SVt_PVAV, body);
}

/* The same for an array taken apart inside another's clear, whose head
 * goes back to the free list too: its BREAK flag was found clear. */
static inline void S_del_av_and_plain_head(AV *av)
{
    S_del_body(SVt_PVAV, SvANY(av));
    SvFLAGS(av) = SVTYPE_FREE;
    --TQ_sv_count;
    SvANY((SV *)av) = TQ_sv_root;
    TQ_sv_root = (SV *)av;
}

/* Keeps the reference ref and the array av it was the only reference to,
 * both taken apart by the tree free, as a pair of kind k (see TQ_pairs). */
static inline void S_keep_pair(unsigned k, SV *ref, AV *av)
{
    SvFLAGS(av) = SVTYPE_FREE;
    SvFLAGS(ref) = SVTYPE_FREE;
    TQ_sv_count -= 2;
    SvANY(ref) = TQ_pairs[k].first;
    TQ_pairs[k].first = ref;
    TQ_pairs[k].count++;
}

/* Returns the head of a reference taken apart by the tree free (BREAK
 * tested clear). */
static inline void S_del_plain_ref_head(SV *ref)
{
    SvFLAGS(ref) = SVTYPE_FREE;
    --TQ_sv_count;
    SvANY(ref) = TQ_sv_root;
    TQ_sv_root = ref;
}

/* Clears the plain array av (count 0, see S_plain_av) and marks its head
 * free: its elements go from the last down (as av_undef releases them),
 * then its block.  An element that is the only reference to another plain
 * array that nothing else holds is taken apart in the same loop, depth
 * first (the array's elements, then the array and the reference), the
 * order the nested frees would take, so that a tree of arrays (`[[...],
 * [...]]`) is freed without a call a level; the arrays being cleared are
 * kept on a stack of its own, and below its depth the nested frees take
 * over.  Such an array, which no code has seen since its count went, is
 * walked from its block and last index as they are; the array and bounds
 * of any other are read again after a free that may have run code.  Such
 * an array with no block or a block of two slots is kept with its
 * reference for `[]` and `[f(), g()]` (see TQ_pairs) while there is room. */
static void S_clear_plain_av(AV *av)
{
    constexpr int MAX_UP = 32;
    struct {
        AV *av;
        SV *ref;
        SSize_t idx;
    } up[MAX_UP];
    auto *top = up; /* above the innermost array left for another */
    SV *ref = nullptr; /* what av was reached through, below the outermost */
    SSize_t idx = AvREAL(av) ? AvFILLp(av) : -1;
    for (;;) {
        /* re-read: a destructor may have changed the array */
        SV **ary = AvARRAY(av);
        if (idx >= 0 && ary && idx <= AvMAX(av)) {
            /* the elements from idx down, while freeing them runs no code
             * (the block and its bounds stay as they are) */
            bool ran = false;
            do {
                SV *const elem = ary[idx];
                ary[idx] = &TQ_sv_undef;
                idx--;
                if (!elem)
                    continue;
                if (SvREFCNT(elem) == 1 &&
                    (SvFLAGS(elem) & (SVTYPEMASK | SVf_ROK | SVf_READONLY | SVprv_WEAKREF | SVf_BREAK)) ==
                        (SVt_IV | SVf_ROK) &&
                    top < up + MAX_UP) {
                    AV *const target = (AV *)SvRV(elem);
                    if (SvREFCNT(target) == 1 &&
                        (SvFLAGS(target) & (SVTYPEMASK | SVs_OBJECT | SVf_BREAK)) == SVt_PVAV && !SvMAGIC(target) &&
                        target != TQ_comppad) {
                        /* the reference's head, without BREAK (tested above) */
                        SvREFCNT(elem) = 0;
                        SvREFCNT(target) = 0;
                        if (!AvALLOC(target)) {
                            /* an empty array that never had a block (`[]`) */
                            if (TQ_pairs[0].count < TQ_PAIRS_MAX) {
                                S_keep_pair(0, elem, target);
                            } else {
                                S_del_plain_ref_head(elem);
                                S_del_av_and_plain_head(target);
                            }
                            continue;
                        }
                        top->av = av;
                        top->ref = ref;
                        top->idx = idx;
                        top++;
                        av = target;
                        ref = elem;
                        ary = AvARRAY(av);
                        idx = AvREAL(av) ? AvFILLp(av) : -1;
                        continue;
                    }
                } else if (Tarq_sv_free_plain(elem)) {
                    continue;
                }
                SvREFCNT_dec(elem);
                ran = true;
                break; /* code may have run */
            } while (idx >= 0);
            if (ran)
                continue;
        }
        if (top == up) {
            if (SV **const block = AvALLOC(av); block && !Tarq_small_give(block))
                Safefree(block);
            S_del_av_body(av);
            return; /* the outermost head is the caller's to return */
        }
        /* an array taken apart here and its reference, BREAK tested when
         * they were reached */
        if (AvALLOC(av) == AvARRAY(av) && AvMAX(av) == 1 && TQ_pairs[1].count < TQ_PAIRS_MAX) {
            S_keep_pair(1, ref, av);
        } else {
            if (SV **const block = AvALLOC(av); block && !Tarq_small_give(block))
                Safefree(block);
            S_del_av_and_plain_head(av);
            S_del_plain_ref_head(ref);
        }
        top--;
        av = top->av;
        ref = top->ref;
        idx = top->idx;
    }
}

/* Releases everything sv (count 0) owns, kind by kind, and marks the head
 * free without returning it.  A blessed value runs its destructors first
 * and may come back to life, in which case nothing is released. */
void Tarq_sv_clear(SV *sv)
{
    const svtype type = SvTYPE(sv);
/* Bodiless kinds own at most a referent. */
    if (type <= SVt_IV) {
        if (SvROK(sv))
            S_release_ref(sv);
        SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SVTYPE_FREE;
        return;
    }
/* An array without class or magic that is not the current pad: its
 * elements go from the last down (as av_undef releases them), then its
 * block. */
    if (type == SVt_PVAV && S_plain_av(sv)) {
        S_clear_plain_av((AV *)sv);
        return;
    }
    if (type == SVt_PVHV && S_free_plain_object_hv(sv))
        return;
/* Destructors first: they may still look at everything the value owns,
 * and may keep it alive. */
    if (SvOBJECT(sv) && !S_curse(sv))
        return;
    if (type >= SVt_PVMG) {
        if (type == SVt_PVMG && (SvFLAGS(sv) & SVpad_NAME)) {
            /* Pad names keep stashes where magic and class would be. */
            if (SvFLAGS(sv) & SVpad_OUR)
                SvREFCNT_dec((SV *)SvOURSTASH(sv));
            else if (SvMAGIC(sv))
                Tarq_mg_free(sv);
            if (SvFLAGS(sv) & SVpad_TYPED)
                SvREFCNT_dec((SV *)SvSTASH(sv));
        } else if (SvMAGIC(sv)) {
            Tarq_mg_free(sv);
        }
    }
/* What each kind owns besides its string; arrays and hashes have none. */
    bool string_step = true;
    switch (type) {
    case SVt_PVIO:
        if (IoIFP(sv) && IoIFP(sv) != Tarq_TarqIO_stdin() && IoIFP(sv) != Tarq_TarqIO_stdout() &&
            IoIFP(sv) != Tarq_TarqIO_stderr())
            Tarq_io_close((IO *)sv, false);
        if (IoDIRP(sv) && !(IoFLAGS(sv) & IOf_FAKE_DIRP))
            closedir(IoDIRP(sv));
        IoDIRP(sv) = NULL;
        Safefree(IoTOP_NAME(sv));
        Safefree(IoFMT_NAME(sv));
        Safefree(IoBOTTOM_NAME(sv));
        break;
    case SVt_REGEXP:
        Tarq_pregfree2((REGEXP *)sv);
        break;
    case SVt_PVCV:
    case SVt_PVFM:
        Tarq_cv_undef((CV *)sv);
        break;
    case SVt_PVHV:
        if (Tarq_hv_free_small((HV *)sv)) {
            string_step = false;
            break;
        }
        Tarq_hv_kill_backrefs((HV *)sv);
        Tarq_hv_undef((HV *)sv);
        string_step = false;
        break;
    case SVt_PVAV:
        if ((AV *)sv == TQ_comppad) {
            TQ_comppad = NULL;
            TQ_curpad = NULL;
        }
        Tarq_av_undef((AV *)sv);
        string_step = false;
        break;
    case SVt_PVLV:
        if (LvTYPE(sv) == 'T')
            S_release_tied_elem(sv);
        else if (LvTYPE(sv) != 't')
            SvREFCNT_dec(LvTARG(sv));
        [[fallthrough]];
    case SVt_PVGV:
        if (isGV_with_GP(sv)) {
            GV *gv = (GV *)sv;
            HV *stash = GvSTASH(gv);
            if (GvGP(gv) && GvCV(gv) && !GvCVGEN(gv) && stash && S_stash_name(stash))
                Tarq_mro_method_changed_in(stash);
            Tarq_gp_free(gv);
            Tarq_unshare_hek(GvNAME_HEK(gv));
            if (!SvVALID(sv) && stash)
                Tarq_sv_del_backref((SV *)stash, sv);
        }
        break;
    default:
        break;
    }
/* The string: a front cut is undone (pointer only: the bytes are about to
 * go), then a reference, an owned buffer or a shared key is released. */
    if (string_step && type >= SVt_PV) {
        if (SvOOK(sv)) {
            SvPV_set(sv, SvPVX(sv) - Tarq_sv_ook_offset(sv));
            SvFLAGS(sv) &= ~SVf_OOK;
        }
        if (SvROK(sv)) {
            S_release_ref(sv);
        } else if (SvPVX_const(sv) && SvLEN(sv)) {
            Safefree(SvPVX(sv));
        } else if (SvPVX_const(sv) && (SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE)) {
            Tarq_unshare_hek(S_shared_hek_of(SvPVX_const(sv)));
            SvFAKE_off(sv);
        }
    }
/* The head stays with the caller (Tarq_sv_free2 returns it); BREAK
 * survives so that global destruction keeps it off the free list. */
    void *body = SvANY(sv);
    SvFLAGS(sv) = (SvFLAGS(sv) & SVf_BREAK) | SVTYPE_FREE;
    if (type >= SVt_NV)
        S_del_body(type, body);
}

/* Makes sv take over nsv's body and contents in place, keeping its own
 * address and count; nsv's head is freed.  Can die on a miscounted nsv. */
void Tarq_sv_replace(SV *sv, SV *nsv)
{
    const U32 refcnt = SvREFCNT(sv);
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, SV_COW_DROP_PV);
    if (SvREFCNT(nsv) != 1)
        Tarq_croak("panic: reference miscount on nsv in sv_replace() (%lu != 1)", (unsigned long)SvREFCNT(nsv));
    if (SvMAGICAL(sv)) {
        if (SvMAGICAL(nsv))
            Tarq_mg_free(nsv);
        if (SvTYPE(nsv) < SVt_PVMG)
            Tarq_sv_upgrade(nsv, SVt_PVMG);
        SvMAGIC_set(nsv, SvMAGIC(sv));
        SvFLAGS(nsv) |= SvMAGICAL(sv);
        SvMAGICAL_off(sv);
        SvMAGIC_set(sv, NULL);
    }
/* Clearing with count 0 runs a blessed value's destructor as if it died;
 * the head words of nsv then move over, and nsv's head alone is freed. */
    SvREFCNT(sv) = 0;
    Tarq_sv_clear(sv);
    SvANY(sv) = SvANY(nsv);
    SvFLAGS(sv) = SvFLAGS(nsv);
    sv->sv_u = nsv->sv_u;
    if (SvTYPE(sv) == SVt_IV)
        SvANY(sv) = TQ_IV_ANY(sv);
    SvREFCNT(sv) = refcnt;
    SvREFCNT(nsv) = 0;
    SvFLAGS(nsv) &= SVf_BREAK;
    S_del_SV(nsv);
}

/* ------------------------------------------------------- mortals */

/* Making a value mortal hands the caller's reference to the temporaries
 * stack: Tarq_free_tmps drops it at the next statement boundary. */

SV *Tarq_sv_2mortal(SV *sv)
{
    if (!sv)
        return sv;
    if (SvREADONLY(sv) && SvIMMORTAL(sv))
        return sv;
    TQ_TMPS_PUSH(sv);
    SvTEMP_on(sv);
    return sv;
}

SV *Tarq_sv_mortalcopy(SV *oldsv)
{
    SV *sv = S_new_SV();
    /* on the temporaries stack before the copy, which can die (get magic,
     * a container) */
    TQ_TMPS_PUSH(sv);
    if (oldsv && SvTYPE(oldsv) == SVt_IV && SvIOK(oldsv)) {
        /* A plain integer (no room for magic or a string): what the general
         * copy leaves in a fresh head, a bodiless IV. */
        SvANY(sv) = TQ_IV_ANY(sv);
        sv->sv_u.svu_iv = SvIVX(oldsv);
        SvFLAGS(sv) = SVt_IV | SVf_IOK | SVp_IOK | (SvFLAGS(oldsv) & SVf_IVisUV) | SVs_TEMP;
    } else {
        Tarq_sv_setsv_flags(sv, oldsv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvTEMP_on(sv);
    }
    return sv;
}

/* ---------------------------------------------------- constructors */

/* Every constructor returns a new value whose one reference belongs to the
 * caller (a mortal's to the temporaries stack), made by the setter of its
 * kind on a fresh head: the value is exactly what that setter leaves in an
 * undefined value.  They die only where allocation does. */

/* New integer values are made directly in their final form: a bodiless
 * IV with IOK, exactly what Tarq_sv_setiv leaves in a fresh head. */
SV *Tarq_newSViv(IV i)
{
    SV *sv = S_new_SV();
    SvANY(sv) = TQ_IV_ANY(sv);
    sv->sv_u.svu_iv = i;
    SvFLAGS(sv) = SVt_IV | SVf_IOK | SVp_IOK;
    S_taint(sv);
    return sv;
}

SV *Tarq_newSVuv(UV u)
{
    SV *sv = S_new_SV();
    Tarq_sv_setuv(sv, u);
    return sv;
}

SV *Tarq_newSVnv(NV n)
{
    SV *sv = S_new_SV();
    Tarq_sv_setnv(sv, n);
    return sv;
}

SV *Tarq_newSVpvn(const char *s, STRLEN len)
{
    SV *sv = S_new_SV();
    if (TQ_UNLIKELY(!s || len >= SV_GROW_MAX)) {
        Tarq_sv_setpvn(sv, s, len);
        return sv;
    }
    /* The fresh head gets its string body and buffer directly, sized as
     * the growth of an empty string would size them. */
    SvANY(sv) = S_new_body(SVt_PV);
    const STRLEN size = (len + 1 + 3) & ~(STRLEN)3;
    char *p = (char *)Tarq_safesysmalloc(size);
    memcpy(p, s, len);
    p[len] = '\0';
    sv->sv_u.svu_pv = p;
    SvCUR_set(sv, len);
    SvLEN_set(sv, size);
    SvFLAGS(sv) = SVt_PV | SVf_POK | SVp_POK;
    S_taint(sv);
    return sv;
}

SV *Tarq_newSVpv(const char *s, STRLEN len)
{
    SV *sv = S_new_SV();
    Tarq_sv_setpvn(sv, s, (s && !len) ? strlen(s) : len);
    return sv;
}

SV *Tarq_newSVpvn_flags(const char *s, STRLEN len, U32 flags)
{
    SV *sv = S_new_SV();
    if (TQ_LIKELY(s && !TQ_tainting && (SSize_t)len >= 0)) {
        /* What the setter does to a new head, in place: a string body and
         * a buffer of the setter's rounded size. */
        S_upgrade_from_null(sv, SVt_PV);
        const STRLEN size = (len + 1 + 3) & ~(STRLEN)3;
        char *const d = (char *)Tarq_safesysmalloc(size);
        memcpy(d, s, len);
        d[len] = '\0';
        SvPV_set(sv, d);
        SvLEN_set(sv, size);
        SvCUR_set(sv, len);
        SvFLAGS(sv) |= SVf_POK | SVp_POK | (flags & (SVs_TEMP | SVf_UTF8));
    } else {
        Tarq_sv_setpvn(sv, s, len);
        SvFLAGS(sv) |= flags & (SVs_TEMP | SVf_UTF8);
    }
    if (flags & SVs_TEMP)
        TQ_TMPS_PUSH(sv);
    return sv;
}

SV *Tarq_vnewSVpvf(const char *pat, va_list *args)
{
    SV *sv = S_new_SV();
    Tarq_sv_vsetpvfn(sv, pat, strlen(pat), args, NULL, 0, NULL);
    return sv;
}

SV *Tarq_newSVpvf(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *sv = Tarq_vnewSVpvf(pat, &args);
    va_end(args);
    return sv;
}

/* A value for a hash key: a copy, or a read-only value sharing the key's
 * string in the shared table (one more count on the key). */
SV *Tarq_newSVhek(const HEK *hek)
{
    if (!hek)
        return Tarq_newSV(0);
    if (HEK_LEN(hek) == HEf_SVKEY)
        return Tarq_newSVsv(*(SV **)HEK_KEY(hek));
    const int flags = HEK_FLAGS(hek);
    if (flags & HVhek_WASUTF8) {
        /* Stored downgraded: give back the UTF-8 it was given as. */
        STRLEN utf8_len = (STRLEN)HEK_LEN(hek);
        U8 *as_utf8 = Tarq_bytes_to_utf8((const U8 *)HEK_KEY(hek), &utf8_len);
        SV *sv = Tarq_newSVpvn((const char *)as_utf8, utf8_len);
        SvUTF8_on(sv);
        Safefree(as_utf8);
        return sv;
    }
    if (flags & (HVhek_REHASH | HVhek_UNSHARED)) {
        SV *sv = Tarq_newSVpvn(HEK_KEY(hek), (STRLEN)HEK_LEN(hek));
        if (HEK_UTF8(hek))
            SvUTF8_on(sv);
        return sv;
    }
    /* A fresh head made a string in place, as the upgrade would. */
    SV *sv = S_new_SV();
    SvANY(sv) = S_new_body(SVt_PV);
    SvFLAGS(sv) = SVt_PV;
    ++SHARED_HEK_REFCNT(hek);
    SvPV_set(sv, (char *)HEK_KEY(hek));
    SvCUR_set(sv, (STRLEN)HEK_LEN(hek));
    SvLEN_set(sv, 0);
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;
    if (HEK_UTF8(hek))
        SvUTF8_on(sv);
    return sv;
}

/* A read-only value sharing the string of a key in the shared table; a
 * negative length means UTF-8, downgraded when every character allows. */
SV *Tarq_newSVpvn_share(const char *src, I32 len, U32 hash)
{
    bool is_utf8 = false;
    const char *const orig_src = src;
    STRLEN tmplen;
    if (len < 0) {
        tmplen = (STRLEN)-(IV)len;
        is_utf8 = true;
        src = (const char *)Tarq_bytes_from_utf8((const U8 *)src, &tmplen, &is_utf8);
        len = (I32)tmplen;
    }
    if (!hash)
        TARQ_HASH(hash, src, (STRLEN)len);
    SV *sv = S_new_SV();
    Tarq_sv_upgrade(sv, SVt_PV);
    HEK *hek = Tarq_share_hek(src, is_utf8 ? -len : len, hash);
    SvPV_set(sv, HEK_KEY(hek));
    SvCUR_set(sv, (STRLEN)len);
    SvLEN_set(sv, 0);
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;
    if (is_utf8)
        SvUTF8_on(sv);
    if (src != orig_src)
        Safefree(src);
    return sv;
}

SV *Tarq_newSVsv(SV *old)
{
    if (!old)
        return NULL;
    if (SvIS_FREED(old)) {
        Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "semi-panic: attempt to dup freed string");
        return NULL;
    }
    SV *sv;
    if (TQ_UNLIKELY(SvTYPE(old) >= SVt_PVMG && (SvGMAGICAL(old) || SvTYPE(old) >= SVt_PVAV))) {
        /* a copy that can die (a FETCH, a container) is made in a
         * temporary, so that a die frees it */
        sv = Tarq_sv_newmortal();
        Tarq_sv_setsv_flags(sv, old, SV_GMAGIC | SV_NOSTEAL);
        SvTEMP_off(sv);
        SvREFCNT_inc_simple_void_NN(sv);
        return sv;
    }
    sv = S_new_SV();
    Tarq_sv_setsv_flags(sv, old, SV_GMAGIC | SV_NOSTEAL);
    return sv;
}

SV *Tarq_newRV_noinc(SV *tmpRef)
{
    SV *sv = S_new_SV();
    SvFLAGS(sv) = SVt_IV | SVf_ROK;
    SvANY(sv) = TQ_IV_ANY(sv);
    SvRV_set(sv, tmpRef);
    SvTEMP_off(tmpRef);
    return sv;
}

SV *Tarq_newRV(SV *sv)
{
    return Tarq_newRV_noinc(SvREFCNT_inc_NN(sv));
}

/* --------------------------------------------------- string buffers */

/* Makes the buffer of sv hold at least newlen bytes (the caller counts the
 * NUL) and returns it.  Can die: "panic: memory wrap", and on memory. */
char *Tarq_sv_grow(SV *sv, STRLEN newlen)
{
    if (SvROK(sv))
        Tarq_sv_unref_flags(sv, 0);
    if (SvTYPE(sv) < SVt_PV) {
        Tarq_sv_upgrade(sv, SVt_PV);
    } else if (SvOOK(sv)) {
        Tarq_sv_backoff(sv);
        if (newlen <= SvLEN(sv))
            return SvPVX(sv);
        /* A string cut at the front that grows again gets ten times the
         * growth in spare room; an enlargement that would wrap is too big. */
        STRLEN grow = newlen > SvCUR(sv) ? newlen - SvCUR(sv) : 0;
        if (grow > (SV_GROW_MAX - newlen) / 10)
            Tarq_croak_memory_wrap();
        newlen += 10 * grow;
    }
    if (newlen <= SvLEN(sv))
        return SvPVX(sv);
    if (newlen > SV_GROW_MAX)
        Tarq_croak_memory_wrap();
    newlen = (newlen + 3) & ~(STRLEN)3;
    char *s = SvPVX(sv);
    if (SvLEN(sv) && s) {
        s = (char *)Tarq_safesysrealloc(s, newlen);
    } else {
        char *old = s;
        s = (char *)Tarq_safesysmalloc(newlen);
        if (old && SvCUR(sv))
            memcpy(s, old, SvCUR(sv) < newlen ? SvCUR(sv) : newlen);
    }
    SvPV_set(sv, s);
    SvLEN_set(sv, newlen);
    return s;
}

/* The string-only effect of every setter and appender: only the string
 * is valid afterwards; UTF8 and the kind are untouched. */
static inline void S_pok_only_keep_utf8(SV *sv)
{
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_KEEP_UTF8) | SVf_POK | SVp_POK;
}

/* The undefined effect: no validity, no UTF8, no offset. */
static inline void S_undef_effect(SV *sv)
{
    SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
    if (SvOOK(sv))
        Tarq_sv_backoff(sv);
}

/* Sets the string of sv to a copy of len bytes at ptr (which may lie in
 * sv's own buffer); NULL makes sv undefined.  Can die on a read-only sv. */
void Tarq_sv_setpvn(SV *sv, const char *ptr, STRLEN len)
{
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, 0);
    if (!ptr) {
        S_undef_effect(sv);
        return;
    }
    if ((SSize_t)len < 0)
        Tarq_croak("panic: sv_setpvn called with negative strlen");
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    char *dptr = SvPVX(sv);
/* An offset present before stays: the string is written at PV. */
    if (SvLEN(sv) < len + 1) {
        /* The source may be this very buffer, which growth can move. */
        STRLEN off = (size_t)(ptr - dptr);
        bool inside = dptr && SvLEN(sv) && ptr >= dptr && off < SvLEN(sv);
        dptr = Tarq_sv_grow(sv, len + 1);
        if (inside)
            ptr = dptr + off;
    }
    memmove(dptr, ptr, len);
    dptr[len] = '\0';
    SvCUR_set(sv, len);
    S_pok_only_keep_utf8(sv);
    S_taint(sv);
}

void Tarq_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len)
{
    Tarq_sv_setpvn(sv, ptr, len);
    SvSETMAGIC(sv);
}

void Tarq_sv_setpv(SV *sv, const char *ptr)
{
    Tarq_sv_setpvn(sv, ptr, ptr ? strlen(ptr) : 0);
}

void Tarq_sv_setpv_mg(SV *sv, const char *ptr)
{
    Tarq_sv_setpv(sv, ptr);
    SvSETMAGIC(sv);
}

/* Hands buf (from the interpreter's allocator) to sv, which owns it from
 * then on; NULL makes sv undefined.  Can die: "panic: memory wrap". */
void Tarq_sv_usepvn_flags(SV *sv, char *buf, STRLEN len, U32 flags)
{
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, 0);
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    if (!buf) {
        S_undef_effect(sv);
        if ((flags & SV_SMAGIC) && SvSMAGICAL(sv))
            Tarq_mg_set(sv);
        return;
    }
    if (SvPVX_const(sv) && SvLEN(sv)) {
        if (SvOOK(sv)) {
            SvPV_set(sv, SvPVX(sv) - Tarq_sv_ook_offset(sv));
            SvFLAGS(sv) &= ~SVf_OOK;
        }
        Safefree(SvPVX(sv));
    }
    SvFLAGS(sv) &= ~SVf_OOK;
    if (flags & SV_HAS_TRAILING_NUL) {
        SvPV_set(sv, buf);
        SvCUR_set(sv, len);
        SvLEN_set(sv, len + 1);
    } else {
        if (len > SV_GROW_MAX)
            Tarq_croak_memory_wrap();
        STRLEN allocate = (len + 1 + 3) & ~(STRLEN)3;
        buf = (char *)Tarq_safesysrealloc(buf, allocate);
        SvPV_set(sv, buf);
        SvLEN_set(sv, allocate);
        SvCUR_set(sv, len);
        buf[len] = '\0';
    }
    S_pok_only_keep_utf8(sv);
    S_taint(sv);
    if ((flags & SV_SMAGIC) && SvSMAGICAL(sv))
        Tarq_mg_set(sv);
}

/* Turns a pattern copy (REGEXP with FAKE) into a plain string: the value
 * takes a fresh copy of the text and a plain body, and a temporary takes
 * the pattern body and releases it. */
static void S_unfake_regexp(SV *sv)
{
    XPVMG *old = (XPVMG *)SvANY(sv);
    const bool mg = old->xmg_u.xmg_magic || old->xmg_stash;
    const svtype to = mg ? SVt_PVMG : SVt_PV;
    SV *temp = Tarq_newSV_type(to);
    const STRLEN cur = old->xpv_cur;
    char *copy = Tarq_savepvn(SvPVX_const(sv), cur);
    XPVMG *fresh = (XPVMG *)SvANY(temp);
    fresh->xpv_cur = cur;
    fresh->xpv_len = cur + 1;
    if (mg) {
        fresh->xmg_u = old->xmg_u;
        fresh->xmg_stash = old->xmg_stash;
        old->xmg_u.xmg_magic = NULL;
        old->xmg_stash = NULL;
    }
    /* Swap bodies, kinds and strings. */
    const U32 sv_rest = SvFLAGS(sv) & ~(SVTYPEMASK | SVf_FAKE | SVs_MAGICAL | SVs_OBJECT);
    const U32 moved = SvFLAGS(sv) & (SVs_MAGICAL | SVs_OBJECT);
    SvANY(temp) = old;
    temp->sv_u.svu_pv = SvPVX(sv);
    SvFLAGS(temp) = SVt_REGEXP | SVf_FAKE;
    SvANY(sv) = fresh;
    SvPV_set(sv, copy);
    SvFLAGS(sv) = sv_rest | to | moved;
    Tarq_sv_free(temp);
}

/* Prepares sv to be written as a plain string: a shared key string gets
 * its own copy, a reference is dropped, a glob copy is unglobbed, a
 * pattern copy becomes a string.  Can die: "Modification of a read-only
 * value attempted". */
void Tarq_sv_force_normal_flags(SV *sv, U32 flags)
{
    if (SvREADONLY(sv)) {
/* A shared key string: copy the bytes, then give back the share. */
        if (SvFAKE(sv) && SvTYPE(sv) >= SVt_PV && SvTYPE(sv) <= SVt_PVMG && !SvLEN(sv) && SvPVX_const(sv)) {
            /* A constant's shared key string is written through an alias
             * no more than any other constant; it only takes a private
             * copy, still read-only, for a richer body or while compiling. */
            const bool constant = SvPROTECT(sv);
            if (constant && !(flags & SV_FORCE_UNSHARE) && TQ_curcop != &TQ_compiling)
                Tarq_croak("%s", TQ_no_modify);
            const char *pvx = SvPVX_const(sv);
            const STRLEN len = SvCUR(sv);
            SvFLAGS(sv) &= ~(SVf_FAKE | SVf_READONLY | (constant ? SVf_PROTECT : 0));
            SvPV_set(sv, NULL);
            SvLEN_set(sv, 0);
            Tarq_sv_grow(sv, len + 1);
            memcpy(SvPVX(sv), pvx, len);
            SvPVX(sv)[len] = '\0';
            Tarq_unshare_hek(S_shared_hek_of(pvx));
            if (constant)
                SvREADONLY_on(sv);
        } else if (TQ_curcop != &TQ_compiling || SvIMMORTAL(sv)) {
            /* The immortals are never written, not even while compiling:
             * every later use of undef, yes and no would see the change. */
            Tarq_croak("%s", TQ_no_modify);
        } else {
            /* A constant being compiled stays read-only; only a reference
             * it holds is dropped. */
            if (SvROK(sv))
                Tarq_sv_unref_flags(sv, flags);
            return;
        }
    }
    if (SvROK(sv)) {
        Tarq_sv_unref_flags(sv, flags);
    } else if (SvFAKE(sv) && SvTYPE(sv) == SVt_PVGV) {
        S_sv_unglob(sv);
    } else if (SvFAKE(sv) && SvTYPE(sv) == SVt_REGEXP) {
        S_unfake_regexp(sv);
    }
}

/* Removes the bytes before ptr (which points into the string of sv) by
 * moving PV forward; the offset is recorded in the freed bytes.  Can die:
 * "panic: sv_chop ..." for a cut point outside the string. */
void Tarq_sv_chop(SV *sv, const char *ptr)
{
    if (!ptr || !SvPOKp(sv) || ptr == SvPVX_const(sv))
        return;
    STRLEN limit = SvLEN(sv) ? SvLEN(sv) : SvCUR(sv);
    if (ptr < SvPVX_const(sv))
        Tarq_croak("panic: sv_chop ptr=%p, start=%p, end=%p", (const void *)ptr, (void *)SvPVX(sv),
                   (void *)(SvPVX(sv) + limit));
    const STRLEN delta = (STRLEN)(ptr - SvPVX_const(sv));
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, 0);
    limit = SvLEN(sv) ? SvLEN(sv) : SvCUR(sv);
    if (delta > limit)
        Tarq_croak("panic: sv_chop ptr=%p (was %p), start=%p, end=%p", (void *)(SvPVX(sv) + delta),
                   (const void *)ptr, (void *)SvPVX(sv), (void *)(SvPVX(sv) + limit));
/* The offset is stored in the bytes being cut off, so a value that does
 * not own its buffer must get its own copy before anything is written. */
    STRLEN old_delta = 0;
    if (!SvOOK(sv)) {
        if (!SvLEN(sv)) {
            /* Not our buffer: cut a copy of it. */
            const char *pvx = SvPVX_const(sv);
            const STRLEN len = SvCUR(sv);
            SvPV_set(sv, NULL);
            Tarq_sv_grow(sv, len + 1);
            memcpy(SvPVX(sv), pvx, len);
            SvPVX(sv)[len] = '\0';
        }
        SvFLAGS(sv) |= SVf_OOK;
    } else {
        old_delta = Tarq_sv_ook_offset(sv);
    }
    SvLEN_set(sv, SvLEN(sv) - delta);
    SvCUR_set(sv, SvCUR(sv) - delta);
    SvPV_set(sv, SvPVX(sv) + delta);
    Tarq_sv_ook_set_offset(sv, old_delta + delta);
}

/* Appends len bytes at sstr (which may be dsv's own string) to dsv.
 * Can die where forcing dsv to a string dies. */
void Tarq_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags)
{
    STRLEN dlen;
    const char *dstr;
/* The hot path: a plain string with room appends with one move and no
 * call; everything else is forced to a plain string first. */
    if (TQ_LIKELY((SvFLAGS(dsv) & (SVf_THINKFIRST | SVf_POK)) == SVf_POK)) {
        dstr = SvPVX_const(dsv);
        dlen = SvCUR(dsv);
    } else {
        dstr = Tarq_sv_pvn_force_flags(dsv, &dlen, flags);
    }
    if (TQ_UNLIKELY(SvLEN(dsv) < dlen + len + 1)) {
        if (len > SV_GROW_MAX - dlen - 1)
            Tarq_croak_memory_wrap();
        /* A source inside the buffer (appending a value to itself) moves
         * with it. */
        const bool inside = sstr >= dstr && sstr < dstr + dlen + 1;
        const STRLEN off = inside ? (STRLEN)(sstr - dstr) : 0;
        Tarq_sv_grow(dsv, Tarq_sv_grow_spare(dlen, dlen + len + 1));
        if (inside)
            sstr = SvPVX_const(dsv) + off;
    }
    char *d = SvPVX(dsv);
    memmove(d + dlen, sstr, len);
    SvCUR_set(dsv, dlen + len);
    d[dlen + len] = '\0';
    S_pok_only_keep_utf8(dsv);
    S_taint(dsv);
    if ((flags & SV_SMAGIC) && SvSMAGICAL(dsv))
        Tarq_mg_set(dsv);
}

void Tarq_sv_catpv(SV *sv, const char *ptr)
{
    if (!ptr)
        return;
    STRLEN tlen;
    if ((SvFLAGS(sv) & (SVf_THINKFIRST | SVf_POK)) != SVf_POK)
        Tarq_sv_pvn_force_flags(sv, &tlen, SV_GMAGIC);
    Tarq_sv_catpvn_flags(sv, ptr, strlen(ptr), 0);
}

void Tarq_sv_catpv_mg(SV *sv, const char *ptr)
{
    Tarq_sv_catpv(sv, ptr);
    SvSETMAGIC(sv);
}

/* Appends the string of ssv to dsv, upgrading one side to UTF-8 when the
 * two differ.  Can die where the conversions die. */
void Tarq_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags)
{
    if (ssv) {
        STRLEN slen;
        const char *spv;
        if (SvPOK(ssv)) {
            spv = SvPVX_const(ssv);
            slen = SvCUR(ssv);
        } else {
            spv = Tarq_sv_2pv_flags(ssv, &slen, SV_GMAGIC | SV_CONST_RETURN);
        }
        if (spv) {
            const bool bytes = S_in_bytes();
            const bool sutf8 = SvUTF8(ssv) && !bytes;
            if ((flags & SV_GMAGIC) && SvGMAGICAL(dsv))
                Tarq_mg_get(dsv);
            const bool dutf8 = SvUTF8(dsv) && !bytes;
            if (dutf8 != sutf8) {
                if (dutf8) {
                    SV *csv = Tarq_newSVpvn_flags(spv, slen, SVs_TEMP);
                    Tarq_sv_utf8_upgrade_flags_grow(csv, SV_GMAGIC, 0);
                    spv = SvPV_const(csv, slen);
                } else {
                    Tarq_sv_utf8_upgrade_flags_grow(dsv, 0, slen);
                }
            }
            Tarq_sv_catpvn_flags(dsv, spv, slen, 0);
        }
    }
    if ((flags & SV_SMAGIC) && SvSMAGICAL(dsv))
        Tarq_mg_set(dsv);
}

/* Replaces len bytes at offset of bigstr by littlelen bytes at little.
 * Can die: "Can't modify non-existent substring", "panic: sv_insert". */
void Tarq_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen, U32 flags)
{
    if (!bigstr)
        Tarq_croak("Can't modify non-existent substring");
    STRLEN curlen;
    if ((SvFLAGS(bigstr) & (SVf_THINKFIRST | SVf_POK)) == SVf_POK)
        curlen = SvCUR(bigstr);
    else
        Tarq_sv_pvn_force_flags(bigstr, &curlen, flags);
    S_pok_only_keep_utf8(bigstr);
/* A range beyond the end is first made to exist, padded with NULs. */
    if (offset + len > curlen) {
        Tarq_sv_grow(bigstr, offset + len + 1);
        memset(SvPVX(bigstr) + curlen, 0, offset + len - curlen);
        SvCUR_set(bigstr, offset + len);
        SvPVX(bigstr)[offset + len] = '\0';
    }
    S_taint(bigstr);
/* Growing: the tail moves up.  Shrinking: whichever of the head and the
 * tail is shorter moves -- a short head moves up and the front is cut
 * with an offset, which costs nothing proportional to the string. */
    if (littlelen > len) {
        const STRLEN i = littlelen - len;
        char *big = Tarq_sv_grow(bigstr, SvCUR(bigstr) + i + 1);
        char *mid = big + offset + len;
        char *bigend = big + SvCUR(bigstr);
        bigend[i] = '\0';
        memmove(mid + i, mid, (size_t)(bigend - mid));
        memmove(big + offset, little, littlelen);
        SvCUR_set(bigstr, SvCUR(bigstr) + i);
    } else if (littlelen == len) {
        memmove(SvPVX(bigstr) + offset, little, len);
    } else {
        char *big = SvPVX(bigstr);
        char *mid = big + offset;
        char *midend = mid + len;
        char *bigend = big + SvCUR(bigstr);
        if (midend > bigend)
            Tarq_croak("panic: sv_insert");
        if (mid - big > bigend - midend) {
            /* The tail is shorter: move it down behind the new bytes. */
            if (littlelen)
                memmove(mid, little, littlelen);
            mid += littlelen;
            const size_t tail = (size_t)(bigend - midend);
            memmove(mid, midend, tail);
            mid[tail] = '\0';
            SvCUR_set(bigstr, (STRLEN)(mid + tail - big));
        } else {
            /* The head is not longer: move it up and cut the front. */
            const size_t head = (size_t)(mid - big);
            char *newstart = midend - littlelen - head;
            if (head)
                memmove(newstart, big, head);
            Tarq_sv_chop(bigstr, newstart);
            if (littlelen)
                memmove(SvPVX(bigstr) + head, little, littlelen);
        }
    }
    SvSETMAGIC(bigstr);
}

/* ---------------------------------------------------- references */

/* Drops the reference ref holds.  The last reference to a referent frees
 * it only at the next statement boundary (made mortal) unless
 * SV_IMMEDIATE_UNREF asks for now. */
void Tarq_sv_unref_flags(SV *ref, U32 flags)
{
    SV *target = SvRV(ref);
    if (SvWEAKREF(ref)) {
        Tarq_sv_del_backref(target, ref);
        SvWEAKREF_off(ref);
        SvRV_set(ref, NULL);
        return;
    }
    SvRV_set(ref, NULL);
    SvROK_off(ref);
    if (SvREFCNT(target) != 1 || (flags & SV_IMMEDIATE_UNREF))
        SvREFCNT_dec(target);
    else
        Tarq_sv_2mortal(target);
}

/* Turns the glob copy sv (a FAKE glob held in a scalar) into a plain
 * scalar holding the glob's name, "*main::x": its GP and name are given
 * back and its body becomes a PVMG body (keeping magic and class).  Can
 * die in what the released GP frees. */
static void S_sv_unglob(SV *sv)
{
    GV *const gv = (GV *)sv;
    SvFAKE_off(sv);
    SV *const name = Tarq_sv_newmortal();
    Tarq_gv_efullname4(name, gv, "*", true);
    if (GvGP(gv)) {
        HV *const stash = GvSTASH(gv);
        if (GvCVu(gv) && stash && S_stash_name(stash))
            Tarq_mro_method_changed_in(stash);
        Tarq_gp_free(gv);
    }
    if (GvSTASH(gv)) {
        Tarq_sv_del_backref((SV *)GvSTASH(gv), sv);
        GvSTASH_set(gv, NULL);
    }
    GvFLAGS(gv) &= ~GVf_MULTI;
    if (GvNAME_HEK(gv))
        Tarq_unshare_hek(GvNAME_HEK(gv));
    GvNAME_HEK(gv) = NULL;
    SvSCREAM_off(sv);
/* The glob keeps flags, package and name where a scalar keeps CUR, NVX
 * and IVX: the new body starts those empty and takes magic and class. */
    XPVGV *const old = GvXPVGV(gv);
    XPVMG *const body = (XPVMG *)S_new_body(SVt_PVMG);
    body->xmg_u = old->xmg_u;
    body->xmg_stash = old->xmg_stash;
    S_del_body(SVt_PVGV, old);
    SvANY(sv) = body;
    SvPV_set(sv, NULL);
    SvFLAGS(sv) = (SvFLAGS(sv) & ~SVTYPEMASK & SV_CLEAR_OK_MASK) | SVt_PVMG;
    Tarq_sv_setsv_flags(sv, name, 0);
}

/* Makes rv a reference to a new undefined value (blessed into classname
 * when given) and returns that value, whose one reference rv holds.
 * Whatever rv held is released first (a blessed rv is destroyed as an
 * object would be).  Can die: a read-only rv, and in a destructor. */
SV *Tarq_newSVrv(SV *rv, const char *classname)
{
    SV *const sv = S_new_SV();
    if (SvTHINKFIRST(rv))
        Tarq_sv_force_normal_flags(rv, SV_COW_DROP_PV);
    if (SvTYPE(rv) >= SVt_PVMG) {
        const U32 refcnt = SvREFCNT(rv);
        SvREFCNT(rv) = 0;
        Tarq_sv_clear(rv);
        SvFLAGS(rv) = 0;
        SvREFCNT(rv) = refcnt;
        Tarq_sv_upgrade(rv, SVt_IV);
    } else if (SvROK(rv)) {
        SvREFCNT_dec(SvRV(rv));
    } else if (SvTYPE(rv) < SVt_IV) {
        Tarq_sv_upgrade(rv, SVt_IV);
    } else if (SvTYPE(rv) >= SVt_PV) {
        S_drop_pv(rv);
    }
    SvFLAGS(rv) &= SV_CLEAR_OK_MASK;
    SvRV_set(rv, sv);
    SvROK_on(rv);
    if (classname) {
        HV *const stash = Tarq_gv_stashpvn(classname, (U32)strlen(classname), GV_ADD);
        (void)Tarq_sv_bless(rv, stash);
    }
    return sv;
}

/* The sv_setref family: rv becomes a reference to a new value holding the
 * given number, pointer or string, blessed when a class is named.  They
 * return rv and can die where Tarq_newSVrv does. */
SV *Tarq_sv_setref_pv(SV *rv, const char *classname, void *pv)
{
    if (!pv) {
        Tarq_sv_setsv_flags(rv, &TQ_sv_undef, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(rv);
    } else {
        Tarq_sv_setiv(Tarq_newSVrv(rv, classname), PTR2IV(pv));
    }
    return rv;
}

SV *Tarq_sv_setref_iv(SV *rv, const char *classname, IV iv)
{
    Tarq_sv_setiv(Tarq_newSVrv(rv, classname), iv);
    return rv;
}

SV *Tarq_sv_setref_uv(SV *rv, const char *classname, UV uv)
{
    Tarq_sv_setuv(Tarq_newSVrv(rv, classname), uv);
    return rv;
}

SV *Tarq_sv_setref_nv(SV *rv, const char *classname, NV nv)
{
    Tarq_sv_setnv(Tarq_newSVrv(rv, classname), nv);
    return rv;
}

SV *Tarq_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n)
{
    Tarq_sv_setpvn(Tarq_newSVrv(rv, classname), pv, n);
    return rv;
}

/* Blesses the referent of sv into stash (one reference taken on the
 * stash, the old class's released) and returns sv.  The object count
 * moves only for a referent that was not blessed yet; handles are never
 * counted.  Can die: "Can't bless non-reference value", a read-only
 * referent, and in set magic. */
SV *Tarq_sv_bless(SV *sv, HV *stash)
{
    if (!SvROK(sv))
        Tarq_croak("Can't bless non-reference value");
    SV *const tmpref = SvRV(sv);
    if (SvFLAGS(tmpref) & (SVs_OBJECT | SVf_READONLY)) {
        if (SvIsCOW_shared_hash(tmpref) && SvTYPE(tmpref) >= SVt_PV && SvTYPE(tmpref) <= SVt_PVMG)
            Tarq_sv_force_normal_flags(tmpref, 0);
        if (SvREADONLY(tmpref))
            Tarq_croak("%s", TQ_no_modify);
        if (SvOBJECT(tmpref)) {
            if (SvTYPE(tmpref) != SVt_PVIO)
                --TQ_sv_objcount;
            SvREFCNT_dec((SV *)SvSTASH(tmpref));
            SvSTASH_set(tmpref, NULL);
        }
    }
    SvOBJECT_on(tmpref);
    if (SvTYPE(tmpref) != SVt_PVIO)
        ++TQ_sv_objcount;
    if (SvTYPE(tmpref) < SVt_PVMG)
        Tarq_sv_upgrade(tmpref, SVt_PVMG);
    SvSTASH_set(tmpref, (HV *)SvREFCNT_inc((SV *)stash));
    if (TQ_amagic_generation && Tarq_Gv_AMupdate(stash, false) > 0)
        SvFLAGS(tmpref) |= SVf_OVERLOAD;
    else
        SvFLAGS(tmpref) &= ~SVf_OVERLOAD;
    if (SvSMAGICAL(tmpref) && (Tarq_mg_find(tmpref, '~') || Tarq_mg_find(tmpref, 'U')))
        Tarq_mg_set(tmpref);
    return sv;
}

/* Whether sv is a reference to a blessed value (get magic runs). */
int Tarq_sv_isobject(SV *sv)
{
    if (!sv)
        return 0;
    SvGETMAGIC(sv);
    if (!SvROK(sv))
        return 0;
    return SvOBJECT(SvRV(sv)) ? 1 : 0;
}

/* Whether sv refers to an object of exactly the class name (no
 * inheritance; get magic runs). */
int Tarq_sv_isa(SV *sv, const char *name)
{
    if (!sv)
        return 0;
    SvGETMAGIC(sv);
    if (!SvROK(sv))
        return 0;
    SV *const referent = SvRV(sv);
    if (!SvOBJECT(referent))
        return 0;
    const char *const klass = S_stash_name(SvSTASH(referent));
    return klass && strcmp(klass, name) == 0;
}

/* The taint record of a value, or NULL. */
static MAGIC *S_taint_magic(const SV *sv)
{
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return NULL;
    return Tarq_mg_find(sv, 't');
}

bool Tarq_sv_tainted(SV *sv)
{
    const MAGIC *const mg = S_taint_magic(sv);
    return mg && (mg->mg_len & 1);
}

void Tarq_sv_untaint(SV *sv)
{
    MAGIC *const mg = S_taint_magic(sv);
    if (mg)
        mg->mg_len &= ~1;
}

/* Resets the variables of stash whose names begin with one of the letters
 * (ranges written a-z), or with an empty string lets every ?pattern? of
 * the package match once more.  Can die in what the cleared containers
 * release. */
/* The pmflags bit of a ?pattern? that has matched. */
constexpr U32 PM_USED_BIT = 0x400;

void Tarq_sv_reset(const char *s, HV *stash)
{
    if (!stash)
        return;
    if (!*s) {
        MAGIC *const mg = Tarq_mg_find((SV *)stash, ':');
        if (mg && mg->mg_ptr) {
            OP **const pms = (OP **)mg->mg_ptr;
            const I32 n = mg->mg_len / (I32)sizeof(OP *);
            for (I32 i = 0; i < n; i++)
                if (pms[i])
                    cPMOPx(pms[i])->pmflags &= ~PM_USED_BIT;
        }
        return;
    }
    if (!HvARRAY(stash))
        return;
    char todo[256];
    memset(todo, 0, sizeof todo);
    while (*s) {
        const U8 first = (U8)*s++;
        U8 last = first;
        if (*s == '-' && s[1]) {
            last = (U8)s[1];
            s += 2;
        }
        for (unsigned c = first; c <= last; c++)
            todo[c] = 1;
        for (STRLEN i = 0; i <= HvMAX(stash); i++) {
            for (HE *entry = HvARRAY(stash)[i]; entry; entry = HeNEXT(entry)) {
                if (HeKLEN(entry) < 1 || !todo[(U8)*HeKEY(entry)])
                    continue;
                GV *const gv = (GV *)HeVAL(entry);
                if (SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
                    continue;
                SV *const sv = GvSV(gv);
                if (sv) {
                    if (SvTHINKFIRST(sv)) {
                        if (!SvREADONLY(sv) && SvROK(sv))
                            Tarq_sv_unref_flags(sv, 0);
                        continue;
                    }
                    S_clear_ok(sv);
                    if (SvTYPE(sv) >= SVt_PV) {
                        SvCUR_set(sv, 0);
                        if (SvPVX(sv))
                            *SvPVX(sv) = '\0';
                    }
                    S_taint(sv);
                }
                if (GvAV(gv))
                    Tarq_av_clear(GvAV(gv));
                if (GvHV(gv) && !HvNAME_get(GvHV(gv))) {
                    Tarq_hv_clear(GvHV(gv));
                    if (gv == TQ_envgv)
                        Tarq_my_clearenv();
                }
            }
        }
    }
}

/* ------------------------------------------------- string comparison */

/* The string of a comparison operand: NULL is the empty string. */
static inline const char *S_cmp_pv(SV *sv, STRLEN *len)
{
    if (!sv) {
        *len = 0;
        return "";
    }
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return SvPVX_const(sv);
    }
    return Tarq_sv_2pv_flags(sv, len, SV_GMAGIC | SV_CONST_RETURN);
}

/* Whether two non-empty strings differ in representation and bytes
 * semantics are off, so that one side must be converted. */
static inline bool S_cmp_mixed(SV *sv1, STRLEN len1, SV *sv2, STRLEN len2)
{
    return len1 && len2 && sv1 && sv2 && (SvUTF8(sv1) != 0) != (SvUTF8(sv2) != 0) && !S_in_bytes();
}

/* Under a source encoding, the byte side of a mixed comparison (the first
 * when sv1 is not UTF-8) is decoded to characters in a new value, which the
 * caller frees; its string replaces that side's. */
static SV *S_recode_byte_side(SV *sv1, const char **pv1, STRLEN *len1, const char **pv2, STRLEN *len2)
{
    const bool first = !SvUTF8(sv1);
    SV *const recoded = Tarq_newSVpvn(first ? *pv1 : *pv2, first ? *len1 : *len2);
    Tarq_sv_recode_to_utf8(recoded, TQ_encoding);
    STRLEN rlen;
    const char *rpv = SvPV_const(recoded, rlen);
    *(first ? pv1 : pv2) = rpv;
    *(first ? len1 : len2) = rlen;
    return recoded;
}

/* The same magical value read twice may change between the reads (and
 * the second FETCH frees the first one's string): the first read is kept
 * in a copy, which stands for sv1. */
static inline SV *S_first_read(SV *sv1, SV *sv2)
{
    if (sv1 && sv1 == sv2 && (SvFLAGS(sv1) & (SVf_THINKFIRST | SVs_GMG))) {
        STRLEN len;
        const char *pv = S_cmp_pv(sv1, &len);
        return Tarq_newSVpvn_flags(pv, len, SVs_TEMP | (SvUTF8(sv1) ? SVf_UTF8 : 0));
    }
    return sv1;
}

/* String equality of two values as characters. */
bool Tarq_sv_eq(SV *sv1, SV *sv2)
{
    sv1 = S_first_read(sv1, sv2);
    STRLEN len1, len2;
    const char *pv1 = S_cmp_pv(sv1, &len1);
    const char *pv2 = S_cmp_pv(sv2, &len2);
    U8 *converted = NULL;
    SV *recoded = NULL;
    if (S_cmp_mixed(sv1, len1, sv2, len2) && TQ_encoding) {
        recoded = S_recode_byte_side(sv1, &pv1, &len1, &pv2, &len2);
    } else if (S_cmp_mixed(sv1, len1, sv2, len2)) {
/* The UTF-8 side goes down to bytes; a character above 0xFF cannot be
 * equal to any byte string (the conversion then gives back its input). */
        bool is_utf8 = true;
        if (SvUTF8(sv1)) {
            converted = Tarq_bytes_from_utf8((const U8 *)pv1, &len1, &is_utf8);
            pv1 = (const char *)converted;
        } else {
            converted = Tarq_bytes_from_utf8((const U8 *)pv2, &len2, &is_utf8);
            pv2 = (const char *)converted;
        }
        if (is_utf8)
            return false;
    }
    const bool eq = len1 == len2 && (pv1 == pv2 || memcmp(pv1, pv2, len1) == 0);
    Safefree(converted);
    SvREFCNT_dec(recoded);
    return eq;
}

/* String ordering of two values as characters: -1, 0 or 1. */
I32 Tarq_sv_cmp(SV *sv1, SV *sv2)
{
    sv1 = S_first_read(sv1, sv2);
    STRLEN len1, len2;
    const char *pv1 = S_cmp_pv(sv1, &len1);
    const char *pv2 = S_cmp_pv(sv2, &len2);
    U8 *converted = NULL;
    SV *recoded = NULL;
    if (S_cmp_mixed(sv1, len1, sv2, len2) && TQ_encoding) {
        recoded = S_recode_byte_side(sv1, &pv1, &len1, &pv2, &len2);
    } else if (S_cmp_mixed(sv1, len1, sv2, len2)) {
        if (SvUTF8(sv1)) {
            converted = Tarq_bytes_to_utf8((const U8 *)pv2, &len2);
            pv2 = (const char *)converted;
        } else {
            converted = Tarq_bytes_to_utf8((const U8 *)pv1, &len1);
            pv1 = (const char *)converted;
        }
    }
    I32 result;
    if (!len1) {
        result = len2 ? -1 : 0;
    } else if (!len2) {
        result = 1;
    } else {
        const int diff = memcmp(pv1, pv2, len1 < len2 ? len1 : len2);
        if (diff)
            result = diff < 0 ? -1 : 1;
        else
            result = len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
    }
    Safefree(converted);
    SvREFCNT_dec(recoded);
    return result;
}

/* ------------------------------------------------ integer and double */

/* Makes sv fit to hold an integer: normalised, upgraded to a kind with an
 * integer slot.  Can die: "Can't coerce %s to integer in %s". */
static void S_prepare_num(SV *sv, bool integer)
{
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, SV_COW_DROP_PV);
    switch (SvTYPE(sv)) {
    case SVt_NULL:
        Tarq_sv_upgrade(sv, integer ? SVt_IV : SVt_NV);
        break;
    case SVt_IV:
        if (!integer)
            Tarq_sv_upgrade(sv, SVt_NV);
        break;
    case SVt_NV:
        if (integer)
            Tarq_sv_upgrade(sv, SVt_IV);
        break;
    case SVt_PV:
        Tarq_sv_upgrade(sv, integer ? SVt_PVIV : SVt_PVNV);
        break;
    case SVt_PVIV:
        if (!integer)
            Tarq_sv_upgrade(sv, SVt_PVNV);
        break;
    case SVt_PVGV:
        if (!isGV_with_GP(sv))
            break;
        [[fallthrough]];
    case SVt_PVAV:
    case SVt_PVHV:
    case SVt_PVCV:
    case SVt_PVFM:
    case SVt_PVIO:
        if (!S_have_op())
            Tarq_croak(integer ? "Can't coerce %s to integer" : "Can't coerce %s to number", Tarq_sv_reftype(sv, 0));
        if (integer)
            Tarq_croak("Can't coerce %s to integer in %s", Tarq_sv_reftype(sv, 0), S_op_desc());
        Tarq_croak("Can't coerce %s to number in %s", Tarq_sv_reftype(sv, 0), S_op_name());
    default:
        break;
    }
}

static inline bool S_num_ready(const SV *sv, bool integer)
{
    return Tarq_sv_num_ready(sv, integer);
}

void Tarq_sv_setiv(SV *sv, IV i)
{
    if (TQ_LIKELY(S_num_ready(sv, true))) {
        SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVf_IOK | SVp_IOK;
        SvIV_set(sv, i);
        S_taint(sv);
        return;
    }
    S_prepare_num(sv, true);
    SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
    if (SvOOK(sv))
        Tarq_sv_backoff(sv);
    SvIV_set(sv, i);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    S_taint(sv);
}

void Tarq_sv_setuv(SV *sv, UV u)
{
    if (u <= (UV)IV_MAX) {
        Tarq_sv_setiv(sv, (IV)u);
        return;
    }
    Tarq_sv_setiv(sv, 0);
    SvIsUV_on(sv);
    SvUV_set(sv, u);
}

void Tarq_sv_setnv(SV *sv, NV num)
{
    if (TQ_LIKELY(S_num_ready(sv, false))) {
        SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVf_NOK | SVp_NOK;
        SvNV_set(sv, num);
        S_taint(sv);
        return;
    }
    S_prepare_num(sv, false);
    SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
    if (SvOOK(sv))
        Tarq_sv_backoff(sv);
    SvNV_set(sv, num);
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
    S_taint(sv);
}

void Tarq_sv_setiv_mg(SV *sv, IV i)
{
    Tarq_sv_setiv(sv, i);
    SvSETMAGIC(sv);
}

void Tarq_sv_setuv_mg(SV *sv, UV u)
{
    Tarq_sv_setuv(sv, u);
    SvSETMAGIC(sv);
}

void Tarq_sv_setnv_mg(SV *sv, NV num)
{
    Tarq_sv_setnv(sv, num);
    SvSETMAGIC(sv);
}

/* ------------------------------------------------------ assignment */

/* The taint step of an assignment: a tainted source taints the target
 * while the current expression is tainted. */
static inline void S_taint_from(SV *dsv, SV *ssv)
{
    if (TQ_UNLIKELY(TQ_tainting) && TQ_tainted && Tarq_sv_tainted(ssv))
        Tarq_sv_magic(dsv, NULL, 't', NULL, 0);
}

/* The four imported bits of a glob. */
constexpr U8 GVf_IMPORTED_ALL = GVf_IMPORTED_SV | GVf_IMPORTED_AV | GVf_IMPORTED_HV | GVf_IMPORTED_CV;

/* The package of the statement being run (or compiled), or NULL. */
static inline HV *S_cop_stash(void)
{
    return TQ_curcop ? TQ_curcop->stash : NULL;
}

/* Whether a glob is named exactly ISA. */
static inline bool S_gv_is_isa(const GV *gv)
{
    const HEK *name = GvNAME_HEK(gv);
    return name && HEK_LEN(name) == 3 && memcmp(HEK_KEY(name), "ISA", 3) == 0;
}

/* Makes dsv (a value of kind dtype, at most a glob) an alias of the glob
 * ssv: both share one GP from now on.  A value that was no glob becomes a
 * glob copy (FAKE) with the source's name and package.  Notes method and
 * inheritance changes to the method caches.  Can die in slot destructors
 * freed with the old GP. */
static void S_glob_assign_glob(SV *dsv, SV *ssv, svtype dtype)
{
    GV *const dgv = (GV *)dsv;
    GV *const sgv = (GV *)ssv;
    if (dtype != SVt_PVGV) {
/* The glob body keeps its flags in CUR, its package in NVX and its name
 * in IVX: whatever the scalar had there must not survive the upgrade. */
        if (dtype >= SVt_PV)
            S_drop_pv(dsv);
        else
            SvRV_set(dsv, NULL);
        if (dtype == SVt_IV)
            SvFLAGS(dsv) &= ~SVf_IOK & ~SVp_IOK;
        Tarq_sv_upgrade(dsv, SVt_PVGV);
        SvPV_set(dsv, NULL);
        GvFLAGS(dgv) = 0;
        GvSTASH(dgv) = NULL;
        GvNAME_HEK(dgv) = NULL;
        SvLEN_set(dsv, 0);
        SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVpgv_GP;
        GvSTASH_set(dgv, GvSTASH(sgv));
        if (GvSTASH(dgv))
            Tarq_sv_add_backref((SV *)GvSTASH(dgv), dsv);
        Tarq_gv_name_set(dgv, GvNAME(sgv), (U32)GvNAMELEN(sgv), GV_ADD | (GvNAMEUTF8(sgv) ? (U32)SVf_UTF8 : 0));
        SvFAKE_on(dsv);
    }
/* 1: a method changed, 2: the inheritance list changed. */
    int mro_changes = 0;
    if (GvGP(sgv) && GvCV(sgv)) {
        if (GvCVGEN(sgv)) {
            SvREFCNT_dec((SV *)GvCV(sgv));
            GvCV(sgv) = NULL;
            GvCVGEN(sgv) = 0;
        } else {
            mro_changes = 1;
        }
    }
    if (!mro_changes && GvGP(dgv) && GvCVu(dgv))
        mro_changes = 1;
    if (S_gv_is_isa(dgv))
        mro_changes = 2;
    Tarq_gp_free(dgv);
    SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVpgv_GP;
    GvINTRO_off(dgv);
    GvGP_set(dgv, Tarq_gp_ref(GvGP(sgv)));
    S_taint_from(dsv, ssv);
    if ((GvFLAGS(dgv) & GVf_IMPORTED_ALL) != GVf_IMPORTED_ALL && S_cop_stash() != GvSTASH(dgv))
        GvFLAGS(dgv) |= GVf_IMPORTED_ALL;
    GvMULTI_on(dgv);
    if (GvSTASH(dgv)) {
        if (mro_changes == 2)
            Tarq_mro_isa_changed_in(GvSTASH(dgv));
        else if (mro_changes == 1)
            Tarq_mro_method_changed_in(GvSTASH(dgv));
    }
}

/* The redefinition warning of a sub replaced through a glob: old is the
 * sub with a body that the slot held, young the new one. */
static void S_warn_redefined(GV *dgv, CV *old, CV *young)
{
    const bool old_const = CvCONST(old) != 0;
    SV *const old_sv = old_const ? Tarq_cv_const_sv(old) : NULL;
    SV *const young_sv = CvCONST(young) ? Tarq_cv_const_sv(young) : NULL;
    if (old_const && young_sv && old_sv == young_sv)
        return;
/* A constant changing its value is reported even with the category off:
 * code compiled against the old value keeps it. */
    if (!Tarq_ckwarn(packWARN(WARN_REDEFINE)) &&
        !(old_const && (!young_sv || !old_sv || Tarq_sv_cmp(old_sv, young_sv) != 0)))
        return;
    const GV *egv = GvEGV(dgv) ? GvEGV(dgv) : dgv;
    const char *stashname = S_stash_name(GvSTASH(dgv));
    Tarq_warner(packWARN(WARN_REDEFINE),
                old_const ? "Constant subroutine %s::%s redefined" : "Subroutine %s::%s redefined",
                stashname ? stashname : "__ANON__", GvNAME(egv));
}

/* Puts the referent of the reference ssv into the slot of the glob dsv
 * that matches its kind (scalar, array, hash, code, I/O, format), saving
 * the old slot for scope exit while the glob is being localised.  A sub
 * replacing one with a body warns about the redefinition and has its
 * prototype compared; an array stored as ISA becomes the inheritance list.
 * Takes one reference on the referent.  Can die in the released slot's
 * destructor and under fatal warnings. */
static void S_glob_assign_ref(SV *dsv, SV *ssv)
{
    GV *const dgv = (GV *)dsv;
    SV *const sref = SvRV(ssv);
    const svtype kind = SvTYPE(sref);
    SvREFCNT_inc_simple_void_NN(sref);
    const bool intro = GvINTRO(dgv) != 0;
    if (intro) {
        GvINTRO_off(dgv);
        GvLINE(dgv) = TQ_curcop ? TQ_curcop->line : 0;
        GvEGV(dgv) = dgv;
    }
    GvMULTI_on(dgv);
    SV **location;
    U8 import_flag = 0;
    switch (kind) {
    case SVt_PVCV:
        location = (SV **)&GvCV(dgv);
        import_flag = GVf_IMPORTED_CV;
        break;
    case SVt_PVHV:
        location = (SV **)&GvHV(dgv);
        import_flag = GVf_IMPORTED_HV;
        break;
    case SVt_PVAV:
        location = (SV **)&GvAV(dgv);
        import_flag = GVf_IMPORTED_AV;
        break;
    case SVt_PVIO:
        location = (SV **)&GvIOp(dgv);
        break;
    case SVt_PVFM:
        location = (SV **)&GvFORM(dgv);
        break;
    default:
        location = &GvSV(dgv);
        import_flag = GVf_IMPORTED_SV;
        break;
    }
    SV *dref = NULL;
    if (intro) {
        if (kind == SVt_PVCV) {
            if (GvCVGEN(dgv) && GvCV(dgv) && (SV *)GvCV(dgv) != sref) {
                SvREFCNT_dec((SV *)GvCV(dgv));
                GvCV(dgv) = NULL;
            }
            GvCVGEN(dgv) = 0;
        }
        Tarq_save_generic_svref(location);
    } else {
        dref = *location;
    }
    if (kind == SVt_PVCV && (*location != sref || GvCVGEN(dgv))) {
        CV *const cv = (CV *)*location;
        if (cv) {
            if (!GvCVGEN(dgv) && (CvROOT(cv) || CvXSUB(cv)))
                S_warn_redefined(dgv, cv, (CV *)sref);
            if (!intro)
                Tarq_cv_ckproto_len(cv, dgv, SvPOK(sref) ? SvPVX_const(sref) : NULL,
                                    SvPOK(sref) ? SvCUR(sref) : 0);
        }
        GvCVGEN(dgv) = 0;
        GvFLAGS(dgv) |= GVf_ASSUMECV;
        if (GvSTASH(dgv))
            Tarq_mro_method_changed_in(GvSTASH(dgv));
    }
    *location = sref;
    if (import_flag && !(GvFLAGS(dgv) & import_flag) && S_cop_stash() != GvSTASH(dgv))
        GvFLAGS(dgv) |= import_flag;
    if (kind == SVt_PVAV && S_gv_is_isa(dgv)) {
        Tarq_sv_magic(sref, dsv, 'I', NULL, 0);
        if (GvSTASH(dgv))
            Tarq_mro_isa_changed_in(GvSTASH(dgv));
    }
    SvREFCNT_dec(dref);
    S_taint_from(dsv, ssv);
}

/* Copies the value of ssv (NULL: undef) into dsv, whatever their kinds
 * (see the rules in sv.h).  dsv keeps its own count and magic; its old
 * contents are released.  Numbers with public flags take the first switch
 * and never touch strings; a dying temporary's buffer is taken over
 * instead of copied.  Can die: a read-only or freed destination, a
 * container source ("Bizarre copy of %s in %s") or destination ("Cannot
 * copy to %s in %s"), in get magic, and in what the old contents release. */
static __attribute__((noinline)) void S_sv_setsv_general(SV *dsv, SV *ssv, I32 flags);
[[gnu::noinline]] static void S_sv_setsv_string(SV *dsv, SV *ssv, I32 flags);

/* A string value without magic, a reference or a shared buffer (its
 * numbers too, when it has them) into an undefined value or a plain value
 * of a kind that holds all of them: the bytes are copied, as the general
 * copy does for that pair, without its checks for the other kinds.  A
 * temporary whose buffer the general copy would take over goes there.
 * Returns false, having done nothing, for any other pair. */
static inline bool S_copy_plain_string(SV *dsv, SV *ssv, I32 flags)
{
    const U32 sf = SvFLAGS(ssv);
    const svtype stype = (svtype)(sf & SVTYPEMASK);
    if (stype < SVt_PV || stype > SVt_PVNV)
        return false;
    if ((sf & (SVp_POK | SVf_ROK | SVf_FAKE)) != SVp_POK) {
        if ((sf & (SVTYPEMASK | SVp_POK | SVf_ROK | SVf_FAKE | SVf_READONLY)) !=
                (SVt_PV | SVp_POK | SVf_FAKE | SVf_READONLY) ||
            SvLEN(ssv) || !(flags & SV_COW_SHARED_HASH_KEYS))
            return false;
        /* A shared key string: the copy shares the key's record. */
        const U32 df = SvFLAGS(dsv);
        const svtype dtype = (svtype)(df & SVTYPEMASK);
        if ((dtype != SVt_NULL && dtype != SVt_PV) || (df & (SVf_THINKFIRST | SVf_OOK)) ||
            ((df & SV_CLEAR_OK_MASK) & 0xff07f00) || TQ_UNLIKELY(TQ_tainting) || dsv == ssv)
            return false;
        if (dtype == SVt_NULL)
            S_upgrade_from_null(dsv, SVt_PV);
        else
            S_drop_pv(dsv);
        ++SHARED_HEK_REFCNT(S_shared_hek_of(SvPVX_const(ssv)));
        SvPV_set(dsv, SvPVX(ssv));
        SvCUR_set(dsv, SvCUR(ssv));
        SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK | SVf_READONLY | SVf_FAKE |
                       (sf & SVf_UTF8);
        return true;
    }
    if ((sf & (SVs_TEMP | SVf_OOK)) == SVs_TEMP && !(flags & SV_NOSTEAL) && SvREFCNT(ssv) == 1 && SvLEN(ssv) &&
        !(TQ_op && TQ_op->type == OP_AASSIGN))
        return false;
    const U32 df = SvFLAGS(dsv);
    const svtype dtype = (svtype)(df & SVTYPEMASK);
    if ((dtype != SVt_NULL && (dtype < stype || dtype > SVt_PVNV)) || (df & (SVf_THINKFIRST | SVf_OOK)) ||
        TQ_UNLIKELY(TQ_tainting) || dsv == ssv)
        return false;
    const STRLEN cur = SvCUR(ssv);
    if (dtype == SVt_NULL)
        S_upgrade_from_null(dsv, stype);
    char *d = SvPVX(dsv);
    if (SvLEN(dsv) <= cur) {
        /* Room as the general copy's growth gives it. */
        if (cur + 1 > SV_GROW_MAX)
            Tarq_croak_memory_wrap();
        const STRLEN len = (cur + 1 + 3) & ~(STRLEN)3;
        if (SvLEN(dsv))
            Safefree(d);
        d = (char *)Tarq_safesysmalloc(len);
        SvPV_set(dsv, d);
        SvLEN_set(dsv, len);
    }
    Tarq_copy_bytes(d, SvPVX_const(ssv), cur);
    d[cur] = '\0';
    SvCUR_set(dsv, cur);
    U32 nf = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK;
    if (sf & SVp_NOK)
        SvNV_set(dsv, SvNVX(ssv));
    if (sf & SVp_IOK) {
        SvIV_set(dsv, SvIVX(ssv));
        nf |= sf & SVf_IVisUV;
    }
    SvFLAGS(dsv) = nf | (sf & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_UTF8));
    return true;
}

void Tarq_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags)
{
    /* A plain integer or double into a value of the same bodiless or
     * number-only kind (which can have no magic), a plain integer into a
     * new value: what the first switch below does for them, without the
     * checks the other kinds need. */
    if (ssv && SvTYPE(dsv) == SVt_NULL && SvTYPE(ssv) == SVt_IV && SvIOK(ssv) && !SvTHINKFIRST(dsv)) {
        SvANY(dsv) = TQ_IV_ANY(dsv);
        SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK & ~SVTYPEMASK) | SVt_IV | SVf_IOK | SVp_IOK |
                       (SvFLAGS(ssv) & SVf_IVisUV);
        SvIV_set(dsv, SvIVX(ssv));
        return;
    }
    if (ssv && SvTYPE(ssv) == SvTYPE(dsv) && !SvTHINKFIRST(dsv)) {
        if (SvTYPE(ssv) == SVt_IV && SvIOK(ssv)) {
            SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVf_IOK | SVp_IOK | (SvFLAGS(ssv) & SVf_IVisUV);
            SvIV_set(dsv, SvIVX(ssv));
            return;
        }
        if (SvTYPE(ssv) == SVt_NV && SvNOK(ssv)) {
            SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVf_NOK | SVp_NOK;
            SvNV_set(dsv, SvNVX(ssv));
            return;
        }
    }
    S_sv_setsv_string(dsv, ssv, flags);
}

/* The string road, with the general copy behind it: out of line, so that
 * the number roads of Tarq_sv_setsv_flags keep their short code. */
SV *Tarq_sv_new_string_copy(const SV *src)
{
    const STRLEN cur = SvCUR(src);
    if (cur + 1 > SV_GROW_MAX)
        Tarq_croak_memory_wrap();
    /* the room the general copy gives it */
    const STRLEN len = (cur + 1 + 3) & ~(STRLEN)3;
    char *const d = (char *)Tarq_safesysmalloc(len);
    Tarq_copy_bytes(d, SvPVX_const(src), cur);
    d[cur] = '\0';
    SV *const sv = Tarq_sv_new_head();
    S_upgrade_from_null(sv, SVt_PV);
    SvPV_set(sv, d);
    SvCUR_set(sv, cur);
    SvLEN_set(sv, len);
    SvFLAGS(sv) = SVt_PV | SVf_POK | SVp_POK | (SvFLAGS(src) & SVf_UTF8);
    return sv;
}

[[gnu::noinline]] static void S_sv_setsv_string(SV *dsv, SV *ssv, I32 flags)
{
    if (ssv && S_copy_plain_string(dsv, ssv, flags))
        return;
    S_sv_setsv_general(dsv, ssv, flags);
}

/* The smallest kind from dtype up, no higher than PVNV, with a slot for
 * each valid form in flags (a reference or undef fits any kind). */
static svtype S_value_kind(U32 flags, svtype dtype)
{
    const bool s = flags & SVp_POK, i = flags & SVp_IOK, n = flags & SVp_NOK;
    static const svtype kinds[] = {SVt_IV, SVt_NV, SVt_PV, SVt_PVIV};
    for (const svtype t : kinds) {
        const bool has_iv = t == SVt_IV || t == SVt_PVIV, has_nv = t == SVt_NV, has_pv = t >= SVt_PV;
        if (t >= dtype && (!s || has_pv) && (!i || has_iv) && (!n || has_nv))
            return t;
    }
    return SVt_PVNV;
}

/* The number flags a copy of a value with flags sflags gets.  A value
 * whose get magic has run holds its forms as private ones only: the
 * forms that were public in what the magic fetched (a magic value caches
 * no conversions of its own), so each is exact, and the copy, which has
 * no magic, has them public. */
static inline U32 S_copied_num_flags(U32 sflags)
{
    U32 numflags = sflags & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK);
    if (sflags & SVs_GMG) {
        if (sflags & SVp_IOK)
            numflags |= SVf_IOK;
        if (sflags & SVp_NOK)
            numflags |= SVf_NOK;
    }
    return numflags;
}

static void S_sv_setsv_general(SV *dsv, SV *ssv, I32 flags)
{
    if (TQ_UNLIKELY(dsv == ssv))
        return;
    if (!ssv)
        ssv = &TQ_sv_undef;
    if (TQ_UNLIKELY(SvIS_FREED(dsv)))
        Tarq_croak("panic: attempt to copy value %-p to a freed scalar %p", ssv, (void *)dsv);
    if (SvTHINKFIRST(dsv))
        Tarq_sv_force_normal_flags(dsv, SV_COW_DROP_PV);
    if (TQ_UNLIKELY(SvIS_FREED(ssv)))
        Tarq_croak("panic: attempt to copy freed scalar %p to %p", (void *)ssv, (void *)dsv);
    svtype stype = SvTYPE(ssv);
    svtype dtype = SvTYPE(dsv);
    if (dtype >= SVt_PVMG && SvMAGICAL(dsv) && Tarq_mg_find(dsv, 'V'))
        Tarq_mg_free(dsv);

/* First switch, on the source's kind: plain numbers are done here, the
 * destination is upgraded to hold what the source has. */
    switch (stype) {
    case SVt_NULL:
    undef_source:
/* A container's flag word holds its own marks where a scalar's validity
 * bits are: it takes the second step, which refuses it. */
        if (dtype != SVt_PVGV && dtype < SVt_PVAV) {
            S_clear_ok(dsv);
            goto done;
        }
        break;
    case SVt_IV:
        if (SvIOK(ssv)) {
            switch (dtype) {
            case SVt_NULL:
                Tarq_sv_upgrade(dsv, SVt_IV);
                break;
            case SVt_NV:
            case SVt_PV:
                Tarq_sv_upgrade(dsv, SVt_PVIV);
                break;
            case SVt_PVGV:
            case SVt_PVLV:
                if (isGV_with_GP(dsv))
                    goto second_step;
                break;
            default:
                if (dtype >= SVt_PVAV)
                    goto second_step;
                break;
            }
            S_clear_ok(dsv);
            SvIV_set(dsv, SvIVX(ssv));
            SvFLAGS(dsv) |= SVf_IOK | SVp_IOK | (SvFLAGS(ssv) & SVf_IVisUV);
            goto done;
        }
        if (SvROK(ssv)) {
            if (dtype < SVt_PV && dtype != SVt_IV)
                Tarq_sv_upgrade(dsv, SVt_IV);
            break;
        }
        goto undef_source;
    case SVt_NV:
        if (SvNOK(ssv)) {
            switch (dtype) {
            case SVt_NULL:
                Tarq_sv_upgrade(dsv, SVt_NV);
                break;
            case SVt_IV:
                /* The integer goes: start from nothing so that the
                 * value stays a plain double. */
                SvFLAGS(dsv) &= ~(SVTYPEMASK | SVf_OK | SVf_IVisUV);
                SvANY(dsv) = NULL;
                Tarq_sv_upgrade(dsv, SVt_NV);
                break;
            case SVt_PV:
            case SVt_PVIV:
                Tarq_sv_upgrade(dsv, SVt_PVNV);
                break;
            case SVt_PVGV:
            case SVt_PVLV:
                if (isGV_with_GP(dsv))
                    goto second_step;
                break;
            default:
                if (dtype >= SVt_PVAV)
                    goto second_step;
                break;
            }
            S_clear_ok(dsv);
            SvNV_set(dsv, SvNVX(ssv));
            SvFLAGS(dsv) |= SVf_NOK | SVp_NOK;
            goto done;
        }
        goto undef_source;
    case SVt_PV:
    case SVt_PVFM:
        if (dtype < SVt_PV)
            Tarq_sv_upgrade(dsv, SVt_PV);
        break;
    case SVt_PVIV:
        if (dtype < SVt_PVIV)
            Tarq_sv_upgrade(dsv, SVt_PVIV);
        break;
    case SVt_PVNV:
        if (dtype < SVt_PVNV)
            Tarq_sv_upgrade(dsv, SVt_PVNV);
        break;
    case SVt_REGEXP:
        if (dtype < SVt_REGEXP) {
            /* The pattern record takes the place of the string. */
            if (dtype >= SVt_PV)
                S_drop_pv(dsv);
            Tarq_sv_upgrade(dsv, SVt_REGEXP);
        }
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        if (isGV_with_GP(ssv) && dtype <= SVt_PVGV) {
            S_glob_assign_glob(dsv, ssv, dtype);
            goto done;
        }
        [[fallthrough]];
    case SVt_PVMG:
        if ((flags & SV_GMAGIC) && SvGMAGICAL(ssv)) {
            if (stype == SVt_PVMG && Tarq_capture_copy(dsv, ssv))
                goto done;
            Tarq_mg_get(ssv);
            if (SvTYPE(ssv) != stype) {
                stype = SvTYPE(ssv);
                if (stype == SVt_PVGV && isGV_with_GP(ssv) && dtype <= SVt_PVGV) {
                    S_glob_assign_glob(dsv, ssv, dtype);
                    goto done;
                }
            }
        }
/* A lvalue's or non-glob glob's fields are not a scalar's: the copy is a
 * plain scalar holding all three forms. */
        if (stype == SVt_PVLV || stype == SVt_PVGV) {
            if (dtype < SVt_PVNV)
                Tarq_sv_upgrade(dsv, SVt_PVNV);
        } else if (stype == SVt_PVMG) {
            /* The copy takes the value, not the magic or the class: it
             * needs only the fields the value has. */
            const svtype need = S_value_kind(SvFLAGS(ssv), dtype);
            if (dtype < need)
                Tarq_sv_upgrade(dsv, need);
        } else if (dtype < stype) {
            Tarq_sv_upgrade(dsv, stype);
        }
        break;
    default:
        if (TQ_op)
            Tarq_croak("Bizarre copy of %s in %s", Tarq_sv_reftype(ssv, 0), S_op_name());
        Tarq_croak("Bizarre copy of %s", Tarq_sv_reftype(ssv, 0));
    }

second_step:
    dtype = SvTYPE(dsv);
    {
        const U32 sflags = SvFLAGS(ssv);
/* A code value or format holds its prototype as its string. */
        if (dtype == SVt_PVCV || dtype == SVt_PVFM) {
            if (sflags & SVf_OK) {
                STRLEN len;
                const char *const s = SvPV_nomg_const(ssv, len);
                char *const d = Tarq_sv_grow(dsv, len + 1);
                memmove(d, s, len);
                d[len] = '\0';
                SvCUR_set(dsv, len);
                SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK | (SvFLAGS(ssv) & SVf_UTF8);
            } else {
                S_clear_ok(dsv);
            }
            goto taint;
        }
        if (dtype == SVt_PVAV || dtype == SVt_PVHV) {
            if (TQ_op)
                Tarq_croak("Cannot copy to %s in %s", Tarq_sv_reftype(dsv, 0), S_op_name());
            Tarq_croak("Cannot copy to %s", Tarq_sv_reftype(dsv, 0));
        }
        if (sflags & SVf_ROK) {
            SV *const sref = SvRV(ssv);
            if (dtype == SVt_PVGV && isGV_with_GP(dsv) && SvTYPE(sref) == SVt_PVGV && isGV_with_GP(sref)) {
                if (sref == dsv) {
                    GV *const dgv = (GV *)dsv;
                    if ((GvFLAGS(dgv) & GVf_IMPORTED_ALL) != GVf_IMPORTED_ALL && S_cop_stash() != GvSTASH(dgv))
                        GvFLAGS(dgv) |= GVf_IMPORTED_ALL;
                    GvMULTI_on(dgv);
                    goto done;
                }
                S_glob_assign_glob(dsv, sref, dtype);
                goto done;
            }
            if (dtype >= SVt_PV) {
                if (isGV_with_GP(dsv)) {
                    S_glob_assign_ref(dsv, ssv);
                    goto done;
                }
                S_drop_pv(dsv);
            }
            SvFLAGS(dsv) &= SV_CLEAR_OK_MASK;
            SvRV_set(dsv, SvREFCNT_inc_NN(sref));
            SvFLAGS(dsv) |= SVf_ROK;
            goto taint;
        }
        if (isGV_with_GP(dsv)) {
            if (!(sflags & SVf_OK)) {
                if (Tarq_ckwarn(packWARN(WARN_MISC)))
                    Tarq_warner(packWARN(WARN_MISC), "Undefined value assigned to typeglob");
                goto done;
            }
            GV *const gv = Tarq_gv_fetchsv(ssv, GV_ADD, SVt_PVGV);
            if ((SV *)gv != dsv) {
                Tarq_gp_free((GV *)dsv);
                GvGP_set((GV *)dsv, Tarq_gp_ref(GvGP(gv)));
            }
            goto taint;
        }
        if (dtype == SVt_REGEXP && stype == SVt_REGEXP) {
/* The light copy takes the whole pattern record: the destination's own
 * magic and class are kept aside and put back. */
            MAGIC *const mg = SvMAGIC(dsv);
            HV *const stash = SvSTASH(dsv);
            Tarq_reg_temp_copy((REGEXP *)dsv, (REGEXP *)ssv);
            SvMAGIC_set(dsv, mg);
            SvSTASH_set(dsv, stash);
            goto taint;
        }
        if (sflags & SVp_POK) {
            const STRLEN cur = SvCUR(ssv);
            SvFLAGS(dsv) = (SvFLAGS(dsv) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK;
            if ((flags & SV_COW_SHARED_HASH_KEYS) && (sflags & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE) &&
                !SvLEN(ssv) && (SvFLAGS(dsv) & 0xff07f00) == (SVf_POK | SVp_POK)) {
/* Share: one more count on the key, and the destination is marked as its
 * source, so that a write makes a private copy first. */
                S_drop_pv(dsv);
                ++SHARED_HEK_REFCNT(S_shared_hek_of(SvPVX_const(ssv)));
                SvPV_set(dsv, SvPVX(ssv));
                SvCUR_set(dsv, cur);
                SvFLAGS(dsv) |= SVf_READONLY | SVf_FAKE;
            } else if ((sflags & (SVs_TEMP | SVf_OOK)) == SVs_TEMP && !(flags & SV_NOSTEAL) && SvREFCNT(ssv) == 1 &&
                       SvLEN(ssv) && !(TQ_op && TQ_op->type == OP_AASSIGN)) {
/* Steal: the temporary dies at the next statement boundary anyway; in a
 * list assignment a source may still be read after it was assigned. */
                S_drop_pv(dsv);
                SvPV_set(dsv, SvPVX(ssv));
                SvCUR_set(dsv, cur);
                SvLEN_set(dsv, SvLEN(ssv));
                SvTEMP_off(dsv);
                SvPV_set(ssv, NULL);
                SvCUR_set(ssv, 0);
                SvLEN_set(ssv, 0);
                SvFLAGS(ssv) &= SV_CLEAR_OK_MASK & ~SVs_TEMP;
            } else {
                if (SvOOK(dsv))
                    Tarq_sv_backoff(dsv);
                char *const d = SvGROW(dsv, cur + 1);
                memcpy(d, SvPVX_const(ssv), cur);
                d[cur] = '\0';
                SvCUR_set(dsv, cur);
            }
            if (sflags & SVp_NOK)
                SvNV_set(dsv, SvNVX(ssv));
            if (sflags & SVp_IOK) {
                SvIV_set(dsv, SvIVX(ssv));
                SvFLAGS(dsv) |= sflags & SVf_IVisUV;
            }
            SvFLAGS(dsv) |= S_copied_num_flags(sflags) | (sflags & SVf_UTF8);
            if (stype >= SVt_PVMG && (sflags & SVs_RMG)) {
                const MAGIC *const vmg = Tarq_mg_find(ssv, 'V');
                if (vmg) {
                    Tarq_sv_magic(dsv, NULL, 'V', vmg->mg_ptr, vmg->mg_len);
                    SvRMAGICAL_on(dsv);
                }
            }
        } else if (sflags & (SVp_IOK | SVp_NOK)) {
            S_clear_ok(dsv);
            if (sflags & SVp_IOK)
                SvIV_set(dsv, SvIVX(ssv));
            if (sflags & SVp_NOK)
                SvNV_set(dsv, SvNVX(ssv));
            SvFLAGS(dsv) |= S_copied_num_flags(sflags) | (sflags & SVf_IVisUV);
        } else if (isGV_with_GP(ssv)) {
            const U32 wasfake = SvFLAGS(ssv) & SVf_FAKE;
            SvFAKE_off(ssv);
            Tarq_gv_efullname4(dsv, (GV *)ssv, "*", true);
            SvFLAGS(ssv) |= wasfake;
        } else {
            S_clear_ok(dsv);
        }
    }
taint:
    S_taint_from(dsv, ssv);
done:
    if ((flags & SV_SMAGIC) && SvSMAGICAL(dsv))
        Tarq_mg_set(dsv);
}

/* Assignment with get magic on the source and set magic on the target. */
void Tarq_sv_setsv_mg(SV *dsv, SV *ssv)
{
    Tarq_sv_setsv_flags(dsv, ssv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    SvSETMAGIC(dsv);
}

/* ------------------------------------------ numeric and string conversion */

/* Digits a UV or IV needs in decimal, with a sign and the NUL. */
constexpr size_t TYPE_CHARS_UV = 3 * sizeof(UV) + 2;

/* Whether a double is exactly an IV (so the integer may be public). */
static inline bool S_nv_is_iv(NV nv, IV iv)
{
    return (NV)iv == nv && nv < TQ_IV_MAX_P1 && nv >= -TQ_IV_MAX_P1;
}

/* Whether an integer survives the trip to a double and back: within 2^53
 * every integer is an exact double. */
static inline bool S_iv_fits_nv(const SV *sv)
{
    if (SvIsUV(sv))
        return SvUVX(sv) <= (UV)TQ_NV_EXACT_MAX;
    const IV iv = SvIVX(sv);
    return iv <= (IV)TQ_NV_EXACT_MAX && iv >= -(IV)TQ_NV_EXACT_MAX;
}

/* Writes the decimal digits of an integer backwards ending at *peob (a
 * buffer of TYPE_CHARS_UV bytes), with '-' for a negative signed value;
 * returns the start. */
static char *S_uiv_2buf(char *buf, IV iv, UV uv, bool is_uv, char **peob)
{
    /* Two digits a step, from a table of the hundred pairs. */
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    char *ptr = buf + TYPE_CHARS_UV;
    char *const ebuf = ptr;
    bool sign = false;
    if (is_uv) {
        /* uv as given */
    } else if (iv >= 0) {
        uv = (UV)iv;
    } else {
        uv = (UV)0 - (UV)iv;  /* the magnitude, IV_MIN included */
        sign = true;
    }
    while (uv >= 100) {
        const UV r = uv % 100;
        uv /= 100;
        ptr -= 2;
        memcpy(ptr, pairs + 2 * r, 2);
    }
    if (uv >= 10) {
        ptr -= 2;
        memcpy(ptr, pairs + 2 * uv, 2);
    } else {
        *--ptr = (char)('0' + uv);
    }
    if (sign)
        *--ptr = '-';
    *peob = ebuf;
    return ptr;
}

/* Renders the string of sv for the "isn't numeric" warning: control bytes
 * as ^X or escapes, high unprintable bytes as M- and their low seven bits,
 * cut with "..." after 56 bytes. */
static void S_not_a_number(SV *sv)
{
    char tmpbuf[64];
    const char *pv;
    if (SvUTF8(sv) && !S_in_bytes()) {
        SV *dsv = Tarq_newSVpvn_flags("", 0, SVs_TEMP);
        pv = Tarq_sv_uni_display(dsv, sv, 10, 0);
    } else {
        char *d = tmpbuf;
        char *const limit = tmpbuf + sizeof(tmpbuf) - 8;
        const char *s = SvPVX_const(sv);
        const char *const end = s + SvCUR(sv);
        for (; s < end && d < limit; s++) {
            int ch = *(const unsigned char *)s;
            if (ch & 128 && !isprint(ch)) {
                *d++ = 'M';
                *d++ = '-';
                ch &= 127;
            }
            if (ch == '\n') {
                *d++ = '\\';
                *d++ = 'n';
            } else if (ch == '\r') {
                *d++ = '\\';
                *d++ = 'r';
            } else if (ch == '\f') {
                *d++ = '\\';
                *d++ = 'f';
            } else if (ch == '\\') {
                *d++ = '\\';
                *d++ = '\\';
            } else if (ch == '\0') {
                *d++ = '\\';
                *d++ = '0';
            } else if (isprint(ch)) {
                *d++ = (char)ch;
            } else {
                *d++ = '^';
                *d++ = (char)(toupper(ch) ^ 64);
            }
        }
        if (s < end) {
            *d++ = '.';
            *d++ = '.';
            *d++ = '.';
        }
        *d = '\0';
        pv = tmpbuf;
    }
    if (S_have_op())
        Tarq_warner(packWARN(WARN_NUMERIC), "Argument \"%s\" isn't numeric in %s", pv, S_op_desc());
    else
        Tarq_warner(packWARN(WARN_NUMERIC), "Argument \"%s\" isn't numeric", pv);
}

/* The numeric value of a glob: 0, with the "isn't numeric" warning on its
 * full name.  Returns true (the caller answers 0). */
static bool S_glob_2number(GV *gv)
{
    if (ckWARN(WARN_NUMERIC)) {
        const U32 wasfake = SvFLAGS(gv) & SVf_FAKE;
        SvFAKE_off(gv);
        SV *buffer = Tarq_sv_newmortal();
        Tarq_gv_efullname4(buffer, gv, "*", true);
        SvFLAGS(gv) |= wasfake;
        S_not_a_number(buffer);
    }
    return true;
}

/* Warns about an undefined value read as a number or a string, unless it
 * is an operator's target or a localisation is in progress. */
static void S_report_uninit(SV *sv)
{
    if (ckWARN(WARN_UNINITIALIZED) && !SvPADTMP(sv) && !TQ_localizing)
        Tarq_report_uninit(sv);
}

/* The result of an overloaded conversion, unless it is a reference to the
 * same referent (which would convert the ordinary way). */
static SV *S_amagic_conv(SV *sv, int method)
{
    if (!SvAMAGIC(sv))
        return NULL;
    SV *tmpstr = Tarq_amagic_call(sv, &TQ_sv_undef, method, OVL_NO_RIGHT | OVL_UNARY);
    if (tmpstr && (!SvROK(tmpstr) || SvRV(tmpstr) != SvRV(sv)))
        return tmpstr;
    return NULL;
}

/* Caches the integer of sv from its double or its string.  Returns true
 * when the caller must answer 0 (undefined, or a glob). */
static bool S_sv_2iuv_common(SV *sv)
{
/* From the double: the integer is the value's own (public) only when the
 * double is and converts exactly; beyond IV_MAX it goes in unsigned. */
    if (SvNOKp(sv)) {
        if (SvTYPE(sv) == SVt_NV)
            Tarq_sv_upgrade(sv, SVt_PVNV);
        (void)SvIOKp_on(sv);
        const NV nv = SvNVX(sv);
        if (nv < TQ_IV_MAX_P1) {
            SvIV_set(sv, Tarq_cast_iv(nv));
            if (SvNOK(sv) && S_nv_is_iv(nv, SvIVX(sv)))
                SvIOK_on(sv);
        } else {
            SvIsUV_on(sv);
            SvUV_set(sv, Tarq_cast_uv(nv));
            if (SvNOK(sv) && nv < TQ_UV_MAX_P1 && (NV)SvUVX(sv) == nv)
                SvIOK_on(sv);
        }
        return false;
    }
/* From the string: an integer that fits is taken from the classifier
 * without a trip through a double; anything else goes through the
 * decimal converter, and a string that is no number keeps only private
 * flags (its numeric forms are a best effort, not its meaning). */
    if (SvPOKp(sv) && SvLEN(sv)) {
        UV value;
        const int numtype = Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
        if ((numtype & (NUM_FITS_UV | NUM_NOT_INTEGER)) == NUM_FITS_UV) {
            if (SvTYPE(sv) < SVt_PVIV)
                Tarq_sv_upgrade(sv, SVt_PVIV);
            (void)SvIOK_on(sv);
            if (!(numtype & NUM_NEGATIVE)) {
                if (value <= (UV)IV_MAX) {
                    SvIV_set(sv, (IV)value);
                } else {
                    SvUV_set(sv, value);
                    SvIsUV_on(sv);
                }
/* The magnitude of IV_MIN is (UV)IV_MIN: negate in unsigned, where it
 * cannot overflow. */
            } else if (value <= (UV)IV_MIN) {
                SvIV_set(sv, (IV)((UV)0 - value));
            } else {
                /* Below IV_MIN: only a double holds it. */
                if (SvTYPE(sv) < SVt_PVNV)
                    Tarq_sv_upgrade(sv, SVt_PVNV);
                SvNOK_on(sv);
                SvFLAGS(sv) &= ~SVf_IOK;
                SvNV_set(sv, -(NV)value);
                SvIV_set(sv, IV_MIN);
            }
        } else {
            if (SvTYPE(sv) < SVt_PVNV)
                Tarq_sv_upgrade(sv, SVt_PVNV);
            SvNV_set(sv, Tarq_my_atof(SvPVX_const(sv)));
            if (!numtype && ckWARN(WARN_NUMERIC))
                S_not_a_number(sv);
            SvFLAGS(sv) |= SVp_IOK | SVf_NOK | SVp_NOK;
            const NV nv = SvNVX(sv);
            if (nv < TQ_IV_MAX_P1) {
                SvIV_set(sv, Tarq_cast_iv(nv));
                if (S_nv_is_iv(nv, SvIVX(sv)))
                    SvFLAGS(sv) |= SVf_IOK;
/* (Written so that NaN, which compares false, lands in the last case.) */
            } else if (nv >= TQ_UV_MAX_P1) {
                SvIsUV_on(sv);
                SvUV_set(sv, UV_MAX);
            } else {
                SvUV_set(sv, Tarq_cast_uv(nv));
                if ((NV)SvUVX(sv) == nv)
                    SvFLAGS(sv) |= SVf_IOK;
                SvIsUV_on(sv);
            }
            if (!numtype)
                SvFLAGS(sv) &= ~(SVf_IOK | SVf_NOK);
        }
        return false;
    }
/* Neither: a glob reads as 0 with a warning, anything else is undefined. */
    if (isGV_with_GP(sv))
        return S_glob_2number((GV *)sv);
    S_report_uninit(sv);
    if (SvTYPE(sv) < SVt_IV)
        Tarq_sv_upgrade(sv, SVt_IV);
    return true;
}

/* The integer of a string without caching it (the get-magic path). */
static IV S_string_2iv(SV *sv)
{
    UV value;
    const int numtype = Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
    if ((numtype & (NUM_FITS_UV | NUM_NOT_INTEGER)) == NUM_FITS_UV) {
        if (numtype & NUM_NEGATIVE) {
            if (value <= (UV)IV_MIN)
                return (IV)((UV)0 - value);
        } else if (value <= (UV)IV_MAX) {
            return (IV)value;
        }
    }
    if (!numtype && ckWARN(WARN_NUMERIC))
        S_not_a_number(sv);
    return Tarq_cast_iv(Tarq_my_atof(SvPVX_const(sv)));
}

static UV S_string_2uv(SV *sv)
{
    UV value;
    const int numtype = Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
    if ((numtype & (NUM_FITS_UV | NUM_NOT_INTEGER | NUM_NEGATIVE)) == NUM_FITS_UV)
        return value;
    if (!numtype && ckWARN(WARN_NUMERIC))
        S_not_a_number(sv);
    return Tarq_cast_uv(Tarq_my_atof(SvPVX_const(sv)));
}

/* Whether a read-only value counts as undefined (a bound value by its
 * target). */
static bool S_readonly_undef(SV *sv)
{
    if (SvTYPE(sv) == SVt_BIND)
        return !(SvFLAGS(SvRV(sv)) & (SVf_OK & ~SVf_ROK));
    return !SvOK(sv);
}

/* The signed (T = IV) or unsigned (T = UV) integer of sv, cached in sv
 * unless it has get magic: the one body of Tarq_sv_2iv_flags and
 * Tarq_sv_2uv_flags, which differ only in the slot they read and the
 * conversions of a number and a string.  Can die in overloaded
 * conversion or get magic. */
template <typename T>
static inline T S_sv_2iuv_flags(SV *sv, I32 flags)
{
    constexpr bool is_uv = std::is_same_v<T, UV>;
    if (!sv)
        return 0;
/* A magical value may change at every read: convert, never cache.  A
 * compiled search string keeps its search data in the number slots, so it
 * is read the same way. */
    if (SvGMAGICAL(sv) || (SvTYPE(sv) == SVt_PVGV && SvVALID(sv))) {
        if (flags & SV_GMAGIC)
            Tarq_mg_get(sv);
        if (SvIOKp(sv)) {
            if constexpr (is_uv)
                return SvUVX(sv);
            else
                return SvIVX(sv);
        }
        if (SvNOKp(sv)) {
            if constexpr (is_uv)
                return Tarq_cast_uv(SvNVX(sv));
            else
                return Tarq_cast_iv(SvNVX(sv));
        }
        if (SvPOKp(sv) && SvLEN(sv)) {
            if constexpr (is_uv)
                return S_string_2uv(sv);
            else
                return S_string_2iv(sv);
        }
        if (!SvROK(sv)) {
            if (!(SvFLAGS(sv) & SVs_PADTMP))
                S_report_uninit(sv);
            return 0;
        }
    }
/* References read as their address unless their class overloads "0+";
 * a shared key string is copied before anything is cached in it. */
    if (SvTHINKFIRST(sv)) {
        if (SvROK(sv)) {
            if (SV *tmpstr = S_amagic_conv(sv, numer_amg)) {
                if constexpr (is_uv)
                    return Tarq_sv_2uv_flags(tmpstr, SV_GMAGIC);
                else
                    return Tarq_sv_2iv_flags(tmpstr, SV_GMAGIC);
            }
            if constexpr (is_uv)
                return PTR2UV(SvRV(sv));
            else
                return PTR2IV(SvRV(sv));
        }
        if (SvIsCOW_shared_hash(sv))
            Tarq_sv_force_normal_flags(sv, SV_FORCE_UNSHARE);
        if (SvREADONLY(sv) && S_readonly_undef(sv)) {
            S_report_uninit(sv);
            return 0;
        }
    }
    if (!SvIOKp(sv) && S_sv_2iuv_common(sv))
        return 0;
    if constexpr (is_uv)
        return SvUVX(sv);
    else
        return SvIVX(sv);
}

/* See S_sv_2iuv_flags. */
IV Tarq_sv_2iv_flags(SV *sv, I32 flags)
{
    return S_sv_2iuv_flags<IV>(sv, flags);
}

/* The unsigned twin of Tarq_sv_2iv_flags. */
UV Tarq_sv_2uv_flags(SV *sv, I32 flags)
{
    return S_sv_2iuv_flags<UV>(sv, flags);
}

/* The double of sv, cached unless it has get magic. */
NV Tarq_sv_2nv(SV *sv)
{
    if (!sv)
        return 0.0;
    if (SvGMAGICAL(sv) || (SvTYPE(sv) == SVt_PVGV && SvVALID(sv))) {
        Tarq_mg_get(sv);
        if (SvNOKp(sv))
            return SvNVX(sv);
        if (SvPOKp(sv) && SvLEN(sv) && !SvIOKp(sv)) {
            if (ckWARN(WARN_NUMERIC) && !Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), NULL))
                S_not_a_number(sv);
            return Tarq_my_atof(SvPVX_const(sv));
        }
        if (SvIOKp(sv))
            return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
        if (!SvROK(sv)) {
            if (!(SvFLAGS(sv) & SVs_PADTMP))
                S_report_uninit(sv);
            return 0.0;
        }
    }
    if (SvTHINKFIRST(sv)) {
        if (SvROK(sv)) {
            if (SV *tmpstr = S_amagic_conv(sv, numer_amg))
                return Tarq_sv_2nv(tmpstr);
            return (NV)PTR2UV(SvRV(sv));
        }
        if (SvIsCOW_shared_hash(sv))
            Tarq_sv_force_normal_flags(sv, SV_FORCE_UNSHARE);
        if (SvREADONLY(sv) && S_readonly_undef(sv)) {
            S_report_uninit(sv);
            return 0.0;
        }
    }
    if (SvTYPE(sv) < SVt_NV) {
        Tarq_sv_upgrade(sv, SVt_NV);
    } else if (SvTYPE(sv) < SVt_PVNV) {
        Tarq_sv_upgrade(sv, SVt_PVNV);
    }
    if (SvNOKp(sv))
        return SvNVX(sv);
/* From the integer (see S_iv_fits_nv); then from the string, with the
 * same split between an integer the classifier holds and the rest. */
    if (SvIOKp(sv)) {
        SvNV_set(sv, SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv));
        /* The double is the value's own only when the integer was and the
         * conversion was exact. */
        if (SvIOK(sv) && S_iv_fits_nv(sv))
            SvNOK_on(sv);
        else
            SvNOKp_on(sv);
        return SvNVX(sv);
    }
    if (SvPOKp(sv) && SvLEN(sv)) {
        UV value;
        const int numtype = Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), &value);
        if (!SvIOKp(sv) && !numtype && ckWARN(WARN_NUMERIC))
            S_not_a_number(sv);
        if ((numtype & (NUM_FITS_UV | NUM_NOT_INTEGER)) == NUM_FITS_UV) {
            const bool neg = (numtype & NUM_NEGATIVE) != 0;
            SvNV_set(sv, neg ? -(NV)value : (NV)value);
            /* An integer past 2**53 keeps its integer too, as reading it as
             * one would: the double has lost digits that a later integer
             * read would otherwise take from it. */
            if (value > ((UV)1 << 53) && (!neg || value <= (UV)IV_MAX + 1)) {
                if (neg)
                    SvIV_set(sv, value == (UV)IV_MAX + 1 ? IV_MIN : -(IV)value);
                else
                    SvUV_set(sv, value);
                SvIOK_on(sv);
                if (!neg && value > (UV)IV_MAX)
                    SvIsUV_on(sv);
                SvNOKp_on(sv);
                return SvNVX(sv);
            }
        } else {
            SvNV_set(sv, Tarq_my_atof(SvPVX_const(sv)));
        }
        if (numtype)
            SvNOK_on(sv);
        else
            SvNOKp_on(sv);
        return SvNVX(sv);
    }
    if (isGV_with_GP(sv)) {
        S_glob_2number((GV *)sv);
        return 0.0;
    }
    S_report_uninit(sv);
    return 0.0;
}

/* A reference as a number: its overloaded numeric value, or its address
 * as a new mortal; anything else is returned as is. */
SV *Tarq_sv_2num(SV *sv)
{
    if (!SvROK(sv))
        return sv;
    if (SV *tmpsv = S_amagic_conv(sv, numer_amg))
        return Tarq_sv_2num(tmpsv);
    return Tarq_sv_2mortal(Tarq_newSVuv(PTR2UV(SvRV(sv))));
}

/* The text of a reference: Class=TYPE(0xADDRESS), built right to left. */
static char *S_ref_2pv(SV *sv, STRLEN *lp)
{
    SV *referent = SvRV(sv);
    if (!referent) {
        SV *tmp = Tarq_newSVpvn_flags("NULLREF", 7, SVs_TEMP);
        if (lp)
            *lp = 7;
        return SvPVX(tmp);
    }
    if (SvTYPE(referent) == SVt_REGEXP) {
        if (SvUTF8(referent))
            SvUTF8_on(sv);
        else
            SvUTF8_off(sv);
        /* Interpolating the pattern carries its code blocks along. */
        TQ_reginterp_cnt += (I32)RX_CODE_BLOCKS((REGEXP *)referent);
        if (lp)
            *lp = SvCUR(referent);
        return SvPVX(referent);
    }
/* The text is built in a mortal, so it lives until the statement ends and
 * is never cached in the reference (the referent's address may be reused
 * by another value later). */
    const char *type = Tarq_sv_reftype(referent, 0);
    const char *stashname = NULL;
    if (SvOBJECT(referent)) {
        stashname = S_stash_name(SvSTASH(referent));
        if (!stashname)
            stashname = "__ANON__";
    }
    const STRLEN typelen = strlen(type);
    const STRLEN stashlen = stashname ? strlen(stashname) + 1 : 0;
    const STRLEN max = stashlen + typelen + 4 + 2 * sizeof(UV) + 1;
    SV *tmp = Tarq_sv_2mortal(Tarq_newSV(max));
    char *const buffer = SvPVX(tmp);
    char *ptr = buffer + max;
    *--ptr = ')';
    UV addr = PTR2UV(referent);
    do {
        *--ptr = "0123456789abcdef"[addr & 15];
        addr >>= 4;
    } while (addr);
    *--ptr = 'x';
    *--ptr = '0';
    *--ptr = '(';
    ptr -= typelen;
    memcpy(ptr, type, typelen);
    if (stashname) {
        *--ptr = '=';
        ptr -= stashlen - 1;
        memcpy(ptr, stashname, stashlen - 1);
    }
    const STRLEN len = (STRLEN)(buffer + max - ptr);
    memmove(buffer, ptr, len);
    buffer[len] = '\0';
    SvCUR_set(tmp, len);
    SvPOK_on(tmp);
    if (SvOBJECT(referent) && SvSTASH(referent) && HvNAMEUTF8(SvSTASH(referent)))
        SvUTF8_on(sv);
    else
        SvUTF8_off(sv);
    if (lp)
        *lp = len;
    return buffer;
}

/* The 15-digit form of a double that is a short decimal: an integer n of
 * at most 15 digits over 10^d, d <= 6, found as an exact product of the
 * double and 10^d, with 1e-4 <= |nv| < 1e15.  The product is within half
 * an ulp of n, so the double lies closer to n / 10^d than half a step of
 * 15 significant digits: that decimal is its correctly rounded form, and
 * in this range it is written without an exponent.  Returns 0 for any
 * other double. */
static STRLEN S_short_decimal(NV nv, char *buf)
{
    const NV a = nv < 0 ? -nv : nv;
    if (!(a >= 1e-4 && a < 1e15))
        return 0;
    static const NV p10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    static const UV u10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    for (int d = 0; d <= 6; d++) {
        const NV r = a * p10[d];
        if (r >= 1e15)
            return 0;
        const UV n = (UV)r;
        if ((NV)n != r)
            continue;
        char tmp[40];
        char *const e = tmp + sizeof tmp;
        char *p = e;
        UV ip = n / u10[d], fp = n % u10[d];
        int fd = d;
        while (fd > 0 && fp % 10 == 0) {
            fp /= 10;
            fd--;
        }
        if (fd) {
            for (int i = 0; i < fd; i++) {
                *--p = (char)('0' + fp % 10);
                fp /= 10;
            }
            *--p = '.';
        }
        do
            *--p = (char)('0' + ip % 10);
        while (ip /= 10);
        if (nv < 0)
            *--p = '-';
        const STRLEN len = (STRLEN)(e - p);
        memcpy(buf, p, len);
        buf[len] = '\0';
        return len;
    }
    return 0;
}

/* Writes a double with 15 significant digits (errno kept). */
static STRLEN S_gconvert(NV nv, char *buf, size_t size)
{
    if (TQ_numeric_standard || !TQ_numeric_radix_sv) {
        const STRLEN len = S_short_decimal(nv, buf);
        if (len)
            return len;
    }
    const int saved_errno = errno;
    int n = snprintf(buf, size, "%.15g", nv);
    errno = saved_errno;
    return n < 0 ? 0 : (STRLEN)n;
}

/* The string of sv and its length, cached in sv unless it has get magic.
 * Can die in overloaded conversion or get magic. */
char *Tarq_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags)
{
    if (!sv) {
        if (lp)
            *lp = 0;
        return (char *)"";
    }
    if (SvGMAGICAL(sv)) {
        if (flags & SV_GMAGIC)
            Tarq_mg_get(sv);
        if (SvPOKp(sv)) {
            if (lp)
                *lp = SvCUR(sv);
            return SvPVX(sv);
        }
        if (SvIOKp(sv) || SvNOKp(sv)) {
            char tbuf[64];
            STRLEN len;
            if (SvIOKp(sv) && SvIsUV(sv))
                len = (STRLEN)snprintf(tbuf, sizeof tbuf, "%lu", (unsigned long)SvUVX(sv));
            else if (SvIOKp(sv))
                len = (STRLEN)snprintf(tbuf, sizeof tbuf, "%ld", (long)SvIVX(sv));
            else
                len = S_gconvert(SvNVX(sv), tbuf, sizeof tbuf);
            if (SvTYPE(sv) < SVt_PV)
                Tarq_sv_upgrade(sv, SVt_PV);
            char *s = SvGROW(sv, len + 1);
            memcpy(s, tbuf, len + 1);
            SvCUR_set(sv, len);
            SvPOKp_on(sv);
            if (lp)
                *lp = len;
            return s;
        }
        if (!SvROK(sv))
            goto undefined;
    }
/* A value that has its string answers it, also when a caller asks without
 * looking first (the string must never be rebuilt from a number cached
 * beside it: "12abc" would become "12"). */
    if (SvPOKp(sv) && !SvROK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    if (SvTHINKFIRST(sv)) {
        if (SvROK(sv)) {
            if (SV *tmpstr = S_amagic_conv(sv, string_amg)) {
                char *pv;
                if ((SvFLAGS(tmpstr) & SVf_POK)) {
                    pv = SvPVX(tmpstr);
                    if (lp)
                        *lp = SvCUR(tmpstr);
                } else {
                    pv = Tarq_sv_2pv_flags(tmpstr, lp, flags);
                }
                if (SvUTF8(tmpstr))
                    SvUTF8_on(sv);
                else
                    SvUTF8_off(sv);
                return pv;
            }
            return S_ref_2pv(sv, lp);
        }
        if (SvREADONLY(sv) && !SvOK(sv)) {
            if (lp)
                *lp = 0;
            if (flags & SV_UNDEF_RETURNS_NULL)
                return NULL;
            S_report_uninit(sv);
            return (char *)"";
        }
    }
/* Caching: a public integer, or a private one without a double, prints
 * as an integer; otherwise the double prints with 15 significant digits.
 * The string is then the value's own (POK). */
    if (SvIOK(sv) || (SvIOKp(sv) && !SvNOKp(sv))) {
        char buf[TYPE_CHARS_UV];
        char *ebuf;
        if (SvTYPE(sv) < SVt_PVIV)
            Tarq_sv_upgrade(sv, SVt_PVIV);
        const char *ptr = S_uiv_2buf(buf, SvIVX(sv), SvUVX(sv), SvIsUV(sv), &ebuf);
        const STRLEN len = (STRLEN)(ebuf - ptr);
        char *s = SvGROW(sv, len + 1);
        Tarq_copy_bytes(s, ptr, len);
        s[len] = '\0';
        SvCUR_set(sv, len);
    } else if (SvNOKp(sv)) {
        if (SvTYPE(sv) < SVt_PVNV)
            Tarq_sv_upgrade(sv, SVt_PVNV);
        char *s = SvGROW(sv, 35);
        const STRLEN len = S_gconvert(SvNVX(sv), s, SvLEN(sv));
        SvCUR_set(sv, len);
    } else {
        goto undefined;
    }
    SvPOK_on(sv);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);

undefined:
    if (isGV_with_GP(sv)) {
        const U32 wasfake = SvFLAGS(sv) & SVf_FAKE;
        SvFAKE_off(sv);
        SV *buffer = Tarq_sv_newmortal();
        Tarq_gv_efullname4(buffer, (GV *)sv, "*", true);
        SvFLAGS(sv) |= wasfake;
        if (!SvPOK(buffer)) {
            /* a glob in no stash (one made around a handle alone) has no name */
            if (lp)
                *lp = 0;
            return (char *)"";
        }
        /* A name in UTF-8 marks the glob so that its reader takes the
         * string as characters. */
        if (SvUTF8(buffer))
            SvUTF8_on(sv);
        if (lp)
            *lp = SvCUR(buffer);
        return SvPVX(buffer);
    }
    if (lp)
        *lp = 0;
    if (flags & SV_UNDEF_RETURNS_NULL)
        return NULL;
    S_report_uninit(sv);
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    return (char *)"";
}

/* Sets dsv to the string of ssv (get magic), with ssv's UTF8 flag. */
void Tarq_sv_copypv(SV *dsv, SV *ssv)
{
    STRLEN len;
    const char *s = SvPV_const(ssv, len);
    Tarq_sv_setpvn(dsv, s, len);
    if (SvUTF8(ssv))
        SvUTF8_on(dsv);
    else
        SvUTF8_off(dsv);
}

/* The string of sv as bytes (dies on a character above 255) or as UTF-8;
 * a string already in the wanted form is not converted. */
char *Tarq_sv_2pvbyte(SV *sv, STRLEN *lp)
{
    if (SvUTF8(sv))
        Tarq_sv_utf8_downgrade(sv, false);
    return Tarq_sv_2pv_flags(sv, lp, SV_GMAGIC);
}

char *Tarq_sv_2pvutf8(SV *sv, STRLEN *lp)
{
    if (!SvUTF8(sv))
        Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
    return Tarq_sv_2pv_flags(sv, lp, SV_GMAGIC);
}

/* The truth of a string: false only when empty or "0". */
static inline bool S_pv_true(const SV *sv)
{
    const char *pv = SvPVX_const(sv);
    const STRLEN len = SvCUR(sv);
    return pv && (len > 1 || (len == 1 && *pv != '0'));
}

/* Truth, after get magic. */
bool Tarq_sv_2bool(SV *sv)
{
    SvGETMAGIC(sv);
    if (SvTYPE(sv) == SVt_BIND ? !(SvFLAGS(SvRV(sv)) & SVf_OK) : !SvOK(sv))
        return false;
    if (SvROK(sv)) {
        if (SV *tmpsv = S_amagic_conv(sv, bool__amg)) {
            if (SvPOK(tmpsv))
                return S_pv_true(tmpsv);
            if (SvIOK(tmpsv))
                return SvIVX(tmpsv) != 0;
            if (SvNOK(tmpsv))
                return SvNVX(tmpsv) != 0.0;
            return Tarq_sv_2bool(tmpsv);
        }
        return SvRV(sv) != NULL;
    }
    if (SvPOKp(sv))
        return S_pv_true(sv);
    if (SvIOKp(sv))
        return SvIVX(sv) != 0;
    if (SvNOKp(sv))
        return SvNVX(sv) != 0.0;
    return isGV_with_GP(sv);
}

I32 Tarq_sv_true(SV *sv)
{
    if (!sv)
        return 0;
    if (SvPOK(sv))
        return S_pv_true(sv);
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    return Tarq_sv_2bool(sv);
}

I32 Tarq_looks_like_number(SV *sv)
{
    if (SvPOK(sv))
        return Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), NULL);
    if (SvPOKp(sv)) {
        STRLEN len;
        const char *s = Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC);
        return Tarq_grok_number(s, len, NULL);
    }
    return SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK);
}

/* Makes sv hold its own plain string of its current value and returns it.
 * Can die: "Can't coerce readonly %s to string", "Can't coerce %s to
 * string in %s". */
char *Tarq_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags)
{
    if (SvTHINKFIRST(sv) && !SvROK(sv))
        Tarq_sv_force_normal_flags(sv, 0);
    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    if (SvREADONLY(sv) && !(flags & SV_MUTABLE_RETURN)) {
        if (S_have_op())
            Tarq_croak("Can't coerce readonly %s to string in %s", Tarq_sv_reftype(sv, 0), S_op_name());
        Tarq_croak("Can't coerce readonly %s to string", Tarq_sv_reftype(sv, 0));
    }
    if ((SvTYPE(sv) > SVt_PVLV && SvTYPE(sv) != SVt_PVFM) || isGV_with_GP(sv)) {
        if (S_have_op())
            Tarq_croak("Can't coerce %s to string in %s", Tarq_sv_reftype(sv, 0), S_op_name());
        Tarq_croak("Can't coerce %s to string", Tarq_sv_reftype(sv, 0));
    }
    STRLEN len;
    char *s = Tarq_sv_2pv_flags(sv, &len, flags);
    if (lp)
        *lp = len;
    if (s != SvPVX_const(sv) || !s) {
        if (SvROK(sv))
            Tarq_sv_unref_flags(sv, 0);
        if (SvTYPE(sv) < SVt_PV)
            Tarq_sv_upgrade(sv, SVt_PV);
        /* The string may be a mortal that the unref or the growth does not
         * touch, or a static empty string. */
        char *d = SvGROW(sv, len + 1);
        if (len)
            memmove(d, s, len);
        d[len] = '\0';
        SvCUR_set(sv, len);
    }
    if (!SvPOK(sv)) {
        SvFLAGS(sv) |= SVf_POK | SVp_POK;
        S_taint(sv);
    }
    return SvPVX(sv);
}

char *Tarq_sv_pvbyten_force(SV *sv, STRLEN *lp)
{
    Tarq_sv_pvn_force_flags(sv, lp, SV_GMAGIC);
    if (SvUTF8(sv))
        Tarq_sv_utf8_downgrade(sv, false);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);
}

char *Tarq_sv_pvutf8n_force(SV *sv, STRLEN *lp)
{
    Tarq_sv_pvn_force_flags(sv, lp, SV_GMAGIC);
    if (!SvUTF8(sv))
        Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);
}

char *Tarq_savesvpv(SV *sv)
{
    STRLEN len;
    const char *pv = SvPV_const(sv, len);
    return Tarq_savepvn(pv, len);
}

/* --------------------------------------------------- record reading */

/* Bytes of the stack buffer the slow path reads through. */
constexpr size_t GETS_CHUNK = 8192;

/* The separator of the next record read from fp, as $/ says: *rslen 0
 * and NULL for the rest of the input, *recsize for fixed records,
 * *para for paragraphs.  Can die: "Wide character in $/". */
static const char *S_gets_separator(TarqIO *fp, STRLEN *rslen, STRLEN *recsize, bool *para)
{
    *recsize = 0;
    *para = false;
    SV *const rs = TQ_rs;
/* The lexer reads source a line at a time whatever $/ holds; a missing
 * $/ reads lines too. */
    if (TQ_curcop == &TQ_compiling || !rs) {
        *rslen = 1;
        return "\n";
    }
    const SV *const okrs = SvTYPE(rs) == SVt_BIND && SvRV(rs) ? SvRV(rs) : rs;
    if (!(SvFLAGS(okrs) & SVf_OK)) {
        *rslen = 0;
        return NULL;
    }
    if (SvROK(rs) && SvIV(SvRV(rs)) > 0) {
        *recsize = (STRLEN)SvUV(SvRV(rs));
        *rslen = 0;
        return NULL;
    }
    STRLEN len;
    const char *pv;
    if (TarqIO_isutf8(fp)) {
        pv = SvPVutf8(rs, len);
    } else {
        pv = SvPV_const(rs, len);
        if (SvUTF8(rs)) {
            bool is_utf8 = true;
            STRLEN blen = len;
            const U8 *const bytes = Tarq_bytes_from_utf8((const U8 *)pv, &blen, &is_utf8);
            if (is_utf8)
                Tarq_croak("Wide character in $/");
            /* The byte form lives in a mortal until the statement ends. */
            SV *const tmp = Tarq_newSV_type(SVt_PV);
            Tarq_sv_usepvn_flags(tmp, (char *)bytes, blen, SV_HAS_TRAILING_NUL);
            Tarq_sv_2mortal(tmp);
            pv = SvPVX_const(tmp);
            len = blen;
        }
    }
    if (!len) {
        *para = true;
        *rslen = 2;
        return "\n\n";
    }
    *rslen = len;
    return pv;
}

/* The byte offset of the first chars characters of a UTF-8 string. */
static STRLEN S_utf8_offset(const SV *sv, STRLEN chars)
{
    const U8 *const start = (const U8 *)SvPVX_const(sv);
    const U8 *const end = start + SvCUR(sv);
    const U8 *p = start;
    while (chars-- && p < end)
        p += UTF8SKIP(p);
    return (STRLEN)((p > end ? end : p) - start);
}

/* Whether the string of sv ends with the separator. */
static inline bool S_ends_with(const SV *sv, const char *rsptr, STRLEN rslen)
{
    return SvCUR(sv) >= rslen && memcmp(SvPVX_const(sv) + SvCUR(sv) - rslen, rsptr, rslen) == 0;
}

/* Skips the newlines after a paragraph, pushing back the first other
 * character. */
static void S_skip_newlines(TarqIO *fp)
{
    for (;;) {
        const int c = TarqIO_getc(fp);
        if (c != '\n') {
            if (c != EOF)
                TarqIO_ungetc(fp, c);
            return;
        }
    }
}

/* The fast path: copies straight out of the top layer's buffer, calling
 * the layer only when it is empty.  Returns the last character read (EOF
 * at end of input). */
/* Room for need bytes of a record read through the buffer, with spare
 * room: a line longer than many buffer fills is not moved once per fill. */
static char *S_gets_room(SV *sv, STRLEN need)
{
    return need <= SvLEN(sv) ? SvPVX(sv) : Tarq_sv_grow(sv, Tarq_sv_grow_spare(need, need));
}

/* The record's value made a string again with room for at bytes after a
 * fill, whose wait may have run signal handlers: one may have changed or
 * freed its string (the bytes read before are then gone with it).  Returns
 * its string. */
static char *S_gets_target(SV *sv, const char *was, STRLEN at)
{
    if (TQ_LIKELY(SvPVX(sv) == was && SvPOK(sv) && !SvROK(sv) && SvLEN(sv) > at))
        return SvPVX(sv);
    if (!SvOK(sv) || SvROK(sv))
        Tarq_sv_setpvn(sv, "", 0);
    (void)SvPV_force_nolen(sv);
    char *const b = Tarq_sv_grow(sv, at + 1);
    if (SvCUR(sv) < at)
        memset(b + SvCUR(sv), 0, at - SvCUR(sv));
    SvCUR_set(sv, at);
    return b;
}

static int S_gets_fast(SV *sv, TarqIO *fp, SSize_t append, const char *rsptr, STRLEN rslen)
{
    const STDCHAR rslast = rslen ? (STDCHAR)rsptr[rslen - 1] : '\n';
    SSize_t cnt = Tarq_TarqIO_get_cnt(fp);
    SSize_t shortbuffered = 0;
/* Room for what the layer holds now; with a separator and a long buffer,
 * only what fits, the rest (shortbuffered) once the separator was not in
 * the part that fit. */
    if ((SSize_t)SvLEN(sv) - append <= cnt + 1) {
        if (rsptr && cnt > 80 && (SSize_t)SvLEN(sv) > append) {
            shortbuffered = cnt - (SSize_t)SvLEN(sv) + append + 1;
            cnt -= shortbuffered;
        } else {
            Tarq_sv_grow(sv, (STRLEN)append + (cnt <= 0 ? 2 : (STRLEN)cnt + 1));
        }
    }
    STDCHAR *ptr = Tarq_TarqIO_get_ptr(fp);
    STDCHAR *bp = (STDCHAR *)SvPVX(sv) + append;
    int last = 0;
    for (;;) {
        if (cnt > 0) {
            if (rsptr) {
                const STDCHAR *const hit = (const STDCHAR *)memchr(ptr, rslast, (size_t)cnt);
                const SSize_t n = hit ? hit - ptr + 1 : cnt;
                memcpy(bp, ptr, (size_t)n);
                bp += n;
                ptr += n;
                cnt -= n;
                if (hit) {
                    last = rslast;
                    goto separator_test;
                }
            } else {
                memcpy(bp, ptr, (size_t)cnt);
                bp += cnt;
                ptr += cnt;
                cnt = 0;
            }
        }
        if (shortbuffered) {
            cnt = shortbuffered;
            shortbuffered = 0;
            const STRLEN bpx = (STRLEN)(bp - (STDCHAR *)SvPVX(sv));
            SvCUR_set(sv, bpx);
            bp = (STDCHAR *)S_gets_room(sv, SvLEN(sv) + (STRLEN)append + (STRLEN)cnt + 2) + bpx;
            continue;
        }
        Tarq_TarqIO_set_ptrcnt(fp, ptr, cnt);
        {
            char *const was = SvPVX(sv);
            const STRLEN bpx = (STRLEN)(bp - (STDCHAR *)was);
            last = TarqIO_getc(fp);
            cnt = Tarq_TarqIO_get_cnt(fp);
            ptr = Tarq_TarqIO_get_ptr(fp);
            bp = (STDCHAR *)S_gets_target(sv, was, bpx) + bpx;
            if (last == EOF)
                break;
            SvCUR_set(sv, bpx);
            bp = (STDCHAR *)S_gets_room(sv, bpx + (cnt > 0 ? (STRLEN)cnt : 0) + 2) + bpx;
        }
        *bp++ = (STDCHAR)last;
        if (!rsptr || (STDCHAR)last != rslast)
            continue;
    separator_test:
        {
            const STRLEN have = (STRLEN)(bp - (STDCHAR *)SvPVX(sv));
            if (rslen > 1 && (have < rslen || memcmp(bp - rslen, rsptr, rslen) != 0))
                continue;
        }
        break;
    }
    cnt += shortbuffered;
    Tarq_TarqIO_set_ptrcnt(fp, ptr, cnt);
    *bp = '\0';
    SvCUR_set(sv, (STRLEN)(bp - (STDCHAR *)SvPVX(sv)));
    return last;
}

/* The slow path: characters through TarqIO_getc (or blocks through
 * Tarq_TarqIO_read without a separator) into a stack buffer, appended
 * until the record is complete.  Returns the last character read. */
static int S_gets_slow(SV *sv, TarqIO *fp, SSize_t append, const char *rsptr, STRLEN rslen)
{
    STDCHAR buf[GETS_CHUNK];
    STDCHAR *const bpe = buf + sizeof buf;
    const STDCHAR rslast = rslen ? (STDCHAR)rsptr[rslen - 1] : '\n';
    int last;
    for (;;) {
        STDCHAR *bp = buf;
        if (rsptr) {
            while ((last = TarqIO_getc(fp)) != EOF && (*bp++ = (STDCHAR)last) != rslast && bp < bpe) {
            }
        } else {
            SSize_t n = Tarq_TarqIO_read(fp, buf, sizeof buf);
            if (n < 0)
                n = 0;
            bp = buf + n;
            last = n ? (U8)buf[n - 1] : EOF;
        }
        if (append)
            Tarq_sv_catpvn_flags(sv, (const char *)buf, (STRLEN)(bp - buf), SV_GMAGIC);
        else
            Tarq_sv_setpvn(sv, (const char *)buf, (STRLEN)(bp - buf));
        if (last != EOF && (!rsptr || !S_ends_with(sv, rsptr, rslen))) {
            /* All bits: the result step must see data. */
            append = -1;
            if ((size_t)(bp - buf) < sizeof buf && Tarq_TarqIO_eof(fp))
                break;
            continue;
        }
        break;
    }
    return last;
}

/* Reads one record (see sv.h).  Can die: "Wide character in $/", and
 * where buffer growth dies. */
char *Tarq_sv_gets(SV *sv, TarqIO *fp, I32 append)
{
    if (SvTHINKFIRST(sv))
        Tarq_sv_force_normal_flags(sv, append ? 0 : SV_COW_DROP_PV);
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    SvSCREAM_off(sv);
    const bool utf8_handle = TarqIO_isutf8(fp) != 0;
    if (append) {
        if (utf8_handle && !SvUTF8(sv)) {
            Tarq_sv_utf8_upgrade_flags_grow(sv, 0, 0);
            append = (I32)S_utf8_offset(sv, (STRLEN)append);
        } else if (!utf8_handle && SvUTF8(sv)) {
/* Bytes into a UTF-8 string: the record is read on its own and
 * appended upgraded. */
            SV *const tsv = Tarq_newSV(0);
            Tarq_sv_gets(tsv, fp, 0);
            Tarq_sv_utf8_upgrade_flags_grow(tsv, 0, 0);
            SvCUR_set(sv, (STRLEN)append);
            Tarq_sv_catsv_flags(sv, tsv, SV_GMAGIC);
            SvREFCNT_dec(tsv);
            return SvCUR(sv) == (STRLEN)append ? NULL : SvPVX(sv);
        }
    }
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK;
    if (utf8_handle)
        SvUTF8_on(sv);
    if (SvOOK(sv))
        Tarq_sv_backoff(sv);
/* Nothing of an old string beyond append survives, not even when nothing
 * is read. */
    if ((STRLEN)append > SvCUR(sv))
        append = (I32)SvCUR(sv);
    SvCUR_set(sv, (STRLEN)append);
    if (SvLEN(sv) > (STRLEN)append)
        SvPVX(sv)[append] = '\0';

    STRLEN rslen, recsize;
    bool para;
    const char *const rsptr = S_gets_separator(fp, &rslen, &recsize, &para);

    if (recsize) {
        if (recsize > SV_GROW_MAX - 1 - (STRLEN)append)
            Tarq_croak_memory_wrap();
        /* (through a buffer of its own: the wait may run handlers that
         * change the record's value) */
        (void)Tarq_sv_grow(sv, recsize + (STRLEN)append + 1);
        STDCHAR piece[GETS_CHUNK];
        STRLEN got = 0;
        while (got < recsize) {
            const STRLEN ask = recsize - got < sizeof piece ? recsize - got : sizeof piece;
            const SSize_t n = Tarq_TarqIO_read(fp, piece, ask);
            if (n <= 0)
                break;
            Tarq_sv_catpvn_flags(sv, (const char *)piece, (STRLEN)n, 0);
            got += (STRLEN)n;
            if ((STRLEN)n < ask)
                break;
        }
        return got == 0 ? NULL : SvPVX(sv);
    }
    if (!rsptr) {
/* Slurping a regular file: the whole remaining size at once. */
        struct stat st;
        const int fd = Tarq_TarqIO_fileno(fp);
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const Off_t pos = Tarq_TarqIO_tell(fp);
            if (pos != -1 && st.st_size + append > pos)
                Tarq_sv_grow(sv, (STRLEN)(st.st_size - pos) + (STRLEN)append + 1);
        }
    }
    if (para) {
        for (;;) {
            if (Tarq_TarqIO_eof(fp))
                return NULL;
            const int c = TarqIO_getc(fp);
            if (c == '\n')
                continue;
            if (c == EOF)
                return NULL;
            TarqIO_ungetc(fp, c);
            break;
        }
    }
    SSize_t at = append;
    const int last =
        TarqIO_fast_gets(fp) ? S_gets_fast(sv, fp, at, rsptr, rslen) : S_gets_slow(sv, fp, at, rsptr, rslen);
    if (para && last != EOF)
        S_skip_newlines(fp);
    return SvCUR(sv) == (STRLEN)append ? NULL : SvPVX(sv);
}
