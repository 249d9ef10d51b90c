/* Non-local exit frames.  Every place that catches a die or an exit pushes
 * a JMPENV in its own call frame; Tarq_croak and the exit path jump to the
 * innermost one with a code: 0 first entry, 1 exit with failure status,
 * 2 exit requested (unwind outward), 3 an eval caught an exception (resume
 * at TQ_restartop).  This header is the only place sigsetjmp appears.
 *
 * A function that pushes a frame keeps only trivially destructible locals
 * in that frame, and any local it changes after the push and reads after a
 * jump is volatile. */
#ifndef TARQ_JMPENV_H
#define TARQ_JMPENV_H

#include <setjmp.h>
#include <stdarg.h>

#include "tarq/types.h"

struct jmpenv {
    struct jmpenv *je_prev; /* the enclosing frame; NULL for the start frame */
    sigjmp_buf je_buf;      /* where a jump lands */
    int je_ret;             /* the code of the last jump (0 on first entry) */
    bool je_mustcatch;      /* a nested run loop must catch code 3 here */
    U32 je_free_depth;      /* TQ_sv_free_depth when the frame was pushed */
};

/* The innermost frame, and the start frame that is innermost before any
 * catcher has pushed one (it has no buffer: a jump to it ends the
 * process). */
TQ_API JMPENV *TQ_top_env;
TQ_API JMPENV TQ_start_env;
/* The count of value clears in progress (sv.h): a die out of the middle
 * of a clear lands in a frame that puts back the count it was pushed at. */
TQ_API U32 TQ_sv_free_depth;

#define dJMPENV JMPENV cur_env

/* Pushes cur_env and stores the landing code in v (0 now, the jump's code
 * when a jump comes back here).  The frame is innermost again after a
 * jump, so JMPENV_POP is needed on every way out. */
#define JMPENV_PUSH(v)                                 \
    do {                                               \
        cur_env.je_prev = TQ_top_env;                  \
        cur_env.je_free_depth = TQ_sv_free_depth;      \
        cur_env.je_ret = sigsetjmp(cur_env.je_buf, 0); \
        if (cur_env.je_ret)                            \
            TQ_sv_free_depth = cur_env.je_free_depth;  \
        TQ_top_env = &cur_env;                         \
        cur_env.je_mustcatch = false;                  \
        (v) = cur_env.je_ret;                          \
    } while (0)

#define JMPENV_POP (TQ_top_env = cur_env.je_prev)

/* Jumps to the innermost frame with code v; with no frame pushed the
 * process ends with status 255. */
#define JMPENV_JUMP(v) Tarq_jmpenv_jump(v)
TQ_API void Tarq_jmpenv_jump(int v) __attribute__((noreturn));

/* ------------------------------------------------ fatal errors, warnings */

/* Warning categories, by number (0 is "all": its bits act for every
 * category). */
#define WARN_ALL 0
#define WARN_CLOSURE 1
#define WARN_DEPRECATED 2
#define WARN_EXITING 3
#define WARN_GLOB 4
#define WARN_IO 5
#define WARN_CLOSED 6
#define WARN_EXEC 7
#define WARN_LAYER 8
#define WARN_NEWLINE 9
#define WARN_PIPE 10
#define WARN_UNOPENED 11
#define WARN_MISC 12
#define WARN_NUMERIC 13
#define WARN_ONCE 14
#define WARN_OVERFLOW 15
#define WARN_PACK 16
#define WARN_PORTABLE 17
#define WARN_RECURSION 18
#define WARN_REDEFINE 19
#define WARN_REGEXP 20
#define WARN_SPARE21 21
#define WARN_DEBUGGING 22
#define WARN_INPLACE 23
#define WARN_INTERNAL 24
#define WARN_SPARE25 25
#define WARN_SIGNAL 26
#define WARN_SUBSTR 27
#define WARN_SYNTAX 28
#define WARN_AMBIGUOUS 29
#define WARN_BAREWORD 30
#define WARN_DIGIT 31
#define WARN_PARENTHESIS 32
#define WARN_PRECEDENCE 33
#define WARN_PRINTF 34
#define WARN_PROTOTYPE 35
#define WARN_QW 36
#define WARN_RESERVED 37
#define WARN_SEMICOLON 38
#define WARN_TAINT 39
#define WARN_SPARE40 40
#define WARN_UNINITIALIZED 41
#define WARN_UNPACK 42
#define WARN_UNTIE 43
#define WARN_UTF8 44
#define WARN_VOID 45
#define WARN_PRECISION 46
#define WARN_ILLEGAL_PROTOTYPE 47
#define WARN_CATEGORY_COUNT 48

/* A packed category id: up to four category numbers, one per byte. */
#define packWARN(a) ((U32)(a))
#define packWARN2(a, b) ((U32)(a) | ((U32)(b) << 8))
#define packWARN3(a, b, c) ((U32)(a) | ((U32)(b) << 8) | ((U32)(c) << 16))
#define packWARN4(a, b, c, d) ((U32)(a) | ((U32)(b) << 8) | ((U32)(c) << 16) | ((U32)(d) << 24))

/* The -w family (TQ_dowarn bits). */
#define WARN_FLAG_ON 1
#define WARN_FLAG_ALL_ON 2
#define WARN_FLAG_ALL_OFF 4
#define WARN_FLAG_ONCE 8
TQ_API U8 TQ_dowarn;

/* "Modification of a read-only value attempted". */
TQ_API const char TQ_no_modify[];

/* Raise a fatal error with a printf-style message: it goes to the
 * innermost catching frame (and on to standard error outside any eval).
 * They never return. */
TQ_API void Tarq_croak(const char *pat, ...) __attribute__((noreturn)) TQ_PRINTF(1, 2);
TQ_API void Tarq_vcroak(const char *pat, va_list *args) __attribute__((noreturn));
TQ_API void Tarq_die(const char *pat, ...) __attribute__((noreturn)) TQ_PRINTF(1, 2);

/* Warnings: uncategorised, categorised (the caller checked), and checked
 * here against the current statement (_d: on unless switched off). */
TQ_API void Tarq_warn(const char *pat, ...) TQ_PRINTF(1, 2);
TQ_API void Tarq_vwarn(const char *pat, va_list *args);
TQ_API void Tarq_warner(U32 err, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API void Tarq_vwarner(U32 err, const char *pat, va_list *args);
TQ_API void Tarq_ck_warner(U32 err, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API void Tarq_ck_warner_d(U32 err, const char *pat, ...) TQ_PRINTF(2, 3);
TQ_API bool Tarq_ckwarn(U32 w);
TQ_API bool Tarq_ckwarn_d(U32 w);

#define ckWARN(w) Tarq_ckwarn(packWARN(w))
#define ckWARN_d(w) Tarq_ckwarn_d(packWARN(w))

/* Messages: formatted without (form) or with (mess) the location suffix
 * " at FILE line N", the last-read handle's line and ".\n".  The value is
 * mortal (during global destruction, the one reused TQ_mess_sv). */
TQ_API char *Tarq_form(const char *pat, ...) TQ_PRINTF(1, 2);
TQ_API char *Tarq_vform(const char *pat, va_list *args);
TQ_API SV *Tarq_mess(const char *pat, ...) TQ_PRINTF(1, 2);
TQ_API SV *Tarq_vmess(const char *pat, va_list *args);
/* Writes a finished message to the language's STDERR (through its tie). */
TQ_API void Tarq_write_to_stderr(SV *msv);
/* A lexical warnings block holding a copy of size bytes of bits. */
TQ_API U32 *Tarq_new_warnings_bitfield(U32 *buffer, const char *bits, STRLEN size);
TQ_API SV *TQ_mess_sv;      /* the message value of global destruction */
TQ_API GV *TQ_last_in_gv;   /* the handle read last, for the message suffix */
TQ_API GV *TQ_stderrgv;     /* the glob of STDERR */
TQ_API GV *TQ_argvgv;       /* the glob of ARGV (named "" in messages) */

#endif
