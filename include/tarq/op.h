/* Op records and op tables.
 *
 * A compiled program is a tree of ops.  Every op names its type (an
 * opcode), the op function that runs it, the next op in execution order
 * (`next`) and its next sibling in the tree (`sibling`); kids hang off
 * `first` (and `last`) in the records of the classes that have them.  Each
 * record class extends the one it is built on, so a pointer to any op may
 * be used as an OP pointer and cast down to its class once the type (and,
 * for the mixed classes, the flags) say which one it is.
 *
 * The five tables indexed by op type (names, descriptions, property words,
 * op functions, check routines) and the OP_<NAME> constants are generated
 * from core/compiler/ops.tbl into tarq/opcode.h and the table source. */
#ifndef TARQ_OP_H
#define TARQ_OP_H

/* A pad offset: the slot of a lexical, a target or a constant in a pad. */
typedef U32 PADOFFSET;
#define NOT_IN_PAD ((PADOFFSET)-1)

/* A check routine: takes a new op, returns the op its constructor returns. */
typedef OP *(*Tarq_check_t)(OP *);

#include "tarq/opcode.h"

/* The base op.  `type` and the other bit-fields are named fields: nothing
 * relies on their layout inside the word.  `private` is a reserved word
 * in C++, so the private-flag byte is the field `private_`. */
struct op {
    OP *next;             /* the op that runs after this one */
    OP *sibling;          /* next kid of the same parent, NULL for the last */
    Tarq_ppaddr_t ppaddr; /* the op function, copied from TQ_ppaddr */
    PADOFFSET targ;       /* target slot; former type of a null op; root refcount */
    U16 type : 9;         /* the opcode */
    U16 opt : 1;          /* visited by the peephole optimiser */
    U16 latefree : 1;     /* freeing is deferred */
    U16 latefreed : 1;    /* freed while latefree was set; record freed later */
    U16 attached : 1;
    U16 spare : 3;        /* by type: an entersub's count of fixed arguments; else OPs_WAITING */
    U8 flags;             /* OPf_ bits */
    U8 private_;          /* OPp bits, meaning by op type */
};

struct unop : op {
    OP *first;            /* the only or first kid */
};

struct binop : unop {
    OP *last;             /* the second kid */
};

struct logop : unop {
    OP *other;            /* runs when the condition decides for the second branch */
};

struct listop : unop {
    OP *last;             /* the last kid; kids are chained through sibling */
};

/* A pattern op.  The two words after pmflags are shared by op type: the
 * replacement root of subst / the glob split assigns to for pushre, and the
 * replacement's first op of subst / the stash listing a match-once op. */
struct pmop : listop {
    REGEXP *pmregex;      /* the compiled pattern (one reference) */
    U32 pmflags;          /* PMf_ bits */
    union {
        OP *pmreplroot;   /* subst: root of the replacement */
        GV *pmtargetgv;   /* pushre: the glob split assigns to */
        PADOFFSET pmtargetoff; /* pushre with PMf_SPLIT_LEX: the lexical array's slot */
    } pmreplrootu;
    union {
        OP *pmreplstart;  /* subst: first op of the replacement */
        HV *pmstash;      /* PMf_ONCE: the stash listing the op for reset */
    } pmstashstartu;
};

struct svop : op {
    SV *sv;               /* constant or glob; the op owns one reference */
};

struct padop : op {
    PADOFFSET padix;      /* pad offset of the value */
};

struct pvop : op {
    char *pv;             /* a label or translation table the op owns */
};

struct loop : listop {
    OP *redoop;
    OP *nextop;
    OP *lastop;
};

/* A statement op (nextstate, dbstate).  `warnings` is a pointer to the
 * lexical warnings block (a 32-bit byte count followed by the bits) or one
 * of the special values pWARN_STD, pWARN_ALL, pWARN_NONE, which are not
 * pointers and never freed. */
struct cop : op {
    U32 line;             /* source line */
    HV *stash;            /* package of the statement */
    GV *filegv;           /* glob of the source file (one reference) */
    U32 hints;            /* compile-time hint bits */
    U32 cop_seq;          /* statement sequence number, for pad visibility */
    U32 *warnings;        /* lexical warnings bits or a special value */
    refcounted_he *hints_hash; /* hint-hash chain, also holds the label */
};

#define pWARN_STD ((U32 *)0)
#define pWARN_ALL ((U32 *)4)
#define pWARN_NONE ((U32 *)8)
#define specialWARN(x) ((x) == pWARN_STD || (x) == pWARN_ALL || (x) == pWARN_NONE)

/* In `spare` of any op but entersub: values of the statement wait below
 * the op that code it runs (a FETCH, a tie method, an overloaded
 * operator's method) could free (core/compiler/op_hold.cpp). */
#define OPs_WAITING 4
/* In `spare` of rv2av, rv2hv, rv2gv, aelem and helem: the reference-context
 * walk has walked the op's operand, for the class of op type it had then
 * (core/compiler/op.cpp). */
#define OPs_REFWALKED 3
#define OpWAITING(o) ((o)->type != OP_ENTERSUB && ((o)->spare & OPs_WAITING))

/* Casts to the record classes. */
#define cUNOPx(o) ((UNOP *)(o))
#define cBINOPx(o) ((BINOP *)(o))
#define cLOGOPx(o) ((LOGOP *)(o))
#define cLISTOPx(o) ((LISTOP *)(o))
#define cPMOPx(o) ((PMOP *)(o))
#define cSVOPx(o) ((SVOP *)(o))
#define cPADOPx(o) ((PADOP *)(o))
#define cPVOPx(o) ((PVOP *)(o))
#define cLOOPx(o) ((LOOP *)(o))
#define cCOPx(o) ((COP *)(o))
#define cSVOPx_sv(o) (cSVOPx(o)->sv)

/* Op flags (`flags`), shared by all op types. */
#define OPf_WANT 3           /* mask of the wanted context; 0 = not yet known */
#define OPf_WANT_VOID 1
#define OPf_WANT_SCALAR 2
#define OPf_WANT_LIST 3
#define OPf_KIDS 0x04        /* first is valid */
#define OPf_PARENS 0x08      /* written with parentheses */
#define OPf_REF 0x10         /* a reference to the container is wanted */
#define OPf_MOD 0x20         /* an lvalue */
#define OPf_STACKED 0x40     /* an operand or target comes from the stack */
#define OPf_SPECIAL 0x80     /* a per-op special case */

#define OP_GIMME(o, dfl) \
    (((o)->flags & OPf_WANT) ? ((o)->flags & OPf_WANT) : (dfl))

/* Private flags shared by many op types. */
#define OPpLVAL_INTRO 0x80
#define OPpTARGET_MY 0x10
#define OPpREFCOUNTED 0x40
#define OPpDEREF 0x60
#define OPpDEREF_AV 0x20
#define OPpDEREF_HV 0x40
#define OPpDEREF_SV 0x60
/* An aelemfast op keeps the dereference its element leads to (OPpDEREF
 * shifted down) in these flag bits, which it has no other use for. */
#define TQ_AELEMFAST_DEREF (OPf_PARENS | OPf_REF)
#define TQ_AELEMFAST_DEREF_SHIFT 2

/* Private flags, grouped by the ops they belong to. */
#define OPpASSIGN_BACKWARDS 0x40
#define OPpASSIGN_COMMON 0x40
#define OPpASSIGN_CV_TO_GV 0x80
#define OPpRUNTIME 0x40
#define OPpTRANS_FROM_UTF 0x01
#define OPpTRANS_TO_UTF 0x02
#define OPpTRANS_IDENTICAL 0x04
#define OPpTRANS_SQUASH 0x08
#define OPpTRANS_COMPLEMENT 0x20
#define OPpTRANS_GROWS 0x40
#define OPpTRANS_DELETE 0x80
#define OPpREPEAT_DOLIST 0x40
#define OPpENTERSUB_INARGS 0x04
#define OPpENTERSUB_AMPER 0x08
#define OPpENTERSUB_DB 0x10
#define OPpENTERSUB_HASTARG 0x20
#define OPpENTERSUB_NOMOD 0x40
#define OPpENTERSUB_NOPAREN 0x80
#define OPpENTERSUB_ARGS_OWNED 0x01 /* every argument is a lexical, a constant or an op's own result (set by the call's check only) */
#define OPpEARLY_CV 0x20
#define OPpLVAL_DEFER 0x10
#define OPpOUR_INTRO 0x10
#define OPpMAYBE_LVSUB 0x08
#define OPpPAD_STATE 0x10
#define OPpDONT_INIT_GV 0x04
#define OPpMAY_RETURN_CONSTANT 0x01
#define OPpITER_REVERSED 0x04
#define OPpITER_DEF 0x08
#define OPpUNSTACK_MODIFIER_LOOP 0x01 /* unstack: the loop of `EXPR while COND` */
#define OPpCONST_NOVER 0x02
#define OPpCONST_SHORTCIRCUIT 0x04
#define OPpCONST_STRICT 0x08
#define OPpCONST_ENTERED 0x10
#define OPpCONST_ARYBASE 0x20
#define OPpCONST_BARE 0x40
#define OPpCONST_WARNING 0x80
#define OPpFLIP_LINENUM 0x40
#define OPpLIST_GUESSED 0x40
#define OPpANONHASH_MERGE 0x20 /* anonhash: every item is a hash to copy (above its argument count) */
#define OPpANONHASH_KEYS 0x40  /* anonhash: KEY => VALUE pairs under distinct constant shared keys */
#define OPpSLICE 0x40
#define OPpEXISTS_SUB 0x40
#define OPpSORT_NUMERIC 0x01
#define OPpSORT_INTEGER 0x02
#define OPpSORT_REVERSE 0x04
#define OPpSORT_INPLACE 0x08
#define OPpSORT_DESCEND 0x10
#define OPpSORT_QSORT 0x20
#define OPpSORT_STABLE 0x40
#define OPpREVERSE_INPLACE 0x08
#define OPpOPEN_IN_RAW 0x10
#define OPpOPEN_IN_CRLF 0x20
#define OPpOPEN_OUT_RAW 0x40
#define OPpOPEN_OUT_CRLF 0x80
#define OPpHUSH_VMSISH 0x40
#define OPpEXIT_VMSISH 0x80
#define OPpFT_ACCESS 0x02
#define OPpFT_STACKED 0x04
#define OPpGREP_LEX 0x02
#define OPpEVAL_HAS_HH 0x02

/* The match-once flag of pmflags (the other PMf_ bits belong to the
 * pattern ops). */
#define PMf_ONCE 0x80
/* pushre: split fills the lexical array in pmtargetoff (not a glob's);
 * with PMf_SPLIT_INTRO the array is a `my` declared there. */
#define PMf_SPLIT_LEX 0x10000u
#define PMf_SPLIT_INTRO 0x20000u

/* Property words (TQ_opargs). */
#define OA_MARK 0x001
#define OA_FOLDCONST 0x002
#define OA_RETSCALAR 0x004
#define OA_TARGET 0x008
#define OA_RETINTEGER 0x010
#define OA_OTHERINT 0x020
#define OA_DANGEROUS 0x040
#define OA_DEFGV 0x080
#define OA_TARGLEX 0x100

#define OCSHIFT 9
#define OASHIFT 13
#define OA_CLASS_MASK (15 << OCSHIFT)

#define OA_CLASS_OP (0 << OCSHIFT)
#define OA_CLASS_UNOP (1 << OCSHIFT)
#define OA_CLASS_BINOP (2 << OCSHIFT)
#define OA_CLASS_LOGOP (3 << OCSHIFT)
#define OA_CLASS_LISTOP (4 << OCSHIFT)
#define OA_CLASS_PMOP (5 << OCSHIFT)
#define OA_CLASS_SVOP (6 << OCSHIFT)
#define OA_CLASS_PADOP (7 << OCSHIFT)
#define OA_CLASS_PVOP_OR_SVOP (8 << OCSHIFT)
#define OA_CLASS_LOOP (9 << OCSHIFT)
#define OA_CLASS_COP (10 << OCSHIFT)
#define OA_CLASS_OP_OR_UNOP (11 << OCSHIFT)
#define OA_CLASS_FILESTATOP (12 << OCSHIFT)
#define OA_CLASS_LOOPEXOP (13 << OCSHIFT)

/* Argument kinds, 4 bits per operand from OASHIFT up. */
#define OA_SCALAR 1
#define OA_LIST 2
#define OA_AVREF 3
#define OA_HVREF 4
#define OA_CVREF 5
#define OA_FILEREF 6
#define OA_SCALARREF 7
#define OA_OPTIONAL 8

#define OP_CLASS(o) (TQ_opargs[(o)->type] & OA_CLASS_MASK)

/* The op tables, indexed by opcode.  TQ_ppaddr and TQ_check are writable:
 * ops made after an entry changes copy the new entry. */
TQ_API const char *const TQ_op_name[TQ_maxo];
TQ_API const char *const TQ_op_desc[TQ_maxo];
TQ_API const U32 TQ_opargs[TQ_maxo];
TQ_API Tarq_ppaddr_t TQ_ppaddr[TQ_maxo];
TQ_API Tarq_check_t TQ_check[TQ_maxo];

/* The name and description of an op, custom ops included. */
#define OP_NAME(o) ((o)->type == OP_CUSTOM ? Tarq_custom_op_name(o) : TQ_op_name[(o)->type])
#define OP_DESC(o) ((o)->type == OP_CUSTOM ? Tarq_custom_op_desc(o) : TQ_op_desc[(o)->type])

/* Interpreter variables of the op model. */
TQ_API char *TQ_op_mask;           /* NULL, or one byte per op type: non-zero refuses it */
/* Compile without running anything: a string eval compiles its text and
 * returns nothing, and BEGIN, UNITCHECK, CHECK, INIT and END blocks (so
 * also `use` and `no`) are freed as they are defined, never run or queued.
 * For a harness that feeds the compiler untrusted program texts. */
TQ_API bool TQ_compile_only;
TQ_API void (*TQ_peepp)(OP *);     /* the peephole optimiser hook */
TQ_API void (*TQ_opfreehook)(OP *); /* called with each op before its kids are freed */
TQ_API HV *TQ_custom_op_names;     /* ppaddr as decimal text -> name */
TQ_API HV *TQ_custom_op_descs;     /* ppaddr as decimal text -> description */
TQ_API I32 TQ_modcount;            /* values an lvalue expression provides */
TQ_API OP *TQ_eval_start;          /* first op of a compile-time eval, or NULL */
TQ_API COP *TQ_curcop;             /* the statement being run or checked */
TQ_API COP TQ_compiling;           /* the statement of the code being compiled */
TQ_API PMOP *TQ_curpm;             /* the pattern of the last successful match */
TQ_API OP *TQ_op;                  /* the op being run */
TQ_API U32 TQ_hints;               /* compile-time hint bits of the code being compiled */

/* The unlimited count of TQ_modcount (aggregates, list assignments). */
#define TQ_MODCOUNT_UNLIMITED 1073741823

/* Constructors (each ends in the check routine of its op type). */
TQ_API OP *Tarq_newOP(I32 type, I32 flags);
TQ_API OP *Tarq_newUNOP(I32 type, I32 flags, OP *first);
TQ_API OP *Tarq_newBINOP(I32 type, I32 flags, OP *first, OP *last);
TQ_API OP *Tarq_newLISTOP(I32 type, I32 flags, OP *first, OP *last);
TQ_API OP *Tarq_newSVOP(I32 type, I32 flags, SV *sv);
TQ_API OP *Tarq_newGVOP(I32 type, I32 flags, GV *gv);
TQ_API OP *Tarq_newPVOP(I32 type, I32 flags, char *pv);
TQ_API OP *Tarq_newNULLLIST(void);

/* List builders. */
TQ_API OP *Tarq_append_elem(I32 type, OP *first, OP *last);
TQ_API OP *Tarq_prepend_elem(I32 type, OP *first, OP *last);
TQ_API OP *Tarq_append_list(I32 type, OP *first, OP *last);
TQ_API OP *Tarq_convert(I32 type, I32 flags, OP *o);

/* Threading, nulling, freeing. */
TQ_API void Tarq_op_null(OP *o);
TQ_API void Tarq_op_free(OP *o);
TQ_API void Tarq_op_clear(OP *o);
TQ_API void Tarq_op_refcnt_lock(void);
TQ_API void Tarq_op_refcnt_unlock(void);

/* The native function behind every constant sub. */
TQ_API void const_sv_xsub(CV *cv);

/* The peephole optimiser (the initial TQ_peepp). */
TQ_API void Tarq_peep(OP *o);

/* Custom ops. */
TQ_API const char *Tarq_custom_op_name(const OP *o);
TQ_API const char *Tarq_custom_op_desc(const OP *o);

/* Context propagation. */
TQ_API OP *Tarq_scalar(OP *o);
TQ_API OP *Tarq_list(OP *o);
TQ_API OP *Tarq_scalarvoid(OP *o);
TQ_API OP *Tarq_mod(OP *o, I32 type);
TQ_API OP *Tarq_doref(OP *o, I32 type, bool set_op_ref);

/* Tree construction: declarations, blocks and the program root. */
TQ_API PADOFFSET Tarq_allocmy(const char *name, STRLEN len, U32 flags);
TQ_API OP *Tarq_localize(OP *o, I32 lex);
TQ_API OP *Tarq_my_attrs(OP *o, OP *attrs);
TQ_API void Tarq_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len);
TQ_API int Tarq_block_start(int full);
TQ_API OP *Tarq_block_end(I32 floor, OP *seq);
TQ_API OP *Tarq_scope(OP *o);
TQ_API void Tarq_newPROG(OP *o);
TQ_API OP *Tarq_invert(OP *o);
TQ_API OP *Tarq_sawparens(OP *o);
TQ_API OP *Tarq_jmaybe(OP *o);

/* Statements, assignments, conditions and loops. */
TQ_API OP *Tarq_newSTATEOP(I32 flags, char *label, OP *o);
TQ_API OP *Tarq_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);
TQ_API OP *Tarq_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
TQ_API OP *Tarq_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
TQ_API OP *Tarq_newRANGE(I32 flags, OP *left, OP *right);
TQ_API OP *Tarq_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
TQ_API OP *Tarq_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block,
                           OP *cont, I32 has_my);
TQ_API OP *Tarq_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr, OP *block, OP *cont);
TQ_API OP *Tarq_newLOOPEX(I32 type, OP *label);
TQ_API OP *Tarq_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off);
TQ_API OP *Tarq_newWHENOP(OP *cond, OP *block);
TQ_API OP *Tarq_newSLICEOP(I32 flags, OP *subscript, OP *listval);

/* Packages, use and no, module loading. */
#define TARQ_LOADMOD_DENY 0x1       /* `no` instead of `use` */
#define TARQ_LOADMOD_NOIMPORT 0x2   /* no import call */
#define TARQ_LOADMOD_IMPORT_OPS 0x4 /* the import list is one op tree */
TQ_API void Tarq_package(OP *o);
TQ_API void Tarq_package_version(OP *v);
TQ_API void Tarq_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg);
TQ_API void Tarq_load_module(U32 flags, SV *name, SV *ver, ...);
TQ_API void Tarq_vload_module(U32 flags, SV *name, SV *ver, va_list *args);
TQ_API OP *Tarq_dofile(OP *term, I32 force_builtin);

/* Root ops shared between a closure prototype and its clones keep their
 * reference count in targ. */
#define OpREFCNT_set(o, n) ((o)->targ = (n))
#define OpREFCNT_inc(o) ((o) ? (++(o)->targ, (o)) : NULL)

/* Defining subs, formats and compiled functions.  floor is the save-stack
 * index Tarq_start_subparse returned; o and proto are const ops holding
 * the name and the prototype. */
TQ_API CV *Tarq_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
TQ_API CV *Tarq_newSUB(I32 floor, OP *o, OP *proto, OP *block);
TQ_API CV *Tarq_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block) __attribute__((noreturn));
TQ_API OP *Tarq_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block);
TQ_API OP *Tarq_newANONSUB(I32 floor, OP *proto, OP *block);
TQ_API void Tarq_newFORM(I32 floor, OP *o, OP *block);
TQ_API CV *Tarq_newXS(const char *name, XSUB subaddr, const char *filename);
TQ_API CV *Tarq_newXS_flags(const char *name, XSUB subaddr, const char *filename, const char *proto, U32 flags);
TQ_API CV *Tarq_newCONSTSUB(HV *stash, const char *name, SV *sv);
TQ_API void Tarq_cv_undef(CV *cv);
TQ_API void Tarq_cv_ckproto_len(const CV *cv, const GV *gv, const char *p, STRLEN len);
TQ_API SV *Tarq_cv_const_sv(const CV *cv);
TQ_API SV *Tarq_op_const_sv(const OP *o, CV *cv);
TQ_API U32 TQ_breakable_sub_gen;   /* op trees attached to subs so far */

/* Anonymous aggregates and dereferences. */
TQ_API OP *Tarq_newANONLIST(OP *o);
TQ_API OP *Tarq_newANONHASH(OP *o);
TQ_API OP *Tarq_newAVREF(OP *o);
TQ_API OP *Tarq_newHVREF(OP *o);
TQ_API OP *Tarq_newSVREF(OP *o);
TQ_API OP *Tarq_newCVREF(I32 flags, OP *o);
TQ_API OP *Tarq_newGVREF(I32 type, OP *o);
TQ_API OP *Tarq_oopsAV(OP *o);
TQ_API OP *Tarq_oopsHV(OP *o);

/* A pattern op of type (match, qr, subst, pushre) with the flags byte in
 * the low 8 bits of flags and private in the next 8; pmflags start with
 * the taint and locale bits of TQ_hints.  The result is what the type's
 * check routine returns.  Dies when the operation mask refuses the type. */
TQ_API OP *Tarq_newPMOP(I32 type, I32 flags);

#endif
