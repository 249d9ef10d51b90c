/* The built-in packages every program has: the root class UNIVERSAL (isa,
 * can, DOES, VERSION), the version class with its overloaded operators,
 * utf8, Internals and TarqIO::get_layers, registered as compiled functions
 * while the program is parsed; and the class tests they stand on
 * (Tarq_sv_derived_from through the ancestor set the resolution order
 * caches, Tarq_sv_does through a method call) and the usage error every
 * compiled function uses.
 *
 * Each function pops its mark, finds its arguments from its first argument
 * slot (ax) on, and leaves its results from that slot. */
#include "tarq/tarq.h"
#include "op.h"

#include <cstring>

/* ---- the calling convention -------------------------------------------- */

/* The argument frame of a compiled function: the index of the first
 * argument slot and the argument count. */
struct XsFrame {
    // An index rather than a pointer: S_st adds it to the current TQ_stack_base each time, so a
    // frame stays usable when a call made by the function grows the stack and moves it.
    SSize_t ax;
    SSize_t items;
};

/* Pops the mark and describes the arguments above it. */
static inline XsFrame S_frame(void)
{
    SV **const sp = TQ_stack_sp;
    // POPMARK takes the mark off the mark stack, so S_frame may run only once per call. The mark
    // is the slot just below the first argument: with the mark at index 10 and the stack pointer
    // at 12, ax is 11 and items is 2. With no arguments both pointers are equal and items is 0.
    SV **const mark = TQ_stack_base + POPMARK;
    return XsFrame{(SSize_t)(mark - TQ_stack_base) + 1, (SSize_t)(sp - mark)};
}

/* Argument (or result) slot n. */
static inline SV *&S_st(const XsFrame &f, SSize_t n)
{
    // There is no bounds check here: callers test items before they read a slot. Assigning through
    // the result replaces the pointer in the slot and changes no reference count.
    return TQ_stack_base[f.ax + n];
}

/* Leaves n results from the first slot. */
static inline void S_return(const XsFrame &f, SSize_t n)
{
    // The stack pointer names the last result, not the slot after it. With ax 11, one result
    // leaves it at index 11 and none leaves it at 10, where the mark was, which drops the
    // arguments as well.
    TQ_stack_sp = TQ_stack_base + f.ax + n - 1;
}

/* Leaves one result. */
static inline void S_return1(const XsFrame &f, SV *sv)
{
    // With at least one argument the result reuses that argument's slot. With none, slot ax lies
    // above the used stack and may not exist yet, so room is made first; S_st then works from the
    // base, which EXTEND may have moved.
    if (f.items < 1) {
        SV **sp = TQ_stack_base + f.ax - 1;
        EXTEND(sp, 1);
    }
    // The stack does not own what is put here. Callers pass a mortal or one of the shared
    // constants (undef, yes, no); a fresh value that is not mortal would leak.
    S_st(f, 0) = sv;
    S_return(f, 1);
}

/* ---- class tests ------------------------------------------------------- */

/* Whether stash is, or inherits from, the class named name: the class's
 * ancestor set (built when missing) holds it under that spelling or under
 * the canonical name of the package it names.  Can die (linearising). */
static bool S_isa_lookup(HV *stash, const char *name)
{
    struct mro_meta *const meta = HvMROMETA(stash);
    HV *isa = meta->isa;
    if (!isa) {
        // Linearising may fill meta->isa as a side effect, so the field is read again before a set
        // is built by hand.
        AV *const linear = Tarq_mro_get_linear_isa(stash);
        isa = meta->isa;
        if (!isa) {
            /* An algorithm that does not keep the set: build it here. */
            isa = (HV *)Tarq_newSV_type(SVt_PVHV);
            // Only the keys matter, since lookups ask whether a name exists; the shared undef
            // serves as the value for all of them.
            for (SSize_t i = 0; i <= AvFILLp(linear); i++)
                (void)Tarq_hv_store_ent(isa, AvARRAY(linear)[i], &TQ_sv_undef, 0);
            // The class's own name and UNIVERSAL are added explicitly, so both tests succeed even
            // if the linear list lacks them. The name is used without a null check:
            // Tarq_sv_derived_from has made sure that the stash has one.
            HEK *const hek = HvNAME_HEK(stash);
            (void)Tarq_hv_common(isa, nullptr, HEK_KEY(hek), (STRLEN)HEK_LEN(hek), HEK_UTF8(hek), HV_FETCH_ISSTORE,
                                 &TQ_sv_undef, HEK_HASH(hek));
            (void)Tarq_hv_store(isa, "UNIVERSAL", 9, &TQ_sv_undef, 0);
            // The set is marked read-only before it is cached, because later lookups on this class
            // share it. meta->isa takes over the one reference created above.
            SvREADONLY_on(isa);
            meta->isa = isa;
        }
    }
    const I32 len = (I32)strlen(name);
    if (Tarq_hv_exists(isa, name, len))
        return true;
    /* main::Foo and Foo are one package. */
    HV *const target = Tarq_gv_stashpvn(name, (U32)len, 0);
    // The package was looked up without GV_ADD, so a class test does not create the package it
    // asks about. An unknown name simply means no.
    if (!target || !HvNAME_HEK(target))
        return false;
    HEK *const th = HvNAME_HEK(target);
    // For example, with "Foo" in the set and "main::Foo" asked for, the first lookup misses, the
    // stash found is the one named "Foo", and this second lookup by its own name hits.
    return Tarq_hv_common(isa, nullptr, HEK_KEY(th), (STRLEN)HEK_LEN(th), HEK_UTF8(th), HV_FETCH_ISEXISTS, nullptr,
                          HEK_HASH(th)) != nullptr;
}

/* Whether sv is a reference of the kind named name ("ARRAY", "HASH" ...),
 * an object of (a subclass of) class name, or the name of a package that
 * is or inherits from it.  Runs get magic.  Can die. */
bool Tarq_sv_derived_from(SV *sv, const char *name)
{
    if (SvGMAGICAL(sv))
        Tarq_mg_get(sv);
    HV *stash = nullptr;
    if (SvROK(sv)) {
        // The built-in type is compared before the class, so a blessed array answers yes to
        // "ARRAY" as well as to its class. An unblessed reference of another type leaves stash
        // null and ends as false.
        SV *const referent = SvRV(sv);
        const char *const type = Tarq_sv_reftype(referent, 0);
        if (type && strcmp(name, type) == 0)
            return true;
        if (SvOBJECT(referent))
            stash = SvSTASH(referent);
    } else {
        stash = Tarq_gv_stashsv(sv, 0);
    }
    // The name test has to come before S_isa_lookup, which reads the stash's name unchecked.
    return stash && HvNAME_HEK(stash) && S_isa_lookup(stash, name);
}

/* Whether the invocant (at least a reference or a non-empty string) is
 * the role, by name or through its isa method.  Can die (the method). */
bool Tarq_sv_does(SV *sv, const char *name)
{
    bool does_it = false;
    // This scope covers the temporaries made for the method call. The answer is therefore kept as
    // a plain bool, which outlives FREETMPS.
    ENTER;
    SAVETMPS;
    if (SvGMAGICAL(sv))
        Tarq_mg_get(sv);
    // The same condition as S_classable, applied after get magic has run. Anything else, such as
    // undef or an empty string, answers false without a method call.
    if (SvOK(sv) && (SvROK(sv) || (SvPOK(sv) && SvCUR(sv)) || (SvGMAGICAL(sv) && SvPOKp(sv) && SvCUR(sv)))) {
        const char *classname;
        if (SvROK(sv) && SvOBJECT(SvRV(sv)))
            classname = Tarq_sv_reftype(SvRV(sv), 1);
        else
            classname = SvPV_nolen_const(sv);
        // An exact match with the class name, or with the string itself, answers at once; an isa
        // method that the class defines is then not consulted.
        if (classname && strcmp(name, classname) == 0) {
            does_it = true;
        } else {
            // Builds the call frame by hand: mark, invocant, role name. PUTBACK must publish the
            // local sp before Tarq_call_sv, or the callee would not see the arguments.
            SV **sp = TQ_stack_sp;
            PUSHMARK(sp);
            EXTEND(sp, 2);
            PUSHs(sv);
            PUSHs(Tarq_sv_2mortal(Tarq_newSVpv(name, 0)));
            PUTBACK;
            // The call goes through method lookup instead of straight to Tarq_sv_derived_from, so
            // a class with its own isa decides for itself. Otherwise the lookup ends at
            // XS_UNIVERSAL_isa.
            SV *const methodname = Tarq_sv_2mortal(Tarq_newSVpvn("isa", 3));
            /* A method name, not a sub to look up by name. */
            SvFLAGS(methodname) |= SVp_SCREAM;
            Tarq_call_sv(methodname, G_SCALAR | G_METHOD);
            // The callee may have moved the stack, so sp is loaded again. The result is popped and
            // tested before FREETMPS, which could free it.
            sp = TQ_stack_sp;
            SV *const result = *sp--;
            TQ_stack_sp = sp;
            does_it = SvTRUE(result);
        }
    }
    FREETMPS;
    LEAVE;
    return does_it;
}

/* The usage error of a compiled function: dies with "Usage:" followed by
 * its name (or address) and the parameter text. */
void Tarq_croak_xs_usage(const CV *cv, const char *params)
{
    // Tarq_croak does not return, so each later form is reached only when the fuller one cannot be
    // built. A wrong call of isa reads "Usage: UNIVERSAL::isa(reference, kind)"; without a package
    // name only the sub name is shown, and without a glob the address.
    const GV *const gv = CvGV(cv);
    if (gv) {
        const char *const gvname = GvNAME(gv);
        const HV *const stash = GvSTASH(gv);
        const char *const hvname = stash ? HvNAME_get(stash) : nullptr;
        if (hvname)
            Tarq_croak("Usage: %s::%s(%s)", hvname, gvname, params);
        Tarq_croak("Usage: %s(%s)", gvname, params);
    }
    Tarq_croak("Usage: CODE(0x%lx)(%s)", (unsigned long)PTR2UV(cv), params);
}

/* ---- UNIVERSAL ---------------------------------------------------------- */

/* Whether a first argument can be asked about its class at all: defined
 * and a reference or a non-empty string (get magic has run). */
static inline bool S_classable(SV *sv)
{
    // The string tests look at length, not truth: "0" passes and "" fails. A number that has no
    // string form fails too. The last case accepts a magical value whose string is marked only by
    // the private flag.
    return SvOK(sv) && (SvROK(sv) || (SvPOK(sv) && SvCUR(sv)) || (SvGMAGICAL(sv) && SvPOKp(sv) && SvCUR(sv)));
}

// Answers yes or no through Tarq_sv_derived_from, but gives undef, not no, for an invocant that
// cannot name a class.
static void XS_UNIVERSAL_isa(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 2)
        Tarq_croak_xs_usage(cv, "reference, kind");
    SV *const sv = S_st(f, 0);
    if (SvGMAGICAL(sv))
        Tarq_mg_get(sv);
    if (!S_classable(sv)) {
        S_return1(f, &TQ_sv_undef);
        return;
    }
    const char *const name = SvPV_nolen_const(S_st(f, 1));
    S_return1(f, Tarq_sv_derived_from(sv, name) ? &TQ_sv_yes : &TQ_sv_no);
}

// Returns a reference to the code a method call would find, or undef. An unblessed reference and a
// string naming no package both leave pkg null and so end as undef.
static void XS_UNIVERSAL_can(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 2)
        Tarq_croak_xs_usage(cv, "object-ref, method");
    SV *const sv = S_st(f, 0);
    if (SvGMAGICAL(sv))
        Tarq_mg_get(sv);
    if (!S_classable(sv)) {
        S_return1(f, &TQ_sv_undef);
        return;
    }
    const char *const name = SvPV_nolen_const(S_st(f, 1));
    SV *rv = &TQ_sv_undef;
    HV *pkg = nullptr;
    if (SvROK(sv)) {
        SV *const referent = SvRV(sv);
        if (SvOBJECT(referent))
            pkg = SvSTASH(referent);
    } else {
        pkg = Tarq_gv_stashsv(sv, 0);
    }
    if (pkg) {
        GV *const gv = Tarq_gv_fetchmethod_flags(pkg, name, SvUTF8(S_st(f, 1)) ? (U32)SVf_UTF8 : 0);
        // The lookup result counts only if it is a real glob holding a sub. The shared yes value
        // is not a glob, so it is excluded before any glob field is read.
        if (gv && gv != (GV *)&TQ_sv_yes && isGV_with_GP(gv) && GvCV(gv))
            rv = Tarq_sv_2mortal(Tarq_newRV((SV *)GvCV(gv)));
    }
    S_return1(f, rv);
}

static void XS_UNIVERSAL_DOES(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    if (f.items != 2)
        Tarq_croak("Usage: invocant->DOES(kind)");
    // Both arguments are taken from the stack before Tarq_sv_does runs, since the isa method it
    // may call uses the same stack. The result is then placed through the index in f.
    const bool does = Tarq_sv_does(S_st(f, 0), SvPV_nolen_const(S_st(f, 1)));
    S_return1(f, does ? &TQ_sv_yes : &TQ_sv_no);
}

// With one argument this reports the package's $VERSION as a string, or undef. With a second
// argument it also requires at least that version and dies if the package has less or has none.
static void XS_UNIVERSAL_VERSION(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    SV *const sv = f.items >= 1 ? S_st(f, 0) : &TQ_sv_undef;
    if (SvGMAGICAL(sv))
        Tarq_mg_get(sv);
    HV *pkg;
    if (SvROK(sv)) {
        SV *const referent = SvRV(sv);
        if (!SvOBJECT(referent))
            Tarq_croak("Cannot find version of an unblessed reference");
        pkg = SvSTASH(referent);
    } else {
        pkg = Tarq_gv_stashsv(sv, 0);
    }

    SV *ret = &TQ_sv_undef;
    // Looks only in the package's own symbol table, so a $VERSION in a parent class is not used.
    // Entries there need not be full globs, hence the isGV_with_GP test before GvSV.
    SV **gvp = pkg ? Tarq_hv_fetch(pkg, "VERSION", 7, 0) : nullptr;
    GV *const gv = gvp && isGV_with_GP(*gvp) ? (GV *)*gvp : nullptr;
    if (gv && GvSV(gv) && SvOK(GvSV(gv))) {
        // Tarq_upg_version converts its argument in place, so it gets a copy and the program's
        // $VERSION keeps its value. A $VERSION that is already a version object is not converted.
        ret = Tarq_sv_mortalcopy(GvSV(gv));
        if (!Tarq_sv_derived_from(ret, "version"))
            (void)Tarq_upg_version(ret, false);
    } else if (f.items > 1) {
        // A requirement cannot be met without a version, so both branches die. Past this point,
        // more than one argument implies that pkg and ret are both set, which the comparison below
        // relies on.
        if (pkg) {
            const char *const name = HvNAME_get(pkg);
            Tarq_croak("%s does not define $%s::VERSION--version check failed", name, name);
        }
        Tarq_croak("%s defines neither package nor VERSION--version check failed", SvPV_nolen_const(sv));
    }

    if (f.items > 1) {
        SV *req = S_st(f, 1);
        if (!Tarq_sv_derived_from(req, "version"))
            req = Tarq_sv_2mortal(Tarq_new_version(req));
        // A positive result means the request is newer. Asking for 1.5 of a package at 1.2 dies;
        // asking for 1.2 or 1.1 passes.
        if (Tarq_vcmp(req, ret) > 0) {
            HV *const reqhv = (HV *)(SvROK(req) ? SvRV(req) : req);
            // The form of the requested version decides how both numbers are printed, so the
            // message compares like with like.
            const bool qv = Tarq_hv_exists(reqhv, "qv", 2);
            SV *const want = Tarq_sv_2mortal(qv ? Tarq_vnormal(req) : Tarq_vstringify(req));
            SV *const have = Tarq_sv_2mortal(qv ? Tarq_vnormal(ret) : Tarq_vstringify(ret));
            Tarq_croak("%s version %-p required--this is only version %-p", HvNAME_get(pkg), (void *)want,
                       (void *)have);
        }
    }

    // The caller gets text, not the object built above. The test against undef leaves the
    // no-version case alone.
    if (ret != &TQ_sv_undef && Tarq_sv_derived_from(ret, "version"))
        ret = Tarq_sv_2mortal(Tarq_vstringify(ret));
    S_return1(f, ret);
}

/* ---- version ------------------------------------------------------------ */

/* The version object in the first argument; dies "lobj is not of type
 * version" otherwise. */
static SV *S_lobj(const XsFrame &f)
{
    SV *const lobj = S_st(f, 0);
    // The SvROK test is needed as well, because Tarq_sv_derived_from also says yes to the plain
    // string "version", which has no referent. The pointer returned is borrowed from the argument.
    // Callers must have checked that there is a first argument.
    if (!(Tarq_sv_derived_from(lobj, "version") && SvROK(lobj)))
        Tarq_croak("lobj is not of type version");
    return SvRV(lobj);
}

/* The class name of a first argument: its class when it is an object,
 * else its string. */
static const char *S_classname(SV *sv)
{
    if (SvROK(sv) && SvOBJECT(SvRV(sv)))
        return Tarq_sv_reftype(SvRV(sv), 1);
    return SvPV_nolen_const(sv);
}

// Serves both version::new and version::parse. The class may be given as a name or as an existing
// object, whose class is then used.
static void XS_version_new(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items > 3 || f.items < 1)
        Tarq_croak_xs_usage(cv, "class, version");
    const char *const classname = S_classname(S_st(f, 0));
    SV *vs;
    // This test comes first, so an undefined second argument means version 0 even when a third is
    // given.
    if (f.items == 1 || !SvOK(S_st(f, 1))) {
        vs = Tarq_sv_2mortal(Tarq_newSVpvn("0", 1));
    } else if (f.items == 3) {
        // With three arguments the number comes from the third and gets a "v" in front: "1.2.3"
        // becomes "v1.2.3". The second is only tested for being defined.
        vs = Tarq_sv_2mortal(Tarq_newSVpvf("v%s", SvPV_nolen_const(S_st(f, 2))));
    } else {
        vs = S_st(f, 1);
    }
    SV *const rv = Tarq_sv_2mortal(Tarq_new_version(vs));
    // Only a class other than version needs blessing again. GV_ADD creates that package if it does
    // not exist yet.
    if (strcmp(classname, "version") != 0)
        (void)Tarq_sv_bless(rv, Tarq_gv_stashpv(classname, GV_ADD));
    S_return1(f, rv);
}

static void XS_version_stringify(CV *cv)
{
    const XsFrame f = S_frame();
    // Extra arguments are accepted because this also serves as an overload handler, which is
    // called with the other operand and a swap flag after the object.
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "lobj, ...");
    S_return1(f, Tarq_sv_2mortal(Tarq_vstringify(S_lobj(f))));
}

static void XS_version_numify(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "lobj, ...");
    S_return1(f, Tarq_sv_2mortal(Tarq_vnumify(S_lobj(f))));
}

static void XS_version_normal(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "lobj, ...");
    S_return1(f, Tarq_sv_2mortal(Tarq_vnormal(S_lobj(f))));
}

// Stands behind cmp, <=> and vcmp. The object is the first argument, whichever side of the
// operator it was written on.
static void XS_version_vcmp(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "lobj, ...");
    SV *const lobj = S_lobj(f);
    SV *robj = f.items > 1 ? S_st(f, 1) : &TQ_sv_undef;
    // The third argument says that the operands were exchanged. "1.2" <=> $v arrives as ($v,
    // "1.2", true), so the comparison is turned round to give the sign for the order as written.
    const bool swap = f.items > 2 && SvIV(S_st(f, 2)) != 0;
    // A plain operand is converted into a new version object, leaving the caller's value as it
    // was. A missing or undefined one counts as version 0.
    if (!Tarq_sv_derived_from(robj, "version"))
        robj = Tarq_sv_2mortal(Tarq_new_version(SvOK(robj) ? robj : Tarq_sv_2mortal(Tarq_newSVpvn("0", 1))));
    SV *const rs = Tarq_sv_2mortal(Tarq_newSViv(swap ? Tarq_vcmp(robj, lobj) : Tarq_vcmp(lobj, robj)));
    S_return1(f, rs);
}

static void XS_version_boolean(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "lobj, ...");
    SV *const lobj = S_lobj(f);
    // An object is true when it differs from version 0: the result is the comparison itself, so 0
    // is false and 1 or -1 is true.
    SV *const zero = Tarq_sv_2mortal(Tarq_new_version(Tarq_sv_2mortal(Tarq_newSVpvn("0", 1))));
    S_return1(f, Tarq_sv_2mortal(Tarq_newSViv(Tarq_vcmp(lobj, zero))));
}

// Dies on every path. Registered as the nomethod handler, it makes operators that version does not
// define, such as addition, fail instead of working on the converted operand.
static void XS_version_noop(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "lobj, ...");
    if (Tarq_sv_derived_from(S_st(f, 0), "version") && SvROK(S_st(f, 0)))
        Tarq_croak("operation not supported with version object");
    Tarq_croak("lobj is not of type version");
}

/* is_alpha and is_qv: whether the object's hash has the key. */
static void S_version_has(CV *cv, const char *key)
{
    // The frame is popped here, so the two wrappers below must not call S_frame themselves: that
    // would take the mark of an outer call.
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "lobj");
    HV *const hv = (HV *)S_lobj(f);
    S_return1(f, Tarq_hv_exists(hv, key, (I32)strlen(key)) ? &TQ_sv_yes : &TQ_sv_no);
}

static void XS_version_is_alpha(CV *cv)
{
    S_version_has(cv, "alpha");
}

static void XS_version_is_qv(CV *cv)
{
    S_version_has(cv, "qv");
}

static void XS_version_qv(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    SV *ver;
    const char *classname = "";
    // Two forms are told apart by count: version->declare("1.2") has the class first and the
    // number second, while qv("1.2") has just the number. In the second form classname stays
    // empty, which skips the blessing at the end.
    if (f.items == 2 && SvOK(S_st(f, 1))) {
        ver = S_st(f, 1);
        classname = S_classname(S_st(f, 0));
    } else if (f.items >= 1) {
        ver = S_st(f, 0);
    } else {
        /* Called with nothing: the version 0. */
        ver = Tarq_sv_2mortal(Tarq_newSVpvn("0", 1));
    }
    SV *rv;
    // Either branch yields a separate value: a new object, or a copy that Tarq_upg_version may
    // change in place. The caller's argument is not the one upgraded.
    if (SvMAGICAL(ver) && Tarq_mg_find(ver, 'V')) {
        rv = Tarq_sv_2mortal(Tarq_new_version(ver));
    } else {
        rv = Tarq_sv_mortalcopy(ver);
        (void)Tarq_upg_version(rv, true);
    }
    if (f.items == 2 && *classname && strcmp(classname, "version") != 0)
        (void)Tarq_sv_bless(rv, Tarq_gv_stashpv(classname, GV_ADD));
    S_return1(f, rv);
}

/* ---- utf8 --------------------------------------------------------------- */

static void XS_utf8_is_utf8(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    SV *const sv = S_st(f, 0);
    // For a magical value the flag tested below is meaningful only after its get magic has fetched
    // the current value.
    if (SvGMAGICAL(sv))
        Tarq_mg_get(sv);
    S_return1(f, SvUTF8(sv) ? &TQ_sv_yes : &TQ_sv_no);
}

static void XS_utf8_valid(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    SV *const sv = S_st(f, 0);
    STRLEN len;
    const char *const s = SvPV_const(sv, len);
    // Only a value flagged as UTF-8 can be invalid; without the flag the bytes are not examined.
    // SvPV_const comes first because fetching the string may set or clear the flag.
    const bool ok = !SvUTF8(sv) || Tarq_is_utf8_string((const U8 *)s, len);
    S_return1(f, ok ? &TQ_sv_yes : &TQ_sv_no);
}

static void XS_utf8_encode(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    // The argument slot holds the caller's own value, so the change happens in place and the
    // function returns an empty list.
    Tarq_sv_utf8_encode(S_st(f, 0));
    S_return(f, 0);
}

static void XS_utf8_decode(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    const bool ok = Tarq_sv_utf8_decode(S_st(f, 0));
    S_return1(f, ok ? &TQ_sv_yes : &TQ_sv_no);
}

static void XS_utf8_upgrade(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    const STRLEN len = Tarq_sv_utf8_upgrade_flags_grow(S_st(f, 0), SV_GMAGIC, 0);
    S_return1(f, Tarq_sv_2mortal(Tarq_newSViv((IV)len)));
}

static void XS_utf8_downgrade(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items < 1 || f.items > 2)
        Tarq_croak_xs_usage(cv, "sv, failok=0");
    const bool failok = f.items > 1 ? ((U8)SvIV(S_st(f, 1)) != 0) : false;
    const bool ok = Tarq_sv_utf8_downgrade(S_st(f, 0), failok);
    S_return1(f, ok ? &TQ_sv_yes : &TQ_sv_no);
}

/* native_to_unicode and unicode_to_native: the identity on an
 * ASCII-based platform. */
static void XS_utf8_native_to_unicode(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "sv");
    const UV uv = SvUV(S_st(f, 0));
    S_return1(f, Tarq_sv_2mortal(Tarq_newSViv((IV)uv)));
}

static void XS_utf8_unicode_to_native(CV *cv)
{
    // The whole call is passed on with the mark still unpopped, because the other function builds
    // the frame.
    XS_utf8_native_to_unicode(cv);
}

/* ---- Internals ---------------------------------------------------------- */

/* The referent of the first argument of the Internals functions, which
 * their prototypes make a reference; a call bypassing the prototype with
 * anything else dies instead of touching a wrong value. */
static SV *S_referent(SV *arg, const char *fn)
{
    if (!SvROK(arg))
        Tarq_croak("Internals::%s: the argument is not a reference", fn);
    return SvRV(arg);
}

static void XS_Internals_SvREADONLY(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "SCALAR[, ON]");
    SV *const sv = S_referent(S_st(f, 0), "SvREADONLY");
    // One argument asks, two set the flag and return the new state, and more leave it alone and
    // return undef. The flag belongs to the referent, not to the reference passed in.
    if (f.items == 1) {
        S_return1(f, SvREADONLY(sv) ? &TQ_sv_yes : &TQ_sv_no);
    } else if (f.items == 2) {
        if (SvTRUE(S_st(f, 1))) {
            SvREADONLY_on(sv);
            S_return1(f, &TQ_sv_yes);
        } else {
            SvREADONLY_off(sv);
            S_return1(f, &TQ_sv_no);
        }
    } else {
        S_return1(f, &TQ_sv_undef);
    }
}

static void XS_Internals_SvREFCNT(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    if (f.items < 1)
        Tarq_croak_xs_usage(cv, "SCALAR[, REFCOUNT]");
    SV *const sv = S_referent(S_st(f, 0), "SvREFCNT");
    if (f.items == 1) {
        // The reference passed as the argument itself counts as one, so it is taken off: a
        // variable with a single owner has a count of 2 here and reports 1. Setting stores the
        // given number without such an adjustment.
        S_return1(f, Tarq_sv_2mortal(Tarq_newSViv((IV)SvREFCNT(sv) - 1)));
    } else if (f.items == 2) {
        const IV n = SvIV(S_st(f, 1));
        SvREFCNT(sv) = (U32)n;
        S_return1(f, Tarq_sv_2mortal(Tarq_newSViv(n)));
    } else {
        S_return1(f, &TQ_sv_undef);
    }
}

static void XS_Internals_hv_clear_placehold(CV *cv)
{
    const XsFrame f = S_frame();
    if (f.items != 1)
        Tarq_croak_xs_usage(cv, "hv");
    SV *const hv = S_referent(S_st(f, 0), "hv_clear_placeholders");
    // S_referent accepts a reference to anything, so the type is tested before the cast to HV.
    if (SvTYPE(hv) != SVt_PVHV)
        Tarq_croak("Internals::hv_clear_placeholders: the argument is not a hash reference");
    Tarq_hv_clear_placeholders((HV *)hv);
    S_return(f, 0);
}

static void XS_Internals_hash_seed(CV *cv)
{
    (void)cv;
    // The empty prototype means that this is normally called with no arguments, the case for which
    // S_return1 makes room on the stack.
    const XsFrame f = S_frame();
    S_return1(f, Tarq_sv_2mortal(Tarq_newSVuv((UV)TQ_hash_seed)));
}

static void XS_Internals_rehash_seed(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    S_return1(f, Tarq_sv_2mortal(Tarq_newSVuv((UV)TQ_rehash_seed)));
}

static void XS_Internals_HvREHASH(CV *cv)
{
    (void)cv;
    const XsFrame f = S_frame();
    if (f.items == 1 && SvROK(S_st(f, 0)) && SvTYPE(SvRV(S_st(f, 0))) == SVt_PVHV) {
        const HV *const hv = (HV *)SvRV(S_st(f, 0));
        S_return1(f, HvREHASH(hv) ? &TQ_sv_yes : &TQ_sv_no);
        return;
    }
    Tarq_croak("Internals::HvREHASH $hashref");
}

/* ---- TarqIO::get_layers -------------------------------------------------- */

static void XS_TarqIO_get_layers(CV *cv)
{
    const XsFrame f = S_frame();
    // The handle plus key and value pairs make an odd count: 1 and 3 are accepted, while 2 would
    // leave a key without its value.
    if (f.items == 0 || f.items % 2 == 0)
        Tarq_croak_xs_usage(cv, "filehandle[,args]");
    bool input = true, details = false;
    for (SSize_t i = 1; i < f.items; i += 2) {
        SV *const key = S_st(f, i);
        SV *const value = i + 1 < f.items ? S_st(f, i + 1) : nullptr;
        STRLEN klen;
        const char *const k = SvPV_const(key, klen);
        const bool on = value && SvTRUE(value);
        if (klen == 5 && memcmp(k, "input", 5) == 0)
            input = on;
        else if (klen == 6 && memcmp(k, "output", 6) == 0)
            input = !on;
        else if (klen == 7 && memcmp(k, "details", 7) == 0)
            details = on;
        else
            Tarq_croak("get_layers: unknown argument '%s'", k);
    }

    // Takes a glob, a reference to one, or a handle's name, in that order. The name lookup is made
    // without GV_ADD, and a handle that is not found or not open gives an empty list.
    SV *const sv = S_st(f, 0);
    GV *gv = nullptr;
    if (isGV_with_GP(sv))
        gv = (GV *)sv;
    else if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
        gv = (GV *)SvRV(sv);
    else if (SvPOKp(sv))
        gv = Tarq_gv_fetchsv(sv, 0, SVt_PVIO);
    IO *const io = gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
    TarqIO *const fp = io ? (input ? IoIFP(io) : IoOFP(io)) : nullptr;
    if (!fp) {
        S_return(f, 0);
        return;
    }

    AV *const av = TarqIO_get_layers(fp);
    const SSize_t last = AvFILLp(av);
    SSize_t nitem = 0;
    // Results are written from the first argument slot on, over the arguments. This is possible
    // because the options and the handle have been fully read by now.
    SV **sp = TQ_stack_base + f.ax - 1;
    // The array holds three entries per layer: name, argument, flags. With two layers last is 5,
    // so the loop reads entries 3 to 5 and then 0 to 2.
    for (SSize_t i = last; i >= 0; i -= 3) {
        SV *const *const namsvp = Tarq_av_fetch(av, i - 2, 0);
        SV *const *const argsvp = Tarq_av_fetch(av, i - 1, 0);
        SV *const *const flgsvp = Tarq_av_fetch(av, i, 0);
        const bool namok = namsvp && *namsvp && SvPOK(*namsvp);
        const bool argok = argsvp && *argsvp && SvPOK(*argsvp);
        const bool flgok = flgsvp && *flgsvp && SvIOK(*flgsvp);
        if (details) {
            // The number of layers is not known to the caller, so room is made on every round.
            EXTEND(sp, 3);
            PUSHs(namok ? Tarq_sv_2mortal(Tarq_newSVsv(*namsvp)) : &TQ_sv_undef);
            PUSHs(argok ? Tarq_sv_2mortal(Tarq_newSVpvn_flags(SvPVX(*argsvp), SvCUR(*argsvp),
                                                              SvUTF8(*argsvp) ? SVf_UTF8 : 0))
                        : &TQ_sv_undef);
            PUSHs(flgok ? Tarq_sv_2mortal(Tarq_newSViv(SvIVX(*flgsvp))) : &TQ_sv_undef);
            nitem += 3;
        } else {
            // Room for two, because a layer can add "utf8" after its own entry. An argument is
            // shown in brackets, as in "encoding(utf8)".
            EXTEND(sp, 2);
            if (namok && argok)
                PUSHs(Tarq_sv_2mortal(Tarq_newSVpvf("%s(%s)", SvPVX(*namsvp), SvPVX(*argsvp))));
            else if (namok)
                PUSHs(Tarq_sv_2mortal(Tarq_newSVsv(*namsvp)));
            else
                PUSHs(&TQ_sv_undef);
            nitem++;
            if (flgok && (SvIVX(*flgsvp) & 0x8000)) {
                PUSHs(Tarq_sv_2mortal(Tarq_newSVpvn("utf8", 4)));
                nitem++;
            }
        }
    }
    // The array can go now, because what was pushed are mortal copies or the shared undef, not its
    // elements.
    SvREFCNT_dec((SV *)av);
    // The loop moved only the local sp; storing it here is what hands the results to the caller,
    // in place of S_return.
    TQ_stack_sp = sp;
    (void)nitem;
}

/* ---- registration -------------------------------------------------------- */

/* Registers the built-in functions in their fixed order.  Can die only on
 * memory. */
void Tarq_boot_core_UNIVERSAL(void)
{
    // Static because CvFILE below keeps this pointer, so the text must outlive the call.
    static const char file[] = "universal";
    // A name starting with "(" after the package is the method that operator overloading looks up,
    // so "version::(cmp" handles cmp. Several names may share one function.
    static const struct {
        const char *name;
        XSUB fn;
    } plain[] = {
        {"UNIVERSAL::isa", XS_UNIVERSAL_isa},
        {"UNIVERSAL::can", XS_UNIVERSAL_can},
        {"UNIVERSAL::DOES", XS_UNIVERSAL_DOES},
        {"UNIVERSAL::VERSION", XS_UNIVERSAL_VERSION},
        {"version::()", XS_version_noop},
        {"version::new", XS_version_new},
        {"version::parse", XS_version_new},
        {"version::(\"\"", XS_version_stringify},
        {"version::stringify", XS_version_stringify},
        {"version::(0+", XS_version_numify},
        {"version::numify", XS_version_numify},
        {"version::normal", XS_version_normal},
        {"version::(cmp", XS_version_vcmp},
        {"version::(<=>", XS_version_vcmp},
        {"version::vcmp", XS_version_vcmp},
        {"version::(bool", XS_version_boolean},
        {"version::boolean", XS_version_boolean},
        {"version::(nomethod", XS_version_noop},
        {"version::noop", XS_version_noop},
        {"version::is_alpha", XS_version_is_alpha},
        {"version::qv", XS_version_qv},
        {"version::declare", XS_version_qv},
        {"version::is_qv", XS_version_is_qv},
        {"utf8::is_utf8", XS_utf8_is_utf8},
        {"utf8::valid", XS_utf8_valid},
        {"utf8::encode", XS_utf8_encode},
        {"utf8::decode", XS_utf8_decode},
        {"utf8::upgrade", XS_utf8_upgrade},
        {"utf8::downgrade", XS_utf8_downgrade},
        {"utf8::native_to_unicode", XS_utf8_native_to_unicode},
        {"utf8::unicode_to_native", XS_utf8_unicode_to_native},
    };
    for (const auto &e : plain) {
        // XS_version_noop appears under three names, so the name is compared too and the
        // generation goes up once, at the entry that marks the package as overloaded.
        if (e.fn == XS_version_noop && strcmp(e.name, "version::()") == 0)
            TQ_amagic_generation++; /* overload tables are rebuilt */
        (void)Tarq_newXS(e.name, e.fn, file);
    }
    (void)Tarq_newXS_flags("Internals::SvREADONLY", XS_Internals_SvREADONLY, file, "\\[$%@];$", 0);
    (void)Tarq_newXS_flags("Internals::SvREFCNT", XS_Internals_SvREFCNT, file, "\\[$%@];$", 0);
    (void)Tarq_newXS_flags("Internals::hv_clear_placeholders", XS_Internals_hv_clear_placehold, file, "\\%", 0);
    (void)Tarq_newXS_flags("TarqIO::get_layers", XS_TarqIO_get_layers, file, "*;@", 0);
    /* Patterns have nothing to destroy. */
    CV *const destroy = Tarq_newCONSTSUB(Tarq_gv_stashpvn("Regexp", 6, GV_ADD), "DESTROY", nullptr);
    if (destroy)
        CvFILE(destroy) = (char *)file;
    (void)Tarq_newXS_flags("Internals::hash_seed", XS_Internals_hash_seed, file, "", 0);
    (void)Tarq_newXS_flags("Internals::rehash_seed", XS_Internals_rehash_seed, file, "", 0);
    (void)Tarq_newXS_flags("Internals::HvREHASH", XS_Internals_HvREHASH, file, "\\%", 0);
    Tarq_boot_core_re();
}
