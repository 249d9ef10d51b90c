/* Magic and weak references.
 *
 * A value of kind PVMG or richer may carry a chain of MAGIC records, newest
 * first; each record names a type letter and a table of callbacks.  This
 * file attaches and removes records (the standard attach picks the table
 * for the letter and refuses duplicates), dispatches the get, set, len,
 * clear, copy, local and free events along the chain, and keeps the
 * back-reference lists of weak references.
 *
 * While callbacks run, the value's magic flags and read-only bit are off
 * (so a callback reading or writing the value does not recurse); a
 * MagicState record on the save stack remembers them, and a destructor
 * entry next to it puts them back even when a callback dies.  A restore
 * that finds nothing pushed after its entry pops both at once.
 *
 * The signal tables and the %SIG handlers are in signals.cpp (runtime/); the @ISA,
 * overloading and tie handlers in mg_tie.cpp. */
#include "tarq/tarq.h"

/* Interpreter state the set callbacks read. */
U16 TQ_delaymagic = 0;

/* The statement hint bit of `use bytes`. */
static constexpr U32 S_HINT_BYTES = 0x08;
/* From a public valid flag to its private one. */
static constexpr int S_PRIVSHIFT = 4;

/* ---- the tables ---------------------------------------------------------- */

MagicVtbl TQ_vtbl_sv = {Tarq_magic_get, Tarq_magic_set, Tarq_magic_len, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_env = {nullptr, Tarq_magic_set_all_env, nullptr, Tarq_magic_clear_all_env,
                         nullptr, nullptr,                nullptr, nullptr};
MagicVtbl TQ_vtbl_envelem = {nullptr, Tarq_magic_setenv, nullptr, Tarq_magic_clearenv,
                             nullptr, nullptr,           nullptr, nullptr};
MagicVtbl TQ_vtbl_sig = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_sigelem = {Tarq_magic_getsig, Tarq_magic_setsig, nullptr, Tarq_magic_clearsig,
                             nullptr,           nullptr,           nullptr, nullptr};
MagicVtbl TQ_vtbl_pack = {nullptr, nullptr, Tarq_magic_sizepack, Tarq_magic_wipepack,
                          nullptr, nullptr, nullptr,             nullptr};
MagicVtbl TQ_vtbl_packelem = {Tarq_magic_getpack, Tarq_magic_setpack, nullptr, Tarq_magic_clearpack,
                              nullptr,            nullptr,            nullptr, nullptr};
MagicVtbl TQ_vtbl_dbline = {nullptr, Tarq_magic_setdbline, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_isa = {nullptr, Tarq_magic_setisa, nullptr, Tarq_magic_clearisa,
                         nullptr, nullptr,           nullptr, nullptr};
MagicVtbl TQ_vtbl_isaelem = {nullptr, Tarq_magic_setisa, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_arylen = {Tarq_magic_getarylen, Tarq_magic_setarylen, nullptr, nullptr,
                            nullptr,              nullptr,              nullptr, nullptr};
MagicVtbl TQ_vtbl_arylen_p = {nullptr, nullptr, nullptr, nullptr, Tarq_magic_freearylen_p, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_mglob = {nullptr, Tarq_magic_setmglob, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_nkeys = {Tarq_magic_getnkeys, Tarq_magic_setnkeys, nullptr, nullptr,
                           nullptr,             nullptr,             nullptr, nullptr};
MagicVtbl TQ_vtbl_taint = {Tarq_magic_gettaint, Tarq_magic_settaint, nullptr, nullptr,
                           nullptr,             nullptr,             nullptr, nullptr};
MagicVtbl TQ_vtbl_substr = {Tarq_magic_getsubstr, Tarq_magic_setsubstr, nullptr, nullptr,
                            nullptr,              nullptr,              nullptr, nullptr};
MagicVtbl TQ_vtbl_vec = {Tarq_magic_getvec, Tarq_magic_setvec, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_pos = {Tarq_magic_getpos, Tarq_magic_setpos, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_bm = {nullptr, Tarq_magic_setregexp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_fm = {nullptr, Tarq_magic_setregexp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_uvar = {Tarq_magic_getuvar, Tarq_magic_setuvar, nullptr, nullptr,
                          nullptr,            nullptr,            nullptr, nullptr};
MagicVtbl TQ_vtbl_defelem = {Tarq_magic_getdefelem, Tarq_magic_setdefelem, nullptr, nullptr,
                             nullptr,               nullptr,               nullptr, nullptr};
MagicVtbl TQ_vtbl_regexp = {nullptr, Tarq_magic_setregexp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_regdata = {nullptr, nullptr, Tarq_magic_regdata_cnt, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_regdatum = {Tarq_magic_regdatum_get, Tarq_magic_regdatum_set, nullptr, nullptr,
                              nullptr,                 nullptr,                 nullptr, nullptr};
MagicVtbl TQ_vtbl_amagic = {nullptr, Tarq_magic_setamagic, nullptr, nullptr,
                            Tarq_magic_setamagic, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_amagicelem = {nullptr, Tarq_magic_setamagic, nullptr, nullptr,
                                Tarq_magic_setamagic, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_backref = {nullptr, nullptr, nullptr, nullptr, Tarq_magic_killbackrefs, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_ovrld = {nullptr, nullptr, nullptr, nullptr, Tarq_magic_freeovrld, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_utf8 = {nullptr, Tarq_magic_setutf8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_collxfrm = {nullptr, Tarq_magic_setcollxfrm, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MagicVtbl TQ_vtbl_hintselem = {nullptr, Tarq_magic_sethint, nullptr, Tarq_magic_clearhint,
                               nullptr, nullptr,            nullptr, nullptr};
MagicVtbl TQ_vtbl_hints = {nullptr, nullptr, nullptr, Tarq_magic_clearhints, nullptr, nullptr, nullptr, nullptr};

/* The numbering extensions use; 11 has no table. */
static MagicVtbl *const S_numbered_vtbls[] = {
    &TQ_vtbl_sv,      &TQ_vtbl_env,       &TQ_vtbl_envelem, &TQ_vtbl_sig,      &TQ_vtbl_sigelem,
    &TQ_vtbl_pack,    &TQ_vtbl_packelem,  &TQ_vtbl_dbline,  &TQ_vtbl_isa,      &TQ_vtbl_isaelem,
    &TQ_vtbl_arylen,  nullptr,            &TQ_vtbl_mglob,   &TQ_vtbl_nkeys,    &TQ_vtbl_taint,
    &TQ_vtbl_substr,  &TQ_vtbl_vec,       &TQ_vtbl_pos,     &TQ_vtbl_bm,       &TQ_vtbl_fm,
    &TQ_vtbl_uvar,    &TQ_vtbl_defelem,   &TQ_vtbl_regexp,  &TQ_vtbl_collxfrm, &TQ_vtbl_amagic,
    &TQ_vtbl_amagicelem, &TQ_vtbl_regdata, &TQ_vtbl_regdatum, &TQ_vtbl_backref, &TQ_vtbl_utf8,
};

MagicVtbl *Tarq_get_vtbl(int vtbl_id)
{
    if (vtbl_id < 0 || (size_t)vtbl_id >= sizeof S_numbered_vtbls / sizeof S_numbered_vtbls[0])
        return nullptr;
    return S_numbered_vtbls[vtbl_id];
}

/* The table the standard attach gives a letter; *known is false for a
 * letter it refuses.  Letters with no callbacks give NULL. */
static const MagicVtbl *S_vtbl_for(int how, bool *known)
{
    *known = true;
    switch (how) {
    case '\0': return &TQ_vtbl_sv;
    case 'A': return &TQ_vtbl_amagic;
    case 'a': return &TQ_vtbl_amagicelem;
    case 'c': return &TQ_vtbl_ovrld;
    case 'B': return &TQ_vtbl_bm;
    case 'D': return &TQ_vtbl_regdata;
    case 'd': return &TQ_vtbl_regdatum;
    case 'E': return &TQ_vtbl_env;
    case 'e': return &TQ_vtbl_envelem;
    case 'f': return &TQ_vtbl_fm;
    case 'g': return &TQ_vtbl_mglob;
    case 'I': return &TQ_vtbl_isa;
    case 'i': return &TQ_vtbl_isaelem;
    case '#': return &TQ_vtbl_arylen;
    case '.': return &TQ_vtbl_pos;
    case '<': return &TQ_vtbl_backref;
    case 'k': return &TQ_vtbl_nkeys;
    case 'l': return &TQ_vtbl_dbline;
    case 'o': return &TQ_vtbl_collxfrm;
    case 'P': return &TQ_vtbl_pack;
    case 'p':
    case 'q': return &TQ_vtbl_packelem;
    case 'r': return &TQ_vtbl_regexp;
    case 'S': return &TQ_vtbl_sig;
    case 's': return &TQ_vtbl_sigelem;
    case 't': return &TQ_vtbl_taint;
    case 'U': return &TQ_vtbl_uvar;
    case 'v': return &TQ_vtbl_vec;
    case 'w': return &TQ_vtbl_utf8;
    case 'x': return &TQ_vtbl_substr;
    case 'y': return &TQ_vtbl_defelem;
    case 'h': return &TQ_vtbl_hintselem;
    case 'H': return &TQ_vtbl_hints;
    case 'L':
    case '%':
    case ':':
    case '@':
    case 'V':
    case '~': return nullptr;
    default: *known = false; return nullptr;
    }
}

/* Whether a record is copied to a `local` replacement (and runs its set
 * callback while scope exit restores saved values). */
static bool S_is_container_magic(const MAGIC *mg)
{
    switch (mg->mg_type) {
    case '#': case '%': case '.': case ':': case '<': case '@': case 'B': case 'V': case 'f':
    case 'g': case 'k': case 'o': case 'r': case 't': case 'v': case 'w': case 'x': case 'y':
        return false;
    default:
        return true;
    }
}

/* ---- records ------------------------------------------------------------- */

/* The first record of that letter on the chain, or NULL (also for NULL or
 * a value below PVMG). */
MAGIC *Tarq_mg_find(const SV *sv, int type)
{
    if (!sv || SvTYPE(sv) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == type)
            return mg;
    return nullptr;
}

/* Recomputes the get, set and other-magic flags from the chain.  An
 * array's record of its $#array value only keeps a pointer for freeing:
 * alone it leaves the array unmarked, so that element access and copies
 * take their plain paths. */
void Tarq_mg_magical(SV *sv)
{
    SvMAGICAL_off(sv);
    MAGIC *mg = SvTYPE(sv) >= SVt_PVMG ? SvMAGIC(sv) : nullptr;
    bool marks = false;
    for (; mg; mg = mg->mg_moremagic) {
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl == &TQ_vtbl_arylen_p)
            continue;
        marks = true;
        if (!vtbl)
            continue;
        if (vtbl->svt_get && !(mg->mg_flags & MGf_GSKIP))
            SvGMAGICAL_on(sv);
        if (vtbl->svt_set)
            SvSMAGICAL_on(sv);
        if (vtbl->svt_clear)
            SvRMAGICAL_on(sv);
    }
    if (marks && !(SvFLAGS(sv) & (SVs_GMG | SVs_SMG)))
        SvRMAGICAL_on(sv);
}

/* Whether a glob's shared part holds sv in one of its slots (a record on
 * sv whose object is that glob must not count it: that would be a loop). */
static bool S_gv_holds(SV *obj, const SV *sv)
{
    if (!isGV_with_GP(obj) || !GvGP((GV *)obj))
        return false;
    const GP *gp = GvGP((GV *)obj);
    return gp->gp_sv == sv || (SV *)gp->gp_av == sv || (SV *)gp->gp_hv == sv || (SV *)gp->gp_cv == sv ||
           (SV *)gp->gp_io == sv || (SV *)gp->gp_form == sv;
}

/* Attaches a new record at the head of the chain and returns it; never
 * refuses and never looks for an existing record.  The object gains a
 * reference (MGf_REFCOUNTED) unless that would make a loop; a positive
 * name length stores a private copy of the name, HEf_SVKEY a counted key
 * value.  May die only when the weakening of a tied handle's object
 * does. */
MAGIC *Tarq_sv_magicext(SV *sv, SV *obj, int how, const MagicVtbl *vtable, const char *name, I32 namlen)
{
    if (SvTYPE(sv) < SVt_PVMG)
        Tarq_sv_upgrade(sv, SVt_PVMG);
    MAGIC *mg;
    Newxz(mg, 1, MAGIC);
    mg->mg_moremagic = SvMAGIC(sv);
    SvMAGIC_set(sv, mg);
    if (!obj || obj == sv || how == '#' || how == ':' || S_gv_holds(obj, sv)) {
        mg->mg_obj = obj;
    } else {
        mg->mg_obj = SvREFCNT_inc(obj);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    /* A handle tied to an object that refers back to the handle's glob:
     * the object's reference is made weak to break the loop. */
    if (how == 'q' && SvTYPE(sv) == SVt_PVIO && obj && SvROK(obj) && isGV_with_GP(SvRV(obj)) &&
        GvGP((GV *)SvRV(obj)) && GvIOp((GV *)SvRV(obj)) == (IO *)sv)
        Tarq_sv_rvweaken(obj);
    mg->mg_type = (char)how;
    mg->mg_len = namlen;
    if (name) {
        if (namlen > 0)
            mg->mg_ptr = Tarq_savepvn(name, (size_t)namlen);
        else if (namlen == HEf_SVKEY)
            mg->mg_ptr = (char *)SvREFCNT_inc((SV *)name);
        else
            mg->mg_ptr = (char *)name;
    }
    mg->mg_virtual = (MagicVtbl *)vtable;
    Tarq_mg_magical(sv);
    if (SvGMAGICAL(sv))
        SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK);
    return mg;
}

/* The standard attach: read-only rules, no duplicates, the letter's own
 * table.  Dies on a read-only value (most letters) and on an unknown
 * letter. */
void Tarq_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen)
{
    if (SvREADONLY(sv)) {
        const bool shared_key = (SvFLAGS(sv) & SVf_FAKE) && SvTYPE(sv) < SVt_PVMG;
        if (!shared_key && TQ_curcop != &TQ_compiling && how != 'g' && how != 'B' && how != 'f' &&
            how != '\0' && how != '<')
            Tarq_croak("%s", TQ_no_modify);
    }
    if ((SvMAGICAL(sv) || (how == 't' && SvTYPE(sv) >= SVt_PVMG))) {
        MAGIC *old = Tarq_mg_find(sv, how);
        if (old) {
            if (how == 't') {
                old->mg_len |= 1;
                SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK);
            }
            return;
        }
    }
    bool known = false;
    const MagicVtbl *vtable = (how >= 0 && how <= 126) ? S_vtbl_for(how, &known) : nullptr;
    if (!known)
        Tarq_croak("Don't know how to handle magic of type \\%o", (unsigned)(how & 0xff));
    MAGIC *mg = Tarq_sv_magicext(sv, obj, how, vtable, name, namlen);
    if (how == 't')
        mg->mg_len = 1;
    else if (how == 'L' || how == '~')
        SvRMAGICAL_on(sv);
}

/* Releases what a record owns (its pointer field and counted object) and
 * the record itself; the free callback has run already.  Can die only
 * through a destructor of a released value. */
static void S_mg_release(MAGIC *mg)
{
    if (mg->mg_type != 'g' && mg->mg_ptr) {
        if (mg->mg_len > 0 || mg->mg_type == 'w' || mg->mg_type == 'o')
            Safefree(mg->mg_ptr);
        else if (mg->mg_len == HEf_SVKEY)
            SvREFCNT_dec((SV *)mg->mg_ptr);
    }
    if (mg->mg_flags & MGf_REFCOUNTED)
        SvREFCNT_dec(mg->mg_obj);
    Safefree(mg);
}

/* Removes every record of one letter (free callbacks first); returns 0.
 * With no record left the private valid flags become public again. */
int Tarq_sv_unmagic(SV *sv, int type)
{
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return 0;
    MAGIC **link = &SvMAGIC(sv);
    while (*link) {
        MAGIC *mg = *link;
        if (mg->mg_type != type) {
            link = &mg->mg_moremagic;
            continue;
        }
        *link = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_free)
            vtbl->svt_free(sv, mg);
        S_mg_release(mg);
    }
    if (SvMAGIC(sv)) {
        if (SvMAGICAL(sv))
            Tarq_mg_magical(sv);
    } else {
        SvMAGICAL_off(sv);
        SvFLAGS(sv) |= (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> S_PRIVSHIFT;
    }
    return 0;
}

/* Frees the whole chain: free callbacks, owned names, counted objects.
 * Returns 0; the value is left without magic flags. */
int Tarq_mg_free(SV *sv)
{
    MAGIC *mg = SvMAGIC(sv);
    while (mg) {
        MAGIC *const next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_free)
            vtbl->svt_free(sv, mg);
        S_mg_release(mg);
        SvMAGIC_set(sv, next);
        mg = next;
    }
    SvMAGICAL_off(sv);
    return 0;
}

/* ---- protecting a value while its callbacks run ----------------------- */

/* Lives in a save-stack allocation, addressed by its byte offset (the
 * stack may move while callbacks run). */
struct MagicState {
    SV *mgs_sv;       /* NULL once restored */
    I32 mgs_ss_ix;    /* save-stack index just after the restore entry */
    U32 mgs_flags;    /* the value's magic flags; 0: recompute */
    bool mgs_readonly;
};

#define S_MGS(ix) ((MagicState *)((char *)TQ_savestack + (ix)))

static void S_restore_magic(void *p);

/* Allocates a MagicState; returns its offset. */
static I32 S_new_state(void)
{
    return Tarq_save_alloc((I32)sizeof(MagicState), 0);
}

/* Turns sv's magic and read-only flags off for the callbacks, pushing the
 * entry that restores them.  Can die only if forcing a shared string
 * does. */
static void S_save_magic(I32 mgs_ix, SV *sv)
{
    if ((SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE))
        Tarq_sv_force_normal_flags(sv, 0);
    Tarq_save_destructor_x(S_restore_magic, (void *)(IV)mgs_ix);
    MagicState *mgs = S_MGS(mgs_ix);
    mgs->mgs_sv = sv;
    mgs->mgs_flags = SvFLAGS(sv) & SVs_MAGICAL;
    mgs->mgs_readonly = SvREADONLY(sv) != 0;
    mgs->mgs_ss_ix = TQ_savestack_ix;
    SvFLAGS(sv) &= ~(U32)(SVs_MAGICAL | SVf_READONLY);
    if (!(SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK)))
        SvFLAGS(sv) |= (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> S_PRIVSHIFT;
}

/* Puts the flags back (once; the destructor entry calling it again finds
 * the state restored) and pops the entry when nothing was pushed above
 * it.  Does not die. */
static void S_restore_magic(void *p)
{
    const I32 mgs_ix = (I32)(IV)p;
    MagicState *mgs = S_MGS(mgs_ix);
    SV *sv = mgs->mgs_sv;
    if (sv) {
        if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
            if (mgs->mgs_readonly)
                SvREADONLY_on(sv);
            if (mgs->mgs_flags)
                SvFLAGS(sv) |= mgs->mgs_flags;
            else
                Tarq_mg_magical(sv);
        }
        if (SvGMAGICAL(sv)) {
            const U32 pub = SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK);
            if (pub) {
                SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK | SVp_IOK | SVp_NOK | SVp_POK);
                SvFLAGS(sv) |= pub << S_PRIVSHIFT;
            }
        }
        mgs->mgs_sv = nullptr;
    }
    if (TQ_savestack_ix == mgs->mgs_ss_ix) {
        /* The destructor entry (3 slots), then the allocation (its size
         * slot, its type slot and its elements). */
        TQ_savestack_ix -= 3;
        const I32 elems = TQ_savestack[TQ_savestack_ix - 2].any_i32;
        TQ_savestack_ix -= 2 + elems;
    }
}

/* ---- dispatch ------------------------------------------------------------ */

/* Whether mg is still a record of sv's chain. */
static bool S_on_chain(const SV *sv, const MAGIC *mg)
{
    for (const MAGIC *m = SvMAGIC(sv); m; m = m->mg_moremagic)
        if (m == mg)
            return true;
    return false;
}

/* Runs the get callbacks, including those of records a callback adds to
 * the head of the chain while the walk runs.  Returns 0.  Can die (a
 * callback may); the value's flags are restored during unwinding. */
int Tarq_mg_get(SV *sv)
{
    const I32 mgs_ix = S_new_state();
    const bool was_temp = SvTEMP(sv) != 0;
    Tarq_sv_2mortal(SvREFCNT_inc(sv));
    if (!was_temp)
        SvTEMP_off(sv);
    S_save_magic(mgs_ix, sv);

    /* head: the chain head the walk knows; records above it are new.  A
     * pass over new records runs from newmg down to head, then the walk
     * resumes where it was; records added during a pass get a pass of
     * their own afterwards. */
    MAGIC *head = SvMAGIC(sv);
    MAGIC *mg = head;
    MAGIC *newmg = nullptr;
    MAGIC *resume = nullptr;
    bool have_new = false;
    while (mg) {
        MAGIC *const next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (!(mg->mg_flags & MGf_GSKIP) && vtbl && vtbl->svt_get) {
            vtbl->svt_get(sv, mg);
            if (!SvMAGIC(sv)) {
                S_MGS(mgs_ix)->mgs_flags = 0;
                break;
            }
            if (!S_on_chain(sv, mg)) {
                /* The callback removed its own record (a FETCH that
                 * unties): the flags come from what is left. */
                S_MGS(mgs_ix)->mgs_flags = 0;
                if (next && !S_on_chain(sv, next))
                    break;
                if (head == mg)
                    head = next;
            } else if (mg->mg_flags & MGf_GSKIP)
                S_MGS(mgs_ix)->mgs_flags = 0;
        }
        mg = next;
        if (have_new && mg == head) {
            have_new = false;
            mg = resume;
            head = newmg;
        }
        if (!have_new && SvMAGIC(sv) != head) {
            S_MGS(mgs_ix)->mgs_flags = 0;
            have_new = true;
            resume = mg;
            mg = newmg = SvMAGIC(sv);
        }
    }
    S_restore_magic((void *)(IV)mgs_ix);
    if (SvREFCNT(sv) == 1) {
        /* Only our mortal holds it: its content means nothing any more. */
        SvOK_off(sv);
    }
    return 0;
}

/* Runs the set callbacks; while scope exit restores saved values only
 * those of container magic.  Returns 0.  Can die (a callback may). */
int Tarq_mg_set(SV *sv)
{
    const I32 mgs_ix = S_new_state();
    S_save_magic(mgs_ix, sv);
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (mg->mg_flags & MGf_GSKIP) {
            mg->mg_flags &= ~MGf_GSKIP;
            S_MGS(mgs_ix)->mgs_flags = 0;
        }
        if (TQ_localizing == 2 && !S_is_container_magic(mg))
            continue;
        if (vtbl && vtbl->svt_set) {
            vtbl->svt_set(sv, mg);
            if (!S_on_chain(sv, mg)) {
                /* A STORE that untied its variable. */
                S_MGS(mgs_ix)->mgs_flags = 0;
                if (next && !S_on_chain(sv, next))
                    break;
            }
        }
    }
    S_restore_magic((void *)(IV)mgs_ix);
    return 0;
}

/* The first record with a len callback, or NULL. */
static MAGIC *S_len_record(SV *sv)
{
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_virtual && mg->mg_virtual->svt_len)
            return mg;
    return nullptr;
}

/* Runs a len callback with sv's magic saved around it.  Can die. */
static U32 S_call_len(SV *sv, MAGIC *mg)
{
    const I32 mgs_ix = S_new_state();
    S_save_magic(mgs_ix, sv);
    const U32 len = mg->mg_virtual->svt_len(sv, mg);
    S_restore_magic((void *)(IV)mgs_ix);
    return len;
}

/* The length of a magical scalar: its len callback, else its string's
 * length (in characters for UTF-8 outside `use bytes`).  Can die. */
U32 Tarq_mg_length(SV *sv)
{
    MAGIC *mg = S_len_record(sv);
    if (mg)
        return S_call_len(sv, mg);
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    if (SvUTF8(sv) && !(TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES))) {
        const U8 *p = (const U8 *)s;
        const U8 *const end = p + len;
        U32 chars = 0;
        while (p < end) {
            p += TQ_utf8skip[*p];
            chars++;
        }
        return chars;
    }
    return (U32)len;
}

/* The highest index of a magical aggregate: the first record with a len
 * callback answers (a signed 32-bit index: a tied array's FETCHSIZE - 1);
 * without one an array answers its fill.  Dies "Size magic not
 * implemented" for anything else. */
SSize_t Tarq_mg_size(SV *sv)
{
    MAGIC *mg = S_len_record(sv);
    if (mg)
        return (SSize_t)(I32)S_call_len(sv, mg);
    if (SvTYPE(sv) == SVt_PVAV)
        return AvFILLp((AV *)sv);
    Tarq_croak("Size magic not implemented");
}

/* Runs every clear callback along the chain (the successor is taken before
 * each call) with the value's magic saved.  Returns 0.  Can die. */
int Tarq_mg_clear(SV *sv)
{
    const I32 mgs_ix = S_new_state();
    S_save_magic(mgs_ix, sv);
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_clear)
            vtbl->svt_clear(sv, mg);
    }
    S_restore_magic((void *)(IV)mgs_ix);
    return 0;
}

/* Gives a new element of a magical container its element magic; returns
 * how many records it got.  Can die (a copy callback may). */
int Tarq_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen)
{
    int count = 0;
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        next = mg->mg_moremagic;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if ((mg->mg_flags & MGf_COPY) && vtbl && vtbl->svt_copy) {
            count += vtbl->svt_copy(sv, mg, nsv, key, klen);
            continue;
        }
        const char type = mg->mg_type;
        if (type >= 'A' && type <= 'Z' && type != 'U') {
            SV *obj = mg->mg_obj;
            if (type == 'P' && !obj)
                obj = Tarq_sv_2mortal(Tarq_newRV(sv));
            else if (type == 'D' && obj)
                obj = sv;
            Tarq_sv_magic(nsv, obj, type + ('a' - 'A'), key, klen);
            count++;
        }
    }
    return count;
}

/* Prepares the replacement `local` installs: container records are copied
 * (or given by their local callback), then set magic runs on it when
 * asked.  Can die (a callback may). */
void Tarq_mg_localize(SV *sv, SV *nsv, bool setmagic)
{
    if (SvTYPE(sv) < SVt_PVMG)
        return;
    MAGIC *next;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = next) {
        next = mg->mg_moremagic;
        if (!S_is_container_magic(mg))
            continue;
        const MagicVtbl *vtbl = mg->mg_virtual;
        if ((mg->mg_flags & MGf_LOCAL) && vtbl && vtbl->svt_local)
            vtbl->svt_local(nsv, mg);
        else
            Tarq_sv_magicext(nsv, mg->mg_obj, mg->mg_type, vtbl, mg->mg_ptr, mg->mg_len);
        SvFLAGS(nsv) |= SvFLAGS(sv) & SVf_READONLY;
    }
    if (SvTYPE(nsv) >= SVt_PVMG && SvMAGIC(nsv)) {
        SvFLAGS(nsv) |= SvFLAGS(sv) & SVs_MAGICAL;
        if (setmagic) {
            TQ_localizing = 1;
            if (SvSMAGICAL(nsv))
                Tarq_mg_set(nsv);
            TQ_localizing = 0;
        }
    }
}

/* ---- weak references ----------------------------------------------------- */

/* A new back-reference list: does not own its elements. */
static AV *S_new_backref_list(void)
{
    AV *av = Tarq_newAV();
    AvREAL_off(av);
    return av;
}

/* Records sv in tsv's back-reference list, making the list on first use.
 * Does not die (short of memory). */
void Tarq_sv_add_backref(SV *tsv, SV *sv)
{
    AV *av;
    if (SvTYPE(tsv) == SVt_PVHV) {
        AV **avp = Tarq_hv_backreferences_p((HV *)tsv);
        av = *avp;
        if (!av) {
            MAGIC *mg = SvMAGICAL(tsv) ? Tarq_mg_find(tsv, '<') : nullptr;
            if (mg) {
                /* A list parked in a '<' record moves to the hash's own
                 * record; the emptied record is removed without freeing. */
                av = (AV *)mg->mg_obj;
                mg->mg_virtual = nullptr;
                mg->mg_obj = nullptr;
                mg->mg_flags &= ~MGf_REFCOUNTED;
                Tarq_sv_unmagic(tsv, '<');
            } else {
                av = S_new_backref_list();
                SvREFCNT_inc_simple_void((SV *)av);
            }
            *avp = av;
        }
    } else {
        MAGIC *mg = SvMAGICAL(tsv) ? Tarq_mg_find(tsv, '<') : nullptr;
        if (mg) {
            av = (AV *)mg->mg_obj;
        } else {
            av = S_new_backref_list();
            Tarq_sv_magic(tsv, (SV *)av, '<', nullptr, 0);
        }
    }
    if (AvFILLp(av) >= AvMAX(av))
        Tarq_av_extend(av, AvFILLp(av) + 1);
    AvARRAY(av)[++AvFILLp(av)] = sv;
}

/* Removes every occurrence of sv from tsv's list.  Dies "panic:
 * del_backref" when tsv has none. */
void Tarq_sv_del_backref(SV *tsv, SV *sv)
{
    AV *av = nullptr;
    if (SvTYPE(tsv) == SVt_PVHV && HvHASAUX(tsv))
        av = *Tarq_hv_backreferences_p((HV *)tsv);
    if (!av && SvMAGICAL(tsv)) {
        MAGIC *mg = Tarq_mg_find(tsv, '<');
        if (mg)
            av = (AV *)mg->mg_obj;
    }
    if (!av)
        Tarq_croak("panic: del_backref");
    SV **svp = AvARRAY(av);
    for (SSize_t i = AvFILLp(av); i >= 0; i--) {
        if (svp[i] == sv) {
            const SSize_t fill = AvFILLp(av);
            svp[i] = svp[fill];
            svp[fill] = nullptr;
            AvFILLp(av) = fill - 1;
        }
    }
}

/* Detaches every referrer in av from sv being destroyed (weak references
 * read as undefined afterwards, globs lose their stash) and drops one
 * reference on av.  Returns 0.  Dies on a list element of any other kind;
 * set magic of a referrer may die. */
int Tarq_sv_kill_backrefs(SV *sv, AV *av)
{
    (void)sv;
    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
        SV *referrer = AvARRAY(av)[i];
        if (!referrer)
            continue;
        if (SvWEAKREF(referrer)) {
            SvRV_set(referrer, nullptr);
            SvOK_off(referrer);
            SvFLAGS(referrer) &= ~(U32)(SVf_ROK | SVprv_WEAKREF);
            AvARRAY(av)[i] = nullptr;
            SvSETMAGIC(referrer);
        } else if (SvTYPE(referrer) == SVt_PVGV || SvTYPE(referrer) == SVt_PVLV) {
            GvSTASH((GV *)referrer) = nullptr;
            AvARRAY(av)[i] = nullptr;
        } else {
            Tarq_croak("panic: magic_killbackrefs (flags=%lx)", (unsigned long)SvFLAGS(referrer));
        }
    }
    SvREFCNT_dec((SV *)av);
    return 0;
}

/* The free callback of '<': the list is passed to the killer, which drops
 * one of its two references (the record's release drops the other). */
int Tarq_magic_killbackrefs(SV *sv, MAGIC *mg)
{
    if (mg->mg_obj)
        Tarq_sv_kill_backrefs(sv, (AV *)mg->mg_obj);
    return 0;
}

/* Makes a reference weak: it stops counting towards its referent, which
 * records it so that it can be cleared when the referent dies.  Returns
 * sv.  Dies "Can't weaken a nonreference"; the referent may be freed. */
SV *Tarq_sv_rvweaken(SV *sv)
{
    const SV *probe = (SvTYPE(sv) == SVt_BIND && SvROK(sv)) ? SvRV(sv) : sv;
    if (!(SvFLAGS(probe) & 0xff00))
        return sv;
    if (!SvROK(sv))
        Tarq_croak("Can't weaken a nonreference");
    if (SvWEAKREF(sv)) {
        if (ckWARN(WARN_MISC))
            Tarq_warner(packWARN(WARN_MISC), "Reference is already weak");
        return sv;
    }
    SV *tsv = SvRV(sv);
    Tarq_sv_add_backref(tsv, sv);
    SvWEAKREF_on(sv);
    SvREFCNT_dec(tsv);
    return sv;
}

/* Freeing an array's '@' record: its $#array value must no longer point
 * at the array (unless everything is being freed anyway).  Returns 0. */
int Tarq_magic_freearylen_p(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (!TQ_in_clean_all && mg->mg_obj) {
        MAGIC *arylen = Tarq_mg_find(mg->mg_obj, '#');
        if (arylen)
            arylen->mg_obj = nullptr;
    }
    return 0;
}
