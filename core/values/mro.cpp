/* Method resolution order.
 *
 * Each stash's mro_meta (hung on its auxiliary record, made on first need)
 * caches the linearisation of the class's inheritance by the current
 * algorithm and the ancestor set that isa tests read.  Algorithms are
 * records registered by name in TQ_registered_mros; the interpreter's own
 * is the depth-first "dfs".  A linearisation is an array of class names
 * (shared key-string values, so copying one between classes costs a count)
 * that begins with the class; a class whose first parent has a stash
 * reuses that parent's cached list and ancestor set.
 *
 * Invalidation is by counters.  Method caches are stamped with
 * TQ_sub_generation + the stash's CACHE_GEN: a change of @ISA or of a
 * method bumps the CACHE_GEN of the class and of every subclass, found
 * through TQ_isarev (class -> set of every class inheriting from it), or
 * the global counter when UNIVERSAL or one of its ancestors changed.
 * Entries of TQ_isarev are never removed; a stale one only costs an extra
 * invalidation. */
#include "tarq/tarq.h"

#include <cstring>

HV *TQ_isarev;
U32 TQ_sub_generation = 1;
U32 TQ_stash_epoch = 0;
U32 TQ_stashcache_gen = 0;

static AV *S_mro_get_linear_isa_dfs(HV *stash, U32 level);

static const struct mro_alg dfs_alg = {S_mro_get_linear_isa_dfs, "dfs", 3, 0, 0};

/* The reverse-inheritance index, made empty on first use (the parse phase
 * normally makes it). */
static HV *S_isarev(void)
{
    if (!TQ_isarev)
        TQ_isarev = (HV *)Tarq_newSV_type(SVt_PVHV);
    return TQ_isarev;
}

/* The set of subclasses of the class named by hek, or NULL. */
static HV *S_isarev_of(const HEK *hek)
{
    SV **svp = (SV **)Tarq_hv_common(S_isarev(), nullptr, HEK_KEY(hek), (STRLEN)HEK_LEN(hek), HEK_UTF8(hek),
                                     HV_FETCH_JUST_SV, nullptr, HEK_HASH(hek));
    return svp && SvTYPE(*svp) == SVt_PVHV ? (HV *)*svp : nullptr;
}

/* The stash of a key of a reverse entry, not created. */
static HV *S_stash_of_key(HE *he)
{
    I32 len;
    const char *name = Tarq_hv_iterkey(he, &len);
    return Tarq_gv_stashpvn(name, (U32)len, HeKUTF8(he) ? (I32)SVf_UTF8 : 0);
}

struct mro_meta *Tarq_mro_meta_init(HV *stash)
{
    struct mro_meta *meta;
    Newxz(meta, 1, struct mro_meta);
    HvAUX(stash)->xhv_mro_meta = meta;
    meta->cache_gen = 1;
    meta->pkg_gen = 1;
    meta->mro_which = &dfs_alg;
    return meta;
}

/* Stores data under the algorithm's name in MRO_LINEAR_ALL; dies when the
 * store fails. */
static void S_store_in_all(struct mro_meta *meta, const struct mro_alg *which, SV *data)
{
    if (!Tarq_hv_common(meta->mro_linear_all, nullptr, which->name, which->length, which->kflags,
                        HV_FETCH_ISSTORE, data, which->hash))
        Tarq_croak("panic: hv_store() failed in set_mro_private_data() for '%.*s' %d", (int)which->length,
                   which->name, (int)which->kflags);
}

/* A new MRO_LINEAR_ALL of two buckets holding the current algorithm's
 * directly held data, if any. */
static void S_make_linear_all(struct mro_meta *meta)
{
    HV *all = (HV *)Tarq_newSV_type(SVt_PVHV);
    HvMAX(all) = 1;
    meta->mro_linear_all = all;
    if (meta->mro_linear_current)
        S_store_in_all(meta, meta->mro_which, meta->mro_linear_current);
}

SV *Tarq_mro_set_private_data(struct mro_meta *meta, const struct mro_alg *which, SV *data)
{
    if (!meta->mro_linear_all) {
        if (which == meta->mro_which) {
            meta->mro_linear_current = data;
            return data;
        }
        S_make_linear_all(meta);
    }
    if (which == meta->mro_which)
        meta->mro_linear_current = data;
    S_store_in_all(meta, which, data);
    return data;
}

/* Borrowed; NULL when the algorithm has no data for this stash. */
SV *Tarq_mro_get_private_data(struct mro_meta *meta, const struct mro_alg *which)
{
    if (!meta->mro_linear_all)
        return nullptr;
    SV **svp = (SV **)Tarq_hv_common(meta->mro_linear_all, nullptr, which->name, which->length, which->kflags,
                                     HV_FETCH_JUST_SV, nullptr, which->hash);
    if (!svp)
        return nullptr;
    if (which == meta->mro_which)
        meta->mro_linear_current = *svp;
    return *svp;
}

/* Registering a name again replaces the earlier record.  Can die. */
void Tarq_mro_register(const struct mro_alg *mro)
{
    SV *wrapper = Tarq_newSVuv(PTR2UV(mro));
    if (!Tarq_hv_common(TQ_registered_mros, nullptr, mro->name, mro->length, mro->kflags, HV_FETCH_ISSTORE,
                        wrapper, mro->hash)) {
        SvREFCNT_dec(wrapper);
        Tarq_croak("panic: hv_store() failed in mro_register() for '%.*s' %d", (int)mro->length, mro->name,
                   (int)mro->kflags);
    }
}

const struct mro_alg *Tarq_mro_get_from_name(SV *name)
{
    if (!TQ_registered_mros)
        return nullptr;
    SV **svp = (SV **)Tarq_hv_common(TQ_registered_mros, name, nullptr, 0, 0, HV_FETCH_JUST_SV, nullptr, 0);
    if (!svp)
        return nullptr;
    return INT2PTR(const struct mro_alg *, SvUVX(*svp));
}

/* The linearisation by the stash's current algorithm (borrowed).  Dies
 * for an anonymous stash and through the algorithm. */
AV *Tarq_mro_get_linear_isa(HV *stash)
{
    if (!HvHASAUX(stash))
        Tarq_croak("Can't linearize anonymous symbol table");
    struct mro_meta *meta = HvMROMETA(stash);
    if (!meta->mro_which)
        Tarq_croak("panic: invalid MRO!");
    return meta->mro_which->resolve(stash, 0);
}

/* The key record whose bytes a shared key-string value holds. */
static inline HEK *S_hek_of_shared(SV *sv)
{
    return (HEK *)(SvPVX(sv) - HEK_BASESIZE);
}

/* Turns a value freshly made by a hash lvalue fetch into a read-only
 * shared key-string value of hek (one more count on the key record). */
static SV *S_make_shared_name(SV *sv, HEK *hek)
{
    if (HEK_FLAGS(hek) & (HVhek_UNSHARED | HVhek_REHASH)) {
        /* a private record (a set too large to share its keys): a copy */
        Tarq_sv_setpvn(sv, HEK_KEY(hek), (STRLEN)HEK_LEN(hek));
        if (HEK_UTF8(hek))
            SvUTF8_on(sv);
        SvREADONLY_on(sv);
        return sv;
    }
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    ++SHARED_HEK_REFCNT(hek);
    SvPV_set(sv, HEK_KEY(hek));
    SvCUR_set(sv, (STRLEN)HEK_LEN(hek));
    SvLEN_set(sv, 0);
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVp_POK | SVf_POK;
    if (HEK_UTF8(hek))
        SvUTF8_on(sv);
    return sv;
}

/* The depth-first linearisation: the class, then the whole linearisation
 * of its first parent, then for each further parent the names of its
 * linearisation not seen yet.  Cached on the stash, with the ancestor set.
 * Returns a borrowed array.  Dies for anonymous stashes and for
 * inheritance deeper than 100 levels (which every cycle is). */
static AV *S_mro_get_linear_isa_dfs(HV *stash, U32 level)
{
    HEK *stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarq_croak("Can't linearize anonymous symbol table");
    if (level > 100)
        Tarq_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    struct mro_meta *meta = HvMROMETA(stash);
    /* The cache: the direct shortcut, else the data kept by name (after a
     * switch back from another algorithm). */
    if (meta->mro_which == &dfs_alg && meta->mro_linear_current)
        return (AV *)meta->mro_linear_current;
    if (SV *data = Tarq_mro_get_private_data(meta, &dfs_alg))
        return (AV *)data;

    AV *retval = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
    Tarq_av_push(retval, Tarq_newSVhek(stashhek));

    AV *av = nullptr;
    SV **gvp = Tarq_hv_fetch(stash, "ISA", 3, 0);
    if (gvp && isGV_with_GP(*gvp) && GvAV((GV *)*gvp) && AvFILLp(GvAV((GV *)*gvp)) >= 0)
        av = GvAV((GV *)*gvp);

    HV *stored = nullptr;
    if (av) {
        SV **svp = AvARRAY(av);
        SSize_t items = AvFILLp(av) + 1;
        while (items--) {
            SV *const sv = *svp++;
            HV *const basestash = sv ? Tarq_gv_stashsv(sv, 0) : nullptr;
            SV *const *subrv_p;
            SSize_t subrv_items;
            SV *one[1];
            if (basestash) {
                AV *const subrv = S_mro_get_linear_isa_dfs(basestash, level + 1);
                subrv_p = AvARRAY(subrv);
                subrv_items = AvFILLp(subrv) + 1;
            } else {
                /* A parent without a stash is just its own name. */
                one[0] = sv ? sv : &TQ_sv_undef;
                subrv_p = one;
                subrv_items = 1;
            }
            if (!stored) {
                if (basestash) {
                    stored = (HV *)Tarq_sv_2mortal((SV *)Tarq_newHVhv(HvMROMETA(basestash)->isa));
                    Tarq_av_extend(retval, subrv_items);
                    SV **dst = AvARRAY(retval) + 1;
                    for (SSize_t i = 0; i < subrv_items; i++) {
                        SV *const val = subrv_p[i];
                        dst[i] = SvIsCOW_shared_hash(val) ? Tarq_newSVhek(S_hek_of_shared(val)) : Tarq_newSVsv(val);
                        AvFILLp(retval) = i + 1;
                    }
                } else {
                    stored = (HV *)Tarq_sv_2mortal((SV *)Tarq_newSV_type(SVt_PVHV));
                    (void)Tarq_hv_store(stored, "UNIVERSAL", 9, &TQ_sv_undef, 0);
                    HE *he = Tarq_hv_store_ent(stored, subrv_p[0], &TQ_sv_undef, 0);
                    Tarq_av_push(retval, Tarq_newSVhek(HeKEY_hek(he)));
                }
            } else {
                while (subrv_items--) {
                    SV *const subsv = *subrv_p++;
                    HE *const he = Tarq_hv_fetch_ent(stored, subsv, 1, 0);
                    if (HeVAL(he) != &TQ_sv_undef) {
                        /* Just created: the new value becomes the name
                         * pushed, the set keeps the plain marker. */
                        SV *const val = HeVAL(he);
                        HeVAL(he) = &TQ_sv_undef;
                        Tarq_av_push(retval, S_make_shared_name(val, HeKEY_hek(he)));
                    }
                }
            }
        }
    } else {
        stored = (HV *)Tarq_sv_2mortal((SV *)Tarq_newSV_type(SVt_PVHV));
        (void)Tarq_hv_store(stored, "UNIVERSAL", 9, &TQ_sv_undef, 0);
    }

    (void)Tarq_hv_common(stored, nullptr, HEK_KEY(stashhek), (STRLEN)HEK_LEN(stashhek), HEK_UTF8(stashhek),
                         HV_FETCH_ISSTORE, &TQ_sv_undef, HEK_HASH(stashhek));

    SvREFCNT_inc_simple_void_NN(stored);
    SvTEMP_off(stored);
    SvREADONLY_on(stored);
    meta->isa = stored;

    SvREFCNT_inc_simple_void_NN(retval);
    SvTEMP_off(retval);
    SvREADONLY_on(retval);
    return (AV *)Tarq_mro_set_private_data(meta, &dfs_alg, (SV *)retval);
}

/* Drops every cached linearisation of the metadata. */
static void S_drop_linear(struct mro_meta *meta)
{
    if (meta->mro_linear_all) {
        SvREFCNT_dec((SV *)meta->mro_linear_all);
        meta->mro_linear_all = nullptr;
        meta->mro_linear_current = nullptr;
    } else if (meta->mro_linear_current) {
        SvREFCNT_dec(meta->mro_linear_current);
        meta->mro_linear_current = nullptr;
    }
}

/* Whether the class named hek, with reverse entry isarev, is UNIVERSAL or
 * one of its ancestors. */
static bool S_is_universal(const HEK *hek, HV *isarev)
{
    if (HEK_LEN(hek) == 9 && memcmp(HEK_KEY(hek), "UNIVERSAL", 9) == 0)
        return true;
    return isarev && Tarq_hv_exists(isarev, "UNIVERSAL", 9);
}

/* After the stash's @ISA changed: drops the cached linearisations and
 * ancestor sets of the class and of every subclass, bumps their cache
 * generations (or the global one), then records the class and its
 * subclasses as inheriting from each of the class's new ancestors.  Can
 * die (anonymous stash, recursive inheritance). */
void Tarq_mro_isa_changed_in(HV *stash)
{
    HEK *stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarq_croak("Can't call mro_isa_changed_in() on anonymous symbol table");

    struct mro_meta *meta = HvMROMETA(stash);
    S_drop_linear(meta);
    if (meta->isa) {
        SvREFCNT_dec((SV *)meta->isa);
        meta->isa = nullptr;
    }
    meta->pkg_gen++;

    HV *const isarev = S_isarev_of(stashhek);
    const bool is_universal = S_is_universal(stashhek, isarev);
    if (is_universal)
        TQ_sub_generation++;
    else
        meta->cache_gen++;
    if (meta->mro_nextmethod)
        Tarq_hv_clear(meta->mro_nextmethod);

    if (isarev) {
        Tarq_hv_iterinit(isarev);
        HE *iter;
        while ((iter = Tarq_hv_iternext(isarev))) {
            HV *revstash = S_stash_of_key(iter);
            if (!revstash || !HvHASAUX(revstash))
                continue;
            struct mro_meta *revmeta = HvMROMETA(revstash);
            S_drop_linear(revmeta);
            if (!is_universal)
                revmeta->cache_gen++;
            if (revmeta->mro_nextmethod)
                Tarq_hv_clear(revmeta->mro_nextmethod);
            if (revmeta->isa) {
                SvREFCNT_dec((SV *)revmeta->isa);
                revmeta->isa = nullptr;
            }
        }
    }

    /* Every ancestor now has this class and its subclasses below it. */
    AV *linear = Tarq_mro_get_linear_isa(stash);
    SV **svp = AvARRAY(linear) + 1;
    SSize_t items = AvFILLp(linear);
    while (items-- > 0) {
        SV *const sv = *svp++;
        HE *he = Tarq_hv_fetch_ent(S_isarev(), sv, 1, 0);
        SV *const entry = HeVAL(he);
        if (SvTYPE(entry) != SVt_PVHV) {
            if (SvTYPE(entry) != SVt_NULL || SvREFCNT(entry) != 1) {
                /* Not a value this index made: replace it. */
                SvREFCNT_dec(entry);
                HeVAL(he) = Tarq_newSV_type(SVt_PVHV);
            } else {
                Tarq_sv_upgrade(entry, SVt_PVHV);
            }
        }
        HV *const mroisarev = (HV *)HeVAL(he);
        (void)Tarq_hv_common(mroisarev, nullptr, HEK_KEY(stashhek), (STRLEN)HEK_LEN(stashhek),
                             HEK_UTF8(stashhek), HV_FETCH_ISSTORE, &TQ_sv_yes, HEK_HASH(stashhek));
        if (isarev && isarev != mroisarev) {
            Tarq_hv_iterinit(isarev);
            HE *iter;
            while ((iter = Tarq_hv_iternext(isarev))) {
                HEK *k = HeKEY_hek(iter);
                (void)Tarq_hv_common(mroisarev, nullptr, HEK_KEY(k), (STRLEN)HEK_LEN(k), HEK_FLAGS(k),
                                     HV_FETCH_ISSTORE, &TQ_sv_yes, HEK_HASH(k));
            }
        }
    }
}

/* After a method of the stash changed: bumps the package generation and
 * the cache generation of every subclass (or the global generation for
 * UNIVERSAL and its ancestors).  Dies for an anonymous stash. */
void Tarq_mro_method_changed_in(HV *stash)
{
    HEK *stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarq_croak("Can't call mro_method_changed_in() on anonymous symbol table");
    HV *const isarev = S_isarev_of(stashhek);

    HvMROMETA(stash)->pkg_gen++;

    if (S_is_universal(stashhek, isarev)) {
        TQ_sub_generation++;
        return;
    }
    /* The stash's own cache entries are stamped with what they found and
     * need no bump. */
    if (isarev) {
        Tarq_hv_iterinit(isarev);
        HE *iter;
        while ((iter = Tarq_hv_iternext(isarev))) {
            HV *revstash = S_stash_of_key(iter);
            if (!revstash || !HvHASAUX(revstash))
                continue;
            struct mro_meta *mrometa = HvMROMETA(revstash);
            mrometa->cache_gen++;
            if (mrometa->mro_nextmethod)
                Tarq_hv_clear(mrometa->mro_nextmethod);
        }
    }
}

/* Switches the stash of meta to the named algorithm, keeping the old
 * algorithm's data so that switching back finds it.  Dies for an unknown
 * name. */
void Tarq_mro_set_mro(struct mro_meta *meta, SV *name)
{
    const struct mro_alg *const which = Tarq_mro_get_from_name(name);
    if (!which)
        Tarq_croak("Invalid mro name: '%-p'", (void *)name);
    if (meta->mro_which == which)
        return;
    if (meta->mro_linear_current && !meta->mro_linear_all)
        S_make_linear_all(meta);
    meta->mro_which = which;
    meta->mro_linear_current = nullptr;
    meta->cache_gen++;
    if (meta->mro_nextmethod)
        Tarq_hv_clear(meta->mro_nextmethod);
}

/* mro::method_changed_in(classname): the invalidation for a class from
 * the language.  Dies on a wrong argument count or an unknown class. */
void XS_mro_method_changed_in(CV *cv)
{
    SV **sp = TQ_stack_sp;
    SV **mark = TQ_stack_base + POPMARK;
    if (sp - mark != 1)
        Tarq_croak_xs_usage(cv, "classname");
    SV *const classname = mark[1];
    HV *const class_stash = Tarq_gv_stashsv(classname, 0);
    if (!class_stash)
        Tarq_croak("No such class: '%-p'!", (void *)classname);
    Tarq_mro_method_changed_in(class_stash);
    TQ_stack_sp = mark;
}

void Tarq_boot_core_mro(void)
{
    Tarq_mro_register(&dfs_alg);
    Tarq_newXS_flags("mro::method_changed_in", XS_mro_method_changed_in, "mro.c", "$", 0);
}
