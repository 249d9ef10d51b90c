/* The object model shared by the sources of Optrix.
 *
 * Every structure of the interpreter is handed to the program as an object:
 * a reference to a new scalar whose integer is the structure's address,
 * blessed into the class that names the structure's kind.  The object keeps
 * nothing alive.  So that no method ever reads memory that is not a live
 * structure of the kind it expects, every method checks its object before
 * it reads a field:
 *
 * - the argument is a reference to a scalar blessed into an Optrix class
 *   (or a class inheriting from one) of the family the method serves;
 * - the scalar carries the mark this module gives the scalars of the
 *   objects it makes, which records the address it was made with, so the
 *   address is one handed out here (a scalar the program blessed itself,
 *   or one whose number it changed, is refused as forged);
 * - the structure is still alive: a value is a used head of a value arena
 *   (or one of the immortals); an op is in the registry of ops handed out,
 *   which the module's op-free hook keeps clear of freed ops; a magic
 *   record is still on the chain of its live owner; a hints chain is still
 *   the one of its live statement;
 * - the structure has the field the method reads (the value's kind, the
 *   op's class).
 *
 * A failed check dies with a message naming the method; nothing is read. */
#ifndef OPTRIX_H
#define OPTRIX_H

#include "tarq/tarq.h"

namespace optrix {

/* Class indexes of ops. */
enum OpClass : int {
    OPc_NULL,
    OPc_BASEOP,
    OPc_UNOP,
    OPc_BINOP,
    OPc_LOGOP,
    OPc_LISTOP,
    OPc_PMOP,
    OPc_SVOP,
    OPc_PADOP,
    OPc_PVOP,
    OPc_LOOP,
    OPc_COP,
    OPc_COUNT
};

/* What an address stands for. */
enum class Family : U8 { none, op, magic, hints, entry };

extern const char *const svclassnames[SVt_LAST];
extern const char *const opclassnames[OPc_COUNT];
extern const size_t opsizes[OPc_COUNT];

/* The walk-debug flag of walkoptree. */
extern IV walkoptree_debug_flag;

/* The special values: index 0 and 6 null, 1..3 the immortals, 4 and 5 the
 * all-on and all-off warnings markers. */
constexpr int SPECIAL_COUNT = 7;
extern void *specialsv_list[SPECIAL_COUNT];

/* Filled at boot: the special table, the registry and the op-free hook. */
void objects_init(void);

/* The class index of an op (0 for NULL), and its class name. */
int cc_opclass(const OP *o);
const char *cc_opclassname(const OP *o);

/* Constructors: each returns a new mortal object (the op and value forms
 * remember the address they hand out).  make_sv_object gives a special
 * object for a special pointer, and an unregistered "Optrix::SV" object for
 * a pointer that is no live value (so that it dies when used). */
SV *make_op_object(const OP *o);
SV *make_sv_object(SV *sv);
SV *make_temp_object(SV *temp);
SV *make_warnings_object(const U32 *warnings);
SV *make_cop_io_object(const COP *cop);
SV *make_mg_object(MAGIC *mg, SV *owner);
SV *make_rhe_object(const refcounted_he *chain, const COP *owner);

/* Makes target a reference to a new object scalar holding addr, blessed
 * into cls and marked as made here; returns the object scalar. */
SV *new_object(SV *target, const char *cls, IV addr);

/* Points the reference opsv at a new object for op o (walkoptree's shared
 * reference) and remembers the op. */
void set_op_object(SV *opsv, const OP *o);

/* Remembers an op read from a live op's field, as handed out. */
void remember_op(const OP *o);

/* Whether sv is a used value head (or an immortal). */
bool sv_is_live(const SV *sv);
/* Whether o is an op handed out and not freed since. */
bool op_is_live(const OP *o);

/* The checked structure of the object argument of a method.  name is the
 * method's full name (for the messages), arg the argument's name ("o",
 * "sv" ...).  A non-reference dies "ARG is not a reference"; every other
 * failed check dies naming the method. */
OP *check_op(SV *obj, const char *name, const char *arg, unsigned class_mask, bool allow_null = false);
SV *check_sv(SV *obj, const char *name, const char *arg, U32 kind_mask);
MAGIC *check_mg(SV *obj, const char *name, SV **owner);
const refcounted_he *check_rhe(SV *obj, const char *name);
HE *check_he(SV *obj, const char *name);

/* Class masks of ops (bit = class index). */
constexpr unsigned OPm(int c) { return 1u << c; }
constexpr unsigned OPm_ANY = ((1u << OPc_COUNT) - 1) & ~1u;
constexpr unsigned OPm_UNOP = OPm(OPc_UNOP) | OPm(OPc_BINOP) | OPm(OPc_LOGOP) | OPm(OPc_LISTOP) | OPm(OPc_PMOP) |
                              OPm(OPc_LOOP);
constexpr unsigned OPm_BINOP = OPm(OPc_BINOP) | OPm(OPc_LISTOP) | OPm(OPc_PMOP) | OPm(OPc_LOOP);

/* Kind masks of values (bit = svtype). */
constexpr U32 SVm(int t) { return 1u << t; }
constexpr U32 SVm_ANY = (1u << SVt_LAST) - 1;
/* Kinds whose body has the integer slot (kind IV keeps it in the head). */
constexpr U32 SVm_IV = SVm_ANY & ~(SVm(SVt_NULL) | SVm(SVt_BIND) | SVm(SVt_NV) | SVm(SVt_PV));
/* Kinds with a body: the floating-point slot and the lengths. */
constexpr U32 SVm_BODY = SVm_ANY & ~(SVm(SVt_NULL) | SVm(SVt_BIND) | SVm(SVt_IV));
/* Kinds with the magic chain and the blessing stash. */
constexpr U32 SVm_MG = SVm_ANY & ~(SVm(SVt_NULL) | SVm(SVt_BIND) | SVm(SVt_IV) | SVm(SVt_NV) | SVm(SVt_PV) |
                                    SVm(SVt_PVIV) | SVm(SVt_PVNV));
/* Scalar kinds (what the conversions accept). */
constexpr U32 SVm_SCALAR = SVm(SVt_PVAV) - 1;

/* Results. */
void return_iv(I32 ax, IV iv);
void return_uv(I32 ax, UV uv);
void return_sv(I32 ax, SV *sv);
void return_pvn(I32 ax, const char *s, STRLEN len, bool utf8 = false);
/* A list result, built from the first argument slot up.  The stack top
 * follows each value pushed, so that code of the language run between two
 * pushes (a tied hash's FETCH) works above the results; the slot is found
 * again from its index each time, as that code may move the stack. */
struct ListResult {
    I32 ax;
    SSize_t n;

    explicit ListResult(I32 first) : ax(first), n(0) {}
    void push(SV *v);
    void done();
};

/* Defines the method fn: check (a statement declaring ax and the checked
 * structure) and then ret(ax, expr), for the methods that read one field. */
#define OPTRIX_FIELD_METHOD(fn, check, ret, expr) \
    static void fn(CV *cv)                        \
    {                                             \
        check;                                    \
        ret(ax, (expr));                          \
    }

/* Registration of one method. */
struct Method {
    const char *name;
    XSUB fn;
};

/* The methods of the op classes, the scalar value classes and the other
 * value classes, in registration order. */
extern const Method op_methods[];
extern const size_t op_methods_count;
extern const Method value_methods[];
extern const size_t value_methods_count;
extern const Method aggregate_methods[];
extern const size_t aggregate_methods_count;

} // namespace optrix

#endif
