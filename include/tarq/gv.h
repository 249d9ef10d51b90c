/* Globs and stashes.  A glob's value word points at its shared part (GP),
 * which holds the glob's scalar, array, hash, code, I/O and format slots;
 * a package's symbol table (stash) is a hash of globs.  Only the GP record,
 * its accessors, the lookup flags and the few variables and functions the
 * value core uses are declared so far. */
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

/* Glob flags. */
#define GVf_INTRO 0x01
#define GVf_MULTI 0x02
#define GvINTRO_on(gv) (GvFLAGS(gv) |= GVf_INTRO)
#define GvINTRO_off(gv) (GvFLAGS(gv) &= ~(STRLEN)GVf_INTRO)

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

TQ_API GV *Tarq_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
TQ_API GV *Tarq_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
TQ_API GV *Tarq_gv_add_by_type(GV *gv, svtype type);
TQ_API GP *Tarq_newGP(GV *gv);
TQ_API GP *Tarq_gp_ref(GP *gp);
TQ_API void Tarq_gp_free(GV *gv);
/* The glob of $@. */
TQ_API GV *TQ_errgv;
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
