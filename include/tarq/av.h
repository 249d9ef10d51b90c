/* Arrays: growable vectors of value pointers.
 *
 * An AV's head value word (AvARRAY) points at element 0; its body holds
 * the index of the last element (AvFILLp, -1 when empty), the highest index
 * with a slot (AvMAX) and the start of the allocated block (AvALLOC), which
 * lies before AvARRAY by the spare front slots that shift leaves behind.
 * An owning array (SVpav_REAL) holds one reference to each element and
 * keeps TQ_sv_undef in every unused slot; a non-owning one only points at
 * its elements and, with SVpav_REIFY, is made owning before a change.
 * Arrays serve the language's arrays, the argument stacks, pads and many
 * internal lists.  The record and the flag macros are in sv.h. */
#ifndef TARQ_AV_H
#define TARQ_AV_H

#include "tarq/types.h"

/* A new empty owning array (count 1). */
TQ_API AV *Tarq_newAV(void);
#define newAV() ((AV *)Tarq_newSV_type(SVt_PVAV))

/* The last index: FILL, or the magic's size for an array with other
 * magic (a tied array's FETCHSIZE - 1). */
#define AvFILL(av) \
    (SvRMAGICAL((const SV *)(av)) ? Tarq_mg_size((SV *)(av)) : AvFILLp(av))

/* Element access.  Negative keys count from the end.  A fetch returns the
 * element's slot (borrowed) or NULL; with lval a missing element is
 * created.  A store takes over the caller's reference to val (NULL means
 * TQ_sv_undef) and returns the slot, or NULL when nothing was stored.
 * Both may run magic (tie methods) and so may die; a store into a
 * read-only array dies "Modification of a read-only value attempted". */
TQ_API SV **Tarq_av_fetch(AV *av, SSize_t key, I32 lval);
TQ_API SV **Tarq_av_store(AV *av, SSize_t key, SV *val);

/* Makes room for index key (never shrinks).  Dies "Out of memory during
 * array extend" beyond the largest possible block. */
TQ_API void Tarq_av_extend(AV *av, SSize_t key);
/* Makes a non-owning array owning: each element gains a reference. */
TQ_API void Tarq_av_reify(AV *av);
/* A new owning array of copies of the size values at strp (count 1). */
TQ_API AV *Tarq_av_make(SSize_t size, SV **strp);
/* Removes every element, keeping the storage / freeing it. */
TQ_API void Tarq_av_clear(AV *av);
TQ_API void Tarq_av_undef(AV *av);

/* push takes over val; pop and shift hand the element's reference to the
 * caller (TQ_sv_undef when empty); unshift inserts num TQ_sv_undef slots
 * at the front for the caller to store into. */
TQ_API void Tarq_av_push(AV *av, SV *val);
TQ_API SV *Tarq_av_pop(AV *av);
TQ_API SV *Tarq_av_shift(AV *av);
TQ_API void Tarq_av_unshift(AV *av, SSize_t num);

/* Creates *avp when NULL, then pushes / unshifts val (the latter returns
 * the slot of element 0). */
TQ_API void Tarq_av_create_and_push(AV **avp, SV *val);
TQ_API SV **Tarq_av_create_and_unshift_one(AV **avp, SV *val);

/* The last index (AvFILL); grows or shrinks to last index fill. */
TQ_API SSize_t Tarq_av_len(AV *av);
TQ_API void Tarq_av_fill(AV *av, SSize_t fill);

/* Removes element key: returns it (mortal when the array owned it), or
 * NULL; with G_DISCARD in flags the element is released and NULL
 * returned. */
TQ_API SV *Tarq_av_delete(AV *av, SSize_t key, I32 flags);
TQ_API bool Tarq_av_exists(AV *av, SSize_t key);

/* The slot holding the array's $#array value, and its each/keys
 * iterator, both kept in the array's '@' magic (attached on demand). */
TQ_API SV **Tarq_av_arylen_p(AV *av);
TQ_API I32 *Tarq_av_iter_p(AV *av);

#define av_fetch(av, key, lval) Tarq_av_fetch((av), (key), (lval))
#define av_store(av, key, val) Tarq_av_store((av), (key), (val))
#define av_push(av, val) Tarq_av_push((av), (val))
#define av_len(av) Tarq_av_len(av)

#endif
