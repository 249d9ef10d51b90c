/* Holds for values waiting on the argument stack.
 *
 * The argument stack does not own what it holds.  While an op's operands
 * are computed one after another, those computed first wait on the stack,
 * and a later operand can run code (a sub call, a FETCH, an overloaded
 * operator) that frees them through their containers: in
 * `print $b[0], f()` a sub f that empties @b frees the element print is
 * about to read.  Once a program's tree is finished, one walk finds the
 * places where a value that may be freed so (an element, a global, an
 * array's items: anything not owned by a pad, a constant or the
 * temporaries) waits below an operand that can run code, and marks them:
 *
 * - a call, or a list op whose operands contain one, gets the function of
 *   its mark swapped for Tarq_pp_pushmark_hold, which first holds the
 *   values waiting below (Tarq_hold_waiting, the extent in the mark's
 *   target); a do or eval block containing a call gets it on its entry;
 * - `$lex->METHOD`, whose mark answers a plain accessor at once, holds
 *   only when the call is made (Tarq_pp_lex_method_call_hold);
 * - a named sub's or method's call of a fixed number of simple arguments,
 *   which pushes no mark, gets the function of its glob or method op
 *   swapped for Tarq_pp_gv_entersub_hold or
 *   Tarq_pp_method_named_entersub_hold, holding (the arguments too) just
 *   before the call;
 * - every other op of such an operand gets OPs_WAITING, and the FETCH,
 *   tie method or overloaded operator it runs holds the values of the
 *   statement first (Tarq_hold_statement_values).
 *
 * Nothing changes for code that has no such shape, so the call path costs
 * nothing more.  The extent is worked out here: either a count of values
 * below the stack top, or a mark some levels down the mark stack with a
 * count below it, or (lists below an op with no mark) all the statement
 * has on the stack. */
#include "op.h"

namespace {

/* What waits below an op when it starts: whether a value that may be
 * freed is among it, and where the waiting values begin (see
 * Tarq_hold_waiting: depth 0 counts from the stack top, 1 .. 254 names a
 * mark counted down from the top, HOLD_STATEMENT all of the statement). */
struct Waiting {
    bool any;
    U8 depth;
    U16 count;
};

constexpr U8 HOLD_STATEMENT = 255;
constexpr Waiting NOTHING = {false, 0, 0};

/* How the kids of an op relate to each other. */
enum class Kids : U8 {
    in_turn,     /* each waits on the stack while the next runs */
    consumed,    /* a condition's value is gone before a branch runs */
    statements,  /* each is a statement of its own */
    block_second /* grep, map, sort: the block after the mark runs later */
};

/* One op being walked: its next kid and what those before it left. */
struct Frame {
    OP *kid;
    Waiting base;
    bool freeable;
    Kids kids;
    bool second;
};

/* The type an op was made as (a null op keeps its former type). */
inline U32 S_real_type(const OP *o)
{
    return o->type == OP_NULL ? o->targ : o->type;
}

/* Whether o is a mark that is pushed when run (a call of fixed arguments
 * keeps its mark op, doing nothing, out of the chain). */
inline bool S_live_mark(const OP *o)
{
    return o && o->type == OP_PUSHMARK && o->ppaddr != TQ_ppaddr[OP_NULL];
}

Kids S_kids(const OP *o)
{
    switch (o->type) {
    case OP_AND:
    case OP_OR:
    case OP_DOR:
    case OP_COND_EXPR:
        return Kids::consumed;
    default:
        break;
    }
    switch (S_real_type(o)) {
    case OP_SCOPE:
    case OP_LINESEQ:
        /* a block with no entry of its own, whose statements are run as
         * part of the enclosing one (what reaches a statement sequence
         * from above comes only that way): what each statement leaves is
         * gone before the next */
        return Kids::consumed;
    case OP_LEAVE:
    case OP_LEAVELOOP:
    case OP_LEAVETRY:
    case OP_LEAVESUB:
    case OP_LEAVESUBLV:
    case OP_LEAVEEVAL:
    case OP_LEAVEGIVEN:
    case OP_LEAVEWHEN:
    case OP_LEAVEWRITE:
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        return Kids::statements;
    case OP_GREPSTART:
    case OP_MAPSTART:
        return Kids::block_second;
    case OP_SORT:
        return (o->flags & OPf_STACKED) ? Kids::block_second : Kids::in_turn;
    default:
        return Kids::in_turn;
    }
}

/* Whether the value(s) o leaves on the stack may be freed by code run
 * before the op taking them starts: anything but a constant, a lexical, an
 * op's own target, a call's result or a new reference.  Unknown shapes
 * count as freeable (a hold too many costs a reference count). */
bool S_may_be_freed(const OP *o, int depth = 0)
{
    const U8 want = o->flags & OPf_WANT;
    if (want == OPf_WANT_VOID)
        return false;
    if (o->type == OP_NULL && (o->targ == 0 || o->targ == OP_LIST)) {
        if (!(o->flags & OPf_KIDS))
            return false;
        if (depth > 8)
            return true;
        for (const OP *k = cUNOPx(o)->first; k; k = k->sibling)
            if (S_may_be_freed(k, depth + 1))
                return true;
        return false;
    }
    const U32 t = S_real_type(o);
    switch (t) {
    case OP_CONST:
    case OP_GV: /* the op holds the glob */
    case OP_PUSHMARK:
    case OP_PADSV:
    case OP_ENTERSUB:
    case OP_REFGEN:
    case OP_SREFGEN:
    case OP_ANONLIST:
    case OP_ANONHASH:
    case OP_ANONCODE:
    case OP_STUB:
        return false;
    case OP_UNDEF:
        return (o->flags & OPf_KIDS) != 0;
    case OP_PADAV:
    case OP_PADHV:
        /* the lexical container itself, or its items */
        return !(o->flags & OPf_REF);
    default:
        break;
    }
    /* an op's target, or a new temporary for an lvalue (substr, vec ...) */
    return !((TQ_opargs[t] & OA_TARGET) && want == OPf_WANT_SCALAR);
}

/* The number of values o leaves on the stack when known at compile time,
 * else -1. */
int S_values(const OP *o)
{
    const U8 want = o->flags & OPf_WANT;
    if (o->type == OP_PUSHMARK || want == OPf_WANT_VOID)
        return 0;
    if (Tarq_op_leaves_one_value(o))
        return 1;
    if (want == OPf_WANT_SCALAR || (TQ_opargs[S_real_type(o)] & OA_RETSCALAR))
        return 1;
    return -1;
}

/* Whether running o's tree always or possibly calls code of the language
 * of its own accord (a sub, an eval, a required file, a sort's sub, a tie
 * or untie, a warning's hook, the code of a substitution). */
bool S_runs_code(OP *o)
{
    return Tarq_op_tree_any(o, [](OP *op) {
        switch (op->type) {
        case OP_ENTERSUB:
        case OP_ENTEREVAL:
        case OP_REQUIRE:
        case OP_DOFILE:
        case OP_TIE:
        case OP_UNTIE:
        case OP_DBMOPEN:
        case OP_WARN: /* a warning's hook */
            return TreeVisit::found;
        case OP_SORT:
            /* by a named sub (a block is among the kids) */
            return (op->flags & (OPf_STACKED | OPf_SPECIAL)) == OPf_STACKED ? TreeVisit::found
                                                                              : TreeVisit::descend;
        default:
            return TreeVisit::descend;
        }
    });
}

/* The extent of w as a mark's target word (see Tarq_hold_waiting). */
inline PADOFFSET S_extent(Waiting w)
{
    return ((PADOFFSET)w.depth << 16) | w.count;
}

/* The op that can carry a hold for o, when o is a call or contains one
 * and has a plain mark or block entry to carry it; else null. */
OP *S_hold_entry(OP *o)
{
    if (!(o->flags & OPf_KIDS))
        return nullptr;
    OP *first = cUNOPx(o)->first;
    OP *entry = nullptr;
    if (o->type == OP_ENTERSUB) {
        if (first->type != OP_PUSHMARK && (first->flags & OPf_KIDS) && S_real_type(first) == OP_LIST)
            first = cUNOPx(first)->first;
        if (S_live_mark(first) && first->ppaddr == Tarq_pp_lex_method_call && !first->targ) {
            return first; /* the mark answering a plain accessor at once */
        } else if (S_live_mark(first)) {
            entry = first;
        } else if (o->spare && first->type == OP_PUSHMARK) {
            /* fixed arguments: the glob op or named method op, which
             * makes the call */
            OP *cvop = first;
            while (cvop->sibling)
                cvop = cvop->sibling;
            if (cvop->type == OP_METHOD_NAMED)
                return cvop->ppaddr == Tarq_pp_method_named_entersub && !cvop->targ ? cvop : nullptr;
            OP *const gv = (cvop->flags & OPf_KIDS) ? cUNOPx(cvop)->first : nullptr;
            if (gv && gv->type == OP_GV && gv->ppaddr == Tarq_pp_gv_entersub && !gv->targ)
                return gv;
        }
    } else if (S_live_mark(first) || (o->type == OP_LEAVE && first->type == OP_ENTER) ||
               (o->type == OP_LEAVETRY && first->type == OP_ENTERTRY)) {
        if (S_runs_code(o))
            entry = first;
    }
    if (!entry || entry->targ || entry->ppaddr != TQ_ppaddr[entry->type])
        return nullptr;
    return entry;
}

/* Makes o hold what waits below it (w) before the code in it runs (see
 * S_hold_entry); returns whether it does. */
bool S_hold_at(OP *o, Waiting w)
{
    OP *const entry = S_hold_entry(o);
    if (!entry)
        return false;
    if (entry->type == OP_GV || entry->type == OP_METHOD_NAMED) {
        /* the hold comes after the arguments, which run in w's place:
         * they are below too (one value each) and still to be walked */
        if (w.depth == 0 && w.count + o->spare > 0xffff)
            w.depth = HOLD_STATEMENT;
        else if (w.depth == 0)
            w.count = (U16)(w.count + o->spare);
        entry->ppaddr = entry->type == OP_GV ? Tarq_pp_gv_entersub_hold : Tarq_pp_method_named_entersub_hold;
        entry->targ = S_extent(w);
        return false;
    }
    if (entry->ppaddr == Tarq_pp_lex_method_call) {
        entry->ppaddr = Tarq_pp_lex_method_call_hold;
        entry->targ = S_extent(w);
        return true;
    }
    entry->ppaddr = entry->type == OP_PUSHMARK ? Tarq_pp_pushmark_hold
                    : entry->type == OP_ENTER  ? Tarq_pp_enter_hold
                                               : Tarq_pp_entertry_hold;
    entry->targ = S_extent(w);
    return true;
}

/* Whether running o, below which a freeable value waits, always takes a
 * hold of what waits (a call or a hold entry reached on every path, not
 * only in a branch): the values below o are held once o has run, and
 * the operands after it need no hold for them. */
bool S_holds_always(OP *o)
{
    WalkStack<OP *, 32> todo;
    todo.push(o);
    bool found = false;
    while (todo.n && !found) {
        OP *const op = todo.pop();
        OP *const entry = S_hold_entry(op);
        if (entry && entry->ppaddr != Tarq_pp_lex_method_call) { /* (that holds only if it calls) */
            found = true;
            continue;
        }
        const Kids kids = S_kids(op);
        if (!(op->flags & OPf_KIDS) || kids == Kids::statements)
            continue;
        for (OP *k = cUNOPx(op)->first; k; k = k->sibling) {
            todo.push(k);
            if (kids == Kids::consumed || (kids == Kids::block_second && k->type == OP_PUSHMARK))
                break; /* the first kid runs every time, the rest may not */
        }
    }
    todo.done();
    return found;
}

/* Starts the walk of o, below which w waits. */
void S_visit(WalkStack<Frame, 32> &st, OP *o, Waiting w)
{
    if (w.any) {
        if (S_hold_at(o, w))
            w = NOTHING;
        else if (o->type != OP_ENTERSUB)
            o->spare |= OPs_WAITING;
    }
    if (!(o->flags & OPf_KIDS) || !cUNOPx(o)->first)
        return;
    OP *const first = cUNOPx(o)->first;
    Frame f;
    f.kid = first;
    f.kids = S_kids(o);
    f.freeable = false;
    f.second = false;
    if (S_live_mark(first)) {
        /* the kids' values begin above the mark this op pushes */
        if (!w.any)
            f.base = {false, 1, 0};
        else
            f.base = {true, (U8)(w.depth == 0 ? 1 : w.depth >= HOLD_STATEMENT - 1 ? HOLD_STATEMENT : w.depth + 1),
                      w.count};
    } else {
        f.base = w.any ? w : NOTHING;
    }
    st.push(f);
}

} // namespace

void Tarq_mark_waiting(OP *root)
{
    if (!root)
        return;
    WalkStack<Frame, 32> st;
    S_visit(st, root, NOTHING);
    while (st.n) {
        Frame &f = st.items[st.n - 1];
        OP *const kid = f.kid;
        if (!kid) {
            (void)st.pop();
            continue;
        }
        f.kid = kid->sibling;
        Waiting w = f.base;
        w.any = w.any || f.freeable;
        const bool block = f.kids == Kids::block_second && f.second;
        if (f.kids == Kids::statements || block)
            w = NOTHING;
        if (f.kids == Kids::block_second)
            f.second = kid->type == OP_PUSHMARK;
        if ((f.kids == Kids::in_turn || f.kids == Kids::block_second) && !block) {
            if (S_may_be_freed(kid))
                f.freeable = true;
            else if (w.any && S_holds_always(kid))
                f.freeable = f.base.any = false;
            /* a list whose mark this op takes leaves it on the mark
             * stack: the values below it are counted from there */
            const bool marked_list =
                kid->type == OP_NULL && (kid->flags & OPf_KIDS) && S_live_mark(cUNOPx(kid)->first);
            if (f.base.depth != HOLD_STATEMENT) {
                if (marked_list) {
                    f.base.depth = (U8)(f.base.depth + 1);
                } else if (f.base.depth == 0) {
                    const int n = S_values(kid);
                    if (n < 0 || f.base.count + n > 0xffff)
                        f.base.depth = HOLD_STATEMENT;
                    else
                        f.base.count = (U16)(f.base.count + n);
                }
            }
        }
        S_visit(st, kid, w); /* (may move the frames) */
    }
    st.done();
}
