/* The "Use of uninitialized value" warning, naming the variable that held
 * the undefined value where the running op's tree shows it: $x, $h{"key"},
 * $a[3], "within @a", "$_", "$.".  The walk runs only when the warning is
 * about to be given; aggregate searches stop at 1000 elements. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "sv_internal.h"

#include <string.h>

namespace {

// Starting at the running op, the code descends the op tree towards the operand that supplied the
// undefined value and turns what it finds into text for the warning. Tarq_report_uninit starts the
// search, S_find_uninit_var chooses by op type, and S_search_kids hands the kids back to it, so
// the two recurse. The match flag travels with the search: false takes the op reached as the
// source and names it unchecked, true accepts a variable only when its scalar is the very one
// reported, compared by address. NULL from any stage means no name, and the warning is then given
// without one.
enum { FUV_SUBSCRIPT_NONE = 1, FUV_SUBSCRIPT_ARRAY, FUV_SUBSCRIPT_HASH, FUV_SUBSCRIPT_WITHIN };

// The array search compares this with the top index and the hash search with the key count, so an
// array of 1001 elements is still searched while a hash of 1001 keys is not. A larger aggregate is
// skipped outright, not searched in part.
constexpr SSize_t SEARCH_LIMIT = 1000;

} // namespace

/* The name of a variable: a glob's (sigil and full name, control
 * characters shown as ^X) or a lexical's (from the running code's pad
 * names), with a subscript.  A new mortal, or NULL. */
static SV *S_varname(const GV *gv, char sigil, PADOFFSET targ, SV *keyname, I32 aindex, int subscript_type)
{
    // A fresh mortal is used because callers edit the result in place and none of them frees it.
    SV *const name = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    if (gv) {
        const char buf[2] = {sigil, 0};
        Tarq_gv_fullname4(name, gv, buf, false);
        /* "$\x14" shows as "$^T" */
        char *const p = SvPVX(name);
        if (SvCUR(name) > 1 && (U8)p[1] <= 26) {
            const char c = (char)(p[1] + 64);
            Tarq_sv_setpvn(name, p, 1);
            sv_catpvs(name, "^");
            Tarq_sv_catpvn_flags(name, &c, 1, 0);
            Tarq_sv_catpvn_flags(name, p + 2, strlen(p + 2), 0);
        }
    } else {
        // A pad index means something only together with the pad it belongs to, so the names must
        // come from the code that is running now.
        CV *const cv = Tarq_find_runcv(nullptr);
        if (!cv || !CvPADLIST(cv))
            return nullptr;
        AV *const names = PadlistNAMES(CvPADLIST(cv));
        // The list of names can end before targ, and a slot in it can be empty or hold no string.
        // Such a slot has no name to show.
        if (!names || (SSize_t)targ > AvFILLp(names) || !AvARRAY(names)[targ] ||
            !SvPOK(AvARRAY(names)[targ]))
            return nullptr;
        SV *const padname = AvARRAY(names)[targ];
        Tarq_sv_setpvn(name, SvPVX(padname), SvCUR(padname));
    }
    if (subscript_type == FUV_SUBSCRIPT_HASH) {
        // One element is a scalar, so the sigil of the container gives way to $: %h with the key
        // key becomes $h{"key"}. This relies on the name starting with its sigil, for globs and
        // lexicals alike.
        SvPVX(name)[0] = '$';
        SV *const d = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        STRLEN klen;
        const char *k = SvPV_const(keyname, klen);
        Tarq_sv_catpvf(name, "{%s}", Tarq_pv_display(d, k, klen, 0, 32));
    } else if (subscript_type == FUV_SUBSCRIPT_ARRAY) {
        SvPVX(name)[0] = '$';
        Tarq_sv_catpvf(name, "[%ld]", (long)aindex);
    } else if (subscript_type == FUV_SUBSCRIPT_WITHIN) {
        // The sigil stays as it was here, since the text speaks of the whole container.
        Tarq_sv_insert_flags(name, 0, 0, "within ", 7, 0);
    }
    return name;
}

/* The index of val in av, or -1. */
static I32 S_find_array_subscript(const AV *av, const SV *val)
{
    // The search compares addresses, not values. The shared undef scalar is refused because
    // finding it in a slot would not tell one variable from another, and magical arrays are left
    // alone.
    if (!av || SvMAGICAL(av) || !AvARRAY(av) || AvFILLp(av) > SEARCH_LIMIT || val == &TQ_sv_undef)
        return -1;
    SV **const svp = AvARRAY(av);
    // Running from the top down means that a scalar stored in two slots is reported at the higher
    // index.
    for (SSize_t i = AvFILLp(av); i >= 0; i--)
        if (svp[i] == val)
            return (I32)i;
    return -1;
}

/* A mortal copy of the key whose value is val in hv, or NULL. */
static SV *S_find_hash_subscript(const HV *hv, const SV *val)
{
    if (!hv || SvMAGICAL(hv) || !HvARRAY(hv) || (SSize_t)HvUSEDKEYS((HV *)hv) > SEARCH_LIMIT)
        return nullptr;
    HE **const array = HvARRAY(hv);
    // HvMAX is the highest bucket index, not a count, so the loop starts at it and includes bucket
    // 0.
    for (I32 i = (I32)HvMAX(hv); i >= 0; i--) {
        for (HE *entry = array[i]; entry; entry = HeNEXT(entry)) {
            // The shared undef and the placeholder that marks a deleted key can sit under many
            // keys, so neither identifies an entry.
            if (HeVAL(entry) != val || val == &TQ_sv_undef || val == &TQ_sv_placeholder)
                continue;
            if (!HeKEY_hek(entry))
                return nullptr;
            // With HEf_SVKEY as its length, the entry keeps its key as a scalar, which needs a
            // different copy from an ordinary key block.
            if (HeKLEN(entry) == HEf_SVKEY)
                return Tarq_sv_2mortal(Tarq_newSVsv(HeKEY_sv(entry)));
            return Tarq_sv_2mortal(Tarq_newSVhek(HeKEY_hek(entry)));
        }
    }
    return nullptr;
}

/* The aggregate of an element op's first kid: a lexical (its pad index
 * in *targp) or a glob's (*gvp); NULL when it is neither. */
static SV *S_element_aggregate(const OP *kid, bool is_hv, GV **gvp, PADOFFSET *targp)
{
    *gvp = nullptr;
    *targp = 0;
    // A lexical aggregate sits in the pad, so the op's own targ is enough to find both the
    // container and its name.
    if (kid->type == OP_PADAV || kid->type == OP_PADHV) {
        *targp = kid->targ;
        return PAD_SV(kid->targ);
    }
    // Only a directly named package aggregate qualifies. For an element reached through a
    // reference expression, as in $r->[0], there is no container name and the result is NULL.
    if ((kid->type == OP_RV2AV || kid->type == OP_RV2HV) && (kid->flags & OPf_KIDS) &&
        cUNOPx(kid)->first->type == OP_GV) {
        GV *const gv = (GV *)cSVOPx_sv(cUNOPx(kid)->first);
        if (!gv)
            return nullptr;
        *gvp = gv;
        // This is NULL when the glob has no such aggregate, and the caller then gives up.
        return is_hv ? (SV *)GvHV(gv) : (SV *)GvAV(gv);
    }
    return nullptr;
}

/* The name of an element of agg that holds uninit_sv, else "within" the
 * aggregate (or NULL with match). */
static SV *S_search_aggregate(SV *agg, bool is_hv, const GV *gv, PADOFFSET targ, const SV *uninit_sv, bool match)
{
    const char sigil = is_hv ? '%' : '@';
    if (is_hv) {
        SV *const key = S_find_hash_subscript((const HV *)agg, uninit_sv);
        if (key)
            return S_varname(gv, sigil, targ, key, 0, FUV_SUBSCRIPT_HASH);
    } else {
        const I32 index = S_find_array_subscript((const AV *)agg, uninit_sv);
        if (index >= 0)
            return S_varname(gv, sigil, targ, nullptr, index, FUV_SUBSCRIPT_ARRAY);
    }
    // Under match a name must be proven, and "within" would only be a guess. NULL lets the caller
    // go on to its next candidate.
    if (match)
        return nullptr;
    return S_varname(gv, sigil, targ, nullptr, 0, FUV_SUBSCRIPT_WITHIN);
}

// Declared early because S_search_kids and this function call each other.
static SV *S_find_uninit_var(const OP *obase, const SV *uninit_sv, bool match);

/* The general case: the one kid that can be the culprit, or each kid in
 * turn as a proven match. */
static SV *S_search_kids(const OP *obase, const SV *uninit_sv, bool match)
{
    if (!(obase->flags & OPf_KIDS))
        return nullptr;
    const OP *o2 = nullptr;
    for (const OP *kid = cUNOPx(obase)->first; kid; kid = kid->sibling) {
        // Defined constants, emptied null ops and pushmarks cannot have supplied the undefined
        // value. In $x + 1 this leaves $x as the sole candidate.
        if ((kid->type == OP_CONST && SvOK(cSVOPx_sv(kid))) ||
            (kid->type == OP_NULL && !(kid->flags & OPf_KIDS)) || kid->type == OP_PUSHMARK)
            continue;
        if (o2) { /* more than one candidate */
            o2 = nullptr;
            break;
        }
        o2 = kid;
    }
    // A sole candidate inherits the caller's match, so with match false it can be named without
    // comparing scalars.
    if (o2)
        return S_find_uninit_var(o2, uninit_sv, match);
    // With several candidates, as in $x + $y, blame needs proof, so each kid is searched with
    // match set and the first one that holds the reported scalar wins.
    for (const OP *kid = cUNOPx(obase)->first; kid; kid = kid->sibling) {
        SV *const sv = S_find_uninit_var(kid, uninit_sv, true);
        if (sv)
            return sv;
    }
    return nullptr;
}

static SV *S_find_uninit_var(const OP *obase, const SV *uninit_sv, bool match)
{
    // Proof by address is impossible without a scalar of the variable's own, so match fails at
    // once for NULL and for the two shared scalars. A NULL obase is accepted, which lets callers
    // pass a missing kid.
    if (!obase || (match && (!uninit_sv || uninit_sv == &TQ_sv_undef || uninit_sv == &TQ_sv_placeholder)))
        return nullptr;

    switch (obase->type) {
    case OP_RV2AV:
    case OP_RV2HV:
    case OP_PADAV:
    case OP_PADHV: {
        const bool is_hv = obase->type == OP_PADHV || obase->type == OP_RV2HV;
        PADOFFSET targ = 0;
        GV *gv = nullptr;
        SV *agg;
        if (obase->type == OP_RV2AV || obase->type == OP_RV2HV) {
            const OP *kid = (obase->flags & OPf_KIDS) ? cUNOPx(obase)->first : nullptr;
            // The container comes from an expression, not a named glob, so the search moves on
            // into that expression.
            if (!kid || kid->type != OP_GV)
                return S_find_uninit_var(kid, uninit_sv, match);
            gv = (GV *)cSVOPx_sv(kid);
            if (!gv)
                return nullptr;
            agg = is_hv ? (SV *)GvHV(gv) : (SV *)GvAV(gv);
        } else {
            targ = obase->targ;
            agg = PAD_SV(targ);
        }
        return S_search_aggregate(agg, is_hv, gv, targ, uninit_sv, match);
    }

    case OP_PADSV:
        // Without match the lexical is named even if its scalar is not the one reported.
        if (match && PAD_SV(obase->targ) != uninit_sv)
            return nullptr;
        return S_varname(nullptr, '$', obase->targ, nullptr, 0, FUV_SUBSCRIPT_NONE);

    case OP_GVSV: {
        GV *const gv = (GV *)cSVOPx_sv(obase);
        if (!gv || (match && GvSV(gv) != uninit_sv))
            return nullptr;
        return S_varname(gv, '$', 0, nullptr, 0, FUV_SUBSCRIPT_NONE);
    }

    case OP_AELEMFAST: {
        AV *av;
        GV *gv = nullptr;
        PADOFFSET targ = 0;
        // OPf_SPECIAL tells the lexical form, with the array in the pad, from the package form,
        // whose array hangs off a glob.
        if (obase->flags & OPf_SPECIAL) {
            targ = obase->targ;
            av = (AV *)PAD_SV(targ);
        } else {
            gv = (GV *)cSVOPx_sv(obase);
            if (!gv)
                return nullptr;
            av = GvAV(gv);
        }
        // This op has no subscript kid; the constant index is stored in the op itself.
        const I32 index = (I32)obase->private_;
        if (match) {
            if (!av || SvRMAGICAL(av))
                return nullptr;
            // Passing false for the last argument keeps the lookup from creating the element while
            // a warning is being prepared.
            SV **const svp = Tarq_av_fetch(av, index, false);
            if (!svp || *svp != uninit_sv)
                return nullptr;
        }
        return S_varname(gv, '@', targ, nullptr, index, FUV_SUBSCRIPT_ARRAY);
    }

    case OP_EXISTS: {
        const OP *o = cUNOPx(obase)->first;
        // The element op under exists has been turned into a null op, and its targ still tells
        // which type it was. Only the subscript is followed, because exists does not use the
        // element's value.
        if (!o || o->type != OP_NULL || !(o->targ == OP_AELEM || o->targ == OP_HELEM))
            return nullptr;
        return S_find_uninit_var(cBINOPx(o)->last, uninit_sv, match);
    }

    case OP_AELEM:
    case OP_HELEM: {
        // When the element op itself is running, fetching has not finished and the complaint is
        // about the index or key, as in $a[$i] with $i undefined. Reached from a parent op, the
        // same node means that the element's value was undefined.
        if (TQ_op == obase) /* the subscript was undefined */
            return S_find_uninit_var(cBINOPx(obase)->last, uninit_sv, match);
        const bool is_hv = obase->type == OP_HELEM;
        GV *gv;
        PADOFFSET targ;
        SV *const agg = S_element_aggregate(cBINOPx(obase)->first, is_hv, &gv, &targ);
        if (!agg)
            return nullptr;
        const OP *kid = cBINOPx(obase)->last;
        // A constant subscript can be printed as it is; match additionally requires the element
        // now stored there to be the reported scalar.
        if (kid && kid->type == OP_CONST && SvOK(cSVOPx_sv(kid))) {
            SV *const keysv = cSVOPx_sv(kid);
            if (match) {
                if (SvMAGICAL(agg))
                    return nullptr;
                SV **svp;
                if (is_hv) {
                    HE *const he = Tarq_hv_fetch_ent((HV *)agg, keysv, 0, 0);
                    svp = he ? &HeVAL(he) : nullptr;
                } else {
                    svp = Tarq_av_fetch((AV *)agg, (I32)SvIV(keysv), false);
                }
                if (!svp || *svp != uninit_sv)
                    return nullptr;
            }
            return is_hv ? S_varname(gv, '%', targ, keysv, 0, FUV_SUBSCRIPT_HASH)
                         : S_varname(gv, '@', targ, nullptr, (I32)SvIV(keysv), FUV_SUBSCRIPT_ARRAY);
        }
        // The subscript is an expression, and it is not run again here. The container is searched
        // for the scalar instead, falling back to "within" when match is off.
        return S_search_aggregate(agg, is_hv, gv, targ, uninit_sv, match);
    }

    case OP_AASSIGN:
        // The first kid is the right-hand list, the side whose values are read.
        return S_find_uninit_var(cBINOPx(obase)->first, uninit_sv, match);

    case OP_OPEN: {
        const OP *o = cUNOPx(obase)->first;
        if (o && o->type == OP_PUSHMARK)
            o = o->sibling;
        // Open with just a handle takes the file name from the package scalar of the same name, so
        // open(FH) blames $FH.
        if (o && !o->sibling) {
            if (o->type != OP_GV)
                return nullptr;
            GV *const gv = (GV *)cSVOPx_sv(o);
            if (!gv || (match && GvSV(gv) != uninit_sv))
                return nullptr;
            return S_varname(gv, '$', 0, nullptr, 0, FUV_SUBSCRIPT_NONE);
        }
        return S_search_kids(obase, uninit_sv, match);
    }

    case OP_MATCH:
    case OP_SUBST:
    case OP_TRANS:
        // Without OPf_STACKED no target was bound explicitly, so the op worked on $_, either a
        // lexical one in the pad or the global one. If that is not the culprit, the kids are
        // searched.
        if (!(obase->flags & OPf_STACKED)) {
            if (uninit_sv == ((obase->private_ & OPpTARGET_MY) ? PAD_SV(obase->targ) : GvSV(TQ_defgv)))
                return Tarq_sv_2mortal(Tarq_newSVpvn("$_", 2));
        }
        return S_search_kids(obase, uninit_sv, match);

    case OP_PRTF:
    case OP_PRINT:
    case OP_SAY: {
        if (!(obase->flags & OPf_KIDS))
            return nullptr;
        const OP *o = cLISTOPx(obase)->first;
        // Both the pushmark and the handle after it are stepped over, since neither is a printed
        // value.
        if ((obase->flags & OPf_STACKED) && o && o->type == OP_PUSHMARK)
            o = o->sibling; /* the handle */
        if (obase->flags & OPf_STACKED && o)
            o = o->sibling;
        for (; o; o = o->sibling) {
            // Match is set even for a list of one, so a printed item is named only on proof.
            SV *const sv = S_find_uninit_var(o, uninit_sv, true);
            if (sv)
                return sv;
        }
        return nullptr;
    }

    case OP_POS:
        if (!(obase->flags & OPf_MOD))
            return nullptr;
        /* FALLTHROUGH */
    case OP_SCHOMP:
    case OP_CHOMP: {
        SV *const rs = TQ_rs;
        // When $/ holds a reference, the undefined value can be the scalar it points to, which
        // appears nowhere among the op's kids.
        if (rs && SvROK(rs) && uninit_sv == SvRV(rs))
            return Tarq_sv_2mortal(Tarq_newSVpvn("${$/}", 5));
        return S_search_kids(obase, uninit_sv, match);
    }

    case OP_FLIP:
    case OP_FLOP: {
        // A range operator in scalar context may compare against the current line number, which is
        // not among its kids either.
        GV *const gv = Tarq_gv_fetchpv(".", GV_NOTQUAL, SVt_PV);
        if (gv && GvSV(gv) == uninit_sv)
            return Tarq_sv_2mortal(Tarq_newSVpvn("$.", 2));
        return S_search_kids(obase, uninit_sv, match);
    }

    case OP_ENTERSUB:
    case OP_GOTO:
        // The undefined value came out of the called code, so naming an argument would mislead.
        return nullptr;

    /* ops that can produce undef from defined operands */
    case OP_RV2SV: case OP_PROTOTYPE: case OP_BACKTICK: case OP_UNDEF: case OP_NCMP:
    case OP_SMARTMATCH: case OP_SUBSTR: case OP_AEACH: case OP_EACH: case OP_UNPACK: case OP_SORT:
    case OP_CALLER: case OP_PIPE_OP: case OP_FILENO: case OP_BINMODE: case OP_TIED: case OP_GETC:
    case OP_SYSOPEN: case OP_SYSSEEK: case OP_SYSREAD: case OP_IOCTL: case OP_SEND: case OP_SOCKET:
    case OP_SOCKPAIR: case OP_BIND: case OP_CONNECT: case OP_LISTEN: case OP_ACCEPT: case OP_SHUTDOWN:
    case OP_SSOCKOPT: case OP_GETPEERNAME: case OP_READLINK: case OP_OPEN_DIR: case OP_READDIR:
    case OP_TELLDIR: case OP_SEEKDIR: case OP_REWINDDIR: case OP_CLOSEDIR: case OP_GMTIME: case OP_ALARM:
    case OP_SEMGET: case OP_DOFILE: case OP_ENTEREVAL: case OP_GETLOGIN: case OP_CUSTOM:
        // An undefined result here need not come from an undefined operand. Forcing match means an
        // operand is named only if it is the reported scalar itself.
        return S_search_kids(obase, uninit_sv, true);

    default:
        // The file tests are treated like the list above. The range check depends on their op
        // numbers staying contiguous from OP_FTRREAD to OP_FTBINARY.
        if (obase->type >= OP_FTRREAD && obase->type <= OP_FTBINARY)
            return S_search_kids(obase, uninit_sv, true);
        return S_search_kids(obase, uninit_sv, match);
    }
}

// Each entry pairs a copied scalar with its original and with the op that the copy was made for.
uninit_stand_in TQ_uninit_stand_in[2];

// The search compares addresses, so a copy would match no variable. It is first swapped for its
// original, and only when the entry belongs to the running op, so that an entry left by another op
// has no effect.
void Tarq_report_uninit(const SV *uninit_sv)
{
    for (const uninit_stand_in &s : TQ_uninit_stand_in)
        if (uninit_sv && s.copy == uninit_sv && s.op == TQ_op)
            uninit_sv = s.orig;
    // With no running op there is neither a tree to search nor an op to describe, so all three
    // slots of the format stay empty.
    if (!TQ_op) {
        Tarq_warner(packWARN(WARN_UNINITIALIZED), "Use of uninitialized value%s%s%s", "", "", "");
        return;
    }
    SV *varname = nullptr;
    if (uninit_sv)
        varname = S_find_uninit_var(TQ_op, uninit_sv, false);
    // The space goes into the name itself, so that a missing name leaves no double space: " $x"
    // and " in " follow the fixed text, or " in " alone.
    if (varname)
        Tarq_sv_insert_flags(varname, 0, 0, " ", 1, 0);
    Tarq_warner(packWARN(WARN_UNINITIALIZED), "Use of uninitialized value%s%s%s",
                varname ? SvPV_nolen_const(varname) : "", " in ", OP_DESC(TQ_op));
}
