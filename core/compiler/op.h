/* Core-internal part of the op model: the helpers that the compiler's
 * other files (tree construction, check routines, folding, the optimiser)
 * share with op.cpp but that the C interface does not export. */
#ifndef TARQ_CORE_OP_H
#define TARQ_CORE_OP_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include <cstdarg>
#include <cstring>
#include <type_traits>

#include "tarq/tarq.h"

/* Threads the subtree of o into execution order; returns its first op. */
OP *S_linklist(OP *o);
/* Wraps o in a list op (unless it is one) and nulls that list op. */
OP *S_force_list(OP *o);
/* Frees one op record without looking at its kids or contents. */
void S_op_destroy(OP *o);

/* Op records.  Every record is made by Tarq_op_alloc (zero-filled) and
 * given back by Tarq_op_record_free.  While a compilation unit is parsed,
 * its live records are listed in the unit's op ledger: a die inside an
 * action or a check routine can lose ops that nothing else holds, and a
 * unit thrown away that way frees what is still listed (see
 * Tarq_op_ledger_end).  The ops of a finished sub body leave the list when
 * the body is attached (Tarq_op_ledger_keep). */
OP *Tarq_op_alloc(size_t size);
void Tarq_op_record_free(OP *o);
/* Starts listing the records made while parser is the current unit. */
void Tarq_op_ledger_start(parser_state *parser);
/* The tree under root has an owner that outlives the parse: its records
 * leave every ledger. */
void Tarq_op_ledger_keep(OP *root);
/* The unit is being thrown away after a die or an abandoned parse: what
 * it lists is freed when the unit ends. */
void Tarq_op_ledger_abandon(parser_state *parser);
/* The end of a unit: an abandoned one frees the records still listed
 * (each on its own, no pad current: the pads they were made in go with
 * the unit); a finished one only drops the list. */
void Tarq_op_ledger_end(parser_state *parser);

/* Context helpers shared with the tree constructors. */
OP *S_scalarkids(OP *o);
OP *S_listkids(OP *o);
OP *S_scalarboolean(OP *o);
OP *S_scalarseq(OP *o);
OP *S_modkids(OP *o, I32 type);
OP *S_refkids(OP *o, I32 type);
bool S_scalar_mod_type(const OP *o, I32 type);
bool S_is_handle_constructor(const OP *o, I32 argnum);

/* Constant folding of a new op and the constant list of a range (weak
 * defaults in op.cpp leave the op as it is). */
OP *S_fold_constants(OP *o);
OP *S_gen_constant_list(OP *o);
/* While a range is being folded into a constant list, the most values it
 * may make (0 at all other times): a longer range dies instead, so that it
 * is left to be counted out at run time. */
extern UV TQ_range_fold_limit;

/* A word constant that names a hash key or a class far more often than
 * anything else (a word before '=>', a class-name invocant): a plain ASCII
 * string becomes a shared key string that stays read-only, so that storing
 * under it neither hashes nor copies it, and a copy of it shares the key's
 * record (which a stash's name also is).  Returns word. */
OP *Tarq_share_word_const(OP *word);
constexpr UV TQ_RANGE_FOLD_MAX = 1024;

/* Tree-construction helpers shared with the check routines. */
OP *S_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp);
OP *S_search_const(OP *o);
bool S_is_list_assignment(const OP *o);
OP *S_ref_array_or_hash(OP *o);
bool S_looks_like_bool(const OP *o);
OP *S_newGIVWHENOP(OP *cond, OP *block, I32 enter_opcode, I32 leave_opcode, PADOFFSET entertarg);
OP *S_newDEFSVOP(void);
/* Applies attributes to a package variable or sub at compile time. */
void S_apply_attrs(HV *stash, SV *target, OP *attrs, bool for_my);

/* True while the current parse has recorded syntax errors: the context
 * functions then leave trees alone. */
bool S_parser_has_errors(void);
/* The line the parser recorded for the statement being built, or
 * TQ_NOLINE. */
U32 S_parser_copline(void);
constexpr U32 TQ_NOLINE = U32_MAX;
/* The line after line: the count stops at the last line number there
 * is (one below TQ_NOLINE) instead of wrapping to 0, which would drop
 * the place from messages.  (A directive's line 0 is U32_MAX until its
 * newline, and wraps to 0 as it should.) */
constexpr U32 TQ_MAXLINE = TQ_NOLINE - 1;
inline U32 S_line_after(U32 line) { return line == TQ_MAXLINE ? line : line + 1; }
/* True while the declaration being lexed is not a `my` one (so a
 * `state` one; `our` is told apart by the caller). */
bool S_parser_declares_state(void);
/* Reports a bareword constant under strict subs. */
void S_no_bareword_allowed(const OP *o);

/* Compile-time warnings of the op model and the pads go through these two.
 * With tq_op_warn_hook set (unit tests), every category counts as enabled
 * and the message goes to the hook instead of the warning machinery. */
bool S_op_ckwarn(U32 packed);
bool S_op_ckwarn_d(U32 packed);
void S_op_warner(U32 packed, const char *fmt, ...) TQ_PRINTF(2, 3);
extern void (*tq_op_warn_hook)(U32 packed, const char *fmt, va_list args);

/* Warning categories used here, packed one per byte. */
constexpr U32 TQ_WARN_CLOSURE = 1;
constexpr U32 TQ_WARN_MISC = 12;
constexpr U32 TQ_WARN_INTERNAL = 24;
constexpr U32 TQ_WARN_SYNTAX = 28;
constexpr U32 TQ_WARN_VOID = 45;

/* Compile-time hint bits this file reads or sets. */
constexpr U32 TQ_HINT_INTEGER = 0x1;
constexpr U32 TQ_HINT_ARYBASE = 0x10;
constexpr U32 TQ_HINT_BLOCK_SCOPE = 0x100;

/* ------------------------------------------------------------------ */
/* Services of neighbouring components that the op model and the pads
 * call.  They are declared here until their owners' headers declare them
 * (the same declaration twice is harmless); the bodies that are not
 * written yet stand in core/pending.cpp. */

/* Globs, subs, messages, dumps. */
TQ_API void Tarq_gv_try_downgrade(GV *gv);
TQ_API CV *Tarq_find_runcv(U32 *db_seqp);
TQ_API SV *Tarq_op_const_sv(const OP *o, CV *cv);
TQ_API CV *Tarq_newCONSTSUB(HV *stash, const char *name, SV *sv);
TQ_API char *Tarq_form(const char *pat, ...) TQ_PRINTF(1, 2);
TQ_API SV *Tarq_mess(const char *pat, ...);
TQ_API void Tarq_qerror(SV *err);
TQ_API void Tarq_dump_indent(I32 level, TarqIO *file, const char *pat, ...);

/* aassign: `my (scalars) = @_;` in void context, run by the op alone. */
constexpr U8 OPpASSIGN_ARGS = 0x20;

/* A constant that is the right operand of +, -, or a numeric comparison
 * runs as this, doing the op's common case itself. */
OP *Tarq_pp_const_binop(OP *op);
/* The function of the constant o, the right operand of bin (+, - or a
 * numeric comparison, with the left operand on the stack), doing
 * Tarq_pp_const_binop's plain cases for bin's type only and going on
 * after bin; NULL for another type (core/builtins/pp_numeric.cpp). */
Tarq_ppaddr_t Tarq_const_binop(const OP *o, const OP *bin);

/* shift and pop of @_: `my $x = shift;` in void context, run by the op
 * alone; the lexical is the targ of the op's sibling (the padsv). */
constexpr U8 OPpSHIFT_MY = 0x20;

/* A method_named op with its call site's cache: the class the last call
 * looked the method up in, the code value found there, and the class's
 * method stamp and the stash epoch at that time.  Nothing is referenced:
 * the stamp changes with every method or @ISA change that could give
 * another answer, the epoch with every stash that goes away. */
struct methop_cached : svop {
    HV *cache_stash;
    CV *cache_cv;
    U32 cache_stamp;
    U32 cache_epoch;
    /* The stash the last class-name invocant named (through the class-name
     * cache) and that cache's generation then. */
    HV *cache_inv_stash;
    U32 cache_inv_gen;
    /* When the cached method's body is `$_[0]{KEY}` alone: the constant
     * key (a shared key string, owned by the body) and the body's root,
     * else NULL. */
    SV *cache_key;
    const OP *cache_root;
};

/* A glob op (OP_GV).  When it makes a named sub's call (its function
 * Tarq_pp_gv_entersub) and the site has learnt the sub's shape, site_cv
 * is the sub it was learnt for and site_flags that sub's flags under the
 * mask the site's function compares (see S_site_learn): the call is made
 * the site's way while the glob still holds that sub, a real one, with
 * those flags.  Nothing is referenced: both are only compared with what
 * the glob and its sub hold at the call. */
struct gvop_call : svop {
    CV *site_cv;
    U32 site_flags;
    /* The call's statement when it is fixed (Tarq_mark_call_statements;
     * else null) and, once learnt, the op after the call: what a light
     * call's context entry keeps as old_statement and u.sub.return_op,
     * side by side in the same order there (see S_light_caller_fields). */
    struct {
        COP *statement;
        OP *return_op;
    } site_caller;
};
/* In `spare` of a glob op: its record is a gvop_call (a constant turned
 * into a glob op in place is not). */
#define OPs_GV_CALL 1

/* A sprintf op.  A constant pattern (its first argument) is read into
 * its conversions at the first call and kept here: fmt_sv is that
 * constant, fmt what was read (NULL when it cannot be kept); fmt_done says
 * the first call has looked. */
struct fmt_cache;
struct sprintf_op : listop {
    SV *fmt_sv;
    fmt_cache *fmt;
    bool fmt_done;
};

/* The items still to visit in one of the compiler's walks over a tree or
 * an execution chain, kept here in place of a C call per level, so that a
 * deep tree or a long ladder of nested conditions takes no C stack.  The
 * first N items stay in the record; a deeper walk spills them into a
 * buffer held by a value that a scope of the stack's own frees, so a die
 * in the walk loses nothing.  A walk that ends normally calls done(),
 * which leaves that scope: nothing the walk saved after the first spill
 * may need to outlive it. */
template <typename T, size_t N>
struct WalkStack {
    static_assert(std::is_trivially_copyable_v<T>, "the items are moved as bytes");
    T inline_items[N];
    T *items = inline_items;
    size_t n = 0;
    size_t max = N;
    SV *spill = nullptr;

    /* Can die only running out of memory. */
    void push(const T &item)
    {
        if (n == max)
            grow();
        items[n++] = item;
    }
    T pop() { return items[--n]; }
    void done()
    {
        if (spill)
            LEAVE;
    }

  private:
    /* Doubles the room; the first time the items move out of the record. */
    void grow()
    {
        const size_t more = max * 2;
        if (!spill) {
            ENTER;
            spill = Tarq_newSV(more * sizeof(T));
            SAVEFREESV(spill);
            memcpy(SvPVX(spill), items, n * sizeof(T));
        }
        items = (T *)SvGROW(spill, more * sizeof(T));
        max = more;
    }
};

/* What a walk of Tarq_op_tree_any does after looking at one op. */
enum class TreeVisit { descend, skip, found };

/* Whether visit answers found for some op of the tree under root: its
 * kids and a substitution's replacement code are walked unless visit
 * answers skip for the op above them.  No C call per level (WalkStack). */
template <typename Visit>
bool Tarq_op_tree_any(OP *root, Visit visit)
{
    WalkStack<OP *, 32> todo;
    todo.push(root);
    bool found = false;
    while (todo.n && !found) {
        OP *const o = todo.pop();
        const TreeVisit v = visit(o);
        if (v == TreeVisit::found)
            found = true;
        if (v != TreeVisit::descend)
            continue;
        if (o->type == OP_SUBST && cPMOPx(o)->pmreplrootu.pmreplroot)
            todo.push(cPMOPx(o)->pmreplrootu.pmreplroot);
        if (o->flags & OPf_KIDS)
            for (OP *k = cUNOPx(o)->first; k; k = k->sibling)
                todo.push(k);
    }
    todo.done();
    return found;
}

/* Sub definition (the BEGIN block of `use`). */
TQ_API CV *Tarq_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);

/* Tree builders the check routines build with (conditionals, pattern
 * ops). */
TQ_API OP *Tarq_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
TQ_API OP *Tarq_newPMOP(I32 type, I32 flags);
TQ_API OP *Tarq_pmruntime(OP *o, OP *expr, bool isreg);

/* The fused element access the peephole pass installs as the op function
 * of the first op of `$a[IX]` or `$r->[IX]` (core/engine/pp_hot.cpp):
 * through a reference or not, the index a lexical (0), an integer
 * constant (1), `$i +- CONST` (2), the constant 0 (3) or 1 (4), and what
 * takes the element: anything (0), a plain scalar assignment into it (1),
 * a + - or * with it as the right operand (2), anything, the element op
 * dereferencing it (3). */
Tarq_ppaddr_t Tarq_elem_fused(bool ref, int index_kind, int use);
TQ_API OP *Tarq_pp_padsv_rv2av(OP *op);
TQ_API OP *Tarq_pp_helem_inc(OP *op);
TQ_API OP *Tarq_pp_helem_add_const(OP *op);
TQ_API OP *Tarq_pp_substr_helem_inc(OP *op);
TQ_API OP *Tarq_pp_substr_helem_add_const(OP *op);
TQ_API OP *Tarq_pp_rv2hv_helem_const(OP *op);
TQ_API OP *Tarq_pp_rv2av_cond(OP *op);
TQ_API OP *Tarq_pp_padsv_rv2av_cond(OP *op);
TQ_API OP *Tarq_pp_padsv_cond(OP *op);
TQ_API OP *Tarq_pp_anonlist_empty(OP *op);
TQ_API OP *Tarq_pp_anonlist_calls(OP *op);
TQ_API OP *Tarq_pp_aassign_swap(OP *op);
TQ_API OP *Tarq_pp_swap_mark(OP *op);
TQ_API OP *Tarq_pp_array_copy_intro(OP *op);
TQ_API OP *Tarq_pp_argassign_mark(OP *op);
TQ_API OP *Tarq_pp_argassign_rest_mark(OP *op);
/* Marks cv light (CVf_LIGHT) when its finished body begins by binding
 * its arguments, else clears the mark (pp_hot.cpp). */
TQ_API void Tarq_cv_set_light(CV *cv);
TQ_API OP *Tarq_pp_return_one(OP *op);
/* Tarq_pp_return_one of a mark whose return's one value is a plain
 * lexical read (pp_hot.cpp). */
TQ_API OP *Tarq_pp_return_lex(OP *op);
TQ_API OP *Tarq_pp_gv_entersub(OP *op);
TQ_API OP *Tarq_pp_method_named_entersub(OP *op);
TQ_API OP *Tarq_pp_lex_method_call(OP *op);
TQ_API OP *Tarq_pp_padsv_padsv(OP *op);
TQ_API OP *Tarq_pp_padsv_const(OP *op);
TQ_API OP *Tarq_pp_const_padsv(OP *op);
TQ_API OP *Tarq_pp_lex_cmp_const_branch(OP *op);
TQ_API OP *Tarq_pp_lex_cmp_const_return(OP *op);
TQ_API OP *Tarq_pp_lex_cmp_const_leave(OP *op);
TQ_API OP *Tarq_pp_padsv_leave(OP *op);
TQ_API OP *Tarq_pp_padsv_intro(OP *op);
TQ_API OP *Tarq_pp_padsv_intro_assign(OP *op);
TQ_API OP *Tarq_pp_padsv_sassign(OP *op);
TQ_API OP *Tarq_pp_refgen_pad(OP *op);
TQ_API OP *Tarq_pp_anonhash_lex(OP *op);
TQ_API OP *Tarq_pp_padsv_bless(OP *op);
/* A mark, a block entry, an eval block entry and a named sub's glob op
 * (before a call of fixed arguments) that first hold the values
 * waiting below them (Tarq_hold_waiting, the extent in targ), and the walk
 * of a finished tree that puts them where a value that may be freed waits
 * below code (core/compiler/op_hold.cpp). */
TQ_API OP *Tarq_pp_pushmark_hold(OP *op);
TQ_API OP *Tarq_pp_enter_hold(OP *op);
TQ_API OP *Tarq_pp_entertry_hold(OP *op);
TQ_API OP *Tarq_pp_gv_entersub_hold(OP *op);
TQ_API OP *Tarq_pp_method_named_entersub_hold(OP *op);
TQ_API OP *Tarq_pp_lex_method_call_hold(OP *op);
void Tarq_mark_waiting(OP *root);
/* Gives each call site of the tree under root whose statement is fixed
 * that statement (gvop_call::site_caller). */
void Tarq_mark_call_statements(OP *root);
/* The function of first, the op pushing the left operand of the binary
 * op bin whose operands a lexical or constant pair pushes, doing the
 * binary op's plain cases too, and pushing the two plain lexical reads
 * after bin when push2 says they follow (core/builtins/pp_numeric.cpp);
 * NULL for a type it does not do. */
Tarq_ppaddr_t Tarq_pair_binop(const OP *first, const OP *bin, bool push2);
/* The function of the first lexical of a numeric comparison of two
 * lexicals, or of a lexical and a constant that is a plain signed integer
 * (const_iv), of type cmp, that the condition cond (and, or, ?:) tests at once:
 * their plain-integer case compares and branches, into leave (the function
 * of the op the condition's other side starts with: Tarq_pp_return_one,
 * Tarq_pp_return_lex, Tarq_pp_padsv_leave) at once when it is not NULL (core/builtins/pp_numeric.cpp). */
Tarq_ppaddr_t Tarq_lex_cmp_int(bool const_iv, Tarq_ppaddr_t leave, const OP *cond, I32 cmp);
TQ_API OP *Tarq_pp_cmp_branch(OP *op);
/* The function of a numeric comparison cmp of any two values that the
 * condition cond (and, or, ?:) tests at once, doing Tarq_pp_cmp_branch's
 * plain cases for that comparison and condition only and going on to the
 * branch taken; NULL for another kind of condition or comparison
 * (core/builtins/pp_numeric.cpp). */
Tarq_ppaddr_t Tarq_cmp_branch(const OP *cond, I32 cmp);
/* + - and * of two values on the stack (not the assignment forms) going
 * on to the next op in their common case: given by the peephole pass once
 * it has walked the whole chain, so that no rule testing for the ops'
 * own functions sees them. */
TQ_API OP *Tarq_pp_add_go(OP *op);
TQ_API OP *Tarq_pp_subtract_go(OP *op);
TQ_API OP *Tarq_pp_multiply_go(OP *op);
/* The same of the assignment forms (`$x += A`). */
TQ_API OP *Tarq_pp_add_assign_go(OP *op);
TQ_API OP *Tarq_pp_subtract_assign_go(OP *op);
TQ_API OP *Tarq_pp_multiply_assign_go(OP *op);
/* / (both forms), ++ and -- going on to the next op in their plain cases. */
TQ_API OP *Tarq_pp_divide_go(OP *op);
TQ_API OP *Tarq_pp_preinc_go(OP *op);
TQ_API OP *Tarq_pp_predec_go(OP *op);
/* A statement whose first op is a plain mark: the statement's start and
 * the mark in one step, going on after the mark (core/engine/pp_hot.cpp);
 * given by the peephole pass at its end, as the three above are. */
TQ_API OP *Tarq_pp_nextstate_mark(OP *op);
TQ_API OP *Tarq_pp_nextstate_go(OP *op);
/* A plain constant and a plain lexical read going on to the next op. */
TQ_API OP *Tarq_pp_const_go(OP *op);
TQ_API OP *Tarq_pp_padsv_go(OP *op);
/* `CONST + EXPR`, the constant a read-only plain signed integer: the add
 * reads the constant from its first kid, whose op pushes nothing and goes
 * on (core/engine/pp_hot.cpp); given at the pass's end. */
TQ_API OP *Tarq_pp_add_const_left(OP *op);
TQ_API OP *Tarq_pp_const_skip(OP *op);

/* Interpreter variables of the driver that the compiler reads. */
TQ_API SV *TQ_curstname;    /* the name of the package being compiled */
TQ_API HV *TQ_globalstash;  /* CORE::GLOBAL:: */
TQ_API GV *TQ_incgv;        /* the glob of %INC */
TQ_API HV *TQ_debstash;     /* DB:: */
TQ_API U32 TQ_tarqdb;  /* debugger flags */
TQ_API GV *TQ_hintgv;  /* the glob of %^H */
TQ_API U8 TQ_dirty;    /* set while global destruction runs */
TQ_API GV *TQ_stdingv;     /* the glob of STDIN */
TQ_API IV TQ_glob_index;   /* counter of the glob op's override calls */

/* Whether the op k leaves exactly one value on the stack whatever its
 * context: a scalar variable (not being introduced) or element, a
 * constant, an arithmetic or concatenation result. */
inline bool Tarq_op_leaves_one_value(const OP *k)
{
    switch (k->type) {
    case OP_PADSV:
        return !(k->private_ & OPpLVAL_INTRO);
    case OP_GVSV:
    case OP_AELEMFAST:
    case OP_AELEM:
    case OP_HELEM:
    case OP_CONST:
    case OP_ADD:
    case OP_I_ADD:
    case OP_SUBTRACT:
    case OP_I_SUBTRACT:
    case OP_MULTIPLY:
    case OP_I_MULTIPLY:
    case OP_DIVIDE:
    case OP_I_DIVIDE:
    case OP_MODULO:
    case OP_I_MODULO:
    case OP_CONCAT:
    case OP_NEGATE:
    case OP_I_NEGATE:
        return true;
    default:
        return false;
    }
}

#endif
