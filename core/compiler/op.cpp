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

#include <algorithm>
#include <cstddef>
#include <vector>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pending.h"
#include "sv_printf.h"

/* ------------------------------------------------------------------ */
/* Interpreter variables of the op model. */

char *TQ_op_mask = nullptr;
bool TQ_compile_only = false;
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
OP *Tarq_unimplemented_op(OP *op)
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
    OP *o = Tarq_op_alloc(size);
    o->type = (U16)type;
    o->ppaddr = TQ_ppaddr[type];
    o->flags = (U8)flags;
    return o;
}

/* Every op record has a link in front of it: while a unit is parsed, the
 * records its parse makes are on the unit's ring of links until they are
 * freed or kept.  A ring whose unit finished loses its head and is never
 * walked again; its records still unlink themselves when freed. */
struct tq_op_link {
    tq_op_link *prev;
    tq_op_link *next; /* null: on no ring */
};
static_assert(sizeof(tq_op_link) % alignof(std::max_align_t) == 0, "an op after its link stays aligned");

static inline tq_op_link *S_link_of(OP *o)
{
    return reinterpret_cast<tq_op_link *>(o) - 1;
}

static inline void S_unlink(tq_op_link *l)
{
    if (l->next) {
        l->prev->next = l->next;
        l->next->prev = l->prev;
        l->prev = l->next = nullptr;
    }
}

/* The ledger of a unit being parsed: the head of its ring, and whether a
 * die abandoned the parse.  Units nest (a BEGIN block compiles a file)
 * and end in the order they began, so the ledgers form a stack. */
struct tq_op_ledger {
    parser_state *parser;
    tq_op_link head;
    bool abandoned;
};
static std::vector<tq_op_ledger *> S_ledgers;

static tq_op_ledger *S_ledger_of(const parser_state *parser)
{
    for (auto it = S_ledgers.rbegin(); it != S_ledgers.rend(); ++it)
        if ((*it)->parser == parser)
            return *it;
    return nullptr;
}

OP *Tarq_op_alloc(size_t size)
{
    tq_op_link *l = (tq_op_link *)Tarq_safesyscalloc(1, sizeof(tq_op_link) + size);
    if (!S_ledgers.empty() && S_ledgers.back()->parser == TQ_parser) {
        tq_op_link *head = &S_ledgers.back()->head;
        l->prev = head;
        l->next = head->next;
        head->next->prev = l;
        head->next = l;
    }
    return reinterpret_cast<OP *>(l + 1);
}

void Tarq_op_record_free(OP *o)
{
    if (!o)
        return;
    tq_op_link *l = S_link_of(o);
    S_unlink(l);
    Tarq_safesysfree(l);
}

void Tarq_op_ledger_start(parser_state *parser)
{
    if (!S_ledger_of(parser)) {
        tq_op_ledger *ledger = new tq_op_ledger;
        ledger->parser = parser;
        ledger->head.prev = ledger->head.next = &ledger->head;
        ledger->abandoned = false;
        S_ledgers.push_back(ledger);
    }
}

void Tarq_op_ledger_keep(OP *root)
{
    if (S_ledgers.empty() || !root)
        return;
    /* (kept between calls: most bodies need no new room) */
    static std::vector<OP *> pending;
    pending.push_back(root);
    while (!pending.empty()) {
        OP *o = pending.back();
        pending.pop_back();
        S_unlink(S_link_of(o));
        if (o->flags & OPf_KIDS)
            for (OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling)
                pending.push_back(kid);
        if (o->type == OP_SUBST && cPMOPx(o)->pmreplrootu.pmreplroot)
            pending.push_back(cPMOPx(o)->pmreplrootu.pmreplroot);
    }
}

void Tarq_op_ledger_abandon(parser_state *parser)
{
    if (tq_op_ledger *ledger = S_ledger_of(parser))
        ledger->abandoned = true;
}

static void S_cop_free(COP *cop);

void Tarq_op_ledger_end(parser_state *parser)
{
    tq_op_ledger *const ledger = S_ledger_of(parser);
    if (!ledger)
        return;
    S_ledgers.erase(std::find(S_ledgers.begin(), S_ledgers.end(), ledger));
    tq_op_link *const head = &ledger->head;
    if (ledger->abandoned) {
        /* Each record on its own, kid links not followed: every live
         * record of the unit is on the ring, and a kid may already be gone
         * (freed by a check routine that then died) or belong to a
         * finished body.  Whatever a record's clearing frees leaves the
         * ring by itself. */
        SV **const saved_curpad = TQ_curpad;
        TQ_curpad = nullptr;
        while (head->next != head) {
            tq_op_link *const l = head->next;
            S_unlink(l);
            OP *const o = reinterpret_cast<OP *>(l + 1);
            if (o == TQ_eval_root)
                TQ_eval_root = nullptr;
            if (o == TQ_main_root)
                TQ_main_root = nullptr;
            if (!o->latefreed) {
                if (TQ_opfreehook)
                    TQ_opfreehook(o);
                const U32 type = o->type == OP_NULL ? o->targ : o->type;
                if (type == OP_NEXTSTATE || type == OP_DBSTATE)
                    S_cop_free(cCOPx(o));
                if (o->type == OP_SUBST)
                    cPMOPx(o)->pmreplrootu.pmreplroot = nullptr;
                Tarq_op_clear(o);
            }
            Tarq_safesysfree(l);
        }
        TQ_curpad = saved_curpad;
    } else if (head->next != head) {
        /* the records stay on a ring without a head */
        head->prev->next = head->next;
        head->next->prev = head->prev;
    }
    delete ledger;
}

void S_op_destroy(OP *o)
{
    if (o->latefree) {
        o->latefreed = 1;
        return;
    }
    Tarq_op_record_free(o);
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

/* Constant folding and constant lists belong to the folder, whose
 * definitions replace these weak ones at link time; without it every op
 * keeps its run-time form, which computes the same values. */
__attribute__((weak)) OP *S_fold_constants(OP *o)
{
    return o;
}

__attribute__((weak)) OP *S_gen_constant_list(OP *o)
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
    SVOP *o = (SVOP *)S_new_record(type == OP_METHOD_NAMED ? sizeof(methop_cached)
                                    : type == OP_GV          ? sizeof(gvop_call)
                                                             : sizeof(SVOP),
                                    type, flags);
    if (type == OP_GV)
        o->spare = OPs_GV_CALL;
    o->sv = sv;
    o->next = o;
    S_leaf_context(o);
    return S_check(o);
}

/* See op.h. */
OP *Tarq_share_word_const(OP *word)
{
    SV *const sv = cSVOPx_sv(word);
    if (!sv || (SvFLAGS(sv) & (SVTYPEMASK | SVf_POK | SVf_UTF8 | SVf_FAKE | SVs_MAGICAL | SVf_OK)) !=
                   (SVt_PV | SVf_POK | SVp_POK) ||
        SvCUR(sv) > I32_MAX)
        return word;
    const char *const s = SvPVX_const(sv);
    for (STRLEN i = 0; i < SvCUR(sv); i++)
        if ((U8)s[i] >= 0x80)
            return word;
    SV *const shared = Tarq_newSVpvn_share(s, (I32)SvCUR(sv), 0);
    SvFLAGS(shared) |= SVf_PROTECT;
    cSVOPx(word)->sv = shared;
    SvREFCNT_dec(sv);
    return word;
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
    if (type == OP_SPRINTF) {
        /* into a record with room for the pattern's cache */
        OP *const grown = Tarq_op_alloc(sizeof(sprintf_op));
        memcpy((void *)grown, (const void *)o, sizeof(LISTOP));
        Tarq_op_record_free(o);
        o = grown;
    }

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
namespace {
/* An op whose kids are being threaded, and the kid whose next waits for
 * the first op of the subtree being threaded (null: the op's own next,
 * the start of its first kid). */
struct LinkStep {
    OP *o;
    OP *kid;
};
}

OP *S_linklist(OP *o)
{
    if (o->next)
        return o->next;

    /* A chain of subscripts or operators is as deep as the source makes
     * it: the subtrees waiting for their start are kept on a stack of the
     * walk's own. */
    WalkStack<LinkStep, 16> waiting;
    OP *start;
    for (;;) {
        while (!o->next && (o->flags & OPf_KIDS)) {
            waiting.push({o, nullptr});
            o = cUNOPx(o)->first;
        }
        if (!o->next)
            o->next = o;
        start = o->next;
        /* Hand the start up until a kid with a sibling still to thread. */
        for (;;) {
            if (!waiting.n) {
                waiting.done();
                return start;
            }
            LinkStep &step = waiting.items[waiting.n - 1];
            if (step.kid) {
                step.kid->next = start;
                step.kid = step.kid->sibling;
            } else {
                step.o->next = start;
                step.kid = cUNOPx(step.o)->first;
            }
            if (step.kid->sibling)
                break;
            step.kid->next = step.o;
            start = step.o->next;
            waiting.pop();
        }
        o = waiting.items[waiting.n - 1].kid->sibling;
    }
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
 * is not yet zero only loses one count.  Each op goes before its kids: the
 * ops still to free are kept in a chain through their sibling links (a
 * freed op's kids are put in front of it), so a tree of any depth takes no
 * C stack.  Can die only if a value's destructor dies. */
void Tarq_op_free(OP *o)
{
    if (!o)
        return;
    o->sibling = nullptr;
    OP *pending = o;
    while (pending) {
        o = pending;
        pending = o->sibling;
        if (o->latefreed) {
            if (!o->latefree)
                Tarq_op_record_free(o);
            continue;
        }

        U32 type = o->type;
        if ((o->private_ & OPpREFCOUNTED) && S_is_shared_root(type)) {
            Tarq_op_refcnt_lock();
            PADOFFSET refcnt = o->targ ? --o->targ : 0;
            Tarq_op_refcnt_unlock();
            if (refcnt) {
                S_find_and_forget_pmops(o);
                continue;
            }
        }

        if (TQ_opfreehook)
            TQ_opfreehook(o);

        if ((o->flags & OPf_KIDS) && cUNOPx(o)->first) {
            OP *last = cUNOPx(o)->first;
            while (last->sibling)
                last = last->sibling;
            last->sibling = pending;
            pending = cUNOPx(o)->first;
        }

        /* A statement nulled by the optimiser still owns its statement
         * fields: its former type is in targ. */
        if (type == OP_NULL)
            type = o->targ;
        if (type == OP_NEXTSTATE || type == OP_DBSTATE)
            S_cop_free(cCOPx(o));

        Tarq_op_clear(o);
        if (o->latefree) {
            o->latefreed = 1;
            continue;
        }
        Tarq_op_record_free(o);
    }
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
    case OP_PUSHMARK:
    case OP_ENTER:
        /* a hold's extent (see Tarq_mark_waiting), no pad slot */
        if (o->ppaddr == Tarq_pp_pushmark_hold || o->ppaddr == Tarq_pp_enter_hold ||
            o->ppaddr == Tarq_pp_lex_method_call_hold) {
            o->targ = 0;
            return;
        }
        break;
    case OP_CONST:
    case OP_METHOD_NAMED:
    case OP_HINTSEVAL:
        SvREFCNT_dec(cSVOPx(o)->sv);
        cSVOPx(o)->sv = nullptr;
        if (o->ppaddr == Tarq_pp_method_named_entersub_hold)
            o->targ = 0; /* a hold's extent */
        break;
    case OP_GVSV:
    case OP_GV:
        S_clear_gv(cSVOPx(o));
        if (o->ppaddr == Tarq_pp_gv_entersub_hold)
            o->targ = 0; /* a hold's extent */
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
    case OP_SPRINTF: {
        sprintf_op *const so = (sprintf_op *)o;
        Tarq_fmt_cache_free(so->fmt);
        so->fmt = nullptr;
        so->fmt_sv = nullptr;
        so->fmt_done = false;
        break;
    }
    case OP_PUSHRE:
        if (!(cPMOPx(o)->pmflags & PMf_SPLIT_LEX))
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
        if ((o->flags & OPf_REF) && !(o->flags & OPf_KIDS) && OP_CLASS(o) == OA_CLASS_FILESTATOP) {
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

/* The kids still to walk in one of the context walks below.  A walk gives
 * the same context to the kids of a condition and of most ops; they are
 * kept here, in walking order, so that chains of conditions nested in each
 * other's operands (an elsif ladder, a ?: in a ?:) take no C stack per
 * level. */
using CtxKids = WalkStack<OP *, 8>;

/* Queues the chain of kids from kid on, to be walked in their order. */
static void S_queue_kids(CtxKids *q, OP *kid)
{
    const size_t base = q->n;
    for (; kid; kid = kid->sibling)
        q->push(kid);
    std::reverse(q->items + base, q->items + q->n);
}

/* Runs one of the context walks below over o and then over every kid it
 * queued, deepest first, as nested calls would. */
static OP *S_context_walk(OP *o, OP *(*one)(OP *, CtxKids *))
{
    CtxKids q;
    OP *const r = one(o, &q);
    while (q.n)
        (void)one(q.pop(), &q);
    q.done();
    return r;
}

/* Scalar context for the one op o; see Tarq_scalar. */
static OP *S_scalar_one(OP *o, CtxKids *q)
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
        S_queue_kids(q, first ? first->sibling : nullptr);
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
        if (o->flags & OPf_KIDS)
            S_queue_kids(q, first);
        break;
    }
    return o;
}

/* Scalar context for the tree o.  A sequence evaluates its statements in
 * void context and only the last one in scalar context.  Returns o. */
OP *Tarq_scalar(OP *o)
{
    return S_context_walk(o, S_scalar_one);
}

/* List context for the one op o; see Tarq_list. */
static OP *S_list_one(OP *o, CtxKids *q)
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
        S_queue_kids(q, first ? first->sibling : nullptr);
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
        if (o->flags & OPf_KIDS)
            S_queue_kids(q, first);
        break;
    }
    return o;
}

/* List context for the tree o; returns o, or the constant list that a
 * range with constant ends becomes. */
OP *Tarq_list(OP *o)
{
    return S_context_walk(o, S_list_one);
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

/* Void context for the one op o; the kids that get the same are queued in
 * q.  See Tarq_scalarvoid. */
/* Can the ops of the tree under a statement-modifier loop run without the
 * block around them, that is push nothing on the save stack that the
 * block's exit would pop: plain reads and writes of variables (no `my`
 * or `local`), constants, arithmetic, comparisons and logic, at most a
 * few dozen ops?  *unstackp gets the loop's own unstack. */
static bool S_modifier_loop_plain(OP *top, OP **unstackp)
{
    OP *todo[64];
    int n = 0, seen = 0;
    todo[n++] = top;
    *unstackp = nullptr;
    while (n) {
        OP *const o = todo[--n];
        if (++seen > 48)
            return false;
        switch (o->type) {
        case OP_PADSV: case OP_PADAV: case OP_PADHV: case OP_GVSV: case OP_RV2SV: case OP_RV2AV:
        case OP_RV2HV: case OP_AELEM: case OP_HELEM:
            if (o->private_ & OPpLVAL_INTRO)
                return false;
            break;
        case OP_UNSTACK:
            if (!(o->private_ & OPpUNSTACK_MODIFIER_LOOP) || *unstackp)
                return false;
            *unstackp = o;
            break;
        case OP_NULL: case OP_CONST: case OP_GV: case OP_AELEMFAST: case OP_LINESEQ: case OP_AND: case OP_OR:
        case OP_DOR: case OP_NOT: case OP_PREINC: case OP_I_PREINC: case OP_PREDEC: case OP_I_PREDEC:
        case OP_POSTINC: case OP_I_POSTINC: case OP_POSTDEC: case OP_I_POSTDEC: case OP_MULTIPLY:
        case OP_I_MULTIPLY: case OP_DIVIDE: case OP_I_DIVIDE: case OP_MODULO: case OP_I_MODULO: case OP_ADD:
        case OP_I_ADD: case OP_SUBTRACT: case OP_I_SUBTRACT: case OP_CONCAT: case OP_LT: case OP_I_LT:
        case OP_GT: case OP_I_GT: case OP_LE: case OP_I_LE: case OP_GE: case OP_I_GE: case OP_EQ: case OP_I_EQ:
        case OP_NE: case OP_I_NE: case OP_NCMP: case OP_I_NCMP: case OP_SLT: case OP_SGT: case OP_SLE:
        case OP_SGE: case OP_SEQ: case OP_SNE: case OP_SCMP: case OP_NEGATE: case OP_I_NEGATE: case OP_SASSIGN:
        case OP_LENGTH:
            break;
        default:
            return false;
        }
        if (o->flags & OPf_KIDS)
            for (OP *k = cUNOPx(o)->first; k; k = k->sibling) {
                if (n == 64)
                    return false;
                todo[n++] = k;
            }
    }
    return *unstackp != nullptr;
}

static OP *S_scalarvoid_one(OP *o, CtxKids *q)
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
        S_queue_kids(q, first ? first->sibling : nullptr);
        break;
    case OP_NULL:
        if (o->flags & OPf_STACKED) {
            /* `$x =~ tr///` as a statement: nobody reads its count */
            OP *const trans = first ? first->sibling : nullptr;
            if (trans && trans->type == OP_TRANS && !trans->sibling)
                S_set_want(trans, OPf_WANT_VOID);
            break;
        }
        [[fallthrough]];
    case OP_LEAVE:
        /* `EXPR while COND` as a statement whose ops save nothing: it
         * runs without its block, and its unstack leaves no scope */
        if (first && first->type == OP_ENTER && first->sibling && !first->sibling->sibling && !TQ_tainting &&
            !(TQ_tarqdb & 0x4)) {
            OP *unstack;
            if (S_modifier_loop_plain(first->sibling, &unstack)) {
                unstack->flags |= OPf_SPECIAL;
                Tarq_op_null(first);
                Tarq_op_null(o);
            }
        }
        S_queue_kids(q, first);
        break;
    case OP_NEXTSTATE:
    case OP_DBSTATE:
    case OP_ENTER:
    case OP_ENTERTRY:
    case OP_LIST:
    case OP_LINESEQ:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVEGIVEN:
    case OP_LEAVEWHEN:
    case OP_LEAVETRY:
        S_queue_kids(q, first);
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

/* Void context for the tree o: warns about values computed for nothing,
 * drops constants, and turns a few ops into cheaper ones whose result
 * nobody reads.  Returns o.  Can die (fatal warnings, strict barewords). */
OP *Tarq_scalarvoid(OP *o)
{
    return S_context_walk(o, S_scalarvoid_one);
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
    if (type == OP_REFGEN && OP_CLASS(o) == OA_CLASS_FILESTATOP)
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
 * one) by an op of `type`.  Returns o in scalar context.
 *
 * A chain of subscripts (`$x->[0][0]...`) is as deep as the source makes
 * it, so the tree is walked with a stack of its own, in the order a
 * recursive walk would take: each op is marked, then its operands are
 * walked, then the op gets its autovivification mark and scalar context. */
/* The mark Tarq_doref leaves in `spare` of a dereference or element op
 * whose operand it walked in reference context: which of the op types
 * that give their operand different marks the op had then (0: none of
 * these types, never marked). */
static unsigned S_ref_walk_class(unsigned type)
{
    switch (type) {
    case OP_RV2AV:
        return 1;
    case OP_RV2HV:
        return 2;
    case OP_RV2GV:
    case OP_AELEM:
    case OP_HELEM:
        return 3;
    default:
        return 0;
    }
}

namespace {
struct DorefStep {
    OP *o;
    I32 type;
    bool set_op_ref;
    bool after; /* the operands are done: finish the op */
};
}

OP *Tarq_doref(OP *o, I32 type, bool set_op_ref)
{
    if (!o || S_parser_has_errors())
        return o;

    std::vector<DorefStep> todo;
    todo.push_back({o, type, set_op_ref, false});
    while (!todo.empty()) {
        DorefStep step = todo.back();
        todo.pop_back();
        OP *op = step.o;
        if (step.after) {
            if (op->type == OP_RV2SV || op->type == OP_PADSV || op->type == OP_AELEM || op->type == OP_HELEM)
                S_set_deref(op, step.type);
            Tarq_scalar(op);
            continue;
        }
        todo.push_back({op, step.type, step.set_op_ref, true});
        /* The operand walked in reference context, if any: */
        OP *first = S_first(op);
        OP *kid = nullptr;
        I32 kid_type = step.type;
        bool kid_ref = step.set_op_ref;
        switch (op->type) {
        case OP_ENTERSUB:
            if ((step.type == OP_EXISTS || step.type == OP_DEFINED || step.type == OP_LOCK) &&
                !(op->flags & OPf_STACKED)) {
                S_entersub_to_rv2cv(op);
                op->flags |= OPf_SPECIAL;
            }
            break;
        case OP_COND_EXPR: {
            /* Both branches, the first one walked first. */
            size_t at = todo.size();
            for (OP *k = first ? first->sibling : nullptr; k; k = k->sibling)
                todo.push_back({k, step.type, step.set_op_ref, false});
            std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(at), todo.end());
            break;
        }
        case OP_RV2SV:
            if (step.type == OP_DEFINED)
                op->flags |= OPf_SPECIAL; /* do not create the glob */
            kid = first;
            kid_type = op->type;
            break;
        case OP_RV2AV:
        case OP_RV2HV:
        case OP_RV2GV:
            if (step.set_op_ref && op->type != OP_RV2GV)
                op->flags |= OPf_REF;
            if (step.type == OP_DEFINED)
                op->flags |= OPf_SPECIAL;
            kid = first;
            kid_type = op->type;
            break;
        case OP_PADAV:
        case OP_PADHV:
            if (step.set_op_ref)
                op->flags |= OPf_REF;
            break;
        case OP_SCALAR:
        case OP_NULL:
            kid = first;
            break;
        case OP_AELEM:
        case OP_HELEM:
            kid = first;
            kid_type = op->type;
            break;
        case OP_SCOPE:
        case OP_LEAVE:
        case OP_ENTER:
        case OP_LIST:
            if (op->flags & OPf_KIDS)
                kid = cLISTOPx(op)->last;
            if (op->type == OP_SCOPE || op->type == OP_LEAVE)
                kid_ref = false;
            break;
        default:
            break;
        }
        if (kid && S_ref_walk_class(op->type)) {
            /* A dereference or element op whose operand was walked with
             * its present type: when the operand is one of these too and
             * was itself walked, nothing below changes (each new link of
             * a chain walks only its own top). */
            const unsigned cls = S_ref_walk_class(op->type);
            if ((op->spare & OPs_REFWALKED) == cls) {
                const unsigned kcls = S_ref_walk_class(kid->type);
                if (kcls && (kid->spare & OPs_REFWALKED) == kcls)
                    continue;
            }
            if (kid_ref)
                op->spare = (U16)((op->spare & ~OPs_REFWALKED) | cls);
        }
        if (kid)
            todo.push_back({kid, kid_type, kid_ref, false});
    }
    return o;
}

/* ==================================================================
 * Tree construction
 *
 * The grammar's actions build statements, declarations, assignments,
 * conditions and loops with the constructors below.  Each takes over the
 * trees it is given, frees what it folds away, and threads what it builds
 * in execution order where the run loop needs branch targets: a logical op
 * points `other` at the start of its second operand and is wrapped in a
 * null (or not) op that both branches reach; loops record their redo,
 * next and last targets in the enterloop or enteriter op.  Blocks bracket
 * their compile-time state (hints, lexical warnings, pad scope) on the save
 * stack between Tarq_block_start and Tarq_block_end. */

/* Variables of neighbouring components read here, weak until their owners
 * define them. */
__attribute__((weak)) SV *TQ_curstname = nullptr;
__attribute__((weak)) HV *TQ_globalstash = nullptr;
__attribute__((weak)) GV *TQ_incgv = nullptr;

static inline bool S_is_ascii_letter(U8 c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

/* A byte of a word: letter, digit, underscore or any byte of a UTF-8
 * character. */
static inline bool S_is_word_byte(U8 c)
{
    return S_is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

/* The text a declaration error names. */
static const char *S_declarator_name(U16 declarator)
{
    return declarator == KW_our ? "our" : declarator == KW_state ? "state" : "my";
}

static U16 S_declarator(void)
{
    return TQ_parser ? TQ_parser->declarator : 0;
}

/* Ends the declaration the lexer started. */
static void S_declaration_done(void)
{
    if (TQ_parser) {
        TQ_parser->declarator = 0;
        TQ_parser->declared_class = nullptr;
    }
}

/* Reports a syntax error built from a format; compilation goes on.  Can
 * die (too many errors). */
static void S_yyerror_f(const char *pat, ...) TQ_PRINTF(1, 2);
static void S_yyerror_f(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *msg = Tarq_sv_2mortal(Tarq_vnewSVpvf(pat, &args));
    va_end(args);
    Tarq_yyerror(SvPVX(msg));
}

static inline bool S_is_state_op(U32 type)
{
    return type == OP_NEXTSTATE || type == OP_DBSTATE;
}

/* The flags word of the pad name in slot po of the compiling pad, or NULL
 * when the slot has no name. */
static SV *S_pad_name_sv(PADOFFSET po)
{
    if (!TQ_comppad_name || (SSize_t)po > AvFILLp(TQ_comppad_name))
        return nullptr;
    SV *sv = AvARRAY(TQ_comppad_name)[po];
    return sv && sv != &TQ_sv_undef ? sv : nullptr;
}

/* The hash %INC. */
static HV *S_inc_hv(void)
{
    GV *gv = TQ_incgv ? TQ_incgv : Tarq_gv_fetchpvn_flags("INC", 3, GV_ADD | GV_NOTQUAL, SVt_PVHV);
    return GvHVn(gv);
}

/* A `$NAME` read of a glob (what a `$` in front of a glob op builds). */
static OP *S_gv_scalar(GV *gv)
{
    return Tarq_newUNOP(OP_RV2SV, 0, Tarq_scalar(Tarq_newGVOP(OP_GV, 0, gv)));
}

/* The mask check and check routine of an op a constructor filled by hand. */
static OP *S_check_built(OP *o)
{
    return S_check(o);
}

/* A zeroed logical op; its kids and branch targets are the caller's. */
static LOGOP *S_new_logop_record(I32 type, I32 flags)
{
    LOGOP *l = (LOGOP *)S_new_record(sizeof(LOGOP), type, flags | OPf_KIDS);
    l->private_ = (U8)(1 | (flags >> 8));
    return l;
}

/* ------------------------------------------------------------------ */
/* Declarations */

/* Adds a lexical named by the `my`, `our` or `state` being lexed and
 * returns its pad slot.  An illegal name is a syntax error, and the slot
 * is still made.  Dies on non-zero flags. */
PADOFFSET Tarq_allocmy(const char *name, STRLEN len, U32 flags)
{
    if (flags)
        Tarq_croak("panic: allocmy illegal flag bits 0x%lx", (unsigned long)flags);

    const U16 decl = S_declarator();
    const bool is_our = decl == KW_our;
    if (len >= 2 && !is_our) {
        const U8 c = (U8)name[1];
        const bool legal = S_is_ascii_letter(c) || ((TQ_hints & 0x800000) && c >= 0xC0 && c <= 0xFD) ||
                           (c == '_' && (name[0] == '$' || len > 2));
        if (!legal) {
            const char *what = decl == KW_state ? "state" : "my";
            if (c < 0x20 || c > 0x7E)
                S_yyerror_f("Can't use global %c^%c%.*s in \"%s\"", name[0], c ^ 64, (int)(len - 2), name + 2, what);
            else
                S_yyerror_f("Can't use global %.*s in \"%s\"", (int)len, name, what);
        }
    }

    HV *ourstash = nullptr;
    if (is_our) {
        const bool defsv = len == 2 && name[0] == '$' && name[1] == '_';
        ourstash = (TQ_curstash && !defsv) ? TQ_curstash : TQ_defstash;
    }
    const U32 addflags = is_our ? padadd_OUR : decl == KW_state ? padadd_STATE : 0;
    PADOFFSET off = Tarq_pad_add_name(name, len, addflags, TQ_parser ? TQ_parser->declared_class : nullptr, ourstash);

    /* each closure made from an anonymous sub keeps its own state */
    if (decl == KW_state && TQ_compcv && CvANON(TQ_compcv))
        CvCLONE_on(TQ_compcv);
    return off;
}

/* A copy of an attribute list made of new const ops sharing the values. */
static OP *S_dup_attrlist(OP *o)
{
    if (o->type == OP_CONST) {
        OP *c = Tarq_newSVOP(OP_CONST, o->flags, SvREFCNT_inc(cSVOPx_sv(o)));
        c->private_ = o->private_;
        return c;
    }
    OP *rop = nullptr;
    for (OP *kid = S_first(o); kid; kid = kid->sibling) {
        if (kid->type != OP_CONST)
            continue;
        OP *c = Tarq_newSVOP(OP_CONST, kid->flags, SvREFCNT_inc(cSVOPx_sv(kid)));
        c->private_ = kid->private_;
        rop = Tarq_append_elem(OP_LIST, rop, c);
    }
    return rop;
}

/* The package-name value the attribute calls pass. */
static SV *S_stash_name_sv(HV *stash)
{
    if (stash && HvNAME_HEK(stash))
        return Tarq_newSVhek(HvNAME_HEK(stash));
    return Tarq_newSVsv(&TQ_sv_no);
}

/* Makes sure the attributes module is loaded (without import). */
static void S_need_attributes(void)
{
    SV **svp = Tarq_hv_fetch(S_inc_hv(), "attributes.tqk", 14, 0);
    if (!svp || *svp == &TQ_sv_undef)
        Tarq_load_module(TARQ_LOADMOD_NOIMPORT, Tarq_newSVpvn("attributes", 10), nullptr);
}

/* Applies attrs to a package variable (or sub) now, as `use attributes
 * PACKAGE, \TARGET, ATTRS` would.  With for_my only loads the module.
 * Can die (the module's errors). */
void S_apply_attrs(HV *stash, SV *target, OP *attrs, bool for_my)
{
    Tarq_push_scope();
    if (for_my) {
        S_need_attributes();
    } else {
        OP *args = Tarq_prepend_elem(OP_LIST, Tarq_newSVOP(OP_CONST, 0, S_stash_name_sv(stash)),
                                     Tarq_prepend_elem(OP_LIST, Tarq_newSVOP(OP_CONST, 0, Tarq_newRV(target)),
                                                       S_dup_attrlist(attrs)));
        Tarq_load_module(TARQ_LOADMOD_IMPORT_OPS, Tarq_newSVpvn("attributes", 10), nullptr, args);
    }
    Tarq_pop_scope();
}

/* Appends to *imopsp a call attributes->import(PACKAGE, \VAR, ATTRS) that
 * runs each time the declaration of the lexical `target` runs. */
static void S_apply_attrs_my(HV *stash, OP *target, OP *attrs, OP **imopsp)
{
    if (!attrs)
        return;
    S_need_attributes();

    OP *var = Tarq_newOP(OP_PADSV, 0);
    var->targ = target->targ;
    OP *args = Tarq_prepend_elem(OP_LIST, Tarq_newSVOP(OP_CONST, 0, S_stash_name_sv(stash)),
                                 Tarq_prepend_elem(OP_LIST, Tarq_newUNOP(OP_REFGEN, 0, Tarq_mod(var, OP_REFGEN)),
                                                   S_dup_attrlist(attrs)));
    OP *pack = Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("attributes", 10));
    OP *meth = Tarq_newSVOP(OP_METHOD_NAMED, 0, Tarq_newSVpvn_share("import", 6, 0));
    OP *imop = Tarq_convert(OP_ENTERSUB, OPf_STACKED | OPf_SPECIAL | OPf_WANT_VOID,
                            Tarq_append_elem(OP_LIST, Tarq_prepend_elem(OP_LIST, pack, args), meth));
    imop->private_ |= OPpENTERSUB_NOMOD;
    *imopsp = Tarq_append_elem(OP_LIST, *imopsp, imop);
}

/* Applies attributes given as text ("lvalue method") to a sub at once. */
void Tarq_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len)
{
    if (!len)
        len = strlen(attrstr);
    const char *end = attrstr + len;
    OP *attrs = nullptr;
    while (attrstr < end) {
        while (attrstr < end && strchr(" \t\n\f\r", *attrstr) && *attrstr)
            attrstr++;
        if (attrstr >= end)
            break;
        const char *word = attrstr;
        while (attrstr < end && !(strchr(" \t\n\f\r", *attrstr) && *attrstr))
            attrstr++;
        attrs = Tarq_append_elem(OP_LIST, attrs,
                                 Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn(word, (STRLEN)(attrstr - word))));
    }
    OP *args = Tarq_prepend_elem(OP_LIST, Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpv(stashpv, 0)),
                                 Tarq_prepend_elem(OP_LIST, Tarq_newSVOP(OP_CONST, 0, Tarq_newRV((SV *)cv)), attrs));
    Tarq_load_module(TARQ_LOADMOD_IMPORT_OPS, Tarq_newSVpvn("attributes", 10), nullptr, args);
}

/* Marks one declared variable (or each one of a list) and queues the
 * run-time attribute calls of lexicals in *imopsp.  `decl` is the
 * declarator in force when the declaration began. */
static OP *S_my_kid(OP *o, OP *attrs, OP **imopsp, U16 decl)
{
    if (!o || S_parser_has_errors())
        return o;

    const U32 type = o->type;
    if (type == OP_LIST) {
        for (OP *kid = cLISTOPx(o)->first; kid; kid = kid->sibling)
            S_my_kid(kid, attrs, imopsp, decl);
        return o;
    }
    if (type == OP_UNDEF)
        return o;
    if (type == OP_RV2SV || type == OP_RV2AV || type == OP_RV2HV) {
        OP *kid = cUNOPx(o)->first;
        if (kid->type != OP_GV) {
            S_yyerror_f("Can't declare %s in \"%s\"", OP_DESC(o), S_declarator_name(decl));
            return o;
        }
        if (attrs) {
            GV *gv = (GV *)cSVOPx_sv(kid);
            S_declaration_done();
            SV *target = type == OP_RV2SV ? GvSVn(gv) : type == OP_RV2AV ? (SV *)GvAVn(gv) : (SV *)GvHVn(gv);
            S_apply_attrs(GvSTASH(gv), target, attrs, false);
        }
        o->private_ |= OPpOUR_INTRO;
        return o;
    }
    if (type != OP_PADSV && type != OP_PADAV && type != OP_PADHV && type != OP_PUSHMARK) {
        S_yyerror_f("Can't declare %s in \"%s\"", OP_DESC(o), S_declarator_name(decl));
        return o;
    }
    if (attrs && type != OP_PUSHMARK) {
        S_declaration_done();
        HV *stash = Tarq_pad_compname_type(o->targ);
        S_apply_attrs_my(stash ? stash : TQ_curstash, o, attrs, imopsp);
    }
    o->flags |= OPf_MOD;
    o->private_ |= OPpLVAL_INTRO;
    if (decl == KW_state)
        o->private_ |= OPpPAD_STATE;
    return o;
}

/* Finishes a `my`, `our` or `state` declaration: marks the variables and
 * appends the run-time attribute calls.  Takes over o and attrs. */
OP *Tarq_my_attrs(OP *o, OP *attrs)
{
    const U16 decl = S_declarator();
    if (attrs)
        SAVEFREEOP(attrs);
    OP *rops = nullptr;
    o = S_my_kid(o, attrs, &rops, decl);
    if (rops) {
        if (o->type == OP_PADSV) {
            o = Tarq_scalar(Tarq_append_list(OP_LIST, rops, o));
            o->private_ |= OPpLVAL_INTRO;
        } else {
            o = Tarq_append_list(OP_LIST, o, rops);
        }
    }
    S_declaration_done();
    return o;
}


/* Finishes a declaration (lex non-zero) or a `local`.  A declaration of
 * several variables written without parentheses (`my $x, $y;`) warns. */
OP *Tarq_localize(OP *o, I32 lex)
{
    if (!(o->flags & OPf_PARENS) && TQ_parser && S_op_ckwarn(32)) {
        const char *s = TQ_parser->read_ptr;
        const char *end = TQ_parser->buf_end;
        if (s && TQ_parser->token_ptr && s > TQ_parser->token_ptr && s[-1] == ',') {
            bool sigil = false;
            while (s < end && strchr(", \t\n", *s) && *s)
                s++;
            while (s + 1 < end && strchr("@$%*", *s) && *s && S_is_word_byte((U8)s[1])) {
                s++;
                sigil = true;
                while (s < end && S_is_word_byte((U8)*s))
                    s++;
                while (s < end && strchr(", \t\n", *s) && *s)
                    s++;
            }
            if (sigil && s < end && (*s == ';' || *s == '=')) {
                const char *what = lex ? S_declarator_name(S_declarator()) : "local";
                S_op_warner(32, "Parentheses missing around \"%s\" list", what);
            }
        }
    }
    if (lex)
        o = Tarq_my_attrs(o, nullptr);
    else
        o = Tarq_mod(o, OP_NULL); /* the `local` marking */
    S_declaration_done();
    return o;
}

/* ------------------------------------------------------------------ */
/* Blocks and the program root */

/* Opens a compile-time block: pad scope, private hints and a private copy
 * of the lexical warnings.  Returns the save-stack floor for
 * Tarq_block_end. */
int Tarq_block_start(int full)
{
    const int floor = TQ_savestack_ix;
    Tarq_pad_block_start(full);
    SAVEHINTS();
    TQ_hints &= ~TQ_HINT_BLOCK_SCOPE;
    Tarq_save_pushptr((void *)TQ_compiling.warnings, SAVEt_COMPILE_WARNINGS);
    U32 *w = TQ_compiling.warnings;
    if (!specialWARN(w)) {
        const size_t size = sizeof(U32) + *w;
        U32 *copy = (U32 *)Tarq_safesysmalloc(size);
        memcpy(copy, w, size);
        TQ_compiling.warnings = copy;
    }
    return floor;
}

/* Closes the block opened at floor: void context for its statements but
 * the last, compile-time state restored, lexicals retired.  The need for a
 * run-time scope (OPf_PARENS on the result) propagates outwards. */
OP *Tarq_block_end(I32 floor, OP *seq)
{
    const bool needblockscope = (TQ_hints & TQ_HINT_BLOCK_SCOPE) != 0;
    OP *retval = S_scalarseq(seq);
    LEAVE_SCOPE(floor);
    TQ_compiling.hints = TQ_hints;
    if (needblockscope)
        TQ_hints |= TQ_HINT_BLOCK_SCOPE;
    Tarq_pad_leavemy();
    return retval;
}

/* The run-time form of a block: enter/leave when it needs a scope of its
 * own (or optimisation is off), else a scope op that costs nothing. */
OP *Tarq_scope(OP *o)
{
    if (!o)
        return o;
    if ((o->flags & OPf_PARENS) || (TQ_tarqdb & 0x4) || TQ_tainting) {
        o = Tarq_prepend_elem(OP_LINESEQ, Tarq_newOP(OP_ENTER, 0), o);
        o->type = OP_LEAVE;
        o->ppaddr = TQ_ppaddr[OP_LEAVE];
    } else if (o->type == OP_LINESEQ) {
        o->type = OP_SCOPE;
        o->ppaddr = TQ_ppaddr[OP_SCOPE];
        OP *kid = cLISTOPx(o)->first;
        if (kid && S_is_state_op(kid->type)) {
            Tarq_op_null(kid);
            kid = kid->sibling;
            if (kid && S_is_state_op(kid->type))
                Tarq_op_null(kid);
        }
    } else {
        o = Tarq_newLISTOP(OP_SCOPE, 0, o, nullptr);
    }
    return o;
}

/* Marks a finished root: its reference count lives in targ. */
static void S_set_root(OP *root)
{
    root->private_ |= OPpREFCOUNTED;
    OpREFCNT_set(root, 1);
    root->next = nullptr;
}

/* Installs a compiled program: the eval root while an eval string is
 * compiled, else the main root; threads it and runs the optimiser. */
void Tarq_newPROG(OP *o)
{
    if (TQ_in_eval) {
        if (TQ_eval_root)
            return;
        TQ_eval_root = Tarq_newUNOP(OP_LEAVEEVAL, (TQ_in_eval & EVAL_KEEPERR) ? OPf_SPECIAL : 0, o);
        TQ_eval_start = S_linklist(TQ_eval_root);
        S_set_root(TQ_eval_root);
        TQ_peepp(TQ_eval_start);
        Tarq_mark_waiting(TQ_eval_root);
        Tarq_mark_call_statements(TQ_eval_root);
        return;
    }
    if (o->type == OP_STUB) {
        /* an empty program installs nothing */
        TQ_comppad_name = nullptr;
        TQ_compcv = nullptr;
        S_op_destroy(o);
        return;
    }
    TQ_main_root = Tarq_scope(Tarq_sawparens(Tarq_scalarvoid(o)));
    TQ_curcop = &TQ_compiling;
    TQ_main_start = S_linklist(TQ_main_root);
    S_set_root(TQ_main_root);
    TQ_peepp(TQ_main_start);
    Tarq_mark_waiting(TQ_main_root);
    Tarq_mark_call_statements(TQ_main_root);
    TQ_compcv = nullptr;

    if (TQ_tarqdb & 0x8) {
        CV *cv = Tarq_get_cv("DB::postponed", 0);
        if (cv && TQ_compiling.filegv) {
            dSP;
            PUSHMARK(sp);
            XPUSHs((SV *)TQ_compiling.filegv);
            PUTBACK;
            Tarq_call_sv((SV *)cv, G_DISCARD);
        }
    }
}

/* The condition of `unless` and the like: not over o.  OPf_SPECIAL lets
 * the logical constructors fold the negation away. */
OP *Tarq_invert(OP *o)
{
    if (!o)
        return o;
    return Tarq_newUNOP(OP_NOT, OPf_SPECIAL, Tarq_scalar(o));
}

OP *Tarq_sawparens(OP *o)
{
    if (o)
        o->flags |= OPf_PARENS;
    return o;
}

/* A hash subscript written as a list (`$h{$x, $y}`) joins it with `$;`. */
OP *Tarq_jmaybe(OP *o)
{
    if (o && o->type == OP_LIST) {
        OP *sep = S_gv_scalar(Tarq_gv_fetchpvn_flags(";", 1, GV_ADD | GV_NOTQUAL, SVt_PV));
        o = Tarq_convert(OP_JOIN, 0, Tarq_prepend_elem(OP_LIST, sep, o));
    }
    return o;
}

/* ------------------------------------------------------------------ */
/* Statements */

/* Copies the lexical warnings of the current statement. */
static U32 *S_dup_warnings(U32 *w)
{
    if (specialWARN(w))
        return w;
    const size_t size = sizeof(U32) + *w;
    U32 *copy = (U32 *)Tarq_safesysmalloc(size);
    memcpy(copy, w, size);
    return copy;
}

/* A statement: a new statement op (line, file, package, hints, warnings,
 * label, sequence number) in front of o in a lineseq.  Takes over label,
 * which is freed when the compile scope ends. */
OP *Tarq_newSTATEOP(I32 flags, char *label, OP *o)
{
    const U32 seq = Tarq_intro_my();
    COP *cop = (COP *)Tarq_op_alloc(sizeof(COP));
    const bool dbstate = (TQ_tarqdb & 0x2) && TQ_curcop->line && TQ_curstash != TQ_debstash;
    cop->type = dbstate ? OP_DBSTATE : OP_NEXTSTATE;
    cop->ppaddr = TQ_ppaddr[cop->type];
    cop->flags = (U8)flags;
    cop->hints = TQ_hints;
    TQ_compiling.hints = TQ_hints;
    cop->next = cop;
    cop->cop_seq = seq;
    cop->warnings = S_dup_warnings(TQ_curcop->warnings);
    cop->hints_hash = TQ_curcop->hints_hash;
    if (cop->hints_hash)
        cop->hints_hash->refcounted_he_refcnt++;
    if (label) {
        /* the new chain node takes over the reference just taken */
        cop->hints_hash = Tarq_store_cop_label(cop->hints_hash, label);
        TQ_hints |= TQ_HINT_BLOCK_SCOPE;
        SAVEFREEPV(label);
    }

    const U32 copline = S_parser_copline();
    if (copline == TQ_NOLINE) {
        cop->line = TQ_curcop->line;
    } else {
        cop->line = copline;
        TQ_parser->statement_line = TQ_NOLINE;
    }
    cop->filegv = TQ_curcop->filegv;
    if (cop->filegv)
        SvREFCNT_inc_simple_void_NN((SV *)cop->filegv);
    cop->stash = TQ_curstash;

    /* the debugger can stop at this line */
    if ((TQ_tarqdb & (0x2 | 0x400)) && TQ_curstash != TQ_debstash && cop->filegv) {
        AV *lines = GvGP(TQ_curcop->filegv) ? GvAV(TQ_curcop->filegv) : nullptr;
        SV **svp = lines ? Tarq_av_fetch(lines, (I32)cop->line, 0) : nullptr;
        if (svp && *svp != &TQ_sv_undef) {
            (void)SvIOK_on(*svp);
            SvIV_set(*svp, PTR2IV(cop));
        }
    }

    if (flags & OPf_SPECIAL)
        Tarq_op_null(cop);
    return Tarq_prepend_elem(OP_LINESEQ, cop, o);
}

/* ------------------------------------------------------------------ */
/* Assignment */

/* True when an assignment to o is a list assignment.  A conditional with
 * one list and one scalar arm is a syntax error (and counts as scalar). */
bool S_is_list_assignment(const OP *o)
{
    if (!o)
        return true;
    if (o->type == OP_NULL && (o->flags & OPf_KIDS))
        o = cUNOPx(o)->first;
    if (o->type == OP_COND_EXPR) {
        const OP *t = cLOGOPx(o)->first->sibling;
        const bool t_list = S_is_list_assignment(t);
        const bool f_list = S_is_list_assignment(t->sibling);
        if (t_list && f_list)
            return true;
        if (t_list || f_list)
            Tarq_yyerror("Assignment to both a list and a scalar");
        return false;
    }
    if (o->type == OP_LIST && (o->flags & OPf_WANT) == OPf_WANT_SCALAR && (o->private_ & OPpLVAL_INTRO))
        return false; /* `my ($x)` in scalar position */
    if (o->type == OP_LIST || (o->flags & OPf_PARENS) || o->type == OP_RV2AV || o->type == OP_RV2HV ||
        o->type == OP_ASLICE || o->type == OP_HSLICE || o->type == OP_PADAV || o->type == OP_PADHV)
        return true;
    return false;
}

/* The set of variables seen by the common-variable scan of a list
 * assignment.  A scan that fills it counts the assignment as common,
 * which is always safe. */
struct S_seen_vars {
    static constexpr int size = 64;
    const void *globs[size];
    PADOFFSET pads[size];
    int nglobs;
    int npads;
};

/* True when gv was seen before (or cannot be recorded); records it. */
static bool S_seen_glob(S_seen_vars *seen, const GV *gv)
{
    if (gv == TQ_defgv)
        return true;
    for (int i = 0; i < seen->nglobs; i++)
        if (seen->globs[i] == gv)
            return true;
    if (seen->nglobs == S_seen_vars::size)
        return true;
    seen->globs[seen->nglobs++] = gv;
    return false;
}

static bool S_seen_pad(S_seen_vars *seen, PADOFFSET po)
{
    for (int i = 0; i < seen->npads; i++)
        if (seen->pads[i] == po)
            return true;
    if (seen->npads == S_seen_vars::size)
        return true;
    seen->pads[seen->npads++] = po;
    return false;
}

/* Scans the ops of a list assignment in execution order for a variable
 * that may appear on both sides (or may be reached in ways the scan cannot
 * follow).  True when the assignment must copy its right side first. */
static bool S_assign_has_common(OP *o)
{
    S_seen_vars seen;
    seen.nglobs = seen.npads = 0;
    OP *lastop = o;
    OP *curop;
    for (curop = S_linklist(o); curop && curop != o; curop = S_linklist(curop)) {
        if (TQ_opargs[curop->type] & OA_DANGEROUS) {
            switch (curop->type) {
            case OP_GV:
                if (S_seen_glob(&seen, (GV *)cSVOPx_sv(curop)))
                    return true;
                break;
            case OP_PADSV:
            case OP_PADAV:
            case OP_PADHV:
            case OP_PADANY:
                if (S_seen_pad(&seen, curop->targ))
                    return true;
                break;
            case OP_RV2CV:
                return true;
            case OP_RV2SV:
            case OP_RV2AV:
            case OP_RV2HV:
            case OP_RV2GV:
                if (lastop->type != OP_GV)
                    return true;
                break;
            case OP_PUSHRE: {
                const PMOP *const pm = cPMOPx(curop);
                if (pm->pmflags & PMf_SPLIT_LEX) {
                    if (S_seen_pad(&seen, pm->pmreplrootu.pmtargetoff))
                        return true;
                } else if (GV *gv = pm->pmreplrootu.pmtargetgv; gv && S_seen_glob(&seen, gv)) {
                    return true;
                }
                break;
            }
            default:
                return true;
            }
        }
        lastop = curop;
    }
    return curop != o;
}

/* Whether the left side of a list assignment may share variables with the
 * right: only undeclared pad variables and anything that is not a pad
 * variable count.  Initialising a `state` variable in list context is a
 * syntax error. */
static bool S_assign_maybe_common(OP *left)
{
    static const char state_msg[] = "Initialization of state variables in list context currently forbidden";
    const U32 ltype = left->type == OP_NULL ? left->targ : left->type;
    if (ltype == OP_LIST && (left->flags & OPf_KIDS)) {
        bool maybe_common = false;
        for (OP *kid = cLISTOPx(left)->first; kid; kid = kid->sibling) {
            switch (kid->type) {
            case OP_PADSV:
            case OP_PADAV:
            case OP_PADHV:
            case OP_PADANY:
                if (!(kid->private_ & OPpLVAL_INTRO))
                    maybe_common = true;
                if (kid->private_ & OPpPAD_STATE)
                    Tarq_yyerror(state_msg);
                break;
            case OP_UNDEF:
            case OP_PUSHMARK:
                break;
            default:
                maybe_common = true;
                break;
            }
        }
        return maybe_common;
    }
    if ((left->private_ & OPpLVAL_INTRO) && (left->type == OP_PADSV || left->type == OP_PADAV ||
                                             left->type == OP_PADHV || left->type == OP_PADANY)) {
        if (left->private_ & OPpPAD_STATE)
            Tarq_yyerror(state_msg);
        return left->type != OP_PADSV;
    }
    return true;
}

/* An assignment: `=` (scalar or list), an operator assignment (`+=`), or
 * a logical one (`||=`).  Takes over left and right. */
OP *Tarq_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right)
{
    if (optype == OP_ANDASSIGN || optype == OP_ORASSIGN || optype == OP_DORASSIGN)
        return Tarq_newLOGOP(optype, 0, Tarq_mod(Tarq_scalar(left), optype),
                             Tarq_newUNOP(OP_SASSIGN, 0, Tarq_scalar(right)));
    if (optype)
        return Tarq_newBINOP(optype, OPf_STACKED, Tarq_mod(Tarq_scalar(left), optype), Tarq_scalar(right));

    if (S_is_list_assignment(left)) {
        TQ_modcount = 0;
        /* an array-base assignment inside a list sees its value here */
        TQ_eval_start = left->type == OP_CONST ? right : nullptr;
        left = Tarq_mod(left, OP_AASSIGN);
        if (TQ_eval_start) {
            TQ_eval_start = nullptr;
        } else if (left->type == OP_CONST) {
            /* consumed by the array base: the assignment's value is 1 */
            Tarq_op_free(left);
            Tarq_op_free(right);
            return Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1));
        }

        OP *rlist = Tarq_list(S_force_list(right));
        OP *llist = Tarq_list(S_force_list(left));
        OP *o = Tarq_newBINOP(OP_AASSIGN, flags, rlist, llist);
        o->private_ = (U8)(flags >> 8);

        if (S_assign_maybe_common(left) && S_assign_has_common(o))
            o->private_ |= OPpASSIGN_COMMON;

        if (right && right->type == OP_SPLIT && (right->flags & OPf_KIDS) &&
            cLISTOPx(right)->first->type == OP_PUSHRE) {
            PMOP *pm = cPMOPx(cLISTOPx(right)->first);
            OP *tmpop;
            const bool untargeted = !pm->pmreplrootu.pmtargetgv && !(pm->pmflags & PMf_SPLIT_LEX);
            bool direct = false;
            if (left->type == OP_RV2AV && !(left->private_ & OPpLVAL_INTRO) &&
                !(o->private_ & OPpASSIGN_COMMON)) {
                tmpop = cUNOPx(left)->first;
                if (tmpop->type == OP_GV && untargeted) {
                    pm->pmreplrootu.pmtargetgv = (GV *)cSVOPx_sv(tmpop);
                    cSVOPx(tmpop)->sv = nullptr;
                    direct = true;
                }
            } else if (left->type == OP_PADAV && !(left->private_ & OPpPAD_STATE) &&
                       !(o->private_ & OPpASSIGN_COMMON) && untargeted) {
                pm->pmreplrootu.pmtargetoff = left->targ;
                pm->pmflags |= PMf_SPLIT_LEX;
                if (left->private_ & OPpLVAL_INTRO)
                    pm->pmflags |= PMf_SPLIT_INTRO;
                left->targ = 0; /* the slot stays the array's */
                direct = true;
            }
            if (direct) {
                /* split stores into the array itself */
                pm->pmflags |= PMf_ONCE;
                S_linklist(o);
                tmpop = cUNOPx(cUNOPx(o)->first)->first; /* the pushmark */
                tmpop->sibling = nullptr;                 /* keeps split */
                right->next = tmpop->next;
                Tarq_op_free(o);
                right->flags &= ~OPf_WANT;
                return right;
            }
            const bool package_array = left->type == OP_RV2AV && !(left->private_ & OPpLVAL_INTRO) &&
                                       !(o->private_ & OPpASSIGN_COMMON);
            if (!package_array && TQ_modcount < TQ_MODCOUNT_UNLIMITED) {
                OP *lim = cLISTOPx(right)->last;
                if (lim->type == OP_CONST) {
                    SV *sv = cSVOPx_sv(lim);
                    if (SvIOK(sv) && SvIVX(sv) == 0)
                        Tarq_sv_setiv(sv, TQ_modcount + 1);
                }
            }
        }
        return o;
    }

    if (!right)
        right = Tarq_newOP(OP_UNDEF, 0);
    if (right->type == OP_READLINE) {
        /* readline assigns into the left side itself */
        right->flags |= OPf_STACKED;
        OP *l = Tarq_mod(Tarq_scalar(left), OP_SASSIGN);
        return Tarq_newBINOP(OP_NULL, flags, l, Tarq_scalar(right));
    }
    TQ_eval_start = right;
    OP *r = Tarq_scalar(right);
    OP *l = Tarq_mod(Tarq_scalar(left), OP_SASSIGN);
    OP *o = Tarq_newBINOP(OP_SASSIGN, flags, r, l);
    if (TQ_eval_start) {
        TQ_eval_start = nullptr;
        return o;
    }
    /* the left side was the array base `$[` */
    if (S_op_ckwarn_d(2))
        S_op_warner(2, "Use of assignment to $[ is deprecated");
    Tarq_op_free(o);
    o = Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(S_current_arybase()));
    o->private_ |= OPpCONST_ARYBASE;
    return o;
}

/* ------------------------------------------------------------------ */
/* Logical operators and conditionals */

/* The constant that decides a condition, looking through null ops and
 * blocks of a single statement; NULL when there is none. */
OP *S_search_const(OP *o)
{
    switch (o->type) {
    case OP_CONST:
        return o;
    case OP_NULL:
        if (o->flags & OPf_KIDS)
            return S_search_const(cUNOPx(o)->first);
        break;
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LINESEQ: {
        if (!(o->flags & OPf_KIDS))
            return nullptr;
        /* every kid before the last must be a skippable one; the last
         * one (a nulled op included) is searched */
        for (OP *kid = cLISTOPx(o)->first; kid && kid != cLISTOPx(o)->last; kid = kid->sibling)
            if (kid->type != OP_ENTER && kid->type != OP_NULL && kid->type != OP_NEXTSTATE)
                return nullptr;
        return S_search_const(cLISTOPx(o)->last);
    }
    default:
        break;
    }
    return nullptr;
}

/* Warns about a bareword constant deciding a condition (or reports it
 * under strict subs). */
static void S_bareword_condition(OP *cstop)
{
    if (cstop->private_ & OPpCONST_STRICT)
        S_no_bareword_allowed(cstop);
    else if ((cstop->private_ & OPpCONST_BARE) && S_op_ckwarn(30))
        S_op_warner(30, "Bareword found in conditional");
}

/* A declaration that a constantly false condition skips. */
static bool S_is_skipped_my(const OP *o)
{
    if (o->type == OP_LIST && (o->flags & OPf_KIDS) && cLISTOPx(o)->first->type == OP_PUSHMARK)
        o = cLISTOPx(o)->first->sibling;
    return o && (o->type == OP_PADSV || o->type == OP_PADAV || o->type == OP_PADHV) &&
           (o->private_ & OPpLVAL_INTRO) && !(o->private_ & OPpPAD_STATE);
}

/* Runs a statement-line warning with the parser's statement line shown. */
static void S_warn_at_statement_line(U32 packed, const char *fmt, const char *a, const char *b)
{
    const U32 oldline = TQ_curcop->line;
    const U32 copline = S_parser_copline();
    if (copline != TQ_NOLINE)
        TQ_curcop->line = copline;
    S_op_warner(packed, fmt, a, b);
    TQ_curcop->line = oldline;
}

/* The short-circuit operators (and, or, dor and their assignment forms)
 * and xor.  A constant first operand decides at compile time, and the
 * operand that cannot run is freed (its slot set to NULL). */
OP *S_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp)
{
    OP *first = *firstp;
    OP *other = *otherp;

    if (type == OP_XOR)
        return Tarq_newBINOP(OP_XOR, flags, Tarq_scalar(first), Tarq_scalar(other));

    S_scalarboolean(first);

    /* `unless (x)` and `!x && !y`: fold the negations */
    bool prepend_not = false;
    if (first->type == OP_NOT && (first->flags & OPf_KIDS) &&
        ((first->flags & OPf_SPECIAL) || (other && other->type == OP_NOT)) &&
        (type == OP_AND || type == OP_OR)) {
        type = type == OP_AND ? OP_OR : OP_AND;
        Tarq_op_null(first);
        if (other && other->type == OP_NOT) {
            Tarq_op_null(other);
            prepend_not = true;
        }
    }

    OP *cstop = S_search_const(first);
    if (cstop && other) {
        S_bareword_condition(cstop);
        SV *sv = cSVOPx_sv(cstop);
        const bool decides_other = (type == OP_AND && SvTRUE(sv)) || (type == OP_OR && !SvTRUE(sv)) ||
                                   (type == OP_DOR && !SvOK(sv));
        OP *result;
        if (decides_other) {
            *firstp = nullptr;
            if (other->type == OP_CONST)
                other->private_ |= OPpCONST_SHORTCIRCUIT;
            Tarq_op_free(first);
            result = other->type == OP_LEAVE ? Tarq_newUNOP(OP_NULL, OPf_SPECIAL, other) : other;
        } else {
            if (S_is_skipped_my(other) && S_op_ckwarn_d(2))
                S_op_warner(2, "Deprecated use of my() in false conditional");
            *otherp = nullptr;
            if (first->type == OP_CONST)
                first->private_ |= OPpCONST_SHORTCIRCUIT;
            Tarq_op_free(other);
            result = first;
        }
        /* the negation taken off both operands goes over the result */
        return prepend_not ? Tarq_newUNOP(OP_NOT, 0, result) : result;
    }

    if ((first->flags & OPf_KIDS) && type != OP_DOR && S_op_ckwarn(TQ_WARN_MISC)) {
        OP *k1 = cUNOPx(first)->first;
        OP *k2 = k1 ? k1->sibling : nullptr;
        U32 warnop = 0;
        if (first->type == OP_NULL) {
            if (k2 && k2->type == OP_READLINE && (k2->flags & OPf_STACKED) &&
                (k1->flags & OPf_WANT) == OPf_WANT_SCALAR)
                warnop = k2->type;
        } else if (first->type == OP_SASSIGN && k1) {
            if (k1->type == OP_READDIR || k1->type == OP_GLOB || k1->type == OP_EACH ||
                (k1->type == OP_NULL && k1->targ == OP_GLOB))
                warnop = k1->type == OP_NULL ? k1->targ : k1->type;
        }
        if (warnop)
            S_warn_at_statement_line(TQ_WARN_MISC, "Value of %s%s can be \"0\"; test with defined()",
                                     TQ_op_desc[warnop],
                                     (warnop == OP_READLINE || warnop == OP_GLOB) ? " construct" : "() operator");
    }

    if (!other)
        return first;
    if (type == OP_ANDASSIGN || type == OP_ORASSIGN || type == OP_DORASSIGN)
        other->private_ |= OPpASSIGN_BACKWARDS;

    LOGOP *logop = S_new_logop_record(type, flags);
    logop->first = first;
    logop->other = S_linklist(other);
    /* execution: first, the logop, then other or past it */
    logop->next = S_linklist(first);
    first->next = logop;
    first->sibling = other;
    OP *lo = S_check_built(logop);

    OP *o = Tarq_newUNOP(prepend_not ? OP_NOT : OP_NULL, 0, lo);
    other->next = o;
    return o;
}

OP *Tarq_newLOGOP(I32 type, I32 flags, OP *first, OP *other)
{
    return S_new_logop(type, flags, &first, &other);
}

/* `?:` and if/else.  A constant condition keeps only the live arm. */
OP *Tarq_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop)
{
    if (!falseop)
        return Tarq_newLOGOP(OP_AND, 0, first, trueop);
    if (!trueop)
        return Tarq_newLOGOP(OP_OR, 0, first, falseop);

    S_scalarboolean(first);
    OP *cstop = S_search_const(first);
    if (cstop) {
        const bool left = SvTRUE(cSVOPx_sv(cstop));
        OP *live = left ? trueop : falseop;
        OP *dead = left ? falseop : trueop;
        if ((cstop->private_ & (OPpCONST_BARE | OPpCONST_STRICT)) == (OPpCONST_BARE | OPpCONST_STRICT))
            S_no_bareword_allowed(cstop);
        Tarq_op_free(first);
        Tarq_op_free(dead);
        if (live->type == OP_LEAVE)
            live = Tarq_newUNOP(OP_NULL, OPf_SPECIAL, live);
        return live;
    }

    LOGOP *logop = S_new_logop_record(OP_COND_EXPR, flags);
    logop->first = first;
    logop->other = S_linklist(trueop);
    logop->next = S_linklist(falseop);
    OP *start = S_linklist(first);
    OP *lo = S_check_built(logop);
    first->next = logop;
    first->sibling = trueop;
    trueop->sibling = falseop;
    OP *o = Tarq_newUNOP(OP_NULL, 0, lo);
    trueop->next = falseop->next = o;
    o->next = start;
    return o;
}

/* The range operator `..` (a flip-flop in scalar context, a list of values
 * in list context). */
OP *Tarq_newRANGE(I32 flags, OP *left, OP *right)
{
    LOGOP *range = (LOGOP *)S_new_record(sizeof(LOGOP), OP_RANGE, OPf_KIDS);
    range->first = left;
    OP *leftstart = S_linklist(left);
    range->other = S_linklist(right);
    range->private_ = (U8)(1 | (flags >> 8));
    left->sibling = right;

    range->next = range;
    OP *flip = Tarq_newUNOP(OP_FLIP, flags, range);
    OP *flop = Tarq_newUNOP(OP_FLOP, 0, flip);
    OP *o = Tarq_newUNOP(OP_NULL, 0, flop);
    S_linklist(flop);
    range->next = leftstart;
    left->next = flip;
    right->next = flop;

    range->targ = Tarq_pad_alloc(OP_RANGE, SVs_PADMY);
    Tarq_sv_upgrade(PAD_SV(range->targ), SVt_PVNV);
    flip->targ = Tarq_pad_alloc(OP_RANGE, SVs_PADMY);
    Tarq_sv_upgrade(PAD_SV(flip->targ), SVt_PVNV);

    flip->private_ = left->type == OP_CONST ? OPpFLIP_LINENUM : 0;
    flop->private_ = right->type == OP_CONST ? OPpFLIP_LINENUM : 0;

    flip->next = o;
    /* constant ends stay unthreaded, so list context can make a list */
    if (!flip->private_ || !flop->private_)
        S_linklist(o);
    return o;
}

/* ------------------------------------------------------------------ */
/* Loops */

/* A loop condition that reads a line, a directory entry, a glob or a hash
 * entry tests its definedness (a "0" line does not end the loop); a bare
 * read is assigned to the topic first. */
static OP *S_loop_condition(OP *expr)
{
    const U32 type = expr->type;
    if (type == OP_READLINE || type == OP_READDIR || type == OP_GLOB || (type == OP_NULL && expr->targ == OP_GLOB))
        return Tarq_newUNOP(OP_DEFINED, 0, Tarq_newASSIGNOP(0, S_newDEFSVOP(), 0, expr));
    if (expr->flags & OPf_KIDS) {
        OP *k1 = cUNOPx(expr)->first;
        OP *k2 = k1 ? k1->sibling : nullptr;
        if (type == OP_NULL) {
            if (k2 && (k2->type == OP_READLINE || k2->type == OP_READDIR) && (k2->flags & OPf_STACKED) &&
                (k1->flags & OPf_WANT) == OPf_WANT_SCALAR)
                return Tarq_newUNOP(OP_DEFINED, 0, expr);
        } else if (type == OP_SASSIGN && k1) {
            if (k1->type == OP_READDIR || k1->type == OP_GLOB || k1->type == OP_EACH ||
                (k1->type == OP_NULL && k1->targ == OP_GLOB))
                return Tarq_newUNOP(OP_DEFINED, 0, expr);
        }
    }
    return expr;
}

/* A statement-modifier loop (`STATEMENT while EXPR`); `do BLOCK while`
 * runs its body once before the first test. */
OP *Tarq_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block)
{
    (void)debuggable;
    const bool once = block && (block->flags & OPf_SPECIAL) &&
                      (block->type == OP_ENTERSUB || block->type == OP_NULL);
    if (expr) {
        /* `do {} while 0` and `do {} until 1` run once (the negation of
         * `until` may still stand over its constant) */
        if (once) {
            const bool negated = expr->type == OP_NOT && (expr->flags & OPf_KIDS) &&
                                 cUNOPx(expr)->first->type == OP_CONST;
            OP *c = negated ? cUNOPx(expr)->first : expr;
            if (c->type == OP_CONST && SvTRUE(cSVOPx_sv(c)) == negated) {
                Tarq_op_free(expr);
                return block;
            }
        }
        expr = S_loop_condition(expr);
    } else {
        expr = Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1));
    }

    if (!block)
        block = Tarq_newOP(OP_NULL, 0);
    OP *const unstack = Tarq_newOP(OP_UNSTACK, 0);
    unstack->private_ |= OPpUNSTACK_MODIFIER_LOOP;
    OP *listop = Tarq_append_elem(OP_LINESEQ, block, unstack);
    OP *o = S_new_logop(OP_AND, 0, &expr, &listop);

    if (listop)
        cLISTOPx(listop)->last->next = S_linklist(o);
    /* `until` arrives negated, and `!a && b` becomes `a || b`: the body
     * of `do BLOCK until` hangs off an or. */
    if (once && o != listop && (o->flags & OPf_KIDS) &&
        (cUNOPx(o)->first->type == OP_AND || cUNOPx(o)->first->type == OP_OR))
        o->next = cLOGOPx(cUNOPx(o)->first)->other;
    if (o == listop)
        o = Tarq_newUNOP(OP_NULL, 0, o);
    o->flags |= (U8)flags;
    o = Tarq_scope(o);
    o->flags |= OPf_SPECIAL; /* the block keeps the match state */
    return o;
}

/* while/until/for(;;) loops and the body of foreach.  Returns the
 * leaveloop, or NULL for a loop whose condition is constantly false. */
OP *Tarq_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block, OP *cont,
                    I32 has_my)
{
    (void)debuggable;
    if (expr)
        expr = S_loop_condition(expr);

    if (!block)
        block = Tarq_newOP(OP_NULL, 0);
    else if (cont || has_my)
        block = Tarq_scope(block);

    OP *next = nullptr;
    if (cont)
        next = S_linklist(cont);
    if (expr) {
        OP *unstack = Tarq_newOP(OP_UNSTACK, 0);
        if (!next)
            next = unstack;
        cont = Tarq_append_elem(OP_LINESEQ, cont, unstack);
    }

    OP *listop = Tarq_append_list(OP_LINESEQ, block, cont);
    OP *redo = S_linklist(listop);
    OP *o;
    if (expr) {
        if (TQ_parser)
            TQ_parser->statement_line = (U32)whileline;
        Tarq_scalar(listop);
        o = S_new_logop(OP_AND, 0, &expr, &listop);
        if (!listop) {
            /* `while (0)`, `until (1)`: the constant condition freed the
             * body (redo pointed into it), so there is no loop at all */
            Tarq_op_free(o);
            Tarq_op_free(loop);
            return nullptr;
        }
        cLISTOPx(listop)->last->next = o == listop ? redo : S_linklist(o);
    } else {
        o = listop;
    }

    if (!loop) {
        loop = (LOOP *)S_new_record(sizeof(LOOP), OP_ENTERLOOP, 0);
        loop->next = loop;
    }
    o = Tarq_newBINOP(OP_LEAVELOOP, 0, loop, o);
    loop->redoop = redo;
    loop->lastop = o;
    loop->nextop = next ? next : o;
    o->flags |= (U8)flags;
    o->private_ |= (U8)(flags >> 8);
    return o;
}

/* foreach: the loop variable (a package scalar, a lexical or the topic),
 * the list (an array and a range are iterated in place), the body. */
OP *Tarq_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr, OP *block, OP *cont)
{
    I32 iterflags = 0;
    U8 iterpflags = 0;
    PADOFFSET padoff = 0;

    if (sv) {
        if (sv->type == OP_RV2SV) {
            iterpflags = sv->private_ & OPpOUR_INTRO;
            sv->type = OP_RV2GV;
            sv->ppaddr = TQ_ppaddr[OP_RV2GV];
            OP *kid = cUNOPx(sv)->first;
            if (kid->type == OP_GV && (GV *)cSVOPx_sv(kid) == TQ_defgv)
                iterpflags |= OPpITER_DEF;
        } else if (sv->type == OP_PADSV) {
            iterpflags = sv->private_ & OPpLVAL_INTRO;
            padoff = sv->targ;
            SV *name = S_pad_name_sv(padoff);
            if (name && SvPOK(name) && SvCUR(name) == 2 && memcmp(SvPVX(name), "$_", 2) == 0)
                iterpflags |= OPpITER_DEF;
            sv->targ = 0; /* the slot stays the loop's */
            Tarq_op_free(sv);
            sv = nullptr;
        } else {
            /* the trees are this constructor's: free them before dying */
            const char *desc = OP_DESC(sv);
            Tarq_op_free(sv);
            Tarq_op_free(expr);
            Tarq_op_free(block);
            Tarq_op_free(cont);
            Safefree(label);
            Tarq_croak("Can't use %s for loop variable", desc);
        }
    } else {
        const PADOFFSET offset = Tarq_pad_findmy("$_", 2, 0);
        SV *name = offset == NOT_IN_PAD ? nullptr : S_pad_name_sv(offset);
        if (offset == NOT_IN_PAD || (name && SvPAD_OUR(name)))
            sv = Tarq_newGVOP(OP_GV, 0, TQ_defgv);
        else
            padoff = offset;
        iterpflags |= OPpITER_DEF;
    }

    if (expr->type == OP_RV2AV || expr->type == OP_PADAV) {
        expr = Tarq_mod(S_force_list(Tarq_scalar(Tarq_doref(expr, OP_ITER, true))), OP_GREPSTART);
        iterflags |= OPf_STACKED;
    } else if (expr->type == OP_NULL && (expr->flags & OPf_KIDS) && cUNOPx(expr)->first->type == OP_FLOP) {
        /* `for (x .. y)` iterates over the two bounds */
        UNOP *flip = (UNOP *)cUNOPx(cUNOPx(expr)->first)->first;
        LOGOP *range = (LOGOP *)flip->first;
        OP *left = range->first;
        OP *right = left->sibling;
        range->flags &= ~OPf_KIDS;
        range->first = nullptr;
        left->sibling = nullptr;
        LISTOP *listop = (LISTOP *)Tarq_newLISTOP(OP_LIST, 0, left, right);
        listop->first->next = range->next;
        left->next = range->other;
        right->next = listop;
        listop->next = listop->first;
        Tarq_op_free(expr);
        expr = listop;
        Tarq_op_null(expr);
        iterflags |= OPf_STACKED;
    } else {
        expr = Tarq_mod(S_force_list(expr), OP_GREPSTART);
    }

    OP *iter = Tarq_list(Tarq_convert(OP_ENTERITER, iterflags, Tarq_append_elem(OP_LIST, expr, Tarq_scalar(sv))));
    iter->private_ = iterpflags;
    /* the list op grows into a loop record */
    LOOP *loop = (LOOP *)Tarq_op_alloc(sizeof(LOOP));
    memcpy(loop, iter, sizeof(LISTOP));
    Tarq_op_record_free(iter);
    loop->targ = padoff;

    OP *wop = Tarq_newWHILEOP(flags, 1, loop, (I32)forline, Tarq_newOP(OP_ITER, 0), block, cont, 0);
    if (TQ_parser)
        TQ_parser->statement_line = (U32)forline;
    return Tarq_newSTATEOP(0, label, wop);
}

/* next, last, redo, dump and goto. */
OP *Tarq_newLOOPEX(I32 type, OP *label)
{
    OP *o;
    if (!label) {
        o = Tarq_newOP(type, OPf_SPECIAL);
    } else if (type != OP_GOTO || label->type == OP_CONST) {
        if (label->type == OP_STUB && (label->flags & OPf_PARENS)) {
            o = Tarq_newOP(type, OPf_SPECIAL); /* `last()` */
        } else {
            const char *name = label->type == OP_CONST ? SvPV_nolen(cSVOPx_sv(label)) : "";
            o = Tarq_newPVOP(type, 0, Tarq_savesharedpv(name));
        }
        Tarq_op_free(label);
    } else {
        /* `goto &sub` takes a reference to the sub */
        if (label->type == OP_ENTERSUB && !(label->flags & OPf_STACKED))
            label = Tarq_newUNOP(OP_REFGEN, 0, Tarq_mod(label, OP_REFGEN));
        o = Tarq_newUNOP(type, OPf_STACKED, label);
    }
    TQ_hints |= TQ_HINT_BLOCK_SCOPE;
    return o;
}

/* ------------------------------------------------------------------ */
/* given and when */

/* Arrays and hashes are matched through a reference. */
OP *S_ref_array_or_hash(OP *o)
{
    if (o && (o->type == OP_PADAV || o->type == OP_RV2AV || o->type == OP_PADHV || o->type == OP_RV2HV))
        return Tarq_newUNOP(OP_REFGEN, 0, Tarq_mod(o, OP_REFGEN));
    return o;
}

/* True when a `when` condition is a test by itself rather than a value to
 * match the topic against. */
bool S_looks_like_bool(const OP *o)
{
    switch (o->type) {
    case OP_OR:
    case OP_DOR:
        return S_looks_like_bool(cLOGOPx(o)->first);
    case OP_AND:
        return S_looks_like_bool(cLOGOPx(o)->first) && S_looks_like_bool(cLOGOPx(o)->first->sibling);
    case OP_NULL:
    case OP_SCALAR:
        return (o->flags & OPf_KIDS) && S_looks_like_bool(cUNOPx(o)->first);
    case OP_ENTERSUB:
    case OP_NOT: case OP_XOR:
    case OP_EQ: case OP_NE: case OP_LT: case OP_GT: case OP_LE: case OP_GE:
    case OP_I_EQ: case OP_I_NE: case OP_I_LT: case OP_I_GT: case OP_I_LE: case OP_I_GE:
    case OP_SEQ: case OP_SNE: case OP_SLT: case OP_SGT: case OP_SLE: case OP_SGE:
    case OP_SMARTMATCH:
    case OP_FTRREAD: case OP_FTRWRITE: case OP_FTREXEC: case OP_FTEREAD: case OP_FTEWRITE:
    case OP_FTEEXEC: case OP_FTIS: case OP_FTROWNED: case OP_FTEOWNED: case OP_FTZERO:
    case OP_FTSOCK: case OP_FTCHR: case OP_FTBLK: case OP_FTFILE: case OP_FTDIR: case OP_FTPIPE:
    case OP_FTSUID: case OP_FTSGID: case OP_FTSVTX: case OP_FTLINK: case OP_FTTTY:
    case OP_FTTEXT: case OP_FTBINARY:
    case OP_DEFINED: case OP_EXISTS: case OP_MATCH: case OP_EOF:
    case OP_FLOP:
        return true;
    case OP_CONST: {
        /* a comparison folded at compile time */
        const SV *sv = cSVOPx_sv(o);
        return sv == &TQ_sv_yes || sv == &TQ_sv_no;
    }
    default:
        return false;
    }
}

/* The enter/leave pair of given and when: enter runs the condition's
 * result through, then the block; both end at the leave op. */
OP *S_newGIVWHENOP(OP *cond, OP *block, I32 enter_opcode, I32 leave_opcode, PADOFFSET entertarg)
{
    LOGOP *enterop = (LOGOP *)S_new_record(sizeof(LOGOP), enter_opcode, OPf_KIDS);
    enterop->targ = entertarg == NOT_IN_PAD ? 0 : entertarg;
    enterop->private_ = 0;

    OP *o = Tarq_newUNOP(leave_opcode, 0, enterop);
    if (cond) {
        enterop->first = Tarq_scalar(cond);
        cond->sibling = block;
        o->next = S_linklist(cond);
        cond->next = enterop;
    } else {
        /* `default` */
        enterop->first = block;
        enterop->flags |= OPf_SPECIAL;
        o->next = enterop;
    }
    S_check_built(enterop);
    enterop->next = S_linklist(block);
    block->next = enterop->other = o;
    return o;
}

OP *Tarq_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off)
{
    return S_newGIVWHENOP(S_ref_array_or_hash(cond), block, OP_ENTERGIVEN, OP_LEAVEGIVEN, defsv_off);
}

OP *Tarq_newWHENOP(OP *cond, OP *block)
{
    if (cond && !S_looks_like_bool(cond))
        cond = Tarq_newBINOP(OP_SMARTMATCH, OPf_SPECIAL, S_newDEFSVOP(), Tarq_scalar(S_ref_array_or_hash(cond)));
    block = Tarq_append_elem(block->type, block, Tarq_newOP(OP_BREAK, OPf_SPECIAL));
    return S_newGIVWHENOP(cond, block, OP_ENTERWHEN, OP_LEAVEWHEN, 0);
}

/* The topic `$_`: the lexical one when in scope, else the global. */
OP *S_newDEFSVOP(void)
{
    const PADOFFSET offset = Tarq_pad_findmy("$_", 2, 0);
    SV *name = offset == NOT_IN_PAD ? nullptr : S_pad_name_sv(offset);
    if (offset == NOT_IN_PAD || (name && SvPAD_OUR(name)))
        return S_gv_scalar(TQ_defgv);
    OP *o = Tarq_newOP(OP_PADSV, 0);
    o->targ = offset;
    return o;
}

/* A list slice `(LIST)[SUBSCRIPTS]`. */
OP *Tarq_newSLICEOP(I32 flags, OP *subscript, OP *listval)
{
    return Tarq_newBINOP(OP_LSLICE, flags, Tarq_list(S_force_list(subscript)), Tarq_list(S_force_list(listval)));
}

/* ------------------------------------------------------------------ */
/* Packages, use and no, module loading */

/* Ends the statement that a package or use declaration makes. */
static void S_declaration_statement_done(void)
{
    TQ_hints |= TQ_HINT_BLOCK_SCOPE;
    if (TQ_parser) {
        TQ_parser->statement_line = TQ_NOLINE;
        TQ_parser->expect = EXPECT_STATEMENT;
    }
}

/* `package NAME`: the package compiled until the end of the enclosing
 * block.  Takes over o. */
void Tarq_package(OP *o)
{
    SV *const sv = cSVOPx_sv(o);
    SAVEHPTR(TQ_curstash);
    if (!TQ_curstname)
        TQ_curstname = Tarq_newSVpvn("main", 4);
    Tarq_save_item(TQ_curstname);
    TQ_curstash = Tarq_gv_stashsv(sv, GV_ADD);
    Tarq_sv_setsv_flags(TQ_curstname, sv, SV_GMAGIC);
    S_declaration_statement_done();
    Tarq_op_free(o);
}

/* `package NAME VERSION`: sets `$VERSION` of the package, strict or not.
 * Takes over v. */
void Tarq_package_version(OP *v)
{
    const U32 savehints = TQ_hints;
    TQ_hints &= ~(U32)0x400;
    GV *gv = Tarq_gv_fetchpvn_flags("VERSION", 7, GV_ADDMULTI, SVt_PV);
    Tarq_sv_setsv_flags(GvSVn(gv), cSVOPx_sv(v), SV_GMAGIC);
    TQ_hints = savehints;
    Tarq_op_free(v);
}

/* A method call CLASS->METHOD(ARGS) as `use` compiles it. */
static OP *S_class_method_call(OP *idop, OP *args, const char *method)
{
    OP *pack = Tarq_newSVOP(OP_CONST, 0, Tarq_newSVsv(cSVOPx_sv(idop)));
    OP *meth = Tarq_newSVOP(OP_METHOD_NAMED, 0, Tarq_newSVpvn_share(method, (I32)strlen(method), 0));
    return Tarq_convert(OP_ENTERSUB, OPf_STACKED | OPf_SPECIAL,
                        Tarq_append_elem(OP_LIST, Tarq_prepend_elem(OP_LIST, pack, args), meth));
}

/* Dies with msg after freeing the trees `use` was given. */
[[noreturn]] static void S_utilize_croak(const char *msg, OP *version, OP *idop, OP *arg)
{
    Tarq_op_free(version);
    Tarq_op_free(idop);
    Tarq_op_free(arg);
    Tarq_croak("%s", msg);
}

/* `use` (aver non-zero) and `no`: a BEGIN block that requires the module,
 * checks its version and calls import or unimport, run as soon as it is
 * compiled.  Takes over version, idop and arg.  Dies on a module name or
 * version that is not a constant. */
void Tarq_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg)
{
    if (idop->type != OP_CONST)
        S_utilize_croak("Module name must be constant", version, idop, arg);

    OP *veop = nullptr;
    if (version) {
        const bool is_const = version->type == OP_CONST;
        if (!arg && is_const && !SvNIOKp(cSVOPx_sv(version))) {
            arg = version; /* `use Module 'text'`: an import list */
        } else {
            if (!is_const || !SvNIOKp(cSVOPx_sv(version)))
                S_utilize_croak("Version number must be a constant number", version, idop, arg);
            veop = S_class_method_call(idop, Tarq_list(version), "VERSION");
        }
    }

    OP *imop;
    if (arg && arg->type == OP_STUB) {
        imop = arg; /* `use Module ()` */
    } else if (SvNIOKp(cSVOPx_sv(idop))) {
        /* `use VERSION` / `no VERSION` */
        imop = nullptr;
        if (!aver)
            idop->private_ |= OPpCONST_NOVER;
        Tarq_op_free(arg);
    } else {
        imop = S_class_method_call(idop, arg, aver ? "import" : "unimport");
    }

    OP *body = Tarq_append_elem(OP_LINESEQ,
                                Tarq_append_elem(OP_LINESEQ,
                                                 Tarq_newSTATEOP(0, nullptr, Tarq_newUNOP(OP_REQUIRE, 0, idop)),
                                                 Tarq_newSTATEOP(0, nullptr, veop)),
                                Tarq_newSTATEOP(0, nullptr, imop));
    Tarq_newATTRSUB(floor, Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn_share("BEGIN", 5, 0)), nullptr, nullptr, body);

    S_declaration_statement_done();
    TQ_cop_seqmax++;
}

/* Loads a module from native code as a `use` (or `no`) statement compiled
 * at this point would.  Takes over name and version and the import
 * values. */
void Tarq_vload_module(U32 flags, SV *name, SV *ver, va_list *args)
{
    OP *modname = Tarq_newSVOP(OP_CONST, 0, name);
    modname->private_ |= OPpCONST_BARE;
    OP *veop = ver ? Tarq_newSVOP(OP_CONST, 0, ver) : nullptr;
    OP *imop = nullptr;
    if (flags & TARQ_LOADMOD_NOIMPORT) {
        imop = Tarq_sawparens(Tarq_newNULLLIST());
    } else if (flags & TARQ_LOADMOD_IMPORT_OPS) {
        imop = va_arg(*args, OP *);
    } else {
        for (SV *sv = va_arg(*args, SV *); sv; sv = va_arg(*args, SV *))
            imop = Tarq_append_elem(OP_LIST, imop, Tarq_newSVOP(OP_CONST, 0, sv));
    }

    /* a parser state of its own, so that one being used is not disturbed */
    Tarq_push_scope();
    SAVEVPTR(TQ_curcop);
    Tarq_lex_start(nullptr, nullptr, false);
    Tarq_utilize(!(flags & TARQ_LOADMOD_DENY), Tarq_start_subparse(0, 0), veop, modname, imop);
    Tarq_pop_scope();
}

void Tarq_load_module(U32 flags, SV *name, SV *ver, ...)
{
    va_list args;
    va_start(args, ver);
    Tarq_vload_module(flags, name, ver, &args);
    va_end(args);
}

/* An imported override of a built-in (in the current package, else in
 * CORE::GLOBAL::), or NULL. */
static GV *S_imported_override(const char *name, STRLEN len)
{
    GV *gv = Tarq_gv_fetchpvn_flags(name, len, GV_NOTQUAL, SVt_PVCV);
    if (gv && isGV_with_GP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
        return gv;
    if (!TQ_globalstash)
        return nullptr;
    SV **svp = Tarq_hv_fetch(TQ_globalstash, name, (I32)len, 0);
    gv = svp ? (GV *)*svp : nullptr;
    if (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvCVu(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV))
        return gv;
    return nullptr;
}

/* `do FILE`: a call of an imported `do` override, else the dofile op. */
OP *Tarq_dofile(OP *term, I32 force_builtin)
{
    GV *gv = force_builtin ? nullptr : S_imported_override("do", 2);
    if (gv) {
        OP *cvop = Tarq_scalar(Tarq_newUNOP(OP_RV2CV, 0, Tarq_newGVOP(OP_GV, 0, gv)));
        return Tarq_ck_subr(Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, term, cvop)));
    }
    return Tarq_newUNOP(OP_DOFILE, 0, Tarq_scalar(term));
}

/* ------------------------------------------------------------------ */
/* Pattern ops */

/* See tarq/op.h.  `use re 'taint'` (0x100000) retaints results of the
 * match and `use locale` (0x4) folds by the locale. */
OP *Tarq_newPMOP(I32 type, I32 flags)
{
    PMOP *pm = (PMOP *)S_new_record(sizeof(PMOP), type, flags);
    pm->private_ = (U8)(flags >> 8);
    if (TQ_hints & 0x100000)
        pm->pmflags |= 0x40;
    if (TQ_hints & 0x4)
        pm->pmflags |= 0x20;
    return S_check(pm);
}
