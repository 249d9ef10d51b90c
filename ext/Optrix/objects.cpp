// The object model of Optrix: the class tables, the class rule of ops, the
// constructors of objects, and the checks every method makes on its object
// (optrix.h says what they guarantee).
//
// The registry maps the address of every op, magic record and hints chain
// handed out to its family and, for the last two, to the structure that
// owns it.  Ops are forgotten by the op-free hook when the interpreter
// frees them, so a freed op is never read again even when its memory is
// reused.  Values need no registry: arenas of value heads live until the
// interpreter ends, so the check of a value asks whether its address is a
// head slot of an arena that is in use.
#include "optrix.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace optrix {

const char *const svclassnames[SVt_LAST] = {
    "Optrix::NULL", "Optrix::BIND", "Optrix::IV", "Optrix::NV",    "Optrix::PV", "Optrix::PVIV",
    "Optrix::PVNV", "Optrix::PVMG", "Optrix::REGEXP", "Optrix::GV", "Optrix::PVLV", "Optrix::AV",
    "Optrix::HV",   "Optrix::CV",   "Optrix::FM",     "Optrix::IO",
};

const char *const opclassnames[OPc_COUNT] = {
    "Optrix::NULL",  "Optrix::OP",    "Optrix::UNOP",  "Optrix::BINOP", "Optrix::LOGOP", "Optrix::LISTOP",
    "Optrix::PMOP",  "Optrix::SVOP",  "Optrix::PADOP", "Optrix::PVOP",  "Optrix::LOOP",  "Optrix::COP",
};

// The sizes of this build's op records.
const size_t opsizes[OPc_COUNT] = {
    0,
    sizeof(OP),
    sizeof(UNOP),
    sizeof(BINOP),
    sizeof(LOGOP),
    sizeof(LISTOP),
    sizeof(PMOP),
    sizeof(SVOP),
    sizeof(PADOP),
    sizeof(PVOP),
    sizeof(LOOP),
    sizeof(COP),
};

IV walkoptree_debug_flag = 0;
void *specialsv_list[SPECIAL_COUNT];

namespace {

struct Entry {
    Family family;
    const void *owner; // magic: the value owning the chain; hints: the statement
};

// Made at boot, never freed (the module stays loaded).
std::unordered_map<UV, Entry> *registry = nullptr;

void (*previous_opfreehook)(OP *) = nullptr;

// The interpreter frees an op: forget it (and pass the op on to the hook
// that was there before).
void forget_freed_op(OP *o)
{
    if (!registry->empty())
        registry->erase(PTR2UV(o));
    if (previous_opfreehook)
        previous_opfreehook(o);
}

void remember(const void *p, Family family, const void *owner = nullptr)
{
    (*registry)[PTR2UV(p)] = Entry{family, owner};
}

const Entry *lookup(UV addr)
{
    auto it = registry->find(addr);
    return it == registry->end() ? nullptr : &it->second;
}

// The used-slot ranges of the value arenas, sorted, rebuilt when a new
// arena has been added (arenas are added at the head of the list and only
// freed when the interpreter ends).
struct ArenaRange {
    UV lo, hi; // the first head after the header, one past the last
};
std::vector<ArenaRange> *arena_ranges = nullptr;
const SV *arena_ranges_root = nullptr;

void rebuild_arena_ranges(void)
{
    // The arenas added since the last look come first in the list; when the
    // old head is not found the list was remade and is read whole.
    std::vector<ArenaRange> added;
    SV *sva = TQ_sv_arenaroot;
    for (; sva && sva != arena_ranges_root; sva = (SV *)SvANY(sva)) {
        const UV n = SvREFCNT(sva);
        if (n >= 2)
            added.push_back(ArenaRange{PTR2UV(sva + 1), PTR2UV(sva + n)});
    }
    if (!sva)
        arena_ranges->clear();
    for (const ArenaRange &r : added) {
        auto at = std::upper_bound(arena_ranges->begin(), arena_ranges->end(), r.lo,
                                   [](UV x, const ArenaRange &e) { return x < e.lo; });
        arena_ranges->insert(at, r);
    }
    arena_ranges_root = TQ_sv_arenaroot;
}

// The mark of the scalars inside our objects: a record with this table,
// whose pointer field keeps the address the object was made with.  A
// program can bless a scalar of its own into our classes, or change the
// number in one of ours, but cannot give a scalar this record: an object
// without it, or whose number is no longer the address recorded, is
// refused.  (Reblessing stays possible: it moves an object between
// classes, and the checks below still find the structure's real family.)
const MagicVtbl object_mark = {};

} // namespace

SV *new_object(SV *target, const char *cls, IV addr)
{
    SV *const inner = Tarq_newSVrv(target, cls);
    Tarq_sv_setiv(inner, addr);
    // Length 0: the pointer field is a plain word, never freed.
    Tarq_sv_magicext(inner, nullptr, '~', &object_mark, INT2PTR(const char *, addr), 0);
    return inner;
}

namespace {

// Whether inner carries our mark and still holds the address it records.
bool is_marked(SV *inner)
{
    if (SvTYPE(inner) < SVt_PVMG || !SvIOK(inner))
        return false;
    for (const MAGIC *mg = SvMAGIC(inner); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == '~' && mg->mg_virtual == &object_mark)
            return PTR2UV(mg->mg_ptr) == SvUVX(inner);
    return false;
}

// What the class an object is blessed into says it stands for.
enum class ClassKind { unknown, value, op, null, special, magic, hints, entry };

ClassKind class_kind_by_name(const char *name)
{
    if (strncmp(name, "Optrix::", 8) != 0)
        return ClassKind::unknown;
    const char *leaf = name + 8;
    if (!strcmp(leaf, "NULL"))
        return ClassKind::null;
    if (!strcmp(leaf, "SPECIAL"))
        return ClassKind::special;
    if (!strcmp(leaf, "MAGIC"))
        return ClassKind::magic;
    if (!strcmp(leaf, "RHE"))
        return ClassKind::hints;
    if (!strcmp(leaf, "HE"))
        return ClassKind::entry;
    if (!strcmp(leaf, "SV") || !strcmp(leaf, "BM"))
        return ClassKind::value;
    for (const char *c : svclassnames)
        if (!strcmp(name, c))
            return ClassKind::value;
    for (const char *c : opclassnames)
        if (!strcmp(name, c))
            return ClassKind::op;
    return ClassKind::unknown;
}

// The kind of a blessed object: its own class when that is one of ours,
// else the family its class inherits from (a program's own subclass).
ClassKind class_kind(SV *obj)
{
    SV *const inner = SvRV(obj);
    if (!SvOBJECT(inner) || !SvSTASH(inner))
        return ClassKind::unknown;
    const char *const name = HvNAME_get(SvSTASH(inner));
    if (!name)
        return ClassKind::unknown;
    ClassKind k = class_kind_by_name(name);
    if (k != ClassKind::unknown)
        return k;
    static const struct {
        const char *base;
        ClassKind kind;
    } bases[] = {
        {"Optrix::OP", ClassKind::op},       {"Optrix::MAGIC", ClassKind::magic},
        {"Optrix::RHE", ClassKind::hints},   {"Optrix::HE", ClassKind::entry},
        {"Optrix::SPECIAL", ClassKind::special}, {"Optrix::NULL", ClassKind::null},
        {"Optrix::SV", ClassKind::value},
    };
    for (const auto &b : bases)
        if (Tarq_sv_derived_from(obj, b.base))
            return b.kind;
    return ClassKind::unknown;
}

const char *kind_noun(ClassKind k)
{
    switch (k) {
    case ClassKind::value:
        return "a value object";
    case ClassKind::op:
        return "an op object";
    case ClassKind::magic:
        return "a magic object";
    case ClassKind::hints:
        return "a hints-chain object";
    case ClassKind::entry:
        return "a hash-entry object";
    default:
        return "an object";
    }
}

// The common part of the checks: the argument is a reference to an object
// of one of our classes of the kind wanted (null: the null object is
// accepted too).  Returns the address it holds and the class kind found.
UV object_address(SV *obj, const char *name, const char *arg, ClassKind want, ClassKind *found)
{
    if (!SvROK(obj))
        Tarq_croak("%s is not a reference", arg);
    SV *const inner = SvRV(obj);
    const ClassKind k = class_kind(obj);
    *found = k;
    if (k == ClassKind::unknown)
        Tarq_croak("%s: %s is not an Optrix object", name, arg);
    if (!is_marked(inner))
        Tarq_croak("%s: %s is not an object made by Optrix (forged object)", name, arg);
    const UV addr = SvUVX(inner);
    if (k == ClassKind::special)
        Tarq_croak("%s: %s is a special object, which stands for no structure", name, arg);
    if (k == ClassKind::null) {
        if (addr == 0)
            return 0;
        if (want != ClassKind::value)
            Tarq_croak("%s: %s is not %s", name, arg, kind_noun(want));
        return addr;
    }
    if (k != want)
        Tarq_croak("%s: %s is not %s", name, arg, kind_noun(want));
    return addr;
}

// what: "value", "op" ...
[[noreturn]] void die_not_live(const char *name, const char *arg, const char *what)
{
    Tarq_croak("%s: %s does not stand for a live %s (stale object)", name, arg, what);
}

} // namespace

void objects_init(void)
{
    if (registry)
        return;
    registry = new std::unordered_map<UV, Entry>();
    arena_ranges = new std::vector<ArenaRange>();
    specialsv_list[0] = nullptr;
    specialsv_list[1] = &TQ_sv_undef;
    specialsv_list[2] = &TQ_sv_yes;
    specialsv_list[3] = &TQ_sv_no;
    specialsv_list[4] = (void *)pWARN_ALL;
    specialsv_list[5] = (void *)pWARN_NONE;
    specialsv_list[6] = (void *)pWARN_STD;
    previous_opfreehook = TQ_opfreehook;
    TQ_opfreehook = forget_freed_op;
}

/* ------------------------------------------------------------ op classes */

int cc_opclass(const OP *o)
{
    if (!o)
        return OPc_NULL;
    if (o->type == 0)
        return (o->flags & OPf_KIDS) ? OPc_UNOP : OPc_BASEOP;
    if (o->type == OP_SASSIGN)
        return (o->private_ & OPpASSIGN_BACKWARDS) ? OPc_UNOP : OPc_BINOP;
    if (o->type == OP_AELEMFAST)
        return (o->flags & OPf_SPECIAL) ? OPc_BASEOP : OPc_SVOP;
    if (o->type >= TQ_maxo)
        return OPc_BASEOP;
    switch (TQ_opargs[o->type] & OA_CLASS_MASK) {
    case OA_CLASS_OP:
        return OPc_BASEOP;
    case OA_CLASS_UNOP:
        return OPc_UNOP;
    case OA_CLASS_BINOP:
        return OPc_BINOP;
    case OA_CLASS_LOGOP:
        return OPc_LOGOP;
    case OA_CLASS_LISTOP:
        return OPc_LISTOP;
    case OA_CLASS_PMOP:
        return OPc_PMOP;
    case OA_CLASS_SVOP:
        return OPc_SVOP;
    case OA_CLASS_PADOP:
        return OPc_PADOP;
    case OA_CLASS_PVOP_OR_SVOP:
        return (o->private_ & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) ? OPc_SVOP : OPc_PVOP;
    case OA_CLASS_LOOP:
        return OPc_LOOP;
    case OA_CLASS_COP:
        return OPc_COP;
    case OA_CLASS_OP_OR_UNOP:
        return (o->flags & OPf_KIDS) ? OPc_UNOP : OPc_BASEOP;
    case OA_CLASS_FILESTATOP:
        return (o->flags & OPf_KIDS) ? OPc_UNOP : (o->flags & OPf_REF) ? OPc_SVOP : OPc_BASEOP;
    case OA_CLASS_LOOPEXOP:
        if (o->flags & OPf_STACKED)
            return OPc_UNOP;
        if (o->flags & OPf_SPECIAL)
            return OPc_BASEOP;
        return OPc_PVOP;
    }
    Tarq_warn("can't determine class of operator %s, assuming BASEOP\n", TQ_op_name[o->type]);
    return OPc_BASEOP;
}

const char *cc_opclassname(const OP *o)
{
    return opclassnames[cc_opclass(o)];
}

/* ------------------------------------------------------------ constructors */

SV *make_op_object(const OP *o)
{
    SV *const target = Tarq_sv_newmortal();
    set_op_object(target, o);
    return target;
}

void remember_op(const OP *o)
{
    remember(o, Family::op);
}

void set_op_object(SV *opsv, const OP *o)
{
    if (o)
        remember(o, Family::op);
    new_object(opsv, cc_opclassname(o), PTR2IV(o));
}

SV *make_sv_object(SV *sv)
{
    SV *const target = Tarq_sv_newmortal();
    for (int i = 0; i < SPECIAL_COUNT; i++) {
        if (specialsv_list[i] == (void *)sv) {
            new_object(target, "Optrix::SPECIAL", i);
            return target;
        }
    }
    if (!sv_is_live(sv)) {
        // A field pointing at a value that is gone: an object that no
        // method accepts.
        new_object(target, "Optrix::SV", PTR2IV(sv));
        return target;
    }
    new_object(target, svclassnames[SvTYPE(sv)], PTR2IV(sv));
    return target;
}

SV *make_temp_object(SV *temp)
{
    SV *const target = Tarq_sv_newmortal();
    SV *const inner = new_object(target, svclassnames[SvTYPE(temp)], PTR2IV(temp));
    // The record holds the counted reference that keeps the temporary alive
    // exactly as long as the object's scalar.
    Tarq_sv_magicext(inner, temp, 0, nullptr, nullptr, 0);
    SvREFCNT_dec(temp);
    return target;
}

SV *make_warnings_object(const U32 *warnings)
{
    for (int i = SPECIAL_COUNT - 1; i >= 0; i--) {
        if (specialsv_list[i] == (const void *)warnings) {
            SV *const target = Tarq_sv_newmortal();
            new_object(target, "Optrix::SPECIAL", i);
            return target;
        }
    }
    // A counted mask: the byte count, then the bytes.
    return make_temp_object(Tarq_newSVpvn((const char *)(warnings + 1), warnings[0]));
}

SV *make_cop_io_object(const COP *cop)
{
    SV *const scratch = Tarq_sv_newmortal();
    Tarq_emulate_cop_io(cop, scratch);
    if (SvOK(scratch))
        return make_temp_object(Tarq_newSVsv(scratch));
    return make_sv_object(nullptr);
}

SV *make_mg_object(MAGIC *mg, SV *owner)
{
    SV *const target = Tarq_sv_newmortal();
    remember(mg, Family::magic, owner);
    new_object(target, "Optrix::MAGIC", PTR2IV(mg));
    return target;
}

SV *make_rhe_object(const refcounted_he *chain, const COP *owner)
{
    SV *const target = Tarq_sv_newmortal();
    if (chain)
        remember(chain, Family::hints, owner);
    new_object(target, "Optrix::RHE", PTR2IV(chain));
    return target;
}

/* ------------------------------------------------------------ liveness */

bool sv_is_live(const SV *sv)
{
    if (!sv)
        return false;
    if (sv == &TQ_sv_undef || sv == &TQ_sv_yes || sv == &TQ_sv_no || sv == &TQ_sv_placeholder)
        return true;
    if (arena_ranges_root != TQ_sv_arenaroot)
        rebuild_arena_ranges();
    const UV a = PTR2UV(sv);
    auto it = std::upper_bound(arena_ranges->begin(), arena_ranges->end(), a,
                               [](UV x, const ArenaRange &r) { return x < r.lo; });
    if (it == arena_ranges->begin())
        return false;
    --it;
    if (a >= it->hi || (a - it->lo) % sizeof(SV) != 0)
        return false;
    return !SvIS_FREED(sv);
}

bool op_is_live(const OP *o)
{
    const Entry *e = lookup(PTR2UV(o));
    return e && e->family == Family::op;
}

/* ------------------------------------------------------------ checks */

OP *check_op(SV *obj, const char *name, const char *arg, unsigned class_mask, bool allow_null)
{
    ClassKind k;
    const UV addr = object_address(obj, name, arg, ClassKind::op, &k);
    if (addr == 0) {
        if (allow_null)
            return nullptr;
        Tarq_croak("%s: %s is a null object", name, arg);
    }
    OP *const o = INT2PTR(OP *, addr);
    if (!op_is_live(o))
        die_not_live(name, arg, "op");
    const int c = cc_opclass(o);
    if (!(class_mask & OPm(c)))
        Tarq_croak("%s: %s stands for an op of class %s, which has no such field", name, arg, opclassnames[c]);
    return o;
}

SV *check_sv(SV *obj, const char *name, const char *arg, U32 kind_mask)
{
    ClassKind k;
    const UV addr = object_address(obj, name, arg, ClassKind::value, &k);
    if (addr == 0)
        Tarq_croak("%s: %s is a null object", name, arg);
    SV *const sv = INT2PTR(SV *, addr);
    if (!sv_is_live(sv))
        die_not_live(name, arg, "value");
    if (!(kind_mask & SVm(SvTYPE(sv))))
        Tarq_croak("%s: %s stands for a value of kind %s, which has no such field", name, arg,
                   svclassnames[SvTYPE(sv)]);
    return sv;
}

MAGIC *check_mg(SV *obj, const char *name, SV **owner)
{
    ClassKind k;
    const UV addr = object_address(obj, name, "mg", ClassKind::magic, &k);
    const Entry *e = addr ? lookup(addr) : nullptr;
    if (!e || e->family != Family::magic)
        die_not_live(name, "mg", "magic record");
    SV *const sv = (SV *)e->owner;
    // The record is still on the chain of its live owner.
    if (sv_is_live(sv) && SvTYPE(sv) >= SVt_PVMG) {
        for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
            if (PTR2UV(mg) == addr) {
                *owner = sv;
                return mg;
            }
        }
    }
    die_not_live(name, "mg", "magic record");
}

const refcounted_he *check_rhe(SV *obj, const char *name)
{
    ClassKind k;
    const UV addr = object_address(obj, name, "h", ClassKind::hints, &k);
    if (addr == 0)
        return nullptr;
    const Entry *e = lookup(addr);
    if (!e || e->family != Family::hints)
        die_not_live(name, "h", "hints chain");
    // The chain is still the one of its live statement.
    const COP *cop = (const COP *)e->owner;
    if (!op_is_live(cop) || cc_opclass(cop) != OPc_COP || PTR2UV(cop->hints_hash) != addr)
        die_not_live(name, "h", "hints chain");
    return INT2PTR(const refcounted_he *, addr);
}

HE *check_he(SV *obj, const char *name)
{
    ClassKind k;
    const UV addr = object_address(obj, name, "he", ClassKind::entry, &k);
    // No method hands out hash entries, so no hash-entry object is ours.
    const Entry *e = addr ? lookup(addr) : nullptr;
    if (!e || e->family != Family::entry)
        die_not_live(name, "he", "hash entry");
    return INT2PTR(HE *, addr);
}

/* ------------------------------------------------------------ results */

void return_iv(I32 ax, IV iv)
{
    Tarq_xs_return_iv(ax, iv);
}

void return_uv(I32 ax, UV uv)
{
    Tarq_xs_return_uv(ax, uv);
}

void return_sv(I32 ax, SV *sv)
{
    Tarq_xs_result(ax, sv);
}

void return_pvn(I32 ax, const char *s, STRLEN len, bool utf8)
{
    if (!s) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    SV *const targ = Tarq_xs_target();
    Tarq_sv_setpvn(targ, s, len);
    if (utf8)
        SvUTF8_on(targ);
    else
        SvUTF8_off(targ);
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

void ListResult::push(SV *v)
{
    SV **sp = TQ_stack_base + ax - 1 + n;
    EXTEND(sp, 1);
    sp[1] = v;
    n++;
    TQ_stack_sp = sp + 1;
}

void ListResult::done()
{
    TQ_stack_sp = TQ_stack_base + ax - 1 + n;
}

} // namespace optrix
