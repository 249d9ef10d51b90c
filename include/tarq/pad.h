/* Lexical pads.
 *
 * A code value written in the language has a pad list: an array value
 * (PADLIST) whose element 0 is the name list and whose element n >= 1 is
 * the pad (an array of values) for recursion depth n.  Slot i of the name
 * list names slot i of every pad: a lexical, or nothing for a temporary.
 * A name value is a PVNV (a PVMG when it carries a class or package stash)
 * whose string is the sigil and the name; its integer word holds two
 * 32-bit halves: the visibility range LOW (low half) and HIGH (high half)
 * for a name declared here, or, for a name captured from an enclosing
 * sub (SVf_FAKE), the slot it came from and its capture flags. */
#ifndef TARQ_PAD_H
#define TARQ_PAD_H

typedef AV PAD;

/* The parts of a pad list. */
#define PadlistAV(pl) ((AV *)(pl))
#define PadlistARRAY(pl) AvARRAY(PadlistAV(pl))
#define PadlistMAX(pl) AvFILLp(PadlistAV(pl))
#define PadlistNAMES(pl) ((AV *)PadlistARRAY(pl)[0])

/* The pads of the code being compiled or run. */
#define PAD_SV(po) (TQ_curpad[po])
#define PAD_SVl(po) (TQ_curpad[po])
#define PAD_COMPNAME_SV(po) (AvARRAY(TQ_comppad_name)[po])

/* Name-value flag bits (with SVpad_NAME). */
#ifndef SVpad_STATE
#define SVpad_STATE 0x00010000
#endif
#define SvPAD_NAMEFLAGS(sv) (SvFLAGS(sv) & (SVpad_NAME | SVpad_OUR | SVpad_TYPED | SVpad_STATE))
#define SvPAD_OUR(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR))
#define SvPAD_TYPED(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_TYPED)) == (SVpad_NAME | SVpad_TYPED))
#define SvPAD_STATE(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_STATE)) == (SVpad_NAME | SVpad_STATE))
/* The package of an `our` name (NULL for other names). */
#define TQ_PADNAME_OURSTASH(sv) (SvPAD_OUR(sv) ? SvOURSTASH(sv) : (HV *)NULL)

/* The two halves of a name's integer word. */
#define TQ_PADNAME_LOW(sv) ((U32)(UV)SvIVX(sv))
#define TQ_PADNAME_HIGH(sv) ((U32)((UV)SvIVX(sv) >> 32))
#define TQ_PADNAME_SET(sv, low, high) SvIV_set(sv, (IV)(((UV)(U32)(high) << 32) | (UV)(U32)(low)))

#define COP_SEQ_RANGE_LOW(sv) TQ_PADNAME_LOW(sv)
#define COP_SEQ_RANGE_HIGH(sv) TQ_PADNAME_HIGH(sv)
#define PARENT_PAD_INDEX(sv) TQ_PADNAME_LOW(sv)
#define PARENT_FAKELEX_FLAGS(sv) TQ_PADNAME_HIGH(sv)

/* Pending (declared, not introduced) and open-scope sequence bounds. */
#define TQ_PAD_MAX ((U32)I32_MAX)

/* Capture flags (PARENT_FAKELEX_FLAGS). */
#define FAKELEX_FROM_ANON 1       /* the owning sub is anonymous */
#define FAKELEX_MULTI_INSTANCE 2  /* the owning sub may have several instances */

/* Flags of Tarq_pad_new. */
#define padnew_CLONE 1    /* a pad for a closure instance */
#define padnew_SAVE 2     /* save the compiling pad state for scope exit */
#define padnew_SAVESUB 4  /* also save TQ_pad_reset_pending */

/* Kinds of Tarq_pad_tidy. */
#define padtidy_SUB 0
#define padtidy_SUBCLONE 1
#define padtidy_FORMAT 2

/* Flags of Tarq_pad_add_name. */
#define padadd_OUR 1
#define padadd_STATE 2
#define padadd_NO_DUP_CHECK 4

/* Code-value flag bits the pads and the lvalue checks use. */
#ifndef CVf_LVALUE
#define CVf_METHOD 0x0001
#define CVf_LVALUE 0x0004
#define CVf_WEAKOUTSIDE 0x0010
#define CVf_CLONE 0x0020
#define CVf_CLONED 0x0040
#define CVf_ANON 0x0080
#define CVf_UNIQUE 0x0100
#define CVf_NODEBUG 0x0200
#endif

/* Code-value tests the pads need. */
#ifndef CvANON
#define CvANON(cv) (CvFLAGS(cv) & CVf_ANON)
#endif
#ifndef CvCLONE
#define CvCLONE(cv) (CvFLAGS(cv) & CVf_CLONE)
#define CvCLONE_on(cv) (CvFLAGS(cv) |= CVf_CLONE)
#endif
#ifndef CvCLONED
#define CvCLONED(cv) (CvFLAGS(cv) & CVf_CLONED)
#define CvCLONED_on(cv) (CvFLAGS(cv) |= CVf_CLONED)
#endif
#ifndef CvUNIQUE
#define CvUNIQUE(cv) (CvFLAGS(cv) & CVf_UNIQUE)
#endif
#ifndef CvWEAKOUTSIDE
#define CvWEAKOUTSIDE(cv) (CvFLAGS(cv) & CVf_WEAKOUTSIDE)
#define CvWEAKOUTSIDE_on(cv) (CvFLAGS(cv) |= CVf_WEAKOUTSIDE)
#define CvWEAKOUTSIDE_off(cv) (CvFLAGS(cv) &= ~CVf_WEAKOUTSIDE)
#endif
#ifndef CvLVALUE
#define CvLVALUE(cv) (CvFLAGS(cv) & CVf_LVALUE)
#endif
#ifndef CvCONST_off
#define CvCONST_off(cv) (CvFLAGS(cv) &= ~CVf_CONST)
#endif
/* A sub whose body is compiled; a sub whose captures bind when an
 * instance is made (anonymous subs and formats). */
#define CvCOMPILED(cv) (CvROOT(cv) != NULL)
#define CvLATE(cv) (CvANON(cv) || SvTYPE(cv) == SVt_PVFM)

/* Compile-time and run-time pad state. */
TQ_API CV *TQ_compcv;               /* the code value being compiled */
TQ_API AV *TQ_comppad;              /* its depth-1 pad (at run time: the running pad) */
TQ_API SV **TQ_curpad;              /* TQ_comppad's elements */
TQ_API AV *TQ_comppad_name;         /* the name list of TQ_compcv */
TQ_API I32 TQ_padix;                /* where the search for a free temporary continues */
TQ_API I32 TQ_padix_floor;          /* TQ_padix at the start of the current block */
TQ_API I32 TQ_comppad_name_fill;    /* highest name slot lookups consider */
TQ_API I32 TQ_comppad_name_floor;   /* first name slot of the current block */
TQ_API I32 TQ_min_intro_pending;    /* lowest declared, not introduced name; 0 none */
TQ_API I32 TQ_max_intro_pending;    /* highest such name */
TQ_API bool TQ_pad_reset_pending;
TQ_API bool TQ_cv_has_eval;         /* the code holds a string eval or pattern code */
TQ_API bool TQ_cv_has_inner;        /* the code holds a sub, format or phase block of its own */
TQ_API U32 TQ_cop_seqmax;           /* the next statement sequence number */

TQ_API PADLIST *Tarq_pad_new(int flags);
/* Clears what a light leave left in cv's bound lexicals at depths no call
 * is running (see CXa_LEX_KEPT), so that a reader of those pads sees them
 * out of scope, as any other leave leaves them.  Runs no code. */
TQ_API void Tarq_cv_settle_pads(CV *cv);
TQ_API PADOFFSET Tarq_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash, HV *ourstash);
TQ_API PADOFFSET Tarq_pad_alloc(I32 optype, U32 tmptype);
TQ_API PADOFFSET Tarq_pad_add_anon(SV *sv, I32 op_type);
TQ_API PADOFFSET Tarq_pad_findmy(const char *name, STRLEN len, U32 flags);
TQ_API PADOFFSET Tarq_find_rundefsvoffset(void);
TQ_API void Tarq_pad_block_start(int full);
TQ_API U32 Tarq_intro_my(void);
TQ_API void Tarq_pad_leavemy(void);
TQ_API void Tarq_pad_free(PADOFFSET po);
TQ_API void Tarq_pad_swipe(PADOFFSET po, bool refadjust);
TQ_API void Tarq_pad_tidy(int type);
TQ_API CV *Tarq_cv_clone(CV *proto);
TQ_API void Tarq_pad_push(PADLIST *padlist, int depth);
TQ_API void Tarq_pad_undef(CV *cv);
TQ_API void Tarq_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv);
TQ_API HV *Tarq_pad_compname_type(PADOFFSET po);
TQ_API void Tarq_do_dump_pad(I32 level, TarqIO *file, PADLIST *padlist, int full);

#endif
