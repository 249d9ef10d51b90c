/* The op model: construction, threading, nulling and freeing of op trees,
 * and context propagation.
 *
 * Constructors build trees bottom-up.  Each one allocates a zero-filled
 * record of its class (one allocation per op), fills the type, the op
 * function from TQ_ppaddr, the flags and the kids, applies the operation
 * mask and hands the op to the check routine of its type; ops with
 * operands are then offered to constant folding.  A parent owns its kids
 * (first and the sibling chain); next pointers, which thread a finished
 * tree into execution order, never own.
 *
 * Context propagation runs top-down over the trees the constructors make:
 * it records void, scalar or list context in OPf_WANT, lvalue use in
 * OPf_MOD, reference use in OPf_REF and the OPpDEREF bits, rewrites a few
 * ops into cheaper ones and issues the compile-time diagnostics that go
 * with it.  None of it touches a tree once the parser has seen an error. */
#include "op.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pending.h"

/* ------------------------------------------------------------------ */
/* Interpreter variables of the op model. */

char *TQ_op_mask = nullptr;
void (*TQ_peepp)(OP *) = Tarq_peep;
void (*TQ_opfreehook)(OP *) = nullptr;
HV *TQ_custom_op_names = nullptr;
HV *TQ_custom_op_descs = nullptr;
I32 TQ_modcount = 0;
OP *TQ_eval_start = nullptr;
constinit COP TQ_compiling{};
COP *TQ_curcop = &TQ_compiling;
PMOP *TQ_curpm = nullptr;

/* Variables of neighbouring components that the compiler reads, defined
 * weak here so that the owner's definition replaces these at link time,
 * whichever lands first. */
__attribute__((weak)) OP *TQ_op = nullptr;
__attribute__((weak)) U32 TQ_hints = 0;
__attribute__((weak)) U32 TQ_tarqdb = 0;
__attribute__((weak)) GV *TQ_hintgv = nullptr;
__attribute__((weak)) parser_state *TQ_parser = nullptr;
__attribute__((weak)) U8 TQ_dirty = 0;

void (*tq_op_warn_hook)(U32, const char *, va_list) = nullptr;

/* ------------------------------------------------------------------ */
/* Diagnostics */

bool S_op_ckwarn(U32 packed)
{
    return tq_op_warn_hook || Tarq_ckwarn(packed);
}

bool S_op_ckwarn_d(U32 packed)
{
    return tq_op_warn_hook || Tarq_ckwarn_d(packed);
}

/* Issues a categorised compile-time warning whose category the caller has
 * tested.  Can die (a fatal warning category). */
void S_op_warner(U32 packed, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    if (tq_op_warn_hook)
        tq_op_warn_hook(packed, fmt, args);
    else
        Tarq_vwarner(packed, fmt, &args);
    va_end(args);
}

/* ------------------------------------------------------------------ */
/* What the op model asks of the parser state */

/* The parser state the context functions consult (none outside a
 * compilation). */
bool S_parser_has_errors(void)
{
    return TQ_parser && TQ_parser->error_count;
}

U32 S_parser_copline(void)
{
    return TQ_parser ? TQ_parser->statement_line : TQ_NOLINE;
}

bool S_parser_declares_state(void)
{
    return TQ_parser && TQ_parser->declarator != KW_my;
}

/* Records the strict-subs error for a bareword constant; compilation goes
 * on. */
void S_no_bareword_allowed(const OP *o)
{
    Tarq_qerror(Tarq_mess("Bareword \"%-p\" not allowed while \"strict subs\" in use", (void *)cSVOPx_sv(o)));
}

/* ------------------------------------------------------------------ */
/* Custom ops and the op functions of the table itself */

/* Looks the op's function up in one of the custom-op hashes, keyed by the
 * decimal text of the function's address.  Returns the entry's string, or
 * NULL when there is none.  Does not die. */
static const char *S_custom_op_lookup(HV *hv, const OP *o)
{
    if (!hv)
        return nullptr;
    char key[32];
    int len = snprintf(key, sizeof key, "%" PRIdPTR, (intptr_t)PTR2IV(o->ppaddr));
    SV **svp = (SV **)Tarq_hv_common_key_len(hv, key, len, HV_FETCH_JUST_SV, nullptr, 0);
    if (!svp || !*svp)
        return nullptr;
    return SvPV_nolen(*svp);
}

const char *Tarq_custom_op_name(const OP *o)
{
    const char *name = S_custom_op_lookup(TQ_custom_op_names, o);
    return name ? name : "custom";
}

const char *Tarq_custom_op_desc(const OP *o)
{
    const char *desc = S_custom_op_lookup(TQ_custom_op_descs, o);
    return desc ? desc : "unknown custom operator";
}

/* The op function of op types that are never run.  Dies. */
OP *Tarq_unimplemented_op(void)
{
    Tarq_croak("panic: unimplemented op %s (#%d) called", OP_NAME(TQ_op), (int)TQ_op->type);
}

/* The peephole optimiser until it is written: an unoptimised chain runs
 * the same, only slower.  Weak, so the optimiser's definition replaces it
 * at link time. */
__attribute__((weak)) void Tarq_peep(OP *o)
{
    (void)o;
}

/* One thread: op reference counts need no lock. */
void Tarq_op_refcnt_lock(void) {}
void Tarq_op_refcnt_unlock(void) {}

/* ------------------------------------------------------------------ */
/* Allocation */

/* A zero-filled record of `size` bytes with type, op function and flags
 * set.  Dies only when memory runs out. */
static OP *S_new_record(size_t size, I32 type, I32 flags)
{
    OP *o = (OP *)Tarq_safesyscalloc(1, size);
    o->type = (U16)type;
    o->ppaddr = TQ_ppaddr[type];
    o->flags = (U8)flags;
    return o;
}

void S_op_destroy(OP *o)
{
    if (o->latefree) {
        o->latefreed = 1;
        return;
    }
    Tarq_safesysfree(o);
}

/* The last common step of every constructor: the operation mask, then the
 * check routine of the op's type.  Returns what the check routine returns.
 * Dies (after freeing o) when the mask refuses the type. */
static OP *S_check(OP *o)
{
    if (TQ_op_mask && TQ_op_mask[o->type]) {
        const char *desc = OP_DESC(o);
        Tarq_op_free(o);
        Tarq_croak("'%s' trapped by operation mask", desc);
    }
    return TQ_check[o->type](o);
}

/* Constant folding and constant lists are built with the folder; until
 * then every op keeps its run-time form, which computes the same values. */
static OP *S_fold_constants(OP *o)
{
    return o;
}

static OP *S_gen_constant_list(OP *o)
{
    return o;
}

/* The context and target rules shared by the leaf constructors. */
static void S_leaf_context(OP *o)
{
    U32 args = TQ_opargs[o->type];
    if (args & OA_RETSCALAR)
        Tarq_scalar(o);
    if (args & OA_TARGET)
        o->targ = Tarq_pad_alloc(o->type, SVs_PADTMP);
}

/* ------------------------------------------------------------------ */
/* Constructors.  Each returns the op its check routine returns and takes
 * over the trees given to it; each can die (operation mask, memory). */

/* A base op: a leaf, threaded to itself.  Bits 8-15 of flags become its
 * private byte; an op type that always returns one scalar starts in scalar
 * context, one that needs a target gets a temporary slot. */
OP *Tarq_newOP(I32 type, I32 flags)
{
    OP *o = S_new_record(sizeof(OP), type, flags);
    o->next = o;
    o->private_ = (U8)(flags >> 8);
    S_leaf_context(o);
    return S_check(o);
}

/* An op with one kid (a stub when none is given).  The low bit of private
 * records the one kid.  Unthreaded ops go on to constant folding. */
OP *Tarq_newUNOP(I32 type, I32 flags, OP *first)
{
    if (!first)
        first = Tarq_newOP(OP_STUB, 0);
    if (TQ_opargs[type] & OA_MARK)
        first = S_force_list(first);

    UNOP *u = (UNOP *)S_new_record(sizeof(UNOP), type, flags | OPf_KIDS);
    u->first = first;
    u->private_ = (U8)(1 | (flags >> 8));
    OP *o = S_check(u);
    if (o->next)
        return o;
    return S_fold_constants(o);
}

/* An op with one or two kids (a null op stands in for a missing first);
 * private's low bits record how many were given. */
OP *Tarq_newBINOP(I32 type, I32 flags, OP *first, OP *last)
{
    if (!first)
        first = Tarq_newOP(OP_NULL, 0);

    BINOP *b = (BINOP *)S_new_record(sizeof(BINOP), type, flags | OPf_KIDS);
    b->first = first;
    if (!last) {
        b->private_ = (U8)(1 | (flags >> 8));
    } else {
        b->private_ = (U8)(2 | (flags >> 8));
        first->sibling = last;
    }
    /* `last` stays NULL while the check routine runs: check routines look
     * at the kids through first and sibling. */
    OP *o = S_check(b);
    if (o->next || o->type != type)
        return o;
    cBINOPx(o)->last = cBINOPx(o)->first->sibling;
    return S_fold_constants(o);
}

/* A list op over zero, one or two kids.  A `list` op always starts with
 * a pushmark, which is then also its last kid when no other is given. */
OP *Tarq_newLISTOP(I32 type, I32 flags, OP *first, OP *last)
{
    LISTOP *l = (LISTOP *)S_new_record(sizeof(LISTOP), type, flags);
    if (first || last)
        l->flags |= OPf_KIDS;
    if (!last)
        last = first;
    else if (!first)
        first = last;
    else if (first != last)
        first->sibling = last;
    l->first = first;
    l->last = last;
    if (type == OP_LIST) {
        OP *pushop = Tarq_newOP(OP_PUSHMARK, 0);
        pushop->sibling = l->first;
        l->first = pushop;
        if (!l->last)
            l->last = pushop;
        l->flags |= OPf_KIDS;
    }
    return S_check(l);
}

/* An op holding a value; it takes over the caller's reference. */
OP *Tarq_newSVOP(I32 type, I32 flags, SV *sv)
{
    SVOP *o = (SVOP *)S_new_record(sizeof(SVOP), type, flags);
    o->sv = sv;
    o->next = o;
    S_leaf_context(o);
    return S_check(o);
}

/* An op holding a glob; it takes a reference of its own. */
OP *Tarq_newGVOP(I32 type, I32 flags, GV *gv)
{
    SvREFCNT_inc_simple_void_NN((SV *)gv);
    return Tarq_newSVOP(type, flags, (SV *)gv);
}

/* An op holding an allocated string, which it takes over. */
OP *Tarq_newPVOP(I32 type, I32 flags, char *pv)
{
    PVOP *o = (PVOP *)S_new_record(sizeof(PVOP), type, flags);
    o->pv = pv;
    o->next = o;
    S_leaf_context(o);
    return S_check(o);
}

/* An empty list. */
OP *Tarq_newNULLLIST(void)
{
    return Tarq_newOP(OP_STUB, 0);
}

/* ------------------------------------------------------------------ */
/* List builders */

/* Appends last to the list op first when first is of the list type
 * (a parenthesised `list` is a value of its own and is not extended);
 * otherwise makes a new list op of the two.  Takes over both trees. */
OP *Tarq_append_elem(I32 type, OP *first, OP *last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (first->type != (U32)type || (type == OP_LIST && (first->flags & OPf_PARENS)))
        return Tarq_newLISTOP(type, 0, first, last);

    LISTOP *l = cLISTOPx(first);
    if (first->flags & OPf_KIDS) {
        l->last->sibling = last;
    } else {
        first->flags |= OPf_KIDS;
        l->first = last;
    }
    l->last = last;
    return first;
}

/* Puts first in front of the kids of the list op last, or makes a new
 * list op of the two.  Takes over both trees. */
OP *Tarq_prepend_elem(I32 type, OP *first, OP *last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (last->type != (U32)type)
        return Tarq_newLISTOP(type, 0, first, last);

    LISTOP *l = cLISTOPx(last);
    if (type == OP_LIST && (last->flags & OPf_KIDS)) {
        /* A list op keeps its pushmark in front: insert after it.  When the
         * pushmark is the only kid, the new op also becomes the last one,
         * so that a later append does not drop it from the chain. */
        OP *mark = l->first;
        first->sibling = mark->sibling;
        mark->sibling = first;
        if (l->last == mark)
            l->last = first;
        if (!(first->flags & OPf_PARENS))
            last->flags &= ~OPf_PARENS;
    } else {
        if (!(last->flags & OPf_KIDS)) {
            l->last = first;
            first->sibling = nullptr;
        } else {
            first->sibling = l->first;
        }
        l->first = first;
    }
    last->flags |= OPf_KIDS;
    return last;
}

/* Joins two list ops of the same type: last's kids move behind first's
 * and last's record is released.  Takes over both trees. */
OP *Tarq_append_list(I32 type, OP *first, OP *last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (first->type != (U32)type)
        return Tarq_prepend_elem(type, first, last);
    if (last->type != (U32)type)
        return Tarq_append_elem(type, first, last);

    LISTOP *f = cLISTOPx(first), *l = cLISTOPx(last);
    if (last->flags & OPf_KIDS) {
        if (first->flags & OPf_KIDS)
            f->last->sibling = l->first;
        else
            f->first = l->first;
        f->last = l->last;
    }
    first->flags |= (last->flags & OPf_KIDS);
    S_op_destroy(last);
    return first;
}

/* Turns a list (or a single op, wrapped in one) into an op of `type`.
 * Op types that do not take a marked list keep the pushmark nulled, so the
 * kids' positions stay the same.  Can die (operation mask). */
OP *Tarq_convert(I32 type, I32 flags, OP *o)
{
    if (!o || o->type != OP_LIST)
        o = Tarq_newLISTOP(OP_LIST, 0, o, nullptr);
    else
        o->flags &= ~OPf_WANT;

    if (!(TQ_opargs[type] & OA_MARK))
        Tarq_op_null(cLISTOPx(o)->first);

    o->type = (U16)type;
    o->ppaddr = TQ_ppaddr[type];
    o->flags |= (U8)flags;

    o = S_check(o);
    if (o->type != (U32)type)
        return o;
    return S_fold_constants(o);
}

/* Groups o in a nulled list op: at run time the list is not run, it only
 * keeps the kids together behind their pushmark. */
OP *S_force_list(OP *o)
{
    if (!o || o->type != OP_LIST)
        o = Tarq_newLISTOP(OP_LIST, 0, o, nullptr);
    Tarq_op_null(o);
    return o;
}

/* ------------------------------------------------------------------ */
/* Threading and nulling */

/* A tree runs its kids left to right, each kid's own kids before it, and
 * the parent last.  Threading stops at any op whose next is already set,
 * so a finished subtree is never threaded twice. */
OP *S_linklist(OP *o)
{
    if (o->next)
        return o->next;

    if (o->flags & OPf_KIDS) {
        OP *first = cUNOPx(o)->first;
        o->next = S_linklist(first);
        for (OP *kid = first; kid; kid = kid->sibling)
            kid->next = kid->sibling ? S_linklist(kid->sibling) : o;
    } else {
        o->next = o;
    }
    return o->next;
}

/* Makes o a null op that keeps its kids and remembers its former type in
 * targ (a nulled statement is still freed as a statement). */
void Tarq_op_null(OP *o)
{
    if (o->type == OP_NULL)
        return;
    Tarq_op_clear(o);
    o->targ = o->type;
    o->type = OP_NULL;
    o->ppaddr = TQ_ppaddr[OP_NULL];
}

/* ------------------------------------------------------------------ */
/* Freeing */

/* Takes a matching-once pattern op off its stash's list of such ops.  The
 * list is the pointer of the stash's ':' magic, an array of op pointers
 * whose byte length is the magic's length.  Does not die. */
static void S_forget_pmop(PMOP *o)
{
    HV *stash = o->pmstashstartu.pmstash;
    if ((o->pmflags & PMf_ONCE) && stash && !SvIS_FREED(stash)) {
        MAGIC *mg = Tarq_mg_find((SV *)stash, ':');
        if (mg && mg->mg_ptr) {
            PMOP **array = (PMOP **)mg->mg_ptr;
            U32 count = (U32)mg->mg_len / (U32)sizeof(PMOP *);
            for (U32 i = count; i-- > 0;) {
                if (array[i] == o) {
                    array[i] = array[--count];
                    mg->mg_len = (I32)(count * sizeof(PMOP *));
                    break;
                }
            }
            if (!count) {
                Tarq_safesysfree(mg->mg_ptr);
                mg->mg_ptr = nullptr;
            }
        }
    }
    if (TQ_curpm == o)
        TQ_curpm = nullptr;
}

static bool S_is_pattern_op(U32 type)
{
    return type == OP_SUBST || type == OP_PUSHRE || type == OP_MATCH || type == OP_QR;
}

/* Removes every pattern op of the subtree below o from the match-once
 * lists (o itself is a root, never a pattern op). */
static void S_find_and_forget_pmops(OP *o)
{
    if (!(o->flags & OPf_KIDS))
        return;
    for (OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling) {
        if (S_is_pattern_op(kid->type))
            S_forget_pmop(cPMOPx(kid));
        S_find_and_forget_pmops(kid);
    }
}

/* Releases the statement fields: the file glob, the warnings bits (unless
 * a special value) and the hint chain. */
static void S_cop_free(COP *cop)
{
    SvREFCNT_dec((SV *)cop->filegv);
    cop->filegv = nullptr;
    if (!specialWARN(cop->warnings))
        Tarq_safesysfree(cop->warnings);
    cop->warnings = pWARN_STD;
    if (cop->hints_hash)
        Tarq_refcounted_he_free(cop->hints_hash);
    cop->hints_hash = nullptr;
}

static bool S_is_shared_root(U32 type)
{
    switch (type) {
    case OP_LEAVESUB:
    case OP_LEAVESUBLV:
    case OP_LEAVEEVAL:
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVEWRITE:
        return true;
    default:
        return false;
    }
}

/* Frees an op tree with everything it owns.  A shared root whose count
 * is not yet zero only loses one count.  Can die only if a value's
 * destructor dies. */
void Tarq_op_free(OP *o)
{
    if (!o)
        return;
    if (o->latefreed) {
        if (!o->latefree)
            Tarq_safesysfree(o);
        return;
    }

    U32 type = o->type;
    if ((o->private_ & OPpREFCOUNTED) && S_is_shared_root(type)) {
        Tarq_op_refcnt_lock();
        PADOFFSET refcnt = o->targ ? --o->targ : 0;
        Tarq_op_refcnt_unlock();
        if (refcnt) {
            S_find_and_forget_pmops(o);
            return;
        }
    }

    if (TQ_opfreehook)
        TQ_opfreehook(o);

    if (o->flags & OPf_KIDS) {
        OP *next;
        for (OP *kid = cUNOPx(o)->first; kid; kid = next) {
            next = kid->sibling;
            Tarq_op_free(kid);
        }
    }

    /* A statement nulled by the optimiser still owns its statement fields:
     * its former type is in targ. */
    if (type == OP_NULL)
        type = o->targ;
    if (type == OP_NEXTSTATE || type == OP_DBSTATE)
        S_cop_free(cCOPx(o));

    Tarq_op_clear(o);
    if (o->latefree) {
        o->latefreed = 1;
        return;
    }
    Tarq_safesysfree(o);
}

/* Drops the reference of a gv or gvsv op to its glob.  A glob that only
 * the op and its stash entry hold is offered for downgrading. */
static void S_clear_gv(SVOP *o)
{
    GV *gv = (GV *)o->sv;
    bool alive = gv && SvREFCNT(gv) > 0;
    if (alive)
        SvREFCNT_inc_simple_void_NN((SV *)gv);
    SvREFCNT_dec(o->sv);
    o->sv = nullptr;
    if (alive) {
        bool try_downgrade = SvREFCNT(gv) == 2;
        SvREFCNT_dec((SV *)gv);
        if (try_downgrade)
            Tarq_gv_try_downgrade(gv);
    }
}

/* Releases what one op owns and keeps the record.  What the op owns
 * follows from its type (and, for trans and the loop exits, its flags):
 * a value, a glob, a label or table, a pattern, a replacement tree, and
 * its target slot. */
void Tarq_op_clear(OP *o)
{
    switch (o->type) {
    case OP_NULL:
    case OP_ENTEREVAL:
    case OP_ENTERTRY:
        /* targ holds no pad slot here */
        o->targ = 0;
        return;
    case OP_CONST:
    case OP_METHOD_NAMED:
    case OP_HINTSEVAL:
        SvREFCNT_dec(cSVOPx(o)->sv);
        cSVOPx(o)->sv = nullptr;
        break;
    case OP_GVSV:
    case OP_GV:
        S_clear_gv(cSVOPx(o));
        break;
    case OP_AELEMFAST:
        /* with OPf_SPECIAL it indexes a lexical array and holds no glob */
        if (!(o->flags & OPf_SPECIAL)) {
            SvREFCNT_dec(cSVOPx(o)->sv);
            cSVOPx(o)->sv = nullptr;
        }
        break;
    case OP_LAST:
    case OP_NEXT:
    case OP_REDO:
    case OP_DUMP:
    case OP_GOTO:
        if (o->flags & (OPf_SPECIAL | OPf_STACKED | OPf_KIDS))
            break;
        [[fallthrough]];
    case OP_TRANS:
        if (o->private_ & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) {
            SvREFCNT_dec(cSVOPx(o)->sv);
            cSVOPx(o)->sv = nullptr;
        } else {
            Tarq_safesysfree(cPVOPx(o)->pv);
            cPVOPx(o)->pv = nullptr;
        }
        break;
    case OP_SUBST:
        Tarq_op_free(cPMOPx(o)->pmreplrootu.pmreplroot);
        goto clear_pmop;
    case OP_PUSHRE:
        SvREFCNT_dec((SV *)cPMOPx(o)->pmreplrootu.pmtargetgv);
        goto clear_pmop;
    case OP_MATCH:
    case OP_QR:
    clear_pmop:
        S_forget_pmop(cPMOPx(o));
        cPMOPx(o)->pmreplrootu.pmreplroot = nullptr;
        SvREFCNT_dec((SV *)cPMOPx(o)->pmregex);
        cPMOPx(o)->pmregex = nullptr;
        break;
    default:
        /* A file test on a handle glob is an SVOP: OPf_REF without kids. */
        if ((o->flags & OPf_REF) && !(o->flags & OPf_KIDS) && TQ_check[o->type] == Tarq_ck_ftst) {
            SvREFCNT_dec(cSVOPx(o)->sv);
            cSVOPx(o)->sv = nullptr;
        }
        break;
    }
    if (o->targ) {
        Tarq_pad_free(o->targ);
        o->targ = 0;
    }
}

/* ------------------------------------------------------------------ */
/* The constant-sub function */

/* The native function of every constant sub: the constant itself (not a
 * copy) is the only result, whatever the arguments; NULL gives an empty
 * list.  Can die only growing the stack. */
void const_sv_xsub(CV *cv)
{
    dSP;
    SV **mark = TQ_stack_base + POPMARK;
    SV *const sv = (SV *)CvXSUBANY(cv).any_ptr;
    sp = mark; /* the arguments are dropped */
    if (sv) {
        EXTEND(sp, 1);
        *++sp = sv;
    }
    PUTBACK;
}

/* ------------------------------------------------------------------ */
/* Context propagation */

static inline bool S_has_want(const OP *o)
{
    return (o->flags & OPf_WANT) != 0;
}

static inline void S_set_want(OP *o, U8 want)
{
    o->flags = (U8)((o->flags & ~OPf_WANT) | want);
}

/* True for an op that writes straight into a lexical: it counts as being
 * inside its assignment already. */
static inline bool S_writes_lexical(const OP *o)
{
    return (o->private_ & OPpTARGET_MY) && (TQ_opargs[o->type] & OA_TARGLEX);
}

static inline OP *S_first(const OP *o)
{
    return (o->flags & OPf_KIDS) ? cUNOPx(o)->first : nullptr;
}

/* Context for every kid of o. */
OP *S_scalarkids(OP *o)
{
    if (o && (o->flags & OPf_KIDS))
        for (OP *kid = cLISTOPx(o)->first; kid; kid = kid->sibling)
            Tarq_scalar(kid);
    return o;
}

OP *S_listkids(OP *o)
{
    if (o && (o->flags & OPf_KIDS))
        for (OP *kid = cLISTOPx(o)->first; kid; kid = kid->sibling)
            Tarq_list(kid);
    return o;
}

OP *S_modkids(OP *o, I32 type)
{
    if (o && (o->flags & OPf_KIDS))
        for (OP *kid = cLISTOPx(o)->first; kid; kid = kid->sibling)
            Tarq_mod(kid, type);
    return o;
}

OP *S_refkids(OP *o, I32 type)
{
    if (o && (o->flags & OPf_KIDS))
        for (OP *kid = cLISTOPx(o)->first; kid; kid = kid->sibling)
            Tarq_doref(kid, type, true);
    return o;
}

/* Void context for every kid in the chain from kid on except the last,
 * which gets `last_ctx` (scalar or list). */
static void S_seq_kids(OP *kid, OP *(*last_ctx)(OP *))
{
    while (kid) {
        OP *sib = kid->sibling;
        if (sib)
            Tarq_scalarvoid(kid);
        else
            last_ctx(kid);
        kid = sib;
    }
}

/* Scalar context for the tree o.  A sequence evaluates its statements in
 * void context and only the last one in scalar context.  Returns o. */
OP *Tarq_scalar(OP *o)
{
    if (!o || S_has_want(o) || o->type == OP_RETURN || S_parser_has_errors())
        return o;
    S_set_want(o, OPf_WANT_SCALAR);

    OP *first = S_first(o);
    switch (o->type) {
    case OP_REPEAT:
        Tarq_scalar(first);
        break;
    case OP_OR:
    case OP_AND:
    case OP_COND_EXPR:
        for (OP *kid = first ? first->sibling : nullptr; kid; kid = kid->sibling)
            Tarq_scalar(kid);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        if (first) {
            Tarq_scalar(first);
            S_seq_kids(first->sibling, Tarq_scalar);
        }
        TQ_curcop = &TQ_compiling;
        break;
    case OP_SCOPE:
    case OP_LINESEQ:
    case OP_LIST:
        S_seq_kids(first, Tarq_scalar);
        TQ_curcop = &TQ_compiling;
        break;
    case OP_SORT:
        if (S_op_ckwarn(TQ_WARN_VOID))
            S_op_warner(TQ_WARN_VOID, "Useless use of sort in scalar context");
        break;
    default:
        S_scalarkids(o);
        break;
    }
    return o;
}

/* List context for the tree o; returns o, or the constant list that a
 * range with constant ends becomes. */
OP *Tarq_list(OP *o)
{
    if (!o || S_has_want(o) || S_parser_has_errors() || o->type == OP_RETURN || S_writes_lexical(o))
        return o;
    S_set_want(o, OPf_WANT_LIST);

    OP *first = S_first(o);
    switch (o->type) {
    case OP_FLOP:
    case OP_REPEAT:
        Tarq_list(first);
        break;
    case OP_OR:
    case OP_AND:
    case OP_COND_EXPR:
        for (OP *kid = first ? first->sibling : nullptr; kid; kid = kid->sibling)
            Tarq_list(kid);
        break;
    case OP_LIST:
        S_listkids(o);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        if (first) {
            Tarq_list(first);
            S_seq_kids(first->sibling, Tarq_list);
        }
        TQ_curcop = &TQ_compiling;
        break;
    case OP_SCOPE:
    case OP_LINESEQ:
        S_seq_kids(first, Tarq_list);
        TQ_curcop = &TQ_compiling;
        break;
    default:
        if (!first)
            break;
        /* A range with constant ends in list context becomes a constant
         * list; its constructor leaves it unthreaded. */
        if (!o->next && first->type == OP_FLOP) {
            Tarq_list(first);
            return S_gen_constant_list(o);
        }
        S_listkids(o);
        break;
    }
    return o;
}

/* True for the side-effect-free op types whose value alone as a statement
 * is useless. */
static bool S_is_pure(U32 type)
{
    switch (type) {
    case OP_WANTARRAY: case OP_GVSV: case OP_GV: case OP_PADSV: case OP_PADAV:
    case OP_PADHV: case OP_PADANY: case OP_AV2ARYLEN: case OP_PROTOTYPE:
    case OP_REFGEN: case OP_SREFGEN: case OP_REF: case OP_DEFINED:
    case OP_SMARTMATCH: case OP_HEX: case OP_OCT: case OP_LENGTH: case OP_VEC:
    case OP_INDEX: case OP_RINDEX: case OP_SPRINTF: case OP_AELEMFAST:
    case OP_AELEM: case OP_ASLICE: case OP_HELEM: case OP_HSLICE:
    case OP_UNPACK: case OP_PACK: case OP_JOIN: case OP_LSLICE:
    case OP_ANONLIST: case OP_ANONHASH: case OP_SORT: case OP_REVERSE:
    case OP_RANGE: case OP_FLIP: case OP_FLOP: case OP_CALLER: case OP_FILENO:
    case OP_EOF: case OP_TELL: case OP_GETSOCKNAME: case OP_GETPEERNAME:
    case OP_READLINK: case OP_TELLDIR: case OP_GETPPID: case OP_GETPGRP:
    case OP_GETPRIORITY: case OP_TIME: case OP_TMS: case OP_LOCALTIME:
    case OP_GMTIME: case OP_GHBYNAME: case OP_GHBYADDR: case OP_GHOSTENT:
    case OP_GNBYNAME: case OP_GNBYADDR: case OP_GNETENT: case OP_GPBYNAME:
    case OP_GPBYNUMBER: case OP_GPROTOENT: case OP_GSBYNAME: case OP_GSBYPORT:
    case OP_GSERVENT: case OP_GPWNAM: case OP_GPWUID: case OP_GGRNAM:
    case OP_GGRGID: case OP_GETLOGIN:
        return true;
    default:
        return false;
    }
}

/* A constant in void context warns unless it is one of the harmless
 * idioms: 0 and 1 (as in `1 while ...`), and strings that start with "di",
 * "ds" or "ig" (comment-like constants). */
static bool S_harmless_constant(const OP *o, SV *sv)
{
    if (o->private_ & (OPpCONST_ARYBASE | OPpCONST_SHORTCIRCUIT))
        return true;
    if (SvIOK(sv) && (SvIVX(sv) == 0 || SvIVX(sv) == 1))
        return true;
    if (SvNOK(sv) && (SvNVX(sv) == 0.0 || SvNVX(sv) == 1.0))
        return true;
    if (SvPOK(sv)) {
        const char *p = SvPVX(sv);
        if (SvCUR(sv) >= 2 && (strncmp(p, "di", 2) == 0 || strncmp(p, "ds", 2) == 0 || strncmp(p, "ig", 2) == 0))
            return true;
    }
    return false;
}

/* Void context for the tree o: warns about values computed for nothing,
 * drops constants, and turns a few ops into cheaper ones whose result
 * nobody reads.  Returns o.  Can die (fatal warnings, strict barewords). */
OP *Tarq_scalarvoid(OP *o)
{
    if (!o)
        return o;
    U32 type = o->type;
    if (type == OP_NEXTSTATE || type == OP_DBSTATE ||
        (type == OP_NULL && (o->targ == OP_NEXTSTATE || o->targ == OP_DBSTATE)))
        TQ_curcop = cCOPx(o);

    U8 want = o->flags & OPf_WANT;
    if ((want && want != OPf_WANT_SCALAR) || S_parser_has_errors() || type == OP_RETURN || type == OP_REQUIRE)
        return o;
    if (S_writes_lexical(o)) {
        S_set_want(o, OPf_WANT_SCALAR);
        return o;
    }
    S_set_want(o, OPf_WANT_VOID);

    const char *useless = nullptr;
    OP *first = S_first(o);
    switch (type) {
    case OP_SPLIT:
        if (first && first->type == OP_PUSHRE && !cPMOPx(first)->pmreplrootu.pmtargetgv)
            useless = OP_DESC(o);
        break;
    case OP_SUBSTR:
        if (o->private_ == 4)
            break;
        goto pure;
    case OP_NOT:
        if (first && (first->type == OP_MATCH || first->type == OP_SUBST || first->type == OP_TRANS)) {
            useless = "negative pattern binding (!~)";
            break;
        }
        goto pure;
    case OP_RV2GV:
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV:
        if (!(o->private_ & (OPpLVAL_INTRO | OPpOUR_INTRO)) &&
            (!o->sibling || o->sibling->type != OP_READLINE))
            useless = "a variable";
        break;
    case OP_CONST: {
        SV *sv = cSVOPx_sv(o);
        if (o->private_ & OPpCONST_STRICT) {
            S_no_bareword_allowed(o);
        } else if (S_op_ckwarn(TQ_WARN_VOID) && !S_harmless_constant(o, sv)) {
            if (SvOK(sv))
                useless = SvPV_nolen(Tarq_sv_2mortal(Tarq_newSVpvf("a constant (%-p)", sv)));
            else
                useless = "a constant (undef)";
        }
        /* a constant in void context is not run */
        Tarq_op_null(o);
        break;
    }
    case OP_POSTINC:
        o->type = OP_PREINC;
        o->ppaddr = TQ_ppaddr[OP_PREINC];
        break;
    case OP_POSTDEC:
        o->type = OP_PREDEC;
        o->ppaddr = TQ_ppaddr[OP_PREDEC];
        break;
    case OP_I_POSTINC:
        o->type = OP_I_PREINC;
        o->ppaddr = TQ_ppaddr[OP_I_PREINC];
        break;
    case OP_I_POSTDEC:
        o->type = OP_I_PREDEC;
        o->ppaddr = TQ_ppaddr[OP_I_PREDEC];
        break;
    case OP_OR:
    case OP_AND:
        /* `!a or b` in void context runs as `a and b` */
        if (first && first->type == OP_NOT && (first->flags & OPf_KIDS)) {
            U16 other = type == OP_AND ? OP_OR : OP_AND;
            o->type = other;
            o->ppaddr = TQ_ppaddr[other];
            Tarq_op_null(first);
        }
        [[fallthrough]];
    case OP_DOR:
    case OP_COND_EXPR:
    case OP_ENTERGIVEN:
    case OP_ENTERWHEN:
        for (OP *kid = first ? first->sibling : nullptr; kid; kid = kid->sibling)
            Tarq_scalarvoid(kid);
        break;
    case OP_NULL:
        if (o->flags & OPf_STACKED)
            break;
        [[fallthrough]];
    case OP_NEXTSTATE:
    case OP_DBSTATE:
    case OP_ENTER:
    case OP_ENTERTRY:
    case OP_LIST:
    case OP_LINESEQ:
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVEGIVEN:
    case OP_LEAVEWHEN:
    case OP_LEAVETRY:
        for (OP *kid = first; kid; kid = kid->sibling)
            Tarq_scalarvoid(kid);
        break;
    case OP_ENTEREVAL:
        S_scalarkids(o);
        break;
    case OP_SCALAR:
        /* an explicit scalar() keeps scalar context */
        o->flags &= ~OPf_WANT;
        return Tarq_scalar(o);
    default:
        if (S_is_pure(type))
            goto pure;
        if ((TQ_opargs[type] & OA_FOLDCONST) || type == OP_REPEAT) {
            /* the assignment forms (x=, +=, ...) have an effect */
            if (o->flags & OPf_STACKED)
                break;
            goto pure;
        }
        break;
    pure:
        if (!(o->private_ & (OPpLVAL_INTRO | OPpOUR_INTRO)))
            useless = OP_DESC(o);
        break;
    }
    if (useless && S_op_ckwarn(TQ_WARN_VOID))
        S_op_warner(TQ_WARN_VOID, "Useless use of %s in void context", useless);
    return o;
}

/* Scalar context for a condition; an assignment of a constant there is
 * most likely a mistyped comparison. */
OP *S_scalarboolean(OP *o)
{
    if (o->type == OP_SASSIGN && cBINOPx(o)->first->type == OP_CONST && S_op_ckwarn(TQ_WARN_SYNTAX)) {
        U32 oldline = TQ_curcop->line;
        U32 copline = S_parser_copline();
        if (copline != TQ_NOLINE)
            TQ_curcop->line = copline;
        S_op_warner(TQ_WARN_SYNTAX, "Found = in conditional, should be ==");
        TQ_curcop->line = oldline;
    }
    return Tarq_scalar(o);
}

/* Prepares a statement sequence: void context for all statements but the
 * last.  OPf_PARENS records whether the block needs a run-time scope. */
OP *S_scalarseq(OP *o)
{
    if (!o)
        return Tarq_newOP(OP_STUB, 0);
    U32 type = o->type;
    if (type == OP_LINESEQ || type == OP_SCOPE || type == OP_LEAVE || type == OP_LEAVETRY) {
        for (OP *kid = S_first(o); kid; kid = kid->sibling)
            if (kid->sibling)
                Tarq_scalarvoid(kid);
        TQ_curcop = &TQ_compiling;
    }
    o->flags &= ~OPf_PARENS;
    if (TQ_hints & TQ_HINT_BLOCK_SCOPE)
        o->flags |= OPf_PARENS;
    return o;
}

/* True when a modification of this type needs a single scalar operand,
 * so that an array or hash there is refused. */
bool S_scalar_mod_type(const OP *o, I32 type)
{
    switch (type) {
    case OP_SASSIGN:
        if (o->type == OP_RV2GV)
            return false;
        return true;
    case OP_SUBST:
    case OP_TRANS:
    case OP_LEFT_SHIFT:
    case OP_RIGHT_SHIFT:
    case OP_BIT_AND:
    case OP_BIT_XOR:
    case OP_BIT_OR:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
    case OP_DORASSIGN:
    case OP_READ:
    case OP_SYSREAD:
    case OP_RECV:
        return true;
    default:
        /* the increment, decrement and arithmetic ops */
        return type >= OP_PREINC && type <= OP_CONCAT;
    }
}

/* True when argument argnum of o creates a handle (a bareword there
 * names a handle glob). */
bool S_is_handle_constructor(const OP *o, I32 argnum)
{
    switch (o->type) {
    case OP_PIPE_OP:
    case OP_SOCKPAIR:
        if (argnum == 2)
            return true;
        [[fallthrough]];
    case OP_OPEN:
    case OP_SELECT:
    case OP_SYSOPEN:
    case OP_SOCKET:
    case OP_ACCEPT:
    case OP_OPEN_DIR:
        return argnum == 1;
    default:
        return false;
    }
}

/* The name of the lexical in pad slot `targ` of the compiling pad. */
static const char *S_pad_name_of(PADOFFSET targ)
{
    SV **names = TQ_comppad_name ? AvARRAY(TQ_comppad_name) : nullptr;
    if (!names || (SSize_t)targ > AvFILLp(TQ_comppad_name) || !names[targ] || !SvPOK(names[targ]))
        return "";
    return SvPVX(names[targ]);
}

/* Turns an entersub of a named sub into an rv2cv of it and nulls the
 * pushmark of its argument list. */
static void S_entersub_to_rv2cv(OP *o)
{
    o->type = OP_RV2CV;
    o->ppaddr = TQ_ppaddr[OP_RV2CV];
    o->private_ &= (U8)~1;
    OP *args = cUNOPx(o)->first;
    if (args && args->type == OP_NULL && (args->flags & OPf_KIDS))
        args = cLISTOPx(args)->first;
    if (args && args->type == OP_PUSHMARK)
        Tarq_op_null(args);
}

/* Sets the array base of the statement being compiled from an assignment
 * to `$[` at compile time. */
static void S_set_arybase(IV base)
{
    if (base || (TQ_compiling.hints & TQ_HINT_ARYBASE)) {
        TQ_compiling.hints |= TQ_HINT_ARYBASE;
        TQ_hints |= TQ_HINT_ARYBASE;
        HV *hinthv = TQ_hintgv && GvGP(TQ_hintgv) ? GvHV(TQ_hintgv) : nullptr;
        if (hinthv) {
            SV *sv = Tarq_newSViv(base);
            Tarq_hv_common_key_len(hinthv, "$[", 2, HV_FETCH_ISSTORE, sv, 0);
            SvSETMAGIC(sv);
        }
    }
}

/* The array base the compiling statement currently has. */
static IV S_current_arybase(void)
{
    if (!(TQ_compiling.hints & TQ_HINT_ARYBASE) || !TQ_compiling.hints_hash)
        return 0;
    SV *sv = Tarq_refcounted_he_fetch(TQ_compiling.hints_hash, nullptr, "$[", 2, 0, 0);
    return SvOK(sv) ? SvIV(sv) : 0;
}

/* Lvalue context.  `type` is the modifying op type, 0 for local.  Returns
 * o.  Can die (lexical localisation, unsupported $[ uses, lvalue calls
 * that cannot be resolved); "Can't modify" goes to the parser. */
OP *Tarq_mod(OP *o, I32 type)
{
    if (!o || S_parser_has_errors())
        return o;
    if (S_writes_lexical(o))
        return o;

    int localize = -1; /* 1 allowed, 0 ignored, -1 useless */
    OP *first = S_first(o);

    switch (o->type) {
    case OP_UNDEF:
        TQ_modcount++;
        return o;
    case OP_CONST:
        localize = 0;
        if (!(o->private_ & OPpCONST_ARYBASE))
            goto nomod;
        if (TQ_eval_start && TQ_eval_start->type == OP_CONST) {
            S_set_arybase(SvIV(cSVOPx_sv(TQ_eval_start)));
            TQ_eval_start = nullptr;
        } else if (!type) {
            Tarq_save_pushi32ptr((I32)S_current_arybase(), &TQ_compiling, SAVEt_COP_ARYBASE);
            S_set_arybase(0);
        } else if (type == OP_REFGEN) {
            goto nomod;
        } else {
            Tarq_croak("That use of $[ is unsupported");
        }
        break;
    case OP_STUB:
        if (o->flags & OPf_PARENS)
            break;
        goto nomod;
    case OP_ENTERSUB:
        if ((type == OP_UNDEF || type == OP_REFGEN) && !(o->flags & OPf_STACKED)) {
            S_entersub_to_rv2cv(o);
            break;
        }
        if (o->private_ & OPpENTERSUB_NOMOD)
            return o;
        o->private_ |= OPpLVAL_INTRO;
        TQ_modcount = TQ_MODCOUNT_UNLIMITED;
        if (type == OP_GREPSTART || type == OP_ENTERSUB || type == OP_REFGEN) {
            /* the lvalue test is left to run time */
            o->private_ |= OPpENTERSUB_INARGS;
            break;
        } else {
            OP *kid = first;
            if (kid->type != OP_PUSHMARK) {
                if (kid->type != OP_NULL || kid->targ != OP_LIST)
                    Tarq_croak("panic: unexpected lvalue entersub args: type/targ %ld:%lu",
                               (long)kid->type, (unsigned long)kid->targ);
                kid = cLISTOPx(kid)->first;
            }
            while (kid->sibling)
                kid = kid->sibling;
            if (!(kid->type == OP_NULL && kid->targ == OP_RV2CV)) {
                if (kid->type == OP_METHOD_NAMED || kid->type == OP_METHOD) {
                    /* a method call: the rv2cv check happens at run time */
                    OP *newop = S_new_record(sizeof(UNOP), OP_RV2CV, 0);
                    newop->next = newop;
                    newop->private_ = OPpLVAL_INTRO;
                    kid->sibling = newop;
                    break;
                }
                if (kid->type != OP_RV2CV)
                    Tarq_croak("panic: unexpected lvalue entersub entry via type/targ %ld:%lu",
                               (long)kid->type, (unsigned long)kid->targ);
                kid->private_ |= OPpLVAL_INTRO;
                break;
            }
            OP *okid = kid;
            kid = cUNOPx(kid)->first;
            if (kid->type == OP_NULL && kid->targ == OP_RV2SV)
                kid = cUNOPx(kid)->first;
            if (kid->type == OP_NULL)
                Tarq_croak("Unexpected constant lvalue entersub entry via type/targ %ld:%lu",
                           (long)kid->type, (unsigned long)kid->targ);
            CV *cv = kid->type == OP_GV ? GvCV((GV *)cSVOPx_sv(kid)) : nullptr;
            if (!cv) {
                /* not known yet: restore the rv2cv so the check happens at
                 * run time */
                if (kid->next && kid->next != kid) {
                    okid->next = kid->next;
                    kid->next = okid;
                } else {
                    okid->next = nullptr;
                }
                okid->type = OP_RV2CV;
                okid->targ = 0;
                okid->ppaddr = TQ_ppaddr[OP_RV2CV];
                okid->private_ |= OPpLVAL_INTRO;
                okid->private_ &= (U8)~1;
                break;
            }
            if (CvLVALUE(cv))
                break;
        }
        goto nomod;

    /* an operator is an lvalue only in its assignment form (`$x += 1`) */
    case OP_PREINC: case OP_PREDEC: case OP_POW: case OP_MULTIPLY:
    case OP_I_MULTIPLY: case OP_DIVIDE: case OP_I_DIVIDE: case OP_MODULO:
    case OP_I_MODULO: case OP_REPEAT: case OP_ADD: case OP_I_ADD:
    case OP_SUBTRACT: case OP_I_SUBTRACT: case OP_CONCAT: case OP_LEFT_SHIFT:
    case OP_RIGHT_SHIFT: case OP_BIT_AND: case OP_BIT_XOR: case OP_BIT_OR:
        if (!(o->flags & OPf_STACKED))
            goto nomod;
        TQ_modcount++;
        break;

    case OP_COND_EXPR:
        localize = 1;
        for (OP *kid = first ? first->sibling : nullptr; kid; kid = kid->sibling)
            Tarq_mod(kid, type);
        break;

    case OP_RV2AV:
    case OP_RV2HV:
        if (type == OP_REFGEN && (o->flags & OPf_PARENS)) {
            /* \(@a) is a list of references to the elements */
            TQ_modcount = TQ_MODCOUNT_UNLIMITED;
            return o;
        }
        [[fallthrough]];
    case OP_RV2GV:
        if (S_scalar_mod_type(o, type))
            goto nomod;
        Tarq_doref(first, o->type, true);
        [[fallthrough]];
    case OP_ASLICE:
    case OP_HSLICE:
        if (type == OP_LEAVESUBLV)
            o->private_ |= OPpMAYBE_LVSUB;
        localize = 1;
        [[fallthrough]];
    case OP_AASSIGN:
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        /* aggregates provide any number of values */
        TQ_modcount = TQ_MODCOUNT_UNLIMITED;
        break;

    case OP_RV2SV:
        Tarq_doref(first, o->type, true);
        localize = 1;
        [[fallthrough]];
    case OP_GV:
        /* a package variable's old value must be restored at block exit,
         * so the block needs a run-time scope */
        TQ_hints |= TQ_HINT_BLOCK_SCOPE;
        TQ_modcount++;
        break;
    case OP_AV2ARYLEN:
        TQ_hints |= TQ_HINT_BLOCK_SCOPE;
        if (type == OP_LEAVESUBLV)
            o->private_ |= OPpMAYBE_LVSUB;
        TQ_modcount++;
        break;
    case OP_SASSIGN:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
    case OP_DORASSIGN:
        TQ_modcount++;
        break;
    case OP_AELEMFAST:
        localize = -1;
        TQ_modcount++;
        break;

    case OP_PADAV:
    case OP_PADHV:
        TQ_modcount = TQ_MODCOUNT_UNLIMITED;
        if (type == OP_REFGEN && (o->flags & OPf_PARENS))
            return o;
        if (S_scalar_mod_type(o, type))
            goto nomod;
        if (type == OP_LEAVESUBLV)
            o->private_ |= OPpMAYBE_LVSUB;
        [[fallthrough]];
    case OP_PADSV:
        TQ_modcount++;
        if (!type)
            Tarq_croak("Can't localize lexical variable %s", S_pad_name_of(o->targ));
        break;

    case OP_PUSHMARK:
        localize = 0;
        break;

    case OP_KEYS:
        if (type != OP_SASSIGN)
            goto nomod;
        goto lvalue_func;
    case OP_SUBSTR:
        if (o->private_ == 4) /* the four-argument form is no lvalue */
            goto nomod;
        [[fallthrough]];
    case OP_POS:
    case OP_VEC:
    lvalue_func:
        if (type == OP_LEAVESUBLV)
            o->private_ |= OPpMAYBE_LVSUB;
        /* the lvalue it returns must not be shared with other ops */
        if (o->targ)
            Tarq_pad_free(o->targ);
        o->targ = Tarq_pad_alloc(o->type, SVs_PADMY);
        if (first)
            Tarq_mod(first->sibling, type);
        break;

    case OP_AELEM:
    case OP_HELEM:
        Tarq_doref(first, o->type, true);
        /* an element passed to a sub is created only if the sub assigns
         * to it */
        if (type == OP_ENTERSUB && !(o->private_ & (OPpLVAL_INTRO | OPpDEREF)))
            o->private_ |= OPpLVAL_DEFER;
        if (type == OP_LEAVESUBLV)
            o->private_ |= OPpMAYBE_LVSUB;
        localize = 1;
        TQ_modcount++;
        break;

    case OP_SCOPE:
    case OP_LEAVE:
    case OP_ENTER:
    case OP_LINESEQ:
        localize = 0;
        if (o->flags & OPf_KIDS)
            Tarq_mod(cLISTOPx(o)->last, type);
        break;

    case OP_NULL:
        localize = 0;
        if (o->flags & OPf_SPECIAL) /* a do block */
            goto nomod;
        if (!first)
            break;
        if (o->targ != OP_LIST) {
            Tarq_mod(first, type);
            break;
        }
        [[fallthrough]];
    case OP_LIST:
        localize = 0;
        for (OP *kid = first; kid; kid = kid->sibling)
            Tarq_mod(kid, type);
        break;

    case OP_RETURN:
        if (type != OP_LEAVESUBLV)
            goto nomod;
        break;

    default:
    nomod:
        localize = 0;
        /* foreach aliases, sub arguments and references take anything */
        if (type == OP_GREPSTART || type == OP_ENTERSUB || type == OP_REFGEN)
            break;
        Tarq_yyerror(Tarq_form("Can't modify %s in %s",
                               (o->type == OP_NULL && (o->flags & OPf_SPECIAL)) ? "do block"
                               : o->type == OP_ENTERSUB                        ? "non-lvalue subroutine call"
                                                                               : OP_DESC(o),
                               type ? TQ_op_desc[type] : "local"));
        return o;
    }

    /* Final marking.  A file test's OPf_REF would mean a handle; an
     * lvalue sub's return values are marked by its return op. */
    if (type == OP_REFGEN && TQ_check[o->type] == Tarq_ck_ftst)
        return o;
    if (type == OP_LEAVESUBLV)
        return o;
    o->flags |= OPf_MOD;
    if (type == OP_SASSIGN || type == OP_AASSIGN)
        o->flags |= OPf_SPECIAL | OPf_REF;
    if (!type) {
        if (localize == 1) {
            o->private_ |= OPpLVAL_INTRO;
            o->flags &= ~OPf_SPECIAL;
            TQ_hints |= TQ_HINT_BLOCK_SCOPE;
        } else if (localize == -1 && S_op_ckwarn(TQ_WARN_SYNTAX)) {
            S_op_warner(TQ_WARN_SYNTAX, "Useless localization of %s", OP_DESC(o));
        }
    }
    if (type != OP_GREPSTART && type != OP_ENTERSUB)
        o->flags |= OPf_REF;
    return o;
}

/* Marks a scalar or element for autovivification into a reference of the
 * kind the dereferencing op type asks for. */
static void S_set_deref(OP *o, I32 type)
{
    if (type == OP_RV2SV || type == OP_RV2AV || type == OP_RV2HV) {
        o->private_ |= type == OP_RV2AV ? OPpDEREF_AV : type == OP_RV2HV ? OPpDEREF_HV : OPpDEREF_SV;
        o->flags |= OPf_MOD;
    }
}

/* Reference context: o is used as a container (or to be autovivified into
 * one) by an op of `type`.  Returns o in scalar context. */
OP *Tarq_doref(OP *o, I32 type, bool set_op_ref)
{
    if (!o || S_parser_has_errors())
        return o;

    OP *first = S_first(o);
    switch (o->type) {
    case OP_ENTERSUB:
        if ((type == OP_EXISTS || type == OP_DEFINED || type == OP_LOCK) && !(o->flags & OPf_STACKED)) {
            S_entersub_to_rv2cv(o);
            o->flags |= OPf_SPECIAL;
        }
        break;
    case OP_COND_EXPR:
        for (OP *kid = first ? first->sibling : nullptr; kid; kid = kid->sibling)
            Tarq_doref(kid, type, set_op_ref);
        break;
    case OP_RV2SV:
        if (type == OP_DEFINED)
            o->flags |= OPf_SPECIAL; /* do not create the glob */
        Tarq_doref(first, o->type, set_op_ref);
        [[fallthrough]];
    case OP_PADSV:
        S_set_deref(o, type);
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        if (set_op_ref)
            o->flags |= OPf_REF;
        [[fallthrough]];
    case OP_RV2GV:
        if (type == OP_DEFINED)
            o->flags |= OPf_SPECIAL;
        Tarq_doref(first, o->type, set_op_ref);
        break;
    case OP_PADAV:
    case OP_PADHV:
        if (set_op_ref)
            o->flags |= OPf_REF;
        break;
    case OP_SCALAR:
    case OP_NULL:
        if (first)
            Tarq_doref(first, type, set_op_ref);
        break;
    case OP_AELEM:
    case OP_HELEM:
        Tarq_doref(first, o->type, set_op_ref);
        S_set_deref(o, type);
        break;
    case OP_SCOPE:
    case OP_LEAVE:
        set_op_ref = false;
        [[fallthrough]];
    case OP_ENTER:
    case OP_LIST:
        if (o->flags & OPf_KIDS)
            Tarq_doref(cLISTOPx(o)->last, type, set_op_ref);
        break;
    default:
        break;
    }
    return Tarq_scalar(o);
}
