/* Hashes: storage, the one element-access operation, growth and rehash,
 * the shared key-string table, iteration, copying, clearing and freeing.
 *
 * A hash is a power-of-two array of bucket chains.  Tarq_hv_common is the
 * single road for fetch, lvalue fetch, store, exists and delete: it turns a
 * key value into bytes, lets magic (key filters, ties, the environment,
 * restricted-hash placeholders) have its say, downgrades UTF-8 keys to
 * bytes where every character fits, hashes the bytes with the one-at-a-time
 * hash and walks one chain.  After an insert into an occupied bucket the
 * table doubles when it holds more keys than buckets-1, or when the chain
 * reached 16; a split that leaves a chain longer than 14 rehashes the whole
 * table once with the per-process rehash seed and private keys.
 *
 * Keys of ordinary hashes live in TQ_strtab, the shared key-string table:
 * each member is one block holding an entry and its key record, and the
 * entry's value word counts the references to the key.  Entries come from
 * a free list refilled one arena block at a time and are never returned to
 * the system.
 *
 * The iterator (bucket index and current entry) lives in the auxiliary
 * record behind the last bucket; deleting the entry the iterator stands on
 * only marks it (LAZYDEL) and the next step frees it.  Freeing all entries
 * detaches the array first and loops, because destructors run by the frees
 * may store into the very hash being emptied. */
#include "tarq/tarq.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pending.h"
#include "sv_internal.h"

/* ---- interpreter variables --------------------------------------------- */

constinit HV *TQ_strtab = nullptr;
constinit U32 TQ_hash_seed = 0;
constinit U32 TQ_rehash_seed = 0;
constinit bool TQ_rehash_seed_set = false;
constinit HE *TQ_hv_fetch_ent_mh = nullptr;

namespace {

/* Chains longer than this after a split mean the keys collide on purpose
 * (or by accident): the hash is rehashed with the private seed. */
constexpr I32 HV_MAX_LENGTH_BEFORE_SPLIT = 14;

/* A hash of shared keys that grows to this many buckets takes private keys
 * from then on (see S_unshare_keys). */
constexpr size_t HV_PRIVATE_KEYS_BUCKETS = (size_t)1 << 15;

/* Old bucket arrays of at least this many buckets are offered to the value
 * allocator instead of being freed. */
constexpr STRLEN HV_NICE_CHUNK_BUCKETS = 64;

/* The magic letters a hash consults. */
constexpr int MG_TIED = 'P';
constexpr int MG_TIEDELEM = 'p';
constexpr int MG_UVAR = 'U';
constexpr int MG_RHASH = '%';
constexpr int MG_BACKREF = '<';
constexpr int MG_HINTS = 'H';
constexpr int MG_HINTSELEM = 'h';

} // namespace

#ifndef SvTAINTED
/* A tainted value carries 't' magic. */
#define SvTAINTED(sv) (SvMAGICAL(sv) && Tarq_mg_find((sv), 't') != nullptr)
#endif
#ifndef CVf_ANON
#define CVf_ANON 0x80
#endif
#define CvANON_on(cv) (CvFLAGS(cv) |= CVf_ANON)

/* Dies with "panic: memory wrap" when count elements of size bytes would
 * not fit in a size_t. */
static inline void S_wrap_check(size_t count, size_t size)
{
    if (TQ_UNLIKELY(count > SIZE_MAX / size))
        Tarq_croak("%s", TQ_memory_wrap);
}

/* Bytes of a bucket array of n buckets, with room for the auxiliary record
 * when the hash has one. */
static inline size_t S_array_bytes(HV *hv, size_t nbuckets)
{
    S_wrap_check(nbuckets, sizeof(HE *));
    size_t bytes = nbuckets * sizeof(HE *);
    if (HvHASAUX(hv))
        bytes += sizeof(struct xpvhv_aux);
    return bytes;
}

/* ---- entry allocator --------------------------------------------------- */

/* Freed entries are chained on slot 0 of the body free lists (which
 * bodiless values leave unused); new ones are cut one at a time from the
 * region below, which new shared-key blocks share (see S_carve_pair). */
static constexpr size_t HE_REGION_SIZE = 32768;
static char *S_he_fresh;
static char *S_he_fresh_end;

/* Room for need more bytes in the region, from a new arena when the rest
 * of the current one is too small (that rest is left unused). */
static inline void S_he_region_room(size_t need)
{
    if (TQ_UNLIKELY(!S_he_fresh || (size_t)(S_he_fresh_end - S_he_fresh) < need)) {
        S_he_fresh = (char *)Tarq_get_arena(HE_REGION_SIZE, 0);
        S_he_fresh_end = S_he_fresh + HE_REGION_SIZE;
    }
}

[[gnu::noinline]] static HE *S_fresh_he(void)
{
    S_he_region_room(sizeof(HE));
    HE *const he = (HE *)S_he_fresh;
    S_he_fresh += sizeof(HE);
    return he;
}

static inline HE *S_new_he(void)
{
    HE *he = (HE *)TQ_body_roots[0];
    if (TQ_UNLIKELY(!he))
        return S_fresh_he();
    TQ_body_roots[0] = HeNEXT(he);
    return he;
}

static inline void S_del_he(HE *he)
{
    HeNEXT(he) = (HE *)TQ_body_roots[0];
    TQ_body_roots[0] = he;
}

/* A new entry and, right behind it, a new key block of size bytes (a
 * multiple of 8) whose record's hash and length come head bytes into it:
 * a shared-key block for a key new to the shared table, or a private
 * record.  A chain walk, a split and the freeing of a hash read an entry
 * and its key's hash and length: the pair is placed so that these lie in
 * one cache line, so that each entry costs one miss, not two.  Both halves
 * are freed on their own, to their own free lists. */
static void *S_carve_pair(size_t size, HE **he, size_t head)
{
    const size_t need = sizeof(HE) + size + 64;
    S_he_region_room(need);
    const size_t off = (uintptr_t)S_he_fresh & 63;
    if (off > 64 - (sizeof(HE) + head + HEK_BASESIZE))
        S_he_fresh += 64 - off;
    *he = (HE *)S_he_fresh;
    void *const block = S_he_fresh + sizeof(HE);
    S_he_fresh += sizeof(HE) + size;
    return block;
}

/* ---- small bucket arrays ------------------------------------------------

 * Most hashes never grow past their first 8 buckets, and programs make
 * and free them by the million (objects, records).  Such arrays without an
 * auxiliary record are kept on a short free list of their own instead of
 * going back to malloc; they are ordinary malloc blocks, so any path may
 * still grow or free one. */

/* Under AddressSanitizer the free lists of this file (bucket arrays, key
 * blocks) are off and every block comes from malloc, so that use of a
 * freed one is still caught. */
#if defined(__SANITIZE_ADDRESS__)
#define TQ_HV_POOLS 0
#else
#define TQ_HV_POOLS 1
#endif

static constexpr size_t SMALL_BUCKETS = 8;
static constexpr size_t SMALL_POOL_MAX = 256;
static HE **S_small_pool[SMALL_POOL_MAX];
static size_t S_small_pooled = 0;

/* A zeroed array of nbuckets buckets without an auxiliary record. */
static inline HE **S_new_buckets(size_t nbuckets)
{
    if (TQ_HV_POOLS && nbuckets == SMALL_BUCKETS && S_small_pooled) {
        HE **const a = S_small_pool[--S_small_pooled];
        memset(a, 0, SMALL_BUCKETS * sizeof(HE *));
        return a;
    }
    return (HE **)Tarq_safesyscalloc(nbuckets, sizeof(HE *));
}

/* Releases a bucket array of nbuckets buckets (with an auxiliary record
 * behind them when has_aux). */
static inline void S_free_buckets(HE **a, size_t nbuckets, bool has_aux)
{
    if (TQ_HV_POOLS && nbuckets == SMALL_BUCKETS && !has_aux && S_small_pooled < SMALL_POOL_MAX && a) {
        S_small_pool[S_small_pooled++] = a;
        return;
    }
    Tarq_safesysfree(a);
}

/* ---- comparing keys ------------------------------------------------------ */

/* Whether the first and the last word of type W of len bytes (at least
 * one word, at most two) at a and at b are the same. */
template <typename W> static inline bool S_same_ends(const char *a, const char *b, size_t len)
{
    W a0, b0, a1, b1;
    memcpy(&a0, a, sizeof(W));
    memcpy(&b0, b, sizeof(W));
    memcpy(&a1, a + len - sizeof(W), sizeof(W));
    memcpy(&b1, b + len - sizeof(W), sizeof(W));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

/* Whether len bytes at a and at b are the same.  Keys are mostly short and
 * their hashes already agree: up to 16 bytes are compared as two
 * overlapping words (or halves, or bytes) without a call. */
static inline bool S_same_key_bytes(const char *a, const char *b, size_t len)
{
    if (len >= 8)
        return len > 16 ? !memcmp(a, b, len) : S_same_ends<U64>(a, b, len);
    if (len >= 4)
        return S_same_ends<U32>(a, b, len);
    for (size_t i = 0; i < len; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

/* Copies len bytes from src to dst as S_same_key_bytes reads them: a key
 * of up to 16 bytes as two overlapping words (or halves, or bytes). */
/* ---- key records ------------------------------------------------------- */

static HEK *S_new_private_hek(I32 len, HE **pair);

/* A new private key record owned by one entry; takes over (frees) the
 * bytes when flags has HVhek_FREEKEY.  With pair, a caller that needs a
 * new entry too may get both side by side (*pair is then set, and left
 * alone otherwise).  Freed by S_free_private_hek. */
static HEK *S_save_hek_flags(const char *str, I32 len, U32 hash, int flags, HE **pair = nullptr)
{
    HEK *hek = S_new_private_hek(len, pair);
    Tarq_copy_bytes(HEK_KEY(hek), str, (size_t)len);
    HEK_KEY(hek)[len] = 0;
    HEK_LEN(hek) = len;
    HEK_HASH(hek) = hash;
    HEK_FLAGS(hek) = (unsigned char)(flags | HVhek_UNSHARED);
    if (flags & HVhek_FREEKEY)
        Tarq_safesysfree((void *)str);
    return hek;
}

/* The shared table, created on first use when construction has not made
 * it yet: a hash that does not share its own keys, 512 buckets. */
static HV *S_strtab(void)
{
    if (TQ_UNLIKELY(!TQ_strtab)) {
        HV *t = (HV *)Tarq_newSV_type(SVt_PVHV);
        HvSHAREKEYS_off(t);
        Tarq_hv_ksplit(t, 512);
        TQ_strtab = t;
    }
    return TQ_strtab;
}

static void S_hsplit(HV *hv);

/* ---- blocks of shared keys ------------------------------------------------

 * A shared key's block (its table entry and key record) is small and made
 * and freed once per distinct key, often a million times in one program.
 * Blocks up to 128 bytes come from free lists per 8-byte size class,
 * carved from the value arenas (released with them); larger ones come
 * from malloc.  A freed block costs a push; nothing waits to be merged. */

static constexpr size_t HEK_POOL_MAX = 128;
static constexpr size_t HEK_POOL_ARENA = 32768;
/* Per size class: freed blocks, and the untouched rest of its last arena
 * (blocks are cut from it only when needed, so that a class used a few
 * times touches a page, not the whole arena). */
static void *S_hek_pool[HEK_POOL_MAX / 8 + 1];
static char *S_hek_fresh[HEK_POOL_MAX / 8 + 1];
static char *S_hek_fresh_end[HEK_POOL_MAX / 8 + 1];

static inline size_t S_shared_he_size(I32 len)
{
    return offsetof(struct shared_he, shared_he_hek) + SHARED_HEK_REFCNT_OFFSET(len) + sizeof(U32);
}

[[gnu::noinline]] static void *S_more_hek_blocks(size_t cls)
{
    const size_t size = cls * 8;
    if ((size_t)(S_hek_fresh_end[cls] - S_hek_fresh[cls]) < size) {
        const size_t count = HEK_POOL_ARENA / size;
        S_hek_fresh[cls] = (char *)Tarq_get_arena(count * size, 0);
        S_hek_fresh_end[cls] = S_hek_fresh[cls] + count * size;
    }
    void *const block = S_hek_fresh[cls];
    S_hek_fresh[cls] += size;
    return block;
}

/* A block for a key of len bytes; with pair, a caller that needs a new
 * entry too gets both side by side when neither has a freed one to reuse
 * (*pair is then set, and left alone otherwise). */
static inline struct shared_he *S_new_shared_he(I32 len, HE **pair)
{
    const size_t size = S_shared_he_size(len);
    if (!TQ_HV_POOLS || size > HEK_POOL_MAX)
        return (struct shared_he *)Tarq_safesysmalloc(size);
    const size_t cls = (size + 7) >> 3;
    void *block = S_hek_pool[cls];
    if (TQ_UNLIKELY(!block)) {
        if (pair && !TQ_body_roots[0])
            return (struct shared_he *)S_carve_pair(cls * 8, pair, offsetof(struct shared_he, shared_he_hek));
        return (struct shared_he *)S_more_hek_blocks(cls);
    }
    memcpy(&S_hek_pool[cls], block, sizeof(void *));
    return (struct shared_he *)block;
}

/* The block of a private key record of len bytes, from the same free
 * lists (see S_new_shared_he for pair). */
static HEK *S_new_private_hek(I32 len, HE **pair)
{
    const size_t size = HEK_BASESIZE + (size_t)len + 2;
    if (!TQ_HV_POOLS || size > HEK_POOL_MAX)
        return (HEK *)Tarq_safesysmalloc(size);
    const size_t cls = (size + 7) >> 3;
    void *block = S_hek_pool[cls];
    if (TQ_UNLIKELY(!block)) {
        if (pair && !TQ_body_roots[0])
            return (HEK *)S_carve_pair(cls * 8, pair, 0);
        return (HEK *)S_more_hek_blocks(cls);
    }
    memcpy(&S_hek_pool[cls], block, sizeof(void *));
    return (HEK *)block;
}

/* A key record's block of size bytes goes back to its pool (or to the
 * system when pools are off or it is larger than they serve). */
static void S_release_hek_block(void *block, size_t size)
{
    if (!TQ_HV_POOLS || size > HEK_POOL_MAX) {
        Tarq_safesysfree(block);
        return;
    }
    const size_t cls = (size + 7) >> 3;
    memcpy(block, &S_hek_pool[cls], sizeof(void *));
    S_hek_pool[cls] = block;
}

static void S_free_private_hek(HEK *hek)
{
    S_release_hek_block(hek, HEK_BASESIZE + (size_t)HEK_LEN(hek) + 2);
}

void Tarq_free_shared_he(struct shared_he *block)
{
    S_release_hek_block(block, S_shared_he_size(HEK_LEN(&block->shared_he_hek)));
}

/* The arenas are being released: the free lists point into them. */
void Tarq_forget_shared_he_blocks(void)
{
    for (auto &root : S_hek_pool)
        root = nullptr;
    for (size_t i = 0; i <= HEK_POOL_MAX / 8; i++)
        S_hek_fresh[i] = S_hek_fresh_end[i] = nullptr;
    S_he_fresh = S_he_fresh_end = nullptr;
}

/* The shared record for exactly these bytes, hash and flags byte, with one
 * more reference; frees the bytes when flags has HVhek_FREEKEY.  Can die
 * only of memory exhaustion. */
static HEK *S_share_hek_flags_pair(const char *str, I32 len, U32 hash, int flags, HE **pair);

static HEK *S_share_hek_flags(const char *str, I32 len, U32 hash, int flags)
{
    return S_share_hek_flags_pair(str, len, hash, flags, nullptr);
}

/* The record of a key for a new entry of a hash: *entry is the entry, new
 * (its key and value still to be set), cut beside a new block when the key
 * is new too. */
static inline HEK *S_share_hek_new_entry(const char *str, I32 len, U32 hash, int flags, HE **entry)
{
    HE *pair = nullptr;
    HEK *const hek = S_share_hek_flags_pair(str, len, hash, flags, &pair);
    *entry = pair ? pair : S_new_he();
    return hek;
}

static HEK *S_share_hek_flags_pair(const char *str, I32 len, U32 hash, int flags, HE **pair)
{
    HV *tab = S_strtab();
    const int flags_masked = flags & HVhek_MASK;
    HE **oentry = &HvARRAY(tab)[hash & (U32)HvMAX(tab)];
    HE *entry;
    for (entry = *oentry; entry; entry = HeNEXT(entry)) {
        HEK *hek = HeKEY_hek(entry);
        if (HEK_HASH(hek) != hash || HEK_LEN(hek) != len)
            continue;
        if (HEK_KEY(hek) != str && !S_same_key_bytes(HEK_KEY(hek), str, (size_t)len))
            continue;
        if (HEK_FLAGS(hek) != flags_masked)
            continue;
        break;
    }
    if (!entry) {
        /* One block: the entry, then its key record. */
        struct shared_he *block = S_new_shared_he(len, pair);
        HEK *hek = &block->shared_he_hek;
        entry = SHARED_HE_ENTRY(block);
        HEK_HASH(hek) = hash;
        HEK_LEN(hek) = len;
        Tarq_copy_bytes(HEK_KEY(hek), str, (size_t)len);
        HEK_KEY(hek)[len] = 0;
        HEK_FLAGS(hek) = (unsigned char)flags_masked;
        HeKEY_hek(entry) = hek;
        SHARED_HEK_REFCNT(hek) = 0;
        HeNEXT(entry) = *oentry;
        *oentry = entry;
        HvTOTALKEYS(tab)++;
        if (!HeNEXT(entry))
            HvFILL(tab)++;
        else if (HvTOTALKEYS(tab) > (IV)HvMAX(tab))
            S_hsplit(tab);
    }
    SHARED_HEK_REFCNT(HeKEY_hek(entry))++;
    if (flags & HVhek_FREEKEY)
        Tarq_safesysfree((void *)str);
    return HeKEY_hek(entry);
}

/* Releases one reference to a shared record, given as the record or as its
 * bytes (negative length: UTF-8).  A key not in the table only warns. */
static void S_unshare_hek_or_pvn(const HEK *hek, const char *str, I32 len, U32 hash)
{
    HV *tab = S_strtab();
    int k_flags = 0;
    const char *const str_save = str;
    struct shared_he *he = nullptr;

    if (hek) {
        struct shared_he *sh = SHARED_HE_FROM_HEK(hek);
        if (SHARED_HEK_REFCNT(hek) != 1) {
            SHARED_HEK_REFCNT(hek)--;
            return;
        }
        hash = HEK_HASH(hek);
        he = sh;
    } else if (len < 0) {
        STRLEN tmplen = (STRLEN)-len;
        bool is_utf8 = true;
        str = (const char *)Tarq_bytes_from_utf8((const U8 *)str, &tmplen, &is_utf8);
        len = (I32)tmplen;
        k_flags = is_utf8 ? HVhek_UTF8 : 0;
        if (str != str_save)
            k_flags |= HVhek_WASUTF8 | HVhek_FREEKEY;
    }

    HE **oentry = &HvARRAY(tab)[hash & (U32)HvMAX(tab)];
    HE *entry;
    if (he) {
        const HE *const target = SHARED_HE_ENTRY(he);
        for (entry = *oentry; entry; oentry = &HeNEXT(entry), entry = *oentry)
            if (entry == target)
                break;
    } else {
        const int flags_masked = k_flags & HVhek_MASK;
        for (entry = *oentry; entry; oentry = &HeNEXT(entry), entry = *oentry) {
            if (HeHASH(entry) != hash || HeKLEN(entry) != len)
                continue;
            if (HeKEY(entry) != str && memcmp(HeKEY(entry), str, (size_t)len))
                continue;
            if (HeKFLAGS(entry) != flags_masked)
                continue;
            break;
        }
    }

    if (entry) {
        if (--SHARED_HEK_REFCNT(HeKEY_hek(entry)) == 0) {
            *oentry = HeNEXT(entry);
            if (!HvARRAY(tab)[hash & (U32)HvMAX(tab)])
                HvFILL(tab)--;
            Tarq_free_shared_he(SHARED_HE_FROM_HEK(HeKEY_hek(entry)));
            HvTOTALKEYS(tab)--;
        }
    } else {
        const char *text = hek ? HEK_KEY(hek) : str;
        const bool utf8 = hek ? (HEK_FLAGS(hek) & HVhek_UTF8) : (k_flags & HVhek_UTF8);
        Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Attempt to free non-existent shared string '%s'%s",
                         text, utf8 ? " (utf8)" : "");
    }
    if (k_flags & HVhek_FREEKEY)
        Tarq_safesysfree((void *)str);
}

/* A shared record for the bytes (negative length: UTF-8, downgraded when
 * every character fits in a byte); the hash is stored as given. */
HEK *Tarq_share_hek(const char *str, I32 len, U32 hash)
{
    bool is_utf8 = false;
    int flags = 0;
    const char *const save = str;
    if (len < 0) {
        STRLEN tmplen = (STRLEN)-len;
        is_utf8 = true;
        str = (const char *)Tarq_bytes_from_utf8((const U8 *)str, &tmplen, &is_utf8);
        len = (I32)tmplen;
        if (is_utf8)
            flags = HVhek_UTF8;
        else if (str != save)
            flags = HVhek_WASUTF8 | HVhek_FREEKEY;
    }
    return S_share_hek_flags(str, len, hash, flags);
}

void Tarq_unshare_hek(HEK *hek)
{
    /* (the common case: a share that is not the last) */
    if (SHARED_HEK_REFCNT(hek) != 1) {
        SHARED_HEK_REFCNT(hek)--;
        return;
    }
    S_unshare_hek_or_pvn(hek, nullptr, 0, 0);
}

void Tarq_unsharepvn(const char *str, I32 len, U32 hash)
{
    S_unshare_hek_or_pvn(nullptr, str, len, hash);
}

/* ---- auxiliary record and placeholders ---------------------------------- */

/* Creates the auxiliary record behind the buckets (allocating a zeroed
 * bucket array when there is none) in the idle iterator state. */
static struct xpvhv_aux *S_hv_auxinit(HV *hv)
{
    const size_t nb = (size_t)HvMAX(hv) + 1;
    S_wrap_check(nb, sizeof(HE *));
    const size_t bytes = nb * sizeof(HE *) + sizeof(struct xpvhv_aux);
    char *array;
    if (!HvARRAY(hv)) {
        array = (char *)Tarq_safesyscalloc(1, bytes);
    } else {
        array = (char *)Tarq_safesysrealloc(HvARRAY(hv), bytes);
    }
    HvARRAY(hv) = (HE **)array;
    SvFLAGS(hv) |= SVf_OOK;
    struct xpvhv_aux *aux = HvAUX(hv);
    aux->xhv_name = nullptr;
    aux->xhv_backreferences = nullptr;
    aux->xhv_eiter = nullptr;
    aux->xhv_riter = -1;
    aux->xhv_mro_meta = nullptr;
    return aux;
}

/* The placeholder count of a restricted hash lives in the length field of
 * its '%' magic; without that magic there are none. */
I32 Tarq_hv_placeholders_get(HV *hv)
{
    MAGIC *mg = SvMAGIC(hv) ? Tarq_mg_find((SV *)hv, MG_RHASH) : nullptr;
    return mg ? (I32)mg->mg_len : 0;
}

/* The count's address, attaching the magic (no object, no table) when
 * missing.  Dies only when that fails. */
I32 *Tarq_hv_placeholders_p(HV *hv)
{
    MAGIC *mg = Tarq_mg_find((SV *)hv, MG_RHASH);
    if (!mg) {
        mg = Tarq_sv_magicext((SV *)hv, nullptr, MG_RHASH, nullptr, nullptr, 0);
        if (!mg)
            Tarq_die("panic: hv_placeholders_p");
    }
    return &mg->mg_len;
}

/* Stores the count; a zero count attaches nothing. */
void Tarq_hv_placeholders_set(HV *hv, I32 ph)
{
    MAGIC *mg = Tarq_mg_find((SV *)hv, MG_RHASH);
    if (mg) {
        mg->mg_len = ph;
    } else if (ph) {
        if (!Tarq_sv_magicext((SV *)hv, nullptr, MG_RHASH, nullptr, nullptr, ph))
            Tarq_die("panic: hv_placeholders_set");
    }
}

static inline void S_placeholders_adjust(HV *hv, I32 delta)
{
    Tarq_hv_placeholders_set(hv, Tarq_hv_placeholders_get(hv) + delta);
}

/* ---- growth ------------------------------------------------------------- */

/* Releases a bucket array that a larger one replaced. */
static void S_release_array(HE **old, size_t oldsize, bool has_aux)
{
    if (oldsize >= HV_NICE_CHUNK_BUCKETS) {
        size_t bytes = oldsize * sizeof(HE *) + (has_aux ? sizeof(struct xpvhv_aux) : 0);
        Tarq_offer_nice_chunk(old, bytes);
    } else {
        S_free_buckets(old, oldsize, has_aux);
    }
}

/* A large hash gives its keys' shared records back for private ones and
 * stops sharing keys.  Sharing saves the bytes of a key that many hashes
 * use (the keys of records and objects, which are small hashes); the keys
 * of one large hash are mostly its own, and there each new key cost a
 * second lookup, in the shared table, with a second bucket array and
 * chain to miss in the cache and a second table to split as it grows, and
 * each freed entry a third.  Entries keep their place, so the order of
 * the hash is unchanged; the records' hash and flags stay, marked
 * private. */
static inline void S_unshare_key(HE *entry)
{
    HEK *const hek = HeKEY_hek(entry);
    HeKEY_hek(entry) = S_save_hek_flags(HEK_KEY(hek), HEK_LEN(hek), HEK_HASH(hek), HEK_FLAGS(hek));
    Tarq_unshare_hek(hek);
}

static void S_unshare_keys(HV *hv)
{
    HE **const a = HvARRAY(hv);
    const size_t max = (size_t)HvMAX(hv);
    for (size_t i = 0; i <= max; i++) {
        if (i + 16 <= max)
            __builtin_prefetch(a[i + 16]);
        for (HE *entry = a[i]; entry; entry = HeNEXT(entry))
            S_unshare_key(entry);
    }
    /* The entry an iteration stands on, deleted meanwhile, is freed later
     * as one of this hash's. */
    if (HvHASAUX(hv) && HvLAZYDEL(hv) && HvAUX(hv)->xhv_eiter)
        S_unshare_key(HvAUX(hv)->xhv_eiter);
    HvSHAREKEYS_off(hv);
}

/* Doubles the bucket array and redistributes the chains; a split that
 * leaves a chain above the limit rehashes the table with the private seed
 * (once; never the shared table).  Running out of memory for the doubled
 * array leaves the table as it is. */
static void S_hsplit(HV *hv)
{
    const size_t oldsize = (size_t)HvMAX(hv) + 1;
    const size_t newsize = oldsize * 2;
    const bool has_aux = HvHASAUX(hv);

    if (HvPLACEHOLDERS_get(hv) && !SvREADONLY(hv))
        Tarq_hv_clear_placeholders(hv);
    if (newsize - 1 > (size_t)I32_MAX)
        return;

    HE **old = HvARRAY(hv);
    const size_t bytes = S_array_bytes(hv, newsize);
    TQ_nomemok = true;
    HE **a = (HE **)Tarq_safesysmalloc(bytes);
    TQ_nomemok = false;
    if (!a)
        return;
    Tarq_advise_huge(a, bytes);
    memcpy(a, old, oldsize * sizeof(HE *));
    if (has_aux)
        memcpy(&a[newsize], &old[oldsize], sizeof(struct xpvhv_aux));
    S_release_array(old, oldsize, has_aux);
    memset(&a[oldsize], 0, oldsize * sizeof(HE *));
    HvMAX(hv) = (I32)(newsize - 1);
    HvARRAY(hv) = a;

    const U32 newmax = (U32)(newsize - 1);
    I32 longest = 0;
    for (size_t i = 0; i < oldsize; i++) {
        HE **oentry = &a[i];
        HE **bep = &a[i + oldsize];
        I32 left = 0, right = 0;
        HE *entry;
        /* Each entry's hash is read from its key record: the records a
         * few buckets ahead are asked for early (see the iterator). */
        if (oldsize >= 64) {
            if (i + 16 < oldsize)
                __builtin_prefetch(a[i + 16]);
            if (i + 8 < oldsize && a[i + 8])
                __builtin_prefetch(HeKEY_hek(a[i + 8]));
        }
        if (!*oentry)
            continue;
        while ((entry = *oentry)) {
            if ((HeHASH(entry) & newmax) != i) {
                *oentry = HeNEXT(entry);
                if (!*bep)
                    HvFILL(hv)++;
                HeNEXT(entry) = *bep;
                *bep = entry;
                right++;
            } else {
                oentry = &HeNEXT(entry);
                left++;
            }
        }
        if (!a[i])
            HvFILL(hv)--;
        if (left > longest)
            longest = left;
        if (right > longest)
            longest = right;
    }

    if (newsize >= HV_PRIVATE_KEYS_BUCKETS && HvSHAREKEYS(hv) && hv != TQ_strtab && !SvMAGICAL(hv) &&
        !(has_aux && HvNAME_HEK(hv)))
        S_unshare_keys(hv);

    if (longest <= HV_MAX_LENGTH_BEFORE_SPLIT || HvREHASH(hv) || hv == TQ_strtab)
        return;

    /* Pathological keys: rehash everything with the private seed into a
     * fresh array of the same size; the keys become private records. */
    HE **b = (HE **)Tarq_safesyscalloc(1, bytes);
    if (has_aux)
        memcpy(&b[newsize], &a[newsize], sizeof(struct xpvhv_aux));
    HvFILL(hv) = 0;
    const bool was_shared = HvSHAREKEYS(hv);
    HvSHAREKEYS_off(hv);
    HvREHASH_on(hv);
    for (size_t i = 0; i < newsize; i++) {
        HE *entry = a[i];
        while (entry) {
            HE *const next = HeNEXT(entry);
            HEK *hek = HeKEY_hek(entry);
            const U32 hash = Tarq_hash_oaat(TQ_rehash_seed, HEK_KEY(hek), (STRLEN)HEK_LEN(hek));
            if (was_shared) {
                HEK *priv = S_save_hek_flags(HEK_KEY(hek), HEK_LEN(hek), hash, HEK_FLAGS(hek));
                Tarq_unshare_hek(hek);
                HeKEY_hek(entry) = hek = priv;
            } else {
                HEK_HASH(hek) = hash;
            }
            HEK_FLAGS(hek) |= HVhek_REHASH;
            HE **bep = &b[hash & newmax];
            if (!*bep)
                HvFILL(hv)++;
            HeNEXT(entry) = *bep;
            *bep = entry;
            entry = next;
        }
    }
    Tarq_safesysfree(a);
    HvARRAY(hv) = b;
}

/* Presizes the bucket array for newmax keys (grows only).  Keys are never
 * rehashed here. */
void Tarq_hv_ksplit(HV *hv, IV newmax)
{
    const size_t oldsize = (size_t)HvMAX(hv) + 1;
    if (newmax <= (IV)oldsize)
        return;
    UV newsize = (UV)newmax;
    UV j;
    while ((j = newsize & (newsize - 1)))
        newsize = j;
    if (newsize < (UV)newmax)
        newsize <<= 1;
    if (newsize < (UV)newmax || newsize - 1 > (UV)I32_MAX)
        return;

    const bool has_aux = HvHASAUX(hv);
    HE **a = HvARRAY(hv);
    if (a) {
        const size_t bytes = S_array_bytes(hv, newsize);
        TQ_nomemok = true;
        HE **n = (HE **)Tarq_safesysmalloc(bytes);
        TQ_nomemok = false;
        if (!n)
            return;
        Tarq_advise_huge(n, bytes);
        memcpy(n, a, oldsize * sizeof(HE *));
        if (has_aux)
            memcpy(&n[newsize], &a[oldsize], sizeof(struct xpvhv_aux));
        S_release_array(a, oldsize, has_aux);
        memset(&n[oldsize], 0, (newsize - oldsize) * sizeof(HE *));
        a = n;
    } else {
        S_wrap_check(newsize, sizeof(HE *));
        a = (HE **)Tarq_safesyscalloc(newsize, sizeof(HE *));
        Tarq_advise_huge(a, newsize * sizeof(HE *));
    }
    HvMAX(hv) = (I32)(newsize - 1);
    HvARRAY(hv) = a;
    if (!HvFILL(hv))
        return;

    const U32 nmax = (U32)(newsize - 1);
    for (size_t i = 0; i < oldsize; i++) {
        HE **oentry = &a[i];
        HE *entry;
        if (!*oentry)
            continue;
        while ((entry = *oentry)) {
            const U32 to = HeHASH(entry) & nmax;
            if (to != i) {
                *oentry = HeNEXT(entry);
                if (!a[to])
                    HvFILL(hv)++;
                HeNEXT(entry) = a[to];
                a[to] = entry;
            } else {
                oentry = &HeNEXT(entry);
            }
        }
        if (!a[i])
            HvFILL(hv)--;
    }
}

/* ---- the common operation ----------------------------------------------- */

/* Whether the entry holds the key of klen bytes at key, whose hash is hash
 * and whose UTF-8-ness is that of masked_flags (the walks of a fetch, a
 * store and a delete; the other key flags may differ). */
static inline bool S_entry_has_key(const HE *entry, U32 hash, const char *key, STRLEN klen, int masked_flags)
{
    return HeHASH(entry) == hash && HeKLEN(entry) == (I32)klen &&
           (HeKEY(entry) == key || S_same_key_bytes(HeKEY(entry), key, klen)) &&
           !((HeKFLAGS(entry) ^ masked_flags) & HVhek_UTF8);
}

static inline void S_freekey(const char *key, int flags)
{
    if (flags & HVhek_FREEKEY)
        Tarq_safesysfree((void *)key);
}

/* Croaks with msg formatted with a mortal holding the key (taking over a
 * HVhek_FREEKEY buffer).  Never returns. */
[[noreturn]] static void S_hv_notallowed(int flags, const char *key, I32 klen, const char *msg)
{
    SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn(key, (STRLEN)klen));
    S_freekey(key, flags);
    if (flags & HVhek_UTF8)
        SvUTF8_on(sv);
    Tarq_croak(msg, sv);
}

/* Walks the magic chain for a store or delete: needs_copy when any record
 * has an upper-case letter, needs_store false at a tie. */
static void S_hv_magic_check(HV *hv, bool *needs_copy, bool *needs_store)
{
    *needs_store = true;
    for (const MAGIC *mg = SvMAGIC(hv); mg; mg = mg->mg_moremagic) {
        if (mg->mg_type >= 'A' && mg->mg_type <= 'Z') {
            *needs_copy = true;
            if (mg->mg_type == MG_TIED) {
                *needs_store = false;
                return;
            }
        }
    }
}

/* True for a shared key-string value: read-only, fake, buffer not owned. */
static inline bool S_is_shared_key_sv(const SV *sv)
{
    return (SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE) && SvPOKp(sv) &&
           SvLEN(sv) == 0;
}

static inline U32 S_shared_key_hash(const SV *sv)
{
    return HEK_HASH((const HEK *)(SvPVX_const(sv) - HEK_BASESIZE));
}

/* Reads the string of a key value (get magic included). */
static inline const char *S_key_bytes(SV *keysv, STRLEN *lenp)
{
    if (SvPOK(keysv)) {
        *lenp = SvCUR(keysv);
        return SvPVX_const(keysv);
    }
    return Tarq_sv_2pv_flags(keysv, lenp, SV_GMAGIC);
}

static void *S_hv_delete_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int k_flags, int d_flags,
                                U32 hash);

/* Puts a new entry (key and value set) at the head of its chain *oentry
 * and counts it; the table doubles when it holds more keys than buckets,
 * or when that chain grew too long. */
static inline void S_link_new_entry(HV *hv, HE **oentry, HE *entry, int masked_flags)
{
    HeNEXT(entry) = *oentry;
    *oentry = entry;
    if (masked_flags & HVhek_ENABLEHVKFLAGS)
        HvHASKFLAGS_on(hv);
    HvTOTALKEYS(hv)++;

    if (!HeNEXT(entry)) {
        HvFILL(hv)++;
    } else if (HvTOTALKEYS(hv) > (IV)HvMAX(hv)) {
        S_hsplit(hv);
    } else if (!HvREHASH(hv)) {
        I32 n_links = 0;
        for (const HE *e = HeNEXT(entry); e; e = HeNEXT(e))
            n_links++;
        if (n_links > HV_MAX_LENGTH_BEFORE_SPLIT)
            S_hsplit(hv);
    }
}

/* A new entry for val under the shared record hek (one more count on it),
 * put at the head of the chain *oentry of hv. */
static inline HE *S_link_shared_key(HV *hv, HE **oentry, HEK *hek, SV *val, int masked_flags)
{
    HE *const entry = S_new_he();
    SHARED_HEK_REFCNT(hek)++;
    HeKEY_hek(entry) = hek;
    HeVAL(entry) = val;
    S_link_new_entry(hv, oentry, entry, masked_flags);
    return entry;
}

/* A store under a shared key string (a constant key) into a plain hash
 * that lacks the key: the entry takes the key's own record at once.
 * Returns null where the general road has to decide. */
static inline HE *S_store_shared_key(HV *hv, SV *keysv, SV *val, U32 hash)
{
    if (!keysv || (SvFLAGS(hv) & (SVs_MAGICAL | SVf_READONLY | SVphv_REHASH | SVphv_SHAREKEYS)) != SVphv_SHAREKEYS ||
        !S_is_shared_key_sv(keysv) || val == &TQ_sv_placeholder || hv == TQ_strtab)
        return nullptr;
    HEK *const hek = (HEK *)(SvPVX(keysv) - HEK_BASESIZE);
    const int masked_flags = SvUTF8(keysv) ? HVhek_UTF8 : 0;
    if (HEK_FLAGS(hek) != masked_flags || (hash && hash != HEK_HASH(hek)))
        return nullptr;
    if (!HvARRAY(hv))
        HvARRAY(hv) = S_new_buckets((size_t)HvMAX(hv) + 1);
    const U32 khash = HEK_HASH(hek);
    HE **const oentry = &HvARRAY(hv)[khash & (U32)HvMAX(hv)];
    for (HE *e = *oentry; e; e = HeNEXT(e))
        if (HeKEY_hek(e) == hek || S_entry_has_key(e, khash, HEK_KEY(hek), HEK_LEN(hek), masked_flags))
            return nullptr;
    return S_link_shared_key(hv, oentry, hek, val, masked_flags);
}

/* Stores val under the shared key record hek into hv, a hash of shared
 * keys without magic that lacks that key (a new anonymous hash given
 * distinct constant keys): the entry takes the record at once, as a store
 * under the key's shared string does there. */
void Tarq_hv_add_shared_key(HV *hv, HEK *hek, SV *val)
{
    if (!HvARRAY(hv))
        HvARRAY(hv) = S_new_buckets((size_t)HvMAX(hv) + 1);
    S_link_shared_key(hv, &HvARRAY(hv)[HEK_HASH(hek) & (U32)HvMAX(hv)], hek, val, HEK_FLAGS(hek));
}

/* The value slot of the byte key (klen bytes at key; hash its hash, or
 * 0) in a plain hash (no magic, not restricted, not rehashed, no name),
 * made with a new undefined value when the key is missing: what an lvalue
 * fetch answers there, without turning a key value into bytes again.
 * Returns NULL where the general road has to decide (an entry whose key
 * was stored from UTF-8 or is a placeholder, a slot holding the immortal
 * undef, a key longer than a key record holds).  Borrowed; calls nothing
 * that dies. */
SV **Tarq_hv_lvalue_plain(HV *hv, const char *key, STRLEN klen, U32 hash)
{
    if ((SvFLAGS(hv) & (SVs_MAGICAL | SVf_READONLY | SVphv_REHASH)) || hv == TQ_strtab ||
        (HvHASAUX(hv) && HvNAME(hv)) || klen > (STRLEN)I32_MAX)
        return nullptr;
    if (!hash)
        hash = Tarq_hash_oaat(TQ_hash_seed, key, klen);
    if (!HvARRAY(hv))
        HvARRAY(hv) = S_new_buckets((size_t)HvMAX(hv) + 1);
    HE **const oentry = &HvARRAY(hv)[hash & (U32)HvMAX(hv)];
    for (HE *e = *oentry; e; e = HeNEXT(e)) {
        if (!S_entry_has_key(e, hash, key, klen, 0))
            continue;
        if ((HeKFLAGS(e) & ~HVhek_UNSHARED) || HeVAL(e) == &TQ_sv_placeholder || HeVAL(e) == &TQ_sv_undef)
            return nullptr;
        return &HeVAL(e);
    }
    HE *entry;
    if (HvSHAREKEYS(hv)) {
        HEK *const hek = S_share_hek_new_entry(key, (I32)klen, hash, 0, &entry);
        HeKEY_hek(entry) = hek;
    } else {
        entry = nullptr;
        HEK *const hek = S_save_hek_flags(key, (I32)klen, hash, 0, &entry);
        if (!entry)
            entry = S_new_he();
        HeKEY_hek(entry) = hek;
    }
    HeVAL(entry) = Tarq_newSV(0);
    S_link_new_entry(hv, oentry, entry, 0);
    return &HeVAL(entry);
}

void *Tarq_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action, SV *val,
                     U32 hash)
{
    const int return_svp = action & HV_FETCH_JUST_SV;
    bool is_utf8;

    if (!hv || SvTYPE(hv) == (svtype)SVTYPEMASK)
        return nullptr;

    /* Key filter: a 'U' magic without a set function may replace the key. */
    if (SvSMAGICAL(hv) && SvGMAGICAL(hv) && !(action & HV_NO_KEY_FILTER)) {
        MAGIC *mg = Tarq_mg_find((SV *)hv, MG_UVAR);
        if (mg && mg->mg_ptr && !((UserFuncs *)mg->mg_ptr)->uf_set) {
            UserFuncs *uf = (UserFuncs *)mg->mg_ptr;
            if (!keysv) {
                keysv = Tarq_sv_2mortal(Tarq_newSVpvn(key, klen));
                if (flags & HVhek_UTF8)
                    SvUTF8_on(keysv);
            }
            SV *const obj = mg->mg_obj;
            mg->mg_obj = keysv;
            uf->uf_index = action;
            Tarq_magic_getuvar((SV *)hv, mg);
            keysv = mg->mg_obj;
            mg->mg_obj = obj;
            hash = 0;
        }
    }

    if (keysv) {
        S_freekey(key, flags);
        key = S_key_bytes(keysv, &klen);
        is_utf8 = SvUTF8(keysv) != 0;
        if (S_is_shared_key_sv(keysv))
            flags = HVhek_FROMSHARED | (is_utf8 ? HVhek_UTF8 : 0);
        else
            flags = 0;
    } else {
        is_utf8 = (flags & HVhek_UTF8) != 0;
    }

    /* A key record holds a signed 32-bit length. */
    if (TQ_UNLIKELY(klen > (STRLEN)I32_MAX)) {
        S_freekey(key, flags);
        Tarq_croak("panic: hash key too long (%lu)", (unsigned long)klen);
    }

    if (action & HV_DELETE)
        return S_hv_delete_common(hv, keysv, key, klen, flags | (is_utf8 ? HVhek_UTF8 : 0), action, hash);

    if (SvMAGICAL(hv)) {
        if (!(action & (HV_FETCH_ISSTORE | HV_FETCH_ISEXISTS))) {
            if (SvRMAGICAL(hv) && (Tarq_mg_find((SV *)hv, MG_TIED) || SvGMAGICAL(hv))) {
                /* Tied fetch: a fake entry whose value's get magic will run
                 * FETCH; the entry returns to the pool with its value. */
                if (keysv)
                    keysv = Tarq_newSVsv(keysv);
                else {
                    keysv = Tarq_newSVpvn(key, klen);
                    if (is_utf8)
                        SvUTF8_on(keysv);
                }
                SV *sv = Tarq_sv_newmortal();
                Tarq_mg_copy((SV *)hv, sv, (char *)keysv, HEf_SVKEY);
                HE *entry = TQ_hv_fetch_ent_mh;
                if (entry) {
                    TQ_hv_fetch_ent_mh = HeNEXT(entry);
                } else {
                    entry = S_new_he();
                    HeKEY_hek(entry) = (HEK *)Tarq_safesysmalloc(HEK_BASESIZE + sizeof(SV *));
                }
                HeNEXT(entry) = nullptr;
                HeKLEN(entry) = HEf_SVKEY;
                HeKEY_sv(entry) = keysv;
                HeVAL(entry) = sv;
                Tarq_sv_upgrade(sv, SVt_PVLV);
                LvTYPE(sv) = 'T';
                LvTARG(sv) = (SV *)entry;
                S_freekey(key, flags);
                return return_svp ? (void *)&HeVAL(entry) : (void *)entry;
            }
        } else if (action & HV_FETCH_ISEXISTS) {
            if (SvRMAGICAL(hv) && (Tarq_mg_find((SV *)hv, MG_TIED) || SvGMAGICAL(hv))) {
                SV *const svret = Tarq_sv_newmortal();
                SV *const sv = Tarq_sv_newmortal();
                if (keysv || is_utf8) {
                    if (!keysv) {
                        keysv = Tarq_newSVpvn(key, klen);
                        SvUTF8_on(keysv);
                    } else {
                        keysv = Tarq_newSVsv(keysv);
                    }
                    Tarq_mg_copy((SV *)hv, sv, (char *)Tarq_sv_2mortal(keysv), HEf_SVKEY);
                } else {
                    Tarq_mg_copy((SV *)hv, sv, key, (I32)klen);
                }
                S_freekey(key, flags);
                Tarq_magic_existspack(svret, Tarq_mg_find(sv, MG_TIEDELEM));
                return SvTRUE(svret) ? (void *)hv : nullptr;
            }
        } else {
            bool needs_copy = false, needs_store = true;
            S_hv_magic_check(hv, &needs_copy, &needs_store);
            if (needs_copy) {
                const bool save_taint = TQ_tainted;
                if (keysv || is_utf8) {
                    if (!keysv) {
                        keysv = Tarq_newSVpvn(key, klen);
                        SvUTF8_on(keysv);
                    }
                    if (TQ_tainting)
                        TQ_tainted = SvTAINTED(keysv);
                    keysv = Tarq_sv_2mortal(Tarq_newSVsv(keysv));
                    Tarq_mg_copy((SV *)hv, val, (char *)keysv, HEf_SVKEY);
                } else {
                    Tarq_mg_copy((SV *)hv, val, key, (I32)klen);
                }
                if (save_taint)
                    TQ_tainted = true;
                if (!needs_store) {
                    S_freekey(key, flags);
                    return nullptr;
                }
            }
        }
    }

    if (!HvARRAY(hv)) {
        if (!(action & (HV_FETCH_LVALUE | HV_FETCH_ISSTORE))) {
            S_freekey(key, flags);
            return nullptr;
        }
        HvARRAY(hv) = S_new_buckets((size_t)HvMAX(hv) + 1);
    }

    /* Keys are stored as bytes whenever every character fits in one. */
    if (is_utf8 && !(flags & HVhek_FROMSHARED)) {
        const char *const keysave = key;
        key = (const char *)Tarq_bytes_from_utf8((const U8 *)key, &klen, &is_utf8);
        if (is_utf8)
            flags |= HVhek_UTF8;
        else
            flags &= ~HVhek_UTF8;
        if (key != keysave) {
            S_freekey(keysave, flags);
            flags |= HVhek_WASUTF8 | HVhek_FREEKEY;
            hash = 0;
        }
    }

    if (HvREHASH(hv)) {
        hash = Tarq_hash_oaat(TQ_rehash_seed, key, klen);
        flags |= HVhek_REHASH;
    } else if (!hash) {
        if (keysv && S_is_shared_key_sv(keysv))
            hash = S_shared_key_hash(keysv);
        else
            hash = Tarq_hash_oaat(TQ_hash_seed, key, klen);
    }

    const int masked_flags = flags & HVhek_MASK;
    HE **oentry = &HvARRAY(hv)[hash & (U32)HvMAX(hv)];
    HE *entry;
    for (entry = *oentry; entry; entry = HeNEXT(entry)) {
        if (!S_entry_has_key(entry, hash, key, klen, masked_flags))
            continue;

        if (action & (HV_FETCH_LVALUE | HV_FETCH_ISSTORE)) {
            if ((HeKFLAGS(entry) & ~HVhek_UNSHARED) != masked_flags) {
                /* The key now comes with other flags: rewrite them. */
                if (hv == TQ_strtab) {
                    S_freekey(key, flags);
                    Tarq_croak("Cannot modify shared string table in hv_%s",
                               (action & HV_FETCH_LVALUE) ? "fetch" : "store");
                }
                if (HvSHAREKEYS(hv)) {
                    HEK *new_hek = S_share_hek_flags(key, (I32)klen, hash, masked_flags);
                    Tarq_unshare_hek(HeKEY_hek(entry));
                    HeKEY_hek(entry) = new_hek;
                } else {
                    HeKFLAGS(entry) = (unsigned char)(masked_flags | (HeKFLAGS(entry) & HVhek_UNSHARED));
                }
                if (masked_flags & HVhek_ENABLEHVKFLAGS)
                    HvHASKFLAGS_on(hv);
            }
            if (HeVAL(entry) == &TQ_sv_placeholder) {
                if (action & HV_FETCH_LVALUE) {
                    if (SvMAGICAL(hv))
                        break; /* store through the magic below */
                    HeVAL(entry) = Tarq_newSV(0);
                    S_placeholders_adjust(hv, -1);
                } else {
                    if (val != &TQ_sv_placeholder)
                        S_placeholders_adjust(hv, -1);
                    HeVAL(entry) = val;
                }
            } else if (action & HV_FETCH_ISSTORE) {
                SvREFCNT_dec(HeVAL(entry));
                HeVAL(entry) = val;
            }
        } else if (HeVAL(entry) == &TQ_sv_placeholder) {
            S_freekey(key, flags);
            return nullptr;
        }
        S_freekey(key, flags);
        return return_svp ? (void *)&HeVAL(entry) : (void *)entry;
    }

    if (!entry && SvREADONLY(hv) && !(action & HV_FETCH_ISEXISTS))
        S_hv_notallowed(flags, key, (I32)klen, "Attempt to access disallowed key '%-p' in a restricted hash");

    if (!(action & (HV_FETCH_LVALUE | HV_FETCH_ISSTORE))) {
        S_freekey(key, flags);
        return nullptr;
    }
    if (action & HV_FETCH_LVALUE) {
        val = Tarq_newSV(0);
        if (SvMAGICAL(hv))
            return Tarq_hv_common(hv, keysv, key, klen, flags, HV_FETCH_ISSTORE | HV_NO_KEY_FILTER | return_svp,
                                  val, hash);
    }

    if (hv == TQ_strtab) {
        S_freekey(key, flags);
        Tarq_croak("Cannot modify shared string table in hv_%s", (action & HV_FETCH_LVALUE) ? "fetch" : "store");
    }

    if (HvSHAREKEYS(hv) && keysv && (flags & HVhek_FROMSHARED) && S_is_shared_key_sv(keysv) &&
        HEK_HASH((const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE)) == hash &&
        HEK_FLAGS((const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE)) == (flags & HVhek_MASK)) {
        /* A shared key value: its own record, one more reference. */
        HEK *const hek = (HEK *)(SvPVX(keysv) - HEK_BASESIZE);
        SHARED_HEK_REFCNT(hek)++;
        entry = S_new_he();
        HeKEY_hek(entry) = hek;
    } else if (HvSHAREKEYS(hv)) {
        HEK *const hek = S_share_hek_new_entry(key, (I32)klen, hash, flags, &entry);
        HeKEY_hek(entry) = hek;
    } else {
        entry = nullptr;
        HEK *const hek = S_save_hek_flags(key, (I32)klen, hash, flags, &entry);
        if (!entry)
            entry = S_new_he();
        HeKEY_hek(entry) = hek;
    }
    HeVAL(entry) = val;
    if (val == &TQ_sv_placeholder)
        S_placeholders_adjust(hv, 1);
    S_link_new_entry(hv, oentry, entry, masked_flags);
    return return_svp ? (void *)&HeVAL(entry) : (void *)entry;
}

/* Deletion: returns the old value as a mortal (NULL with the discard bit
 * or when nothing was deleted).  Restricted hashes keep the entry as a
 * placeholder.  Can die (restricted keys, magic). */
/* The class-name cache forgets the named stash; call sites that kept an
 * answer of the cache see the change through the generation. */
static void S_stashcache_forget(HV *stash)
{
    HEK *const name = HvNAME_HEK(stash);
    TQ_stashcache_gen++;
    if (TQ_stashcache && name)
        Tarq_hv_common_key_len(TQ_stashcache, HEK_KEY(name), HEK_UTF8(name) ? -HEK_LEN(name) : HEK_LEN(name),
                               HV_DELETE | HV_DISCARD, nullptr, 0);
}

/* Deleting the entry "Name::" of a symbol table removes the package Name:
 * a name that is looked up afterwards finds no package, or the one made
 * again, even while code compiled earlier still holds the old glob. */
static void S_package_deleted(HV *hv, const char *key, STRLEN klen, SV *val)
{
    if (klen < 3 || key[klen - 1] != ':' || key[klen - 2] != ':' || !val || !isGV_with_GP(val))
        return;
    HV *const stash = GvHV((GV *)val);
    if (!stash || stash == TQ_defstash || !HvNAME_HEK(stash) || !HvNAME_HEK(hv))
        return;
    TQ_stash_epoch++;
    S_stashcache_forget(stash);
    if (!TQ_dirty)
        Tarq_mro_isa_changed_in(stash);
}

static void *S_hv_delete_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int k_flags, int d_flags,
                                U32 hash)
{
    bool is_utf8 = (k_flags & HVhek_UTF8) != 0;

    if (SvRMAGICAL(hv)) {
        bool needs_copy = false, needs_store = true;
        S_hv_magic_check(hv, &needs_copy, &needs_store);
        if (needs_copy) {
            SV **svp = (SV **)Tarq_hv_common(hv, keysv, key, klen, k_flags & ~HVhek_FREEKEY,
                                             HV_FETCH_LVALUE | HV_NO_KEY_FILTER | HV_FETCH_JUST_SV, nullptr,
                                             hash);
            SV *sv = svp ? *svp : nullptr;
            if (sv) {
                if (SvMAGICAL(sv))
                    Tarq_mg_clear(sv);
                if (!needs_store) {
                    if (Tarq_mg_find(sv, MG_TIEDELEM)) {
                        Tarq_sv_unmagic(sv, MG_TIEDELEM);
                        S_freekey(key, k_flags);
                        return sv;
                    }
                    S_freekey(key, k_flags);
                    return nullptr;
                }
            }
        }
    }

    if (!HvARRAY(hv)) {
        S_freekey(key, k_flags);
        return nullptr;
    }

    if (is_utf8 && !(k_flags & HVhek_FROMSHARED)) {
        const char *const keysave = key;
        key = (const char *)Tarq_bytes_from_utf8((const U8 *)key, &klen, &is_utf8);
        if (is_utf8)
            k_flags |= HVhek_UTF8;
        else
            k_flags &= ~HVhek_UTF8;
        if (key != keysave) {
            S_freekey(keysave, k_flags);
            k_flags |= HVhek_WASUTF8 | HVhek_FREEKEY;
            hash = 0;
        }
        HvHASKFLAGS_on(hv);
    }

    if (HvREHASH(hv))
        hash = Tarq_hash_oaat(TQ_rehash_seed, key, klen);
    else if (!hash) {
        if (keysv && S_is_shared_key_sv(keysv))
            hash = S_shared_key_hash(keysv);
        else
            hash = Tarq_hash_oaat(TQ_hash_seed, key, klen);
    }

    const int masked_flags = k_flags & HVhek_MASK;
    HE **first_entry = &HvARRAY(hv)[hash & (U32)HvMAX(hv)];
    HE **oentry = first_entry;
    HE *entry;
    for (entry = *oentry; entry; oentry = &HeNEXT(entry), entry = *oentry) {
        if (!S_entry_has_key(entry, hash, key, klen, masked_flags))
            continue;

        if (hv == TQ_strtab) {
            S_freekey(key, k_flags);
            Tarq_croak("Cannot modify shared string table in hv_%s", "delete");
        }
        if (HeVAL(entry) == &TQ_sv_placeholder) {
            S_freekey(key, k_flags);
            return nullptr;
        }
        if (SvREADONLY(hv) && HeVAL(entry) && SvREADONLY(HeVAL(entry)))
            S_hv_notallowed(k_flags, key, (I32)klen,
                            "Attempt to delete readonly key '%-p' from a restricted hash");
        if (HvNAME_HEK(hv)) {
            S_package_deleted(hv, key, klen, HeVAL(entry));
            /* A sub leaving its package changes the package's methods even
             * while compiled code still holds its glob (and the sub). */
            SV *const gone = HeVAL(entry);
            if (gone && isGV_with_GP(gone) && GvCV((GV *)gone) && !GvCVGEN((GV *)gone))
                Tarq_mro_method_changed_in(hv);
        }
        S_freekey(key, k_flags);

        SV *sv = nullptr;
        if (!(d_flags & HV_DISCARD)) {
            sv = Tarq_sv_2mortal(HeVAL(entry));
            HeVAL(entry) = &TQ_sv_placeholder;
        }

        if (SvREADONLY(hv)) {
            /* Restricted: the key stays as a placeholder. */
            SvREFCNT_dec(HeVAL(entry));
            HeVAL(entry) = &TQ_sv_placeholder;
            S_placeholders_adjust(hv, 1);
        } else {
            *oentry = HeNEXT(entry);
            if (!*first_entry)
                HvFILL(hv)--;
            if (HvHASAUX(hv) && entry == HvAUX(hv)->xhv_eiter)
                HvLAZYDEL_on(hv);
            else
                Tarq_hv_free_ent(hv, entry);
            HvTOTALKEYS(hv)--;
            if (HvTOTALKEYS(hv) == 0)
                HvHASKFLAGS_off(hv);
        }
        return sv;
    }
    if (SvREADONLY(hv))
        S_hv_notallowed(k_flags, key, (I32)klen, "Attempt to delete disallowed key '%-p' from a restricted hash");
    S_freekey(key, k_flags);
    return nullptr;
}

/* The plain fetch of a byte key from a hash without magic that is not
 * restricted: the same result as the general operation, in a path small
 * enough to keep the chain walk's loads overlapping with the caller's
 * work.  Never dies. */
static inline void *S_hv_fetch_plain(HV *hv, const char *key, I32 klen, int action, U32 hash)
{
    if (HvREHASH(hv))
        hash = Tarq_hash_oaat(TQ_rehash_seed, key, (STRLEN)klen);
    else if (!hash)
        hash = Tarq_hash_oaat(TQ_hash_seed, key, (STRLEN)klen);
    for (HE *entry = HvARRAY(hv)[hash & (U32)HvMAX(hv)]; entry; entry = HeNEXT(entry)) {
        const HEK *hek = HeKEY_hek(entry);
        if (HEK_HASH(hek) != hash || HEK_LEN(hek) != klen || (HEK_FLAGS(hek) & HVhek_UTF8))
            continue;
        if (HEK_KEY(hek) != key && !S_same_key_bytes(HEK_KEY(hek), key, (size_t)klen))
            continue;
        if (HeVAL(entry) == &TQ_sv_placeholder)
            return nullptr;
        if (action & HV_FETCH_ISEXISTS)
            return hv;
        return (action & HV_FETCH_JUST_SV) ? (void *)&HeVAL(entry) : (void *)entry;
    }
    return nullptr;
}

void *Tarq_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, const int action, SV *val, const U32 hash)
{
    if (TQ_LIKELY(klen_i32 >= 0 && hv && !(action & ~(HV_FETCH_JUST_SV | HV_FETCH_ISEXISTS)) &&
                  (SvFLAGS(hv) & (SVTYPEMASK | SVs_MAGICAL | SVf_READONLY)) == SVt_PVHV && HvARRAY(hv)))
        return S_hv_fetch_plain(hv, key, klen_i32, action, hash);
    STRLEN klen;
    int flags;
    if (klen_i32 < 0) {
        klen = (STRLEN)(-(IV)klen_i32);
        flags = HVhek_UTF8;
    } else {
        klen = (STRLEN)klen_i32;
        flags = 0;
    }
    return Tarq_hv_common(hv, nullptr, key, klen, flags, action, val, hash);
}

/* The scalar value of a hash: "used/total" buckets, or 0 when empty. */
SV *Tarq_hv_scalar(HV *hv)
{
    if (SvRMAGICAL(hv)) {
        MAGIC *mg = Tarq_mg_find((SV *)hv, MG_TIED);
        if (mg)
            return Tarq_magic_scalarpack(hv, mg);
    }
    if (HvFILL(hv)) {
        char buf[64];
        int n = snprintf(buf, sizeof buf, "%ld/%ld", (long)HvFILL(hv), (long)HvMAX(hv) + 1);
        return Tarq_sv_2mortal(Tarq_newSVpvn(buf, (STRLEN)n));
    }
    return Tarq_sv_2mortal(Tarq_newSViv(0));
}

/* ---- the short forms ---------------------------------------------------- */

SV **Tarq_hv_fetch(HV *hv, const char *key, I32 klen, I32 lval)
{
    return (SV **)Tarq_hv_common_key_len(hv, key, klen,
                                         lval ? (HV_FETCH_JUST_SV | HV_FETCH_LVALUE) : HV_FETCH_JUST_SV, nullptr,
                                         0);
}

SV **Tarq_hv_store(HV *hv, const char *key, I32 klen, SV *val, U32 hash)
{
    return (SV **)Tarq_hv_common_key_len(hv, key, klen, HV_FETCH_ISSTORE | HV_FETCH_JUST_SV, val, hash);
}

SV **Tarq_hv_store_flags(HV *hv, const char *key, I32 klen, SV *val, U32 hash, int flags)
{
    return (SV **)Tarq_hv_common(hv, nullptr, key, (STRLEN)klen, flags, HV_FETCH_ISSTORE | HV_FETCH_JUST_SV,
                                 val, hash);
}

bool Tarq_hv_exists(HV *hv, const char *key, I32 klen)
{
    return Tarq_hv_common_key_len(hv, key, klen, HV_FETCH_ISEXISTS, nullptr, 0) != nullptr;
}

SV *Tarq_hv_delete(HV *hv, const char *key, I32 klen, I32 flags)
{
    return (SV *)Tarq_hv_common_key_len(hv, key, klen, flags | HV_DELETE, nullptr, 0);
}

HE *Tarq_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash)
{
    return (HE *)Tarq_hv_common(hv, keysv, nullptr, 0, 0, lval ? HV_FETCH_LVALUE : 0, nullptr, hash);
}

HE *Tarq_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash)
{
    if (hv && SvTYPE(hv) == SVt_PVHV)
        if (HE *const entry = S_store_shared_key(hv, keysv, val, hash))
            return entry;
    return (HE *)Tarq_hv_common(hv, keysv, nullptr, 0, 0, HV_FETCH_ISSTORE, val, hash);
}

bool Tarq_hv_exists_ent(HV *hv, SV *keysv, U32 hash)
{
    return Tarq_hv_common(hv, keysv, nullptr, 0, 0, HV_FETCH_ISEXISTS, nullptr, hash) != nullptr;
}

SV *Tarq_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash)
{
    return (SV *)Tarq_hv_common(hv, keysv, nullptr, 0, 0, flags | HV_DELETE, nullptr, hash);
}

HE *Tarq_hv_iternext(HV *hv)
{
    return Tarq_hv_iternext_flags(hv, 0);
}

/* ---- freeing entries ---------------------------------------------------- */

/* A real glob (kind PVGV, SCREAM set, POK clear) whose code slot holds a
 * sub owned by this glob: the sub moves to "Name::__ANON__" (or
 * "__ANON__::__ANON__"), so that it keeps a valid glob after its stash
 * goes.  Returns whether it did so. */
static bool S_anonymise_cv(const HEK *stash, SV *val)
{
    if (!val || SvTYPE(val) != SVt_PVGV || (SvFLAGS(val) & (SVp_SCREAM | SVp_POK)) != SVp_SCREAM)
        return false;
    GV *gv = (GV *)val;
    CV *cv = GvCV(gv);
    if (!cv || CvGV(cv) != gv)
        return false;
    SV *name;
    if (stash) {
        name = Tarq_sv_2mortal(Tarq_newSVpvn(HEK_KEY(stash), (STRLEN)HEK_LEN(stash)));
        if (HEK_UTF8(stash))
            SvUTF8_on(name);
        Tarq_sv_catpvn_flags(name, "::__ANON__", 10, 0);
    } else {
        name = Tarq_sv_2mortal(Tarq_newSVpvn("__ANON__::__ANON__", 18));
    }
    CvGV(cv) = Tarq_gv_fetchsv(name, GV_ADDMULTI, SVt_PVCV);
    CvANON_on(cv);
    return true;
}

/* Frees one entry already unlinked from its hash: the value loses its
 * reference, the key is released the way the hash keeps keys, the entry
 * returns to the free list.  Can die through destructors. */
void Tarq_hv_free_ent(HV *hv, HE *entry)
{
    if (!entry)
        return;
    SV *val = HeVAL(entry);
    if (HvNAME_HEK(hv) && S_anonymise_cv(HvNAME_HEK(hv), val) && GvCVGEN((GV *)val) == 0)
        Tarq_mro_method_changed_in(hv);
    SvREFCNT_dec(val);
    if (HeKLEN(entry) == HEf_SVKEY) {
        SvREFCNT_dec(HeKEY_sv(entry));
        Tarq_safesysfree(HeKEY_hek(entry));
    } else if (HvSHAREKEYS(hv)) {
        Tarq_unshare_hek(HeKEY_hek(entry));
    } else {
        S_free_private_hek(HeKEY_hek(entry));
    }
    S_del_he(entry);
}

/* As Tarq_hv_free_ent, but the value (and a key value) live on as mortals
 * until the statement ends. */
void Tarq_hv_delayfree_ent(HV *hv, HE *entry)
{
    if (!entry)
        return;
    Tarq_sv_2mortal(SvREFCNT_inc(HeVAL(entry)));
    if (HeKLEN(entry) == HEf_SVKEY)
        Tarq_sv_2mortal(SvREFCNT_inc(HeKEY_sv(entry)));
    Tarq_hv_free_ent(hv, entry);
}

/* ---- iteration ---------------------------------------------------------- */

I32 Tarq_hv_iterinit(HV *hv)
{
    if (!hv)
        Tarq_croak("Bad hash");
    if (HvHASAUX(hv)) {
        struct xpvhv_aux *aux = HvAUX(hv);
        HE *entry = aux->xhv_eiter;
        if (entry && HvLAZYDEL(hv)) {
            HvLAZYDEL_off(hv);
            Tarq_hv_free_ent(hv, entry);
        }
        aux = HvAUX(hv);
        aux->xhv_riter = -1;
        aux->xhv_eiter = nullptr;
    } else {
        S_hv_auxinit(hv);
    }
    return HvTOTALKEYS(hv);
}

/* The next entry of the iteration, or NULL at the end (after which the
 * next call starts over).  Tied hashes step through FIRSTKEY/NEXTKEY with a
 * fake entry.  Can die (tie methods, destructors of lazily freed
 * entries). */
HE *Tarq_hv_iternext_flags(HV *hv, I32 flags)
{
    if (!hv)
        Tarq_croak("Bad hash");
    if (!HvHASAUX(hv))
        Tarq_hv_iterinit(hv);
    struct xpvhv_aux *iter = HvAUX(hv);
    HE *const oldentry = iter->xhv_eiter;
    HE *entry = oldentry;

    if (SvRMAGICAL(hv)) {
        MAGIC *mg = Tarq_mg_find((SV *)hv, MG_TIED);
        if (mg) {
            SV *const key = Tarq_sv_newmortal();
            if (entry) {
                SV *oldkey = HeSVKEY(entry);
                if (oldkey) {
                    Tarq_sv_setsv_flags(key, oldkey, SV_GMAGIC);
                    SvREFCNT_dec(oldkey);
                } else if (HeKEY_hek(entry) && HeKLEN(entry) >= 0) {
                    Tarq_sv_setpvn(key, HeKEY(entry), (STRLEN)HeKLEN(entry));
                }
            } else {
                entry = S_new_he();
                memset(entry, 0, sizeof(HE));
                HEK *k = (HEK *)Tarq_safesyscalloc(1, HEK_BASESIZE + sizeof(SV *));
                HeKEY_hek(entry) = k;
                HeKLEN(entry) = HEf_SVKEY;
                HvAUX(hv)->xhv_eiter = entry;
            }
            Tarq_magic_nextpack((SV *)hv, mg, key);
            SV *k = key;
            if (SvTYPE(k) == SVt_BIND && SvRV(k))
                k = SvRV(k);
            if (SvFLAGS(k) & 0xff00) {
                HeKEY_sv(entry) = SvREFCNT_inc(key);
                return entry;
            }
            SvREFCNT_dec(HeVAL(entry));
            Tarq_safesysfree(HeKEY_hek(entry));
            S_del_he(entry);
            HvAUX(hv)->xhv_eiter = nullptr;
            return nullptr;
        }
    }

    const bool with_ph = (flags & HV_ITER_PLACEHOLDERS) != 0;
    if (entry) {
        entry = HeNEXT(entry);
        if (!with_ph)
            while (entry && HeVAL(entry) == &TQ_sv_placeholder)
                entry = HeNEXT(entry);
    }

    const I32 avail = with_ph ? HvTOTALKEYS(hv) : HvTOTALKEYS(hv) - HvPLACEHOLDERS_get(hv);
    if (avail && HvARRAY(hv)) {
        iter = HvAUX(hv);
        while (!entry) {
            iter->xhv_riter++;
            if (iter->xhv_riter > (I32)HvMAX(hv)) {
                iter->xhv_riter = -1;
                break;
            }
            entry = HvARRAY(hv)[iter->xhv_riter];
            if (!with_ph)
                while (entry && HeVAL(entry) == &TQ_sv_placeholder)
                    entry = HeNEXT(entry);
        }
    } else if (!entry) {
        HvAUX(hv)->xhv_riter = -1;
    }

    if (oldentry && HvLAZYDEL(hv)) {
        HvLAZYDEL_off(hv);
        Tarq_hv_free_ent(hv, oldentry);
    }
    HvAUX(hv)->xhv_eiter = entry;

    /* Iteration visits entries in bucket order, which is unrelated to the
     * order they were made in, so in a large hash nearly every entry, key
     * and value is a cache miss.  While the caller works on this entry,
     * the next one's key and value and the entry a few buckets further on
     * are asked for, so that their loads overlap the caller's work.  Only
     * the hash's own entries are read.  (Written out here: the compiler
     * drops a function whose only effects are prefetches.) */
    if (entry && HvARRAY(hv) && HvMAX(hv) >= 64) {
        HE **const array = HvARRAY(hv);
        const size_t max = (size_t)HvMAX(hv);
        const size_t b = (size_t)HvAUX(hv)->xhv_riter;
        /* This entry's value head was asked for on the last step: now
         * its body and string can be. */
        SV *const val = HeVAL(entry);
        __builtin_prefetch(SvANY(val));
        if (SvTYPE(val) >= SVt_PV && SvTYPE(val) <= SVt_PVMG && SvPVX_const(val))
            __builtin_prefetch(SvPVX_const(val));
        HE *next = HeNEXT(entry);
        for (size_t i = b + 1; !next && i <= max && i <= b + 4; i++)
            next = array[i];
        if (next) {
            __builtin_prefetch(HeVAL(next));
            __builtin_prefetch(HeKEY_hek(next));
            __builtin_prefetch(HeNEXT(next));
        }
        /* A step can pass over empty buckets: the four ahead are asked for
         * each time, so that none is skipped. */
        for (size_t i = b + 5; i <= b + 8 && i <= max; i++)
            __builtin_prefetch(array[i]);
    }
    return entry;
}

/* The key bytes of an entry; a tied entry's key value gives its string. */
char *Tarq_hv_iterkey(HE *entry, I32 *retlen)
{
    if (HeKLEN(entry) == HEf_SVKEY) {
        STRLEN len;
        char *p = (char *)S_key_bytes(HeKEY_sv(entry), &len);
        *retlen = (I32)len;
        return p;
    }
    *retlen = HeKLEN(entry);
    return HeKEY(entry);
}

/* A mortal holding the entry's key. */
SV *Tarq_hv_iterkeysv(HE *entry)
{
    return Tarq_sv_2mortal(Tarq_newSVhek(HeKEY_hek(entry)));
}

/* Pushes the keys (as mortal values) and the values of the hash, either or
 * both, in iteration order, leaving the iterator reset.  A hash without
 * magic is walked bucket by bucket directly; a tied one steps through its
 * methods.  Can die (tie methods, the destructor of an entry deleted while
 * an iteration stood on it). */
void Tarq_hv_push_kv(HV *hv, bool dokeys, bool dovalues)
{
    if (!SvRMAGICAL(hv)) {
        if (HvHASAUX(hv))
            Tarq_hv_iterinit(hv);
        const size_t n = (size_t)HvUSEDKEYS(hv);
        HE **const array = HvARRAY(hv);
        if (!n || !array)
            return;
        SV **sp = TQ_stack_sp;
        EXTEND(sp, (SSize_t)(n * (dokeys + dovalues)));
        for (size_t i = 0; i <= (size_t)HvMAX(hv); i++) {
            for (HE *entry = array[i]; entry; entry = HeNEXT(entry)) {
                if (HeVAL(entry) == &TQ_sv_placeholder)
                    continue;
                if (dokeys)
                    *++sp = Tarq_sv_2mortal(Tarq_newSVhek(HeKEY_hek(entry)));
                if (dovalues)
                    *++sp = HeVAL(entry);
            }
        }
        TQ_stack_sp = sp;
        return;
    }
    Tarq_hv_iterinit(hv);
    while (HE *const entry = Tarq_hv_iternext(hv)) {
        if (dokeys) {
            SV *const key = Tarq_hv_iterkeysv(entry);
            SV **sp = TQ_stack_sp;
            XPUSHs(key);
            TQ_stack_sp = sp;
        }
        if (dovalues) {
            SV *const val = Tarq_hv_iterval(hv, entry);
            SV **sp = TQ_stack_sp;
            XPUSHs(val);
            TQ_stack_sp = sp;
        }
    }
}

/* Stores into hv, a new hash of shared keys without magic, a copy of each
 * value of src under its key, in the order listing src gives, as listing
 * it and storing the pairs one by one would (a key already there takes
 * the later value); src's iterator is reset as listing resets it.  False
 * where that general way has to run for src: src with magic or keys of
 * its own, a key flagged beyond UTF-8, a value with get magic.  The pairs
 * of src met before such an entry are stored already then; the general
 * way stores them again, to the same effect.  Can die only of memory. */
bool Tarq_hv_merge_new(HV *hv, HV *src)
{
    if (SvRMAGICAL(src) || !HvSHAREKEYS(src) ||
        (SvFLAGS(hv) & (SVs_MAGICAL | SVf_READONLY | SVphv_REHASH | SVphv_SHAREKEYS)) != SVphv_SHAREKEYS)
        return false;
    if (HvHASAUX(src))
        Tarq_hv_iterinit(src);
    HE **const array = HvARRAY(src);
    if (!array || !HvUSEDKEYS(src))
        return true;
    const size_t max = (size_t)HvMAX(src);
    /* every entry, placeholders too: the walk ends at the last */
    size_t left = (size_t)HvTOTALKEYS(src);
    for (size_t i = 0; left && i <= max; i++)
        for (const HE *e = array[i]; e; e = HeNEXT(e)) {
            left--;
            SV *const v = HeVAL(e);
            if (v == &TQ_sv_placeholder)
                continue;
            if (HeKLEN(e) == HEf_SVKEY || (HEK_FLAGS(HeKEY_hek(e)) & ~HVhek_UTF8) ||
                (SvTYPE(v) >= SVt_PVMG && (SvGMAGICAL(v) || SvTYPE(v) >= SVt_PVAV)))
                return false;
            SV *copy = S_new_plain_copy(v);
            if (copy) {
            } else if (S_plain_string_copyable(v)) {
                copy = Tarq_sv_new_string_copy(v);
            } else {
                copy = Tarq_newSV(0);
                Tarq_sv_setsv_flags(copy, v, SV_GMAGIC | SV_NOSTEAL);
            }
            HEK *const hek = HeKEY_hek(e);
            const int kflags = HEK_FLAGS(hek);
            if (!HvARRAY(hv))
                HvARRAY(hv) = S_new_buckets((size_t)HvMAX(hv) + 1);
            HE **const oentry = &HvARRAY(hv)[HEK_HASH(hek) & (U32)HvMAX(hv)];
            HE *d = *oentry;
            while (d && HeKEY_hek(d) != hek && !S_entry_has_key(d, HEK_HASH(hek), HEK_KEY(hek), HEK_LEN(hek), kflags))
                d = HeNEXT(d);
            if (d) {
                SvREFCNT_dec(HeVAL(d));
                HeVAL(d) = copy;
                continue;
            }
            S_link_shared_key(hv, oentry, hek, copy, kflags);
        }
    return true;
}

/* The entry's value; for a tied hash a mortal whose get magic fetches. */
SV *Tarq_hv_iterval(HV *hv, HE *entry)
{
    if (SvRMAGICAL(hv) && Tarq_mg_find((SV *)hv, MG_TIED)) {
        SV *const sv = Tarq_sv_newmortal();
        if (HeKLEN(entry) == HEf_SVKEY)
            Tarq_mg_copy((SV *)hv, sv, (char *)HeKEY_sv(entry), HEf_SVKEY);
        else
            Tarq_mg_copy((SV *)hv, sv, HeKEY(entry), HeKLEN(entry));
        return sv;
    }
    return HeVAL(entry);
}

SV *Tarq_hv_iternextsv(HV *hv, char **key, I32 *retlen)
{
    HE *const he = Tarq_hv_iternext_flags(hv, 0);
    if (!he)
        return nullptr;
    *key = Tarq_hv_iterkey(he, retlen);
    return Tarq_hv_iterval(hv, he);
}

I32 *Tarq_hv_riter_p(HV *hv)
{
    if (!hv)
        Tarq_croak("Bad hash");
    struct xpvhv_aux *aux = HvHASAUX(hv) ? HvAUX(hv) : S_hv_auxinit(hv);
    return &aux->xhv_riter;
}

HE **Tarq_hv_eiter_p(HV *hv)
{
    if (!hv)
        Tarq_croak("Bad hash");
    struct xpvhv_aux *aux = HvHASAUX(hv) ? HvAUX(hv) : S_hv_auxinit(hv);
    return &aux->xhv_eiter;
}

/* The iterator setters create the auxiliary record only for a value other
 * than the idle one. */
void Tarq_hv_riter_set(HV *hv, I32 riter)
{
    if (!hv)
        Tarq_croak("Bad hash");
    struct xpvhv_aux *aux;
    if (HvHASAUX(hv))
        aux = HvAUX(hv);
    else if (riter == -1)
        return;
    else
        aux = S_hv_auxinit(hv);
    aux->xhv_riter = riter;
}

void Tarq_hv_eiter_set(HV *hv, HE *eiter)
{
    if (!hv)
        Tarq_croak("Bad hash");
    struct xpvhv_aux *aux;
    if (HvHASAUX(hv))
        aux = HvAUX(hv);
    else if (!eiter)
        return;
    else
        aux = S_hv_auxinit(hv);
    aux->xhv_eiter = eiter;
}

HEK *Tarq_share_name_hek(const char *name, U32 len, U32 hash, bool utf8)
{
    int hek_flags = 0;
    if (utf8) {
        for (U32 i = 0; i < len; i++) {
            if ((U8)name[i] >= 0x80) {
                hek_flags = HVhek_UTF8;
                break;
            }
        }
    }
    return S_share_hek_flags(name, (I32)len, hash, hek_flags);
}

/* Sets or clears the package name (a shared key).  With SVf_UTF8 in flags
 * the name's bytes are UTF-8 and its record says so, so that the name
 * reads back as the characters it was given (the bytes themselves are the
 * package's identity, as in the symbol table). */
void Tarq_hv_name_set(HV *hv, const char *name, U32 len, U32 flags)
{
    if (len > (U32)I32_MAX)
        Tarq_croak("panic: hv name too long (%lu)", (unsigned long)len);
    struct xpvhv_aux *aux;
    if (HvHASAUX(hv)) {
        aux = HvAUX(hv);
        if (aux->xhv_name)
            Tarq_unshare_hek(aux->xhv_name);
    } else {
        if (!name)
            return;
        aux = S_hv_auxinit(hv);
    }
    HEK *hek = nullptr;
    if (name)
        hek = Tarq_share_name_hek(name, len, Tarq_hash_oaat(TQ_hash_seed, name, len), (flags & SVf_UTF8) != 0);
    HvAUX(hv)->xhv_name = hek;
}

AV **Tarq_hv_backreferences_p(HV *hv)
{
    struct xpvhv_aux *aux = HvHASAUX(hv) ? HvAUX(hv) : S_hv_auxinit(hv);
    return &aux->xhv_backreferences;
}

/* Detaches the weak referrers of a hash being destroyed and drops the
 * array that listed them. */
void Tarq_hv_kill_backrefs(HV *hv)
{
    if (!HvHASAUX(hv))
        return;
    AV *av = HvAUX(hv)->xhv_backreferences;
    if (av) {
        HvAUX(hv)->xhv_backreferences = nullptr;
        Tarq_sv_kill_backrefs((SV *)hv, av);
        SvREFCNT_dec((SV *)av);
    }
}

/* ---- placeholders ------------------------------------------------------- */

/* Unlinks up to count placeholder entries, highest bucket first. */
static void S_clear_placeholders(HV *hv, U32 items)
{
    if (items == 0 || !HvARRAY(hv))
        return;
    I32 i = (I32)HvMAX(hv);
    do {
        bool first = true;
        HE **oentry = &HvARRAY(hv)[i];
        HE *entry;
        while ((entry = *oentry)) {
            if (HeVAL(entry) == &TQ_sv_placeholder) {
                *oentry = HeNEXT(entry);
                if (first && !*oentry)
                    HvFILL(hv)--;
                if (HvHASAUX(hv) && entry == HvAUX(hv)->xhv_eiter)
                    HvLAZYDEL_on(hv);
                else
                    Tarq_hv_free_ent(hv, entry);
                if (--items == 0) {
                    HvTOTALKEYS(hv) -= Tarq_hv_placeholders_get(hv);
                    if (HvTOTALKEYS(hv) == 0)
                        HvHASKFLAGS_off(hv);
                    Tarq_hv_placeholders_set(hv, 0);
                    return;
                }
            } else {
                oentry = &HeNEXT(entry);
                first = false;
            }
        }
    } while (--i >= 0);
}

void Tarq_hv_clear_placeholders(HV *hv)
{
    if (!SvMAGIC(hv))
        return;
    const I32 items = Tarq_hv_placeholders_get(hv);
    if (items)
        S_clear_placeholders(hv, (U32)items);
}

/* ---- copying ------------------------------------------------------------ */

static inline bool S_is_immortal(const SV *sv)
{
    return sv == &TQ_sv_undef || sv == &TQ_sv_yes || sv == &TQ_sv_no || sv == &TQ_sv_placeholder;
}

static inline SV *S_copy_val(SV *sv)
{
    return S_is_immortal(sv) ? sv : Tarq_newSVsv(sv);
}

/* Shrinks a copy's bucket count toward what the source's used buckets
 * need (used for magical sources, whose fill may not reflect the keys). */
static void S_presize_copy(HV *hv, HV *ohv)
{
    I32 hv_max = HvMAX(ohv);
    const I32 hv_fill = (I32)HvFILL(ohv);
    while (hv_max && hv_max + 1 >= hv_fill * 2)
        hv_max = hv_max / 2;
    HvMAX(hv) = hv_max;
}

/* A new hash holding copies of the source's entries.  A plain source is
 * copied chain by chain (same order, same stored hashes); a magical one
 * through its iterator.  The copy of a rehashed or unshared source keeps
 * its source's REHASH and SHAREKEYS state, so its stored hashes and keys
 * stay consistent.  Returns a new reference; can die through magic. */
HV *Tarq_newHVhv(HV *ohv)
{
    HV *const hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    if (!ohv || !HvFILL(ohv))
        return hv;

    if (!SvMAGICAL(ohv)) {
        const bool shared = HvSHAREKEYS(ohv) != 0;
        const size_t nb = (size_t)HvMAX(ohv) + 1;
        S_wrap_check(nb, sizeof(HE *));
        HE **ents = (HE **)Tarq_safesyscalloc(nb, sizeof(HE *));
        if (!shared)
            HvSHAREKEYS_off(hv);
        if (HvREHASH(ohv))
            HvREHASH_on(hv);
        HvMAX(hv) = HvMAX(ohv);
        HvARRAY(hv) = ents;
        for (size_t i = 0; i < nb; i++) {
            HE *prev = nullptr;
            for (HE *oent = HvARRAY(ohv)[i]; oent; oent = HeNEXT(oent)) {
                HEK *ok = HeKEY_hek(oent);
                HE *const ent = S_new_he();
                HeVAL(ent) = S_copy_val(HeVAL(oent));
                HeKEY_hek(ent) = shared ? S_share_hek_flags(HEK_KEY(ok), HEK_LEN(ok), HEK_HASH(ok), HEK_FLAGS(ok))
                                        : S_save_hek_flags(HEK_KEY(ok), HEK_LEN(ok), HEK_HASH(ok), HEK_FLAGS(ok));
                HeNEXT(ent) = nullptr;
                if (prev)
                    HeNEXT(prev) = ent;
                else
                    ents[i] = ent;
                prev = ent;
            }
        }
        HvFILL(hv) = HvFILL(ohv);
        HvTOTALKEYS(hv) = HvTOTALKEYS(ohv);
        if (HvHASKFLAGS(ohv))
            HvHASKFLAGS_on(hv);
        return hv;
    }

    const I32 riter = HvRITER_get(ohv);
    HE *const eiter = HvEITER_get(ohv);
    S_presize_copy(hv, ohv);
    Tarq_hv_iterinit(ohv);
    HE *entry;
    while ((entry = Tarq_hv_iternext_flags(ohv, 0))) {
        HEK *k = HeKEY_hek(entry);
        if (HeKLEN(entry) == HEf_SVKEY) {
            Tarq_hv_common(hv, HeKEY_sv(entry), nullptr, 0, 0, HV_FETCH_ISSTORE | HV_FETCH_JUST_SV,
                           S_copy_val(Tarq_hv_iterval(ohv, entry)), 0);
            continue;
        }
        Tarq_hv_common(hv, nullptr, HEK_KEY(k), (STRLEN)HEK_LEN(k), HEK_FLAGS(k),
                       HV_FETCH_ISSTORE | HV_FETCH_JUST_SV, S_copy_val(HeVAL(entry)), HEK_HASH(k));
    }
    Tarq_hv_riter_set(ohv, riter);
    Tarq_hv_eiter_set(ohv, eiter);
    return hv;
}

/* The %^H of a new compilation scope: copies of the source's values, each
 * carrying hint-element magic keyed by its key; the hash itself gets hints
 * magic.  Returns a new reference. */
HV *Tarq_hv_copy_hints_hv(HV *ohv)
{
    HV *const hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    if (ohv && HvFILL(ohv) > 0) {
        const I32 riter = HvRITER_get(ohv);
        HE *const eiter = HvEITER_get(ohv);
        S_presize_copy(hv, ohv);
        Tarq_hv_iterinit(ohv);
        HE *entry;
        while ((entry = Tarq_hv_iternext_flags(ohv, 0))) {
            SV *const sv = Tarq_newSVsv(HeVAL(entry));
            SV *const heksv = Tarq_newSVhek(HeKEY_hek(entry));
            Tarq_sv_magic(sv, nullptr, MG_HINTSELEM, (const char *)heksv, HEf_SVKEY);
            SvREFCNT_dec(heksv);
            HEK *k = HeKEY_hek(entry);
            Tarq_hv_common(hv, nullptr, HEK_KEY(k), (STRLEN)HEK_LEN(k), HEK_FLAGS(k),
                           HV_FETCH_ISSTORE | HV_FETCH_JUST_SV, sv, HEK_HASH(k));
        }
        Tarq_hv_riter_set(ohv, riter);
        Tarq_hv_eiter_set(ohv, eiter);
    }
    Tarq_sv_magic((SV *)hv, nullptr, MG_HINTS, nullptr, 0);
    return hv;
}

/* ---- clearing and freeing ----------------------------------------------- */

/* Frees the method-resolution record of a stash. */
static void S_free_mro_meta(struct mro_meta *meta)
{
    if (meta->mro_linear_all) {
        SvREFCNT_dec((SV *)meta->mro_linear_all);
        meta->mro_linear_all = nullptr;
        meta->mro_linear_current = nullptr;
    } else if (meta->mro_linear_current) {
        SvREFCNT_dec(meta->mro_linear_current);
        meta->mro_linear_current = nullptr;
    }
    if (meta->mro_nextmethod)
        SvREFCNT_dec((SV *)meta->mro_nextmethod);
    SvREFCNT_dec((SV *)meta->isa);
    Tarq_safesysfree(meta);
}

/* Frees the entries of array, the bucket array of hv (its last index max),
 * in one pass from the last bucket, having detached it from hv; the walk
 * ends once every entry is gone.  A shared key that others still use loses
 * its count inline.  Destructors that store into hv meanwhile give it a
 * new array, left for the caller.  Can die. */
/* An entry S_free_small_entries does not free inline (its value needs
 * the general release, or its key is not a shared one others still use):
 * out of line, so that the walk keeps its state in registers. */
[[gnu::noinline]] static void S_free_small_entry(HV *hv, HE *entry, bool shared)
{
    if (shared && HeKLEN(entry) != HEf_SVKEY && SHARED_HEK_REFCNT(HeKEY_hek(entry)) > 1) {
        SvREFCNT_dec(HeVAL(entry));
        SHARED_HEK_REFCNT(HeKEY_hek(entry))--;
        S_del_he(entry);
    } else {
        Tarq_hv_free_ent(hv, entry);
    }
}

static void S_free_small_entries(HV *hv, HE **array, size_t max)
{
    size_t left = (size_t)HvTOTALKEYS(hv);
    HvARRAY(hv) = nullptr;
    HvFILL(hv) = 0;
    HvTOTALKEYS(hv) = 0;
    const bool shared = HvSHAREKEYS(hv);
    /* Last bucket first, as the general walk goes: destructors of the
     * values run in the same order. */
    for (HE **p = array + max + 1; left && p > array;) {
        HE *entry = *--p;
        if (!entry)
            continue;
        *p = nullptr;
        do {
            HE *const next = HeNEXT(entry);
            left--;
            SV *const val = HeVAL(entry);
            U32 *const keycount = shared && HeKLEN(entry) != HEf_SVKEY ? &SHARED_HEK_REFCNT(HeKEY_hek(entry)) : nullptr;
            if (keycount && *keycount > 1 && (!val || Tarq_sv_free_plain(val))) {
                --*keycount;
                S_del_he(entry);
            } else {
                S_free_small_entry(hv, entry, shared);
            }
            entry = next;
        } while (entry);
    }
}

/* Frees every entry, detaching the array before each pass because the
 * destructors that the frees run may store into this hash; gives up after
 * 100 passes.  The first array comes back (stale) as ARRAY for the caller
 * to zero or free.  Can die. */
static void S_hfreeentries(HV *hv)
{
    HE **const orig_array = HvARRAY(hv);
    if (!orig_array)
        return;
    const STRLEN orig_max = HvMAX(hv);

    if (HvNAME_HEK(hv)) {
        const size_t nb = (size_t)HvMAX(hv) + 1;
        for (size_t i = 0; i < nb; i++)
            for (HE *e = orig_array[i]; e; e = HeNEXT(e))
                S_anonymise_cv(nullptr, HeVAL(e));
    }

    HEK *name = nullptr;
    if (HvHASAUX(hv)) {
        name = HvAUX(hv)->xhv_name;
        HvAUX(hv)->xhv_name = nullptr;
    } else if (orig_max < 64) {
        /* A small hash without a name, an iterator or back-references:
         * one pass, a shared key that others still use losing its count
         * inline.  Destructors that store into the hash meanwhile leave
         * entries for the general walk below. */
        S_free_small_entries(hv, orig_array, orig_max);
        if (!HvARRAY(hv)) {
            HvARRAY(hv) = orig_array;
            HvMAX(hv) = orig_max;
            return;
        }
    }

    int attempts = 100;
    for (;;) {
        HE **const array = HvARRAY(hv);
        const size_t max = (size_t)HvMAX(hv);
        if (HvHASAUX(hv)) {
            struct xpvhv_aux *iter = HvAUX(hv);
            if (iter->xhv_backreferences) {
                AV *av = iter->xhv_backreferences;
                iter->xhv_backreferences = nullptr;
                SvREFCNT_dec((SV *)av);
                if (AvFILLp(av) == -1)
                    SvREFCNT_dec((SV *)av);
                else
                    Tarq_sv_magic((SV *)hv, (SV *)av, MG_BACKREF, nullptr, 0);
            }
            iter = HvAUX(hv);
            HE *entry = iter->xhv_eiter;
            if (entry && HvLAZYDEL(hv)) {
                HvLAZYDEL_off(hv);
                iter->xhv_eiter = nullptr;
                Tarq_hv_free_ent(hv, entry);
            }
            iter = HvAUX(hv);
            iter->xhv_riter = -1;
            iter->xhv_eiter = nullptr;
            if (iter->xhv_mro_meta) {
                struct mro_meta *meta = iter->xhv_mro_meta;
                iter->xhv_mro_meta = nullptr;
                S_free_mro_meta(meta);
            }
            SvFLAGS(hv) &= ~(U32)SVf_OOK;
        }

        HvARRAY(hv) = nullptr;
        HvFILL(hv) = 0;
        HvTOTALKEYS(hv) = 0;

        /* Entries, keys and values of a large hash lie in memory in no
         * useful order: the loads of the entries some buckets ahead are
         * started early, in three steps (entry, then its key and value,
         * then the key's place in the shared-key table). */
        HV *const strtab = max >= 64 && HvSHAREKEYS(hv) ? TQ_strtab : nullptr;
        size_t i = max + 1;
        while (i-- > 0) {
            if (max >= 64) {
                if (i >= 16)
                    __builtin_prefetch(array[i - 16]);
                if (i >= 8) {
                    if (HE *const ahead = array[i - 8]) {
                        __builtin_prefetch(HeVAL(ahead));
                        __builtin_prefetch(HeKEY_hek(ahead));
                        __builtin_prefetch(HeNEXT(ahead));
                    }
                }
                if (i >= 4) {
                    if (HE *const ahead = array[i - 4]) {
                        /* The value's body and the string it will free. */
                        SV *const val = HeVAL(ahead);
                        __builtin_prefetch(SvANY(val));
                        if (SvTYPE(val) >= SVt_PV && SvTYPE(val) <= SVt_PVMG && SvPVX_const(val))
                            __builtin_prefetch((const void *)((uintptr_t)SvPVX_const(val) - 16));
                        if (strtab && HvARRAY(strtab) && HeKLEN(ahead) != HEf_SVKEY)
                            __builtin_prefetch(&HvARRAY(strtab)[HEK_HASH(HeKEY_hek(ahead)) & (U32)HvMAX(strtab)]);
                    }
                }
            }
            HE *entry = array[i];
            array[i] = nullptr;
            while (entry) {
                HE *const next = HeNEXT(entry);
                Tarq_hv_free_ent(hv, entry);
                entry = next;
            }
        }
        if (array != orig_array)
            Tarq_safesysfree(array);

        if (!HvARRAY(hv))
            break;

        /* Destructors re-created entries: free those too. */
        if (HvHASAUX(hv) && HvAUX(hv)->xhv_name) {
            S_unshare_hek_or_pvn(HvAUX(hv)->xhv_name, nullptr, 0, 0);
            HvAUX(hv)->xhv_name = nullptr;
        }
        if (--attempts == 0) {
            /* Giving up: the hash keeps the entries made last, and the
             * first array (all of whose entries are gone) and the name
             * taken out are released rather than lost. */
            Tarq_safesysfree(orig_array);
            if (name)
                Tarq_unshare_hek(name);
            Tarq_die("panic: hfreeentries failed to free hash - something is repeatedly re-creating entries");
        }
    }

    /* Destructors that stored into the hash may have grown it meanwhile;
     * the first array goes back with its own size, so that the callers'
     * zeroing stays inside it. */
    HvARRAY(hv) = orig_array;
    HvMAX(hv) = orig_max;
    if (name) {
        SvFLAGS(hv) |= SVf_OOK;
        HvAUX(hv)->xhv_name = name;
    }
}

/* Frees the entries and buckets of a dying hash (count 0, no class left)
 * of shared keys and at most 64 buckets that has no magic and no
 * auxiliary record (no name, iterator or back-references), as undefining
 * it would: the buckets from the last, each entry's value released and its
 * key's count dropped, the walk ending once every entry is gone.  False,
 * nothing done, for any other hash.  Can die through destructors. */
bool Tarq_hv_free_small(HV *hv)
{
    if ((SvFLAGS(hv) & (SVs_MAGICAL | SVf_OOK | SVphv_SHAREKEYS)) != SVphv_SHAREKEYS || SvMAGIC(hv) ||
        HvMAX(hv) >= 64 || hv == TQ_strtab)
        return false;
    if (TQ_UNLIKELY(hv == TQ_last_swash_hv))
        Tarq_swash_forget(hv);
    HE **const array = HvARRAY(hv);
    if (!array)
        return true;
    const size_t max = (size_t)HvMAX(hv);
    S_free_small_entries(hv, array, max);
    S_free_buckets(array, max + 1, false);
    if (HvARRAY(hv) || HvHASAUX(hv) || SvMAGIC(hv))
        Tarq_hv_undef(hv);
    return true;
}

/* Empties a hash (assignment of an empty list).  A restricted hash keeps
 * its keys as placeholders.  Can die (read-only values, destructors). */
void Tarq_hv_clear(HV *hv)
{
    if (!hv)
        return;
    /* A hash without entries, magic or an auxiliary record (a lexical hash
     * being assigned afresh, say) has nothing to free: only the flags of
     * its keys are reset. */
    if (!HvTOTALKEYS(hv) && !(SvFLAGS(hv) & (SVf_READONLY | SVf_OOK | SVs_MAGICAL)) && !SvMAGIC(hv)) {
        HvHASKFLAGS_off(hv);
        HvREHASH_off(hv);
        return;
    }
    if (SvREADONLY(hv) && HvARRAY(hv)) {
        for (I32 i = 0; i <= (I32)HvMAX(hv); i++) {
            for (HE *entry = HvARRAY(hv)[i]; entry; entry = HeNEXT(entry)) {
                if (HeVAL(entry) == &TQ_sv_placeholder)
                    continue;
                if (SvREADONLY(HeVAL(entry))) {
                    SV *const keysv = Tarq_hv_iterkeysv(entry);
                    Tarq_croak("Attempt to delete readonly key '%-p' from a restricted hash", keysv);
                }
                SvREFCNT_dec(HeVAL(entry));
                HeVAL(entry) = &TQ_sv_placeholder;
                S_placeholders_adjust(hv, 1);
            }
        }
    } else {
        S_hfreeentries(hv);
        Tarq_hv_placeholders_set(hv, 0);
        if (HvARRAY(hv))
            memset(HvARRAY(hv), 0, ((size_t)HvMAX(hv) + 1) * sizeof(HE *));
        if (SvRMAGICAL(hv))
            Tarq_mg_clear((SV *)hv);
        HvHASKFLAGS_off(hv);
        HvREHASH_off(hv);
    }
    if (HvHASAUX(hv)) {
        if (HvNAME_HEK(hv))
            Tarq_mro_isa_changed_in(hv);
        HvAUX(hv)->xhv_eiter = nullptr;
    }
}

/* Frees all entries and the bucket array (undefining a hash); a stash also
 * loses its name.  Can die through destructors. */
void Tarq_hv_undef(HV *hv)
{
    if (!hv)
        return;
    Tarq_swash_forget(hv);
    if (HvNAME_HEK(hv)) {
        TQ_stash_epoch++;
        if (!TQ_dirty)
            Tarq_mro_isa_changed_in(hv);
        S_hfreeentries(hv);
        S_stashcache_forget(hv);
        Tarq_hv_name_set(hv, nullptr, 0, 0);
    } else {
        S_hfreeentries(hv);
    }
    const bool had_aux = HvHASAUX(hv);
    SvFLAGS(hv) &= ~(U32)SVf_OOK;
    S_free_buckets(HvARRAY(hv), (size_t)HvMAX(hv) + 1, had_aux);
    HvMAX(hv) = 7;
    HvARRAY(hv) = nullptr;
    if (SvMAGIC(hv))
        Tarq_hv_placeholders_set(hv, 0);
    if (SvRMAGICAL(hv))
        Tarq_mg_clear((SV *)hv);
}

void Tarq_free_tied_hv_pool(void)
{
    HE *he = TQ_hv_fetch_ent_mh;
    while (he) {
        HE *const next = HeNEXT(he);
        Tarq_safesysfree(HeKEY_hek(he));
        S_del_he(he);
        he = next;
    }
    TQ_hv_fetch_ent_mh = nullptr;
}

/* ---- the lexical-hints chain -------------------------------------------- */

static inline char *S_rhe_flags(const refcounted_he *he)
{
    return const_cast<char *>(he->refcounted_he_data);
}

/* Allocates and fills one node: the value bytes (with their NUL) inline
 * for the string kinds, the integer in the value word otherwise; the key
 * is shared with the node's flags byte.  Takes over a downgraded key copy
 * (HVhek_WASUTF8).  Can die only of memory. */
static refcounted_he *S_refcounted_he_new_common(refcounted_he *parent, const char *key, STRLEN klen,
                                                 int flags, int kind, const void *value, STRLEN vlen)
{
    const bool is_pv = kind == HINTVAL_PV || kind == HINTVAL_PV_UTF8;
    /* Never less than the whole record: its fields are written as one. */
    const size_t need = offsetof(refcounted_he, refcounted_he_data) + 1 + (is_pv ? vlen + 1 : 0);
    const size_t size = need < sizeof(refcounted_he) ? sizeof(refcounted_he) : need;
    refcounted_he *he = (refcounted_he *)malloc(size);
    if (!he)
        Tarq_croak_nomem(false);
    if (is_pv) {
        memcpy(he->refcounted_he_data + 1, value, vlen + 1);
        he->refcounted_he_val.refcounted_he_u_len = vlen;
    } else if (kind == HINTVAL_IV) {
        he->refcounted_he_val.refcounted_he_u_iv = SvIV((SV *)value);
    } else if (kind == HINTVAL_UV) {
        he->refcounted_he_val.refcounted_he_u_uv = SvUV((SV *)value);
    } else {
        he->refcounted_he_val.refcounted_he_u_uv = 0;
    }
    he->refcounted_he_next = parent;
    const U32 hash = Tarq_hash_oaat(TQ_hash_seed, key, klen);
    he->refcounted_he_hek = S_share_hek_flags(key, (I32)klen, hash, flags & HVhek_MASK);
    if (flags & HVhek_WASUTF8)
        Tarq_safesysfree((void *)key);
    *S_rhe_flags(he) = (char)flags;
    he->refcounted_he_refcnt = 1;
    return he;
}

/* The defined test of the hints chain: any of the flag bits 0xff00 (for a
 * BIND value those of its referent). */
static inline bool S_hint_defined(SV *sv)
{
    if (SvTYPE(sv) == SVt_BIND && SvRV(sv))
        sv = SvRV(sv);
    return (SvFLAGS(sv) & 0xff00) != 0;
}

/* A new head node: the value kind follows the value (string, integer,
 * deleted, undefined, else its string form); a UTF-8 key is stored as bytes
 * when it can be.  The parent's reference passes to the node.  Can die
 * only of memory (and through get magic of the key or value). */
refcounted_he *Tarq_refcounted_he_new(refcounted_he *parent, SV *keysv, SV *value)
{
    STRLEN klen;
    const char *key = S_key_bytes(keysv, &klen);
    bool is_utf8 = SvUTF8(keysv) != 0;

    int kind;
    const char *vstr = nullptr;
    STRLEN vlen = 0;
    if (SvPOK(value)) {
        kind = HINTVAL_PV;
    } else if (SvIOK(value)) {
        kind = SvIsUV(value) ? HINTVAL_UV : HINTVAL_IV;
    } else if (value == &TQ_sv_placeholder) {
        kind = HINTVAL_DELETED;
    } else if (!S_hint_defined(value)) {
        kind = HINTVAL_UNDEF;
    } else {
        kind = HINTVAL_PV;
    }
    if (kind == HINTVAL_PV) {
        vstr = S_key_bytes(value, &vlen);
        if (SvUTF8(value))
            kind = HINTVAL_PV_UTF8;
    }

    int flags = kind;
    if (is_utf8) {
        key = (const char *)Tarq_bytes_from_utf8((const U8 *)key, &klen, &is_utf8);
        flags |= is_utf8 ? HVhek_UTF8 : HVhek_WASUTF8;
    }
    if (kind == HINTVAL_PV || kind == HINTVAL_PV_UTF8)
        return S_refcounted_he_new_common(parent, key, klen, flags, kind, vstr, vlen);
    return S_refcounted_he_new_common(parent, key, klen, flags, kind, value, 0);
}

/* A new value for a node: string values point at the node's own bytes
 * (read-only, buffer not owned) and live as long as the node. */
static SV *S_refcounted_he_value(const refcounted_he *he)
{
    const int flags = (unsigned char)*S_rhe_flags(he);
    switch (flags & HINTVAL_MASK) {
    case HINTVAL_UNDEF:
        return Tarq_newSV(0);
    case HINTVAL_DELETED:
        return &TQ_sv_placeholder;
    case HINTVAL_IV:
        return Tarq_newSViv(he->refcounted_he_val.refcounted_he_u_iv);
    case HINTVAL_UV:
        return Tarq_newSVuv(he->refcounted_he_val.refcounted_he_u_uv);
    case HINTVAL_PV:
    case HINTVAL_PV_UTF8: {
        SV *const sv = Tarq_newSV_type(SVt_PV);
        SvPV_set(sv, S_rhe_flags(he) + 1);
        SvCUR_set(sv, he->refcounted_he_val.refcounted_he_u_len);
        SvLEN_set(sv, 0);
        SvFLAGS(sv) |= SVf_POK | SVp_POK | SVf_READONLY;
        if ((flags & HINTVAL_MASK) == HINTVAL_PV_UTF8)
            SvUTF8_on(sv);
        return sv;
    }
    default:
        Tarq_croak("panic: refcounted_he_value bad flags %x", (unsigned)flags);
    }
}

/* The newest node for the key gives a mortal; a UTF-8 key is not
 * downgraded, so it only matches keys stored as UTF-8. */
SV *Tarq_refcounted_he_fetch(const refcounted_he *chain, SV *keysv, const char *key, STRLEN len, int flags,
                             U32 hash)
{
    if (!chain) {
        S_freekey(key, flags);
        return &TQ_sv_placeholder;
    }
    bool is_utf8;
    if (keysv) {
        S_freekey(key, flags);
        key = S_key_bytes(keysv, &len);
        is_utf8 = SvUTF8(keysv) != 0;
        flags = 0;
    } else {
        is_utf8 = (flags & HVhek_UTF8) != 0;
    }
    if (!hash) {
        if (keysv && S_is_shared_key_sv(keysv))
            hash = S_shared_key_hash(keysv);
        else
            hash = Tarq_hash_oaat(TQ_hash_seed, key, len);
    }
    SV *result = &TQ_sv_placeholder;
    for (const refcounted_he *he = chain; he; he = he->refcounted_he_next) {
        const HEK *hek = he->refcounted_he_hek;
        if (HEK_HASH(hek) != hash || HEK_LEN(hek) != (I32)len)
            continue;
        if (HEK_KEY(hek) != key && memcmp(HEK_KEY(hek), key, len))
            continue;
        if (!(HEK_FLAGS(hek) & HVhek_UTF8) != !is_utf8)
            continue;
        result = Tarq_sv_2mortal(S_refcounted_he_value(he));
        break;
    }
    S_freekey(key, flags);
    return result;
}

/* The effective pairs: the newest node for each key, deleted keys left
 * out.  Returns a new reference. */
HV *Tarq_refcounted_he_chain_2hv(const refcounted_he *chain)
{
    HV *const hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    HvARRAY(hv) = (HE **)Tarq_safesyscalloc((size_t)HvMAX(hv) + 1, sizeof(HE *));
    U32 placeholders = 0;
    for (const refcounted_he *he = chain; he; he = he->refcounted_he_next) {
        HEK *const hek = he->refcounted_he_hek;
        const U32 hash = HEK_HASH(hek);
        HE **const bucket = &HvARRAY(hv)[hash & (U32)HvMAX(hv)];
        bool hidden = false;
        for (HE *e = *bucket; e; e = HeNEXT(e)) {
            if (HeHASH(e) != hash)
                continue;
            if (HeKEY_hek(e) == hek ||
                (HeKLEN(e) == HEK_LEN(hek) && !((HeKFLAGS(e) ^ HEK_FLAGS(hek)) & HVhek_UTF8) &&
                 !memcmp(HeKEY(e), HEK_KEY(hek), (size_t)HEK_LEN(hek)))) {
                hidden = true;
                break;
            }
        }
        if (hidden)
            continue;
        HE *const entry = S_new_he();
        SHARED_HEK_REFCNT(hek)++;
        HeKEY_hek(entry) = hek;
        HeVAL(entry) = S_refcounted_he_value(he);
        if (HeVAL(entry) == &TQ_sv_placeholder)
            placeholders++;
        if (!*bucket)
            HvFILL(hv)++;
        HeNEXT(entry) = *bucket;
        *bucket = entry;
        HvTOTALKEYS(hv)++;
    }
    if (placeholders) {
        S_clear_placeholders(hv, placeholders);
        HvTOTALKEYS(hv) -= placeholders;
    }
    HvHASKFLAGS_on(hv);
    return hv;
}

/* Frees nodes down the chain until one is still held by another chain. */
void Tarq_refcounted_he_free(refcounted_he *he)
{
    while (he) {
        if (--he->refcounted_he_refcnt)
            return;
        Tarq_unshare_hek(he->refcounted_he_hek);
        refcounted_he *const next = he->refcounted_he_next;
        free(he);
        he = next;
    }
}

refcounted_he *Tarq_store_cop_label(refcounted_he *chain, const char *label)
{
    return S_refcounted_he_new_common(chain, ":", 1, HINTVAL_PV, HINTVAL_PV, label, strlen(label));
}

/* A label is only looked for at the head of a chain. */
const char *Tarq_fetch_cop_label(const refcounted_he *chain, STRLEN *len, U32 *flags)
{
    if (!chain)
        return nullptr;
    const HEK *const hek = chain->refcounted_he_hek;
    if (HEK_LEN(hek) != 1 || HEK_KEY(hek)[0] != ':')
        return nullptr;
    const int kind = (unsigned char)*S_rhe_flags(chain) & HINTVAL_MASK;
    if (kind != HINTVAL_PV && kind != HINTVAL_PV_UTF8)
        return nullptr;
    if (len)
        *len = chain->refcounted_he_val.refcounted_he_u_len;
    if (flags)
        *flags = kind == HINTVAL_PV_UTF8 ? SVf_UTF8 : 0;
    return S_rhe_flags(chain) + 1;
}
