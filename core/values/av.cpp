/* Arrays.
 *
 * An array is a block of value pointers with a window on it: AvALLOC is
 * the start of the block, AvARRAY the first element, AvMAX the highest
 * index with a slot counted from AvARRAY and AvFILLp the last element.
 * shift only advances AvARRAY, leaving spare front slots; unshift reuses
 * them first and otherwise keeps as many spare front slots as the array
 * had elements, so that neither operation moves the elements every time.
 * Growth reclaims the front slots, then grows the block by a fifth beyond
 * the requested index, rounding it to a power of two less the allocator's
 * header.
 *
 * In an owning array every slot that holds no element (above AvFILLp and
 * in front of AvARRAY) holds TQ_sv_undef, which also stands for a missing
 * element.  Elements are always replaced in their slot before the old
 * value loses its reference, so destructors that look at the array see it
 * consistent.
 *
 * A tied array ('P' magic) and the match-offset arrays ('D' magic) hand
 * out element proxies: a mortal whose element magic fetches and stores
 * through the tie.  The operations that act on the whole array call the
 * tie object's methods directly (S_tie_method). */
#include "tarq/tarq.h"

#include "pending.h"
#include "sv_internal.h"

/* The allocator's header, kept free in each power-of-two block. */
static constexpr size_t S_malloc_header = 16;

/* The most slots an element block may have: its byte size and the
 * power of two above it must both fit a size_t (the power of two is at
 * most 2^63 here). */
static constexpr SSize_t S_max_slots =
    (SSize_t)((((size_t)SSize_t_MAX + 1) - S_malloc_header) / sizeof(SV *));

[[noreturn]] static void S_croak_no_modify(void)
{
    Tarq_croak("%s", TQ_no_modify);
}

/* The array's tie magic, or NULL. */
static inline MAGIC *S_tied(AV *av)
{
    return SvRMAGICAL(av) ? Tarq_mg_find((SV *)av, 'P') : nullptr;
}

/* The invocant of a tie method: the magic's object, or a new mortal
 * reference to the array itself. */
static SV *S_tie_object(AV *av, MAGIC *mg)
{
    return mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV((SV *)av));
}

/* Whether the tie object's class asks for negative indices unchanged (a
 * true package scalar $NEGATIVE_INDICES). */
static bool S_tie_negative_indices(AV *av, MAGIC *mg)
{
    SV *obj = S_tie_object(av, mg);
    if (!SvROK(obj))
        return false;
    SV *referent = SvRV(obj);
    if (!SvOBJECT(referent) || !SvSTASH(referent))
        return false;
    SV **gvp = (SV **)Tarq_hv_common_key_len(SvSTASH(referent), "NEGATIVE_INDICES", 16,
                                             HV_FETCH_JUST_SV, nullptr, 0);
    if (!gvp || !*gvp || SvTYPE(*gvp) != SVt_PVGV)
        return false;
    SV *flag = GvSV((GV *)*gvp);
    return flag && SvTRUE(flag);
}

/* Adjusts a negative key of a tied ('P') or match-offset ('D') array by
 * its magic size, unless the tie class takes negative indices itself.
 * False when the key stays negative. */
static bool S_magic_key(AV *av, MAGIC *tied, SSize_t &key)
{
    if (key >= 0 || (tied && S_tie_negative_indices(av, tied)))
        return true;
    key += Tarq_mg_size((SV *)av) + 1;
    return key >= 0;
}

AV *Tarq_newAV(void)
{
    return newAV();
}

/* Adjusts a negative key by the last index + 1.  False when it stays
 * negative. */
static inline bool S_plain_key(AV *av, SSize_t &key)
{
    if (key >= 0)
        return true;
    key += AvFILL(av) + 1;
    return key >= 0;
}

/* Calls method on the tie object of av on a run level of its own, with
 * nargs copies of arg after the object.  raise_floor: the call's
 * temporaries are freed afterwards.  With G_DISCARD returns NULL;
 * otherwise a new copy of the value returned, or NULL when none was.
 * May die (the method may). */
static SV *S_tie_method(AV *av, MAGIC *mg, const char *method, I32 flags, SSize_t nargs, SV *arg,
                        bool raise_floor)
{
    SV *obj = S_tie_object(av, mg);
    SV *result = nullptr;
    if (nargs >= SSize_t_MAX / (SSize_t)sizeof(SV *))
        Tarq_croak("%s", "Out of memory during array extend");
    ENTER;
    if (raise_floor)
        SAVETMPS;
    Tarq_push_stackinfo(TARQSI_MAGIC);
    dSP;
    PUSHMARK(SP);
    EXTEND(SP, nargs + 1);
    PUSHs(obj);
    for (SSize_t i = 0; i < nargs; i++)
        PUSHs(arg);
    PUTBACK;
    I32 count = Tarq_call_method(method, flags);
    if (!(flags & G_DISCARD)) {
        SPAGAIN;
        if (count > 0)
            result = Tarq_newSVsv(POPs);
        PUTBACK;
    }
    Tarq_pop_stackinfo();
    if (raise_floor)
        FREETMPS;
    LEAVE;
    return result;
}

/* Sets slots [from, to] to TQ_sv_undef. */
static inline void S_undef_slots(SV **ary, SSize_t from, SSize_t to)
{
    for (SSize_t i = from; i <= to; i++)
        ary[i] = &TQ_sv_undef;
}

/* Releases the elements of an owning array from index top down to 0.
 * Each slot gets TQ_sv_undef before its value loses its reference; the
 * block is re-read after every release because a destructor may have
 * changed the array. */
static void S_release_elements(AV *av, SSize_t top)
{
    for (SSize_t idx = top; idx >= 0; idx--) {
        SV **ary = AvARRAY(av);
        if (!ary || idx > AvMAX(av))
            break;
        SV *sv = ary[idx];
        ary[idx] = &TQ_sv_undef;
        if (sv && Tarq_sv_free_plain(sv))
            continue;
        SvREFCNT_dec(sv);
    }
}

void Tarq_av_extend(AV *av, SSize_t key)
{
    MAGIC *mg = S_tied(av);
    if (mg) {
        SV *arg = Tarq_sv_2mortal(Tarq_newSViv(key < IV_MAX ? (IV)key + 1 : IV_MAX));
        S_tie_method(av, mg, "EXTEND", G_SCALAR | G_DISCARD, 1, arg, true);
        return;
    }
    if (key <= AvMAX(av))
        return;

    SV **alloc = AvALLOC(av);
    SSize_t newmax;
    SSize_t growth;
    if (alloc && alloc != AvARRAY(av)) {
        /* Reclaim the spare front slots first. */
        SSize_t front = AvARRAY(av) - alloc;
        Move(AvARRAY(av), alloc, AvFILLp(av) + 1, SV *);
        AvMAX(av) += front;
        AvARRAY_set(av, alloc);
        if (AvREAL(av))
            S_undef_slots(alloc, AvFILLp(av) + 1, AvFILLp(av) + front);
        if (key <= AvMAX(av) - 10)
            return;
        growth = AvMAX(av);
    } else if (alloc) {
        growth = AvMAX(av) / 5;
    } else {
        /* The first block: exactly the slots asked for, at least four. */
        newmax = key < 3 ? 3 : key;
        if (newmax >= S_max_slots)
            Tarq_croak("%s", "Out of memory during array extend");
        Newx(alloc, newmax + 1, SV *);
        alloc[0] = &TQ_sv_undef;
        if (AvREAL(av))
            S_undef_slots(alloc, 1, newmax);
        AvALLOC(av) = alloc;
        AvARRAY_set(av, alloc);
        AvMAX(av) = newmax;
        return;
    }

    /* Grow to key + growth, in a block whose size plus the allocator's
     * header is a power of two. */
    if (key >= S_max_slots - 1 - growth)
        Tarq_croak("%s", "Out of memory during array extend");
    newmax = key + growth;
    size_t bytes = (size_t)(newmax + 1) * sizeof(SV *);
    size_t block = 16;
    while (block - S_malloc_header < bytes)
        block <<= 1;
    newmax = (SSize_t)((block - S_malloc_header) / sizeof(SV *)) - 1;

    SV **ary;
    Newx(ary, newmax + 1, SV *);
    SSize_t oldmax = AvMAX(av);
    Copy(alloc, ary, oldmax + 1, SV *);
    if (oldmax > 64)
        Tarq_offer_nice_chunk(alloc, (size_t)(oldmax + 1) * sizeof(SV *));
    else
        Safefree(alloc);
    if (av == TQ_curstack) {
        /* The argument stack moved: keep its pointers on it. */
        SSize_t depth = TQ_stack_sp - TQ_stack_base;
        TQ_stack_base = ary;
        TQ_stack_sp = ary + depth;
        TQ_stack_max = ary + newmax;
    }
    if (AvREAL(av))
        S_undef_slots(ary, oldmax + 1, newmax);
    AvALLOC(av) = ary;
    AvARRAY_set(av, ary);
    AvMAX(av) = newmax;
}

SV **Tarq_av_fetch(AV *av, SSize_t key, I32 lval)
{
    if (SvRMAGICAL(av)) {
        MAGIC *const mg = Tarq_av_elem_magic(av);
        if (mg) {
            MAGIC *const tied = mg->mg_type == 'P' ? mg : Tarq_mg_find((SV *)av, 'P');
            if (!S_magic_key(av, tied, key))
                return nullptr;
            /* The proxy: its element magic fetches through the tie when
             * its get magic runs.  The slot returned is the proxy's own
             * target field, which points at the proxy. */
            SV *sv = Tarq_sv_newmortal();
            Tarq_sv_upgrade(sv, SVt_PVLV);
            Tarq_mg_copy((SV *)av, sv, nullptr, (I32)key);
            LvTYPE(sv) = 't';
            LvTARG(sv) = sv;
            return &LvTARG(sv);
        }
    }
    if (!S_plain_key(av, key))
        return nullptr;
    if (key > AvFILLp(av))
        return lval ? Tarq_av_store(av, key, Tarq_newSV(0)) : nullptr;
    SV **slot = &AvARRAY(av)[key];
    if (AvREIFY(av) && (!*slot || SvIS_FREED(*slot)))
        *slot = &TQ_sv_undef;
    if (*slot == &TQ_sv_undef)
        return lval ? Tarq_av_store(av, key, Tarq_newSV(0)) : nullptr;
    return slot;
}

SV **Tarq_av_store(AV *av, SSize_t key, SV *val)
{
    if (!val)
        val = &TQ_sv_undef;
    MAGIC *tied = S_tied(av);
    if (tied) {
        if (!S_magic_key(av, tied, key))
            return nullptr;
        /* The value's new element magic stores it through the tie. */
        if (val != &TQ_sv_undef)
            Tarq_mg_copy((SV *)av, val, nullptr, (I32)key);
        return nullptr;
    }
    if (!S_plain_key(av, key))
        return nullptr;
    if (SvREADONLY(av) && key >= AvFILL(av))
        S_croak_no_modify();
    if (!AvREAL(av) && AvREIFY(av))
        Tarq_av_reify(av);
    if (key > AvMAX(av))
        Tarq_av_extend(av, key);

    SV **ary = AvARRAY(av);
    SV *old = nullptr;
    if (AvFILLp(av) < key) {
        if (!AvREAL(av) && av == TQ_curstack && key > TQ_stack_sp - TQ_stack_base)
            TQ_stack_sp = TQ_stack_base + key;
        S_undef_slots(ary, AvFILLp(av) + 1, key);
        AvFILLp(av) = key;
    } else if (AvREAL(av)) {
        old = ary[key];
    }
    ary[key] = val;
    SvREFCNT_dec(old);

    if (SvSMAGICAL(av)) {
        /* Elements of a magical array carry the element form of its
         * first magic (an @ISA element gets 'i'). */
        MAGIC *mg = SvMAGIC(av);
        if (val != &TQ_sv_undef) {
            int how = mg->mg_type;
            if (how >= 'A' && how <= 'Z')
                how += 'a' - 'A';
            Tarq_sv_magic(val, (SV *)av, how, nullptr, (I32)key);
        }
        if (TQ_delaymagic && mg->mg_type == 'I')
            TQ_delaymagic |= DM_ARRAY_ISA;
        else
            Tarq_mg_set((SV *)av);
    }
    return &AvARRAY(av)[key];
}

void Tarq_av_reify(AV *av)
{
    if (AvREAL(av))
        return;
    SV **ary = AvARRAY(av);
    if (ary) {
        S_undef_slots(ary, AvFILLp(av) + 1, AvMAX(av));
        for (SSize_t key = AvFILLp(av); key >= 0; key--) {
            SV *sv = ary[key];
            /* A slot left pointing at a freed value counts as empty. */
            if (!sv || SvIS_FREED(sv))
                ary[key] = &TQ_sv_undef;
            else if (sv != &TQ_sv_undef)
                SvREFCNT_inc_simple_void_NN(sv);
        }
        S_undef_slots(AvALLOC(av), 0, (ary - AvALLOC(av)) - 1);
    }
    AvREIFY_off(av);
    AvREAL_on(av);
}

AV *Tarq_av_make(SSize_t size, SV **strp)
{
    AV *av = newAV();
    if (size > 0) {
        SV **ary;
        Newx(ary, size, SV *);
        /* Slots are filled before the copies, so that a die while
         * copying leaves a consistent array behind. */
        S_undef_slots(ary, 0, size - 1);
        AvALLOC(av) = ary;
        AvARRAY_set(av, ary);
        AvMAX(av) = size - 1;
        for (SSize_t i = 0; i < size; i++) {
            SV *sv = Tarq_newSV(0);
            ary[i] = sv;
            AvFILLp(av) = i;
            Tarq_sv_setsv_flags(sv, strp[i], SV_GMAGIC | SV_NOSTEAL);
        }
    }
    return av;
}

void Tarq_av_clear(AV *av)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    if (SvRMAGICAL(av)) {
        if (TQ_delaymagic && SvMAGIC(av) && SvMAGIC(av)->mg_type == 'I')
            TQ_delaymagic |= DM_ARRAY_ISA;
        else
            Tarq_mg_clear((SV *)av);
    }
    if (AvMAX(av) < 0)
        return;
    if (AvREAL(av))
        S_release_elements(av, AvFILLp(av));
    if (AvARRAY(av)) {
        SSize_t front = AvARRAY(av) - AvALLOC(av);
        if (front) {
            AvMAX(av) += front;
            AvARRAY_set(av, AvALLOC(av));
        }
    }
    AvFILLp(av) = -1;
}

void Tarq_av_undef(AV *av)
{
    if (S_tied(av))
        Tarq_av_fill(av, -1);
    if (AvREAL(av))
        S_release_elements(av, AvFILLp(av));
    Safefree(AvALLOC(av));
    AvALLOC(av) = nullptr;
    AvARRAY_set(av, nullptr);
    AvFILLp(av) = -1;
    AvMAX(av) = -1;
    if (SvRMAGICAL(av))
        Tarq_mg_clear((SV *)av);
}

void Tarq_av_push(AV *av, SV *val)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    MAGIC *mg = S_tied(av);
    if (mg) {
        /* PUSH copies the value; the reference handed to us goes with
         * the temporaries instead of leaking. */
        if (val && !SvIMMORTAL(val))
            Tarq_sv_2mortal(val);
        S_tie_method(av, mg, "PUSH", G_SCALAR | G_DISCARD, 1, val ? val : &TQ_sv_undef, false);
        return;
    }
    Tarq_av_store(av, AvFILLp(av) + 1, val);
}

SV *Tarq_av_pop(AV *av)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    MAGIC *mg = S_tied(av);
    if (mg) {
        SV *sv = S_tie_method(av, mg, "POP", G_SCALAR, 0, nullptr, false);
        return sv ? sv : &TQ_sv_undef;
    }
    if (AvFILL(av) < 0 || AvFILLp(av) < 0)
        return &TQ_sv_undef;
    SV **slot = &AvARRAY(av)[AvFILLp(av)];
    SV *sv = *slot;
    *slot = &TQ_sv_undef;
    AvFILLp(av)--;
    if (SvSMAGICAL(av))
        Tarq_mg_set((SV *)av);
    return sv ? sv : &TQ_sv_undef;
}

SV *Tarq_av_shift(AV *av)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    MAGIC *mg = S_tied(av);
    if (mg) {
        SV *sv = S_tie_method(av, mg, "SHIFT", G_SCALAR, 0, nullptr, false);
        return sv ? sv : &TQ_sv_undef;
    }
    if (AvFILL(av) < 0 || AvFILLp(av) < 0)
        return &TQ_sv_undef;
    SV **ary = AvARRAY(av);
    SV *sv = ary[0];
    if (AvREAL(av))
        ary[0] = &TQ_sv_undef;
    AvARRAY_set(av, ary + 1);
    AvMAX(av)--;
    AvFILLp(av)--;
    if (SvSMAGICAL(av))
        Tarq_mg_set((SV *)av);
    return sv ? sv : &TQ_sv_undef;
}

void Tarq_av_unshift(AV *av, SSize_t num)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    MAGIC *mg = S_tied(av);
    if (mg) {
        S_tie_method(av, mg, "UNSHIFT", G_SCALAR | G_DISCARD, num > 0 ? num : 0, &TQ_sv_undef,
                     false);
        return;
    }
    if (num <= 0)
        return;
    if (!AvREAL(av) && AvREIFY(av))
        Tarq_av_reify(av);

    /* Spare front slots first. */
    SSize_t front = AvARRAY(av) - AvALLOC(av);
    if (front) {
        if (front > num)
            front = num;
        num -= front;
        AvARRAY_set(av, AvARRAY(av) - front);
        AvMAX(av) += front;
        AvFILLp(av) += front;
        S_undef_slots(AvARRAY(av), 0, front - 1);
    }
    if (num) {
        /* Move the elements up, leaving as many spare front slots as
         * there were elements, for the next unshift. */
        SSize_t oldfill = AvFILLp(av);
        SSize_t slide = oldfill > 0 ? oldfill : 0;
        if (num > SSize_t_MAX - slide || num + slide > SSize_t_MAX - (oldfill + 1))
            Tarq_croak_memory_wrap();
        SSize_t total = num + slide;
        Tarq_av_extend(av, oldfill + total);
        SV **ary = AvARRAY(av);
        AvFILLp(av) += total;
        Move(ary, ary + total, oldfill + 1, SV *);
        S_undef_slots(ary, 0, total - 1);
        AvARRAY_set(av, ary + slide);
        AvMAX(av) -= slide;
        AvFILLp(av) -= slide;
    }
}

void Tarq_av_create_and_push(AV **avp, SV *val)
{
    if (!*avp)
        *avp = newAV();
    Tarq_av_push(*avp, val);
}

SV **Tarq_av_create_and_unshift_one(AV **avp, SV *val)
{
    if (!*avp)
        *avp = newAV();
    Tarq_av_unshift(*avp, 1);
    return Tarq_av_store(*avp, 0, val);
}

SSize_t Tarq_av_len(AV *av)
{
    return AvFILL(av);
}

void Tarq_av_fill(AV *av, SSize_t fill)
{
    if (fill < 0)
        fill = -1;
    MAGIC *mg = S_tied(av);
    if (mg) {
        SV *arg = Tarq_sv_2mortal(Tarq_newSViv((IV)fill + 1));
        S_tie_method(av, mg, "STORESIZE", G_SCALAR | G_DISCARD, 1, arg, true);
        return;
    }
    if (SvREADONLY(av) && fill != AvFILLp(av))
        S_croak_no_modify();
    if (fill > AvMAX(av)) {
        Tarq_av_store(av, fill, &TQ_sv_undef);
        return;
    }
    if (AvREAL(av)) {
        /* One element at a time, re-reading the block: destructors run. */
        while (AvFILLp(av) > fill) {
            SV **slot = &AvARRAY(av)[AvFILLp(av)];
            SV *sv = *slot;
            *slot = &TQ_sv_undef;
            AvFILLp(av)--;
            SvREFCNT_dec(sv);
        }
    } else if (AvFILLp(av) < fill) {
        S_undef_slots(AvARRAY(av), AvFILLp(av) + 1, fill);
    }
    /* A destructor may have freed the block meanwhile. */
    AvFILLp(av) = fill <= AvMAX(av) ? fill : AvMAX(av);
    if (SvSMAGICAL(av))
        Tarq_mg_set((SV *)av);
}

SV *Tarq_av_delete(AV *av, SSize_t key, I32 flags)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    if (SvRMAGICAL(av)) {
        MAGIC *tied = Tarq_mg_find((SV *)av, 'P');
        if (tied || Tarq_mg_find((SV *)av, 'D')) {
            if (!S_magic_key(av, tied, key))
                return nullptr;
            SV **svp = Tarq_av_fetch(av, key, 1);
            if (!svp)
                return nullptr;
            /* Clearing the proxy runs the tie's DELETE; its answer is
             * left in the proxy. */
            SV *sv = *svp;
            Tarq_mg_clear(sv);
            if (Tarq_mg_find(sv, 'p')) {
                Tarq_sv_unmagic(sv, 'p');
                return sv;
            }
            return nullptr;
        }
    }
    if (!S_plain_key(av, key) || key > AvFILLp(av))
        return nullptr;
    if (!AvREAL(av) && AvREIFY(av))
        Tarq_av_reify(av);

    SV **ary = AvARRAY(av);
    SV *sv = ary[key];
    ary[key] = &TQ_sv_undef;
    if (key == AvFILLp(av)) {
        /* Deleted elements at the end no longer count. */
        do {
            AvFILLp(av)--;
        } while (AvFILLp(av) >= 0 && ary[AvFILLp(av)] == &TQ_sv_undef);
    }
    if (SvSMAGICAL(av))
        Tarq_mg_set((SV *)av);
    if (!sv || sv == &TQ_sv_undef)
        return (flags & G_DISCARD) ? nullptr : sv;
    if (flags & G_DISCARD) {
        /* Only an owning array holds a reference to give up. */
        if (AvREAL(av))
            SvREFCNT_dec(sv);
        return nullptr;
    }
    return AvREAL(av) ? Tarq_sv_2mortal(sv) : sv;
}

bool Tarq_av_exists(AV *av, SSize_t key)
{
    if (SvRMAGICAL(av)) {
        MAGIC *tied = Tarq_mg_find((SV *)av, 'P');
        if (tied || Tarq_mg_find((SV *)av, 'D')) {
            if (!S_magic_key(av, tied, key))
                return false;
            SV *sv = Tarq_sv_newmortal();
            Tarq_mg_copy((SV *)av, sv, nullptr, (I32)key);
            MAGIC *mg = Tarq_mg_find(sv, 'p');
            if (mg) {
                Tarq_magic_existspack(sv, mg);
                return SvTRUE_nomg(sv);
            }
        }
    }
    if (!S_plain_key(av, key))
        return false;
    if (key > AvFILLp(av))
        return false;
    SV *sv = AvARRAY(av)[key];
    return sv && sv != &TQ_sv_undef;
}

/* The array's '@' magic, attached on first use. */
static MAGIC *S_get_aux_mg(AV *av)
{
    MAGIC *mg = Tarq_mg_find((SV *)av, '@');
    if (!mg) {
        mg = Tarq_sv_magicext((SV *)av, nullptr, '@', &TQ_vtbl_arylen_p, nullptr, 0);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    return mg;
}

SV **Tarq_av_arylen_p(AV *av)
{
    return &S_get_aux_mg(av)->mg_obj;
}

I32 *Tarq_av_iter_p(AV *av)
{
    return &S_get_aux_mg(av)->mg_len;
}
