/* Pointer tables: address-to-address hash tables for extensions.
 *
 * A table is a power-of-two array of bucket chains.  A key's bucket mixes
 * three shifts of its low 32 bits (addresses are aligned, so the lowest
 * bits carry little).  The table doubles only when a store lands in an
 * occupied bucket while it holds more entries than mask; a split moves just
 * the entries whose bucket changes.  Entries come from body free list 2
 * (the integer kind, whose values have no body), refilled one arena block
 * at a time, and go back there on clear; they are never freed singly. */
#include "tarq/tarq.h"

#include <string.h>

namespace {

constexpr size_t PTE_ARENA_SIZE = 4080;
constexpr UV PTE_INITIAL_MAX = 511;

inline UV S_ptr_hash(const void *key, UV mask)
{
    const U32 k = (U32)(UV)key;
    return (UV)((k >> 3) ^ (k >> 10) ^ (k >> 20)) & mask;
}

/* Cuts an arena block into entries and makes them free list 2; returns
 * the first.  Can die only of memory exhaustion. */
ptr_tbl_ent *S_more_pte(void)
{
    ptr_tbl_ent *pte = (ptr_tbl_ent *)Tarq_get_arena(PTE_ARENA_SIZE, SVt_IV);
    const size_t count = PTE_ARENA_SIZE / sizeof(ptr_tbl_ent);
    for (size_t i = 0; i + 1 < count; i++)
        pte[i].next = &pte[i + 1];
    pte[count - 1].next = NULL;
    TQ_body_roots[SVt_IV] = pte;
    return pte;
}

inline ptr_tbl_ent *S_new_pte(void)
{
    ptr_tbl_ent *pte = (ptr_tbl_ent *)TQ_body_roots[SVt_IV];
    if (TQ_UNLIKELY(!pte))
        pte = S_more_pte();
    TQ_body_roots[SVt_IV] = pte->next;
    return pte;
}

inline void S_del_pte(ptr_tbl_ent *pte)
{
    pte->next = (ptr_tbl_ent *)TQ_body_roots[SVt_IV];
    TQ_body_roots[SVt_IV] = pte;
}

} // namespace

/* The entry of key, or NULL: walks the key's bucket. */
static ptr_tbl_ent *S_ptr_table_find(ptr_table *tbl, const void *key)
{
    ptr_tbl_ent *pte = tbl->tbl_ary[S_ptr_hash(key, tbl->tbl_max)];
    for (; pte; pte = pte->next)
        if (pte->oldval == key)
            return pte;
    return NULL;
}

ptr_table *Tarq_ptr_table_new(void)
{
    ptr_table *tbl;
    Newx(tbl, 1, ptr_table);
    tbl->tbl_max = PTE_INITIAL_MAX;
    tbl->tbl_items = 0;
    Newxz(tbl->tbl_ary, PTE_INITIAL_MAX + 1, ptr_tbl_ent *);
    return tbl;
}

void *Tarq_ptr_table_fetch(ptr_table *tbl, const void *key)
{
    ptr_tbl_ent *pte = S_ptr_table_find(tbl, key);
    return pte ? pte->newval : NULL;
}

/* The entry of key, made with a NULL value at the head of its bucket when
 * there is none: one walk of the bucket either way.  Entries never move
 * (a split relinks them), so the value slot stays valid until a clear.
 * Can die of memory exhaustion (refill or split). */
void **Tarq_ptr_table_slot(ptr_table *tbl, const void *key)
{
    ptr_tbl_ent **const head = &tbl->tbl_ary[S_ptr_hash(key, tbl->tbl_max)];
    for (ptr_tbl_ent *pte = *head; pte; pte = pte->next)
        if (pte->oldval == key)
            return &pte->newval;
    ptr_tbl_ent *const pte = S_new_pte();
    pte->oldval = key;
    pte->newval = NULL;
    pte->next = *head;
    *head = pte;
    tbl->tbl_items++;
    if (pte->next && tbl->tbl_items > tbl->tbl_max)
        Tarq_ptr_table_split(tbl);
    return &pte->newval;
}

/* Adds or replaces. */
void Tarq_ptr_table_store(ptr_table *tbl, const void *key, void *value)
{
    *Tarq_ptr_table_slot(tbl, key) = value;
}

/* Doubles the buckets.  Entries that move go from bucket i to i + oldsize
 * (pushed at its head); those that stay keep their order.  Dies "panic:
 * memory wrap" when the doubled array's size does not fit. */
void Tarq_ptr_table_split(ptr_table *tbl)
{
    const UV oldsize = tbl->tbl_max + 1;
    if (oldsize > UV_MAX / 2)
        Tarq_croak_memory_wrap();
    const UV newsize = oldsize * 2;
    Renew(tbl->tbl_ary, newsize, ptr_tbl_ent *);
    ptr_tbl_ent **ary = tbl->tbl_ary;
    Zero(&ary[oldsize], oldsize, ptr_tbl_ent *);
    tbl->tbl_max = newsize - 1;
    for (UV i = 0; i < oldsize; i++) {
        ptr_tbl_ent **link = &ary[i];
        while (ptr_tbl_ent *pte = *link) {
            if (S_ptr_hash(pte->oldval, tbl->tbl_max) != i) {
                *link = pte->next;
                pte->next = ary[i + oldsize];
                ary[i + oldsize] = pte;
            } else {
                link = &pte->next;
            }
        }
    }
}

/* Returns every entry to the free list and empties the buckets, so the
 * table can be stored into again. */
void Tarq_ptr_table_clear(ptr_table *tbl)
{
    if (!tbl || !tbl->tbl_items)
        return;
    ptr_tbl_ent **ary = tbl->tbl_ary;
    UV i = tbl->tbl_max + 1;
    while (i-- > 0) {
        ptr_tbl_ent *pte = ary[i];
        while (pte) {
            ptr_tbl_ent *next = pte->next;
            S_del_pte(pte);
            pte = next;
        }
        ary[i] = NULL;
    }
    tbl->tbl_items = 0;
}

void Tarq_ptr_table_free(ptr_table *tbl)
{
    if (!tbl)
        return;
    Tarq_ptr_table_clear(tbl);
    Safefree(tbl->tbl_ary);
    Safefree(tbl);
}
