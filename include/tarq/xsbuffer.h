/* The buffer rules of the compression modules (Compress::Raw::Zlib and
 * Compress::Raw::Bzip2), compiled into each of them: how an operation
 * takes the value it reads input from (deRef) and the value it writes
 * output into (deRef_l), the UTF-8 rule applied to both, the status value
 * that is a number and a message at once, the record lookup of the
 * object methods and the hex dump of the stream dumps.
 *
 * Include after tarq/tarq.h.  Everything here is static: each module gets
 * its own copy. */
#ifndef TARQ_XSBUFFER_H
#define TARQ_XSBUFFER_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tarq/xsobject.h"

/* The lexical `bytes` pragma's hint bit. */
#define TQ_XSBUF_HINT_BYTES 0x08
#define TQ_XSBUF_IN_BYTES (TQ_curcop && (TQ_curcop->hints & TQ_XSBUF_HINT_BYTES))

/* Follows one reference from sv (get magic on both ends); dies when it
 * leads to an aggregate, code or another reference.  Borrowed result. */
static inline SV *tq_xs_follow(SV *sv, const char *name, bool *was_undef)
{
    SvGETMAGIC(sv);
    if (was_undef)
        *was_undef = !SvOK(sv);
    if (SvROK(sv)) {
        sv = SvRV(sv);
        SvGETMAGIC(sv);
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
            Tarq_croak("%s: buffer parameter is not a SCALAR reference", name);
        default:
            break;
        }
        if (SvROK(sv))
            Tarq_croak("%s: buffer parameter is a reference to a reference", name);
        if (was_undef)
            *was_undef = !SvOK(sv);
    }
    return sv;
}

/* The value an operation reads its input from: sv, or its referent; an
 * undefined one reads as a new (mortal) empty string.  Can die. */
static inline SV *deRef(SV *sv, const char *name)
{
    sv = tq_xs_follow(sv, name, NULL);
    if (!SvOK(sv))
        sv = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    return sv;
}

/* The value an operation writes its output into, made a plain byte
 * string that keeps its bytes (a number that never held a string becomes
 * empty).  Dies for a read-only value. */
static inline SV *deRef_l(SV *sv, const char *name)
{
    bool was_undef = false;
    sv = tq_xs_follow(sv, name, &was_undef);
    /* a copy of a glob or of a pattern becomes a plain string, as when a
     * string is assigned to it */
    if (SvIsCOW_shared_hash(sv) || (SvFAKE(sv) && (isGV_with_GP(sv) || SvTYPE(sv) == SVt_REGEXP)))
        Tarq_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv) && TQ_curcop != &TQ_compiling)
        Tarq_croak("%s: buffer parameter is read-only", name);
    /* a glob itself, a pattern, a handle or a format holds no string */
    if (isGV_with_GP(sv) || SvTYPE(sv) == SVt_REGEXP || SvTYPE(sv) > SVt_PVLV)
        Tarq_croak("%s: buffer parameter is not a SCALAR reference", name);
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    if (was_undef || !SvPOK(sv))
        SvCUR_set(sv, 0);
    SvOOK_off(sv);
    /* the UTF-8 flag stays: dropping it would reinterpret the characters
     * as bytes; the caller's UTF-8 rule downgrades it properly */
    SvPOK_only_UTF8(sv);
    /* every writer needs a buffer to point the library at */
    if (SvLEN(sv) == 0 || SvPVX(sv) == NULL)
        (void)Tarq_sv_grow(sv, SvCUR(sv) + 1);
    return sv;
}

/* The UTF-8 rule: a UTF-8 buffer is downgraded to bytes in place unless
 * the bytes pragma is on; a character above 255 dies with msg.  Returns
 * whether the buffer was UTF-8 (and so was downgraded). */
static inline bool tq_xs_bytes(SV *sv, const char *msg)
{
    if (!SvUTF8(sv) || TQ_XSBUF_IN_BYTES)
        return false;
    if (!Tarq_sv_utf8_downgrade(sv, true))
        Tarq_croak("%s", msg);
    return true;
}

/* The status value: a new mortal whose number is code and whose string is
 * msg (the empty string for 0). */
static inline SV *tq_xs_status(int code, const char *msg)
{
    SV *sv = Tarq_sv_newmortal();
    Tarq_sv_setnv(sv, (NV)code);
    Tarq_sv_setpv(sv, code == 0 ? "" : msg);
    SvNOK_on(sv);
    return sv;
}

/* Drops a library stream's pointers into the call's buffers when the call
 * ends: they belong to values of the program that may go away before the
 * next call (or a dump) looks at them. */
template <class Stream> static inline void forget_buffers(Stream *st)
{
    st->next_in = NULL;
    st->avail_in = 0;
    st->next_out = NULL;
}

/* The output side of one library call that fills a buffer value: the
 * length the value had (prefix), the start of the current piece of space
 * handed to the library, the piece's size and the next growth step.  One
 * byte of the allocation always stays free for a terminating NUL.
 * Stream is z_stream or bz_stream (next_out, avail_out). */
struct tq_xs_out {
    STRLEN prefix;
    STRLEN cur_length;
    STRLEN increment;
    UV step;
};

/* The largest piece handed to a library at once (its counts are 32-bit). */
#define TQ_XS_MAX_PIECE ((STRLEN)0x7fffffff)

/* Starts with the spare room after out's string as the first piece. */
template <class Stream> static inline void tq_xs_out_start(tq_xs_out *c, SV *out, Stream *st, UV step)
{
    c->prefix = c->cur_length = SvCUR(out);
    c->step = step ? step : 1;
    STRLEN room = SvLEN(out) > SvCUR(out) + 1 ? SvLEN(out) - SvCUR(out) - 1 : 0;
    if (room > TQ_XS_MAX_PIECE)
        room = TQ_XS_MAX_PIECE;
    c->increment = room;
    st->next_out = (decltype(st->next_out))(SvPVX(out) + c->cur_length);
    st->avail_out = (decltype(st->avail_out))room;
}

/* Moves to a new piece of step bytes after the current one (the buffer
 * grows); the step then doubles. */
template <class Stream> static inline void tq_xs_out_grow(tq_xs_out *c, SV *out, Stream *st)
{
    c->cur_length += c->increment;
    const STRLEN piece = c->step > TQ_XS_MAX_PIECE ? TQ_XS_MAX_PIECE : (STRLEN)c->step;
    char *p = SvGROW(out, c->cur_length + piece + 1);
    st->next_out = (decltype(st->next_out))(p + c->cur_length);
    c->increment = piece;
    st->avail_out = (decltype(st->avail_out))piece;
    c->step = (UV)piece * 2;
}

/* The output's length so far, the prefix included. */
template <class Stream> static inline STRLEN tq_xs_out_length(const tq_xs_out *c, const Stream *st)
{
    return c->cur_length + c->increment - st->avail_out;
}

/* Ends the output as a plain byte string of len bytes and a NUL. */
static inline void tq_xs_out_finish(SV *out, STRLEN len)
{
    SvPOK_only(out);
    SvCUR_set(out, len);
    SvPVX(out)[len] = '\0';
}

/* Moves the input the library left unread to the start of buf. */
template <class Stream> static inline void tq_xs_consume(SV *buf, const Stream *st, STRLEN left)
{
    char *const p = SvPVX(buf);
    if (left && (const char *)st->next_in != p)
        memmove(p, st->next_in, left);
    SvCUR_set(buf, left);
    p[left] = '\0';
    SvSETMAGIC(buf);
}

/* The dumps' word for an option bit. */
static inline const char *tq_xs_enabled(int flags, int bit)
{
    return (flags & bit) ? "Enabled" : "Disabled";
}

/* Writes each of count bytes at p as " %02x". */
static inline void DispHex(const void *p, size_t count)
{
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < count; i++)
        printf(" %02x", b[i]);
}

/* A pointer as the dumps print it after their literal "0x". */
#define TQ_XS_PTR(p) ((unsigned long)(uintptr_t)(p))

/* One pointer line of a stream dump: "label 0x<addr>", then at most four
 * of the bytes it points at (never more than avail). */
static inline void tq_xs_disp_ptr(const char *label, const void *p, size_t avail)
{
    printf("%s0x%lx", label, TQ_XS_PTR(p));
    if (p) {
        printf(" =>");
        DispHex(p, avail < 4 ? avail : 4);
    }
    printf("\n");
}

#endif
