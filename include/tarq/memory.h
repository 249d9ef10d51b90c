/* Memory allocation: the wrappers every block of the interpreter and of its
 * extensions goes through, the element-count wrap check, the typed
 * allocation macros built on them, and the allocated string copies.
 *
 * The wrappers turn an exhausted heap into one orderly exit ("Out of
 * memory!\n" on standard error, status 1) instead of a NULL that every
 * caller would have to test.  While TQ_nomemok is set a failure returns NULL
 * instead.  A block from Tarq_safesysmalloc or Tarq_safesysrealloc is
 * given back through Tarq_safesysfree (Safefree) alone, never free():
 * small blocks come from the interpreter's own slots. */
#ifndef TARQ_MEMORY_H
#define TARQ_MEMORY_H

#include <string.h>

#include "tarq/types.h"

typedef void *Malloc_t;
typedef void *Free_t;
typedef size_t MEM_SIZE;

/* Non-zero while an allocation failure should give NULL, not the exit. */
TQ_API U8 TQ_nomemok;
/* "Out of memory!\n" and "panic: memory wrap". */
TQ_API const char TQ_no_mem[];
TQ_API const char TQ_memory_wrap[];

/* size 0 allocates 1 byte; never NULL unless TQ_nomemok is set. */
TQ_API Malloc_t Tarq_safesysmalloc(MEM_SIZE size);
/* size 0 frees and returns NULL; a NULL block allocates. */
TQ_API Malloc_t Tarq_safesysrealloc(Malloc_t where, MEM_SIZE size);
TQ_API Free_t Tarq_safesysfree(Malloc_t where);
/* Zeroed count * size bytes; dies "panic: memory wrap" on size 0 or an
 * overflowing product; count 0 allocates one element. */
TQ_API Malloc_t Tarq_safesyscalloc(MEM_SIZE count, MEM_SIZE size);

/* Plain forwarders to the system library (no checks); for extensions. */
TQ_API Malloc_t Tarq_malloc(MEM_SIZE nbytes);
TQ_API Malloc_t Tarq_calloc(MEM_SIZE elements, MEM_SIZE size);
TQ_API Malloc_t Tarq_realloc(Malloc_t where, MEM_SIZE nbytes);
TQ_API Free_t Tarq_mfree(Malloc_t where);

/* The out-of-memory exit: writes TQ_no_mem straight to the standard-error
 * descriptor and leaves with status 1.  Returns NULL (without writing) only
 * while TQ_nomemok is set; the copies of strings call it with
 * honour_nomemok false, and then it never returns. */
TQ_API Malloc_t Tarq_croak_nomem(bool honour_nomemok);
/* Dies with "panic: memory wrap" (through Tarq_croak, catchable). */
TQ_API void Tarq_croak_memory_wrap(void) __attribute__((noreturn));

/* Element-count wrap check: dies before allocating when n elements of t
 * would not fit in a size_t.  Byte-sized elements need no check. */
#define MEM_WRAP_CHECK(n, t) \
    ((sizeof(t) > 1 && TQ_UNLIKELY((MEM_SIZE)(n) > SIZE_MAX / sizeof(t))) ? Tarq_croak_memory_wrap() : (void)0)

/* Typed allocation: v = Newx'd block of n elements of t. */
#define Newx(v, n, t) (MEM_WRAP_CHECK(n, t), (v) = (t *)Tarq_safesysmalloc((MEM_SIZE)(n) * sizeof(t)))
#define Newxc(v, n, t, c) (MEM_WRAP_CHECK(n, t), (v) = (c *)Tarq_safesysmalloc((MEM_SIZE)(n) * sizeof(t)))
#define Newxz(v, n, t) (MEM_WRAP_CHECK(n, t), (v) = (t *)Tarq_safesyscalloc((MEM_SIZE)(n), sizeof(t)))
#define Renew(v, n, t) (MEM_WRAP_CHECK(n, t), (v) = (t *)Tarq_safesysrealloc((Malloc_t)(v), (MEM_SIZE)(n) * sizeof(t)))
#define Renewc(v, n, t, c) (MEM_WRAP_CHECK(n, t), (v) = (c *)Tarq_safesysrealloc((Malloc_t)(v), (MEM_SIZE)(n) * sizeof(t)))
#define Safefree(p) Tarq_safesysfree((Malloc_t)(p))

/* Copies of n elements of t (Move tolerates overlap), zero filling. */
#define Move(s, d, n, t) (MEM_WRAP_CHECK(n, t), (void)memmove((char *)(d), (const char *)(s), (n) * sizeof(t)))
#define Copy(s, d, n, t) (MEM_WRAP_CHECK(n, t), (void)memcpy((char *)(d), (const char *)(s), (n) * sizeof(t)))
#define Zero(d, n, t) (MEM_WRAP_CHECK(n, t), (void)memset((char *)(d), 0, (n) * sizeof(t)))
#define Poison(d, n, t) (MEM_WRAP_CHECK(n, t), (void)memset((char *)(d), 0xEF, (n) * sizeof(t)))

/* Allocated copies of strings, freed with Tarq_safesysfree.  savepv of NULL
 * is NULL; savepvn of a NULL source gives len + 1 zero bytes.  The shared
 * forms use malloc directly and exit on failure even under TQ_nomemok;
 * savesharedpvn needs a non-NULL source. */
TQ_API char *Tarq_savepv(const char *pv);
TQ_API char *Tarq_savepvn(const char *pv, size_t len);
TQ_API char *Tarq_savesharedpv(const char *pv);
TQ_API char *Tarq_savesharedpvn(const char *pv, size_t len);
#define savepv(p) Tarq_savepv(p)
#define savepvn(p, n) Tarq_savepvn(p, n)

/* Bounded string copies (the system library has none): copy src into, or
 * append it to, the NUL-terminated string in dst of size bytes, writing at
 * most size - 1 bytes and always a NUL (none when size is 0, and append
 * writes nothing when dst holds no NUL within size).  Both return the
 * length the untruncated result would have: truncation happened when the
 * result is size or more. */
TQ_API size_t Tarq_my_strlcpy(char *dst, const char *src, size_t size);
TQ_API size_t Tarq_my_strlcat(char *dst, const char *src, size_t size);
#define my_strlcpy(d, s, n) Tarq_my_strlcpy(d, s, n)
#define my_strlcat(d, s, n) Tarq_my_strlcat(d, s, n)

#endif
