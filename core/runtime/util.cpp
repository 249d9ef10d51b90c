/* Runtime utilities: the allocation wrappers, allocated string copies, the
 * string searches (plain and Boyer-Moore), and the error and warning entry
 * points with the jump to the innermost catching frame.
 *
 * The allocation wrappers are the only callers of the system allocator in
 * the interpreter; an exhausted heap leaves through one exit path.  The
 * error functions here are the least part of the message machinery: they
 * format with the format engine; inside an eval the message goes to $@
 * and the eval resumes (Tarq_die_where), otherwise it is written to
 * standard error and the failure status is set before the jump (or exit
 * when no frame is pushed); the location suffix and the die and warn
 * hooks come with the full error component. */
#include "tarq/tarq.h"
#include "tarq/tarqvars.h"
#include "pending.h"
#include "sv_internal.h"
#include "scope_inline.h"

#include <array>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* ------------------------------------------------------------ state */

U8 TQ_nomemok;
const char TQ_no_mem[] = "Out of memory!\n";
const char TQ_memory_wrap[] = "panic: memory wrap";
const char TQ_no_modify[] = "Modification of a read-only value attempted";
U8 TQ_dowarn;
AV *TQ_fdpid;

JMPENV TQ_start_env;
JMPENV *TQ_top_env = &TQ_start_env;

/* ------------------------------------------------------ allocation */

/* The out-of-memory exit: "Out of memory!\n" written straight to the
 * standard-error descriptor (buffers may themselves need memory), then
 * the exit with status 1, which runs the END blocks and writes out what
 * the handles hold (a request too big to meet leaves the heap as it
 * was); running out again on the way out ends the process at once.
 * Under TQ_nomemok (when honoured) NULL instead. */
Malloc_t Tarq_croak_nomem(bool honour_nomemok)
{
    static bool exiting;
    if (honour_nomemok && TQ_nomemok)
        return NULL;
    ssize_t w = write(2, TQ_no_mem, strlen(TQ_no_mem));
    (void)w;
    if (exiting)
        _exit(1);
    exiting = true;
    Tarq_my_exit(1);
}

void Tarq_croak_memory_wrap(void)
{
    Tarq_croak("%s", TQ_memory_wrap);
}

/* Huge pages.  A program with a big heap reaches its values, entries and
 * short strings in no useful order, so with 4 KB pages nearly every such
 * access also misses the TLB, and every 4 KB of a growing heap costs a
 * fault.  The interpreter's own ranges below (the value arenas and the
 * small blocks) ask the kernel for 2 MB pages once they hold more than
 * ARENA_HUGE_AFTER and HUGE_AFTER bytes; below that they keep small
 * pages, so that start-up and small programs touch and keep no more
 * memory than before.  The arenas (heads, bodies, hash entries: a
 * program of a few thousand values already fills two megabytes) start
 * sooner; the small blocks are eight ranges, one a size, each of which
 * would round up to a huge page of its own.  Both ranges are aligned to
 * HUGE_PAGE and committed in steps of it. */
namespace {
constexpr size_t HUGE_PAGE = (size_t)2 << 20;
constexpr size_t HUGE_AFTER = (size_t)8 << 20;
constexpr size_t ARENA_HUGE_AFTER = (size_t)2 << 20;
} // namespace

/* Asks for huge pages over [from, end) (from page-aligned): the range is
 * still reserved, so every later commit there gets them. */
static void S_advise_huge(char *from, char *end)
{
#ifdef MADV_HUGEPAGE
    if (end > from)
        (void)madvise(from, (size_t)(end - from), MADV_HUGEPAGE);
#else
    (void)from;
    (void)end;
#endif
}

void Tarq_advise_huge(void *block, size_t bytes)
{
    const uintptr_t from = ((uintptr_t)block + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
    const uintptr_t to = ((uintptr_t)block + bytes) & ~(uintptr_t)(HUGE_PAGE - 1);
    if (to > from)
        S_advise_huge((char *)from, (char *)to);
}

/* Reserves len bytes of address space aligned to HUGE_PAGE; NULL when
 * refused.  *base and *maplen get what is to be unmapped. */
static char *S_reserve_aligned(size_t len, void **base, size_t *maplen)
{
    *maplen = len + HUGE_PAGE;
    *base = mmap(NULL, *maplen, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (*base == MAP_FAILED)
        return NULL;
    return (char *)(((uintptr_t)*base + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
}

/* Small blocks.  malloc gives every request of up to 24 bytes a 32-byte
 * chunk and adds 8 bytes and a rounding to 16 to the larger ones, and the
 * interpreter makes such requests by the million (the buffers of short
 * strings, the element blocks of small arrays, small copies of every
 * kind), usually freeing them again soon.  Requests of up to 64 bytes are
 * served instead from eight slot sizes (8, 16, ..., 64 bytes) carved from
 * one reserved address range, an eighth of it for each size, committed a
 * megabyte at a time as slots are needed.  A block's slot size follows
 * from the part of the range it lies in, so a free is a range test and a
 * push; nothing is merged or returned to the system.  When the range
 * cannot be reserved, or a part is used up, requests go to malloc as
 * before.  Slots whose size is a multiple of 16 are 16-aligned; the other
 * sizes cannot hold an object that needs more than 8 (an object's size is
 * a multiple of its alignment).  Under AddressSanitizer every block comes
 * from malloc, so that misuse stays visible. */
#if defined(__SANITIZE_ADDRESS__)
#define TQ_SMALL_POOL 0
#else
#define TQ_SMALL_POOL 1
#endif

tq_small_class TQ_small[TQ_SMALL_CLASSES];
uintptr_t TQ_small_lo;
uintptr_t TQ_small_len;

namespace {
constexpr size_t SMALL_MAX = 64;
constexpr unsigned SMALL_CLASSES = TQ_SMALL_CLASSES;
static_assert(SMALL_MAX / 8 == SMALL_CLASSES);
constexpr size_t SMALL_SPAN = (size_t)1 << TQ_SMALL_SPAN_SHIFT;   /* address range per slot size */
constexpr size_t SMALL_COMMIT = (size_t)1 << 20; /* committed at a time */

bool S_small_failed;     /* the reservation was refused: malloc only */
size_t S_small_committed; /* bytes committed over all sizes */
bool S_small_huge;       /* the uncommitted parts ask for huge pages */
} // namespace

static inline bool S_small_owns(const void *p)
{
    return (uintptr_t)p - TQ_small_lo < TQ_small_len;
}

static inline size_t S_small_slot(const void *p)
{
    return (((uintptr_t)p - TQ_small_lo) / SMALL_SPAN + 1) * 8;
}

/* A slot of class c from fresh address space, or NULL (then malloc). */
[[gnu::noinline]] static void *S_small_carve(unsigned c)
{
    if (!TQ_small_len) {
        if (S_small_failed)
            return NULL;
        void *map;
        size_t maplen;
        char *const base = S_reserve_aligned(SMALL_CLASSES * SMALL_SPAN, &map, &maplen);
        if (!base) {
            S_small_failed = true;
            return NULL;
        }
        TQ_small_lo = (uintptr_t)base;
        TQ_small_len = SMALL_CLASSES * SMALL_SPAN;
        for (unsigned i = 0; i < SMALL_CLASSES; i++)
            TQ_small[i].next = TQ_small[i].limit = (char *)base + i * SMALL_SPAN;
    }
    tq_small_class &k = TQ_small[c];
    const size_t slot = (c + 1) * 8;
    if ((size_t)(k.limit - k.next) < slot) {
        char *const end = (char *)TQ_small_lo + (c + 1) * SMALL_SPAN;
        if (!S_small_huge && S_small_committed >= HUGE_AFTER) {
            for (unsigned i = 0; i < SMALL_CLASSES; i++)
                S_advise_huge(TQ_small[i].limit, (char *)TQ_small_lo + (i + 1) * SMALL_SPAN);
            S_small_huge = true;
        }
        /* Under huge pages a commit ends at a huge page's end, so that the
         * page is whole when it is first touched. */
        size_t step = SMALL_COMMIT;
        if (S_small_huge)
            step = HUGE_PAGE - (size_t)((uintptr_t)(k.limit - TQ_small_lo) % HUGE_PAGE);
        if (k.limit == end || mprotect(k.limit, step, PROT_READ | PROT_WRITE) != 0)
            return NULL;
        k.limit += step;
        S_small_committed += step;
    }
    void *p = k.next;
    k.next += slot;
    return p;
}

static inline void *S_small_alloc(size_t size)
{
    const unsigned c = (unsigned)((size - 1) >> 3);
    tq_small_class &k = TQ_small[c];
    void *p = k.free;
    if (TQ_LIKELY(p != NULL)) {
        memcpy(&k.free, p, sizeof p);
        return p;
    }
    /* the next slot of the committed part (none before the range is
     * reserved: next and limit are both null then) */
    const size_t slot = (size_t)(c + 1) * 8;
    if (TQ_LIKELY((size_t)(k.limit - k.next) >= slot)) {
        p = k.next;
        k.next += slot;
        return p;
    }
    return S_small_carve(c);
}

static inline void S_small_free(void *p)
{
    tq_small_class &k = TQ_small[S_small_slot(p) / 8 - 1];
    memcpy(p, &k.free, sizeof p);
    k.free = p;
}

/* Arena blocks.  The value arenas (heads, bodies, hash entries, blocks of
 * shared keys) are never given back while the interpreter runs, so they
 * are cut one after another from a reserved range, committed a huge page
 * at a time; nothing is kept per block.  When the range cannot be
 * reserved or is used up, and under AddressSanitizer, blocks come from
 * malloc. */
namespace {
constexpr size_t ARENA_SPAN = (size_t)4 << 30;

struct arena_range {
    void *map;      /* the reservation, for the unmap */
    size_t maplen;
    char *lo;       /* its aligned start */
    char *next;     /* first byte never handed out */
    char *limit;    /* end of the committed part */
    char *end;      /* end of the range */
    bool failed;    /* the reservation was refused: malloc only */
    bool huge;      /* the uncommitted part asks for huge pages */
};

arena_range S_arena;
} // namespace

[[gnu::noinline]] static void *S_arena_grow(size_t size)
{
    arena_range &r = S_arena;
    if (!r.lo) {
        if (r.failed)
            return NULL;
        r.lo = S_reserve_aligned(ARENA_SPAN, &r.map, &r.maplen);
        if (!r.lo) {
            r.failed = true;
            return NULL;
        }
        r.next = r.limit = r.lo;
        r.end = r.lo + ARENA_SPAN;
    }
    if (!r.huge && (size_t)(r.next - r.lo) >= ARENA_HUGE_AFTER) {
        S_advise_huge(r.limit, r.end);
        r.huge = true;
    }
    const size_t need = size - (size_t)(r.limit - r.next);
    const size_t step = (need + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (step > (size_t)(r.end - r.limit) || mprotect(r.limit, step, PROT_READ | PROT_WRITE) != 0)
        return NULL;
    r.limit += step;
    void *const p = r.next;
    r.next += size;
    return p;
}

void *Tarq_arena_alloc(size_t size)
{
    if (TQ_SMALL_POOL) {
        size = (size + 15) & ~(size_t)15;
        arena_range &r = S_arena;
        if (TQ_LIKELY((size_t)(r.limit - r.next) >= size)) {
            void *const p = r.next;
            r.next += size;
            return p;
        }
        if (void *p = S_arena_grow(size))
            return p;
    }
    return Tarq_safesysmalloc(size);
}

void Tarq_arena_free(void *block)
{
    if ((uintptr_t)block - (uintptr_t)S_arena.lo >= (uintptr_t)(S_arena.end - S_arena.lo))
        Tarq_safesysfree(block);
}

void Tarq_arena_reset(void)
{
    if (S_arena.lo)
        munmap(S_arena.map, S_arena.maplen);
    S_arena = arena_range();
}

Malloc_t Tarq_safesysmalloc(MEM_SIZE size)
{
    if (TQ_SMALL_POOL && size <= SMALL_MAX) {
        if (Malloc_t p = S_small_alloc(size ? size : 1))
            return p;
    }
    Malloc_t ptr = malloc(size ? size : 1);
    if (TQ_LIKELY(ptr != NULL))
        return ptr;
    return Tarq_croak_nomem(true);
}

Malloc_t Tarq_safesysrealloc(Malloc_t where, MEM_SIZE size)
{
    if (!size) {
        Tarq_safesysfree(where);
        return NULL;
    }
    if (!where)
        return Tarq_safesysmalloc(size);
    if (S_small_owns(where)) {
        const size_t slot = S_small_slot(where);
        if (size <= slot)
            return where;
        Malloc_t ptr = Tarq_safesysmalloc(size);
        if (!ptr)
            return NULL;
        memcpy(ptr, where, slot);
        S_small_free(where);
        return ptr;
    }
    Malloc_t ptr = realloc(where, size);
    if (TQ_LIKELY(ptr != NULL))
        return ptr;
    return Tarq_croak_nomem(true);
}

Free_t Tarq_safesysfree(Malloc_t where)
{
    if (S_small_owns(where))
        S_small_free(where);
    else
        free(where);
    return NULL;
}

/* count 0 allocates one element; size 0 or an overflowing product dies
 * with "panic: memory wrap" before allocating. */
Malloc_t Tarq_safesyscalloc(MEM_SIZE count, MEM_SIZE size)
{
    if (!size || count > SIZE_MAX / size)
        Tarq_croak_memory_wrap();
    Malloc_t ptr = calloc(count ? count : 1, size);
    if (TQ_LIKELY(ptr != NULL))
        return ptr;
    return Tarq_croak_nomem(true);
}

size_t Tarq_my_strlcpy(char *dst, const char *src, size_t size)
{
    const size_t length = strlen(src);
    if (size) {
        const size_t n = length < size - 1 ? length : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return length;
}

/* The existing string is looked for within size bytes only, so a dst
 * without a NUL there is neither read past nor written. */
size_t Tarq_my_strlcat(char *dst, const char *src, size_t size)
{
    const char *const end = (const char *)memchr(dst, '\0', size);
    const size_t used = end ? (size_t)(end - dst) : size;
    const size_t length = strlen(src);
    if (used < size) {
        const size_t room = size - used - 1;
        const size_t n = length < room ? length : room;
        memcpy(dst + used, src, n);
        dst[used + n] = '\0';
    }
    return used + length;
}

Malloc_t Tarq_malloc(MEM_SIZE nbytes)
{
    return malloc(nbytes);
}

Malloc_t Tarq_calloc(MEM_SIZE elements, MEM_SIZE size)
{
    return calloc(elements, size);
}

Malloc_t Tarq_realloc(Malloc_t where, MEM_SIZE nbytes)
{
    return realloc(where, nbytes);
}

Free_t Tarq_mfree(Malloc_t where)
{
    free(where);
    return NULL;
}

/* ------------------------------------------------------ string copies */

char *Tarq_savepv(const char *pv)
{
    if (!pv)
        return NULL;
    const size_t len = strlen(pv) + 1;
    char *newaddr = (char *)Tarq_safesysmalloc(len);
    return (char *)memcpy(newaddr, pv, len);
}

char *Tarq_savepvn(const char *pv, size_t len)
{
    if (len == SIZE_MAX)
        Tarq_croak_memory_wrap();
    char *newaddr = (char *)Tarq_safesysmalloc(len + 1);
    newaddr[len] = '\0';
    if (pv)
        return (char *)memcpy(newaddr, pv, len);
    return (char *)memset(newaddr, 0, len);
}

char *Tarq_savesharedpv(const char *pv)
{
    if (!pv)
        return NULL;
    const size_t len = strlen(pv) + 1;
    char *newaddr = (char *)malloc(len);
    if (!newaddr)
        Tarq_croak_nomem(false);
    return (char *)memcpy(newaddr, pv, len);
}

char *Tarq_savesharedpvn(const char *pv, size_t len)
{
    char *newaddr = len == SIZE_MAX ? NULL : (char *)malloc(len + 1);
    if (!newaddr)
        Tarq_croak_nomem(false);
    newaddr[len] = '\0';
    return (char *)memcpy(newaddr, pv, len);
}

/* ------------------------------------------------- frames and dying */

void Tarq_jmpenv_jump(int v)
{
    if (TQ_top_env->je_prev)
        siglongjmp(TQ_top_env->je_buf, v);
    _exit(TQ_statusvalue ? TQ_statusvalue & 0xff : 255);
}

/* ------------------------------------------------ errors and warnings */

/* Every fatal error and warning is formatted by the format engine into a
 * message value, gets the location of the statement being run (and of the
 * last input line read) unless it ends in a newline, is offered to the
 * __DIE__ or __WARN__ hook, and then goes to the catching eval or to
 * standard error.  Warning checks read only the current statement's mask:
 * NULL (follow -w), pWARN_ALL, pWARN_NONE, or a block of a 32-bit byte
 * count and two bits per category (on at 2c, fatal at 2c + 1). */

SV *TQ_mess_sv;
GV *TQ_last_in_gv;
GV *TQ_stderrgv;
GV *TQ_argvgv;

/* The value a message is formatted into: a new mortal, or during global
 * destruction (no arena may be used) the single value made by hand once
 * and overwritten by every later message.  Does not die except for lack
 * of memory. */
static SV *S_mess_alloc(void)
{
    if (!TQ_dirty)
        return Tarq_sv_newmortal();
    if (TQ_mess_sv)
        return TQ_mess_sv;
    SV *sv;
    Newxz(sv, 1, SV);
    XPVMG *any;
    Newxz(any, 1, XPVMG);
    SvFLAGS(sv) = SVt_PVMG;
    SvANY(sv) = any;
    SvPV_set(sv, NULL);
    SvREFCNT(sv) = 1 << 30;
    TQ_mess_sv = sv;
    return sv;
}

/* Formats into a new message value with no location; the text lives until
 * the next temporaries clean-up (or the next message during global
 * destruction). */
char *Tarq_vform(const char *pat, va_list *args)
{
    SV *sv = S_mess_alloc();
    Tarq_sv_vsetpvfn(sv, pat, strlen(pat), args, NULL, 0, NULL);
    return SvPVX(sv);
}

char *Tarq_form(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    char *s = Tarq_vform(pat, &args);
    va_end(args);
    return s;
}

/* The statement whose line a message reports: searching the tree below o
 * for the op being run, the last statement passed on the way (a nulled
 * statement op counts), or NULL when the op is not found there. */
static const COP *S_closest_cop(const COP *cop, const OP *o)
{
    if (!o || o == TQ_op)
        return cop;
    if (o->flags & OPf_KIDS) {
        for (const OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling) {
            if (kid->type == OP_NULL && kid->targ == OP_NEXTSTATE)
                cop = (const COP *)kid;
            if (const COP *found = S_closest_cop(cop, kid))
                return found;
        }
    }
    return NULL;
}

/* The file name of a statement: the string of its file glob. */
static const char *S_cop_file(const COP *cop)
{
    GV *gv = cop->filegv;
    SV *name = gv && GvGP(gv) ? GvSV(gv) : NULL;
    return name && SvPOK(name) ? SvPVX(name) : "";
}

/* Formats a message value and, unless it ends in a newline, appends
 * " at FILE line N", the last-read handle's line, the global-destruction
 * note and ".\n".  Returns the (mortal) value. */
SV *Tarq_vmess(const char *pat, va_list *args)
{
    SV *sv = S_mess_alloc();
    Tarq_sv_vsetpvfn(sv, pat, strlen(pat), args, NULL, 0, NULL);
    if (SvCUR(sv) && SvPVX(sv)[SvCUR(sv) - 1] == '\n')
        return sv;
    const COP *cop = TQ_curcop;
    if (cop) {
        if (const COP *inner = S_closest_cop(cop, cop->sibling))
            cop = inner;
        if (cop->line)
            Tarq_sv_catpvf(sv, " at %s line %ld", S_cop_file(cop), (long)cop->line);
    }
    GV *in = TQ_last_in_gv;
    if (in && SvTYPE(in) == SVt_PVGV && GvGP(in) && GvIOp(in) && IoLINES(GvIOp(in))) {
        SV *rs = TQ_rs;
        const bool line_mode = rs && SvPOK(rs) && SvCUR(rs) == 1 && *SvPVX_const(rs) == '\n';
        const char *name = "";
        STRLEN namelen = 0;
        if (in != TQ_argvgv && GvNAME_HEK(in)) {
            name = HEK_KEY(GvNAME_HEK(in));
            namelen = HEK_LEN(GvNAME_HEK(in));
        }
        Tarq_sv_catpvf(sv, ", <%.*s> %s %ld", (int)namelen, name, line_mode ? "line" : "chunk",
                       (long)IoLINES(GvIOp(in)));
    }
    if (TQ_dirty)
        Tarq_sv_catpvn_flags(sv, " during global destruction", 26, 0);
    Tarq_sv_catpvn_flags(sv, ".\n", 2, 0);
    return sv;
}

SV *Tarq_mess(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *sv = Tarq_vmess(pat, &args);
    va_end(args);
    return sv;
}

/* Writes bytes to the standard-error descriptor, retrying short writes;
 * the fallback when no I/O handle can be used. */
static void S_write_fd2(const char *msg, size_t len)
{
    while (len) {
        ssize_t w = write(2, msg, len);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        msg += w;
        len -= (size_t)w;
    }
}

/* Writes a finished message to the language's STDERR: through PRINT of
 * its tie object when the handle is tied (with the tie bypassed while
 * PRINT runs), else to the glob's output handle or the standard-error
 * handle, flushed.  Can die only when a tied PRINT dies. */
void Tarq_write_to_stderr(SV *msv)
{
    GV *gv = TQ_stderrgv;
    IO *io = gv && SvREFCNT(gv) && SvTYPE(gv) == SVt_PVGV && GvGP(gv) ? GvIOp(gv) : NULL;
    MAGIC *mg = io && SvRMAGICAL(io) ? Tarq_mg_find((SV *)io, 'q') : NULL;
    if (mg) {
        ENTER;
        SAVETMPS;
        Tarq_save_re_context();
        SAVESPTR(TQ_stderrgv);
        TQ_stderrgv = NULL;
        Tarq_push_stackinfo(TARQSI_MAGIC);
        dSP;
        PUSHMARK(sp);
        EXTEND(sp, 2);
        PUSHs(mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV((SV *)io)));
        PUSHs(msv);
        PUTBACK;
        Tarq_call_method("PRINT", G_SCALAR);
        Tarq_pop_stackinfo();
        FREETMPS;
        LEAVE;
        return;
    }
    STRLEN len;
    const char *text = SvPV_const(msv, len);
    TarqIO *f = io && IoOFP(io) ? IoOFP(io) : Tarq_TarqIO_stderr();
    if (!f) {
        S_write_fd2(text, len);
        return;
    }
    Tarq_TarqIO_write(f, text, len);
    Tarq_TarqIO_flush(f);
}

/* Offers a message to the die or warn hook in *hookp.  Returns true when
 * the hook ran (it handled the message), false when there is no callable
 * hook.  A die hook may die, replacing the error. */
static bool S_vdie_common(SV *msg, bool warn)
{
    SV **const hookp = warn ? &TQ_warnhook : &TQ_diehook;
    SV *const hook = *hookp;
    if (!hook || hook == &TQ_sv_placeholder)
        return false;
    HV *stash;
    GV *gv;
    CV *cv;
    /* Resolution may autoload or run magic: an error meanwhile must not
     * reach the hook again. */
    ENTER;
    SAVESPTR(*hookp);
    *hookp = NULL;
    cv = Tarq_sv_2cv(hook, &stash, &gv, 0);
    LEAVE;
    if (!cv || CvDEPTH(cv) || !(CvROOT(cv) || (CvISXSUB(cv) && CvXSUB(cv))))
        return false;
    ENTER;
    Tarq_save_re_context();
    if (warn) {
        SAVESPTR(*hookp);
        *hookp = NULL;
    }
    SV *arg;
    if (warn || msg) {
        arg = Tarq_newSVsv(msg);
        SvREADONLY_on(arg);
        SAVEFREESV(arg);
    } else {
        arg = Tarq_errsv();
    }
    if (warn)
        Tarq_hold_statement_values();
    Tarq_push_stackinfo(warn ? TARQSI_WARNHOOK : TARQSI_DIEHOOK);
    dSP;
    PUSHMARK(sp);
    XPUSHs(arg);
    PUTBACK;
    Tarq_call_sv((SV *)cv, G_DISCARD);
    Tarq_pop_stackinfo();
    LEAVE;
    return true;
}

/* Builds the message of a fatal error (NULL format: none, the error is $@)
 * with pending compile errors in front, and offers it to the die hook. */
static SV *S_vdie_croak_common(const char *pat, va_list *args)
{
    SV *msg = NULL;
    if (pat) {
        msg = Tarq_vmess(pat, args);
        if (TQ_errors && SvCUR(TQ_errors) && !TQ_dirty) {
            Tarq_sv_catsv_flags(TQ_errors, msg, 0);
            msg = Tarq_sv_2mortal(Tarq_newSVsv(TQ_errors));
            SvCUR_set(TQ_errors, 0);
        }
    }
    if (TQ_diehook)
        S_vdie_common(msg, false);
    return msg;
}

/* Hands a fatal error to the catching eval; outside any eval writes it
 * (or $@) to STDERR, sets the failure status and leaves through the
 * innermost jump frame.  Never returns. */
static void S_deliver(SV *msg, int eno) __attribute__((noreturn));

/* Whether an eval is running on this run level or on one the current
 * level was entered from (a die inside a sub called back by the core,
 * say a tie method or an overloaded operator, reaches the eval around
 * the operation). */
static bool S_in_some_eval(void)
{
    for (const stackinfo *si = TQ_curstackinfo; si; si = si->si_prev)
        for (I32 ix = si->si_cxix; ix >= 0; ix--)
            if (CxTYPE(&si->si_cxstack[ix]) == CXt_EVAL)
                return true;
    return false;
}

static void S_deliver(SV *msg, int eno)
{
    errno = eno;
    /* With no message $@ is the exception: the eval keeps it as it is
     * (an object stays an object). */
    if (S_in_some_eval())
        Tarq_die_where(msg);
    if (!msg) {
        SV *err = Tarq_errsv();
        msg = err ? err : Tarq_newSVpvn_flags("Died", 4, SVs_TEMP);
    }
    Tarq_write_to_stderr(msg);
    /* The catcher leaves its own scopes; the save stack is not unwound
     * here, since the error may be that it is corrupt. */
    errno = eno;
    Tarq_set_failure_status();
    JMPENV_JUMP(2);
}

void Tarq_vcroak(const char *pat, va_list *args)
{
    /* errno is what the failure status is made of, so formatting must
     * not change it. */
    const int eno = errno;
    SV *msg = S_vdie_croak_common(pat, args);
    S_deliver(msg, eno);
}

void Tarq_croak(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_vcroak(pat, &args);
}

void Tarq_die(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_vcroak(pat, &args);
}

void Tarq_vwarn(const char *pat, va_list *args)
{
    const int eno = errno;
    SV *msg = Tarq_vmess(pat, args);
    if (!(TQ_warnhook && S_vdie_common(msg, true)))
        Tarq_write_to_stderr(msg);
    errno = eno;
}

void Tarq_warn(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_vwarn(pat, &args);
    va_end(args);
}

/* Whether bit `bit` is set in a mask block (a block too short to hold it
 * reads as 0). */
static inline bool S_mask_bit(const U32 *mask, unsigned bit)
{
    const unsigned byte = bit >> 3;
    if (byte >= *mask)
        return false;
    return (((const U8 *)(mask + 1))[byte] >> (bit & 7)) & 1;
}

/* Whether the packed id w has a fatal category in the current mask. */
static bool S_warn_fatal(U32 w)
{
    if (TQ_warnhook == &TQ_sv_placeholder)
        return true;
    const U32 *mask = TQ_curcop ? TQ_curcop->warnings : pWARN_STD;
    if (specialWARN(mask))
        return false;
    if (S_mask_bit(mask, 1))
        return true;
    for (int i = 0; i < 4; i++) {
        const unsigned c = (w >> (8 * i)) & 0xff;
        if (c && S_mask_bit(mask, 2 * c + 1))
            return true;
    }
    return false;
}

void Tarq_vwarner(U32 err, const char *pat, va_list *args)
{
    if (!S_warn_fatal(err)) {
        Tarq_vwarn(pat, args);
        return;
    }
    const int eno = errno;
    SV *msg = Tarq_vmess(pat, args);
    if (TQ_diehook)
        S_vdie_common(msg, false);
    S_deliver(msg, eno);
}

void Tarq_warner(U32 err, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_vwarner(err, pat, &args);
    va_end(args);
}

/* The category test under a non-NULL mask: every category byte of the id
 * (the low one always, then up to the last non-zero one) is tested on its
 * "on" bit and on the "all" category's. */
static bool S_ckwarn_common(U32 w)
{
    const U32 *mask = TQ_curcop->warnings;
    if (mask == pWARN_ALL)
        return true;
    if (mask == pWARN_NONE)
        return false;
    if (S_mask_bit(mask, 0))
        return true;
    do {
        if (S_mask_bit(mask, 2 * (w & 0xff)))
            return true;
        w >>= 8;
    } while (w);
    return false;
}

bool Tarq_ckwarn(U32 w)
{
    if (!TQ_curcop || TQ_curcop->warnings == pWARN_STD)
        return (TQ_dowarn & WARN_FLAG_ON) != 0;
    return S_ckwarn_common(w);
}

bool Tarq_ckwarn_d(U32 w)
{
    if (!TQ_curcop || TQ_curcop->warnings == pWARN_STD)
        return true;
    return S_ckwarn_common(w);
}

void Tarq_ck_warner(U32 err, const char *pat, ...)
{
    if (!Tarq_ckwarn(err))
        return;
    va_list args;
    va_start(args, pat);
    Tarq_vwarner(err, pat, &args);
    va_end(args);
}

void Tarq_ck_warner_d(U32 err, const char *pat, ...)
{
    if (!Tarq_ckwarn_d(err))
        return;
    va_list args;
    va_start(args, pat);
    Tarq_vwarner(err, pat, &args);
    va_end(args);
}

/* A mask block holding a copy of the n bytes: the old block reallocated
 * when it is one, else a new block.  Plain allocation; freed with free. */
U32 *Tarq_new_warnings_bitfield(U32 *buffer, const char *bits, STRLEN size)
{
    const MEM_SIZE need = sizeof(U32) + size;
    if (specialWARN(buffer))
        buffer = (U32 *)Tarq_safesysmalloc(need);
    else
        buffer = (U32 *)Tarq_safesysrealloc(buffer, need);
    *buffer = (U32)size;
    memcpy(buffer + 1, bits, size);
    return buffer;
}

/* -------------------------------------------------- runtime utilities */

bool Tarq_sv_destroyable(SV *sv)
{
    (void)sv;
    return true;
}

/* -------------------------------------------------- string utilities */

/* How common each byte is in text (higher: more common); the Boyer-Moore
 * compiler picks the needle's rarest byte by it. */
const U8 TQ_freq[256] = {
    1,   2,   84,  151, 154, 155, 156, 157, 165, 246, 250, 3,   158, 7,   18,  29,
    40,  51,  62,  73,  85,  96,  107, 118, 129, 140, 147, 148, 149, 150, 152, 153,
    255, 182, 224, 205, 174, 176, 180, 217, 233, 232, 236, 187, 235, 228, 234, 226,
    222, 219, 211, 195, 188, 193, 185, 184, 191, 183, 201, 229, 181, 220, 194, 162,
    163, 208, 186, 202, 200, 218, 198, 179, 178, 214, 166, 170, 207, 199, 209, 206,
    204, 160, 212, 216, 215, 192, 175, 173, 243, 172, 161, 190, 203, 189, 164, 230,
    167, 248, 227, 244, 242, 255, 241, 231, 240, 253, 169, 210, 245, 237, 249, 247,
    239, 168, 252, 251, 254, 238, 223, 221, 213, 225, 177, 197, 171, 196, 159, 4,
    5,   6,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,
    41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  52,  53,  54,  55,  56,  57,
    58,  59,  60,  61,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  86,  87,  88,  89,  90,  91,  92,  93,
    94,  95,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 141, 142, 143, 144, 145, 146,
};

/* Each ASCII letter to the other case, every other byte to itself. */
static constexpr std::array<U8, 256> S_make_fold()
{
    std::array<U8, 256> t{};
    for (int i = 0; i < 256; i++)
        t[i] = (U8)i;
    for (int c = 'A'; c <= 'Z'; c++) {
        t[c] = (U8)(c + ('a' - 'A'));
        t[c + ('a' - 'A')] = (U8)c;
    }
    return t;
}
static constexpr std::array<U8, 256> S_fold = S_make_fold();
const U8 TQ_fold[256] = {
#define F(i) S_fold[i]
#define F16(i) F(i), F(i + 1), F(i + 2), F(i + 3), F(i + 4), F(i + 5), F(i + 6), F(i + 7), F(i + 8), F(i + 9), \
                F(i + 10), F(i + 11), F(i + 12), F(i + 13), F(i + 14), F(i + 15)
    F16(0), F16(16), F16(32), F16(48), F16(64), F16(80), F16(96), F16(112),
    F16(128), F16(144), F16(160), F16(176), F16(192), F16(208), F16(224), F16(240),
};
U8 TQ_fold_locale[256] = {
    F16(0), F16(16), F16(32), F16(48), F16(64), F16(80), F16(96), F16(112),
    F16(128), F16(144), F16(160), F16(176), F16(192), F16(208), F16(224), F16(240),
#undef F16
#undef F
};

I32 *TQ_screamfirst;
I32 *TQ_screamnext;

/* Copies from..fromend to to..toend up to the first unescaped delimiter:
 * a backslash before the delimiter is dropped, any other backslash kept.
 * Bytes past toend are counted but not stored; the count goes to
 * *retlen.  Returns the position of the delimiter (or fromend). */
char *Tarq_delimcpy(char *to, const char *toend, const char *from, const char *fromend, int delim, STRLEN *retlen)
{
    STRLEN tolen = 0;
    for (; from < fromend; from++, tolen++) {
        if (*from == '\\') {
            if (from + 1 < fromend) {
                if (from[1] == delim) {
                    from++;
                } else {
                    if (to < toend)
                        *to++ = *from;
                    tolen++;
                    from++;
                }
            }
        } else if (*from == delim) {
            break;
        }
        if (to < toend)
            *to++ = *from;
    }
    if (to < toend)
        *to = '\0';
    *retlen = tolen;
    return (char *)from;
}

/* First occurrence of a NUL-terminated needle in a NUL-terminated
 * haystack; an empty needle matches at once. */
char *Tarq_instr(const char *big, const char *little)
{
    if (!little || !*little)
        return (char *)big;
    const char first = *little++;
    while (*big) {
        if (*big++ != first)
            continue;
        const char *s = big;
        const char *x = little;
        for (;;) {
            if (!*x)
                return (char *)(big - 1);
            if (!*s)
                return NULL;  /* the haystack ended inside a comparison */
            if (*s++ != *x++)
                break;
        }
    }
    return NULL;
}

char *Tarq_ninstr(const char *big, const char *bigend, const char *little, const char *lend)
{
    if (little >= lend)
        return (char *)big;
    const size_t llen = (size_t)(lend - little);
    if ((size_t)(bigend - big) < llen)
        return NULL;
    const char *const last = bigend - llen;
    for (const char *s = big; s <= last; s++) {
        if (*s == *little && memcmp(s, little, llen) == 0)
            return (char *)s;
    }
    return NULL;
}

char *Tarq_rninstr(const char *big, const char *bigend, const char *little, const char *lend)
{
    if (little >= lend)
        return (char *)bigend;
    const size_t llen = (size_t)(lend - little);
    if ((size_t)(bigend - big) < llen)
        return NULL;
    for (const char *s = bigend - llen;; s--) {
        if (*s == *little && memcmp(s, little, llen) == 0)
            return (char *)s;
        if (s == big)
            return NULL;
    }
}

static I32 S_ibcmp_with(const U8 *fold, const char *s1, const char *s2, STRLEN len)
{
    const U8 *a = (const U8 *)s1;
    const U8 *b = (const U8 *)s2;
    for (STRLEN i = 0; i < len; i++) {
        if (a[i] != b[i] && a[i] != fold[b[i]])
            return 1;
    }
    return 0;
}

I32 Tarq_ibcmp(const char *s1, const char *s2, STRLEN len)
{
    return S_ibcmp_with(TQ_fold, s1, s2, len);
}

I32 Tarq_ibcmp_locale(const char *s1, const char *s2, STRLEN len)
{
    return S_ibcmp_with(TQ_fold_locale, s1, s2, len);
}

/* Writes count copies of len bytes: four byte-wise copies, then the filled
 * region doubled onto its own end, then the rest from the start.  The
 * destination has room for count * len bytes. */
void Tarq_repeatcpy(char *to, const char *from, STRLEN len, IV count)
{
    if (count <= 0 || len == 0)
        return;
    if (len == 1) {
        memset(to, *from, (size_t)count);
        return;
    }
    const STRLEN n = (STRLEN)count;
    STRLEN copies = n < 4 ? n : 4;
    char *p = to;
    for (STRLEN c = 0; c < copies; c++)
        for (STRLEN i = 0; i < len; i++)
            *p++ = from[i];
    while (copies <= n / 2) {
        memcpy(to + copies * len, to, copies * len);
        copies *= 2;
    }
    if (copies < n)
        memcpy(to + copies * len, to, (n - copies) * len);
}

void Tarq_my_swabn(void *ptr, STRLEN n)
{
    U8 *s = (U8 *)ptr;
    for (STRLEN i = 0; i < n / 2; i++) {
        const U8 t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
}

/* --------------------------------------------------- Boyer-Moore search */

/* Turns sv into a compiled search string without its 'B' magic: the
 * needle (with "\n" appended for a tail-anchored one), its skip table after
 * the NUL when 3 bytes or longer, and the search data.  Returns false when
 * the string is empty (then nothing is compiled). */
bool Tarq_fbm_compile_table(SV *sv, U32 flags)
{
    if (flags & FBM_COMPILE_TAIL) {
        Tarq_sv_catpvn_flags(sv, "\n", 1, SV_GMAGIC);
        if (SvUTF8(sv) && SvMAGICAL(sv)) {
            MAGIC *mg = Tarq_mg_find(sv, 'w');
            if (mg && mg->mg_len >= 0)
                mg->mg_len++;
        }
    }
    STRLEN len;
    SvPV_force_mutable(sv, len);
    if (len == 0)
        return false;
    if (SvTYPE(sv) < SVt_PVGV)
        Tarq_sv_upgrade(sv, SVt_PVGV);
    SvFLAGS(sv) &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVpbm_TAIL);
    SvFLAGS(sv) |= SVpbm_VALID;
    if (len >= 3) {
        const U8 *s = (const U8 *)Tarq_sv_grow(sv, len + 257);
        U8 *table = (U8 *)SvPVX(sv) + len + 1;
    /* Skips are bytes: only the last 255 bytes of a longer needle count. */
        const U8 m = (U8)(len < 255 ? len : 255);
        memset(table, m, 256);
        /* The last m bytes, from the last backwards: each byte's entry is
         * the distance of its right-most occurrence from the end. */
        for (STRLEN d = 0; d < m; d++) {
            const U8 x = s[len - 1 - d];
            if (table[x] == m)
                table[x] = (U8)d;
        }
    } else {
        Tarq_sv_grow(sv, len + 1);
    }
    const U8 *s = (const U8 *)SvPVX_const(sv);
/* The rarest byte in text (ties: the earliest) is what the studied
 * search looks up, and what the pattern engine checks first. */
    unsigned frequency = 256;
    STRLEN rarest = 0;
    for (STRLEN i = 0; i < len; i++) {
        if (TQ_freq[s[i]] < frequency) {
            rarest = i;
            frequency = TQ_freq[s[i]];
        }
    }
    BmFLAGS(sv) = (U8)flags;
    BmRARE(sv) = s[rarest];
    BmPREVIOUS(sv) = (U32)rarest;
    BmUSEFUL(sv) = 100;
    if (flags & FBM_COMPILE_TAIL)
        SvFLAGS(sv) |= SVpbm_TAIL;
    return true;
}

void Tarq_fbm_compile(SV *sv, U32 flags)
{
    if (Tarq_fbm_compile_table(sv, flags))
        Tarq_sv_magic(sv, NULL, 'B', NULL, 0);
}

/* Position of the first match of a compiled needle in big..bigend, or
 * NULL.  A tail-anchored needle (ending in its appended "\n") also
 * matches without the newline at the very end of the subject, and only
 * there unless FBM_SEARCH_MULTILINE. */
char *Tarq_fbm_instr(unsigned char *big, unsigned char *bigend, SV *littlestr, U32 flags)
{
    const U8 *little = (const U8 *)SvPVX_const(littlestr);
    const STRLEN L = SvCUR(littlestr);
    const STRLEN n = (STRLEN)(bigend - big);
    const bool tail = SvTAIL(littlestr);
    const bool multiline = (flags & FBM_SEARCH_MULTILINE) != 0;

/* Shorter than the needle: only a tail-anchored needle can match, by
 * everything but its newline filling the whole subject. */
    if (n < L) {
        if (!tail || n != L - 1)
            return NULL;
        if (L == 1)
            return (char *)big;
        return memcmp(big, little, L - 1) == 0 ? (char *)big : NULL;
    }
    if (L == 0)
        return (char *)big;
/* One and two bytes: no table, a direct scan (a one-byte tail needle is
 * the bare newline, which also matches at the very end). */
    if (L == 1) {
        if (tail && !multiline)
            return (char *)(bigend[-1] == '\n' ? bigend - 1 : bigend);
        const U8 *p = (const U8 *)memchr(big, little[0], n);
        if (p)
            return (char *)p;
        return tail ? (char *)bigend : NULL;
    }
    if (L == 2) {
        const U8 c1 = little[0], c2 = little[1];
        if (tail && !multiline) {
            if (n >= 2 && bigend[-1] == '\n' && bigend[-2] == c1)
                return (char *)(bigend - 2);
            if (bigend[-1] == c1)
                return (char *)(bigend - 1);
            return NULL;
        }
        for (const U8 *p = big; p + 1 < bigend; p++) {
            if (p[0] == c1 && p[1] == c2)
                return (char *)p;
        }
        if (tail && bigend[-1] == c1)
            return (char *)(bigend - 1);
        return NULL;
    }
/* Anchored at the end: only the two places at the end can match. */
    if (tail && !multiline) {
        U8 *s = bigend - L;
        if (bigend[-1] == '\n' && memcmp(s, little, L - 1) == 0)
            return (char *)s;
        if (memcmp(s + 1, little, L - 1) == 0)
            return (char *)(s + 1);
        return NULL;
    }
    if (!SvVALID(littlestr))
        return Tarq_ninstr((const char *)big, (const char *)bigend, (const char *)little, (const char *)little + L);

/* The Boyer-Moore loop: look at the subject byte under the needle's last
 * byte; its table entry says how far the needle can move before that byte
 * could line up with an occurrence in the needle.  0 means it is the last
 * byte: compare the rest backwards, and step by one on a mismatch. */
    const U8 *table = little + L + 1;
    /* Positions as offsets: a skip may land past the end, and a pointer
     * there would be out of bounds. */
    STRLEN pos = L - 1;
    while (pos < n) {
        const U8 k = table[big[pos]];
        if (k) {
            pos += k;
            continue;
        }
        STRLEN i = 1;
        while (i < L && big[pos - i] == little[L - 1 - i])
            i++;
        if (i == L)
            return (char *)(big + pos - (L - 1));
        pos += 1;
    }
/* Landing exactly on the end: a tail needle may still match without its
 * newline there. */
    if (pos == n && (BmFLAGS(littlestr) & FBM_COMPILE_TAIL) && memcmp(bigend - (L - 1), little, L - 1) == 0)
        return (char *)(bigend - (L - 1));
    return NULL;
}

/* A needle ending in a newline that may stand for the end of the string:
 * where it lies when it ends the studied string so (its bytes before the
 * newline last), or NULL. */
static char *S_scream_tail(const char *big, SSize_t N, SV *littlestr, I32 end_shift)
{
    const SSize_t M = (SSize_t)SvCUR(littlestr) - 1;
    if (!SvTAIL(littlestr) || end_shift > 0)
        return NULL;
    if (M == 0)
        return (char *)(big + N);
    if (N < M)
        return NULL;
    const char *const s = big + N - M;
    return memcmp(s, SvPVX_const(littlestr), (size_t)M) == 0 ? (char *)s : NULL;
}

/* Searches the studied string bigstr for the compiled needle through the
 * study tables, visiting only positions of the needle's rare byte.
 * *old_posp (-1 at first) is the position of the last match on return;
 * with last set, the last match is returned instead of the first (for a
 * needle whose newline may stand for the end, that is the place at the
 * end when there is one: every full occurrence lies before it). */
char *Tarq_screaminstr(SV *bigstr, SV *littlestr, I32 start_shift, I32 end_shift, I32 *old_posp, I32 last)
{
    const char *big = SvPVX_const(bigstr);
    const char *little = SvPVX_const(littlestr);
    const SSize_t P = (SSize_t)BmPREVIOUS(littlestr);
    const SSize_t L = (SSize_t)SvCUR(littlestr);
    const SSize_t N = (SSize_t)SvCUR(bigstr);
    SSize_t pos;
    bool candidate;
    if (last) {
        char *const at_end = S_scream_tail(big, N, littlestr, end_shift);
        if (at_end && at_end - big >= start_shift)
            return at_end;
    }
/* Candidates are the positions of the needle's rare byte, which the study
 * tables chain: the first one, or the one after the last match.  The
 * chain only moves forward: the entry of a byte's last occurrence (minus
 * its position, or 0) ends it. */
    if (*old_posp == -1) {
        pos = TQ_screamfirst[BmRARE(littlestr)];
        candidate = pos >= 0;
    } else {
        const I32 next = TQ_screamnext[*old_posp];
        candidate = next > 0;
        pos = *old_posp + next;
    }
    const char *found = NULL;
    if (!candidate) {
        if (BmRARE(littlestr) == '\n' && P == L - 1)
            goto check_tail;
        return NULL;
    }
    {
/* A candidate at pos puts the needle at pos - P; it must end within the
 * subject less end_shift bytes and start at or after start_shift. */
        const SSize_t stop = N - end_shift - L + 1 + P;
        if (P + start_shift > stop)
            return NULL;
        while (pos < P + start_shift) {
            const I32 next = TQ_screamnext[pos];
            if (next <= 0) {
                if (BmRARE(littlestr) == '\n' && P == L - 1)
                    goto check_tail;
                return NULL;
            }
            pos += next;
        }
        while (pos < stop) {
            const SSize_t start = pos - P;
            if (start >= 0 && start + L <= N && memcmp(big + start, little, (size_t)L) == 0) {
                *old_posp = (I32)pos;
                if (!last)
                    return (char *)(big + start);
                found = big + start;
            }
            const I32 next = TQ_screamnext[pos];
            if (next <= 0)
                break;
            pos += next;
        }
        if (last && found)
            return (char *)found;
    }
check_tail:
    return S_scream_tail(big, N, littlestr, end_shift);
}
