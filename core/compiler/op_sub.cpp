/* Defining subroutines, formats and compiled functions.
 *
 * When the parser has compiled the body of a `sub` or `format`, the code
 * value under construction (TQ_compcv) becomes a defined sub here: the glob
 * of its name is found or made, an existing sub of that name is replaced,
 * reused (a forward declaration or an autoloaded stub keeps its identity,
 * so references taken to it stay valid) or refused, the body gets its
 * refcounted leavesub root and the peephole pass, and the phase blocks go
 * to their queues (BEGIN runs at once).  A `sub NAME;` declaration of a
 * name that has no glob yet leaves only a placeholder scalar in the stash:
 * the prototype string, or -1 without one.
 *
 * Compiled functions of extensions (XSUBs) are registered with Tarq_newXS;
 * constant subs are compiled functions (const_sv_xsub) whose XSUBANY holds
 * the constant.  Tarq_cv_undef empties a code value, for `undef &f` and
 * when the value is freed.  The anonymous-aggregate and dereference
 * constructors the grammar uses stand at the end. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "toke.h"

#include <cstring>

/* Interpreter variables of neighbouring components that sub definition
 * reads; weak so that the owner's definition replaces them. */
__attribute__((weak)) U32 TQ_sub_generation = 1;
/* The debugger's glob of $DB::sub and %DB::sub (NULL without the
 * debugger). */
GV *TQ_DBsub = nullptr;
/* Counts op trees attached to subs (the debugger may set breakpoints in
 * any of them). */
U32 TQ_breakable_sub_gen = 0;

namespace {

/* The built-in attributes a code value may carry from its declaration. */
constexpr U32 CVf_BUILTIN_ATTRS = CVf_METHOD | CVf_LVALUE;

/* Debugger flags consulted here. */
constexpr U32 DB_SUBLINES = 0x10;   /* record each sub's line range */
constexpr U32 DB_NAMEANON = 0x200;  /* name anonymous subs by file and line */
constexpr U32 DB_NEWSUBGEN = 0x08;  /* a redefinition invalidates method caches */

/* EVAL_KEEPERR of TQ_in_eval: errors stay in $@ without a die. */
constexpr U8 IN_EVAL_KEEPERR = 4;

} // namespace

/* The glob name of nameless subs: "__ANON__" in the current package, or
 * in the package of that name when there is none. */
static const char *S_anon_name(void)
{
    return TQ_curstash ? "__ANON__" : "__ANON__::__ANON__";
}

/* The file name of the statement being compiled or run ("" without one).
 * The string belongs to the file glob. */
static const char *S_cop_file(void)
{
    GV *gv = TQ_curcop ? TQ_curcop->filegv : nullptr;
    SV *name = gv && GvGP(gv) ? GvSV(gv) : nullptr;
    return name && SvPOK(name) ? SvPVX(name) : "";
}

/* The last component of a qualified name (after the last ':'). */
static const char *S_last_component(const char *name)
{
    const char *colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

/* Gives the current statement the line the parser recorded for the
 * statement being built (when there is one) until the enclosing scope
 * ends, so that a compile-time warning names the right line. */
static void S_save_statement_line(void)
{
    if (!TQ_curcop)
        return;
    Tarq_save_I32((I32 *)&TQ_curcop->line);
    const U32 line = S_parser_copline();
    if (line != TQ_NOLINE)
        TQ_curcop->line = line;
}

/* Drops a cached method from a glob's sub slot (the slot is about to get
 * a sub of its own). */
static void S_forget_cached_method(GV *gv)
{
    if (GvCVGEN(gv)) {
        CV *const cached = GvCV(gv);
        GvCV(gv) = nullptr;
        GvCVGEN(gv) = 0;
        SvREFCNT_dec((SV *)cached);
    }
}

/* How the value of an op is used, as S_lexicals_touched tells it: only
 * read (an operand, a value copied), passed to a call (as an alias in its
 * arguments: what the call does with them is seen at run time, see
 * TQ_args_exposed), or anything else (changed, aliased otherwise,
 * referenced, iterated over ...). */
enum : U8 { LEXUSE_READ, LEXUSE_ARG, LEXUSE_OTHER };

/* The use of the kids of o, whose own value is used as use says. */
static U8 S_kid_use(const OP *o, const OP *kid, U8 use)
{
    switch (o->type) {
    /* the value of a kid may be the op's own */
    case OP_NULL:
    case OP_LIST:
    case OP_SCALAR:
    case OP_LINESEQ:
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_AND:
    case OP_OR:
    case OP_DOR:
        return use;
    case OP_COND_EXPR:
        return kid == cUNOPx(o)->first ? (U8)LEXUSE_READ : use;
    /* kids only read (a kid that an assigning form changes is marked so by
     * its own flags) */
    case OP_ADD: case OP_I_ADD: case OP_SUBTRACT: case OP_I_SUBTRACT: case OP_MULTIPLY:
    case OP_I_MULTIPLY: case OP_DIVIDE: case OP_I_DIVIDE: case OP_MODULO: case OP_I_MODULO:
    case OP_POW: case OP_LEFT_SHIFT: case OP_RIGHT_SHIFT: case OP_BIT_AND: case OP_BIT_OR:
    case OP_BIT_XOR: case OP_NEGATE: case OP_I_NEGATE: case OP_COMPLEMENT: case OP_NOT:
    case OP_XOR: case OP_LT: case OP_I_LT: case OP_GT: case OP_I_GT: case OP_LE: case OP_I_LE:
    case OP_GE: case OP_I_GE: case OP_EQ: case OP_I_EQ: case OP_NE: case OP_I_NE: case OP_NCMP:
    case OP_I_NCMP: case OP_SLT: case OP_SGT: case OP_SLE: case OP_SGE: case OP_SEQ: case OP_SNE:
    case OP_SCMP: case OP_CONCAT: case OP_STRINGIFY: case OP_LENGTH: case OP_DEFINED: case OP_INT:
    case OP_ABS: case OP_RETURN: case OP_LEAVESUB: case OP_ANONLIST: case OP_ANONHASH: case OP_JOIN:
    case OP_PUSH: case OP_UNSHIFT:
        return LEXUSE_READ;
    case OP_ENTERSUB:
        return LEXUSE_ARG;
    case OP_SASSIGN:
        return kid == cUNOPx(o)->first ? LEXUSE_READ : LEXUSE_OTHER;
    case OP_AASSIGN:
        return kid == cUNOPx(o)->first ? LEXUSE_READ : LEXUSE_OTHER;
    case OP_AELEM:
    case OP_HELEM:
        return kid == cUNOPx(o)->first ? LEXUSE_OTHER : LEXUSE_READ;
    default:
        return LEXUSE_OTHER;
    }
}

/* The lexical slots (1 to 255) that the tree under root uses other than
 * by reading them (see S_kid_use), as bits of touched; the first
 * statement (a light sub's binding) is not looked at.  Returns false when
 * the tree holds code that could reach a lexical later by name or by
 * going back (an eval, a closure, pattern code, the debugger's
 * statements, goto). */
static bool S_lexicals_touched(OP *root, U64 touched[4])
{
    touched[0] = touched[1] = touched[2] = touched[3] = 0;
    OP *skip = nullptr;
    if (root->flags & OPf_KIDS) {
        OP *const seq = cUNOPx(root)->first;
        if (seq->type == OP_LINESEQ && (seq->flags & OPf_KIDS) && cUNOPx(seq)->first->type == OP_NEXTSTATE)
            skip = cUNOPx(seq)->first->sibling;
    }
    struct item {
        OP *o;
        U8 use;
    };
    WalkStack<item, 32> todo;
    todo.push({root, LEXUSE_READ});
    bool plain = true;
    while (todo.n && plain) {
        const item it = todo.pop();
        OP *const o = it.o;
        if (o == skip)
            continue;
        switch (o->type) {
        case OP_ENTEREVAL:
        case OP_ANONCODE:
        case OP_DBSTATE:
        case OP_REGCOMP:
        case OP_GOTO:
        case OP_DUMP:
            plain = false;
            continue;
        case OP_MATCH:
        case OP_QR:
        case OP_SUBST:
            if (cPMOPx(o)->pmregex && RX_CODE_BLOCKS(cPMOPx(o)->pmregex)) {
                plain = false;
                continue;
            }
            break;
        default:
            break;
        }
        /* an op naming a lexical in its target (a null op's is its former
         * type, a root's its count) */
        const PADOFFSET t = o->targ;
        if (t && t < 256 && o->type != OP_NULL && !(o == root && (o->private_ & OPpREFCOUNTED))) {
            /* (a call's arguments are marked as modifiable: the call may
             * change them through its @_) */
            const U8 mod = it.use == LEXUSE_ARG ? 0 : OPf_MOD;
            const bool read = o->type == OP_PADSV && it.use != LEXUSE_OTHER && !(o->flags & (mod | OPf_REF)) &&
                              !(o->private_ & (OPpLVAL_INTRO | OPpDEREF));
            if (!read)
                touched[t >> 6] |= (U64)1 << (t & 63);
        }
        if (o->type == OP_SUBST && cPMOPx(o)->pmreplrootu.pmreplroot)
            todo.push({cPMOPx(o)->pmreplrootu.pmreplroot, LEXUSE_OTHER});
        if (o->flags & OPf_KIDS)
            for (OP *k = cUNOPx(o)->first; k; k = k->sibling)
                todo.push({k, S_kid_use(o, k, it.use)});
    }
    todo.done();
    return plain;
}

/* Marks cv CVf_LIGHT_KEPT (or not) once Tarq_cv_set_light has marked it
 * light: its bound lexicals untouched (touched, from S_lexicals_touched)
 * and nothing in or around the body that could look them up by name. */
static void S_cv_set_kept(CV *cv, bool plain, const U64 touched[4])
{
    CvFLAGS(cv) &= ~(U32)CVf_LIGHT_KEPT;
    const U32 f = CvFLAGS(cv);
    if (!plain || TQ_cv_has_eval || TQ_cv_has_inner || TQ_tarqdb || SvTYPE(cv) != SVt_PVCV ||
        (f & (CVf_LIGHT | CVf_LVALUE)) != CVf_LIGHT)
        return;
    const PADOFFSET first = CvLIGHT_BOUND_FIRST(cv);
    const PADOFFSET n = CvLIGHT_BOUND_COUNT(cv);
    if (!first || first + n > 256)
        return;
    for (PADOFFSET t = first; t < first + n; t++)
        if (touched[t >> 6] & ((U64)1 << (t & 63)))
            return;
    CvFLAGS(cv) |= CVf_LIGHT_KEPT;
}

/* Whether o, an op of a statement's expression, keeps that statement
 * current while it runs: it runs each of its kids at most once, in the
 * statement's own course, and names no other statement (no block, loop,
 * nested statement, sort, grep or map, loop control or goto, pattern,
 * eval, custom op).  An op nulled by the compiler counts as what it was;
 * a bare null passes its kids on. */
static bool S_keeps_statement(const OP *o)
{
    switch (o->type == OP_NULL ? (unsigned)o->targ : (unsigned)o->type) {
    case OP_NULL:
    case OP_SCALAR:
    case OP_PUSHMARK:
    case OP_WANTARRAY:
    case OP_CONST:
    case OP_GVSV:
    case OP_GV:
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV:
    case OP_RV2GV:
    case OP_RV2SV:
    case OP_AV2ARYLEN:
    case OP_RV2CV:
    case OP_REFGEN:
    case OP_SREFGEN:
    case OP_REF:
    case OP_BLESS:
    case OP_SASSIGN:
    case OP_AASSIGN:
    case OP_DEFINED:
    case OP_UNDEF:
    case OP_PREINC:
    case OP_I_PREINC:
    case OP_PREDEC:
    case OP_I_PREDEC:
    case OP_POSTINC:
    case OP_I_POSTINC:
    case OP_POSTDEC:
    case OP_I_POSTDEC:
    case OP_POW:
    case OP_MULTIPLY:
    case OP_I_MULTIPLY:
    case OP_DIVIDE:
    case OP_I_DIVIDE:
    case OP_MODULO:
    case OP_I_MODULO:
    case OP_REPEAT:
    case OP_ADD:
    case OP_I_ADD:
    case OP_SUBTRACT:
    case OP_I_SUBTRACT:
    case OP_CONCAT:
    case OP_STRINGIFY:
    case OP_LEFT_SHIFT:
    case OP_RIGHT_SHIFT:
    case OP_LT:
    case OP_I_LT:
    case OP_GT:
    case OP_I_GT:
    case OP_LE:
    case OP_I_LE:
    case OP_GE:
    case OP_I_GE:
    case OP_EQ:
    case OP_I_EQ:
    case OP_NE:
    case OP_I_NE:
    case OP_NCMP:
    case OP_I_NCMP:
    case OP_SLT:
    case OP_SGT:
    case OP_SLE:
    case OP_SGE:
    case OP_SEQ:
    case OP_SNE:
    case OP_SCMP:
    case OP_BIT_AND:
    case OP_BIT_XOR:
    case OP_BIT_OR:
    case OP_NEGATE:
    case OP_I_NEGATE:
    case OP_NOT:
    case OP_COMPLEMENT:
    case OP_ABS:
    case OP_INT:
    case OP_SQRT:
    case OP_LENGTH:
    case OP_SUBSTR:
    case OP_INDEX:
    case OP_RINDEX:
    case OP_SPRINTF:
    case OP_ORD:
    case OP_CHR:
    case OP_UC:
    case OP_LC:
    case OP_RV2AV:
    case OP_AELEMFAST:
    case OP_AELEM:
    case OP_ASLICE:
    case OP_EXISTS:
    case OP_DELETE:
    case OP_KEYS:
    case OP_VALUES:
    case OP_RV2HV:
    case OP_HELEM:
    case OP_HSLICE:
    case OP_BOOLKEYS:
    case OP_JOIN:
    case OP_LIST:
    case OP_LSLICE:
    case OP_ANONLIST:
    case OP_ANONHASH:
    case OP_PUSH:
    case OP_POP:
    case OP_SHIFT:
    case OP_UNSHIFT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_DOR:
    case OP_COND_EXPR:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
    case OP_DORASSIGN:
    case OP_METHOD:
    case OP_METHOD_NAMED:
    case OP_ENTERSUB:
    case OP_RETURN:
    case OP_PRINT:
    case OP_SAY:
    case OP_WARN:
    case OP_DIE:
        return true;
    default:
        return false;
    }
}

/* A statement (a nextstate and the expression after it in its sequence)
 * whose expression is made of ops that keep it current runs every call
 * of that expression with it current: the nextstate runs right before the
 * expression, which is entered nowhere else, and each call gives the
 * statement back when it returns.  A call anywhere else (a loop's
 * condition or step runs after the body's last statement, a block inside
 * the expression names its own, a comparator or a map's block runs from
 * another op) is left unmarked: its light calls keep the statement
 * current at the call, as every call did before. */
void Tarq_mark_call_statements(OP *root)
{
    if (!root)
        return;
    (void)Tarq_op_tree_any(root, [](OP *o) {
        OP *const expr = o->type == OP_NEXTSTATE ? o->sibling : nullptr;
        if (!expr)
            return TreeVisit::descend;
        if (Tarq_op_tree_any(expr, [](OP *k) { return S_keeps_statement(k) ? TreeVisit::descend : TreeVisit::found; }))
            return TreeVisit::descend;
        (void)Tarq_op_tree_any(expr, [o](OP *k) {
            if (k->type == OP_GV && (k->spare & OPs_GV_CALL))
                ((gvop_call *)k)->site_caller.statement = (COP *)o;
            return TreeVisit::descend;
        });
        return TreeVisit::descend;
    });
}

/* Puts a root op on a body: refcounted (count 1, shared by closure
 * clones), threaded, its next cleared, then the peephole pass. */
static void S_attach_root(CV *cv, OP *root)
{
    CvROOT(cv) = root;
    root->private_ |= OPpREFCOUNTED;
    OpREFCNT_set(root, 1);
    /* (how the body uses its lexicals, seen before the peephole pass
     * folds their ops into others) */
    U64 touched[4];
    const bool plain = S_lexicals_touched(root, touched);
    CvSTART(cv) = S_linklist(root);
    root->next = nullptr;
    TQ_peepp(CvSTART(cv));
    Tarq_mark_waiting(root);
    Tarq_mark_call_statements(root);
    Tarq_op_ledger_keep(root);
    Tarq_cv_set_light(cv);
    S_cv_set_kept(cv, plain, touched);
}

/* ------------------------------------------------------------------ */
/* Prototypes and constants */

/* Compares the prototype of cv (its string value; none without POK) with
 * the new one (p, len; p NULL for none) and warns "Prototype mismatch:"
 * in the prototype category when they differ.  cv may be a stash entry
 * placeholder, whose string is the declared prototype.  Can die (fatal
 * warnings). */
void Tarq_cv_ckproto_len(const CV *cv, const GV *gv, const char *p, STRLEN len)
{
    const bool old_has = SvPOK(cv) != 0;
    const bool differ = old_has != (p != nullptr) ||
                        (p && (len != SvCUR(cv) || memcmp(p, SvPVX(cv), len) != 0));
    if (!differ || !S_op_ckwarn_d(packWARN(WARN_PROTOTYPE)))
        return;
    SV *const msg = Tarq_sv_newmortal();
    sv_setpvs(msg, "Prototype mismatch:");
    if (gv) {
        SV *const name = Tarq_sv_newmortal();
        Tarq_gv_efullname4(name, gv, nullptr, true);
        Tarq_sv_catpvf(msg, " sub %-p", (void *)name);
    }
    if (old_has)
        Tarq_sv_catpvf(msg, " (%.*s)", (int)SvCUR(cv), SvPVX(cv));
    else
        sv_catpvs(msg, ": none");
    sv_catpvs(msg, " vs ");
    if (p)
        Tarq_sv_catpvf(msg, "(%.*s)", (int)len, p);
    else
        sv_catpvs(msg, "none");
    S_op_warner(packWARN(WARN_PROTOTYPE), "%-p", (void *)msg);
}

/* The constant of a constant sub (borrowed), NULL for any other code
 * value or none. */
SV *Tarq_cv_const_sv(const CV *cv)
{
    if (!cv || (SvTYPE(cv) != SVt_PVCV && SvTYPE(cv) != SVt_PVFM))
        return nullptr;
    return CvCONST(cv) ? (SV *)CvXSUBANY(cv).any_ptr : nullptr;
}

/* The value a sub body returns when it is nothing but one constant, NULL
 * otherwise.  o is the body (a lineseq is entered at its second kid, the
 * first being the statement op) or a first op in execution order; with cv
 * a constant may live in cv's first pad, and a returned lexical counts:
 * for a fresh clone (CVf_CONST) only while nothing else holds it (its
 * read-only copy is a new value the caller owns), for a closure prototype
 * a captured one gives TQ_sv_undef as a marker.  Does not die. */
SV *Tarq_op_const_sv(const OP *o, CV *cv)
{
    SV *sv = nullptr;
    if (!o)
        return nullptr;
    if (o->type == OP_LINESEQ && (o->flags & OPf_KIDS) && cUNOPx(o)->first)
        o = cUNOPx(o)->first->sibling;
    for (; o; o = o->next) {
        const U32 type = o->type;
        if (sv && o->next == o)
            return sv;
        if (o->next != o &&
            (type == OP_NEXTSTATE || type == OP_DBSTATE || type == OP_NULL || type == OP_PUSHMARK))
            continue;
        if (type == OP_LEAVESUB || type == OP_RETURN)
            break;
        if (sv)
            return nullptr;
        if (type == OP_CONST && cSVOPx(o)->sv) {
            sv = cSVOPx(o)->sv;
        } else if (cv && type == OP_CONST) {
            AV *pad = (AV *)PadlistARRAY(CvPADLIST(cv))[1];
            sv = o->targ <= (PADOFFSET)AvFILLp(pad) ? AvARRAY(pad)[o->targ] : nullptr;
            if (!sv)
                return nullptr;
        } else if (cv && type == OP_PADSV) {
            PADLIST *padlist = CvPADLIST(cv);
            if (CvCONST(cv)) {
                AV *pad = (AV *)PadlistARRAY(padlist)[1];
                SV *val = o->targ <= (PADOFFSET)AvFILLp(pad) ? AvARRAY(pad)[o->targ] : nullptr;
                /* This pad and the enclosing one: nothing else can
                 * change it any more. */
                if (!val || SvREFCNT(val) != 2)
                    return nullptr;
                sv = Tarq_newSVsv(val);
                SvREADONLY_on(sv);
                return sv;
            }
            SV *name = AvARRAY(PadlistNAMES(padlist))[o->targ];
            if (name && (SvFLAGS(name) & SVf_FAKE))
                sv = &TQ_sv_undef;
            else
                return nullptr;
        } else {
            return nullptr;
        }
    }
    return sv;
}

/* ------------------------------------------------------------------ */
/* Emptying a code value */

/* Frees cv's op tree, prototype and pads and clears its flags (all but
 * CVf_WEAKOUTSIDE), so that it can be defined anew; a constant sub drops
 * its constant.  With a reference count of 0 (the value is being freed)
 * the enclosing sub is released too.  Dies "Can't undef active
 * subroutine" for a sub that is running. */
void Tarq_cv_undef(CV *cv)
{
    if (!CvISXSUB(cv) && CvROOT(cv)) {
        if (SvTYPE(cv) == SVt_PVCV && CvDEPTH(cv))
            Tarq_croak("Can't undef active subroutine");
        ENTER;
        /* Pad frees of the tree's targets must not touch whatever pad is
         * current. */
        SAVECOMPPAD();
        TQ_comppad = nullptr;
        TQ_curpad = nullptr;
        Tarq_op_free(CvROOT(cv));
        CvROOT(cv) = nullptr;
        CvSTART(cv) = nullptr;
        LEAVE;
    }
    SvPOK_off((SV *)cv);
    CvGV(cv) = nullptr;
    Tarq_pad_undef(cv);

    if (SvREFCNT(cv) == 0) {
        if (!CvWEAKOUTSIDE(cv))
            SvREFCNT_dec((SV *)CvOUTSIDE(cv));
        CvOUTSIDE(cv) = nullptr;
    }
    if (CvCONST(cv)) {
        SvREFCNT_dec((SV *)CvXSUBANY(cv).any_ptr);
        CvXSUBANY(cv).any_ptr = nullptr;
        CvCONST_off(cv);
    }
    if (CvISXSUB(cv) && CvXSUB(cv))
        CvXSUB(cv) = nullptr;
    CvFLAGS(cv) &= CVf_WEAKOUTSIDE;
}

/* ------------------------------------------------------------------ */
/* Phase blocks */

/* Hands a just-defined BEGIN, END, UNITCHECK, CHECK or INIT block to its
 * queue (which takes the glob's reference: the glob's sub slot is
 * cleared); BEGIN runs at once.  Any other name is left alone.  Can die
 * (a dying BEGIN block, fatal warnings). */
static void S_process_special_blocks(const char *fullname, GV *gv, CV *cv)
{
    const char *name = S_last_component(fullname);
    if (TQ_compile_only) {
        if (strcmp(name, "BEGIN") && strcmp(name, "END") && strcmp(name, "UNITCHECK") && strcmp(name, "CHECK") &&
            strcmp(name, "INIT"))
            return;
        /* the glob's reference goes, as it would to a queue */
        GvCV(gv) = nullptr;
        SvREFCNT_dec((SV *)cv);
        return;
    }
    if (strcmp(name, "BEGIN") == 0) {
        const I32 oldscope = TQ_scopestack_ix;
        ENTER;
        SAVEGENERICSV(TQ_compiling.filegv);
        Tarq_save_I32((I32 *)&TQ_compiling.line);
        Tarq_av_create_and_push(&TQ_beginav, (SV *)cv);
        GvCV(gv) = nullptr;
        Tarq_call_list(oldscope, TQ_beginav);
        TQ_curcop = &TQ_compiling;
        TQ_compiling.hints = TQ_hints;
        LEAVE;
        return;
    }
    if (strcmp(name, "END") == 0) {
        Tarq_av_create_and_unshift_one(&TQ_endav, (SV *)cv);
    } else if (strcmp(name, "UNITCHECK") == 0) {
        Tarq_av_create_and_unshift_one(&TQ_unitcheckav, (SV *)cv);
    } else if (strcmp(name, "CHECK") == 0) {
        if (TQ_main_start && S_op_ckwarn(packWARN(WARN_VOID)))
            S_op_warner(packWARN(WARN_VOID), "Too late to run CHECK block");
        Tarq_av_create_and_unshift_one(&TQ_checkav, (SV *)cv);
    } else if (strcmp(name, "INIT") == 0) {
        if (TQ_main_start && S_op_ckwarn(packWARN(WARN_VOID)))
            S_op_warner(packWARN(WARN_VOID), "Too late to run INIT block");
        Tarq_av_create_and_push(&TQ_initav, (SV *)cv);
    } else {
        return;
    }
    GvCV(gv) = nullptr;
}

/* ------------------------------------------------------------------ */
/* Compiled functions */

/* Warns that a compiled function replaces the defined sub old (named name
 * for the message) when the redefine category is enabled; subs of the
 * "autouse" package are replaced quietly.  Can die (fatal warnings). */
static void S_warn_xs_redefined(const char *name, CV *old)
{
    if (!S_op_ckwarn(packWARN(WARN_REDEFINE)))
        return;
    GV *const oldgv = CvGV(old);
    HV *const stash = oldgv ? GvSTASH(oldgv) : nullptr;
    const char *const pkg = stash ? HvNAME_get(stash) : nullptr;
    if (pkg && strcmp(pkg, "autouse") == 0)
        return;
    ENTER;
    S_save_statement_line();
    S_op_warner(packWARN(WARN_REDEFINE), CvCONST(old) ? "Constant subroutine %s redefined" : "Subroutine %s redefined",
                name);
    LEAVE;
}

static CV *S_new_xs(const char *name, XSUB subaddr, const char *filename);
static CV *S_new_xs_flags(const char *name, XSUB subaddr, const char *filename, const char *proto, U32 flags);

/* Registers the compiled function subaddr as the sub name (qualified, or
 * in the current package; NULL for an anonymous one).  filename is kept,
 * not copied.  A defined sub of that name is replaced (with the
 * redefinition warning), an undefined stub receives the function.
 * Returns the code value, owned by the glob for a named sub (by the queue
 * for a phase block), a new reference the caller owns for a nameless one.
 * Dies "panic: no address for '%s' in '%s'" without a function; can die
 * in a BEGIN function run at once. */
CV *Tarq_newXS(const char *name, XSUB subaddr, const char *filename)
{
    CV *const cv = S_new_xs(name, subaddr, filename);
    if (name)
        S_process_special_blocks(name, CvGV(cv), cv);
    return cv;
}

/* Tarq_newXS without the phase-block hand-over, which its callers do once
 * the code value is complete (a BEGIN runs, and goes, at once). */
static CV *S_new_xs(const char *name, XSUB subaddr, const char *filename)
{
    const char *const gvname = name ? name : S_anon_name();
    GV *const gv = Tarq_gv_fetchpv(gvname, GV_ADDMULTI, SVt_PVCV);
    if (!subaddr)
        Tarq_croak("panic: no address for '%s' in '%s'", gvname, filename ? filename : "");

    CV *cv = name ? GvCV(gv) : nullptr;
    if (cv) {
        if (GvCVGEN(gv)) {
            S_forget_cached_method(gv);
            cv = nullptr;
        } else if (CvROOT(cv) || CvXSUB(cv) || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            S_warn_xs_redefined(name, cv);
            GvCV(gv) = nullptr;
            SvREFCNT_dec((SV *)cv);
            cv = nullptr;
        }
    }
    if (cv) {
        Tarq_cv_undef(cv); /* a declared stub keeps its identity */
    } else {
        cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        if (name) {
            GvCV(gv) = cv;
            GvCVGEN(gv) = 0;
            Tarq_mro_method_changed_in(GvSTASH(gv));
        }
    }
    CvGV(cv) = gv;
    (void)Tarq_gv_fetchfile(filename ? filename : "");
    CvFILE(cv) = (char *)filename;
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = subaddr;
    if (!name)
        CvFLAGS(cv) |= CVf_ANON;
    return cv;
}

/* Tarq_newXS with a prototype (NULL for none) and, with flag bit 0, a
 * copy of the file name that the code value owns: one buffer holds the
 * prototype, a NUL and the file name, and the value's string is the
 * prototype part.  Returns as Tarq_newXS; can die as it. */
CV *Tarq_newXS_flags(const char *name, XSUB subaddr, const char *filename, const char *proto, U32 flags)
{
    CV *const cv = S_new_xs_flags(name, subaddr, filename, proto, flags);
    if (name)
        S_process_special_blocks(name, CvGV(cv), cv);
    return cv;
}

static CV *S_new_xs_flags(const char *name, XSUB subaddr, const char *filename, const char *proto, U32 flags)
{
    CV *const cv = S_new_xs(name, subaddr, filename);
    if (!(flags & 1)) {
        if (proto)
            Tarq_sv_setpv((SV *)cv, proto);
        else
            SvPOK_off((SV *)cv);
        return cv;
    }
    const char *const file = filename ? filename : "";
    const STRLEN filelen = strlen(file) + 1;
    const STRLEN protolen = proto ? strlen(proto) : 0;
    /* The prototype keeps its own NUL, so that its string reads as the
     * prototype alone. */
    const STRLEN head = proto ? protolen + 1 : 0;
    char *buf;
    Newx(buf, head + filelen, char);
    if (proto)
        memcpy(buf, proto, protolen + 1);
    memcpy(buf + head, file, filelen);
    Tarq_sv_usepvn_flags((SV *)cv, buf, protolen, SV_HAS_TRAILING_NUL);
    CvFILE(cv) = SvPVX((SV *)cv) + head;
    if (!proto)
        SvPOK_off((SV *)cv);
    return cv;
}

/* A constant sub: name (NULL for an anonymous one) in stash (NULL: the
 * current package) returning sv, whose reference passes to the sub.  It is
 * registered as the statement being compiled, at the parser's statement
 * line.  Returns the code value (owned as Tarq_newXS says); can die as
 * Tarq_newXS. */
CV *Tarq_newCONSTSUB(HV *stash, const char *name, SV *sv)
{
    GV *const filegv = TQ_curcop ? TQ_curcop->filegv : nullptr;
    SV *const filesv = filegv && GvGP(filegv) ? GvSV(filegv) : nullptr;
    const char *const file = filesv && SvPOK(filesv) ? SvPVX(filesv) : nullptr;

    ENTER;
    if (TQ_curcop != &TQ_compiling) {
        SAVEVPTR(TQ_curcop);
        TQ_curcop = &TQ_compiling;
    }
    Tarq_save_I32((I32 *)&TQ_curcop->line);
    TQ_curcop->line = S_parser_copline();
    Tarq_save_I32((I32 *)&TQ_hints);
    TQ_hints &= ~TQ_HINT_BLOCK_SCOPE;
    if (stash) {
        SAVEHPTR(TQ_curstash);
        SAVEVPTR(TQ_curcop->stash);
        TQ_curstash = stash;
        TQ_curcop->stash = stash;
    }
    CV *const cv = S_new_xs_flags(name, const_sv_xsub, file ? file : "", "", 1);
    CvXSUBANY(cv).any_ptr = sv;
    CvFLAGS(cv) |= CVf_CONST;
    if (name)
        S_process_special_blocks(name, CvGV(cv), cv);
    LEAVE;
    return cv;
}

/* ------------------------------------------------------------------ */
/* Subs compiled from source */

/* A body whose last statement is `return LIST` ends as if it were LIST: the
 * return op and its mark are nulled, so the values are left on the stack
 * for leavesub, which gives them back exactly as return would (the last
 * one in scalar context, all of them in list context), without return's
 * search for the sub's entry. */
static void S_tail_return(OP *block)
{
    if (block->type != OP_LINESEQ || !(block->flags & OPf_KIDS))
        return;
    OP *last = cLISTOPx(block)->first;
    while (last->sibling)
        last = last->sibling;
    if (last->type != OP_RETURN || last->next || !(last->flags & OPf_KIDS))
        return;
    OP *const mark = cLISTOPx(last)->first;
    if (mark->type != OP_PUSHMARK)
        return;
    Tarq_op_null(mark);
    Tarq_op_null(last);
}

/* Builds the leavesub (leavesublv) root of cv from its body; returns the
 * body as attached (an empty body becomes one statement op).  Can die
 * (lvalue checks of the body). */
static OP *S_build_sub_root(CV *cv, OP *block)
{
    if (CvLVALUE(cv)) {
        OP *body = Tarq_mod(S_scalarseq(block), OP_LEAVESUBLV);
        block->attached = 1;
        S_attach_root(cv, Tarq_newUNOP(OP_LEAVESUBLV, 0, body));
        return block;
    }
    if (block->type == OP_STUB) {
        Tarq_op_free(block);
        block = Tarq_newSTATEOP(0, nullptr, nullptr);
    } else {
        block->attached = 1;
        S_tail_return(block);
    }
    S_attach_root(cv, Tarq_newUNOP(OP_LEAVESUB, 0, S_scalarseq(block)));
    return block;
}

/* Records a named sub's line range for the debugger ("file:first-last"
 * under its full name in %DB::sub) and calls DB::postponed's sub when that
 * hash asks for the name.  Can die (the called sub). */
static void S_note_sub_lines(GV *gv)
{
    if (!(TQ_tarqdb & DB_SUBLINES) || TQ_curstash == TQ_debstash || !TQ_DBsub)
        return;
    SV *const fullname = Tarq_sv_newmortal();
    Tarq_gv_efullname4(fullname, gv, nullptr, true);
    SV *const range = Tarq_newSVpvf("%s:%ld-%ld", S_cop_file(), (long)TQ_subline,
                                    (long)(TQ_curcop ? TQ_curcop->line : 0));
    (void)Tarq_hv_store(GvHVn(TQ_DBsub), SvPVX(fullname), (I32)SvCUR(fullname), range, 0);
    GV *const db_postponed = Tarq_gv_fetchpv("DB::postponed", GV_ADDMULTI, SVt_PVHV);
    HV *const hv = GvHVn(db_postponed);
    if (HvUSEDKEYS(hv) > 0 && Tarq_hv_exists(hv, SvPVX(fullname), (I32)SvCUR(fullname)) && GvCV(db_postponed)) {
        dSP;
        PUSHMARK(sp);
        XPUSHs(fullname);
        PUTBACK;
        (void)Tarq_call_sv((SV *)GvCV(db_postponed), G_DISCARD);
    }
}

/* Turns TQ_compcv into the sub named by the const op o (NULL: an
 * anonymous sub) with the prototype of the const op proto (or none), the
 * attributes attrs and the body block (NULL for a declaration).  floor is
 * the save-stack index Tarq_start_subparse returned; the save stack is
 * unwound to it.  o, proto and attrs are freed at the end of the compile
 * scope.  Returns the defined code value (owned by its glob, by a phase
 * queue, or for an anonymous sub a reference the caller takes over), or
 * NULL when only a placeholder was left in the stash.  Can die (a dying
 * BEGIN block, fatal warnings, "BEGIN not safe after errors--compilation
 * aborted"). */
CV *Tarq_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block)
{
    const char *const name = o ? SvPV_nolen_const(cSVOPx_sv(o)) : nullptr;
    STRLEN ps_len = 0;
    const char *const ps = proto ? SvPV_const(cSVOPx_sv(proto), ps_len) : nullptr;
    const U32 builtin = CvFLAGS(TQ_compcv) & CVf_BUILTIN_ATTRS;
    const I32 gv_fetch_flags = (block || attrs || builtin) ? GV_ADDMULTI : GV_ADDMULTI | GV_NOINIT;
    const bool has_name = name != nullptr;
    CV *cv = nullptr;
    SV *const_sv = nullptr;
    GV *gv;

    if (name) {
        gv = Tarq_gv_fetchsv(cSVOPx_sv(o), gv_fetch_flags, SVt_PVCV);
    } else if ((TQ_tarqdb & DB_NAMEANON) && TQ_curcop && TQ_curcop->line) {
        /* The debugger's name for an anonymous sub; the sub stays
         * anonymous (its anoncode op owns it). */
        SV *const aname = Tarq_sv_2mortal(
            Tarq_newSVpvf("%s[%s:%ld]", S_anon_name(), S_cop_file(), (long)TQ_curcop->line));
        gv = Tarq_gv_fetchsv(aname, gv_fetch_flags, SVt_PVCV);
    } else {
        gv = Tarq_gv_fetchpv(S_anon_name(), gv_fetch_flags, SVt_PVCV);
    }

    if (o)
        SAVEFREEOP(o);
    if (proto)
        SAVEFREEOP(proto);
    if (attrs)
        SAVEFREEOP(attrs);

    if (!gv)
        Tarq_croak("panic: no glob for the sub %s", name ? name : S_anon_name());
    /* Freeing a sub this one replaces can free the last op that named
     * the glob while its sub slot is empty, which would delete it from
     * its stash: the glob stays ours to the end of the definition. */
    SvREFCNT_inc_simple_void_NN((SV *)gv);
    SAVEFREESV((SV *)gv);

    if (SvTYPE(gv) != SVt_PVGV) {
        /* A mere declaration of a new name: a placeholder in the stash. */
        SV *const entry = (SV *)gv;
        if (SvPOK(entry) || SvIOK(entry) || SvNOK(entry) || SvROK(entry)) {
            if (!SvPOK(entry) && !(SvIOK(entry) && SvIVX(entry) == -1) && S_op_ckwarn_d(packWARN(WARN_PROTOTYPE)))
                S_op_warner(packWARN(WARN_PROTOTYPE), "Runaway prototype");
            Tarq_cv_ckproto_len((const CV *)entry, nullptr, ps, ps_len);
        }
        if (ps)
            Tarq_sv_setpvn(entry, ps, ps_len);
        else
            Tarq_sv_setiv(entry, -1);
        SvREFCNT_dec((SV *)TQ_compcv);
        TQ_compcv = nullptr;
        goto done;
    }

    if (has_name && !GvCVGEN(gv))
        cv = GvCV(gv);

    if (block && ps && ps_len == 0 && !attrs && !builtin)
        const_sv = Tarq_op_const_sv(block, nullptr);

    if (cv) {
        const bool exists = CvROOT(cv) || CvXSUB(cv);
        if (exists || SvPOK(cv))
            Tarq_cv_ckproto_len(cv, gv, ps, ps_len);
        if (exists || (GvFLAGS(gv) & GVf_ASSUMECV)) {
            if (!block && !attrs) {
                /* `sub NAME;` after the definition */
                if (CvFLAGS(TQ_compcv)) {
                    if ((CvFLAGS(TQ_compcv) & CVf_LVALUE) && !CvLVALUE(cv) && S_op_ckwarn(packWARN(WARN_MISC)))
                        S_op_warner(packWARN(WARN_MISC),
                                    "lvalue attribute ignored after the subroutine has been defined");
                    CvFLAGS(cv) |= CvFLAGS(TQ_compcv) & CVf_METHOD;
                }
                SAVEFREESV(TQ_compcv);
                goto done;
            }
            if (block) {
                SV *const old_const = Tarq_cv_const_sv(cv);
                if (S_op_ckwarn(packWARN(WARN_REDEFINE)) ||
                    (CvCONST(cv) && (!const_sv || !old_const || Tarq_sv_cmp(old_const, const_sv) != 0))) {
                    ENTER;
                    S_save_statement_line();
                    S_op_warner(packWARN(WARN_REDEFINE),
                                CvCONST(cv) ? "Constant subroutine %s redefined" : "Subroutine %s redefined", name);
                    LEAVE;
                }
                GvCV(gv) = nullptr;
                SvREFCNT_dec((SV *)cv);
                cv = nullptr;
            }
        }
    }

    if (const_sv) {
        SvREFCNT_inc_simple_void_NN(const_sv);
        if (cv) {
            /* an undefined declared sub becomes the constant sub */
            sv_setpvs((SV *)cv, "");
            CvXSUBANY(cv).any_ptr = const_sv;
            CvXSUB(cv) = const_sv_xsub;
            CvFLAGS(cv) |= CVf_CONST | CVf_ISXSUB;
            Tarq_mro_method_changed_in(CvGV(cv) && GvSTASH(CvGV(cv)) ? GvSTASH(CvGV(cv))
                                       : CvSTASH(cv)                  ? CvSTASH(cv)
                                                                      : TQ_curstash);
        } else {
            if (has_name) {
                S_forget_cached_method(gv);
                GvCV(gv) = nullptr;
            }
            /* (the new sub tells the method caches itself; a constant
             * named BEGIN has run and may be gone already, as may any
             * phase block of a program only compiled) */
            cv = Tarq_newCONSTSUB(nullptr, name, const_sv);
        }
        Tarq_op_free(block);
        SvREFCNT_dec((SV *)TQ_compcv);
        TQ_compcv = nullptr;
        goto done;
    }

    if (cv) {
        /* a declared or autoloaded stub is reused */
        if (block) {
            const U32 kept = CvFLAGS(cv) & CVf_BUILTIN_ATTRS;
            Tarq_cv_undef(cv);
            const bool weak_outside = CvWEAKOUTSIDE(cv) != 0;
            CvFLAGS(cv) = CvFLAGS(TQ_compcv) | kept;
            if (!weak_outside)
                SvREFCNT_dec((SV *)CvOUTSIDE(cv));
            CvOUTSIDE(cv) = CvOUTSIDE(TQ_compcv);
            CvOUTSIDE_SEQ(cv) = CvOUTSIDE_SEQ(TQ_compcv);
            CvPADLIST(cv) = CvPADLIST(TQ_compcv);
            CvOUTSIDE(TQ_compcv) = nullptr;
            CvPADLIST(TQ_compcv) = nullptr;
            Tarq_pad_fixup_inner_anons(CvPADLIST(cv), TQ_compcv, cv);
            if (TQ_tarqdb & DB_NEWSUBGEN)
                ++TQ_sub_generation;
        } else {
            CvFLAGS(cv) |= CvFLAGS(TQ_compcv) & CVf_BUILTIN_ATTRS;
        }
        SvREFCNT_dec((SV *)TQ_compcv);
        TQ_compcv = cv;
    } else {
        cv = TQ_compcv;
        if (has_name) {
            S_forget_cached_method(gv);
            GvCV(gv) = cv;
            GvCVGEN(gv) = 0;
            Tarq_mro_method_changed_in(GvSTASH(gv));
        }
    }

    if (!CvGV(cv)) {
        CvGV(cv) = gv;
        CvFILE(cv) = (char *)S_cop_file();
        CvSTASH(cv) = TQ_curstash;
    }
    if (attrs)
        S_apply_attrs(has_name && GvSTASH(gv) ? GvSTASH(gv) : TQ_curstash, (SV *)cv, attrs, false);
    if (ps)
        Tarq_sv_setpvn((SV *)cv, ps, ps_len);

    if (TQ_parser && TQ_parser->error_count) {
        Tarq_op_free(block);
        block = nullptr;
        if (name && strcmp(S_last_component(name), "BEGIN") == 0) {
            SV *const err = Tarq_errsv();
            if ((TQ_in_eval & IN_EVAL_KEEPERR) || !err)
                Tarq_croak("BEGIN not safe after errors--compilation aborted");
            sv_catpvs(err, "BEGIN not safe after errors--compilation aborted");
            Tarq_croak("%-p", (void *)err);
        }
        goto done;
    }
    if (!block)
        goto done;

    ++TQ_breakable_sub_gen;
    block = S_build_sub_root(cv, block);
    Tarq_pad_tidy(CvCLONE(cv) ? padtidy_SUBCLONE : padtidy_SUB);
    if (CvCLONE(cv) && ps && ps_len == 0 && Tarq_op_const_sv(block, cv))
        CvFLAGS(cv) |= CVf_CONST;

    if (has_name) {
        S_note_sub_lines(gv);
        if (!(TQ_parser && TQ_parser->error_count))
            S_process_special_blocks(name, gv, cv);
    }

done:
    if (TQ_parser)
        TQ_parser->statement_line = TQ_NOLINE;
    LEAVE_SCOPE(floor);
    return cv;
}

/* Tarq_newATTRSUB without attributes. */
CV *Tarq_newSUB(I32 floor, OP *o, OP *proto, OP *block)
{
    return Tarq_newATTRSUB(floor, o, proto, nullptr, block);
}

/* Lexical subs are refused.  Dies always. */
CV *Tarq_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block)
{
    (void)floor;
    if (o)
        SAVEFREEOP(o);
    if (proto)
        SAVEFREEOP(proto);
    if (attrs)
        SAVEFREEOP(attrs);
    if (block)
        SAVEFREEOP(block);
    Tarq_croak("\"my sub\" not yet implemented");
}

/* An anonymous sub as an expression: refgen(anoncode(CV)); the anoncode
 * op owns the code value.  Can die as Tarq_newATTRSUB. */
OP *Tarq_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block)
{
    CV *const cv = Tarq_newATTRSUB(floor, nullptr, proto, attrs, block);
    return Tarq_newUNOP(OP_REFGEN, 0, Tarq_newSVOP(OP_ANONCODE, 0, (SV *)cv));
}

OP *Tarq_newANONSUB(I32 floor, OP *proto, OP *block)
{
    return Tarq_newANONATTRSUB(floor, proto, nullptr, block);
}

/* Turns TQ_compcv into the format named by the const op o (NULL: STDOUT)
 * with the body block; a format already there is replaced (with the
 * redefinition warning).  The glob owns the format.  The save stack is
 * unwound to floor.  Can die (fatal warnings). */
void Tarq_newFORM(I32 floor, OP *o, OP *block)
{
    GV *const gv = o ? Tarq_gv_fetchsv(cSVOPx_sv(o), GV_ADD, SVt_PVFM)
                     : Tarq_gv_fetchpv("STDOUT", GV_ADD | GV_NOTQUAL, SVt_PVFM);
    GvMULTI_on(gv);
    CV *cv = GvFORM(gv);
    if (cv) {
        if (S_op_ckwarn(packWARN(WARN_REDEFINE))) {
            ENTER;
            S_save_statement_line();
            if (o)
                S_op_warner(packWARN(WARN_REDEFINE), "Format %-p redefined", (void *)cSVOPx_sv(o));
            else
                S_op_warner(packWARN(WARN_REDEFINE), "Format STDOUT redefined");
            LEAVE;
        }
        GvFORM(gv) = nullptr;
        SvREFCNT_dec((SV *)cv);
    }
    cv = TQ_compcv;
    GvFORM(gv) = cv;
    CvGV(cv) = gv;
    CvFILE(cv) = (char *)S_cop_file();
    Tarq_pad_tidy(padtidy_FORMAT);
    S_attach_root(cv, Tarq_newUNOP(OP_LEAVEWRITE, 0, S_scalarseq(block)));
    Tarq_op_free(o);
    if (TQ_parser)
        TQ_parser->statement_line = TQ_NOLINE;
    LEAVE_SCOPE(floor);
}

/* ------------------------------------------------------------------ */
/* Anonymous aggregates and dereferences */

OP *Tarq_newANONLIST(OP *o)
{
    return Tarq_convert(OP_ANONLIST, OPf_SPECIAL, o);
}

OP *Tarq_newANONHASH(OP *o)
{
    return Tarq_convert(OP_ANONHASH, OPf_SPECIAL, o);
}

/* Gives op o another type (and that type's op function). */
static OP *S_retype(OP *o, U32 type)
{
    o->type = type;
    o->ppaddr = TQ_ppaddr[type];
    return o;
}

/* @{...} / %{...}: a not yet typed pad op becomes the lexical aggregate
 * itself; an aggregate used as a reference is deprecated (and then
 * dereferenced as a scalar).  Can die (fatal warnings). */
static OP *S_new_aggregate_ref(OP *o, U32 padtype, U32 rv2type, const char *deprecated)
{
    if (o->type == OP_PADANY)
        return S_retype(o, padtype);
    if ((o->type == rv2type || o->type == padtype) && S_op_ckwarn(packWARN(WARN_DEPRECATED)))
        S_op_warner(packWARN(WARN_DEPRECATED), "%s", deprecated);
    return Tarq_newUNOP(rv2type, 0, Tarq_scalar(o));
}

OP *Tarq_newAVREF(OP *o)
{
    return S_new_aggregate_ref(o, OP_PADAV, OP_RV2AV, "Using an array as a reference is deprecated");
}

OP *Tarq_newHVREF(OP *o)
{
    return S_new_aggregate_ref(o, OP_PADHV, OP_RV2HV, "Using a hash as a reference is deprecated");
}

OP *Tarq_newSVREF(OP *o)
{
    if (o->type == OP_PADANY)
        return S_retype(o, OP_PADSV);
    return Tarq_newUNOP(OP_RV2SV, 0, Tarq_scalar(o));
}

OP *Tarq_newCVREF(I32 flags, OP *o)
{
    return Tarq_newUNOP(OP_RV2CV, flags, Tarq_scalar(o));
}

/* The handle operand of an op of the given type: a glob dereference
 * (marked as a reference for that op), or for map, grep and sort, whose
 * first operand is code, only a null op over o. */
OP *Tarq_newGVREF(I32 type, OP *o)
{
    if (type == OP_MAPSTART || type == OP_GREPSTART || type == OP_SORT)
        return Tarq_newUNOP(OP_NULL, 0, o);
    return Tarq_doref(Tarq_newUNOP(OP_RV2GV, OPf_REF, o), type, true);
}

/* A scalar operand where an array was meant (the grammar's repair of
 * `$x[...]`-like forms): a scalar pad or dereference op becomes the array
 * one.  Anything else is left as it is, with an internal warning. */
OP *Tarq_oopsAV(OP *o)
{
    switch (o->type) {
    case OP_PADSV:
        return Tarq_doref(S_retype(o, OP_PADAV), OP_RV2AV, true);
    case OP_RV2SV:
        return Tarq_doref(S_retype(o, OP_RV2AV), OP_RV2AV, true);
    default:
        if (S_op_ckwarn_d(packWARN(WARN_INTERNAL)))
            S_op_warner(packWARN(WARN_INTERNAL), "oops: oopsAV");
        return o;
    }
}

/* The same for a hash. */
OP *Tarq_oopsHV(OP *o)
{
    switch (o->type) {
    case OP_PADSV:
    case OP_PADAV:
        return Tarq_doref(S_retype(o, OP_PADHV), OP_RV2HV, true);
    case OP_RV2SV:
    case OP_RV2AV:
        return Tarq_doref(S_retype(o, OP_RV2HV), OP_RV2HV, true);
    default:
        if (S_op_ckwarn_d(packWARN(WARN_INTERNAL)))
            S_op_warner(packWARN(WARN_INTERNAL), "oops: oopsHV");
        return o;
    }
}
