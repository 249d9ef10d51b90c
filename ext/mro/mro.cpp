// The mro extension: the C3 method resolution order, registered as "c3"
// beside the interpreter's own depth-first "dfs", the functions of the
// package mro that query and change a class's order and caches, and
// _nextcan, the lookup behind next::method, next::can and
// maybe::next::method.
//
// A C3 linearisation is the class followed by the merge of its parents'
// linearisations and its @ISA: repeatedly take the first head (of the
// sequences in order) that appears in no sequence's tail.  The tails are
// counted in a hash, so testing a candidate is one lookup.  The result is
// cached as the algorithm's private data in the class's metadata until
// the core drops it when @ISA of the class or an ancestor changes.
//
// _nextcan answers "which method comes after the running one in the
// object's C3 order", cached per class and calling method (negative
// answers too) in the class's next-method cache, which the core clears
// when methods or inheritance change.
#include "tarq/tarq.h"

#include <string.h>

namespace {

// The warning category that "Can't locate package" is reported under.
constexpr U32 WARN_CATEGORY = 28;
// Deepest recursion into parents before the hierarchy counts as a cycle.
constexpr U32 MAX_LEVEL = 100;

AV *mro_get_linear_isa_c3(HV *stash, U32 level);

const struct mro_alg c3_alg = {mro_get_linear_isa_c3, "c3", 2, 0, 0};

// The tails count of name, or NULL for a name in no tail.
SV *tails_count(HV *tails, SV *name)
{
    HE *const he = Tarq_hv_fetch_ent(tails, name, 0, 0);
    return he ? HeVAL(he) : NULL;
}

// The C3 linearisation of stash (borrowed, read-only, cached).  Dies for
// an anonymous stash, for a recursion deeper than MAX_LEVEL and for an
// inconsistent hierarchy; nothing partial is cached then (every
// temporary is mortal until the result is stored).
AV *mro_get_linear_isa_c3(HV *stash, U32 level)
{
    HEK *const stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarq_croak("Can't linearize anonymous symbol table");
    if (level > MAX_LEVEL)
        Tarq_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    struct mro_meta *const meta = HvMROMETA(stash);
    if (meta->mro_which == &c3_alg && meta->mro_linear_current)
        return (AV *)meta->mro_linear_current;
    if (SV *const cached = Tarq_mro_get_private_data(meta, &c3_alg))
        return (AV *)cached;

    AV *isa = NULL;
    SV **const gvp = Tarq_hv_fetch(stash, "ISA", 3, 0);
    if (gvp && isGV_with_GP(*gvp) && GvAV((GV *)*gvp))
        isa = GvAV((GV *)*gvp);

    AV *const result = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
    Tarq_av_push(result, Tarq_newSVhek(stashhek));

    if (isa && AvFILLp(isa) >= 0) {
        const SSize_t nisa = AvFILLp(isa) + 1;
        AV *const seqs = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
        bool done = false;
        for (SSize_t i = 0; i < nisa && !done; i++) {
            SV *const name = AvARRAY(isa)[i] ? AvARRAY(isa)[i] : &TQ_sv_undef;
            HV *const parent = Tarq_gv_stashsv(name, 0);
            if (!parent) {
                AV *const one = Tarq_newAV();
                Tarq_av_push(one, Tarq_newSVsv(name));
                Tarq_av_push(seqs, (SV *)one);
                continue;
            }
            AV *const plin = mro_get_linear_isa_c3(parent, level + 1);
            if (i == nisa - 1 && AvFILLp(seqs) < 0) {
                // One parent: the class, then the parent's order.
                for (SSize_t j = 0; j <= AvFILLp(plin); j++)
                    Tarq_av_push(result, Tarq_newSVsv(AvARRAY(plin)[j]));
                done = true;
                break;
            }
            Tarq_av_push(seqs, SvREFCNT_inc_simple_NN((SV *)plin));
        }
        if (!done) {
            Tarq_av_push(seqs, SvREFCNT_inc_simple_NN((SV *)isa));
            const SSize_t nseqs = AvFILLp(seqs) + 1;

            // The tails: every element after a sequence's first.
            HV *const tails = (HV *)Tarq_sv_2mortal((SV *)Tarq_newSV_type(SVt_PVHV));
            for (SSize_t s = 0; s < nseqs; s++) {
                AV *const seq = (AV *)AvARRAY(seqs)[s];
                for (SSize_t j = 1; j <= AvFILLp(seq); j++) {
                    HE *const he = Tarq_hv_fetch_ent(tails, AvARRAY(seq)[j], 1, 0);
                    SV *const count = HeVAL(he);
                    if (SvIOK(count))
                        SvIV_set(count, SvIVX(count) + 1);
                    else
                        Tarq_sv_setiv(count, 1);
                }
            }
            // One head index per sequence; -1 marks an exhausted one.
            SV *const heads_buf = Tarq_sv_2mortal(Tarq_newSV((STRLEN)nseqs * sizeof(SSize_t)));
            SSize_t *const heads = (SSize_t *)SvPVX(heads_buf);
            memset(heads, 0, (size_t)nseqs * sizeof(SSize_t));

            for (;;) {
                SV *cand = NULL;
                SV *winner = NULL;
                for (SSize_t s = 0; s < nseqs; s++) {
                    if (heads[s] < 0)
                        continue;
                    AV *const seq = (AV *)AvARRAY(seqs)[s];
                    SV *const head = AvARRAY(seq)[heads[s]];
                    if (!winner) {
                        cand = head;
                        SV *const count = tails_count(tails, cand);
                        if (count && SvIV(count) > 0)
                            continue;
                        winner = Tarq_newSVsv(cand);
                        Tarq_av_push(result, winner);
                    }
                    if (Tarq_sv_eq(head, winner)) {
                        if (++heads[s] > AvFILLp(seq)) {
                            heads[s] = -1;
                        } else {
                            SV *const count = tails_count(tails, AvARRAY(seq)[heads[s]]);
                            if (count)
                                SvIV_set(count, SvIV(count) - 1);
                        }
                    }
                }
                if (!cand)
                    break;
                if (!winner) {
                    SV *const msg = Tarq_sv_2mortal(Tarq_newSVpvf(
                        "Inconsistent hierarchy during C3 merge of class '%s':\n\tcurrent merge results [\n",
                        HEK_KEY(stashhek)));
                    for (SSize_t j = 0; j <= AvFILLp(result); j++)
                        Tarq_sv_catpvf(msg, "\t\t%-p,\n", (void *)AvARRAY(result)[j]);
                    Tarq_sv_catpvf(msg, "\t]\n\tmerging failed on '%-p'", (void *)cand);
                    Tarq_croak("%s", SvPVX(msg));
                }
            }
        }
    }

    SvREFCNT_inc_simple_void_NN((SV *)result);
    SvTEMP_off(result);
    SvREADONLY_on(result);
    return (AV *)Tarq_mro_set_private_data(meta, &c3_alg, (SV *)result);
}

// The index of the nearest sub entry at or below start, or -1.
I32 dopoptosub_at(const context_entry *cxstk, I32 start)
{
    for (I32 i = start; i >= 0; i--)
        if (CxTYPE(&cxstk[i]) == CXt_SUB)
            return i;
    return -1;
}


} // namespace

// mro::get_linear_isa(classname [, type]): a new reference to the class's
// linearisation, by its own algorithm or the one named.
static void XS_mro_get_linear_isa(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items < 1 || items > 2)
        Tarq_croak_xs_usage(cv, "classname [, type ]");
    SV *const classname = TQ_stack_base[ax];
    HV *const stash = Tarq_gv_stashsv(classname, 0);
    SV *ref;
    if (!stash) {
        AV *const av = Tarq_newAV();
        Tarq_av_push(av, Tarq_newSVsv(classname));
        ref = Tarq_newRV_noinc((SV *)av);
    } else if (items == 2) {
        SV *const type = TQ_stack_base[ax + 1];
        const struct mro_alg *const alg = Tarq_mro_get_from_name(type);
        if (!alg)
            Tarq_croak("Invalid mro name: '%-p'", (void *)type);
        ref = Tarq_newRV((SV *)alg->resolve(stash, 0));
    } else {
        ref = Tarq_newRV((SV *)Tarq_mro_get_linear_isa(stash));
    }
    Tarq_xs_result(ax, Tarq_sv_2mortal(ref));
}

// mro::set_mro(classname, type).
static void XS_mro_set_mro(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 2)
        Tarq_croak_xs_usage(cv, "classname, type");
    SV *const classname = TQ_stack_base[ax];
    HV *const stash = Tarq_gv_stashsv(classname, GV_ADD);
    if (!stash)
        Tarq_croak("Cannot create class: '%-p'!", (void *)classname);
    Tarq_mro_set_mro(HvMROMETA(stash), TQ_stack_base[ax + 1]);
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// mro::get_mro(classname): the name of the class's algorithm ("dfs" for
// a class that does not exist; none is created).
static void XS_mro_get_mro(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "classname");
    HV *const stash = Tarq_gv_stashsv(TQ_stack_base[ax], 0);
    SV *name;
    if (stash) {
        const struct mro_alg *const alg = HvMROMETA(stash)->mro_which;
        name = Tarq_newSVpvn(alg->name, alg->length);
        if (alg->kflags & HVhek_UTF8)
            SvUTF8_on(name);
    } else {
        name = Tarq_newSVpvn("dfs", 3);
    }
    Tarq_xs_result(ax, Tarq_sv_2mortal(name));
}

// mro::get_isarev(classname): a new array of every class inheriting from
// the class.
static void XS_mro_get_isarev(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "classname");
    AV *const av = Tarq_newAV();
    SV *const ref = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)av));
    if (TQ_isarev) {
        HE *const he = Tarq_hv_fetch_ent(TQ_isarev, TQ_stack_base[ax], 0, 0);
        if (he && SvTYPE(HeVAL(he)) == SVt_PVHV) {
            HV *const subs = (HV *)HeVAL(he);
            Tarq_hv_iterinit(subs);
            while (HE *const e = Tarq_hv_iternext(subs))
                Tarq_av_push(av, Tarq_newSVsv(Tarq_hv_iterkeysv(e)));
        }
    }
    Tarq_xs_result(ax, ref);
}

// mro::is_universal(classname): whether every class inherits from it.
static void XS_mro_is_universal(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "classname");
    SV *const classname = TQ_stack_base[ax];
    STRLEN len;
    const char *const name = SvPV_const(classname, len);
    bool yes = len == 9 && memcmp(name, "UNIVERSAL", 9) == 0;
    if (!yes && TQ_isarev) {
        HE *const he = Tarq_hv_fetch_ent(TQ_isarev, classname, 0, 0);
        yes = he && SvTYPE(HeVAL(he)) == SVt_PVHV && Tarq_hv_exists((HV *)HeVAL(he), "UNIVERSAL", 9);
    }
    Tarq_xs_result(ax, yes ? &TQ_sv_yes : &TQ_sv_no);
}

// mro::invalidate_all_method_caches().
static void XS_mro_invalidate_all_method_caches(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 0)
        Tarq_croak_xs_usage(cv, "");
    TQ_sub_generation++;
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// mro::get_pkg_gen(classname): the class's package generation, 0 for a
// class that does not exist.
static void XS_mro_get_pkg_gen(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 1)
        Tarq_croak_xs_usage(cv, "classname");
    HV *const stash = Tarq_gv_stashsv(TQ_stack_base[ax], 0);
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSViv(stash ? (IV)HvMROMETA(stash)->pkg_gen : 0)));
}

namespace {

// The full name of the method that called the language-level wrapper
// (next::method and friends): the second named sub frame from the top,
// across run levels, skipping the debugger's sub and anonymous subs.
// Returns a mortal string.  Dies outside method context.
SV *enclosing_method(void)
{
    const stackinfo *si = TQ_curstackinfo;
    I32 ix = si->si_cxix;
    CV *const dbcv = TQ_DBsub && GvGP(TQ_DBsub) ? GvCV(TQ_DBsub) : NULL;
    SV *fullname = NULL;
    for (int search = 0; search < 2; search++) {
        for (;;) {
            ix = dopoptosub_at(si->si_cxstack, ix);
            while (ix < 0) {
                if (si->si_type == TARQSI_MAIN || !si->si_prev)
                    Tarq_croak("next::method/next::can/maybe::next::method must be used in method context");
                si = si->si_prev;
                ix = dopoptosub_at(si->si_cxstack, si->si_cxix);
            }
            CV *const sub = si->si_cxstack[ix].u.sub.cv;
            GV *const gv = sub ? CvGV(sub) : NULL;
            if ((dbcv && sub == dbcv) || !gv || SvTYPE(gv) != SVt_PVGV) {
                ix--;
                continue;
            }
            fullname = Tarq_sv_newmortal();
            Tarq_gv_efullname4(fullname, gv, NULL, true);
            if (!SvPOK(fullname) || !memchr(SvPVX(fullname), ':', SvCUR(fullname)))
                Tarq_croak("next::method/next::can/maybe::next::method cannot find enclosing method");
            const char *const colon = strrchr(SvPVX(fullname), ':');
            if (strcmp(colon + 1, "__ANON__") == 0) {
                ix--;
                continue;
            }
            ix--;
            break;
        }
    }
    return fullname;
}

} // namespace

// mro::_nextcan(self, throw): a reference to the method that follows the
// calling method in self's C3 order; with throw, dies when there is none,
// else returns nothing.
static void XS_mro__nextcan(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, NULL, &items);
    Tarq_xs_hold_args(ax, items);
    if (items != 2)
        Tarq_croak_xs_usage(cv, "self, throw_nomethod");
    SV *const self = TQ_stack_base[ax];
    const IV throw_nomethod = SvIV(TQ_stack_base[ax + 1]);

    HV *stash;
    if (SvROK(self) && SvOBJECT(SvRV(self)))
        stash = SvSTASH(SvRV(self));
    else
        stash = Tarq_gv_stashsv(self, GV_ADD);
    if (!stash || !HvNAME_HEK(stash))
        Tarq_croak("Can't use anonymous symbol table for method lookup");
    const char *const classname = HvNAME_get(stash);

    SV *const fullname = enclosing_method();
    const char *const full = SvPVX(fullname);
    const char *const method = strrchr(full, ':') + 1;
    const STRLEN methlen = strlen(method);

    struct mro_meta *const meta = HvMROMETA(stash);
    HV *cache = meta->mro_nextmethod;
    if (!cache) {
        cache = meta->mro_nextmethod = (HV *)Tarq_newSV_type(SVt_PVHV);
    } else if (HE *const he = Tarq_hv_fetch_ent(cache, fullname, 0, 0)) {
        SV *const val = HeVAL(he);
        if (val == &TQ_sv_undef) {
            if (throw_nomethod)
                Tarq_croak("No next::method '%s' found for %s", method, classname);
            TQ_stack_sp = TQ_stack_base + ax - 1;
            return;
        }
        Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newRV(val)));
        return;
    }

    // The enclosing class: the full name less "::" and the method.
    SV *const enclosing = Tarq_sv_2mortal(Tarq_newSVpvn(full, (STRLEN)(method - full) - 2));
    AV *const lin = mro_get_linear_isa_c3(stash, 0);
    SSize_t i = 0;
    const SSize_t n = AvFILLp(lin) + 1;
    while (i < n && !Tarq_sv_eq(AvARRAY(lin)[i], enclosing))
        i++;
    for (i++; i < n; i++) {
        SV *const name = AvARRAY(lin)[i];
        HV *const cstash = Tarq_gv_stashsv(name, 0);
        if (!cstash) {
            if (ckWARN(WARN_CATEGORY))
                Tarq_warner(packWARN(WARN_CATEGORY), "Can't locate package %-p for @%s::ISA", (void *)name,
                            classname);
            continue;
        }
        SV **const gvp = Tarq_hv_fetch(cstash, method, (I32)methlen, 0);
        if (!gvp)
            continue;
        GV *const gv = (GV *)*gvp;
        if (SvTYPE(gv) != SVt_PVGV)
            Tarq_gv_init(gv, cstash, method, methlen, 1);
        CV *const found = GvCV(gv);
        if (found && !GvCVGEN(gv)) {
            (void)Tarq_hv_store_ent(cache, fullname, SvREFCNT_inc_simple_NN((SV *)found), 0);
            Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newRV((SV *)found)));
            return;
        }
    }
    (void)Tarq_hv_store_ent(cache, fullname, &TQ_sv_undef, 0);
    if (throw_nomethod)
        Tarq_croak("No next::method '%s' found for %s", method, classname);
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

TQ_API void boot_mro(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.02", 4);
    Tarq_newXS_flags("mro::get_linear_isa", XS_mro_get_linear_isa, "mro.c", "$;$", 0);
    Tarq_newXS_flags("mro::set_mro", XS_mro_set_mro, "mro.c", "$$", 0);
    Tarq_newXS_flags("mro::get_mro", XS_mro_get_mro, "mro.c", "$", 0);
    Tarq_newXS_flags("mro::get_isarev", XS_mro_get_isarev, "mro.c", "$", 0);
    Tarq_newXS_flags("mro::is_universal", XS_mro_is_universal, "mro.c", "$", 0);
    Tarq_newXS_flags("mro::invalidate_all_method_caches", XS_mro_invalidate_all_method_caches, "mro.c", "", 0);
    Tarq_newXS_flags("mro::get_pkg_gen", XS_mro_get_pkg_gen, "mro.c", "$", 0);
    Tarq_newXS("mro::_nextcan", XS_mro__nextcan, "mro.c");
    Tarq_mro_register(&c3_alg);
    Tarq_xs_boot_end(ax);
}
