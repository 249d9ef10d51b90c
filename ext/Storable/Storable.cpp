// The compiled half of Storable: a data structure turned into a byte image
// and back.
//
// An image is a header (the file magic "pst0" for file images, the version
// bytes, and for native images the writer's byte order and type sizes)
// followed by one item, the root.  An item is a marker byte and its
// payload; containers hold further items.  Every value an item makes gets
// the next tag, counting from 0, so that a value met again is written as a
// back-reference to its tag: shared and cyclic structures survive.
//
// Every operation runs in a context (Cxt below): the tables of values and
// class names already met, the cached settings and the memory buffer.  A
// class's freeze and thaw methods may start another operation from inside
// one; the busy context then gets a nested one chained to it.  An error
// Storable raises itself marks the context dirty, and the next operation
// cleans it first.
//
// Writer and reader recurse once per level of nesting; both stop with an
// error before they use more than half of the machine stack.
#include "tarq/tarq.h"

#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

namespace {

// ---------------------------------------------------------------- format

constexpr int BIN_MAJOR = 2;
constexpr int BIN_MINOR = 7;
constexpr int BIN_WRITE_MINOR = 7;

enum Marker {
    SX_OBJECT = 0,          // a value already produced (a tag follows)
    SX_LSCALAR = 1,         // a string with a 4-byte length
    SX_ARRAY = 2,
    SX_HASH = 3,
    SX_REF = 4,
    SX_UNDEF = 5,
    SX_INTEGER = 6,         // a native integer
    SX_DOUBLE = 7,          // a native double
    SX_BYTE = 8,            // a small integer, biased by 128
    SX_NETINT = 9,          // a 4-byte big-endian integer (read only)
    SX_SCALAR = 10,         // a string with a byte length
    SX_TIED_ARRAY = 11,
    SX_TIED_HASH = 12,
    SX_TIED_SCALAR = 13,
    SX_SV_UNDEF = 14,       // the immortal undefined value; an array hole
    SX_SV_YES = 15,
    SX_SV_NO = 16,
    SX_BLESS = 17,
    SX_IX_BLESS = 18,
    SX_HOOK = 19,
    SX_OVERLOAD = 20,
    SX_TIED_KEY = 21,
    SX_TIED_IDX = 22,
    SX_UTF8STR = 23,
    SX_LUTF8STR = 24,
    SX_FLAG_HASH = 25,
    SX_CODE = 26,
    SX_WEAKREF = 27,
    SX_WEAKOVERLOAD = 28,
    SX_LAST = 29
};

// Markers of the oldest layouts, around each item's blessing records.
constexpr int SX_ITEM = 'i', SX_IT_UNDEF = 'I', SX_KEY = 'k', SX_VALUE = 'v', SX_VL_UNDEF = 'V';
constexpr int SX_CLASS = 'b', SX_LG_CLASS = 'B', SX_STORED = 'X';

// Hook frame flags.
constexpr int SHF_TYPE_MASK = 0x03;
constexpr int SHF_LARGE_CLASSLEN = 0x04;
constexpr int SHF_LARGE_STRLEN = 0x08;
constexpr int SHF_LARGE_LISTLEN = 0x10;
constexpr int SHF_IDX_CLASSNAME = 0x20;
constexpr int SHF_NEED_RECURSE = 0x40;
constexpr int SHF_HAS_LIST = 0x80;
constexpr int SHT_SCALAR = 0, SHT_ARRAY = 1, SHT_HASH = 2, SHT_EXTRA = 3;
constexpr int SHT_TSCALAR = 4, SHT_TARRAY = 5, SHT_THASH = 6;

// Flagged hashes.
constexpr int SHV_RESTRICTED = 0x01;
constexpr int SHV_K_UTF8 = 0x01;
constexpr int SHV_K_WASUTF8 = 0x02;
constexpr int SHV_K_LOCKED = 0x04;
constexpr int SHV_K_ISSV = 0x08;
constexpr int SHV_K_PLACEHOLDER = 0x10;

// Operation bits.
constexpr int ST_STORE = 0x1, ST_RETRIEVE = 0x2, ST_CLONE = 0x4;

constexpr size_t MGROW = 8192;     // memory buffer step
constexpr size_t MGIVE = 65536;    // an image this large takes the buffer
constexpr size_t KEYBUF0 = 128;    // first size of the key buffer
constexpr unsigned KEYCACHE = 64;  // shared keys a retrieval keeps at hand
constexpr I32 KEYCACHE_HASH = 16;  // largest hash whose keys go through them
constexpr IV HCLASS_BUCKETS = 4096; // first size of the class table
constexpr size_t LG_SCALAR = 255;  // longest string with a byte length
constexpr size_t LG_BLESS = 127;   // longest class name with a byte length

const char magicstr[] = "pst0";
const char old_magicstr[] = "tarq-store";
constexpr size_t MAGICLEN = 4, OLD_MAGICLEN = 10;

// The byte order of this machine's integers as the header spells it: the
// digits 1 to sizeof(IV), most significant byte first on a big-endian
// machine, least significant first here.
char byteorder[sizeof(IV) + 1];

void S_init_byteorder(void)
{
    for (size_t i = 0; i < sizeof(IV); i++) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        byteorder[i] = (char)('0' + sizeof(IV) - i);
#else
        byteorder[i] = (char)('1' + i);
#endif
    }
    byteorder[sizeof(IV)] = '\0';
}

constexpr bool NATIVE_BIG = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

inline U32 S_swap32(U32 x)
{
    return __builtin_bswap32(x);
}

// ---------------------------------------------------------------- context

struct Cxt;
typedef SV *(*retrieve_fn)(Cxt *cxt, const char *cname);

struct MemBuf {
    char *base;
    size_t size;
    char *ptr;
    char *end;
};


// A hash a store walks bucket by bucket, without the hash's iterator.
// When language code is about to run, the walk hands over to the iterator,
// set on the entry being written, so that the code cannot free that entry
// or the buckets under the walk; the caller's iteration is restored at the
// end.
struct HashWalk {
    HV *hv;
    size_t bucket;
    HE *he;
    bool iter;            // handed over to the iterator
    bool lazydel;         // the caller's iteration, restored at the end
    I32 riter;
    HE *eiter;
    HashWalk *up;
};

struct Cxt {
    int entry;            // 1 while an operation runs in this context
    int optype;           // ST_* bits
    ptr_table *pseen;     // store: value address to tag + 1
    UV *once;             // store: values with one owner, not in pseen
    size_t once_n;
    size_t once_cap;
    IV once_tag;          // store: the tag of the next value in once
    bool once_ok;         // store: no language code has run yet
    HashWalk *walks;      // store: hashes walked without their iterator
    ptr_table *pseen_spare;  // the last store's table, emptied, for the next
    HV *hseen;            // retrieve of old images: old tag to new tag
    AV *hook_seen;        // store: values freeze methods listed
    SV **aseen;           // retrieve: tag to value, each counted but immortals
    IV aseen_n;           // retrieve: entries in aseen
    size_t aseen_cap;     // kept from one retrieval to the next
    IV where_is_undef;    // retrieve: tag of the first immortal undef
    HV *hclass;           // store: class name to index
    AV *aclass;           // retrieve: index to class name
    HV *hook;             // class name to hook method (or undef)
    IV tagnum;
    IV classnum;
    int netorder;
    int s_tainted;
    int forgive_me;       // cached settings: -1 not read yet
    int deparse;
    SV *eval;
    int canonical;
    int accept_future_minor;
    int s_dirty;
    int lent;             // retrieve: program code or a mortal may hold what it made
    int membuf_ro;        // buffer borrows a caller's string
    char *keybuf;
    size_t ksiz;
    SV *keys[KEYCACHE];   // retrieve: shared key values met lately
    MemBuf membuf;
    MemBuf msaved;
    size_t mnext;         // the size of the buffer to make after one was given

    TarqIO *fio;
    int ver_major;
    int ver_minor;
    const retrieve_fn *retrieve_vtbl;
    SV *prev;             // the enclosing context's value
    SV *my_sv;            // the reference that keeps this context alive
    SV *borrowed;         // the string a memory retrieve reads (counted)
    SV *scratch;          // a string for number forms
    const char *stack_base;  // frame of the outermost operation
    size_t stack_budget;     // bytes of stack the walks may take below it
};

Cxt *Context_ptr;
// The values of live contexts: DESTROY frees only what is listed here.
ptr_table *live_contexts;

inline bool S_too_deep(Cxt *cxt)
{
    const char *here = (const char *)__builtin_frame_address(0);
    return cxt->stack_base && here < cxt->stack_base && (size_t)(cxt->stack_base - here) > cxt->stack_budget;
}

size_t S_stack_budget(void)
{
    struct rlimit rl;
    size_t limit = (size_t)8 << 20;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = (size_t)rl.rlim_cur;
    return limit / 2;
}

__attribute__((noreturn, format(printf, 2, 3))) void S_croak(Cxt *cxt, const char *pat, ...)
{
    cxt->s_dirty = 1;
    va_list ap;
    va_start(ap, pat);
    Tarq_vcroak(pat, &ap);
}

// A new zeroed context, blessed into Storable::Cxt and made current.
Cxt *S_new_context(void)
{
    Cxt *cxt;
    Newxz(cxt, 1, Cxt);
    SV *self = Tarq_newSV_type(SVt_PVMG);
    Tarq_sv_setiv(self, PTR2IV(cxt));
    SV *rv = Tarq_newRV_noinc(self);
    Tarq_sv_bless(rv, Tarq_gv_stashpv("Storable::Cxt", GV_ADD));
    cxt->my_sv = rv;
    cxt->where_is_undef = -1;
    if (!live_contexts)
        live_contexts = Tarq_ptr_table_new();
    Tarq_ptr_table_store(live_contexts, self, cxt);
    Context_ptr = cxt;
    return cxt;
}

void S_init_perinterp(void)
{
    Cxt *cxt = S_new_context();
    cxt->netorder = 0;
    cxt->forgive_me = -1;
    cxt->accept_future_minor = -1;
}

Cxt *S_allocate_context(Cxt *parent)
{
    Cxt *cxt = S_new_context();
    cxt->prev = parent->my_sv;
    cxt->stack_base = parent->stack_base;
    cxt->stack_budget = parent->stack_budget;
    return cxt;
}

void S_free_context(Cxt *cxt)
{
    Context_ptr = cxt->prev ? INT2PTR(Cxt *, SvIVX(SvRV(cxt->prev))) : nullptr;
    SvREFCNT_dec(cxt->my_sv);
}

// Releases a table of the context, clearing its field first so that a
// destructor run by the release finds it gone.
template <typename T> void S_drop(T *&field)
{
    T *p = field;
    field = nullptr;
    SvREFCNT_dec((SV *)p);
}

void S_reset_context(Cxt *cxt)
{
    cxt->entry = 0;
    cxt->s_dirty = 0;
    cxt->optype &= ~(ST_STORE | ST_RETRIEVE);
}

void S_clean_store_context(Cxt *cxt)
{
    S_drop(cxt->hclass);
    if (cxt->pseen) {
        // The table is emptied and kept: the next store of this context
        // starts with the buckets this one grew to.
        ptr_table *t = cxt->pseen;
        cxt->pseen = nullptr;
        Tarq_ptr_table_clear(t);
        if (cxt->pseen_spare)
            Tarq_ptr_table_free(t);
        else
            cxt->pseen_spare = t;
    }
    cxt->once_n = 0;
    cxt->once_ok = false;
    cxt->walks = nullptr;
    S_drop(cxt->hook);
    S_drop(cxt->hook_seen);
    cxt->forgive_me = -1;
    cxt->deparse = -1;
    S_drop(cxt->eval);
    cxt->canonical = -1;
    S_reset_context(cxt);
}

// Empties the tag table (its room is kept for the next retrieval).  The
// count is zeroed first: a destructor run by a release may start another
// operation, which gets a context of its own.
void S_seen_clear(Cxt *cxt)
{
    SV **const a = cxt->aseen;
    const IV n = cxt->aseen_n;
    cxt->aseen_n = 0;
    for (IV i = 0; i < n; i++) {
        SV *sv = a[i];
        if (!SvIMMORTAL(sv))
            SvREFCNT_dec(sv);
    }
}

void S_clean_retrieve_context(Cxt *cxt)
{
    S_seen_clear(cxt);
    for (SV *&k : cxt->keys)
        S_drop(k);
    S_drop(cxt->aclass);
    S_drop(cxt->hook);
    S_drop(cxt->hseen);
    // The settings are read again by the next operation, so that one
    // that ended a local value of them does not see it.
    S_drop(cxt->eval);
    cxt->forgive_me = -1;
    cxt->where_is_undef = -1;
    cxt->accept_future_minor = -1;
    S_reset_context(cxt);
}

// Gives back a borrowed string: the context's own buffer returns.
void S_unborrow(Cxt *cxt)
{
    if (cxt->membuf_ro) {
        cxt->membuf = cxt->msaved;
        cxt->membuf_ro = 0;
    }
    S_drop(cxt->borrowed);
}

void S_clean_context(Cxt *cxt)
{
    S_unborrow(cxt);
    if (cxt->optype & ST_RETRIEVE)
        S_clean_retrieve_context(cxt);
    else if (cxt->optype & ST_STORE)
        S_clean_store_context(cxt);
    else
        S_reset_context(cxt);
}

// The context an operation runs in: the current one, cleaned when an
// earlier operation died in it, or a nested one when it is busy.
Cxt *S_enter(const char *frame)
{
    Cxt *cxt = Context_ptr;
    if (!cxt) {
        S_init_perinterp();
        cxt = Context_ptr;
    }
    if (cxt->s_dirty)
        S_clean_context(cxt);
    if (cxt->entry)
        cxt = S_allocate_context(cxt);
    if (!cxt->prev) {
        cxt->stack_base = frame;
        if (!cxt->stack_budget)
            cxt->stack_budget = S_stack_budget();
    }
    cxt->entry++;
    return cxt;
}

// After a retrieval that failed (the image ended early or was refused):
// the values it made are known to the seen table, and to the frames of
// the retrieval when a die left them, whose counts are lost with them; a
// damaged image can also make them refer to each other in a cycle.  So
// clearing the table alone would not free them.  Unless code of the
// program ran or a mortal took one (hooks, code values, a module load,
// old images), nothing else can hold them: their contents are cleared,
// which drops every reference among them, and the table's count is made
// their only one, so that clearing the table frees them all.
void S_release_failed(Cxt *cxt)
{
    if (cxt->lent)
        return;
    SV **const a = cxt->aseen;
    const IV n = cxt->aseen_n;
    for (IV i = 0; i < n; i++) {
        SV *const sv = a[i];
        if (SvIMMORTAL(sv))
            continue;
        SvREADONLY_off(sv);
        if (SvMAGICAL(sv))
            Tarq_mg_free(sv);
        if (SvTYPE(sv) == SVt_PVAV)
            Tarq_av_clear((AV *)sv);
        else if (SvTYPE(sv) == SVt_PVHV)
            Tarq_hv_clear((HV *)sv);
        else if (SvROK(sv))
            Tarq_sv_unref_flags(sv, 0);
    }
    for (IV i = 0; i < n; i++)
        if (!SvIMMORTAL(a[i]))
            SvREFCNT(a[i]) = 1;
    S_seen_clear(cxt);
}

// Run when the scope of an operation unwinds: an operation still running
// was left by a die (a damaged image, or code it called), and its context
// must be cleaned before the next use; what a retrieval made goes now.
void S_unwound(void *p)
{
    Cxt *cxt = (Cxt *)p;
    if (cxt->entry) {
        cxt->s_dirty = 1;
        if (cxt->optype & ST_RETRIEVE)
            S_release_failed(cxt);
    }
}

// A setting of the package, read once per operation.
int S_setting(const char *name)
{
    SV *sv = Tarq_get_sv(name, GV_ADD);
    return SvTRUE(sv) ? 1 : 0;
}

// ---------------------------------------------------------------- seen values

// A store looks a value up in its seen table only when the value can be
// met more than once.  While the walk runs no language code the structure
// cannot change under it, and a value with one reference and no magic (no
// ties, no weak referrers) has a single owner, which the walk visits once:
// such a value only gets its tag, recorded on the side.  Before anything
// that can run language code (a hook, get magic, a warning handler) the
// side record goes into the table and every value met from then on is
// looked up, since that code may make new references to what was written.
inline bool S_met_once(const SV *sv)
{
    if (SvREFCNT(sv) != 1)
        return false;
    const svtype t = SvTYPE(sv);
    if (t < SVt_PVMG)
        return true;
    if (t != SVt_PVMG && t != SVt_PVAV && t != SVt_PVHV)
        return false;
    if (SvMAGIC(sv))
        return false;
    return t != SVt_PVHV || !HvHASAUX((HV *)sv) || !HvAUX((HV *)sv)->xhv_backreferences;
}

void S_once_grow(Cxt *cxt)
{
    const size_t cap = cxt->once_cap ? cxt->once_cap * 2 : 4096;
    Renew(cxt->once, cap, UV);
    cxt->once_cap = cap;
}

// The side record is a word per value in the order of their tags: the
// value's address, or an odd word (n << 1 | 1) for n tags given to values
// entered in the table, or to none.
inline void S_once_push(Cxt *cxt, UV word)
{
    if (TQ_UNLIKELY(cxt->once_n == cxt->once_cap))
        S_once_grow(cxt);
    cxt->once[cxt->once_n++] = word;
}

inline void S_once_add(Cxt *cxt, SV *sv, IV tag)
{
    if (TQ_UNLIKELY(tag != cxt->once_tag))
        S_once_push(cxt, (UV)(tag - cxt->once_tag) << 1 | 1);
    S_once_push(cxt, PTR2UV(sv));
    cxt->once_tag = tag + 1;
}

// A retrieval reads a caller's string in place.  Language code it runs
// (a hook, a module it loads) could change or free that string: what is
// left to read is copied first.
void S_own_input(Cxt *cxt)
{
    if (!cxt->membuf_ro || cxt->fio)
        return;
    const size_t rest = (size_t)(cxt->membuf.end - cxt->membuf.ptr);
    SV *copy = Tarq_newSVpvn(cxt->membuf.ptr, rest);
    SvREFCNT_dec(cxt->borrowed);
    cxt->borrowed = copy;
    cxt->membuf.base = cxt->membuf.ptr = SvPVX(copy);
    cxt->membuf.size = rest;
    cxt->membuf.end = cxt->membuf.base + rest;
}

// Language code may run next.  A store puts the values it recorded on the
// side into the seen table and looks up every value from now on; a
// retrieval stops reading a caller's string.
void S_before_code(Cxt *cxt)
{
    if (cxt->optype & ST_RETRIEVE) {
        S_own_input(cxt);
        return;
    }
    if (!cxt->once_ok)
        return;
    for (HashWalk *w = cxt->walks; w; w = w->up) {
        HV *hv = w->hv;
        w->riter = HvRITER_get(hv);
        w->eiter = HvEITER_get(hv);
        w->lazydel = w->eiter && HvLAZYDEL(hv);
        if (w->lazydel)
            HvLAZYDEL_off(hv);
        Tarq_hv_iterinit(hv);
        Tarq_hv_riter_set(hv, (I32)w->bucket);
        Tarq_hv_eiter_set(hv, w->he);
        w->iter = true;
    }
    cxt->walks = nullptr;
    IV tag = 0;
    for (size_t i = 0; i < cxt->once_n; i++) {
        const UV w = cxt->once[i];
        if (w & 1) {
            tag += (IV)(w >> 1);
            continue;
        }
        Tarq_ptr_table_store(cxt->pseen, INT2PTR(SV *, w), INT2PTR(void *, tag + 1));
        tag++;
    }
    cxt->once_n = 0;
    cxt->once_ok = false;
}

// ---------------------------------------------------------------- hooks

SV *S_pkg_fetchmeth(HV *cache, HV *pkg, const char *method)
{
    const char *hvname = HvNAME_get(pkg);
    GV *gv = Tarq_gv_fetchmethod_autoload(pkg, method, 0);
    SV *sv = (gv && isGV_with_GP(gv) && GvCV(gv)) ? Tarq_newRV((SV *)GvCV(gv)) : Tarq_newSV(0);
    Tarq_hv_store(cache, hvname, (I32)HvNAMELEN_get(pkg), sv, 0);
    return SvOK(sv) ? sv : nullptr;
}

void S_pkg_hide(HV *cache, HV *pkg)
{
    Tarq_hv_store(cache, HvNAME_get(pkg), (I32)HvNAMELEN_get(pkg), Tarq_newSV(0), 0);
}

void S_pkg_uncache(HV *cache, HV *pkg)
{
    Tarq_hv_delete(cache, HvNAME_get(pkg), (I32)HvNAMELEN_get(pkg), G_DISCARD);
}

SV *S_pkg_can(HV *cache, HV *pkg, const char *method)
{
    SV **svh = Tarq_hv_fetch(cache, HvNAME_get(pkg), (I32)HvNAMELEN_get(pkg), 0);
    if (svh)
        return SvOK(*svh) ? *svh : nullptr;
    return S_pkg_fetchmeth(cache, pkg, method);
}

// Calls hook with (obj, cloning) in list context: a new array of the
// results, each counted.
AV *S_array_call(SV *obj, SV *hook, int cloning)
{
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(obj);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(cloning)));
    PUTBACK;
    const I32 count = Tarq_call_sv(hook, G_ARRAY);
    SPAGAIN;
    AV *av = Tarq_newAV();
    for (I32 i = count - 1; i >= 0; i--) {
        SV *sv = POPs;
        Tarq_av_store(av, i, SvREFCNT_inc(sv));
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    return av;
}

// Calls hook with (obj, cloning, av's first element, a reference to each
// further element); the top result, counted, or NULL.
SV *S_scalar_call(SV *obj, SV *hook, int cloning, AV *av, I32 flags)
{
    SV *sv = nullptr;
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(obj);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(cloning)));
    if (av) {
        const SSize_t len = Tarq_av_len(av) + 1;
        SV **ary = AvARRAY(av);
        EXTEND(sp, len);
        PUSHs(ary[0]);
        for (SSize_t i = 1; i < len; i++)
            PUSHs(Tarq_sv_2mortal(Tarq_newRV(ary[i])));
    }
    PUTBACK;
    const I32 count = Tarq_call_sv(hook, flags);
    SPAGAIN;
    if (count) {
        sv = POPs;
        SvREFCNT_inc(sv);
        sp -= count - 1;
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    return sv;
}

// The index of a class name in the class table; false when it is new
// (then it gets the next index).
bool S_known_class(Cxt *cxt, const char *name, I32 len, I32 *classnum)
{
    SV **svh = Tarq_hv_fetch(cxt->hclass, name, len, 0);
    if (svh) {
        *classnum = (I32)SvIVX(*svh);
        return true;
    }
    cxt->classnum++;
    if (!Tarq_hv_store(cxt->hclass, name, len, Tarq_newSViv(cxt->classnum), 0))
        S_croak(cxt, "Unable to record new classname");
    *classnum = (I32)cxt->classnum;
    return false;
}

// ---------------------------------------------------------------- output

void S_mgrow(Cxt *cxt, size_t n)
{
    MemBuf &m = cxt->membuf;
    const size_t used = (size_t)(m.ptr - m.base);
    size_t nsz = m.size + n;
    nsz = (nsz + MGROW - 1) & ~(MGROW - 1);
    Renew(m.base, nsz, char);
    m.size = nsz;
    m.ptr = m.base + used;
    m.end = m.base + nsz;
}

inline int S_putbytes(Cxt *cxt, const void *p, size_t n)
{
    if (n > (size_t)I32_MAX)
        return -1;
    if (cxt->fio)
        return Tarq_TarqIO_write(cxt->fio, p, n) == (SSize_t)n ? 0 : -1;
    if ((size_t)(cxt->membuf.end - cxt->membuf.ptr) < n)
        S_mgrow(cxt, n);
    memcpy(cxt->membuf.ptr, p, n);
    cxt->membuf.ptr += n;
    return 0;
}

inline int S_putc(Cxt *cxt, int c)
{
    if (cxt->fio)
        return TarqIO_putc(cxt->fio, c) == -1 ? -1 : 0;
    if (cxt->membuf.ptr >= cxt->membuf.end)
        S_mgrow(cxt, 1);
    *cxt->membuf.ptr++ = (char)c;
    return 0;
}

// A 4-byte length: big-endian in a network image, native otherwise.
inline int S_putlen(Cxt *cxt, I32 len)
{
    U32 x = (U32)len;
    if (cxt->netorder && !NATIVE_BIG)
        x = S_swap32(x);
    return S_putbytes(cxt, &x, 4);
}

// A tag: big-endian in both kinds.
inline int S_puttag(Cxt *cxt, I32 tag)
{
    U32 x = (U32)tag;
    if (!NATIVE_BIG)
        x = S_swap32(x);
    return S_putbytes(cxt, &x, 4);
}

// A marker and a string with the short or long length form.
inline int S_putstr(Cxt *cxt, int small, int large, const char *s, STRLEN len)
{
    if (len <= LG_SCALAR) {
        if (cxt->fio) {
            if (S_putc(cxt, small) || S_putc(cxt, (int)len))
                return -1;
            return len ? S_putbytes(cxt, s, len) : 0;
        }
        MemBuf &m = cxt->membuf;
        if ((size_t)(m.end - m.ptr) < len + 2)
            S_mgrow(cxt, len + 2);
        m.ptr[0] = (char)small;
        m.ptr[1] = (char)len;
        memcpy(m.ptr + 2, s, len);
        m.ptr += len + 2;
        return 0;
    }
    if (len > (STRLEN)I32_MAX)
        S_croak(cxt, "String of %lu bytes is too long to store", (unsigned long)len);
    if (S_putc(cxt, large) || S_putlen(cxt, (I32)len))
        return -1;
    return S_putbytes(cxt, s, len);
}

#define TRY(x)                  \
    do {                        \
        const int ret_ = (x);   \
        if (ret_)               \
            return ret_;        \
    } while (0)

// ---------------------------------------------------------------- writer

enum Kind { svis_REF, svis_SCALAR, svis_ARRAY, svis_HASH, svis_TIED, svis_TIED_ITEM, svis_CODE, svis_OTHER };

int S_store(Cxt *cxt, SV *sv);

int S_sv_type(SV *sv)
{
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_NV:
        return svis_SCALAR;
    case SVt_PVMG:
    case SVt_PVLV:
        if ((SvFLAGS(sv) & SVs_RMG)) {
            if (Tarq_mg_find(sv, 'p'))
                return svis_TIED_ITEM;
            if (Tarq_mg_find(sv, 'q'))
                return svis_TIED;
        }
        return SvROK(sv) ? svis_REF : svis_SCALAR;
    case SVt_IV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
        return SvROK(sv) ? svis_REF : svis_SCALAR;
    case SVt_PVAV:
        if (SvRMAGICAL(sv) && Tarq_mg_find(sv, 'P'))
            return svis_TIED;
        return svis_ARRAY;
    case SVt_PVHV:
        if (SvRMAGICAL(sv) && Tarq_mg_find(sv, 'P'))
            return svis_TIED;
        return svis_HASH;
    case SVt_PVCV:
        return svis_CODE;
    default:
        return svis_OTHER;
    }
}

bool S_overloaded(HV *stash)
{
    return stash && TQ_amagic_generation && Tarq_Gv_AMupdate(stash, false) > 0;
}

int S_store_ref(Cxt *cxt, SV *sv)
{
    const bool weak = SvWEAKREF(sv);
    SV *rv = SvRV(sv);
    int marker;
    if (SvOBJECT(rv) && S_overloaded(SvSTASH(rv)))
        marker = weak ? SX_WEAKOVERLOAD : SX_OVERLOAD;
    else
        marker = weak ? SX_WEAKREF : SX_REF;
    TRY(S_putc(cxt, marker));
    return S_store(cxt, rv);
}

// The decimal form of an integer, into buf; returns the start.
char *S_ivform(char *buf, size_t size, IV iv, bool is_uv)
{
    char *p = buf + size;
    UV u = is_uv ? (UV)iv : iv < 0 ? (UV)0 - (UV)iv : (UV)iv;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (!is_uv && iv < 0)
        *--p = '-';
    return p;
}

int S_store_string(Cxt *cxt, SV *sv)
{
    STRLEN len;
    const char *pv = SvPOK(sv) ? (len = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC);
    if (SvUTF8(sv))
        return S_putstr(cxt, SX_UTF8STR, SX_LUTF8STR, pv, len);
    return S_putstr(cxt, SX_SCALAR, SX_LSCALAR, pv, len);
}

int S_store_integer(Cxt *cxt, SV *sv, IV iv, bool is_uv)
{
    if (is_uv && (UV)iv > (UV)IV_MAX) {
        char buf[24];
        char *p = S_ivform(buf, sizeof buf, iv, true);
        return S_putstr(cxt, SX_SCALAR, SX_LSCALAR, p, (STRLEN)(buf + sizeof buf - p));
    }
    if (iv >= -128 && iv <= 127) {
        const unsigned char b[2] = {SX_BYTE, (unsigned char)(iv + 128)};
        return S_putbytes(cxt, b, 2);
    }
    if (cxt->netorder) {
        // The string form; a value that has one already keeps it.
        if (SvPOKp(sv))
            return S_store_string(cxt, sv);
        char buf[24];
        char *p = S_ivform(buf, sizeof buf, iv, false);
        return S_putstr(cxt, SX_SCALAR, SX_LSCALAR, p, (STRLEN)(buf + sizeof buf - p));
    }
    unsigned char b[1 + sizeof(IV)];
    b[0] = SX_INTEGER;
    memcpy(b + 1, &iv, sizeof(IV));
    return S_putbytes(cxt, b, sizeof b);
}

int S_store_scalar(Cxt *cxt, SV *sv)
{
    // A value with get magic ($1, an lvalue) is written as what it reads.
    if (SvGMAGICAL(sv)) {
        S_before_code(cxt);
        Tarq_mg_get(sv);
    }
    const U32 flags = SvFLAGS(sv);
    if (!(flags & 0xff00)) {
        if (sv == &TQ_sv_undef)
            return S_putc(cxt, SX_SV_UNDEF);
        return S_putc(cxt, SX_UNDEF);
    }
    if ((flags & (SVf_READONLY | SVf_POK | SVf_NOK)) == (SVf_READONLY | SVf_POK | SVf_NOK)) {
        if (sv == &TQ_sv_yes)
            return S_putc(cxt, SX_SV_YES);
        if (sv == &TQ_sv_no)
            return S_putc(cxt, SX_SV_NO);
        return S_store_string(cxt, sv);
    }
    if (flags & SVf_POK)
        return S_store_string(cxt, sv);
    if ((flags & (SVf_IOK | SVf_IVisUV)) == SVf_IOK)
        return S_store_integer(cxt, sv, SvIVX(sv), false);
    if ((flags & (SVf_IOK | SVf_IVisUV)) == (SVf_IOK | SVf_IVisUV))
        return S_store_integer(cxt, sv, SvIVX(sv), true);
    if (flags & SVf_NOK) {
        if (!(flags & SVp_IOK))
            (void)Tarq_sv_2iv_flags(sv, SV_GMAGIC);
        if ((SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV)) == SVf_IOK)
            return S_store_integer(cxt, sv, SvIVX(sv), false);
        const NV nv = SvNVX(sv);
        if (cxt->netorder) {
            // The interpreter's own form of the number, made in a scratch
            // value so that the stored value keeps its flags.
            if (!cxt->scratch)
                cxt->scratch = Tarq_newSV(0);
            Tarq_sv_setnv(cxt->scratch, nv);
            STRLEN len;
            const char *pv = Tarq_sv_2pv_flags(cxt->scratch, &len, 0);
            return S_putstr(cxt, SX_SCALAR, SX_LSCALAR, pv, len);
        }
        unsigned char b[1 + sizeof(NV)];
        b[0] = SX_DOUBLE;
        memcpy(b + 1, &nv, sizeof(NV));
        return S_putbytes(cxt, b, sizeof b);
    }
    if (flags & (SVp_POK | SVp_NOK | SVp_IOK))
        return S_store_string(cxt, sv);
    S_croak(cxt, "Can't determine type of %s(0x%lx)", Tarq_sv_reftype(sv, 0), (unsigned long)PTR2UV(sv));
}

int S_store_array(Cxt *cxt, AV *av)
{
    if (SvMAGICAL(av))
        S_before_code(cxt);
    const SSize_t len = Tarq_av_len(av) + 1;
    if (len > I32_MAX)
        S_croak(cxt, "Array of %ld elements is too large to store", (long)len);
    TRY(S_putc(cxt, SX_ARRAY));
    TRY(S_putlen(cxt, (I32)len));
    const bool plain = !SvRMAGICAL(av);
    for (SSize_t i = 0; i < len; i++) {
        SV *e;
        if (plain) {
            // The element as a fetch reads it (the array is read again each
            // time: a hook may change it): a missing or freed one, or the
            // immortal undef, is a hole.
            e = i <= AvFILLp(av) ? AvARRAY(av)[i] : nullptr;
            if (e && (e == &TQ_sv_undef || (AvREIFY(av) && SvIS_FREED(e))))
                e = nullptr;
        } else {
            SV **sav = Tarq_av_fetch(av, i, 0);
            e = sav ? *sav : nullptr;
        }
        if (!e) {
            cxt->tagnum++;
            TRY(S_putc(cxt, SX_SV_UNDEF));
            continue;
        }
        TRY(S_store(cxt, e));
    }
    return 0;
}

I32 S_sortcmp(SV *a, SV *b)
{
    return Tarq_sv_cmp(a, b);
}

// Writes a key's bytes: the flags byte when the hash is flagged, then the
// length and the bytes.
int S_store_key(Cxt *cxt, bool flagged, int kflags, const char *key, STRLEN klen)
{
    if (klen > (STRLEN)I32_MAX)
        S_croak(cxt, "Key of %lu bytes is too long to store", (unsigned long)klen);
    if (flagged)
        TRY(S_putc(cxt, kflags));
    TRY(S_putlen(cxt, (I32)klen));
    return klen ? S_putbytes(cxt, key, klen) : 0;
}

// One entry of a hash in iteration order: the value, then the key.
int S_store_entry(Cxt *cxt, HV *hv, HE *he, bool restricted, bool flagged)
{
    SV *val = he ? HeVAL(he) : nullptr;
    if (!val)
        return 1;
    int kflags = 0;
    if (restricted && SvREADONLY(val))
        kflags |= SHV_K_LOCKED;
    if (val == &TQ_sv_placeholder) {
        kflags |= SHV_K_PLACEHOLDER;
        val = &TQ_sv_undef;
    } else if (SvRMAGICAL(hv)) {
        val = Tarq_hv_iterval(hv, he);
    }
    TRY(S_store(cxt, val));
    HEK *hek = HeKEY_hek(he);
    if (HEK_LEN(hek) == HEf_SVKEY) {
        kflags |= SHV_K_ISSV;
        if (flagged)
            TRY(S_putc(cxt, kflags));
        return S_store(cxt, HeKEY_sv(he));
    }
    if (HEK_UTF8(hek))
        kflags |= SHV_K_UTF8;
    if (HEK_WASUTF8(hek))
        kflags |= SHV_K_WASUTF8;
    return S_store_key(cxt, flagged, kflags, HEK_KEY(hek), (STRLEN)HEK_LEN(hek));
}

// The caller's iteration (each) goes on after the store: its position
// is put back, and an entry it had deleted under its feet is kept for it.
void S_restore_iter(HV *hv, I32 riter, HE *eiter, bool lazydel)
{
    if (HvHASAUX(hv)) {
        Tarq_hv_riter_set(hv, riter);
        Tarq_hv_eiter_set(hv, eiter);
        if (lazydel)
            HvLAZYDEL_on(hv);
    }
}

// The entries of a plain hash while no language code has run: bucket by
// bucket, the order of the hash's iterator.
int S_store_hash_walk(Cxt *cxt, HV *hv, IV len, bool restricted, bool flagged)
{
    HashWalk w{hv, 0, nullptr, false, false, -1, nullptr, cxt->walks};
    cxt->walks = &w;
    HE **const ary = HvARRAY(hv);
    const size_t nb = ary ? (size_t)HvMAX(hv) + 1 : 0;
    IV n = 0;
    int ret = 0;
    for (size_t b = 0; b < nb && !w.iter && !ret; b++) {
        for (HE *he = ary[b]; he; he = HeNEXT(he)) {
            w.bucket = b;
            w.he = he;
            ret = S_store_entry(cxt, hv, he, restricted, flagged);
            n++;
            if (ret || w.iter)
                break;
        }
    }
    if (!w.iter) {
        cxt->walks = w.up;
        return ret ? ret : n == len ? 0 : 1;
    }
    // The iterator stands on the last entry written.
    for (; !ret && n < len; n++)
        ret = S_store_entry(cxt, hv, Tarq_hv_iternext_flags(hv, HV_ITER_PLACEHOLDERS), restricted, flagged);
    S_restore_iter(hv, w.riter, w.eiter, w.lazydel);
    return ret;
}

bool S_canonical(Cxt *cxt)
{
    return !(cxt->optype & ST_CLONE) &&
           (cxt->canonical == 1 || (cxt->canonical < 0 && (cxt->canonical = S_setting("Storable::canonical"))));
}

int S_store_hash(Cxt *cxt, HV *hv)
{
    const bool restricted = SvREADONLY(hv) != 0;
    const bool flagged = restricted || HvHASKFLAGS(hv);
    if (flagged) {
        TRY(S_putc(cxt, SX_FLAG_HASH));
        TRY(S_putc(cxt, restricted ? SHV_RESTRICTED : 0));
    } else {
        TRY(S_putc(cxt, SX_HASH));
    }
    const IV len = HvTOTALKEYS(hv);
    if (len > I32_MAX)
        S_croak(cxt, "Hash of %ld keys is too large to store", (long)len);
    TRY(S_putlen(cxt, (I32)len));

    const bool canonical = S_canonical(cxt);
    if (SvMAGICAL(hv))
        S_before_code(cxt);
    else if (!canonical && cxt->once_ok)
        return S_store_hash_walk(cxt, hv, len, restricted, flagged);

    // The caller's iteration is saved; an entry it has deleted under its
    // feet is not freed by the restart.
    const I32 riter = HvRITER_get(hv);
    HE *eiter = HvEITER_get(hv);
    const bool lazydel = eiter && HvLAZYDEL(hv);
    if (lazydel)
        HvLAZYDEL_off(hv);
    Tarq_hv_iterinit(hv);
    int ret = 0;

    if (canonical) {
        AV *av = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
        if (len)
            Tarq_av_extend(av, (SSize_t)len - 1);
        for (IV i = 0; i < len; i++) {
            HE *he = Tarq_hv_iternext_flags(hv, HV_ITER_PLACEHOLDERS);
            if (!he)
                S_croak(cxt, "Hash %p inconsistent - expected %d keys, %dth is NULL", (void *)hv, (int)len,
                        (int)i);
            Tarq_av_store(av, (SSize_t)i, SvREFCNT_inc(Tarq_hv_iterkeysv(he)));
        }
        Tarq_sortsv(AvARRAY(av), (size_t)len, S_sortcmp);
        for (IV i = 0; i < len; i++) {
            SV *key = AvARRAY(av)[i];
            HE *he = (HE *)Tarq_hv_common(hv, key, nullptr, 0, 0, 0, nullptr, 0);
            int kflags = 0;
            SV *val;
            if (!he) {
                val = &TQ_sv_undef;
                kflags = SHV_K_PLACEHOLDER;
            } else {
                val = HeVAL(he);
                if (!val) {
                    ret = 1;
                    break;
                }
                if (val == &TQ_sv_placeholder) {
                    val = &TQ_sv_undef;
                    kflags = SHV_K_PLACEHOLDER;
                }
            }
            if ((ret = S_store(cxt, val)))
                break;
            if (restricted && SvREADONLY(val))
                kflags |= SHV_K_LOCKED;
            STRLEN klen;
            const char *kp = SvPV(key, klen);
            char *down = nullptr;
            if (SvUTF8(key)) {
                bool is_utf8 = true;
                STRLEN dlen = klen;
                U8 *d = Tarq_bytes_from_utf8((const U8 *)kp, &dlen, &is_utf8);
                if (!is_utf8) {
                    kflags |= SHV_K_WASUTF8;
                    if ((const char *)d != kp)
                        down = (char *)d;
                    kp = (const char *)d;
                    klen = dlen;
                } else {
                    kflags |= SHV_K_UTF8;
                }
            }
            ret = S_store_key(cxt, flagged, kflags, kp, klen);
            if (down)
                Safefree(down);
            if (ret)
                break;
        }
    } else {
        for (IV i = 0; i < len; i++) {
            HE *he = Tarq_hv_iternext_flags(hv, HV_ITER_PLACEHOLDERS);
            if ((ret = S_store_entry(cxt, hv, he, restricted, flagged)))
                break;
        }
    }
    S_restore_iter(hv, riter, eiter, lazydel);
    return ret;
}

int S_store_tied(Cxt *cxt, SV *sv)
{
    const svtype t = SvTYPE(sv);
    int mtype = 'P';
    const char *what;
    if (t == SVt_PVHV) {
        TRY(S_putc(cxt, SX_TIED_HASH));
        what = "hash";
    } else if (t == SVt_PVAV) {
        TRY(S_putc(cxt, SX_TIED_ARRAY));
        what = "array";
    } else {
        TRY(S_putc(cxt, SX_TIED_SCALAR));
        mtype = 'q';
        what = "scalar";
    }
    MAGIC *mg = Tarq_mg_find(sv, mtype);
    if (!mg)
        S_croak(cxt, "No magic '%c' found while storing tied %s", mtype, what);
    if (mg->mg_obj)
        return S_store(cxt, mg->mg_obj);
    SV *u = Tarq_sv_2mortal(Tarq_newSV(0));
    return S_store(cxt, u);
}

int S_store_tied_item(Cxt *cxt, SV *sv)
{
    MAGIC *mg = Tarq_mg_find(sv, 'p');
    if (!mg)
        S_croak(cxt, "No magic 'p' found while storing reference to tied item");
    SV *obj = mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newSV(0));
    if (mg->mg_ptr) {
        TRY(S_putc(cxt, SX_TIED_KEY));
        TRY(S_store(cxt, obj));
        return S_store(cxt, (SV *)mg->mg_ptr);
    }
    TRY(S_putc(cxt, SX_TIED_IDX));
    TRY(S_store(cxt, obj));
    return S_putlen(cxt, mg->mg_len);
}

int S_store_other(Cxt *cxt, SV *sv)
{
    if (cxt->forgive_me == 0 || (cxt->forgive_me < 0 && !(cxt->forgive_me = S_setting("Storable::forgive_me"))))
        S_croak(cxt, "Can't store %s items", Tarq_sv_reftype(sv, 0));
    S_before_code(cxt);
    Tarq_warn("Can't store item %s(0x%lx)", Tarq_sv_reftype(sv, 0), (unsigned long)PTR2UV(sv));
    char buf[80];
    const int n = snprintf(buf, sizeof buf, "You lost %s(0x%lx)", Tarq_sv_reftype(sv, 0), (unsigned long)PTR2UV(sv));
    return S_putstr(cxt, SX_SCALAR, SX_LSCALAR, buf, (STRLEN)(n < (int)sizeof buf ? n : (int)sizeof buf - 1));
}

int S_store_code(Cxt *cxt, CV *cv)
{
    if (cxt->deparse == 0 || (cxt->deparse < 0 && !(cxt->deparse = S_setting("Storable::Deparse"))))
        return S_store_other(cxt, (SV *)cv);
    S_before_code(cxt);
    Tarq_load_module(TARQ_LOADMOD_NOIMPORT, Tarq_newSVpvn("Optrix::Deparse", 15), Tarq_newSVnv(0.61));
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn("Optrix::Deparse", 15)));
    PUTBACK;
    I32 count = Tarq_call_method("new", G_SCALAR);
    SPAGAIN;
    if (count != 1)
        S_croak(cxt, "Unexpected return value from Optrix::Deparse::new\n");
    SV *bdeparse = POPs;
    PUSHMARK(sp);
    XPUSHs(bdeparse);
    XPUSHs(Tarq_sv_2mortal(Tarq_newRV((SV *)cv)));
    PUTBACK;
    count = Tarq_call_method("coderef2text", G_SCALAR);
    SPAGAIN;
    if (count != 1)
        S_croak(cxt, "Unexpected return value from Optrix::Deparse::coderef2text\n");
    SV *text = POPs;
    PUTBACK;
    STRLEN len;
    const char *reallen_p = SvPV(text, len);
    const size_t zero = strnlen(reallen_p, len);
    if (len == 0 || (zero > 0 && reallen_p[zero - 1] == ';'))
        S_croak(cxt, "The result of Optrix::Deparse::coderef2text was empty - maybe you're trying to serialize an "
                     "XS function?\n");
    int ret = S_putc(cxt, SX_CODE);
    if (!ret) {
        cxt->tagnum++;
        ret = S_putstr(cxt, SX_SCALAR, SX_LSCALAR, reallen_p, len);
    }
    FREETMPS;
    LEAVE;
    return ret;
}

// Writes a class name or index after a bless marker.
int S_store_class(Cxt *cxt, HV *pkg)
{
    const char *name = HvNAME_get(pkg);
    const I32 len = (I32)HvNAMELEN_get(pkg);
    I32 classnum;
    if (S_known_class(cxt, name, len, &classnum)) {
        TRY(S_putc(cxt, SX_IX_BLESS));
        if (classnum <= (I32)LG_BLESS)
            return S_putc(cxt, classnum);
        TRY(S_putc(cxt, 0x80));
        return S_putlen(cxt, classnum);
    }
    TRY(S_putc(cxt, SX_BLESS));
    if (len <= (I32)LG_BLESS) {
        TRY(S_putc(cxt, len));
    } else {
        TRY(S_putc(cxt, 0x80));
        TRY(S_putlen(cxt, len));
    }
    return S_putbytes(cxt, name, (size_t)len);
}

int S_store_kind(Cxt *cxt, SV *sv, int kind);

int S_store_hook(Cxt *cxt, SV *sv, int kind, HV *pkg, SV *hook)
{
    int obj_type, eflags = 0, mtype = 0;
    const char *what = "scalar";
    switch (kind) {
    case svis_SCALAR:
        obj_type = SHT_SCALAR;
        break;
    case svis_ARRAY:
        obj_type = SHT_ARRAY;
        break;
    case svis_HASH:
        obj_type = SHT_HASH;
        break;
    case svis_TIED:
        obj_type = SHT_EXTRA;
        switch (SvTYPE(sv)) {
        case SVt_PVHV:
            eflags = SHT_THASH;
            mtype = 'P';
            what = "hash";
            break;
        case SVt_PVAV:
            eflags = SHT_TARRAY;
            mtype = 'P';
            what = "array";
            break;
        default:
            eflags = SHT_TSCALAR;
            mtype = 'q';
            break;
        }
        break;
    default:
        S_croak(cxt, "Unexpected object type (%d) in store_hook()", kind);
    }
    const char *classname = HvNAME_get(pkg);
    const I32 len = (I32)HvNAMELEN_get(pkg);
    const int cloning = (cxt->optype & ST_CLONE) ? 1 : 0;

    SV *ref = Tarq_newRV(sv);
    S_before_code(cxt);
    AV *av = S_array_call(ref, hook, cloning);
    SvREFCNT_dec(ref);
    Tarq_sv_2mortal((SV *)av);
    const SSize_t count = Tarq_av_len(av) + 1;

    if (count == 0) {
        if (Tarq_hv_fetch(cxt->hclass, classname, len, 0))
            S_croak(cxt, "Too late to ignore hooks for %s class \"%s\"", cloning ? "cloning" : "storing",
                    classname);
        S_pkg_hide(cxt->hook, pkg);
        TRY(S_store_class(cxt, pkg));
        return S_store_kind(cxt, sv, kind);
    }

    STRLEN frozen_len;
    const char *frozen = SvPV(AvARRAY(av)[0], frozen_len);
    if (frozen_len > (STRLEN)I32_MAX)
        S_croak(cxt, "String of %lu bytes is too long to store", (unsigned long)frozen_len);

    GV *attach = Tarq_gv_fetchmethod_autoload(pkg, "STORABLE_attach", 0);
    if (attach && isGV_with_GP(attach) && count > 1)
        S_croak(cxt, "Freeze cannot return references if %s class is using STORABLE_attach", classname);

    // The listed values: their tags, each written first when new.
    SV *tagsv = Tarq_sv_2mortal(Tarq_newSV((STRLEN)count * sizeof(I32)));
    I32 *tags = (I32 *)SvPVX(tagsv);
    bool recursed = false;
    for (SSize_t i = 1; i < count; i++) {
        SV *rsv = AvARRAY(av)[i];
        if (!SvROK(rsv))
            S_croak(cxt, "Item #%d returned by STORABLE_freeze for %s is not a reference", (int)i, classname);
        SV *xsv = SvRV(rsv);
        void *fake_tag = Tarq_ptr_table_fetch(cxt->pseen, xsv);
        if (!fake_tag) {
            if (!recursed) {
                TRY(S_putc(cxt, SX_HOOK));
                TRY(S_putc(cxt, SHF_NEED_RECURSE | obj_type));
                if (obj_type == SHT_EXTRA)
                    TRY(S_putc(cxt, eflags));
                recursed = true;
            } else {
                TRY(S_putc(cxt, SHF_NEED_RECURSE | obj_type));
            }
            TRY(S_store(cxt, xsv));
            fake_tag = Tarq_ptr_table_fetch(cxt->pseen, xsv);
            if (!fake_tag)
                S_croak(cxt, "Could not serialize item #%d from hook in %s", (int)i, classname);
            Tarq_av_push(cxt->hook_seen, SvREFCNT_inc(xsv));
        }
        tags[i] = (I32)(PTR2IV(fake_tag) - 1);
    }

    I32 classnum;
    const bool known = S_known_class(cxt, classname, len, &classnum);
    int flags = obj_type;
    if (known) {
        flags |= SHF_IDX_CLASSNAME;
        if (classnum > (I32)LG_SCALAR)
            flags |= SHF_LARGE_CLASSLEN;
    } else if (len > (I32)LG_SCALAR) {
        flags |= SHF_LARGE_CLASSLEN;
    }
    if (frozen_len > LG_SCALAR)
        flags |= SHF_LARGE_STRLEN;
    if (count > 1)
        flags |= SHF_HAS_LIST;
    if (count > (SSize_t)LG_SCALAR + 1)
        flags |= SHF_LARGE_LISTLEN;

    if (!recursed) {
        TRY(S_putc(cxt, SX_HOOK));
        TRY(S_putc(cxt, flags));
        if (obj_type == SHT_EXTRA)
            TRY(S_putc(cxt, eflags));
    } else {
        TRY(S_putc(cxt, flags));
    }
    if (known) {
        if (flags & SHF_LARGE_CLASSLEN)
            TRY(S_putlen(cxt, classnum));
        else
            TRY(S_putc(cxt, classnum));
    } else {
        if (flags & SHF_LARGE_CLASSLEN)
            TRY(S_putlen(cxt, len));
        else
            TRY(S_putc(cxt, len));
        TRY(S_putbytes(cxt, classname, (size_t)len));
    }
    if (flags & SHF_LARGE_STRLEN)
        TRY(S_putlen(cxt, (I32)frozen_len));
    else
        TRY(S_putc(cxt, (int)frozen_len));
    if (frozen_len)
        TRY(S_putbytes(cxt, frozen, frozen_len));
    if (flags & SHF_HAS_LIST) {
        if (flags & SHF_LARGE_LISTLEN)
            TRY(S_putlen(cxt, (I32)(count - 1)));
        else
            TRY(S_putc(cxt, (int)(count - 1)));
        for (SSize_t i = 1; i < count; i++)
            TRY(S_puttag(cxt, tags[i]));
    }
    if (obj_type == SHT_EXTRA) {
        MAGIC *mg = Tarq_mg_find(sv, mtype);
        if (!mg)
            S_croak(cxt, "No magic '%c' found while storing ref to tied %s with hook", mtype, what);
        SV *obj = mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newSV(0));
        return S_store(cxt, obj);
    }
    return 0;
}

int S_store_kind(Cxt *cxt, SV *sv, int kind)
{
    switch (kind) {
    case svis_REF:
        return S_store_ref(cxt, sv);
    case svis_SCALAR:
        return S_store_scalar(cxt, sv);
    case svis_ARRAY:
        return S_store_array(cxt, (AV *)sv);
    case svis_HASH:
        return S_store_hash(cxt, (HV *)sv);
    case svis_TIED:
        return S_store_tied(cxt, sv);
    case svis_TIED_ITEM:
        return S_store_tied_item(cxt, sv);
    case svis_CODE:
        return S_store_code(cxt, (CV *)sv);
    default:
        return S_store_other(cxt, sv);
    }
}

int S_store_blessed(Cxt *cxt, SV *sv, int kind, HV *pkg)
{
    SV *hook = S_pkg_can(cxt->hook, pkg, "STORABLE_freeze");
    if (hook)
        return S_store_hook(cxt, sv, kind, pkg, hook);
    TRY(S_store_class(cxt, pkg));
    return S_store_kind(cxt, sv, kind);
}

int S_store(Cxt *cxt, SV *sv)
{
    if (S_too_deep(cxt))
        S_croak(cxt, "Max. recursion depth with nested structures exceeded");
    int kind;
    if (cxt->once_ok && S_met_once(sv)) {
        S_once_add(cxt, sv, ++cxt->tagnum);
        kind = S_sv_type(sv);
        if (SvOBJECT(sv))
            return S_store_blessed(cxt, sv, kind, SvSTASH(sv));
        return S_store_kind(cxt, sv, kind);
    }
    // One walk of the seen table: the slot of a value met for the first
    // time is made here and given its tag below.
    void **const seen = Tarq_ptr_table_slot(cxt->pseen, sv);
    void *const svh = *seen;
    if (svh) {
        if (sv != &TQ_sv_undef) {
            TRY(S_putc(cxt, SX_OBJECT));
            return S_puttag(cxt, (I32)(PTR2IV(svh) - 1));
        }
        cxt->tagnum++;
        kind = svis_SCALAR;
    } else {
        cxt->tagnum++;
        *seen = INT2PTR(void *, cxt->tagnum + 1);
        kind = S_sv_type(sv);
    }
    if (SvOBJECT(sv))
        return S_store_blessed(cxt, sv, kind, SvSTASH(sv));
    return S_store_kind(cxt, sv, kind);
}

int S_magic_write(Cxt *cxt)
{
    unsigned char hdr[MAGICLEN + 2 + 1 + sizeof(IV) + 4];
    size_t n = 0;
    if (cxt->fio) {
        memcpy(hdr, magicstr, MAGICLEN);
        n = MAGICLEN;
    }
    hdr[n++] = (unsigned char)((BIN_MAJOR << 1) | (cxt->netorder ? 1 : 0));
    hdr[n++] = BIN_WRITE_MINOR;
    if (!cxt->netorder) {
        hdr[n++] = (unsigned char)(sizeof(IV));
        memcpy(hdr + n, byteorder, sizeof(IV));
        n += sizeof(IV);
        hdr[n++] = (unsigned char)sizeof(int);
        hdr[n++] = (unsigned char)sizeof(long);
        hdr[n++] = (unsigned char)sizeof(char *);
        hdr[n++] = (unsigned char)sizeof(NV);
    }
    return S_putbytes(cxt, hdr, n);
}

void S_init_store_context(Cxt *cxt, TarqIO *f, int optype, int network)
{
    cxt->entry = 1;
    cxt->optype = optype;
    cxt->netorder = network;
    cxt->fio = f;
    cxt->tagnum = -1;
    cxt->once_n = 0;
    cxt->once_tag = 0;
    cxt->once_ok = true;
    cxt->walks = nullptr;
    cxt->classnum = -1;
    cxt->forgive_me = -1;
    cxt->deparse = -1;
    cxt->canonical = -1;
    cxt->eval = nullptr;
    if (cxt->pseen_spare) {
        cxt->pseen = cxt->pseen_spare;
        cxt->pseen_spare = nullptr;
    } else {
        cxt->pseen = Tarq_ptr_table_new();
    }
    cxt->hseen = nullptr;
    cxt->hclass = Tarq_newHV();
    Tarq_hv_ksplit(cxt->hclass, HCLASS_BUCKETS);
    cxt->hook = Tarq_newHV();
    cxt->hook_seen = Tarq_newAV();
}

// The image of a memory store as a new string.  A large one takes the
// buffer itself (trimmed to its size) instead of a copy; the next store
// makes a buffer of this size at once.
SV *S_image(Cxt *cxt)
{
    MemBuf &m = cxt->membuf;
    const size_t used = (size_t)(m.ptr - m.base);
    if (used < MGIVE)
        return Tarq_newSVpvn(m.base, (STRLEN)used);
    SV *sv = Tarq_newSV(0);
    Tarq_sv_usepvn_flags(sv, m.base, (STRLEN)used, 0);
    cxt->mnext = (used + MGROW) & ~(MGROW - 1);
    m.base = m.ptr = m.end = nullptr;
    m.size = 0;
    return sv;
}

// One store: 1 on success, 0 on failure.  With no stream the image goes
// into the context's buffer and, when res is given, into a new string.
int S_do_store(TarqIO *f, SV *sv, int optype, int network, SV **res)
{
    Cxt *cxt = S_enter((const char *)__builtin_frame_address(0));
    ENTER;
    Tarq_save_destructor_x(S_unwound, cxt);
    if (!SvROK(sv))
        S_croak(cxt, "Not a reference");
    sv = SvRV(sv);
    if (!f) {
        if (!cxt->membuf.base) {
            const size_t size = cxt->mnext > MGROW ? cxt->mnext : MGROW;
            Newx(cxt->membuf.base, size, char);
            cxt->membuf.size = size;
        }
        cxt->membuf.ptr = cxt->membuf.base;
        cxt->membuf.end = cxt->membuf.base + cxt->membuf.size;
    }
    S_init_store_context(cxt, f, optype | ST_STORE, network);
    int status = S_magic_write(cxt);
    if (!status) {
        status = S_store(cxt, sv);
        if (!f && res && !status)
            *res = S_image(cxt);
    }
    S_clean_store_context(cxt);
    LEAVE;
    if (cxt->prev && !(cxt->optype & ST_CLONE))
        S_free_context(cxt);
    return status == 0;
}

// ---------------------------------------------------------------- input

inline int S_getc(Cxt *cxt)
{
    if (cxt->fio)
        return TarqIO_getc(cxt->fio);
    if (cxt->membuf.ptr < cxt->membuf.end)
        return (unsigned char)*cxt->membuf.ptr++;
    return -1;
}

inline bool S_read(Cxt *cxt, void *p, size_t n)
{
    if (cxt->fio)
        return Tarq_TarqIO_read(cxt->fio, p, n) == (SSize_t)n;
    if ((size_t)(cxt->membuf.end - cxt->membuf.ptr) < n)
        return false;
    memcpy(p, cxt->membuf.ptr, n);
    cxt->membuf.ptr += n;
    return true;
}

// Reading a length-prefixed item into a buffer that grows as the bytes
// arrive: a length in a damaged image claims no more memory than the
// input holds.  A memory image's rest is known (callers test it first); a
// stream's is not, so from a stream the buffer grows a step at a time.
constexpr size_t READ_STEP = 1 << 16;

// The first size of the buffer for an item of n bytes.
inline STRLEN S_first_size(const Cxt *cxt, size_t n)
{
    return (STRLEN)(cxt->fio && n > READ_STEP ? READ_STEP : n);
}

// Reads n bytes into sv's string buffer, growing it on the way; false
// when the input ends first.  May move the buffer.
bool S_read_grown(Cxt *cxt, SV *sv, size_t n)
{
    for (size_t got = 0; got < n;) {
        const size_t step = n - got > READ_STEP ? READ_STEP : n - got;
        if (SvLEN(sv) < got + step + 1)
            Tarq_sv_grow(sv, got + step + 1);
        if (!S_read(cxt, SvPVX(sv) + got, step))
            return false;
        got += step;
    }
    return true;
}

// A 4-byte length in the image's order; false at the end of the input.
inline bool S_rlen(Cxt *cxt, I32 *len)
{
    U32 x;
    if (!S_read(cxt, &x, 4))
        return false;
    if (cxt->netorder && !NATIVE_BIG)
        x = S_swap32(x);
    *len = (I32)x;
    return true;
}

// A length that must not be negative: a negative one is a damaged image.
inline bool S_rsize(Cxt *cxt, I32 *len)
{
    return S_rlen(cxt, len) && *len >= 0;
}

inline bool S_rtag(Cxt *cxt, I32 *tag)
{
    U32 x;
    if (!S_read(cxt, &x, 4))
        return false;
    if (!NATIVE_BIG)
        x = S_swap32(x);
    *tag = (I32)x;
    return true;
}

// The key buffer, at least n + 1 bytes.
char *S_keybuf(Cxt *cxt, size_t n)
{
    if (n >= cxt->ksiz) {
        Renew(cxt->keybuf, n + 1, char);
        cxt->ksiz = n + 1;
    }
    return cxt->keybuf;
}

bool S_readkey(Cxt *cxt, I32 n);

// The n bytes of a key: in place in a memory image, else read into the
// key buffer.  NULL when the input ends first.
const char *S_key(Cxt *cxt, I32 n)
{
    if (n < 0)
        return nullptr;
    if (!cxt->fio) {
        if ((size_t)(cxt->membuf.end - cxt->membuf.ptr) < (size_t)n)
            return nullptr;
        const char *k = cxt->membuf.ptr;
        cxt->membuf.ptr += n;
        return k;
    }
    return S_readkey(cxt, n) ? cxt->keybuf : nullptr;
}

// The shared key value of the n bytes at k.  The hashes of an image are
// mostly records with the same few keys: a small cache by length and end
// bytes finds them, and a store with a shared key value takes its key
// record (and hash) without hashing the bytes or searching the key table.
SV *S_shared_key(Cxt *cxt, const char *k, I32 n)
{
    const unsigned idx = ((unsigned)n * 7u + (n ? (unsigned char)k[0] * 3u + (unsigned char)k[n - 1] : 0u)) &
                         (KEYCACHE - 1);
    SV *c = cxt->keys[idx];
    if (c && SvCUR(c) == (STRLEN)n && memcmp(SvPVX(c), k, (size_t)n) == 0)
        return c;
    cxt->keys[idx] = Tarq_newSVpvn_share(k, n, 0);
    if (c)
        SvREFCNT_dec(c);
    return cxt->keys[idx];
}

// Stores val under the n key bytes at k (no key flags) into a new hash of
// count keys.  False when the store fails.
inline bool S_hash_store(Cxt *cxt, HV *hv, I32 count, const char *k, I32 n, SV *val)
{
    if (count <= KEYCACHE_HASH)
        return Tarq_hv_common(hv, S_shared_key(cxt, k, n), nullptr, 0, 0, HV_FETCH_ISSTORE, val, 0) != nullptr;
    return Tarq_hv_common_key_len(hv, k, n, HV_FETCH_ISSTORE, val, 0) != nullptr;
}

// Reads n key bytes into the key buffer (zero-terminated).
bool S_readkey(Cxt *cxt, I32 n)
{
    if (n < 0 || (!cxt->fio && (size_t)(cxt->membuf.end - cxt->membuf.ptr) < (size_t)n))
        return false;
    for (size_t got = 0; got < (size_t)n;) {
        const size_t step = (size_t)n - got > READ_STEP ? READ_STEP : (size_t)n - got;
        char *kb = S_keybuf(cxt, got + step);
        if (!S_read(cxt, kb + got, step))
            return false;
        got += step;
    }
    S_keybuf(cxt, (size_t)n)[n] = '\0';
    return true;
}

SV *S_retrieve(Cxt *cxt, const char *cname);

void S_seen_grow(Cxt *cxt)
{
    const size_t cap = cxt->aseen_cap ? cxt->aseen_cap * 2 : 1024;
    Renew(cxt->aseen, cap, SV *);
    cxt->aseen_cap = cap;
}

// The value of tag, or NULL when it has none (yet) or it is the immortal
// undef.
inline SV *S_seen_fetch(const Cxt *cxt, IV tag)
{
    if (tag < 0 || tag >= cxt->aseen_n)
        return nullptr;
    SV *sv = cxt->aseen[tag];
    return sv == &TQ_sv_undef ? nullptr : sv;
}

// Puts sv (counted) in place of the value of an earlier tag.
void S_seen_replace(Cxt *cxt, IV tag, SV *sv)
{
    SV *old = cxt->aseen[tag];
    cxt->aseen[tag] = sv;
    if (!SvIMMORTAL(old))
        SvREFCNT_dec(old);
}

// Registers sv under the next tag and blesses it into cname.
void S_bless(SV *sv, const char *cname)
{
    SV *ref = Tarq_newRV(sv);
    Tarq_sv_bless(ref, Tarq_gv_stashpv(cname, GV_ADD));
    SvREFCNT_dec(ref);
}

inline bool S_seen(Cxt *cxt, SV *sv, const char *cname)
{
    if (TQ_UNLIKELY((size_t)cxt->aseen_n == cxt->aseen_cap))
        S_seen_grow(cxt);
    const bool immortal = SvIMMORTAL(sv);
    cxt->aseen[cxt->aseen_n++] = immortal ? sv : SvREFCNT_inc(sv);
    cxt->tagnum++;
    if (TQ_UNLIKELY(cname != nullptr) && !immortal)
        S_bless(sv, cname);
    return true;
}

#define SEEN(sv, cname)                   \
    do {                                  \
        if (!S_seen(cxt, (sv), (cname)))  \
            return nullptr;               \
    } while (0)

// Strings made from tainted input are tainted under taint checks.  (The
// interpreter's per-statement taint flag is not consulted: the image is
// not read through the core's readers, which are what set it.)
inline void S_taint(Cxt *cxt, SV *sv)
{
    if (cxt->s_tainted && TQ_tainting)
        Tarq_sv_taint(sv);
}

SV *S_retrieve_other(Cxt *cxt, const char *cname)
{
    (void)cname;
    const char *what = cxt->fio ? "file" : "string";
    if (cxt->ver_major != BIN_MAJOR && cxt->ver_minor != BIN_MINOR)
        S_croak(cxt, "Corrupted storable %s (binary v%d.%d), current is v%d.%d", what, cxt->ver_major,
                cxt->ver_minor, BIN_MAJOR, BIN_MINOR);
    S_croak(cxt, "Corrupted storable %s (binary v%d.%d)", what, cxt->ver_major, cxt->ver_minor);
}

// A new value registered and blessed; the caller gets one count, the
// table holds another.
inline SV *S_new_seen(Cxt *cxt, SV *sv, const char *cname)
{
    if (!S_seen(cxt, sv, cname)) {
        SvREFCNT_dec(sv);
        return nullptr;
    }
    return sv;
}

// A string of len bytes from the input, registered and blessed.
SV *S_get_string(Cxt *cxt, I32 len, const char *cname, bool utf8)
{
    SV *sv;
    if (!cxt->fio) {
        // From memory: the string is made from the bytes in place.
        if ((size_t)(cxt->membuf.end - cxt->membuf.ptr) < (size_t)len)
            return nullptr;
        sv = Tarq_newSVpvn(cxt->membuf.ptr, (STRLEN)len);
        cxt->membuf.ptr += len;
        if (utf8)
            SvUTF8_on(sv);
        S_taint(cxt, sv);
        return S_new_seen(cxt, sv, cname);
    }
    sv = Tarq_newSV(S_first_size(cxt, (size_t)len));
    if (!S_seen(cxt, sv, cname)) {
        SvREFCNT_dec(sv);
        return nullptr;
    }
    if (len == 0) {
        Tarq_sv_setpvn(sv, "", 0);
    } else {
        if (!S_read_grown(cxt, sv, (size_t)len)) {
            SvREFCNT_dec(sv);  // the table's count frees it later
            return nullptr;
        }
        SvCUR_set(sv, (STRLEN)len);
        SvPVX(sv)[len] = '\0';
    }
    SvPOK_only(sv);
    if (utf8)
        SvUTF8_on(sv);
    S_taint(cxt, sv);
    return sv;
}

// A length in the byte form, or the 4-byte form when large; false at the
// end of the input or for a negative length.
inline bool S_rlen_form(Cxt *cxt, bool large, I32 *len)
{
    if (large)
        return S_rsize(cxt, len);
    return (*len = S_getc(cxt)) >= 0;
}

SV *S_read_string(Cxt *cxt, const char *cname, bool large, bool utf8)
{
    I32 len;
    if (!S_rlen_form(cxt, large, &len))
        return nullptr;
    return S_get_string(cxt, len, cname, utf8);
}

SV *S_retrieve_lscalar(Cxt *cxt, const char *cname)
{
    return S_read_string(cxt, cname, true, false);
}

SV *S_retrieve_scalar(Cxt *cxt, const char *cname)
{
    return S_read_string(cxt, cname, false, false);
}

SV *S_retrieve_utf8str(Cxt *cxt, const char *cname)
{
    return S_read_string(cxt, cname, false, true);
}

SV *S_retrieve_lutf8str(Cxt *cxt, const char *cname)
{
    return S_read_string(cxt, cname, true, true);
}

SV *S_retrieve_integer(Cxt *cxt, const char *cname)
{
    IV iv;
    if (!S_read(cxt, &iv, sizeof iv))
        return nullptr;
    return S_new_seen(cxt, Tarq_newSViv(iv), cname);
}

SV *S_retrieve_netint(Cxt *cxt, const char *cname)
{
    I32 v;
    if (!S_rtag(cxt, &v))
        return nullptr;
    return S_new_seen(cxt, Tarq_newSViv(v), cname);
}

SV *S_retrieve_double(Cxt *cxt, const char *cname)
{
    NV nv;
    if (!S_read(cxt, &nv, sizeof nv))
        return nullptr;
    return S_new_seen(cxt, Tarq_newSVnv(nv), cname);
}

SV *S_retrieve_byte(Cxt *cxt, const char *cname)
{
    const int c = S_getc(cxt);
    if (c < 0)
        return nullptr;
    return S_new_seen(cxt, Tarq_newSViv((IV)c - 128), cname);
}

SV *S_retrieve_undef(Cxt *cxt, const char *cname)
{
    return S_new_seen(cxt, Tarq_newSV(0), cname);
}

SV *S_retrieve_immortal(Cxt *cxt, SV *sv, const char *cname)
{
    if (sv == &TQ_sv_undef && cxt->where_is_undef == -1)
        cxt->where_is_undef = cxt->tagnum;
    SEEN(sv, cname);
    return sv;
}

SV *S_retrieve_sv_undef(Cxt *cxt, const char *cname)
{
    return S_retrieve_immortal(cxt, &TQ_sv_undef, cname);
}

SV *S_retrieve_sv_yes(Cxt *cxt, const char *cname)
{
    return S_retrieve_immortal(cxt, &TQ_sv_yes, cname);
}

SV *S_retrieve_sv_no(Cxt *cxt, const char *cname)
{
    return S_retrieve_immortal(cxt, &TQ_sv_no, cname);
}

SV *S_retrieve_ref(Cxt *cxt, const char *cname)
{
    SV *rv = S_new_seen(cxt, Tarq_newSV(0), cname);
    if (!rv)
        return nullptr;
    SV *sv = S_retrieve(cxt, nullptr);
    if (!sv) {
        SvREFCNT_dec(rv);
        return nullptr;
    }
    if (SvTYPE(rv) < SVt_IV)
        Tarq_sv_upgrade(rv, SVt_IV);
    SvRV_set(rv, sv);
    SvROK_on(rv);
    return rv;
}

SV *S_weaken(SV *rv)
{
    if (rv)
        Tarq_sv_rvweaken(rv);
    return rv;
}

SV *S_retrieve_weakref(Cxt *cxt, const char *cname)
{
    return S_weaken(S_retrieve_ref(cxt, cname));
}

SV *S_retrieve_overloaded(Cxt *cxt, const char *cname)
{
    SV *rv = S_retrieve_ref(cxt, cname);
    if (!rv)
        return nullptr;
    SV *sv = SvRV(rv);
    HV *stash = SvOBJECT(sv) ? SvSTASH(sv) : nullptr;
    if (!stash)
        S_croak(cxt, "Cannot restore overloading on %s(0x%lx) (package <unknown>)", Tarq_sv_reftype(sv, 0),
                (unsigned long)PTR2UV(sv));
    if (!S_overloaded(stash)) {
        cxt->lent = 1;
        const char *package = HvNAME_get(stash);
        S_before_code(cxt);
        Tarq_load_module(TARQ_LOADMOD_NOIMPORT, Tarq_newSVpvn(package, (STRLEN)HvNAMELEN_get(stash)), nullptr);
        if (!S_overloaded(stash))
            S_croak(cxt, "Cannot restore overloading on %s(0x%lx) (package %s) (even after a \"require %s;\")",
                    Tarq_sv_reftype(sv, 0), (unsigned long)PTR2UV(sv), package, package);
    }
    SvFLAGS(sv) |= SVf_OVERLOAD;
    return rv;
}

SV *S_retrieve_weakoverloaded(Cxt *cxt, const char *cname)
{
    return S_weaken(S_retrieve_overloaded(cxt, cname));
}

// Attaches tie magic with obj to tv and drops the reader's count of obj.
void S_tie(SV *tv, SV *obj, int how)
{
    Tarq_sv_magic(tv, obj, how, nullptr, 0);
    SvREFCNT_dec(obj);
}

// A tied array, hash or scalar: the variable (made of its final kind
// before it is blessed), then the tie object.
SV *S_retrieve_tied(Cxt *cxt, const char *cname, SV *tv, int how)
{
    tv = S_new_seen(cxt, tv, cname);
    if (!tv)
        return nullptr;
    SV *obj = S_retrieve(cxt, nullptr);
    if (!obj) {
        SvREFCNT_dec(tv);
        return nullptr;
    }
    if (how == 'q' && SvTYPE(obj) == SVt_NULL) {
        Tarq_sv_magic(tv, nullptr, 'q', nullptr, 0);
        SvREFCNT_dec(obj);
    } else {
        S_tie(tv, obj, how);
    }
    return tv;
}

SV *S_retrieve_tied_array(Cxt *cxt, const char *cname)
{
    AV *av = Tarq_newAV();
    AvREAL_off(av);
    return S_retrieve_tied(cxt, cname, (SV *)av, 'P');
}

SV *S_retrieve_tied_hash(Cxt *cxt, const char *cname)
{
    return S_retrieve_tied(cxt, cname, (SV *)Tarq_newHV(), 'P');
}

SV *S_retrieve_tied_scalar(Cxt *cxt, const char *cname)
{
    return S_retrieve_tied(cxt, cname, Tarq_newSV_type(SVt_PVMG), 'q');
}

SV *S_retrieve_tied_key(Cxt *cxt, const char *cname)
{
    SV *tv = S_new_seen(cxt, Tarq_newSV_type(SVt_PVMG), cname);
    if (!tv)
        return nullptr;
    SV *sv = S_retrieve(cxt, nullptr);
    if (!sv) {
        SvREFCNT_dec(tv);
        return nullptr;
    }
    SV *key = S_retrieve(cxt, nullptr);
    if (!key) {
        SvREFCNT_dec(sv);
        SvREFCNT_dec(tv);
        return nullptr;
    }
    Tarq_sv_magic(tv, sv, 'p', (char *)key, HEf_SVKEY);
    SvREFCNT_dec(key);
    SvREFCNT_dec(sv);
    return tv;
}

SV *S_retrieve_tied_idx(Cxt *cxt, const char *cname)
{
    SV *tv = S_new_seen(cxt, Tarq_newSV_type(SVt_PVMG), cname);
    if (!tv)
        return nullptr;
    SV *sv = S_retrieve(cxt, nullptr);
    if (!sv) {
        SvREFCNT_dec(tv);
        return nullptr;
    }
    I32 idx;
    if (!S_rsize(cxt, &idx)) {
        SvREFCNT_dec(sv);
        SvREFCNT_dec(tv);
        return nullptr;
    }
    Tarq_sv_magic(tv, sv, 'p', nullptr, idx);
    SvREFCNT_dec(sv);
    return tv;
}

// Reads a container's count, then registers and blesses the new container
// c.  NULL when the input ends, for a negative count, and when a memory
// image has fewer than per_item bytes left for each counted item: a
// damaged count is refused before the container grows for it.
// How many items to make room for in a container the image says holds
// len: a memory image has been checked to hold that many; from a stream
// the container grows as the items arrive (a damaged count would
// otherwise allocate its size at once).
constexpr I32 ST_STREAM_PRESIZE = 4096;
I32 S_presize(const Cxt *cxt, I32 len)
{
    return cxt->fio && len > ST_STREAM_PRESIZE ? ST_STREAM_PRESIZE : len;
}

SV *S_container(Cxt *cxt, SV *c, const char *cname, I32 *len, size_t per_item)
{
    if (!S_rsize(cxt, len)) {
        SvREFCNT_dec(c);
        return nullptr;
    }
    c = S_new_seen(cxt, c, cname);
    if (c && *len && !cxt->fio && (size_t)(cxt->membuf.end - cxt->membuf.ptr) / per_item < (size_t)*len) {
        SvREFCNT_dec(c);
        return nullptr;
    }
    return c;
}

// An array's elements have been read up to a failure: the array goes with
// its registered count.
SV *S_retrieve_array(Cxt *cxt, const char *cname)
{
    I32 len;
    AV *av = (AV *)S_container(cxt, (SV *)Tarq_newAV(), cname, &len, 1);
    if (!av || len == 0)
        return (SV *)av;
    Tarq_av_extend(av, S_presize(cxt, len) - 1);
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_retrieve(cxt, nullptr);
        if (!sv || (sv != &TQ_sv_undef && !Tarq_av_store(av, i, sv))) {
            if (sv && !SvIMMORTAL(sv))
                SvREFCNT_dec(sv);
            SvREFCNT_dec((SV *)av);
            return nullptr;
        }
    }
    return (SV *)av;
}

SV *S_retrieve_hash(Cxt *cxt, const char *cname)
{
    I32 len;
    HV *hv = (HV *)S_container(cxt, (SV *)Tarq_newHV(), cname, &len, 5);
    if (!hv || len == 0)
        return (SV *)hv;
    Tarq_hv_ksplit(hv, S_presize(cxt, len));
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_retrieve(cxt, nullptr);
        I32 size;
        const char *k;
        if (!sv || !S_rsize(cxt, &size) || !(k = S_key(cxt, size)) || !S_hash_store(cxt, hv, len, k, size, sv)) {
            if (sv)
                SvREFCNT_dec(sv);
            SvREFCNT_dec((SV *)hv);
            return nullptr;
        }
    }
    return (SV *)hv;
}

SV *S_retrieve_flag_hash(Cxt *cxt, const char *cname)
{
    const int hash_flags = S_getc(cxt);
    if (hash_flags < 0)
        return nullptr;
    I32 len;
    HV *hv = (HV *)S_container(cxt, (SV *)Tarq_newHV(), cname, &len, 6);
    if (!hv)
        return nullptr;
    const bool restricted = (hash_flags & SHV_RESTRICTED) != 0;
    if (len == 0) {
        if (restricted)
            SvREADONLY_on(hv);
        return (SV *)hv;
    }
    Tarq_hv_ksplit(hv, S_presize(cxt, len));
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_retrieve(cxt, nullptr);
        const int flags = sv ? S_getc(cxt) : -1;
        if (flags < 0) {
            if (sv && !SvIMMORTAL(sv))
                SvREFCNT_dec(sv);
            SvREFCNT_dec((SV *)hv);
            return nullptr;
        }
        if (restricted && (flags & SHV_K_LOCKED) && !SvIMMORTAL(sv))
            SvREADONLY_on(sv);
        bool ok;
        if (flags & SHV_K_ISSV) {
            SV *keysv = S_retrieve(cxt, nullptr);
            ok = keysv && Tarq_hv_common(hv, keysv, nullptr, 0, 0, HV_FETCH_ISSTORE, sv, 0);
            if (keysv && !SvIMMORTAL(keysv))
                SvREFCNT_dec(keysv);
        } else {
            int store_flags = 0;
            if (flags & SHV_K_PLACEHOLDER) {
                if (!SvIMMORTAL(sv))
                    SvREFCNT_dec(sv);
                sv = &TQ_sv_placeholder;
            }
            if (flags & SHV_K_UTF8)
                store_flags |= HVhek_UTF8;
            if (flags & SHV_K_WASUTF8)
                store_flags |= HVhek_WASUTF8;
            I32 size;
            const char *k;
            ok = S_rsize(cxt, &size) && (k = S_key(cxt, size)) &&
                 (store_flags ? Tarq_hv_common(hv, nullptr, k, (STRLEN)size, store_flags, HV_FETCH_ISSTORE, sv, 0) != nullptr
                              : S_hash_store(cxt, hv, len, k, size, sv));
        }
        if (!ok) {
            if (!SvIMMORTAL(sv))
                SvREFCNT_dec(sv);
            SvREFCNT_dec((SV *)hv);
            return nullptr;
        }
    }
    if (restricted)
        SvREADONLY_on(hv);
    return (SV *)hv;
}

SV *S_retrieve_code(Cxt *cxt, const char *cname)
{
    cxt->lent = 1;
    const IV tagnum = cxt->tagnum;
    SV *placeholder = S_new_seen(cxt, Tarq_newSViv(0), cname);
    if (!placeholder)
        return nullptr;
    SvREFCNT_dec(placeholder);  // the table keeps it until a value replaces it
    const int type = S_getc(cxt);
    SV *text;
    if (type == SX_SCALAR)
        text = S_retrieve_scalar(cxt, cname);
    else if (type == SX_LSCALAR)
        text = S_retrieve_lscalar(cxt, cname);
    else if (type < 0)
        return nullptr;
    else
        S_croak(cxt, "Unexpected type %d in retrieve_code\n", type);
    if (!text)
        return nullptr;
    SV *sub = Tarq_sv_2mortal(Tarq_newSVpvn("sub ", 4));
    Tarq_sv_catpvn(sub, SvPVX(text), SvCUR(text));
    SvREFCNT_dec(text);

    S_before_code(cxt);
    if (!cxt->eval) {
        cxt->eval = Tarq_get_sv("Storable::Eval", GV_ADD);
        SvREFCNT_inc(cxt->eval);
    }
    SV *result;
    if (!SvTRUE(cxt->eval)) {
        if (cxt->forgive_me == 0 || (cxt->forgive_me < 0 && !(cxt->forgive_me = S_setting("Storable::forgive_me"))))
            S_croak(cxt, "Can't eval, please set $Storable::Eval to a true value");
        result = Tarq_newSVsv(sub);
        S_seen_replace(cxt, tagnum, SvREFCNT_inc(result));
        return result;
    }
    ENTER;
    SAVETMPS;
    SV *cv;
    if (SvROK(cxt->eval) && SvTYPE(SvRV(cxt->eval)) == SVt_PVCV) {
        SV *errsv = Tarq_errsv();
        Tarq_sv_setpvn(errsv, "", 0);
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVsv(sub)));
        PUTBACK;
        const I32 count = Tarq_call_sv(cxt->eval, G_SCALAR);
        SPAGAIN;
        if (count != 1)
            S_croak(cxt, "Unexpected return value from $Storable::Eval callback\n");
        cv = POPs;
        PUTBACK;
        if (SvTRUE(Tarq_errsv()))
            S_croak(cxt, "code %s caused an error: %s", SvPV_nolen(sub), SvPV_nolen(Tarq_errsv()));
    } else {
        cv = Tarq_eval_pv(SvPV_nolen(sub), 1);
    }
    if (!(cv && SvROK(cv) && SvTYPE(SvRV(cv)) == SVt_PVCV))
        S_croak(cxt, "code %s did not evaluate to a subroutine reference\n", SvPV_nolen(sub));
    result = SvREFCNT_inc(SvRV(cv));
    FREETMPS;
    LEAVE;
    S_seen_replace(cxt, tagnum, SvREFCNT_inc(result));
    return result;
}

// Reads a class name of len bytes; a new mortal string, or NULL.
SV *S_read_classname(Cxt *cxt, I32 len)
{
    if (len < 0 || (!cxt->fio && (size_t)(cxt->membuf.end - cxt->membuf.ptr) < (size_t)len))
        return nullptr;
    SV *name = Tarq_sv_2mortal(Tarq_newSV(S_first_size(cxt, (size_t)len) + 1));
    if (len && !S_read_grown(cxt, name, (size_t)len))
        return nullptr;
    SvPVX(name)[len] = '\0';
    SvCUR_set(name, (STRLEN)len);
    SvPOK_only(name);
    return name;
}

// A class name from an image must be a package name: identifiers joined
// by "::" (a leading "::" or a trailing one allowed as in the language),
// nothing that a module search could take for a path.
bool S_valid_classname(const char *s, STRLEN len)
{
    if (!len)
        return false;
    for (STRLEN i = 0; i < len; i++) {
        const unsigned char c = (unsigned char)s[i];
        if (c == ':') {
            if (i + 1 >= len || s[i + 1] != ':')
                return false;
            i++;
            continue;
        }
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

void S_check_classname(Cxt *cxt, SV *name)
{
    if (!S_valid_classname(SvPVX(name), SvCUR(name)))
        S_croak(cxt, "Bad class name \"%s\" in storable image", SvPVX(name));
}

// Records a new class name (index classnum).
bool S_record_class(Cxt *cxt, SV *name)
{
    S_check_classname(cxt, name);
    if (!Tarq_av_store(cxt->aclass, (SSize_t)cxt->classnum, SvREFCNT_inc(name)))
        return false;
    cxt->classnum++;
    return true;
}

// A class name or index length: a byte, or 0x80 and a 4-byte length.
bool S_bless_len(Cxt *cxt, I32 *len)
{
    const int c = S_getc(cxt);
    if (c < 0)
        return false;
    if (c & 0x80)
        return S_rsize(cxt, len);
    *len = c;
    return true;
}

SV *S_retrieve_blessed(Cxt *cxt, const char *cname)
{
    (void)cname;
    I32 len;
    if (!S_bless_len(cxt, &len))
        return nullptr;
    SV *name = S_read_classname(cxt, len);
    if (!name || !S_record_class(cxt, name))
        return nullptr;
    return S_retrieve(cxt, SvPVX(name));
}

SV *S_class_by_index(Cxt *cxt, I32 idx)
{
    SV **sva = idx >= 0 ? Tarq_av_fetch(cxt->aclass, idx, 0) : nullptr;
    if (!sva)
        S_croak(cxt, "Class name #%ld should have been seen already", (long)idx);
    return *sva;
}

SV *S_retrieve_idx_blessed(Cxt *cxt, const char *cname)
{
    (void)cname;
    I32 idx;
    if (!S_bless_len(cxt, &idx))
        return nullptr;
    return S_retrieve(cxt, SvPVX(S_class_by_index(cxt, idx)));
}

SV *S_retrieve_hook(Cxt *cxt, const char *cname)
{
    (void)cname;
    cxt->lent = 1;
    const int cloning = (cxt->optype & ST_CLONE) ? 1 : 0;
    int flags = S_getc(cxt);
    if (flags < 0)
        return nullptr;
    int obj_type = flags & SHF_TYPE_MASK, extra_type = 0, mtype = 0;
    SV *sv;
    switch (obj_type) {
    case SHT_SCALAR:
        sv = Tarq_newSV(0);
        break;
    case SHT_ARRAY:
        sv = (SV *)Tarq_newAV();
        break;
    case SHT_HASH:
        sv = (SV *)Tarq_newHV();
        break;
    default:
        extra_type = S_getc(cxt);
        if (extra_type < 0)
            return nullptr;
        switch (extra_type) {
        case SHT_TSCALAR:
            sv = Tarq_newSV(0);
            mtype = 'q';
            break;
        case SHT_TARRAY:
            sv = (SV *)Tarq_newAV();
            mtype = 'P';
            break;
        case SHT_THASH:
            sv = (SV *)Tarq_newHV();
            mtype = 'P';
            break;
        default:
            return S_retrieve_other(cxt, nullptr);
        }
        break;
    }
    // The object: one count for the caller, mortal until it is returned.
    sv = S_new_seen(cxt, sv, nullptr);
    if (!sv)
        return nullptr;
    Tarq_sv_2mortal(sv);

    while (flags & SHF_NEED_RECURSE) {
        SV *rv = S_retrieve(cxt, nullptr);
        if (!rv)
            return nullptr;
        if (!SvIMMORTAL(rv))
            SvREFCNT_dec(rv);
        flags = S_getc(cxt);
        if (flags < 0)
            return nullptr;
    }

    SV *classname;
    if (flags & SHF_IDX_CLASSNAME) {
        I32 idx;
        if (!S_rlen_form(cxt, flags & SHF_LARGE_CLASSLEN, &idx))
            return nullptr;
        classname = S_class_by_index(cxt, idx);
    } else {
        I32 len;
        if (!S_rlen_form(cxt, flags & SHF_LARGE_CLASSLEN, &len))
            return nullptr;
        classname = S_read_classname(cxt, len);
        if (!classname || !S_record_class(cxt, classname))
            return nullptr;
    }

    I32 len2;
    if (!S_rlen_form(cxt, flags & SHF_LARGE_STRLEN, &len2))
        return nullptr;
    if (!cxt->fio && (size_t)(cxt->membuf.end - cxt->membuf.ptr) < (size_t)len2)
        return nullptr;
    SV *frozen = Tarq_sv_2mortal(Tarq_newSV(S_first_size(cxt, (size_t)len2) + 1));
    if (len2 && !S_read_grown(cxt, frozen, (size_t)len2))
        return nullptr;
    SvCUR_set(frozen, (STRLEN)len2);
    SvPVX(frozen)[len2] = '\0';
    SvPOK_only(frozen);
    S_taint(cxt, frozen);

    AV *av = nullptr;
    if (flags & SHF_HAS_LIST) {
        I32 len3;
        if (!S_rlen_form(cxt, flags & SHF_LARGE_LISTLEN, &len3))
            return nullptr;
        if (len3) {
            if (!cxt->fio && (size_t)(cxt->membuf.end - cxt->membuf.ptr) / 4 < (size_t)len3)
                return nullptr;
            av = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
            Tarq_av_extend(av, S_presize(cxt, len3));
            for (I32 i = 1; i <= len3; i++) {
                I32 tag;
                if (!S_rtag(cxt, &tag))
                    return nullptr;
                SV *xsv = S_seen_fetch(cxt, tag);
                if (!xsv) {
                    if (tag != cxt->where_is_undef || tag < 0)
                        S_croak(cxt, "Object #%ld should have been retrieved already", (long)tag);
                    xsv = &TQ_sv_undef;
                }
                Tarq_av_store(av, i, SvREFCNT_inc(xsv));
            }
        }
    }

    const char *cn = SvPVX(classname);
    HV *stash = Tarq_gv_stashpv(cn, GV_ADD);
    {
        SV *ref = Tarq_newRV(sv);
        Tarq_sv_bless(ref, stash);
        SvREFCNT_dec(ref);
    }

    S_before_code(cxt);
    GV *attach = Tarq_gv_fetchmethod_autoload(stash, "STORABLE_attach", 0);
    if (attach && isGV_with_GP(attach) && GvCV(attach)) {
        if (av)
            S_croak(cxt, "STORABLE_attach called with unexpected references");
        AV *args = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
        Tarq_av_store(args, 0, SvREFCNT_inc(frozen));
        SV *code = Tarq_sv_2mortal(Tarq_newRV((SV *)GvCV(attach)));
        SV *attached = S_scalar_call(Tarq_sv_2mortal(Tarq_newSVpv(cn, 0)), code, cloning, args, G_SCALAR);
        if (attached && SvROK(attached) && Tarq_sv_derived_from(attached, cn)) {
            SV *obj = SvREFCNT_inc(SvRV(attached));
            SvREFCNT_dec(attached);
            return obj;
        }
        if (attached)
            SvREFCNT_dec(attached);
        S_croak(cxt, "STORABLE_attach did not return a %s object", cn);
    }

    SV *hook = S_pkg_can(cxt->hook, stash, "STORABLE_thaw");
    if (!hook) {
        Tarq_load_module(TARQ_LOADMOD_NOIMPORT, Tarq_newSVpv(cn, 0), nullptr);
        S_pkg_uncache(cxt->hook, stash);
        hook = S_pkg_can(cxt->hook, stash, "STORABLE_thaw");
        if (!hook)
            S_croak(cxt, "No STORABLE_thaw defined for objects of class %s (even after a \"require %s;\")", cn, cn);
    }
    if (!av) {
        av = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
        Tarq_av_extend(av, 0);
        AvFILLp(av) = 0;
    }
    AvARRAY(av)[0] = SvREFCNT_inc(frozen);
    SV *rv = Tarq_sv_2mortal(Tarq_newRV(sv));
    (void)S_scalar_call(rv, hook, cloning, av, G_SCALAR | G_DISCARD);

    if (obj_type == SHT_EXTRA) {
        SV *obj = S_retrieve(cxt, nullptr);
        if (!obj)
            return nullptr;
        switch (extra_type) {
        case SHT_TSCALAR:
            if (SvTYPE(sv) < SVt_PVMG)
                Tarq_sv_upgrade(sv, SVt_PVMG);
            break;
        case SHT_TARRAY:
            AvREAL_off((AV *)sv);
            break;
        default:
            break;
        }
        S_tie(sv, obj, mtype);
    }
    return SvREFCNT_inc(sv);
}

// ---- the oldest layouts

SV *S_old_retrieve_array(Cxt *cxt, const char *cname)
{
    (void)cname;
    I32 len;
    AV *av = (AV *)S_container(cxt, (SV *)Tarq_newAV(), nullptr, &len, 1);
    if (!av || len == 0)
        return (SV *)av;
    cxt->lent = 1;
    Tarq_sv_2mortal((SV *)av);
    Tarq_av_extend(av, S_presize(cxt, len) - 1);
    for (I32 i = 0; i < len; i++) {
        const int c = S_getc(cxt);
        if (c < 0)
            return nullptr;
        if (c == SX_IT_UNDEF)
            continue;
        if (c != SX_ITEM)
            return S_retrieve_other(cxt, nullptr);
        SV *sv = S_retrieve(cxt, nullptr);
        if (!sv)
            return nullptr;
        if (sv != &TQ_sv_undef && !Tarq_av_store(av, i, sv))
            return nullptr;
    }
    return SvREFCNT_inc((SV *)av);
}

SV *S_old_retrieve_hash(Cxt *cxt, const char *cname)
{
    (void)cname;
    I32 len;
    HV *hv = (HV *)S_container(cxt, (SV *)Tarq_newHV(), nullptr, &len, 6);
    if (!hv || len == 0)
        return (SV *)hv;
    cxt->lent = 1;
    Tarq_sv_2mortal((SV *)hv);
    Tarq_hv_ksplit(hv, S_presize(cxt, len));
    SV *sv_h_undef = nullptr;
    for (I32 i = 0; i < len; i++) {
        const int c = S_getc(cxt);
        if (c < 0)
            return nullptr;
        SV *sv;
        if (c == SX_VL_UNDEF) {
            if (!sv_h_undef)
                sv_h_undef = Tarq_sv_2mortal(Tarq_newSV(0));
            sv = SvREFCNT_inc(sv_h_undef);
        } else if (c == SX_VALUE) {
            sv = S_retrieve(cxt, nullptr);
            if (!sv)
                return nullptr;
        } else {
            return S_retrieve_other(cxt, nullptr);
        }
        // The value is owned by the hash from here on, or released.
        const int k = S_getc(cxt);
        I32 size;
        if (k != SX_KEY) {
            if (!SvIMMORTAL(sv))
                SvREFCNT_dec(sv);
            if (k < 0)
                return nullptr;
            return S_retrieve_other(cxt, nullptr);
        }
        if (!S_rsize(cxt, &size) || !S_readkey(cxt, size) ||
            !Tarq_hv_common_key_len(hv, cxt->keybuf, size, HV_FETCH_ISSTORE, sv, 0)) {
            if (!SvIMMORTAL(sv))
                SvREFCNT_dec(sv);
            return nullptr;
        }
    }
    return SvREFCNT_inc((SV *)hv);
}

const retrieve_fn sv_retrieve[SX_LAST + 1] = {
    nullptr,                  // SX_OBJECT: handled by S_retrieve
    S_retrieve_lscalar,       S_retrieve_array,       S_retrieve_hash,         S_retrieve_ref,
    S_retrieve_undef,         S_retrieve_integer,     S_retrieve_double,       S_retrieve_byte,
    S_retrieve_netint,        S_retrieve_scalar,      S_retrieve_tied_array,   S_retrieve_tied_hash,
    S_retrieve_tied_scalar,   S_retrieve_sv_undef,    S_retrieve_sv_yes,       S_retrieve_sv_no,
    S_retrieve_blessed,       S_retrieve_idx_blessed, S_retrieve_hook,         S_retrieve_overloaded,
    S_retrieve_tied_key,      S_retrieve_tied_idx,    S_retrieve_utf8str,      S_retrieve_lutf8str,
    S_retrieve_flag_hash,     S_retrieve_code,        S_retrieve_weakref,      S_retrieve_weakoverloaded,
    S_retrieve_other,
};

const retrieve_fn sv_old_retrieve[SX_LAST + 1] = {
    nullptr,
    S_retrieve_lscalar,       S_old_retrieve_array,   S_old_retrieve_hash,     S_retrieve_ref,
    S_retrieve_undef,         S_retrieve_integer,     S_retrieve_double,       S_retrieve_byte,
    S_retrieve_netint,        S_retrieve_scalar,      S_retrieve_tied_array,   S_retrieve_tied_hash,
    S_retrieve_tied_scalar,   S_retrieve_other,       S_retrieve_other,        S_retrieve_other,
    S_retrieve_other,         S_retrieve_other,       S_retrieve_other,        S_retrieve_other,
    S_retrieve_other,         S_retrieve_other,       S_retrieve_other,        S_retrieve_other,
    S_retrieve_other,         S_retrieve_other,       S_retrieve_other,        S_retrieve_other,
    S_retrieve_other,
};

// An item that names a value already retrieved: its tag follows.
inline SV *S_retrieve_seen(Cxt *cxt)
{
    I32 tag;
    if (!S_rtag(cxt, &tag))
        return nullptr;
    SV *sv = S_seen_fetch(cxt, tag);
    if (!sv)
        S_croak(cxt, "Object #%ld should have been retrieved already", (long)tag);
    return SvIMMORTAL(sv) ? sv : SvREFCNT_inc(sv);
}

// An item of an image of the oldest layouts: an old tag before each item
// (major 0), blessing records after it (majors 0 and 1).
SV *S_retrieve_old(Cxt *cxt, const char *cname)
{
    int type;
    if (cxt->hseen) {
        char otag[4];
        if (!S_read(cxt, otag, 4))
            return nullptr;
        type = S_getc(cxt);
        if (type < 0)
            return nullptr;
        if (type == SX_OBJECT) {
            SV **svh = Tarq_hv_fetch(cxt->hseen, otag, 4, 0);
            if (!svh) {
                U32 t;
                memcpy(&t, otag, 4);
                S_croak(cxt, "Old tag 0x%lx should have been mapped already", (unsigned long)t);
            }
            const IV tag = SvIV(*svh);
            SV *sv = S_seen_fetch(cxt, tag);
            if (!sv)
                S_croak(cxt, "Object #%ld should have been retrieved already", (long)tag);
            return SvREFCNT_inc(sv);
        }
        if (!Tarq_hv_store(cxt->hseen, otag, 4, Tarq_newSViv(cxt->tagnum), 0))
            return nullptr;
    } else {
        type = S_getc(cxt);
        if (type < 0)
            return nullptr;
        if (type == SX_OBJECT)
            return S_retrieve_seen(cxt);
        if (type >= SX_LAST && cxt->ver_minor > BIN_MINOR) {
            if (cxt->accept_future_minor < 0)
                cxt->accept_future_minor = S_setting("Storable::accept_future_minor");
            if (cxt->accept_future_minor)
                S_croak(cxt,
                        "Storable binary image v%d.%d contains data of type %d. This Storable is v%d.%d and can "
                        "only handle data types up to %d",
                        cxt->ver_major, cxt->ver_minor, type, BIN_MAJOR, BIN_MINOR, SX_LAST - 1);
        }
    }
    SV *sv = cxt->retrieve_vtbl[type >= SX_LAST ? SX_LAST : type](cxt, cname);
    if (!sv)
        return nullptr;
    if (cxt->ver_major < 2) {
        for (;;) {
            const int c = S_getc(cxt);
            if (c == SX_STORED)
                break;
            I32 len;
            if (c == SX_CLASS) {
                len = S_getc(cxt);
            } else if (c == SX_LG_CLASS) {
                if (!S_rlen(cxt, &len))
                    len = -1;
            } else {
                len = -1;
            }
            SV *name = len >= 0 ? S_read_classname(cxt, len) : nullptr;
            if (!name) {
                if (!SvIMMORTAL(sv))
                    SvREFCNT_dec(sv);
                return nullptr;
            }
            S_check_classname(cxt, name);
            SV *ref = Tarq_newRV(sv);
            Tarq_sv_bless(ref, Tarq_gv_stashpv(SvPVX(name), GV_ADD));
            SvREFCNT_dec(ref);
        }
    }
    return sv;
}

[[noreturn]] void S_croak_deep(Cxt *cxt)
{
    S_croak(cxt, "Max. recursion depth with nested structures exceeded");
}

// An image of a type this reader does not know: a future minor version
// with the setting to accept them (else the type is damage).
[[noreturn]] void S_croak_future(Cxt *cxt, int type)
{
    S_croak(cxt,
            "Storable binary image v%d.%d contains data of type %d. This Storable is v%d.%d and can "
            "only handle data types up to %d",
            cxt->ver_major, cxt->ver_minor, type, BIN_MAJOR, BIN_MINOR, SX_LAST - 1);
}

// The next item of the input: a new value with one count for the caller,
// or NULL when the input ends or is damaged.
SV *S_retrieve(Cxt *cxt, const char *cname)
{
    if (TQ_UNLIKELY(S_too_deep(cxt)))
        S_croak_deep(cxt);
    if (TQ_UNLIKELY(cxt->ver_major < 2))
        return S_retrieve_old(cxt, cname);
    const int type = S_getc(cxt);
    if (type == SX_OBJECT)
        return S_retrieve_seen(cxt);
    if ((unsigned)type < SX_LAST)
        return sv_retrieve[type](cxt, cname);
    if (type < 0)
        return nullptr;
    if (cxt->ver_minor > BIN_MINOR) {
        if (cxt->accept_future_minor < 0)
            cxt->accept_future_minor = S_setting("Storable::accept_future_minor");
        if (cxt->accept_future_minor)
            S_croak_future(cxt, type);
    }
    return S_retrieve_other(cxt, cname);
}

// The header check; false when the input ends first.
bool S_magic_check(Cxt *cxt)
{
    unsigned char buf[OLD_MAGICLEN + 1 + 16];
    bool old_magic = false;
    int version;
    if (cxt->fio) {
        if (!S_read(cxt, buf, MAGICLEN + 1))
            return false;
        if (memcmp(buf, magicstr, MAGICLEN) == 0) {
            version = buf[MAGICLEN];
        } else {
            if (!S_read(cxt, buf + MAGICLEN + 1, OLD_MAGICLEN - MAGICLEN - 1 + 1))
                return false;
            if (memcmp(buf, old_magicstr, OLD_MAGICLEN) != 0)
                S_croak(cxt, "File is not a tarq storable");
            old_magic = true;
            version = buf[OLD_MAGICLEN];
        }
    } else {
        version = S_getc(cxt);
        if (version < 0)
            return false;
    }
    int byteorder_len = -1;
    if (old_magic && version > 1) {
        cxt->ver_major = -1;
        cxt->ver_minor = 0;
        cxt->retrieve_vtbl = sv_old_retrieve;
        cxt->netorder = version & 1;
        byteorder_len = version;
    } else {
        cxt->ver_major = version >> 1;
        cxt->retrieve_vtbl = cxt->ver_major ? sv_retrieve : sv_old_retrieve;
        if (cxt->ver_major > 1) {
            const int minor = S_getc(cxt);
            if (minor < 0)
                return false;
            cxt->ver_minor = minor;
        } else {
            cxt->ver_minor = 0;
        }
        if (cxt->ver_major > BIN_MAJOR ||
            (cxt->ver_major == BIN_MAJOR && cxt->ver_minor > BIN_MINOR &&
             !(cxt->accept_future_minor = S_setting("Storable::accept_future_minor"))))
            S_croak(cxt, "Storable binary image v%d.%d more recent than I am (v%d.%d)", cxt->ver_major,
                    cxt->ver_minor, BIN_MAJOR, BIN_MINOR);
        cxt->netorder = version & 1;
        if (cxt->netorder)
            return true;
        byteorder_len = S_getc(cxt);
        if (byteorder_len < 0)
            return false;
    }
    const bool has_nv = cxt->ver_major >= 2 && cxt->ver_minor >= 2;
    const size_t n = (size_t)byteorder_len + 3 + (has_nv ? 1 : 0);
    unsigned char hdr[256 + 4];
    if (!S_read(cxt, hdr, n))
        return false;
    if ((size_t)byteorder_len != sizeof(IV) || memcmp(hdr, byteorder, sizeof(IV)) != 0)
        S_croak(cxt, "Byte order is not compatible");
    const unsigned char *p = hdr + byteorder_len;
    if (p[0] != sizeof(int))
        S_croak(cxt, "Integer size is not compatible");
    if (p[1] != sizeof(long))
        S_croak(cxt, "Long integer size is not compatible");
    if (p[2] != sizeof(char *))
        S_croak(cxt, "Pointer size is not compatible");
    if (has_nv && p[3] != sizeof(NV))
        S_croak(cxt, "Double size is not compatible");
    return true;
}

void S_init_retrieve_context(Cxt *cxt, int optype, int is_tainted)
{
    cxt->hook = Tarq_newHV();
    cxt->pseen = nullptr;
    cxt->hseen = cxt->retrieve_vtbl == sv_old_retrieve ? Tarq_newHV() : nullptr;
    cxt->aseen_n = 0;
    cxt->where_is_undef = -1;
    cxt->lent = 0;
    cxt->aclass = Tarq_newAV();
    cxt->tagnum = 0;
    cxt->classnum = 0;
    cxt->optype = optype;
    cxt->s_tainted = is_tainted;
    cxt->entry = 1;
    cxt->accept_future_minor = -1;
}

// One retrieval: a new reference to the root, or undef when the image
// ended early.  With f a stream, with in a string, with neither the
// context's own buffer (the second half of a deep copy).
SV *S_do_retrieve(TarqIO *f, SV *in, int optype)
{
    Cxt *cxt = S_enter((const char *)__builtin_frame_address(0));
    ENTER;
    Tarq_save_destructor_x(S_unwound, cxt);
    if (!cxt->keybuf) {
        Newx(cxt->keybuf, KEYBUF0, char);
        cxt->ksiz = KEYBUF0;
    }
    optype |= ST_RETRIEVE;
    cxt->optype = optype;
    if (in) {
        if (SvUTF8(in)) {
            STRLEN len;
            const char *orig = SvPV(in, len);
            bool is_utf8 = true;
            STRLEN dlen = len;
            U8 *d = Tarq_bytes_from_utf8((const U8 *)orig, &dlen, &is_utf8);
            if (is_utf8)
                S_croak(cxt, "Frozen string corrupt - contains characters outside 0-255");
            if ((const char *)d != orig) {
                in = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)d, dlen));
                Safefree(d);
            }
        }
        cxt->msaved = cxt->membuf;
        cxt->membuf_ro = 1;
        if (!SvPOKp(in))
            S_croak(cxt, "Not a scalar string");
        cxt->borrowed = SvREFCNT_inc(in);
        cxt->membuf.base = SvPVX(in);
        cxt->membuf.size = SvCUR(in);
        cxt->membuf.ptr = cxt->membuf.base;
        cxt->membuf.end = cxt->membuf.base + SvCUR(in);
    }
    cxt->fio = f;
    if (!S_magic_check(cxt))
        S_croak(cxt, "Magic number checking on storable %s failed", f ? "file" : "string");
    const int is_tainted = f ? 1 : in ? (SvMAGICAL(in) && Tarq_sv_tainted(in)) : cxt->s_tainted;
    S_init_retrieve_context(cxt, optype, is_tainted);
    SV *sv = S_retrieve(cxt, nullptr);
    if (!sv)
        S_release_failed(cxt);
    if (in)
        S_unborrow(cxt);
    const bool pre_06_fmt = cxt->hseen != nullptr;
    S_clean_retrieve_context(cxt);
    LEAVE;
    if (cxt->prev)
        S_free_context(cxt);
    if (!sv)
        return &TQ_sv_undef;
    if (pre_06_fmt && SvROK(sv) && SvOBJECT(SvRV(sv)))
        return sv;
    if (SvOBJECT(sv)) {
        HV *stash = SvSTASH(sv);
        SV *rv = Tarq_newRV_noinc(sv);
        if (S_overloaded(stash))
            SvFLAGS(sv) |= SVf_OVERLOAD;
        return rv;
    }
    return Tarq_newRV_noinc(sv);
}

SV *S_dclone(SV *sv)
{
    Cxt *cxt = Context_ptr;
    if (cxt && cxt->s_dirty)
        S_clean_context(cxt);
    if (SvTYPE(sv) == SVt_PVLV && SvRMAGICAL(sv) && Tarq_mg_find(sv, 'p'))
        Tarq_mg_get(sv);
    Cxt *const outer = Context_ptr;
    if (!S_do_store(nullptr, sv, ST_CLONE, 0, nullptr)) {
        // A nested context kept for the retrieve half goes now.
        if (Context_ptr != outer && Context_ptr && Context_ptr->prev)
            S_free_context(Context_ptr);
        return &TQ_sv_undef;
    }
    cxt = Context_ptr;
    const size_t size = (size_t)(cxt->membuf.ptr - cxt->membuf.base);
    if (!cxt->membuf.base) {
        Newx(cxt->membuf.base, MGROW, char);
        cxt->membuf.size = MGROW;
    }
    cxt->membuf.ptr = cxt->membuf.base;
    cxt->membuf.end = cxt->membuf.base + (size ? size : cxt->membuf.size);
    cxt->s_tainted = SvMAGICAL(sv) && Tarq_sv_tainted(sv);
    return S_do_retrieve(nullptr, nullptr, ST_CLONE);
}

// ---------------------------------------------------------------- functions

void XS_Storable__Cxt_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "self", nullptr);
    SV *self = Tarq_xs_arg(ax, 0);
    if (SvROK(self) && live_contexts) {
        SV *obj = SvRV(self);
        Cxt *cxt = (Cxt *)Tarq_ptr_table_fetch(live_contexts, obj);
        if (cxt && SvIOK(obj) && INT2PTR(Cxt *, SvIVX(obj)) == cxt) {
            Tarq_ptr_table_store(live_contexts, obj, nullptr);
            if (cxt->keybuf)
                Safefree(cxt->keybuf);
            if (cxt->membuf_ro) {
                if (cxt->msaved.base)
                    Safefree(cxt->msaved.base);
            } else if (cxt->membuf.base) {
                Safefree(cxt->membuf.base);
            }
            SvREFCNT_dec(cxt->borrowed);
            SvREFCNT_dec(cxt->scratch);
            Tarq_ptr_table_free(cxt->pseen);
            Tarq_ptr_table_free(cxt->pseen_spare);
            Safefree(cxt->once);
            S_seen_clear(cxt);
            Safefree(cxt->aseen);
            if (Context_ptr == cxt)
                Context_ptr = nullptr;
            Safefree(cxt);
            SvIV_set(obj, 0);
        }
    }
    Tarq_xs_return_empty(ax);
}

void XS_Storable_init_perinterp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", nullptr);
    S_init_perinterp();
    Tarq_xs_return_empty(ax);
}

// pstore, net_pstore: the image to a handle's output stream.
void XS_Storable_pstore(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "f, obj", nullptr);
    Tarq_xs_hold_args(ax, 2);
    const int network = CvXSUBANY(cv).any_i32;
    IO *io = Tarq_sv_2io(Tarq_xs_arg(ax, 0));
    TarqIO *f = io ? IoOFP(io) : nullptr;
    // A handle without an output stream would lose the image while
    // reporting success: it fails instead.
    const int ok = f ? S_do_store(f, Tarq_xs_arg(ax, 1), 0, network, nullptr) : 0;
    Tarq_xs_return_iv(ax, ok);
}

void XS_Storable_mstore(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    const int network = CvXSUBANY(cv).any_i32;
    SV *res = nullptr;
    if (!S_do_store(nullptr, Tarq_xs_arg(ax, 0), 0, network, &res) || !res) {
        if (res)
            SvREFCNT_dec(res);
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    Tarq_xs_result(ax, Tarq_sv_2mortal(res));
}

void XS_Storable_pretrieve(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "f", nullptr);
    IO *io = Tarq_sv_2io(Tarq_xs_arg(ax, 0));
    TarqIO *f = io ? IoIFP(io) : nullptr;
    // Without an input stream there is nothing to read.
    SV *sv = f ? S_do_retrieve(f, nullptr, 0) : &TQ_sv_undef;
    Tarq_xs_result(ax, sv == &TQ_sv_undef ? sv : Tarq_sv_2mortal(sv));
}

void XS_Storable_mretrieve(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", nullptr);
    SV *sv = S_do_retrieve(nullptr, Tarq_xs_arg(ax, 0), 0);
    Tarq_xs_result(ax, sv == &TQ_sv_undef ? sv : Tarq_sv_2mortal(sv));
}

void XS_Storable_dclone(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", nullptr);
    SV *sv = S_dclone(Tarq_xs_arg(ax, 0));
    Tarq_xs_result(ax, sv == &TQ_sv_undef ? sv : Tarq_sv_2mortal(sv));
}

void XS_Storable_last_op_in_netorder(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", nullptr);
    Tarq_xs_return_iv(ax, Context_ptr ? Context_ptr->netorder : 0);
}

void XS_Storable_is_storing(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", nullptr);
    const Cxt *cxt = Context_ptr;
    Tarq_xs_return_iv(ax, cxt && cxt->entry && !cxt->s_dirty && (cxt->optype & ST_STORE) ? 1 : 0);
}

void XS_Storable_is_retrieving(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", nullptr);
    const Cxt *cxt = Context_ptr;
    Tarq_xs_return_iv(ax, cxt && cxt->entry && !cxt->s_dirty && (cxt->optype & ST_RETRIEVE) ? 1 : 0);
}

}  // namespace

// Retrieval from len bytes at bytes, for callers in C++ (a fuzz target):
// the bytes are read as a memory image by Storable::mretrieve, called
// inside an eval so that a damaged image's error is caught.  Returns 1
// when a structure came back, 0 for undef, -1 when the retrieval died
// (the message is in the error variable).  Needs a running interpreter
// that has loaded Storable.
TQ_API int Storable_mretrieve_bytes(const char *bytes, size_t len)
{
    CV *cv = Tarq_get_cv("Storable::mretrieve", 0);
    if (!cv)
        return -1;
    int result;
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(bytes, len)));
    PUTBACK;
    const I32 count = Tarq_call_sv((SV *)cv, G_SCALAR | G_EVAL);
    SPAGAIN;
    SV *res = count ? POPs : &TQ_sv_undef;
    PUTBACK;
    if (SvTRUE(Tarq_errsv()))
        result = -1;
    else
        result = SvOK(res) ? 1 : 0;
    FREETMPS;
    LEAVE;
    return result;
}

TQ_API void boot_Storable(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("2.22", 4);
    const char *file = "Storable.c";
    S_init_byteorder();
    Tarq_newXS("Storable::Cxt::DESTROY", XS_Storable__Cxt_DESTROY, file);
    Tarq_newXS_flags("Storable::init_perinterp", XS_Storable_init_perinterp, file, "", 0);
    CV *c = Tarq_newXS_flags("Storable::pstore", XS_Storable_pstore, file, "$$", 0);
    CvXSUBANY(c).any_i32 = 0;
    c = Tarq_newXS_flags("Storable::net_pstore", XS_Storable_pstore, file, "$$", 0);
    CvXSUBANY(c).any_i32 = 1;
    c = Tarq_newXS_flags("Storable::mstore", XS_Storable_mstore, file, "$", 0);
    CvXSUBANY(c).any_i32 = 0;
    c = Tarq_newXS_flags("Storable::net_mstore", XS_Storable_mstore, file, "$", 0);
    CvXSUBANY(c).any_i32 = 1;
    Tarq_newXS_flags("Storable::pretrieve", XS_Storable_pretrieve, file, "$", 0);
    Tarq_newXS_flags("Storable::mretrieve", XS_Storable_mretrieve, file, "$", 0);
    Tarq_newXS_flags("Storable::dclone", XS_Storable_dclone, file, "$", 0);
    Tarq_newXS_flags("Storable::last_op_in_netorder", XS_Storable_last_op_in_netorder, file, "", 0);
    Tarq_newXS_flags("Storable::is_storing", XS_Storable_is_storing, file, "", 0);
    Tarq_newXS_flags("Storable::is_retrieving", XS_Storable_is_retrieving, file, "", 0);
    HV *stash = Tarq_gv_stashpv("Storable", GV_ADD);
    Tarq_newCONSTSUB(stash, "BIN_MAJOR", Tarq_newSViv(BIN_MAJOR));
    Tarq_newCONSTSUB(stash, "BIN_MINOR", Tarq_newSViv(BIN_MINOR));
    Tarq_newCONSTSUB(stash, "BIN_WRITE_MINOR", Tarq_newSViv(BIN_WRITE_MINOR));
    S_init_perinterp();
    (void)Tarq_gv_fetchpv("Storable::drop_utf8", GV_ADDMULTI, SVt_PV);
    Tarq_xs_boot_end(ax);
}
