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
/* Method lookup through the class's resolution order and UNIVERSAL,
 * cached in the class's own globs (borrowed results; they can die).
 * fetchmeth: a NULL stash means UNIVERSAL; level >= 0 creates the cache
 * glob, levels 0 and -1 search UNIVERSAL.  fetchmethod_flags takes a stash
 * or a class-name value and a name that may be qualified or SUPER::;
 * gv_autoload4 sets $AUTOLOAD and returns the AUTOLOAD glob. */
TQ_API GV *Tarq_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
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

/* Overloading: the operation numbers the value core dispatches, the
 * dispatch flags, and the dispatcher (NULL: do it the ordinary way). */
#define bool__amg 8
#define numer_amg 9
#define string_amg 10
#define DESTROY_amg 68
#define OVL_NO_RIGHT 0x01
#define OVL_NO_LEFT 0x02
#define OVL_ASSIGN 0x04
#define OVL_UNARY 0x08
TQ_API SV *Tarq_amagic_call(SV *left, SV *right, int method, int flags);

#endif
