/* Runtime utilities: the allocation wrappers, allocated string copies, the
 * string searches (plain and Boyer-Moore), and the error and warning entry
 * points with the jump to the innermost catching frame.
 *
 * The allocation wrappers are the only callers of the system allocator in
 * the interpreter; an exhausted heap leaves through one exit path.  The
 * error functions here are the least part of the message machinery: they
 * format with vsnprintf, write the text to standard error and jump (or
 * exit when no frame is pushed); the location suffix, die and warn hooks
 * and eval's $@ come with the full error component. */
#include "tarq/tarq.h"
#include "pending.h"
#include "sv_internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
 * exit status 1.  Under TQ_nomemok (when honoured) NULL instead. */
Malloc_t Tarq_croak_nomem(bool honour_nomemok)
{
    if (honour_nomemok && TQ_nomemok)
        return NULL;
    ssize_t w = write(2, TQ_no_mem, strlen(TQ_no_mem));
    (void)w;
    _exit(1);
}

void Tarq_croak_memory_wrap(void)
{
    Tarq_croak("%s", TQ_memory_wrap);
}

Malloc_t Tarq_safesysmalloc(MEM_SIZE size)
{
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
    Malloc_t ptr = realloc(where, size);
    if (TQ_LIKELY(ptr != NULL))
        return ptr;
    return Tarq_croak_nomem(true);
}

Free_t Tarq_safesysfree(Malloc_t where)
{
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
    _exit(255);
}

/* Formats a message into a malloc'ed buffer with a trailing newline
 * (added when missing).  The caller frees it. */
static char *S_format_message(const char *pat, va_list *args)
{
    va_list copy;
    va_copy(copy, *args);
    int n = vsnprintf(NULL, 0, pat, copy);
    va_end(copy);
    if (n < 0)
        n = 0;
    char *buf = (char *)malloc((size_t)n + 2);
    if (!buf)
        Tarq_croak_nomem(false);
    vsnprintf(buf, (size_t)n + 1, pat, *args);
    if (n == 0 || buf[n - 1] != '\n') {
        buf[n] = '\n';
        buf[n + 1] = '\0';
    }
    return buf;
}

static void S_write_stderr(const char *msg)
{
    size_t len = strlen(msg);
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

void Tarq_vcroak(const char *pat, va_list *args)
{
    /* The message must not outlive the jump: it is written and freed
     * before the frame is left. */
    char *msg = S_format_message(pat ? pat : "Died", args);
    S_write_stderr(msg);
    free(msg);
    JMPENV_JUMP(2);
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
    char *msg = S_format_message(pat, args);
    S_write_stderr(msg);
    free(msg);
}

void Tarq_warn(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_vwarn(pat, &args);
    va_end(args);
}

void Tarq_vwarner(U32 err, const char *pat, va_list *args)
{
    (void)err;
    Tarq_vwarn(pat, args);
}

void Tarq_warner(U32 err, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_vwarner(err, pat, &args);
    va_end(args);
}

/* No statement carries a lexical warnings mask yet: -w decides, and the
 * default-on categories are on. */
bool Tarq_ckwarn(U32 w)
{
    (void)w;
    return (TQ_dowarn & WARN_FLAG_ON) != 0;
}

bool Tarq_ckwarn_d(U32 w)
{
    (void)w;
    return true;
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

/* -------------------------------------------------- runtime utilities */

bool Tarq_sv_destroyable(SV *sv)
{
    (void)sv;
    return true;
}
