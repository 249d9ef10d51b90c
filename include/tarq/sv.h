/* Values: the head every value shares, the flags word, the sixteen kinds
 * and their bodies, the accessors, and the functions that create, convert,
 * count and free values and manage their string buffers.
 *
 * A value is a four-word head (body pointer, 32-bit count, 32-bit flags,
 * one value word) that never moves while the value lives, plus a body whose
 * layout follows the kind.  The scalar-capable bodies share one field
 * order -- NVX, CUR, LEN, IVX, MAGIC, STASH -- so a field stays where it is
 * when a value is upgraded to a richer kind.  Every body record below
 * starts with that prefix; a kind that needs only the first fields is
 * allocated only that many bytes (an NV body is one double), so no access
 * ever reaches past what the kind owns.  A bodiless integer (kind IV) keeps
 * its integer in the head's value word, and its body pointer is set so
 * that the integer field of a body lies exactly on that word: the same
 * SvIVX access reads both.  (This is why the interpreter is compiled
 * without type-based alias analysis.) */
#ifndef TARQ_SV_H
#define TARQ_SV_H

#include <dirent.h>
#include <stdarg.h>
#include <stddef.h>

#include "tarq/types.h"
#include "tarq/memory.h"

/* ---------------------------------------------------------------- kinds */

/* Value kinds, in upgrade order: a value only moves to a higher number. */
typedef enum {
    SVt_NULL,   /* 0 undefined, no body */
    SVt_BIND,   /* 1 */
    SVt_IV,     /* 2 integer or reference in the head */
    SVt_NV,     /* 3 double */
    SVt_PV,     /* 4 string */
    SVt_PVIV,   /* 5 string and integer */
    SVt_PVNV,   /* 6 string, integer and double */
    SVt_PVMG,   /* 7 with magic or blessing */
    SVt_REGEXP, /* 8 compiled pattern */
    SVt_PVGV,   /* 9 glob */
    SVt_PVLV,   /* 10 lvalue */
    SVt_PVAV,   /* 11 array */
    SVt_PVHV,   /* 12 hash */
    SVt_PVCV,   /* 13 code */
    SVt_PVFM,   /* 14 format */
    SVt_PVIO,   /* 15 I/O handle */
    SVt_LAST
} svtype;

/* ---------------------------------------------------------------- flags */

#define SVTYPEMASK 0x000000ff /* the kind; 255 on a free head */
#define SVf_IOK 0x00000100    /* integer valid (public) */
#define SVf_NOK 0x00000200    /* double valid (public) */
#define SVf_POK 0x00000400    /* string valid (public) */
#define SVf_ROK 0x00000800    /* value word is a reference */
#define SVp_IOK 0x00001000    /* integer valid (private) */
#define SVp_NOK 0x00002000    /* double valid (private) */
#define SVp_POK 0x00004000    /* string valid (private) */
#define SVp_SCREAM 0x00008000 /* studied; on GV/LV without pPOK: real glob */
#define SVpgv_GP SVp_SCREAM   /* a glob that owns its GP */
#define SVprv_PCS_IMPORTED SVp_SCREAM /* with ROK: imported constant sub */
#define SVs_PADSTALE 0x00010000 /* pad variable out of scope */
/* Never on a pad variable: a shared key string that is a program's
 * constant, read-only for good where other shared key strings get a
 * private copy on the first write. */
#define SVf_PROTECT SVs_PADSTALE
#define SVs_PADTMP 0x00020000   /* pad slot is an operator's target */
#define SVs_PADMY 0x00040000    /* pad slot holds a lexical */
#define SVs_TEMP 0x00080000     /* mortal */
#define SVs_OBJECT 0x00100000   /* blessed */
#define SVs_GMG 0x00200000      /* get magic */
#define SVs_SMG 0x00400000      /* set magic */
#define SVs_RMG 0x00800000      /* other magic */
#define SVf_FAKE 0x01000000     /* glob copy / shared key / pattern copy */
#define SVphv_REHASH SVf_FAKE   /* hashes: rehashed with the rehash seed */
#define SVf_OOK 0x02000000      /* string offset; hashes: aux record */
#define SVf_BREAK 0x04000000    /* torn down by global destruction */
#define SVf_READONLY 0x08000000
#define SVf_OVERLOAD 0x10000000 /* blessed into a class with overloading */
#define SVf_UTF8 0x20000000     /* string is UTF-8 */
#define SVphv_SHAREKEYS SVf_UTF8
#define SVpav_REAL 0x40000000   /* arrays: own their elements */
#define SVphv_LAZYDEL SVpav_REAL
#define SVpbm_VALID SVpav_REAL  /* Boyer-Moore table attached */
#define SVpad_NAME SVpav_REAL   /* pad names (PVMG) */
#define SVpad_OUR SVs_PADMY     /* with SVpad_NAME: an our variable */
#define SVpad_TYPED SVs_PADTMP  /* with SVpad_NAME: a typed lexical */
#define SVf_IVisUV 0x80000000   /* integer is unsigned */
#define SVprv_WEAKREF SVf_IVisUV
#define SVpav_REIFY SVf_IVisUV
#define SVphv_HASKFLAGS SVf_IVisUV
#define SVpbm_TAIL SVf_IVisUV

#define SVf_OK (SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK | SVp_SCREAM)
#define SVs_MAGICAL (SVs_GMG | SVs_SMG | SVs_RMG)
#define SVf_THINKFIRST (SVf_READONLY | SVf_ROK | SVf_FAKE) /* 0x9000800 */
#define SVf_AMAGIC SVf_OVERLOAD
#define SVTYPE_FREE 0xff

/* The three recurring masks. */
#define SV_CLEAR_OK_MASK 0x5fff00ff      /* drop validity, UTF8, IsUV */
#define SV_CLEAR_OK_KEEP_UTF8 0x7fff00ff /* the same, keeping UTF8 */

/* Conversion and assignment flags. */
#define SV_IMMEDIATE_UNREF 0x0001
#define SV_GMAGIC 0x0002
#define SV_COW_DROP_PV 0x0004 /* force_normal: drop the string */
#define SV_NOSTEAL 0x0010
#define SV_CONST_RETURN 0x0020
#define SV_MUTABLE_RETURN 0x0040
#define SV_SMAGIC 0x0080
#define SV_HAS_TRAILING_NUL 0x0100
#define SV_COW_SHARED_HASH_KEYS 0x0200
#define SV_SHARE_HASH_KEYS SV_COW_SHARED_HASH_KEYS
#define SV_COW_OTHER_PVS 0x0400
#define SV_UNDEF_RETURNS_NULL 0x0800
#define SV_FORCE_UNSHARE 0x1000 /* force_normal: a new body, not a write */

/* Compile and search flags of the Boyer-Moore search. */
#define FBM_COMPILE_TAIL 0x0F
#define FBM_SEARCH_MULTILINE 0x01

/* Code-value flags the value model tests. */
#define CVf_CONST 0x0400
#define CVf_ISXSUB 0x0800
/* A body of its own whose first statement binds the arguments to scalar
 * lexicals (`my (scalars) = @_;` or `my $x = shift;`): set when the body
 * is finished, with the count of those lexicals (for the shift: the
 * lexical's pad slot) above bit 24, and cleared with the body. */
#define CVf_LIGHT 0x1000
#define CVf_LIGHT_SHIFT 0x2000
/* A light sub whose body after the binding names no @_ (and cannot reach
 * it by a way the compiler sees): its light call leaves the caller's @_
 * current (see CXa_ARGS_ASIDE). */
#define CVf_LIGHT_ASIDE 0x4000
/* A light sub whose bound lexicals the body only reads (as values, or as
 * arguments of calls: see TQ_args_exposed) and which holds nothing that
 * can find a lexical by name later (no nested sub or format, no string
 * eval or pattern code, not compiled for the debugger): a learnt call
 * that binds plain integers into them leaves them as they are at its
 * light leave when no argument was exposed meanwhile (see CXa_LEX_KEPT). */
#define CVf_LIGHT_KEPT 0x0002
/* A light sub whose body has no op that can set the last match (a match,
 * substitution, split, pattern, string eval or file it runs): its light
 * call need not keep the caller's (see CXa_MATCH_KEPT). */
#define CVf_LIGHT_NOMATCH 0x8000
#define CvLIGHT_NBIND(cv) (CvFLAGS(cv) >> 24)
/* For `my (scalars) = @_;`: the first lexical's pad slot (consecutive
 * from there) in bits 16 to 23, or 0 when it does not fit. */
#define CvLIGHT_FIRST(cv) ((CvFLAGS(cv) >> 16) & 0xff)
/* The lexicals a light sub binds, consecutive pad slots: the first (0 when
 * it does not fit) and how many (`my $x = shift;` binds one, its slot
 * above bit 24). */
#define CvLIGHT_BOUND_FIRST(cv) (CvFLAGS(cv) & CVf_LIGHT_SHIFT ? CvFLAGS(cv) >> 24 : CvLIGHT_FIRST(cv))
#define CvLIGHT_BOUND_COUNT(cv) (CvFLAGS(cv) & CVf_LIGHT_SHIFT ? 1 : CvLIGHT_NBIND(cv))

/* I/O value flags. */
#define IOf_ARGV 0x01
#define IOf_START 0x02
#define IOf_FAKE_DIRP 0x40

/* ----------------------------------------------------------------- head */

/* The value word of the head. */
union sv_value {
    char *svu_pv;    /* string (POK kinds) */
    IV svu_iv;       /* the integer of kind IV */
    UV svu_uv;
    SV *svu_rv;      /* referent (ROK) */
    SV **svu_array;  /* array elements */
    HE **svu_hash;   /* hash buckets */
    GP *svu_gp;      /* a glob's shared part */
};

/* The head shared by every value and container, so that a pointer to any
 * of them may be used as an SV pointer. */
#define _SV_HEAD(ptrtype)  \
    ptrtype sv_any;        \
    U32 sv_refcnt;         \
    U32 sv_flags;          \
    union sv_value sv_u

struct sv { _SV_HEAD(void *); };
struct av { _SV_HEAD(struct xpvav *); };
struct hv { _SV_HEAD(struct xpvhv *); };
struct cv { _SV_HEAD(struct xpvcv *); };
struct gv { _SV_HEAD(struct xpvgv *); };
struct io { _SV_HEAD(struct xpvio *); };

static_assert(sizeof(SV) == 3 * sizeof(void *), "24-byte heads");

/* --------------------------------------------------------------- bodies */

/* The NVX slot: a double, or what other kinds keep in its place. */
union _xnvu {
    NV xnv_nv;
    HV *xgv_stash; /* globs: the package (not counted) */
    struct {
        U32 xlow;
        U32 xhigh;
    } xpad_cop_seq; /* pad names: the scope's sequence range */
    struct {
        U32 xbm_previous; /* compiled search string: rare byte's offset */
        U8 xbm_flags;     /* the compile flags */
        U8 xbm_rare;      /* the rare byte */
    } xbm_s;
};

/* The IVX slot. */
union _xivu {
    IV xivu_iv;
    UV xivu_uv;
    I32 xivu_i32;       /* compiled search string: usefulness counter */
    HEK *xivu_namehek;  /* globs: the name key */
};

/* The MAGIC slot. */
union _xmgu {
    MAGIC *xmg_magic;
    HV *xmg_ourstash; /* pad names of our variables */
};

/* The shared prefix, as macros so that records defined elsewhere (the
 * compiled-pattern body of regexp.h) embed exactly the same fields. */
#define _XPV_HEAD      \
    union _xnvu xnv_u; \
    STRLEN xpv_cur;    \
    STRLEN xpv_len
#define _XPVIV_HEAD \
    _XPV_HEAD;      \
    union _xivu xiv_u
#define _XPVMG_HEAD    \
    _XPVIV_HEAD;       \
    union _xmgu xmg_u; \
    HV *xmg_stash

typedef struct xpv { _XPV_HEAD; } XPV;          /* PV */
typedef struct xpviv { _XPVIV_HEAD; } XPVIV;    /* PVIV */
typedef struct xpviv XPVNV;                     /* PVNV (NV: only NVX) */
typedef struct xpvmg { _XPVMG_HEAD; } XPVMG;    /* PVMG */

/* Glob: NVX is the package, CUR the glob flags, IVX the name key. */
typedef struct xpvgv { _XPVMG_HEAD; } XPVGV;
#define xgv_flags xpv_cur

/* Lvalue. */
typedef struct xpvlv {
    _XPVMG_HEAD;
    STRLEN xlv_targoff;
    STRLEN xlv_targlen;
    SV *xlv_targ;
    char xlv_type;
} XPVLV;

/* Array: CUR is FILL, LEN is MAX, IVX is ALLOC (start of the allocated
 * element block, before ARRAY when elements were shifted off). */
typedef struct xpvav {
    union _xnvu xnv_u;
    SSize_t xav_fill;
    SSize_t xav_max;
    SV **xav_alloc;
    union _xmgu xmg_u;
    HV *xmg_stash;
} XPVAV;

/* Hash: FILL buckets in use, MAX buckets - 1, KEYS entries (placeholders
 * included). */
typedef struct xpvhv {
    union _xnvu xnv_u;
    STRLEN xhv_fill;
    STRLEN xhv_max;
    IV xhv_keys;
    union _xmgu xmg_u;
    HV *xmg_stash;
} XPVHV;

/* One pointer-sized word of several uses: the save stack's entries, the
 * data a code value keeps for its compiled function. */
typedef union any {
    void *any_ptr;
    I32 any_i32;
    IV any_iv;
    UV any_uv;
    long any_long;
    bool any_bool;
    U8 any_u8;
    void (*any_dptr)(void *);
    void (*any_dxptr)(void *);
} ANY;

typedef U32 cv_flags_t;

/* Code and format: the string is the prototype; IVX is the recursion
 * depth of a sub, the LINES count of a format. */
#define _XPVCV_COMMON                                   \
    HV *xcv_stash;           /* package compiled in */  \
    union {                                             \
        OP *xcv_start;                                  \
        ANY xcv_xsubany;                                \
    } xcv_start_u;                                      \
    union {                                             \
        OP *xcv_root;                                   \
        XSUB xcv_xsub;                                  \
    } xcv_root_u;                                       \
    GV *xcv_gv;                                         \
    char *xcv_file;                                     \
    PADLIST *xcv_padlist;                               \
    CV *xcv_outside;                                    \
    U32 xcv_outside_seq;                                \
    cv_flags_t xcv_flags

typedef struct xpvcv { _XPVMG_HEAD; _XPVCV_COMMON; } XPVCV;
typedef struct xpvfm { _XPVMG_HEAD; _XPVCV_COMMON; } XPVFM;

/* I/O handle: IVX is the line counter. */
typedef struct xpvio {
    _XPVMG_HEAD;
    TarqIO *xio_ifp;
    TarqIO *xio_ofp;
    DIR *xio_dirp;
    IV xio_page;
    IV xio_page_len;
    IV xio_lines_left;
    char *xio_top_name;
    GV *xio_top_gv;
    char *xio_fmt_name;
    GV *xio_fmt_gv;
    char *xio_bottom_name;
    GV *xio_bottom_gv;
    char xio_type;
    U8 xio_flags;
} XPVIO;

/* ------------------------------------------------------ head accessors */

#define SvANY(sv) ((sv)->sv_any)
#define SvFLAGS(sv) ((sv)->sv_flags)
#define SvREFCNT(sv) ((sv)->sv_refcnt)
#define SvTYPE(sv) ((svtype)((sv)->sv_flags & SVTYPEMASK))
#define SvIS_FREED(sv) (((sv)->sv_flags & SVTYPEMASK) == SVTYPE_FREE)

#define SvOK(sv) ((SvFLAGS(sv) & SVf_OK) != 0)
#define SvOK_off(sv) (SvFLAGS(sv) &= ~(SVf_OK | SVf_IVisUV | SVf_UTF8), SvOOK_off(sv))
#define SvOK_off_exc_UV(sv) (SvFLAGS(sv) &= ~(SVf_OK | SVf_UTF8), SvOOK_off(sv))
#define SvOKp(sv) ((SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK)) != 0)
#define SvIOKp(sv) (SvFLAGS(sv) & SVp_IOK)
#define SvNOKp(sv) (SvFLAGS(sv) & SVp_NOK)
#define SvPOKp(sv) (SvFLAGS(sv) & SVp_POK)
#define SvIOKp_on(sv) (SvFLAGS(sv) |= SVp_IOK)
#define SvNOKp_on(sv) (SvFLAGS(sv) |= SVp_NOK)
#define SvPOKp_on(sv) (SvFLAGS(sv) |= SVp_POK)
#define SvIOK(sv) (SvFLAGS(sv) & SVf_IOK)
#define SvIOK_on(sv) (SvFLAGS(sv) |= (SVf_IOK | SVp_IOK))
#define SvIOK_off(sv) (SvFLAGS(sv) &= ~(SVf_IOK | SVp_IOK | SVf_IVisUV))
#define SvIOK_only(sv) (SvOK_off(sv), SvFLAGS(sv) |= (SVf_IOK | SVp_IOK))
#define SvIOK_only_UV(sv) (SvOK_off_exc_UV(sv), SvFLAGS(sv) |= (SVf_IOK | SVp_IOK))
#define SvIsUV(sv) (SvFLAGS(sv) & SVf_IVisUV)
#define SvIsUV_on(sv) (SvFLAGS(sv) |= SVf_IVisUV)
#define SvIsUV_off(sv) (SvFLAGS(sv) &= ~SVf_IVisUV)
#define SvIOK_UV(sv) ((SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV)) == (SVf_IOK | SVf_IVisUV))
#define SvIOK_notUV(sv) ((SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV)) == SVf_IOK)
#define SvNOK(sv) (SvFLAGS(sv) & SVf_NOK)
#define SvNOK_on(sv) (SvFLAGS(sv) |= (SVf_NOK | SVp_NOK))
#define SvNOK_off(sv) (SvFLAGS(sv) &= ~(SVf_NOK | SVp_NOK))
#define SvNOK_only(sv) (SvOK_off(sv), SvFLAGS(sv) |= (SVf_NOK | SVp_NOK))
#define SvNIOK(sv) (SvFLAGS(sv) & (SVf_IOK | SVf_NOK))
#define SvNIOKp(sv) (SvFLAGS(sv) & (SVp_IOK | SVp_NOK))
#define SvNIOK_off(sv) (SvFLAGS(sv) &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IVisUV))
#define SvPOK(sv) (SvFLAGS(sv) & SVf_POK)
#define SvPOK_on(sv) (SvFLAGS(sv) |= (SVf_POK | SVp_POK))
#define SvPOK_off(sv) (SvFLAGS(sv) &= ~(SVf_POK | SVp_POK))
#define SvPOK_only(sv) (SvFLAGS(sv) &= ~(SVf_OK | SVf_IVisUV | SVf_UTF8), SvFLAGS(sv) |= (SVf_POK | SVp_POK))
#define SvPOK_only_UTF8(sv) (SvFLAGS(sv) &= ~(SVf_OK | SVf_IVisUV), SvFLAGS(sv) |= (SVf_POK | SVp_POK))
#define SvROK(sv) (SvFLAGS(sv) & SVf_ROK)
#define SvROK_on(sv) (SvFLAGS(sv) |= SVf_ROK)
#define SvROK_off(sv) (SvFLAGS(sv) &= ~(SVf_ROK))
#define SvUTF8(sv) (SvFLAGS(sv) & SVf_UTF8)
#define SvUTF8_on(sv) (SvFLAGS(sv) |= SVf_UTF8)
#define SvUTF8_off(sv) (SvFLAGS(sv) &= ~SVf_UTF8)
#define SvOOK(sv) (SvFLAGS(sv) & SVf_OOK)
#define SvOOK_on(sv) (SvFLAGS(sv) |= SVf_OOK)
#define SvOOK_off(sv) ((void)(SvOOK(sv) && Tarq_sv_backoff(sv)))
#define SvFAKE(sv) (SvFLAGS(sv) & SVf_FAKE)
#define SvFAKE_on(sv) (SvFLAGS(sv) |= SVf_FAKE)
#define SvFAKE_off(sv) (SvFLAGS(sv) &= ~SVf_FAKE)
#define SvREADONLY(sv) (SvFLAGS(sv) & SVf_READONLY)
#define SvREADONLY_on(sv) (SvFLAGS(sv) |= SVf_READONLY)
#define SvREADONLY_off(sv) (SvFLAGS(sv) &= ~SVf_READONLY)
#define SvTEMP(sv) (SvFLAGS(sv) & SVs_TEMP)
#define SvTEMP_on(sv) (SvFLAGS(sv) |= SVs_TEMP)
#define SvTEMP_off(sv) (SvFLAGS(sv) &= ~SVs_TEMP)
#define SvPADTMP(sv) (SvFLAGS(sv) & SVs_PADTMP)
#define SvPADTMP_on(sv) (SvFLAGS(sv) |= SVs_PADTMP)
#define SvPADTMP_off(sv) (SvFLAGS(sv) &= ~SVs_PADTMP)
#define SvPADMY(sv) (SvFLAGS(sv) & SVs_PADMY)
#define SvPADMY_on(sv) (SvFLAGS(sv) |= SVs_PADMY)
#define SvPADSTALE(sv) (SvFLAGS(sv) & SVs_PADSTALE)
#define SvPADSTALE_on(sv) (SvFLAGS(sv) |= SVs_PADSTALE)
#define SvPADSTALE_off(sv) (SvFLAGS(sv) &= ~SVs_PADSTALE)
#define SvPROTECT(sv) ((SvFLAGS(sv) & (SVf_PROTECT | SVs_PADMY)) == SVf_PROTECT)
#define SvOBJECT(sv) (SvFLAGS(sv) & SVs_OBJECT)
#define SvOBJECT_on(sv) (SvFLAGS(sv) |= SVs_OBJECT)
#define SvOBJECT_off(sv) (SvFLAGS(sv) &= ~SVs_OBJECT)
#define SvMAGICAL(sv) (SvFLAGS(sv) & SVs_MAGICAL)
#define SvMAGICAL_on(sv) (SvFLAGS(sv) |= SVs_MAGICAL)
#define SvMAGICAL_off(sv) (SvFLAGS(sv) &= ~SVs_MAGICAL)
#define SvGMAGICAL(sv) (SvFLAGS(sv) & SVs_GMG)
#define SvGMAGICAL_on(sv) (SvFLAGS(sv) |= SVs_GMG)
#define SvGMAGICAL_off(sv) (SvFLAGS(sv) &= ~SVs_GMG)
#define SvSMAGICAL(sv) (SvFLAGS(sv) & SVs_SMG)
#define SvSMAGICAL_on(sv) (SvFLAGS(sv) |= SVs_SMG)
#define SvSMAGICAL_off(sv) (SvFLAGS(sv) &= ~SVs_SMG)
#define SvRMAGICAL(sv) (SvFLAGS(sv) & SVs_RMG)
#define SvRMAGICAL_on(sv) (SvFLAGS(sv) |= SVs_RMG)
#define SvRMAGICAL_off(sv) (SvFLAGS(sv) &= ~SVs_RMG)
#define SvAMAGIC(sv) (SvROK(sv) && SvOBJECT(SvRV(sv)) && (SvFLAGS(SvRV(sv)) & SVf_AMAGIC))
#define SvTHINKFIRST(sv) (SvFLAGS(sv) & SVf_THINKFIRST)
#define SvBREAK(sv) (SvFLAGS(sv) & SVf_BREAK)
#define SvWEAKREF(sv) ((SvFLAGS(sv) & (SVf_ROK | SVprv_WEAKREF)) == (SVf_ROK | SVprv_WEAKREF))
#define SvWEAKREF_on(sv) (SvFLAGS(sv) |= (SVf_ROK | SVprv_WEAKREF))
#define SvWEAKREF_off(sv) (SvFLAGS(sv) &= ~(SVf_ROK | SVprv_WEAKREF))
#define SvSCREAM(sv) ((SvFLAGS(sv) & (SVp_SCREAM | SVp_POK)) == (SVp_SCREAM | SVp_POK))
#define SvSCREAM_on(sv) (SvFLAGS(sv) |= SVp_SCREAM)
#define SvSCREAM_off(sv) (SvFLAGS(sv) &= ~SVp_SCREAM)
#define SvVALID(sv) (SvFLAGS(sv) & SVpbm_VALID)
#define SvTAIL(sv) ((SvFLAGS(sv) & (SVpbm_TAIL | SVpbm_VALID)) == (SVpbm_TAIL | SVpbm_VALID))
/* A real glob: kind GV or LV, owning a GP (SCREAM set, pPOK clear). */
#define isGV_with_GP(sv) \
    ((SvFLAGS(sv) & (SVp_POK | SVpgv_GP)) == SVpgv_GP && (SvTYPE(sv) == SVt_PVGV || SvTYPE(sv) == SVt_PVLV))
/* A value that shares a string of the shared key table. */
#define SvIsCOW_shared_hash(sv) \
    ((SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE) && SvLEN(sv) == 0)

/* The value word. */
#define SvRV(sv) ((sv)->sv_u.svu_rv)
#define SvRV_set(sv, val) ((sv)->sv_u.svu_rv = (val))
#define SvPVX(sv) ((sv)->sv_u.svu_pv)
#define SvPVX_const(sv) ((const char *)(sv)->sv_u.svu_pv)
#define SvPVX_mutable(sv) ((sv)->sv_u.svu_pv)
#define SvPV_set(sv, val) ((sv)->sv_u.svu_pv = (val))
#define SvEND(sv) ((sv)->sv_u.svu_pv + SvCUR(sv))

/* Body fields.  The cast views of the body are only ever applied to a
 * value whose kind has the field. */
#define SvXPV(sv) ((XPV *)SvANY(sv))
#define SvXPVIV(sv) ((XPVIV *)SvANY(sv))
#define SvXPVMG(sv) ((XPVMG *)SvANY(sv))
#define SvCUR(sv) (SvXPV(sv)->xpv_cur)
#define SvLEN(sv) (SvXPV(sv)->xpv_len)
#define SvCUR_set(sv, val) (SvCUR(sv) = (val))
#define SvLEN_set(sv, val) (SvLEN(sv) = (val))
#define SvNVX(sv) (SvXPV(sv)->xnv_u.xnv_nv)
#define SvNV_set(sv, val) (SvNVX(sv) = (val))
#define SvIVX(sv) (SvXPVIV(sv)->xiv_u.xivu_iv)
#define SvUVX(sv) (SvXPVIV(sv)->xiv_u.xivu_uv)
#define SvIV_set(sv, val) (SvIVX(sv) = (val))
#define SvUV_set(sv, val) (SvUVX(sv) = (val))
#define SvMAGIC(sv) (SvXPVMG(sv)->xmg_u.xmg_magic)
#define SvMAGIC_set(sv, val) (SvMAGIC(sv) = (val))
#define SvSTASH(sv) (SvXPVMG(sv)->xmg_stash)
#define SvSTASH_set(sv, val) (SvSTASH(sv) = (val))
#define SvOURSTASH(sv) (SvXPVMG(sv)->xmg_u.xmg_ourstash)

/* The body pointer of a bodiless integer: so placed that the integer field
 * of a body falls on the head's value word. */
#define TQ_IV_ANY(sv) ((void *)((char *)&(sv)->sv_u.svu_iv - offsetof(XPVIV, xiv_u)))

/* Compiled search strings. */
#define BmPREVIOUS(sv) (SvXPV(sv)->xnv_u.xbm_s.xbm_previous)
#define BmFLAGS(sv) (SvXPV(sv)->xnv_u.xbm_s.xbm_flags)
#define BmRARE(sv) (SvXPV(sv)->xnv_u.xbm_s.xbm_rare)
#define BmUSEFUL(sv) (SvXPVIV(sv)->xiv_u.xivu_i32)

/* Arrays. */
#define AvXPV(av) ((XPVAV *)SvANY(av))
#define AvARRAY(av) ((av)->sv_u.svu_array)
#define AvARRAY_set(av, val) (AvARRAY(av) = (val))
#define AvALLOC(av) (AvXPV(av)->xav_alloc)
#define AvFILLp(av) (AvXPV(av)->xav_fill)
#define AvMAX(av) (AvXPV(av)->xav_max)
#define AvREAL(av) (SvFLAGS(av) & SVpav_REAL)
#define AvREAL_on(av) (SvFLAGS(av) |= SVpav_REAL)
#define AvREAL_off(av) (SvFLAGS(av) &= ~SVpav_REAL)
#define AvREAL_only(av) (AvREIFY_off(av), SvFLAGS(av) |= SVpav_REAL)
#define AvREIFY(av) (SvFLAGS(av) & SVpav_REIFY)
#define AvREIFY_on(av) (SvFLAGS(av) |= SVpav_REIFY)
#define AvREIFY_off(av) (SvFLAGS(av) &= ~SVpav_REIFY)
#define AvREIFY_only(av) (AvREAL_off(av), SvFLAGS(av) |= SVpav_REIFY)
#define AvREALISH(av) (SvFLAGS(av) & (SVpav_REAL | SVpav_REIFY))

/* Hashes: the bucket array is the value word; FILL, MAX and KEYS are the
 * body's (xhv_fill, xhv_max, xhv_keys); hv.h names them. */

/* Globs. */
#define GvXPVGV(gv) ((XPVGV *)SvANY(gv))
#define GvGP(gv) ((gv)->sv_u.svu_gp)
#define GvGP_set(gv, val) (GvGP(gv) = (val))
#define GvSTASH(gv) (GvXPVGV(gv)->xnv_u.xgv_stash)
#define GvFLAGS(gv) (GvXPVGV(gv)->xgv_flags)
#define GvNAME_HEK(gv) (GvXPVGV(gv)->xiv_u.xivu_namehek)

/* Code values and formats. */
#define CvXPV(cv) ((XPVCV *)SvANY(cv))
#define CvSTASH(cv) (CvXPV(cv)->xcv_stash)
#define CvSTART(cv) (CvXPV(cv)->xcv_start_u.xcv_start)
#define CvXSUBANY(cv) (CvXPV(cv)->xcv_start_u.xcv_xsubany)
#define CvROOT(cv) (CvXPV(cv)->xcv_root_u.xcv_root)
#define CvXSUB(cv) (CvXPV(cv)->xcv_root_u.xcv_xsub)
#define CvGV(cv) (CvXPV(cv)->xcv_gv)
#define CvFILE(cv) (CvXPV(cv)->xcv_file)
#define CvPADLIST(cv) (CvXPV(cv)->xcv_padlist)
#define CvOUTSIDE(cv) (CvXPV(cv)->xcv_outside)
#define CvOUTSIDE_SEQ(cv) (CvXPV(cv)->xcv_outside_seq)
#define CvFLAGS(cv) (CvXPV(cv)->xcv_flags)
#define CvDEPTH(cv) (CvXPV(cv)->xiv_u.xivu_i32)
#define CvCONST(cv) (CvFLAGS(cv) & CVf_CONST)
#define CvISXSUB(cv) (CvFLAGS(cv) & CVf_ISXSUB)
#define FmLINES(fm) (((XPVFM *)SvANY(fm))->xiv_u.xivu_iv)

/* I/O values. */
#define IoXPV(io) ((XPVIO *)SvANY(io))
#define IoIFP(io) (IoXPV(io)->xio_ifp)
#define IoOFP(io) (IoXPV(io)->xio_ofp)
#define IoDIRP(io) (IoXPV(io)->xio_dirp)
#define IoLINES(io) (IoXPV(io)->xiv_u.xivu_iv)
#define IoPAGE(io) (IoXPV(io)->xio_page)
#define IoPAGE_LEN(io) (IoXPV(io)->xio_page_len)
#define IoLINES_LEFT(io) (IoXPV(io)->xio_lines_left)
#define IoTOP_NAME(io) (IoXPV(io)->xio_top_name)
#define IoTOP_GV(io) (IoXPV(io)->xio_top_gv)
#define IoFMT_NAME(io) (IoXPV(io)->xio_fmt_name)
#define IoFMT_GV(io) (IoXPV(io)->xio_fmt_gv)
#define IoBOTTOM_NAME(io) (IoXPV(io)->xio_bottom_name)
#define IoBOTTOM_GV(io) (IoXPV(io)->xio_bottom_gv)
#define IoTYPE(io) (IoXPV(io)->xio_type)
#define IoFLAGS(io) (IoXPV(io)->xio_flags)

/* Lvalues. */
#define LvXPV(lv) ((XPVLV *)SvANY(lv))
#define LvTARGOFF(lv) (LvXPV(lv)->xlv_targoff)
#define LvTARGLEN(lv) (LvXPV(lv)->xlv_targlen)
#define LvTARG(lv) (LvXPV(lv)->xlv_targ)
#define LvTYPE(lv) (LvXPV(lv)->xlv_type)

/* ------------------------------------------------------- interpreter state */

/* Head arenas (newest first) and the free head list. */
TQ_API SV *TQ_sv_arenaroot;
TQ_API SV *TQ_sv_root;
/* Heads handed out and not yet freed (the immortals are not counted). */
TQ_API IV TQ_sv_count;
/* Blessed values alive. */
TQ_API IV TQ_sv_objcount;
/* One free list of bodies per kind; the newest arena-set record. */
TQ_API void *TQ_body_roots[SVt_LAST];
TQ_API void *TQ_body_arenas;
/* A spare block given back by container growth, for the next head arena. */
TQ_API char *TQ_nice_chunk;
TQ_API size_t TQ_nice_chunk_size;
/* Set while the two global-destruction sweeps run. */
TQ_API U8 TQ_in_clean_objs;
TQ_API U8 TQ_in_clean_all;
/* Asked whether a blessed value may have its destructor called. */
typedef bool (*destroyable_proc_t)(SV *sv);
TQ_API destroyable_proc_t TQ_destroyhook;

/* The immortals: static, read-only, count pinned at I32_MAX. */
TQ_API SV TQ_sv_undef;
TQ_API SV TQ_sv_no;
TQ_API SV TQ_sv_yes;
TQ_API SV TQ_sv_placeholder;
/* Scratch slots for extension code's value-access shortcuts (a value and
 * its body looked at twice without re-evaluating the expression, the
 * length of a string read without a length argument).  They hold nothing
 * from one statement to the next. */
TQ_API SV *TQ_Sv;
TQ_API XPV *TQ_Xpv;
TQ_API STRLEN TQ_na;
#define SvREFCNT_IMMORTAL ((U32)I32_MAX)
#define SvIMMORTAL(sv) \
    ((sv) == &TQ_sv_undef || (sv) == &TQ_sv_yes || (sv) == &TQ_sv_no || (sv) == &TQ_sv_placeholder)

/* ------------------------------------------------------ arenas, upgrade */

/* A new head, count 1; a non-zero len gives it a PV buffer of len + 1. */
TQ_API SV *Tarq_newSV(STRLEN len);
/* A new head upgraded to the kind.  Can die only on memory. */
TQ_API SV *Tarq_newSV_type(svtype type);
/* Upgrades in place; dies "Can't upgrade %s (%lu) to %lu",
 * "sv_upgrade from type %d down to type %d". */
TQ_API void Tarq_sv_upgrade(SV *sv, svtype new_type);
/* Undoes a string offset (SVf_OOK); returns 0. */
TQ_API int Tarq_sv_backoff(SV *sv);
TQ_API void Tarq_sv_clean_objs(void);
TQ_API I32 Tarq_sv_clean_all(void);
TQ_API void Tarq_sv_free_arenas(void);
/* Takes over a block a container no longer needs (frees one of the two). */
TQ_API void Tarq_offer_nice_chunk(void *chunk, size_t chunk_size);
/* A new body arena of size bytes for kind, recorded in the arena sets. */
TQ_API void *Tarq_get_arena(size_t arena_size, U32 misc);
TQ_API void Tarq_sv_report_used(void);

/* ------------------------------------------------------- constructors */

TQ_API SV *Tarq_newSViv(IV i);
TQ_API SV *Tarq_newSVuv(UV u);
TQ_API SV *Tarq_newSVnv(NV n);
TQ_API SV *Tarq_newSVpvn(const char *s, STRLEN len);
TQ_API SV *Tarq_newSVpv(const char *s, STRLEN len);
/* flags: only SVs_TEMP (mortal) and SVf_UTF8. */
TQ_API SV *Tarq_newSVpvn_flags(const char *s, STRLEN len, U32 flags);
TQ_API SV *Tarq_newSVpvf(const char *pat, ...);
TQ_API SV *Tarq_vnewSVpvf(const char *pat, va_list *args);
TQ_API SV *Tarq_newSVhek(const HEK *hek);
/* len < 0: the name is UTF-8 of -len bytes; hash 0: computed here. */
TQ_API SV *Tarq_newSVpvn_share(const char *s, I32 len, U32 hash);
TQ_API SV *Tarq_newSVsv(SV *old);
/* A reference taking over the caller's reference to the referent. */
TQ_API SV *Tarq_newRV_noinc(SV *tmpRef);
TQ_API SV *Tarq_newRV(SV *sv);
TQ_API SV *Tarq_sv_newmortal(void);
/* Hands the caller's reference to the temporaries stack. */
TQ_API SV *Tarq_sv_2mortal(SV *sv);
TQ_API SV *Tarq_sv_mortalcopy(SV *oldsv);

#define newSVpvs(str) Tarq_newSVpvn("" str "", sizeof(str) - 1)
#define newSVpvs_flags(str, flags) Tarq_newSVpvn_flags("" str "", sizeof(str) - 1, flags)
#define newSVpvn_utf8(s, len, u) Tarq_newSVpvn_flags((s), (len), (u) ? SVf_UTF8 : 0)
#define sv_2mortal(sv) Tarq_sv_2mortal(sv)
#define newRV_inc(sv) Tarq_newRV(sv)

/* --------------------------------------------------- counts, destruction */

TQ_API SV *Tarq_sv_newref(SV *sv);
/* Drops one reference; NULL is ignored.  May run destructors. */
TQ_API void Tarq_sv_free(SV *sv);
TQ_API void Tarq_sv_free2(SV *sv);
TQ_API void Tarq_sv_clear(SV *sv);
TQ_API void Tarq_sv_replace(SV *sv, SV *nsv);

/* Reference-count helpers.  inc returns its argument (NULL passes); the
 * _NN forms need a non-NULL value.  dec frees at zero. */
static inline SV *SvREFCNT_inc(SV *sv)
{
    if (sv)
        ++SvREFCNT(sv);
    return sv;
}
static inline SV *SvREFCNT_inc_NN(SV *sv)
{
    ++SvREFCNT(sv);
    return sv;
}
#define SvREFCNT_inc_simple(sv) SvREFCNT_inc((SV *)(sv))
#define SvREFCNT_inc_simple_NN(sv) SvREFCNT_inc_NN((SV *)(sv))
#define SvREFCNT_inc_void(sv) ((void)SvREFCNT_inc((SV *)(sv)))
#define SvREFCNT_inc_void_NN(sv) ((void)++SvREFCNT((SV *)(sv)))
#define SvREFCNT_inc_simple_void(sv) SvREFCNT_inc_void(sv)
#define SvREFCNT_inc_simple_void_NN(sv) SvREFCNT_inc_void_NN(sv)
static inline void SvREFCNT_dec(SV *sv)
{
    if (sv) {
        if (TQ_LIKELY(SvREFCNT(sv) > 1))
            --SvREFCNT(sv);
        else
            Tarq_sv_free(sv);
    }
}
#define SvREFCNT_dec_NN(sv) SvREFCNT_dec((SV *)(sv))

/* ------------------------------------------------------ string buffers */

/* Makes room for newlen bytes (the caller counts the NUL); returns PV. */
TQ_API char *Tarq_sv_grow(SV *sv, STRLEN newlen);
TQ_API void Tarq_sv_setpvn(SV *sv, const char *ptr, STRLEN len);
TQ_API void Tarq_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len);
TQ_API void Tarq_sv_setpv(SV *sv, const char *ptr);
TQ_API void Tarq_sv_setpv_mg(SV *sv, const char *ptr);
/* Takes over buf (from the interpreter's allocator). */
TQ_API void Tarq_sv_usepvn_flags(SV *sv, char *buf, STRLEN len, U32 flags);
TQ_API void Tarq_sv_force_normal_flags(SV *sv, U32 flags);
TQ_API void Tarq_sv_chop(SV *sv, const char *ptr);
TQ_API void Tarq_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags);
TQ_API void Tarq_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags);
TQ_API void Tarq_sv_catpv(SV *sv, const char *ptr);
TQ_API void Tarq_sv_catpv_mg(SV *sv, const char *ptr);
TQ_API void Tarq_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little,
                                 STRLEN littlelen, U32 flags);

#define sv_setpvs(sv, str) Tarq_sv_setpvn(sv, "" str "", sizeof(str) - 1)
#define sv_catpvs(sv, str) Tarq_sv_catpvn_flags(sv, "" str "", sizeof(str) - 1, SV_GMAGIC)
#define SvGROW(sv, len) (SvLEN(sv) < (len) ? Tarq_sv_grow(sv, len) : SvPVX(sv))
#define SvGROW_mutable(sv, len) SvGROW(sv, len)

/* ----------------------------------------- numeric and string conversion */

TQ_API IV Tarq_sv_2iv_flags(SV *sv, I32 flags);
TQ_API UV Tarq_sv_2uv_flags(SV *sv, I32 flags);
TQ_API NV Tarq_sv_2nv(SV *sv);
TQ_API SV *Tarq_sv_2num(SV *sv);
TQ_API char *Tarq_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags);
TQ_API void Tarq_sv_copypv(SV *dsv, SV *ssv);
TQ_API char *Tarq_sv_2pvbyte(SV *sv, STRLEN *lp);
TQ_API char *Tarq_sv_2pvutf8(SV *sv, STRLEN *lp);
TQ_API bool Tarq_sv_2bool(SV *sv);
TQ_API I32 Tarq_sv_true(SV *sv);
TQ_API I32 Tarq_looks_like_number(SV *sv);
TQ_API void Tarq_sv_setiv(SV *sv, IV num);
TQ_API void Tarq_sv_setuv(SV *sv, UV num);
TQ_API void Tarq_sv_setnv(SV *sv, NV num);
TQ_API void Tarq_sv_setiv_mg(SV *sv, IV num);
TQ_API void Tarq_sv_setuv_mg(SV *sv, UV num);
TQ_API void Tarq_sv_setnv_mg(SV *sv, NV num);
TQ_API char *Tarq_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags);
TQ_API char *Tarq_sv_pvbyten_force(SV *sv, STRLEN *lp);
TQ_API char *Tarq_sv_pvutf8n_force(SV *sv, STRLEN *lp);

/* Formats pat (patlen bytes) with a native argument list or with svargs
 * into sv (set) or onto its end (cat). */
TQ_API void Tarq_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                             bool *maybe_tainted);
TQ_API void Tarq_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                             bool *maybe_tainted);
/* The same with a NUL-terminated pattern and native arguments; _mg: then
 * set magic.  setpviv: the decimal digits of an integer. */
TQ_API void Tarq_sv_setpvf(SV *sv, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API void Tarq_sv_vsetpvf(SV *sv, const char *pat, va_list *args);
TQ_API void Tarq_sv_setpvf_mg(SV *sv, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API void Tarq_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args);
TQ_API void Tarq_sv_catpvf(SV *sv, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API void Tarq_sv_vcatpvf(SV *sv, const char *pat, va_list *args);
TQ_API void Tarq_sv_catpvf_mg(SV *sv, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API void Tarq_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args);
TQ_API void Tarq_sv_setpviv(SV *sv, IV iv);
TQ_API void Tarq_sv_setpviv_mg(SV *sv, IV iv);

/* UTF-8 strings: upgrades the string of sv to UTF-8 with extra bytes of
 * room; returns the new length. */
TQ_API STRLEN Tarq_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra);
TQ_API bool Tarq_sv_utf8_downgrade(SV *sv, bool fail_ok);
/* Upgrade flags beyond the stringification ones. */
#define SV_UTF8_NO_ENCODING 0x0008    /* take bytes as Latin-1, not by ${^ENCODING} */
#define SV_FORCE_UTF8_UPGRADE 0x1000  /* no scan for an all-ASCII string */
/* UTF-8 strings in values (core/values/sv_utf8.cpp).  Encode turns characters
   into their UTF-8 bytes; decode takes valid UTF-8 bytes as characters
   (false when they are not).  Lengths in bytes and in characters, and
   offsets translated through the value's position cache.  The encode,
   downgrade (without fail_ok) and offset functions can die. */
TQ_API void Tarq_sv_utf8_encode(SV *sv);
TQ_API bool Tarq_sv_utf8_decode(SV *sv);
TQ_API STRLEN Tarq_sv_len(SV *sv);
TQ_API STRLEN Tarq_sv_len_utf8(SV *sv);
TQ_API STRLEN Tarq_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags);
TQ_API void Tarq_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp);
TQ_API void Tarq_sv_pos_b2u(SV *sv, I32 *offsetp);
/* Decoding through a source-encoding object written in the language
   (its "decode" and "cat_decode" methods); both can die. */
TQ_API char *Tarq_sv_recode_to_utf8(SV *sv, SV *encoding);
TQ_API bool Tarq_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offsetp, char *tstr, int tlen);
/* String equality and ordering (-1, 0, 1) of two values as characters,
   NULL counting as empty, and by the collation locale; the collation key
   of a value (cached in 'o' magic), its length in *nxp.  (core/values/sv_cmp.cpp) */
TQ_API I32 Tarq_sv_cmp_locale(SV *sv1, SV *sv2);
TQ_API char *Tarq_sv_collxfrm(SV *sv, STRLEN *nxp);
/* ${^ENCODING}: NULL or a reference to the source-encoding object. */
TQ_API SV *TQ_encoding;

/* Reports a use of an undefined value ("Use of uninitialized value..."). */
TQ_API void Tarq_report_uninit(const SV *uninit_sv);
/* Renders a UTF-8 string for a message, at most pvlim bytes of output. */
TQ_API char *Tarq_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags);

/* Drops the reference sv holds (see SV_IMMEDIATE_UNREF). */
TQ_API void Tarq_sv_unref_flags(SV *ref, U32 flags);

/* Assignment (sv_setsv with flags): dsv gets the value of ssv (NULL:
 * undef) whatever their kinds -- numbers, strings with their cached forms,
 * references, globs (aliasing), patterns.  SV_GMAGIC runs the source's
 * get magic, SV_NOSTEAL copies a temporary's buffer instead of taking it,
 * SV_COW_SHARED_HASH_KEYS shares a hash key's string.  Dies on a read-only
 * destination, "Bizarre copy of %s in %s" for a container source and
 * "Cannot copy to %s in %s" for a container destination.  _mg: 0x602,
 * then set magic. */
TQ_API void Tarq_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags);
TQ_API void Tarq_sv_setsv_mg(SV *dsv, SV *ssv);
#define sv_setsv(dsv, ssv) Tarq_sv_setsv_flags(dsv, ssv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS)
#define sv_setsv_nomg(dsv, ssv) Tarq_sv_setsv_flags(dsv, ssv, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS)

/* References and objects.  newSVrv makes rv a reference to a new undefined
 * value (blessed when classname is given) and returns that value; the
 * setref family fills it (setref_pv with NULL makes rv undefined).
 * sv_bless blesses the referent into stash ("Can't bless non-reference
 * value").  isobject/isa run get magic; isa compares the class name
 * exactly. */
TQ_API SV *Tarq_newSVrv(SV *rv, const char *classname);
TQ_API SV *Tarq_sv_setref_pv(SV *rv, const char *classname, void *pv);
TQ_API SV *Tarq_sv_setref_iv(SV *rv, const char *classname, IV iv);
TQ_API SV *Tarq_sv_setref_uv(SV *rv, const char *classname, UV uv);
TQ_API SV *Tarq_sv_setref_nv(SV *rv, const char *classname, NV nv);
TQ_API SV *Tarq_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n);
TQ_API SV *Tarq_sv_bless(SV *sv, HV *stash);
TQ_API int Tarq_sv_isobject(SV *sv);
TQ_API int Tarq_sv_isa(SV *sv, const char *name);
/* The taint mark of a value ('t' magic, bit 0x01 of its length word). */
TQ_API bool Tarq_sv_tainted(SV *sv);
TQ_API void Tarq_sv_untaint(SV *sv);
/* The reset operation on the variables of stash (letters and ranges like
 * "a-z"; "" re-arms the package's ?pattern? matches). */
TQ_API void Tarq_sv_reset(const char *s, HV *stash);

/* String equality and ordering as characters (mixed byte and UTF-8
 * strings are compared after converting one side; NULL is ""). */
TQ_API bool Tarq_sv_eq(SV *sv1, SV *sv2);
TQ_API I32 Tarq_sv_cmp(SV *sv1, SV *sv2);

/* Reads one record from fp into sv at byte offset append (0 replaces the
 * string), as $/ says: a line, a paragraph ($/ empty), a fixed record ($/
 * a reference to a positive integer) or the rest of the input ($/
 * undefined).  Returns sv's buffer, or NULL when nothing was read.  Dies:
 * "Wide character in $/". */
TQ_API char *Tarq_sv_gets(SV *sv, TarqIO *fp, I32 append);
/* The kind name of a value, or its class with ob set on an object. */
TQ_API const char *Tarq_sv_reftype(const SV *sv, int ob);

/* Numbers of a value: the cached form when the public flag is set, else
 * the conversion with get magic. */
#define SvIV(sv) (SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC))
#define SvUV(sv) (SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, SV_GMAGIC))
#define SvNV(sv) (SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv))
#define SvIV_nomg(sv) (SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, 0))
#define SvUV_nomg(sv) (SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, 0))
#define SvTRUE(sv) Tarq_sv_true(sv)
#define SvTRUE_nomg(sv) Tarq_sv_true(sv)

/* Strings of a value.  The reading forms use the buffer when POK is set;
 * the forcing forms when, of POK, ROK, FAKE and READONLY, only POK is. */
#define SV_PV_FORCE_FAST(sv) ((SvFLAGS(sv) & (SVf_POK | SVf_THINKFIRST)) == SVf_POK)
#define SvPV_flags(sv, lp, flags) \
    (SvPOK(sv) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pv_flags(sv, &(lp), flags))
#define SvPV_flags_const(sv, lp, flags) \
    ((const char *)(SvPOK(sv) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pv_flags(sv, &(lp), (flags) | SV_CONST_RETURN)))
#define SvPV_flags_const_nolen(sv, flags) \
    ((const char *)(SvPOK(sv) ? SvPVX(sv) : Tarq_sv_2pv_flags(sv, 0, (flags) | SV_CONST_RETURN)))
#define SvPV_flags_mutable(sv, lp, flags) \
    (SvPOK(sv) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pv_flags(sv, &(lp), (flags) | SV_MUTABLE_RETURN))
#define SvPV(sv, lp) SvPV_flags(sv, lp, SV_GMAGIC)
#define SvPV_const(sv, lp) SvPV_flags_const(sv, lp, SV_GMAGIC)
#define SvPV_mutable(sv, lp) SvPV_flags_mutable(sv, lp, SV_GMAGIC)
#define SvPV_nolen(sv) (SvPOK(sv) ? SvPVX(sv) : Tarq_sv_2pv_flags(sv, 0, SV_GMAGIC))
#define SvPV_nolen_const(sv) SvPV_flags_const_nolen(sv, SV_GMAGIC)
#define SvPV_nomg(sv, lp) SvPV_flags(sv, lp, 0)
#define SvPV_nomg_const(sv, lp) SvPV_flags_const(sv, lp, 0)
#define SvPV_nomg_const_nolen(sv) SvPV_flags_const_nolen(sv, 0)
#define SvPV_force_flags(sv, lp, flags) \
    (SV_PV_FORCE_FAST(sv) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_pvn_force_flags(sv, &(lp), flags))
#define SvPV_force_flags_nolen(sv, flags) \
    (SV_PV_FORCE_FAST(sv) ? SvPVX(sv) : Tarq_sv_pvn_force_flags(sv, 0, flags))
#define SvPV_force_flags_mutable(sv, lp, flags) \
    (SV_PV_FORCE_FAST(sv) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_pvn_force_flags(sv, &(lp), (flags) | SV_MUTABLE_RETURN))
#define SvPV_force(sv, lp) SvPV_force_flags(sv, lp, SV_GMAGIC)
#define SvPV_force_nolen(sv) SvPV_force_flags_nolen(sv, SV_GMAGIC)
#define SvPV_force_mutable(sv, lp) SvPV_force_flags_mutable(sv, lp, SV_GMAGIC)
#define SvPV_force_nomg(sv, lp) SvPV_force_flags(sv, lp, 0)
#define SvPV_force_nomg_nolen(sv) SvPV_force_flags_nolen(sv, 0)
#define SvPVbyte(sv, lp) \
    ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8)) == SVf_POK ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pvbyte(sv, &(lp)))
#define SvPVutf8(sv, lp) \
    ((SvFLAGS(sv) & (SVf_POK | SVf_UTF8)) == (SVf_POK | SVf_UTF8) ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pvutf8(sv, &(lp)))

/* ------------------------------------------------ search and utilities */

TQ_API const U8 TQ_freq[256];
TQ_API const U8 TQ_fold[256];
TQ_API U8 TQ_fold_locale[256];
/* The study tables of the one studied string. */
TQ_API I32 *TQ_screamfirst;
TQ_API I32 *TQ_screamnext;

/* The child-process table of piped opens (descriptor -> process id). */
TQ_API AV *TQ_fdpid;

/* Whether a blessed value may have its destructor run (the default
 * TQ_destroyhook: always). */
TQ_API bool Tarq_sv_destroyable(SV *sv);

TQ_API char *Tarq_savesvpv(SV *sv);
TQ_API char *Tarq_delimcpy(char *to, const char *toend, const char *from, const char *fromend, int delim,
                           STRLEN *retlen);
TQ_API char *Tarq_instr(const char *big, const char *little);
TQ_API char *Tarq_ninstr(const char *big, const char *bigend, const char *little, const char *lend);
TQ_API char *Tarq_rninstr(const char *big, const char *bigend, const char *little, const char *lend);
TQ_API I32 Tarq_ibcmp(const char *a, const char *b, STRLEN len);
TQ_API I32 Tarq_ibcmp_locale(const char *a, const char *b, STRLEN len);
TQ_API void Tarq_repeatcpy(char *to, const char *from, STRLEN len, IV count);
TQ_API void Tarq_my_swabn(void *ptr, STRLEN n);
TQ_API void Tarq_fbm_compile(SV *sv, U32 flags);
TQ_API char *Tarq_fbm_instr(unsigned char *big, unsigned char *bigend, SV *littlestr, U32 flags);
TQ_API char *Tarq_screaminstr(SV *bigstr, SV *littlestr, I32 start_shift, I32 end_shift, I32 *old_posp, I32 last);

/* Increment and decrement in place (integers exact while they fit, the
 * magic string increment); both can die on a read-only value. */
TQ_API void Tarq_sv_inc(SV *sv);
TQ_API void Tarq_sv_dec(SV *sv);
/* The I/O value or code value a value names (a glob, a reference, a
 * name); sv_2cv declares a missing sub when lref is set. */
TQ_API IO *Tarq_sv_2io(SV *sv);
TQ_API CV *Tarq_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);
TQ_API const char TQ_no_usym[];

#endif
