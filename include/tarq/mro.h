/* Method resolution order.  Every stash carries an mro_meta record (on its
 * auxiliary record) holding the cached linearisation of its inheritance,
 * the set of all its ancestors, and the generation counters that method
 * caches are stamped with.  Resolution algorithms are registered by name;
 * the interpreter registers the depth-first "dfs", extensions may add
 * others.  TQ_isarev maps every class to the set of classes that inherit
 * from it, so a change of @ISA or of a method reaches every subclass. */
#ifndef TARQ_MRO_H
#define TARQ_MRO_H

#include "tarq/types.h"

/* Class name -> hash of the names of every class inheriting from it. */
TQ_API HV *TQ_isarev;
/* Global method-cache generation (bumped for changes in UNIVERSAL). */
TQ_API U32 TQ_sub_generation;
TQ_API U32 TQ_amagic_generation;

/* What a class's overload table last said (MRO_OVL_* bits), or 0 when
 * that is no longer current or there is no record. */
static inline U32 Tarq_mro_ovl_answers(const struct mro_meta *meta)
{
    if (!meta || meta->ovl_am_gen != TQ_amagic_generation ||
        meta->ovl_sub_gen != TQ_sub_generation + meta->pkg_gen + meta->cache_gen)
        return 0;
    return meta->ovl_answers;
}
/* Bumped whenever a named stash is undefined or freed: a cache that
 * remembers a stash by its address is stale after it. */
TQ_API U32 TQ_stash_epoch;
/* Bumped whenever an entry of the class-name cache (TQ_stashcache) is
 * removed: a cache of what a name found there is stale after it. */
TQ_API U32 TQ_stashcache_gen;

/* A new zero-filled record on the stash's auxiliary record, generations 1,
 * algorithm "dfs".  Returns it. */
TQ_API struct mro_meta *Tarq_mro_meta_init(HV *stash);
/* The stash's metadata, created when missing (the stash has its
 * auxiliary record). */
#define HvMROMETA(hv) (HvAUX(hv)->xhv_mro_meta ? HvAUX(hv)->xhv_mro_meta : Tarq_mro_meta_init(hv))

/* The linearisation by the stash's current algorithm: a read-only array
 * of class names beginning with the class (borrowed).  Can die. */
TQ_API AV *Tarq_mro_get_linear_isa(HV *stash);
TQ_API SV *Tarq_mro_get_private_data(struct mro_meta *smeta, const struct mro_alg *which);
/* Stores data (taking over the caller's reference) and returns it. */
TQ_API SV *Tarq_mro_set_private_data(struct mro_meta *smeta, const struct mro_alg *which, SV *data);
TQ_API void Tarq_mro_register(const struct mro_alg *mro);
TQ_API const struct mro_alg *Tarq_mro_get_from_name(SV *name);
TQ_API void Tarq_mro_set_mro(struct mro_meta *meta, SV *name);
TQ_API void Tarq_mro_isa_changed_in(HV *stash);
TQ_API void Tarq_mro_method_changed_in(HV *stash);
/* Registers "dfs" and mro::method_changed_in. */
TQ_API void Tarq_boot_core_mro(void);
TQ_API void XS_mro_method_changed_in(CV *cv);

#endif
