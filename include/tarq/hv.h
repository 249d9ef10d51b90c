/* Hashes and the shared key-string table.
 *
 * A hash (HV) is a chained table whose bucket count is a power of two: the
 * head's value word points at the bucket array, the body holds FILL (used
 * buckets), MAX (buckets - 1) and KEYS (entries, placeholders included).
 * Each entry (HE) links to the next entry of its bucket, points at its key
 * record (HEK: hash, length, bytes, NUL, flags byte) and owns one reference
 * to its value.  Keys of ordinary hashes are shared through one table,
 * TQ_strtab, whose entries carry a reference count in place of a value.
 * Every key is hashed with the one-at-a-time hash; TQ_hash_seed (always 0)
 * seeds ordinary hashes and TQ_rehash_seed the hashes that were rehashed
 * after pathological collisions.  The auxiliary record (hv_aux: package
 * name, weak referrers, iterator, method-resolution data) lives in the same
 * allocation right behind the last bucket. */
#ifndef TARQ_HV_H
#define TARQ_HV_H

#include <stddef.h>
#include <string.h>

/* ---- key records ------------------------------------------------------- */

/* A key record: one block holding the hash, the length, the key bytes, a
 * NUL and the flags byte.  hek_key is the start of the bytes; the block is
 * allocated with HEK_BASESIZE + length + 2 bytes. */
struct hek {
    U32 hek_hash;     /* one-at-a-time hash of the bytes */
    I32 hek_len;      /* number of bytes; HEf_SVKEY for a key value */
    char hek_key[1];  /* bytes, NUL, flags byte */
};

#define HEK_BASESIZE offsetof(struct hek, hek_key)
/* The bytes are reached through the block address rather than through the
 * one-element array, so that longer keys stay well-defined. */
#define HEK_KEY(hek) ((char *)(hek) + HEK_BASESIZE)
#define HEK_HASH(hek) ((hek)->hek_hash)
#define HEK_LEN(hek) ((hek)->hek_len)
#define HEK_FLAGS(hek) (*((unsigned char *)HEK_KEY(hek) + (hek)->hek_len + 1))
#define HEK_UTF8(hek) (HEK_FLAGS(hek) & HVhek_UTF8)
#define HEK_WASUTF8(hek) (HEK_FLAGS(hek) & HVhek_WASUTF8)
#define HEK_REHASH(hek) (HEK_FLAGS(hek) & HVhek_REHASH)

/* Key flags: the low byte is the record's flags byte; the higher bits only
 * travel in the flags argument of an operation. */
#define HVhek_UTF8 0x01
#define HVhek_WASUTF8 0x02
#define HVhek_REHASH 0x04
#define HVhek_UNSHARED 0x08
#define HVhek_FREEKEY 0x100
#define HVhek_FROMSHARED 0x400
#define HVhek_MASK 0xff
/* Flags that make a key "have flags" (all but REHASH and UNSHARED). */
#define HVhek_ENABLEHVKFLAGS (HVhek_MASK & ~(HVhek_REHASH | HVhek_UNSHARED))

/* Length of the fake key of a tied-hash entry: the word after the length
 * is then a pointer to a key value. */
#define HEf_SVKEY (-2)

/* ---- hash entries ------------------------------------------------------ */

/* A hash entry: three words.  The entries of TQ_strtab have only the
 * first two (see struct shared_he). */
struct he {
    HE *hent_next;  /* next entry of the same bucket */
    HEK *hent_hek;  /* the key record */
    union {
        SV *hent_val;        /* the value, one reference owned */
    } he_valu;
};

/* A member of the shared key-string table: the first two words of an
 * entry (the next entry, the key record) immediately followed by the key
 * record; the reference count (32 bits) follows the record's flags byte,
 * at the next 4-byte boundary.  An entry of the table has no value word
 * (its third word is the record's hash and length): the table's entries
 * are reached as HE pointers for their chain and key only. */
struct shared_he {
    HE *shared_he_next;
    HEK *shared_he_hekp;
    struct hek shared_he_hek;
};

#define HeNEXT(he) ((he)->hent_next)
#define HeKEY_hek(he) ((he)->hent_hek)
#define HeVAL(he) ((he)->he_valu.hent_val)
#define HeHASH(he) HEK_HASH(HeKEY_hek(he))
#define HeKLEN(he) HEK_LEN(HeKEY_hek(he))
#define HeKEY(he) HEK_KEY(HeKEY_hek(he))
#define HeKFLAGS(he) HEK_FLAGS(HeKEY_hek(he))
#define HeKUTF8(he) HEK_UTF8(HeKEY_hek(he))
#define HeKWASUTF8(he) HEK_WASUTF8(HeKEY_hek(he))
/* The key value of a fake (tied) entry, stored in the word after the
 * length. */
#define HeKEY_sv(he) (*(SV **)HeKEY(he))
#define HeSVKEY(he) ((HeKEY(he) && HeKLEN(he) == HEf_SVKEY) ? HeKEY_sv(he) : (SV *)NULL)

/* From a shared key record back to its table entry and count. */
#define SHARED_HE_FROM_HEK(hek) \
    ((struct shared_he *)((char *)(hek) - offsetof(struct shared_he, shared_he_hek)))
/* The table entry of a shared block, and a shared record's count. */
#define SHARED_HE_ENTRY(block) ((HE *)(void *)(block))
#define SHARED_HEK_REFCNT_OFFSET(len) ((HEK_BASESIZE + (size_t)(len) + 2 + 3) & ~(size_t)3)
#define SHARED_HEK_REFCNT(hek) (*(U32 *)((char *)(hek) + SHARED_HEK_REFCNT_OFFSET(HEK_LEN(hek))))

/* ---- the auxiliary record ---------------------------------------------- */

/* Per-stash method-resolution data (the resolution code fills it in). */
struct mro_alg {
    AV *(*resolve)(HV *stash, U32 level);
    const char *name;
    U16 length;
    U16 kflags;
    U32 hash;
};

struct mro_meta {
    HV *mro_linear_all;     /* algorithm name -> private data, or NULL */
    SV *mro_linear_current; /* the current algorithm's data */
    HV *mro_nextmethod;     /* next-method cache */
    U32 cache_gen;          /* per-stash method-cache generation */
    U32 pkg_gen;            /* package generation */
    const struct mro_alg *mro_which;
    HV *isa;                /* ancestor set */
    /* What the class's overload table last said (bless and the destructor
     * lookup read it without the table), valid while ovl_am_gen and
     * ovl_sub_gen are the table's stamps. */
    U32 ovl_am_gen;
    U32 ovl_sub_gen;
    U32 ovl_answers; /* MRO_OVL_* */
};
#define MRO_OVL_KNOWN 0x01
#define MRO_OVL_METHODS 0x02
#define MRO_OVL_NO_DESTROY 0x04

/* Behind the last bucket when SVf_OOK is set on the hash. */
struct xpvhv_aux {
    HEK *xhv_name;             /* package name of a stash (shared key) */
    AV *xhv_backreferences;    /* weak referrers */
    HE *xhv_eiter;             /* the iterator's current entry */
    I32 xhv_riter;             /* the iterator's bucket, -1 when idle */
    struct mro_meta *xhv_mro_meta;
};

/* ---- the hash value ----------------------------------------------------- */

/* The body (struct xpvhv) and the flag bits are in sv.h with the other
 * bodies.  ARRAY is the head's value word; FILL, MAX and KEYS sit in the
 * shared CUR, LEN and IVX positions. */
#define HvXPV(hv) ((XPVHV *)SvANY(hv))
#define HvARRAY(hv) ((hv)->sv_u.svu_hash)
#define HvFILL(hv) (HvXPV(hv)->xhv_fill)
#define HvMAX(hv) (HvXPV(hv)->xhv_max)
#define HvTOTALKEYS(hv) (HvXPV(hv)->xhv_keys)
#define HvSHAREKEYS(hv) (SvFLAGS(hv) & SVphv_SHAREKEYS)
#define HvSHAREKEYS_on(hv) (SvFLAGS(hv) |= SVphv_SHAREKEYS)
#define HvSHAREKEYS_off(hv) (SvFLAGS(hv) &= ~(U32)SVphv_SHAREKEYS)
#define HvREHASH(hv) (SvFLAGS(hv) & SVphv_REHASH)
#define HvLAZYDEL(hv) (SvFLAGS(hv) & SVphv_LAZYDEL)
#define HvHASKFLAGS(hv) (SvFLAGS(hv) & SVphv_HASKFLAGS)
#define HvUSEDKEYS(hv) (HvTOTALKEYS(hv) - HvPLACEHOLDERS_get(hv))
#define HvKEYS(hv) HvUSEDKEYS(hv)
#define HvPLACEHOLDERS_get(hv) (SvMAGIC(hv) ? Tarq_hv_placeholders_get(hv) : 0)
#define HvREHASH_on(hv) (SvFLAGS(hv) |= SVphv_REHASH)
#define HvREHASH_off(hv) (SvFLAGS(hv) &= ~(U32)SVphv_REHASH)
#define HvLAZYDEL_on(hv) (SvFLAGS(hv) |= SVphv_LAZYDEL)
#define HvLAZYDEL_off(hv) (SvFLAGS(hv) &= ~(U32)SVphv_LAZYDEL)
#define HvHASKFLAGS_on(hv) (SvFLAGS(hv) |= SVphv_HASKFLAGS)
#define HvHASKFLAGS_off(hv) (SvFLAGS(hv) &= ~(U32)SVphv_HASKFLAGS)

/* The auxiliary record sits right after MAX + 1 bucket pointers. */
#define HvAUX(hv) ((struct xpvhv_aux *)&(HvARRAY(hv)[HvMAX(hv) + 1]))
#define HvHASAUX(hv) (SvFLAGS(hv) & SVf_OOK)
#define HvNAME_HEK(hv) (HvHASAUX(hv) ? HvAUX(hv)->xhv_name : (HEK *)NULL)
#define HvNAME_get(hv) (HvNAME_HEK(hv) ? HEK_KEY(HvNAME_HEK(hv)) : (char *)NULL)
#define HvNAMELEN_get(hv) (HvNAME_HEK(hv) ? HEK_LEN(HvNAME_HEK(hv)) : 0)
#define HvNAME(hv) HvNAME_get(hv)
/* The name is UTF-8 (a character above 0xFF in it). */
#define HvNAMEUTF8(hv) (HvNAME_HEK(hv) && HEK_UTF8(HvNAME_HEK(hv)))
#define HvRITER_get(hv) (HvHASAUX(hv) ? HvAUX(hv)->xhv_riter : -1)
#define HvEITER_get(hv) (HvHASAUX(hv) ? HvAUX(hv)->xhv_eiter : (HE *)NULL)
#define HvMROMETA_get(hv) (HvHASAUX(hv) ? HvAUX(hv)->xhv_mro_meta : (struct mro_meta *)NULL)

/* Actions of Tarq_hv_common. */
#define HV_NO_KEY_FILTER 0x01
#define HV_FETCH_ISSTORE 0x04
#define HV_FETCH_ISEXISTS 0x08
#define HV_FETCH_LVALUE 0x10
#define HV_FETCH_JUST_SV 0x20
#define HV_DELETE 0x40
/* With HV_DELETE the store bit means "discard the deleted value"; it has
 * the value of the call flag G_DISCARD. */
#define HV_DISCARD 0x04

/* Iteration: also return placeholder entries. */
#define HV_ITER_PLACEHOLDERS 0x01

/* ---- the one-at-a-time hash -------------------------------------------- */

/* One byte of the one-at-a-time hash. */
#define TARQ_OAAT_STEP(h, c) ((h) += (U32)(c), (h) += (h) << 10, (h) ^= (h) >> 6)

/* Hashes len bytes at s with the given seed; the arithmetic is 32-bit and
 * wraps.  An empty key gives the seed through the three final steps.  The
 * bytes are still taken one after another, but read eight at a time from
 * one load (little-endian: the low byte of the word comes first), so that
 * the loop costs the mixing steps and little else. */
static inline U32 Tarq_hash_oaat(U32 seed, const char *s, STRLEN len)
{
    const unsigned char *p = (const unsigned char *)s;
    U32 h = seed;
    for (; len >= 8; len -= 8, p += 8) {
        U64 w;
        memcpy(&w, p, sizeof w);
        TARQ_OAAT_STEP(h, w & 0xff);
        TARQ_OAAT_STEP(h, (w >> 8) & 0xff);
        TARQ_OAAT_STEP(h, (w >> 16) & 0xff);
        TARQ_OAAT_STEP(h, (w >> 24) & 0xff);
        TARQ_OAAT_STEP(h, (w >> 32) & 0xff);
        TARQ_OAAT_STEP(h, (w >> 40) & 0xff);
        TARQ_OAAT_STEP(h, (w >> 48) & 0xff);
        TARQ_OAAT_STEP(h, w >> 56);
    }
    if (len >= 4) {
        U32 w;
        memcpy(&w, p, sizeof w);
        TARQ_OAAT_STEP(h, w & 0xff);
        TARQ_OAAT_STEP(h, (w >> 8) & 0xff);
        TARQ_OAAT_STEP(h, (w >> 16) & 0xff);
        TARQ_OAAT_STEP(h, w >> 24);
        p += 4;
        len -= 4;
    }
    switch (len) {
    case 3:
        TARQ_OAAT_STEP(h, p[0]);
        TARQ_OAAT_STEP(h, p[1]);
        TARQ_OAAT_STEP(h, p[2]);
        break;
    case 2:
        TARQ_OAAT_STEP(h, p[0]);
        TARQ_OAAT_STEP(h, p[1]);
        break;
    case 1:
        TARQ_OAAT_STEP(h, p[0]);
        break;
    default:
        break;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

/* The system's spelling: hash (out) = one-at-a-time of str with the
 * ordinary seed. */
#define TARQ_HASH(hash, str, len) ((hash) = Tarq_hash_oaat(TQ_hash_seed, (str), (len)))

/* ---- the lexical-hints chain ------------------------------------------

 * Every statement points at the head of an immutable, counted chain of
 * key/value nodes: each change of %^H at compile time prepends one node,
 * so statements compiled under the same hints share a chain and later
 * chains share older nodes.  The newest node for a key wins; a "deleted"
 * node hides older ones.  A statement label is a node with the key ":" at
 * the head.  Nodes come from the system allocator (malloc and free). */
struct refcounted_he {
    refcounted_he *refcounted_he_next; /* older node, one reference owned */
    HEK *refcounted_he_hek;            /* shared key; its flags byte is the node's */
    union {
        IV refcounted_he_u_iv;
        UV refcounted_he_u_uv;
        STRLEN refcounted_he_u_len;    /* string kinds: the value's length */
    } refcounted_he_val;
    U32 refcounted_he_refcnt;
    char refcounted_he_data[1];        /* flags byte, then a string value and a NUL */
};

/* Value kinds, in the flags byte's bits 0x70. */
#define HINTVAL_MASK 0x70
#define HINTVAL_UNDEF 0x00
#define HINTVAL_DELETED 0x10
#define HINTVAL_IV 0x20
#define HINTVAL_UV 0x30
#define HINTVAL_PV 0x40
#define HINTVAL_PV_UTF8 0x50

/* A new head node for key = value on parent (whose reference passes to
 * the node). */
TQ_API refcounted_he *Tarq_refcounted_he_new(refcounted_he *parent, SV *key, SV *value);
/* A mortal with the newest value for the key, or TQ_sv_placeholder. */
TQ_API SV *Tarq_refcounted_he_fetch(const refcounted_he *chain, SV *keysv, const char *key, STRLEN len,
                                    int flags, U32 hash);
/* A new hash of the chain's effective pairs. */
TQ_API HV *Tarq_refcounted_he_chain_2hv(const refcounted_he *chain);
/* Drops one reference to the head, freeing nodes that nobody else holds. */
TQ_API void Tarq_refcounted_he_free(refcounted_he *he);
/* Labels: a new head node holding the label; the label of a head node. */
TQ_API refcounted_he *Tarq_store_cop_label(refcounted_he *chain, const char *label);
TQ_API const char *Tarq_fetch_cop_label(const refcounted_he *chain, STRLEN *len, U32 *flags);

/* ---- interpreter variables --------------------------------------------- */

TQ_API HV *TQ_strtab;           /* the shared key-string table */
TQ_API U32 TQ_hash_seed;        /* ordinary seed: always 0 */
TQ_API U32 TQ_rehash_seed;      /* seed of rehashed hashes */
TQ_API bool TQ_rehash_seed_set; /* the seed was fixed before the parse phase */
TQ_API HE *TQ_hv_fetch_ent_mh;  /* spare fake entries for tied fetches */

/* ---- functions --------------------------------------------------------- */

/* The one entry point of element access.  Returns an entry, a value slot,
 * the hash (exists) or a mortal (delete) as the action asks; may die. */
TQ_API void *Tarq_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action,
                            SV *val, U32 hash);
/* As Tarq_hv_common with a signed length (negative: UTF-8 key). */
TQ_API void *Tarq_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, const int action, SV *val,
                                    const U32 hash);

TQ_API SV *Tarq_hv_scalar(HV *hv);
TQ_API void Tarq_hv_ksplit(HV *hv, IV newmax);

/* Key records and the shared table. */
TQ_API HEK *Tarq_share_hek(const char *str, I32 len, U32 hash);
TQ_API void Tarq_unshare_hek(HEK *hek);
TQ_API void Tarq_unsharepvn(const char *str, I32 len, U32 hash);

/* Iteration, auxiliary record, placeholders (the walking half). */
TQ_API I32 Tarq_hv_iterinit(HV *hv);
TQ_API HE *Tarq_hv_iternext_flags(HV *hv, I32 flags);
TQ_API char *Tarq_hv_iterkey(HE *entry, I32 *retlen);
TQ_API SV *Tarq_hv_iterkeysv(HE *entry);
TQ_API SV *Tarq_hv_iterval(HV *hv, HE *entry);
TQ_API void Tarq_hv_push_kv(HV *hv, bool dokeys, bool dovalues);
/* Copies the entries of a plain hash into a new one as listing it and
 * storing the pairs would; false where that has to be done instead. */
TQ_API bool Tarq_hv_merge_new(HV *hv, HV *src);
/* Stores a value under a shared key record into a new plain hash that
 * lacks the key. */
TQ_API void Tarq_hv_add_shared_key(HV *hv, HEK *hek, SV *val);
TQ_API SV *Tarq_hv_iternextsv(HV *hv, char **key, I32 *retlen);
TQ_API I32 *Tarq_hv_riter_p(HV *hv);
TQ_API HE **Tarq_hv_eiter_p(HV *hv);
TQ_API void Tarq_hv_riter_set(HV *hv, I32 riter);
TQ_API void Tarq_hv_eiter_set(HV *hv, HE *eiter);
TQ_API void Tarq_hv_name_set(HV *hv, const char *name, U32 len, U32 flags);
TQ_API AV **Tarq_hv_backreferences_p(HV *hv);
TQ_API void Tarq_hv_kill_backrefs(HV *hv);
TQ_API I32 Tarq_hv_placeholders_get(HV *hv);
TQ_API I32 *Tarq_hv_placeholders_p(HV *hv);
TQ_API void Tarq_hv_placeholders_set(HV *hv, I32 ph);
TQ_API void Tarq_hv_clear_placeholders(HV *hv);
TQ_API void Tarq_hv_free_ent(HV *hv, HE *entry);
/* Frees what a dying small plain hash holds; false for any other hash. */
TQ_API bool Tarq_hv_free_small(HV *hv);
TQ_API void Tarq_hv_delayfree_ent(HV *hv, HE *entry);
TQ_API HV *Tarq_newHVhv(HV *ohv);
TQ_API HV *Tarq_hv_copy_hints_hv(HV *ohv);
TQ_API void Tarq_hv_clear(HV *hv);
TQ_API void Tarq_hv_undef(HV *hv);
TQ_API void Tarq_free_tied_hv_pool(void);

/* The short forms of the common operation (fetch, store, exists, delete
 * by bytes with a signed length, or by key value); each returns what
 * Tarq_hv_common returns for its action. */
TQ_API SV **Tarq_hv_fetch(HV *hv, const char *key, I32 klen, I32 lval);
TQ_API SV **Tarq_hv_store(HV *hv, const char *key, I32 klen, SV *val, U32 hash);
TQ_API SV **Tarq_hv_store_flags(HV *hv, const char *key, I32 klen, SV *val, U32 hash, int flags);
TQ_API bool Tarq_hv_exists(HV *hv, const char *key, I32 klen);
TQ_API SV *Tarq_hv_delete(HV *hv, const char *key, I32 klen, I32 flags);
TQ_API HE *Tarq_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash);
TQ_API HE *Tarq_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash);
TQ_API bool Tarq_hv_exists_ent(HV *hv, SV *keysv, U32 hash);
TQ_API SV *Tarq_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash);
TQ_API HE *Tarq_hv_iternext(HV *hv);

#endif
