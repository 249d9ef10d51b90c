/* Globs and stashes.  A glob's value word points at its shared part (GP),
 * which holds the glob's scalar, array, hash, code, I/O and format slots;
 * aliased globs share one GP.  A package's symbol table (stash) is a hash
 * of globs; the stash of Alpha::Beta is the hash slot of the glob "Beta::"
 * in the stash of Alpha, and top-level packages hang off the main stash.
 * Every name the program uses is found through Tarq_gv_fetchpvn_flags. */
#ifndef TARQ_GV_H
#define TARQ_GV_H

#include "tarq/types.h"

/* The shared part of a glob, fields in the system's order. */
struct gp {
    SV *gp_sv;       /* scalar */
    IO *gp_io;       /* I/O handle */
    CV *gp_cv;       /* code */
    U32 gp_cvgen;    /* generation of a cached method; 0 for a real sub */
    U32 gp_refcnt;   /* globs sharing this GP */
    HV *gp_hv;       /* hash */
    AV *gp_av;       /* array */
    CV *gp_form;     /* format */
    GV *gp_egv;      /* effective glob */
    U32 gp_line;     /* line of creation */
    HEK *gp_file_hek; /* file of creation */
};

#define GvSV(gv) (GvGP(gv)->gp_sv)
#define GvIOp(gv) (GvGP(gv)->gp_io)
#define GvCV(gv) (GvGP(gv)->gp_cv)
#define GvCVGEN(gv) (GvGP(gv)->gp_cvgen)
#define GvREFCNT(gv) (GvGP(gv)->gp_refcnt)
#define GvHV(gv) (GvGP(gv)->gp_hv)
#define GvAV(gv) (GvGP(gv)->gp_av)
#define GvFORM(gv) (GvGP(gv)->gp_form)
#define GvEGV(gv) (GvGP(gv)->gp_egv)
#define GvLINE(gv) (GvGP(gv)->gp_line)
#define GvFILE_HEK(gv) (GvGP(gv)->gp_file_hek)
/* The glob's own sub (not a cached method), or NULL. */
#define GvCVu(gv) (GvGP(gv)->gp_cvgen ? (CV *)NULL : GvGP(gv)->gp_cv)
#define GvIOn(gv) (GvIOp(gv) ? GvIOp(gv) : GvIOp(Tarq_gv_add_by_type((gv), SVt_PVIO)))
#define GvNAME(gv) HEK_KEY(GvNAME_HEK(gv))
#define GvNAMELEN(gv) HEK_LEN(GvNAME_HEK(gv))
#define GvNAMEUTF8(gv) HEK_UTF8(GvNAME_HEK(gv))
#define GvSTASH_set(gv, st) (GvSTASH(gv) = (st))

/* Glob flags. */
#define GVf_INTRO 0x01
#define GVf_MULTI 0x02
#define GVf_ASSUMECV 0x04
#define GVf_IN_PAD 0x08
#define GVf_IMPORTED_SV 0x10
#define GVf_IMPORTED_AV 0x20
#define GVf_IMPORTED_HV 0x40
#define GVf_IMPORTED_CV 0x80
#define GvINTRO_on(gv) (GvFLAGS(gv) |= GVf_INTRO)
#define GvINTRO_off(gv) (GvFLAGS(gv) &= ~(STRLEN)GVf_INTRO)
#define GvMULTI(gv) (GvFLAGS(gv) & GVf_MULTI)
#define GvMULTI_on(gv) (GvFLAGS(gv) |= GVf_MULTI)
#define GvINTRO(gv) (GvFLAGS(gv) & GVf_INTRO)

/* The slots, created when missing. */
#define GvSVn(gv) (*(GvSV(gv) ? &GvSV(gv) : &GvSV(Tarq_gv_add_by_type((gv), SVt_NULL))))
#define GvAVn(gv) (GvAV(gv) ? GvAV(gv) : GvAV(Tarq_gv_add_by_type((gv), SVt_PVAV)))
#define GvHVn(gv) (GvHV(gv) ? GvHV(gv) : GvHV(Tarq_gv_add_by_type((gv), SVt_PVHV)))

/* Symbol lookup flags (the SVf_UTF8 bit may be or'ed in). */
#define GV_ADD 0x01
#define GV_ADDMULTI 0x02
#define GV_ADDWARN 0x04
#define GV_NOINIT 0x10
#define GV_NOADD_NOINIT 0x20
#define GV_NOEXPAND 0x40
#define GV_NOTQUAL 0x80
#define GV_AUTOLOAD 0x100
#define GV_CROAK 0x200

/* The main stash ("main::"); NULL before construction and after it has
 * been freed by global destruction. */
TQ_API HV *TQ_defstash;
/* Package name -> stash cache of class-method calls. */
TQ_API HV *TQ_stashcache;
/* The package being compiled or run. */
TQ_API HV *TQ_curstash;

/* Generated glob names count up from here. */
TQ_API IV TQ_gensym;

/* Symbol lookup: the glob of a (possibly qualified) name, created with
 * GV_ADD; NULL when absent and not created, or while the symbol tables are
 * being destroyed.  Can die (through the special-name setup). */
TQ_API GV *Tarq_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
TQ_API GV *Tarq_gv_fetchpv(const char *name, I32 flags, svtype sv_type);
TQ_API GV *Tarq_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
/* The glob a name used as a reference stands for, for the dereference
 * ops: what names the noun of the messages ("a SCALAR", "an ARRAY", "a
 * HASH").  NULL when the op must return at once: *spp (the caller's stack
 * pointer) was lowered, or its top slot holds the result.  Can die (strict
 * references, an undefined name where a reference is required). */
TQ_API GV *Tarq_softref2xv(SV *sv, const char *what, svtype type, SV ***spp);
/* Stashes by package name (NULL when absent and not created). */
TQ_API HV *Tarq_gv_stashpvn(const char *name, U32 namelen, I32 flags);
TQ_API HV *Tarq_gv_stashpv(const char *name, I32 flags);
TQ_API HV *Tarq_gv_stashsv(SV *sv, I32 flags);
/* Turns a value into a glob of stash named name. */
TQ_API void Tarq_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
TQ_API GV *Tarq_gv_add_by_type(GV *gv, svtype type);
TQ_API SV *Tarq_gv_const_sv(GV *gv);
TQ_API GP *Tarq_newGP(GV *gv);
TQ_API void Tarq_gv_name_set(GV *gv, const char *name, U32 len, U32 flags);
/* The "_<file" glob of a source file. */
TQ_API GV *Tarq_gv_fetchfile(const char *name);
TQ_API GV *Tarq_gv_fetchfile_flags(const char *name, STRLEN len, U32 flags);
/* Full names ("main::x", or "x" in main without keepmain) into sv. */
TQ_API void Tarq_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
/* "Name used only once" warnings over a stash and its nested stashes. */
TQ_API void Tarq_gv_check(const HV *stash);
/* A new glob named Package::_GEN_n. */
TQ_API GV *Tarq_newGVgen(const char *pack);
TQ_API GP *Tarq_gp_ref(GP *gp);
TQ_API void Tarq_gp_free(GV *gv);
TQ_API void Tarq_gv_try_downgrade(GV *gv);
/* Whether a glob of this name would get magic when created. */
TQ_API bool Tarq_is_gv_magical_sv(SV *name, U32 flags);
/* The glob of $@. */
TQ_API GV *TQ_errgv;
/* The glob of $_ and @_. */
TQ_API GV *TQ_defgv;
/* Method lookup through the class's resolution order and UNIVERSAL,
 * cached in the class's own globs (borrowed results; they can die).
 * fetchmeth: a NULL stash means UNIVERSAL; level >= 0 creates the cache
 * glob, levels 0 and -1 search UNIVERSAL; fetchmeth_pvn's flags may hold
 * SVf_UTF8 for a UTF-8 name, as may fetchmethod_flags'.  fetchmethod_flags takes a stash
 * or a class-name value and a name that may be qualified or SUPER::;
 * gv_autoload4 sets $AUTOLOAD and returns the AUTOLOAD glob. */
TQ_API GV *Tarq_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
TQ_API GV *Tarq_gv_fetchmeth_pvn(HV *stash, const char *name, STRLEN len, I32 level, U32 flags);
TQ_API GV *Tarq_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level);
TQ_API GV *Tarq_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags);
TQ_API GV *Tarq_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);
TQ_API GV *Tarq_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method);
/* The cached overload/destructor method of a stash for an operation. */
TQ_API CV *Tarq_gv_handler(HV *stash, I32 id);
TQ_API void Tarq_mro_method_changed_in(HV *stash);
TQ_API void Tarq_mro_isa_changed_in(HV *stash);
/* The full name of a glob ("main::x" with prefix "*": "*main::x") into sv. */
TQ_API void Tarq_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);

/* Overloading.  Operation numbers (index into TQ_AMG_names, whose keys
 * are the method names a class defines, "(+" for addition); every binary
 * operation from add to bxor and from repeat to concat is followed by its
 * assignment variant. */
#define fallback_amg 0
#define to_sv_amg 1
#define to_av_amg 2
#define to_hv_amg 3
#define to_gv_amg 4
#define to_cv_amg 5
#define inc_amg 6
#define dec_amg 7
#define bool__amg 8
#define numer_amg 9
#define string_amg 10
#define not_amg 11
#define copy_amg 12
#define abs_amg 13
#define neg_amg 14
#define iter_amg 15
#define int_amg 16
#define lt_amg 17
#define le_amg 18
#define gt_amg 19
#define ge_amg 20
#define eq_amg 21
#define ne_amg 22
#define slt_amg 23
#define sle_amg 24
#define sgt_amg 25
#define sge_amg 26
#define seq_amg 27
#define sne_amg 28
#define nomethod_amg 29
#define add_amg 30
#define add_ass_amg 31
#define subtr_amg 32
#define subtr_ass_amg 33
#define mult_amg 34
#define mult_ass_amg 35
#define div_amg 36
#define div_ass_amg 37
#define modulo_amg 38
#define modulo_ass_amg 39
#define pow_amg 40
#define pow_ass_amg 41
#define lshift_amg 42
#define lshift_ass_amg 43
#define rshift_amg 44
#define rshift_ass_amg 45
#define band_amg 46
#define band_ass_amg 47
#define bor_amg 48
#define bor_ass_amg 49
#define bxor_amg 50
#define bxor_ass_amg 51
#define ncmp_amg 52
#define scmp_amg 53
#define compl_amg 54
#define atan2_amg 55
#define cos_amg 56
#define sin_amg 57
#define exp_amg 58
#define log_amg 59
#define sqrt_amg 60
#define repeat_amg 61
#define repeat_ass_amg 62
#define concat_amg 63
#define concat_ass_amg 64
#define smart_amg 65
#define ftest_amg 66
#define regexp_amg 67
#define DESTROY_amg 68
#define NofAMmeth 69
TQ_API const char *const TQ_AMG_names[NofAMmeth];
TQ_API const U8 TQ_AMG_namelens[NofAMmeth];

/* Fallback modes of a class. */
#define AMGfallNEVER 1
#define AMGfallNO 2
#define AMGfallYES 3

/* A class's overload table, kept by copy as the pointer of its stash's
 * 'c' magic.  A class without any entry gets only the first three words
 * (flags and stamps, OVL_HAS_TABLE clear).  Each entry holds one
 * reference to a code value, or to the glob of a method to autoload. */
struct overload_table {
    U32 flags;      /* OVL_HAS_TABLE, OVL_HAS_METHODS */
    U32 was_ok_sub; /* TQ_sub_generation + package and cache generations when built */
    U32 was_ok_am;  /* TQ_amagic_generation when built */
    U32 fallback;   /* AMGfallNEVER, AMGfallNO or AMGfallYES */
    CV *table[NofAMmeth];
};
#define OVL_HAS_TABLE 0x01
#define OVL_HAS_METHODS 0x02
#define OVL_SHORT_SIZE (3 * sizeof(U32))
/* Bumped whenever overloading may have changed anywhere. */
TQ_API U32 TQ_amagic_generation;

/* Dispatch flags of Tarq_amagic_call. */
#define OVL_NO_RIGHT 0x01
#define OVL_NO_LEFT 0x02
#define OVL_ASSIGN 0x04
#define OVL_UNARY 0x08
/* Builds (or confirms) a class's table: 1 with overloaded operators, 0
 * without, -1 when a method could not be resolved while destructing.
 * Can die otherwise. */
TQ_API int Tarq_Gv_AMupdate(HV *stash, bool destructing);
/* Runs the class's method for an operation on overloaded operands; NULL
 * means "do it the ordinary way".  Can die (no method, the method). */
TQ_API SV *Tarq_amagic_call(SV *left, SV *right, int method, int flags);
/* A reference to dereference, after the class's dereference method (for
 * the method number given) has answered for as long as the answer is an
 * overloaded reference to somewhere else.  Dies "Overloaded dereference
 * did not return a reference". */
TQ_API SV *Tarq_overload_deref(SV *ref, int method);

#endif
