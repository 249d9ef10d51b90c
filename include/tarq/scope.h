/* The interpreter's stacks: the argument stack with its run levels, the
 * mark stack, the scope stack, the temporaries (mortal) stack and the save
 * stack.
 *
 * Op functions pass values on the argument stack (TQ_stack_base ..
 * TQ_stack_sp, slot 0 always TQ_sv_undef), record where each list starts on
 * the mark stack, and leave temporaries on the temporaries stack, which the
 * statement boundary empties down to TQ_tmps_floor.  Every open scope has
 * its save-stack depth on the scope stack; everything the language undoes
 * at scope exit is an entry on the save stack (argument words first, then
 * a word holding the entry's kind), popped and restored by
 * Tarq_leave_scope.  Nested runs of the interpreter from compiled code get
 * a run level of their own (stackinfo) with its own argument and context
 * stacks; levels stay chained for reuse. */
#ifndef TARQ_SCOPE_H
#define TARQ_SCOPE_H

/* ---- run levels --------------------------------------------------------- */

#define TARQSI_UNDEF 0
#define TARQSI_MAIN 1
#define TARQSI_MAGIC 2
#define TARQSI_SORT 3
#define TARQSI_SIGNAL 4
#define TARQSI_OVERLOAD 5
#define TARQSI_DESTROY 6
#define TARQSI_WARNHOOK 7
#define TARQSI_DIEHOOK 8
#define TARQSI_REQUIRE 9

/* One run level. */
struct stackinfo {
    AV *si_stack;               /* the argument-stack array of this level */
    context_entry *si_cxstack;  /* its context entries */
    stackinfo *si_prev;         /* the enclosing level, NULL for the main one */
    stackinfo *si_next;         /* a level kept for reuse, or NULL */
    I32 si_cxix;                /* innermost context entry, -1 when none */
    I32 si_cxmax;               /* highest usable context index */
    I32 si_type;                /* TARQSI_* */
};

/* Sizes at construction and of nested levels.  A build with
 * TARQ_MOVING_STACK starts every argument stack tiny and moves it on each
 * growth (see Tarq_stack_grow), so that a pointer into it kept across a
 * growth is caught. */
#ifdef TARQ_MOVING_STACK
#define TARQ_MAINSTACK_ITEMS 2
#define TARQ_NESTSTACK_ITEMS 2
#else
#define TARQ_MAINSTACK_ITEMS 128
#define TARQ_NESTSTACK_ITEMS 32
#endif
#define TARQ_MAINSTACK_CXITEMS 169
#define TARQ_NESTSTACK_CXITEMS 41
#define TARQ_TMPS_INITIAL 128
#define TARQ_MARKSTACK_INITIAL 32
#define TARQ_SCOPESTACK_INITIAL 32
#define TARQ_SAVESTACK_INITIAL 128

/* ---- the save stack ---------------------------------------------------- */

/* One save-stack word is an ANY (sv.h): pointer-sized, never truncating a
 * pointer. */

/* Pad offsets (the pad component uses the same type). */
typedef U32 PADOFFSET;

/* Entry kinds. */
#define SAVEt_ITEM 0
#define SAVEt_SCALAR 1
#define SAVEt_ARY 2
#define SAVEt_HASH 3
#define SAVEt_INT 4
#define SAVEt_LONG 5
#define SAVEt_I32 6
#define SAVEt_IV 7
#define SAVEt_SPTR 8
#define SAVEt_APTR 9
#define SAVEt_HPTR 10
#define SAVEt_PPTR 11
#define SAVEt_NOGV 12
#define SAVEt_SVREF 13
#define SAVEt_GP 14
#define SAVEt_FREESV 15
#define SAVEt_FREEOP 16
#define SAVEt_FREEPV 17
#define SAVEt_CLEARSV 18
#define SAVEt_DELETE 19
#define SAVEt_DESTRUCTOR 20
#define SAVEt_REGCONTEXT 21
#define SAVEt_STACK_POS 22
#define SAVEt_I16 23
#define SAVEt_AELEM 24
#define SAVEt_HELEM 25
#define SAVEt_OP 26
#define SAVEt_HINTS 27
#define SAVEt_ALLOC 28
#define SAVEt_GENERIC_SVREF 29
#define SAVEt_DESTRUCTOR_X 30
#define SAVEt_VPTR 31
#define SAVEt_I8 32
#define SAVEt_COMPPAD 33
#define SAVEt_GENERIC_PVREF 34
#define SAVEt_PADSV_AND_MORTALIZE 35
#define SAVEt_MORTALIZESV 36
#define SAVEt_SHARED_PVREF 37
#define SAVEt_BOOL 38
#define SAVEt_SET_SVFLAGS 39
#define SAVEt_SAVESWITCHSTACK 40
#define SAVEt_COP_ARYBASE 41
#define SAVEt_RE_STATE 42
#define SAVEt_COMPILE_WARNINGS 43
#define SAVEt_STACK_CXPOS 44
#define SAVEt_PARSER 45
#define SAVEt_ADELETE 46
#define SAVEt_SUBCALL 47 /* a sub call's pad, temporaries floor and sub */
#define SAVEt_LAST SAVEt_SUBCALL

/* Flags of the element localisers. */
#define SAVEf_SETMAGIC 1
#define SAVEf_KEEPOLDELEM 2

/* ---- interpreter variables --------------------------------------------- */

TQ_API SV **TQ_stack_base;   /* first slot of the current argument stack */
TQ_API SV **TQ_stack_sp;     /* the top item */
TQ_API SV **TQ_stack_max;    /* the last slot with space */
TQ_API AV *TQ_curstack;      /* the current level's stack array */
TQ_API AV *TQ_mainstack;     /* the outermost one */
TQ_API stackinfo *TQ_curstackinfo;
/* The argument-stack index every statement starts from: the innermost
 * context entry's old_stack_ix on the current level, 0 when the level has
 * none.  Whatever changes which entry is innermost (a push, a pop, an
 * unwind, entering or leaving a level) or rewrites the innermost entry's
 * old_stack_ix sets it again (Tarq_cx_sync_statement_base in core). */
TQ_API I32 TQ_statement_base;

TQ_API I32 *TQ_markstack;     /* marks: offsets into the argument stack */
TQ_API I32 *TQ_markstack_ptr; /* the current mark */
TQ_API I32 *TQ_markstack_max; /* end of the block */

TQ_API I32 *TQ_scopestack;    /* save-stack index of each open scope */
TQ_API I32 TQ_scopestack_ix;
TQ_API I32 TQ_scopestack_max;

TQ_API ANY *TQ_savestack;
TQ_API I32 TQ_savestack_ix;
TQ_API I32 TQ_savestack_max;

TQ_API SV **TQ_tmps_stack;    /* mortals */
TQ_API SSize_t TQ_tmps_ix;    /* top entry, -1 when empty */
TQ_API SSize_t TQ_tmps_floor; /* entries at or below belong to an outer scope */
TQ_API SSize_t TQ_tmps_max;   /* capacity */

TQ_API U8 TQ_localizing;      /* 1 while localising, 2 while restoring */

/* ---- stack functions --------------------------------------------------- */

/* Makes room for n slots past p on the current argument stack, which may
 * move: returns p's place in the (possibly new) block; the interpreter's
 * own stack pointers follow it, local copies must be re-read. */
TQ_API SV **Tarq_stack_grow(SV **p, SSize_t n);
TQ_API stackinfo *Tarq_new_stackinfo(I32 stitems, I32 cxitems);
TQ_API I32 Tarq_cxinc(void);
TQ_API void Tarq_push_scope(void);
TQ_API void Tarq_pop_scope(void);
TQ_API void Tarq_markstack_grow(void);
TQ_API void Tarq_savestack_grow(void);
TQ_API void Tarq_savestack_grow_cnt(I32 need);
TQ_API void Tarq_tmps_grow(SSize_t n);
TQ_API void Tarq_free_tmps(void);
/* The values from .. to - 1 of the argument stack, which does not own
 * them, are kept alive until the temporaries at the current floor are
 * freed: code an op or a compiled function runs while they wait (a block,
 * a FETCH, an overloaded operator, a destructor) can free the containers
 * holding them.  Temporaries, pad targets and lexicals are owned already
 * and are left alone. */
TQ_API void Tarq_hold_values(SV **from, SV **to);
TQ_API void Tarq_cx_dump(context_entry *cx);

/* Run-level switching: enter the next level (created when missing) with
 * kind K, and return to the previous one.  Leaving the outermost level
 * prints "panic: POPSTACK" and exits with status 1. */
TQ_API void Tarq_push_stackinfo(I32 kind);
TQ_API void Tarq_pop_stackinfo(void);

/* ---- save-stack functions ---------------------------------------------- */

TQ_API void Tarq_save_pushptrptr(void *p1, void *p2, int type);
TQ_API void Tarq_save_pushi32ptr(I32 i, void *p, int type);
TQ_API void Tarq_save_pushptr(void *p, int type);
TQ_API void Tarq_save_int(int *intp);
TQ_API void Tarq_save_I8(I8 *bytep);
TQ_API void Tarq_save_I16(I16 *intp);
TQ_API void Tarq_save_I32(I32 *intp);
TQ_API void Tarq_save_iv(IV *ivp);
TQ_API void Tarq_save_bool(bool *boolp);
TQ_API void Tarq_save_pptr(char **pptr);
TQ_API void Tarq_save_vptr(void *ptr);
TQ_API void Tarq_save_sptr(SV **sptr);
TQ_API void Tarq_save_hptr(HV **hptr);
TQ_API void Tarq_save_aptr(AV **aptr);
TQ_API void Tarq_save_generic_svref(SV **sptr);
TQ_API void Tarq_save_generic_pvref(char **str);
TQ_API void Tarq_save_shared_pvref(char **str);
TQ_API void Tarq_save_set_svflags(SV *sv, U32 mask, U32 val);
TQ_API void Tarq_save_item(SV *item);
TQ_API SV *Tarq_save_scalar(GV *gv);
TQ_API SV *Tarq_save_svref(SV **sptr);
TQ_API AV *Tarq_save_ary(GV *gv);
TQ_API HV *Tarq_save_hash(GV *gv);
TQ_API void Tarq_save_gp(GV *gv, I32 empty);
TQ_API void Tarq_save_padsv_and_mortalize(PADOFFSET off);
TQ_API void Tarq_save_clearsv(SV **svp);
/* A sub call's entry: leaving the scope makes the current pad current
 * again, puts the temporaries floor back to its current value and, when
 * cv is not NULL, drops one reference to it, in that order. */
TQ_API void Tarq_save_subcall(CV *cv);
TQ_API void Tarq_save_delete(HV *hv, char *key, I32 klen);
TQ_API void Tarq_save_hdelete(HV *hv, SV *keysv);
TQ_API void Tarq_save_adelete(AV *av, I32 key);
TQ_API void Tarq_save_destructor(void (*f)(void *), void *p);
TQ_API void Tarq_save_destructor_x(void (*f)(void *), void *p);
TQ_API void Tarq_save_hints(void);
TQ_API SV *Tarq_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags);
TQ_API SV *Tarq_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags);
TQ_API I32 Tarq_save_alloc(I32 size, I32 pad);
TQ_API void Tarq_leave_scope(I32 base);

/* ---- inline forms ------------------------------------------------------ */

/* Argument stack. */
#define dSP SV **sp = TQ_stack_sp
#define SP sp
#define PUTBACK (TQ_stack_sp = sp)
#define SPAGAIN (sp = TQ_stack_sp)
#define EXTEND(p, n)                                                                  \
    do {                                                                              \
        if (TQ_UNLIKELY(TQ_stack_max - (p) < (SSize_t)(n)))                           \
            (p) = Tarq_stack_grow((p), (SSize_t)(n));                                 \
    } while (0)
#define PUSHs(s) (*++sp = (s))
#define XPUSHs(s)                                                                     \
    do {                                                                              \
        EXTEND(sp, 1);                                                                \
        *++sp = (s);                                                                  \
    } while (0)
#define POPs (*sp--)
#define TOPs (*sp)

/* Mark stack: pre-increment, grow at the end, store the depth in items. */
static inline void Tarq_pushmark_at(SV **p)
{
    if (TQ_UNLIKELY(++TQ_markstack_ptr == TQ_markstack_max))
        Tarq_markstack_grow();
    *TQ_markstack_ptr = (I32)(p - TQ_stack_base);
}
#define PUSHMARK(p) Tarq_pushmark_at(p)
#define TOPMARK (*TQ_markstack_ptr)
#define POPMARK (*TQ_markstack_ptr--)
#define dMARK SV **mark = TQ_stack_base + POPMARK
#define dORIGMARK const I32 origmark = (I32)(mark - TQ_stack_base)

/* Scopes and temporaries. */
#define ENTER Tarq_push_scope()
#define LEAVE Tarq_pop_scope()
#define LEAVE_SCOPE(old)                                                              \
    do {                                                                              \
        if (TQ_savestack_ix > (old))                                                  \
            Tarq_leave_scope(old);                                                    \
    } while (0)
#define SAVETMPS Tarq_save_iv((IV *)&TQ_tmps_floor), TQ_tmps_floor = TQ_tmps_ix
#define FREETMPS (TQ_tmps_ix > TQ_tmps_floor ? Tarq_free_tmps() : (void)0)

/* Pushes sv on the temporaries stack (the stack takes the caller's
 * reference), growing it when full. */
#define TQ_TMPS_PUSH(sv)                         \
    do {                                         \
        if (TQ_tmps_ix + 1 >= TQ_tmps_max)       \
            Tarq_tmps_grow(1);                   \
        TQ_tmps_stack[++TQ_tmps_ix] = (sv);      \
    } while (0)

/* Save-stack pushes by the classic short names. */
#define SAVEINT(i) Tarq_save_int((int *)&(i))
#define SAVEI8(i) Tarq_save_I8((I8 *)&(i))
#define SAVEI16(i) Tarq_save_I16((I16 *)&(i))
#define SAVEI32(i) Tarq_save_I32((I32 *)&(i))
#define SAVEIV(i) Tarq_save_iv((IV *)&(i))
#define SAVEBOOL(b) Tarq_save_bool(&(b))
#define SAVESPTR(s) Tarq_save_sptr((SV **)&(s))
#define SAVEPPTR(s) Tarq_save_pptr((char **)&(s))
#define SAVEVPTR(s) Tarq_save_vptr((void *)&(s))
#define SAVEHPTR(s) Tarq_save_hptr((HV **)&(s))
#define SAVEAPTR(s) Tarq_save_aptr((AV **)&(s))
#define SAVEGENERICSV(s) Tarq_save_generic_svref((SV **)&(s))
#define SAVEGENERICPV(s) Tarq_save_generic_pvref((char **)&(s))
#define SAVESHAREDPV(s) Tarq_save_shared_pvref((char **)&(s))
#define SAVEFREESV(s) Tarq_save_pushptr((void *)(s), SAVEt_FREESV)
#define SAVEMORTALIZESV(s) Tarq_save_pushptr((void *)(s), SAVEt_MORTALIZESV)
#define SAVEFREEOP(o) Tarq_save_pushptr((void *)(o), SAVEt_FREEOP)
#define SAVEFREEPV(p) Tarq_save_pushptr((void *)(p), SAVEt_FREEPV)
#define SAVEDESTRUCTOR(f, p) Tarq_save_destructor((void (*)(void *))(f), (void *)(p))
#define SAVEDESTRUCTOR_X(f, p) Tarq_save_destructor_x((void (*)(void *))(f), (void *)(p))
#define SAVEHINTS() Tarq_save_hints()
#define SAVESTACK_POS() Tarq_save_pushptr((void *)(PTRV)(TQ_stack_sp - TQ_stack_base), SAVEt_STACK_POS)
#define SAVEOP() Tarq_save_pushptr((void *)TQ_op, SAVEt_OP)
#define SAVECOMPPAD() Tarq_save_pushptr((void *)TQ_comppad, SAVEt_COMPPAD)
#define SAVESWITCHSTACK(f, t)                                                         \
    do {                                                                              \
        Tarq_save_pushptrptr((void *)(f), (void *)(t), SAVEt_SAVESWITCHSTACK);        \
        Tarq_switch_stack_to((AV *)(t));                                              \
    } while (0)

/* Switches the argument stack to another array (which becomes the current
 * level's stack), recording the depth of the old one in its fill. */
TQ_API void Tarq_switch_stack_to(AV *to);

#endif
