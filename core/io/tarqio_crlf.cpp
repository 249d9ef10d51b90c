/* The "crlf" layer: a buffering layer that translates line ends.
 *
 * While TARQIO_F_CRLF is set, a CR LF pair read from below reaches the
 * reader as one LF and every LF written goes down as CR LF; with the flag
 * clear the layer is the plain buffering layer.  Reading stays zero-copy:
 * rather than rewriting the buffer, get_cnt overwrites the CR of the next
 * pair with LF (remembered in hidden_cr) and reports the bytes only up to
 * it; when the reader reports that it consumed past that byte, set_ptrcnt
 * puts the CR back and skips the real LF.  A CR that ends the buffer is
 * decided once the next byte is known: either after the bytes before it
 * are consumed (then the buffer is refilled behind it), or at end of data,
 * where it is delivered as a CR.  Flush, unread and consumption past the
 * hidden position always restore the CR first. */
#include "tarq/tarq.h"

#include <string.h>

namespace {

inline TarqIOCrlf *S_crlf(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOCrlf);
}

/* Puts back the CR shown as LF (a deferred CR already holds CR). */
inline void S_restore_cr(TarqIOCrlf *c)
{
    if (c->hidden_cr) {
        *c->hidden_cr = '\r';
        c->hidden_cr = nullptr;
    }
}

/* Gives g's top layer the utf8 flag of the layer under it. */
void S_inherit_utf8_flag(TarqIO *g)
{
    TarqIOBase *l = *g;
    if (TarqIOValid(&l->next) && (l->next->flags & TARQIO_F_UTF8))
        l->flags |= TARQIO_F_UTF8;
}

} // namespace

/* Translation starts on (mode letters may change it).  A stack keeps at
 * most one crlf layer: when one is below already, it gets translation and
 * this new layer removes itself again. */
IV TarqIOCrlf_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    (*f)->flags |= TARQIO_F_CRLF;
    IV code = TarqIOBuf_pushed(f, mode, arg, tab);
    for (TarqIO *g = TarqIONext(f); TarqIOValid(g); g = TarqIONext(g)) {
        if ((*g)->table == &TarqIO_crlf) {
            (*g)->flags |= TARQIO_F_CRLF;
            S_inherit_utf8_flag(g);
            TarqIO_pop(f);
            return code;
        }
    }
    S_inherit_utf8_flag(f);
    return code;
}

/* Binary mode: a translating layer goes away (the handle was flushed
 * before); a non-translating one stays as a plain buffer. */
IV TarqIOCrlf_binmode(TarqIO *f)
{
    if ((*f)->flags & TARQIO_F_CRLF) {
        (*f)->flags &= ~TARQIO_F_CRLF;
        TarqIO_pop(f);
    }
    return 0;
}

IV TarqIOCrlf_flush(TarqIO *f)
{
    S_restore_cr(S_crlf(f));
    return TarqIOBuf_flush(f);
}

/* The bytes the reader may take in place, up to and including the LF that
 * stands for the next CR LF pair.  A CR that is the next byte to read and
 * the last of the buffer makes the buffer refill behind it. */
SSize_t TarqIOCrlf_get_cnt(TarqIO *f)
{
    TarqIOCrlf *c = S_crlf(f);
    TarqIOBuf *b = &c->base;
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    if (!(b->base.flags & TARQIO_F_RDBUF))
        return 0;
    if ((b->base.flags & TARQIO_F_CRLF) && (!c->hidden_cr || *c->hidden_cr == '\r')) {
        STDCHAR *nl = c->hidden_cr ? c->hidden_cr : b->current;
        for (;;) {
            while (nl < b->end && *nl != '\r')
                nl++;
            if (nl >= b->end)
                break;
            if (nl + 1 < b->end) {
                if (nl[1] == '\n') {
                    *nl = '\n';
                    c->hidden_cr = nl;
                    break;
                }
                nl++; /* a lone CR is data */
                continue;
            }
            /* The CR ends the buffer. */
            if (b->current < nl) {
                c->hidden_cr = nl;
                return nl - b->current;
            }
            /* It is the next byte: keep its slot out of the refill, so
             * that the flush inside fill advances the position exactly to
             * it, then put it back in front of the new data. */
            c->hidden_cr = nullptr;
            b->current++;
            b->buffer++;
            b->buffer_size--;
            IV filled = Tarq_TarqIO_fill(f);
            b->buffer--;
            b->buffer_size++;
            b->current = b->buffer;
            *b->buffer = '\r';
            if (filled != 0) {
                /* End of data: the CR is delivered as it is. */
                b->end = b->buffer + 1;
                b->base.flags |= TARQIO_F_RDBUF;
                break;
            }
            nl = b->buffer;
        }
    }
    return (c->hidden_cr ? c->hidden_cr + 1 : b->end) - b->current;
}

/* The reader consumed up to ptr (or, with a null ptr, left cnt bytes of
 * what get_cnt reported).  Passing the LF shown for a pair consumes the
 * pair's real LF as well. */
void TarqIOCrlf_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt)
{
    TarqIOCrlf *c = S_crlf(f);
    TarqIOBuf *b = &c->base;
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    if (!ptr) {
        STDCHAR *chk = b->end;
        if (c->hidden_cr) {
            chk = c->hidden_cr + 1;
            if (*c->hidden_cr == '\r' && chk == b->end)
                chk--;
        }
        SSize_t have = chk - b->buffer;
        ptr = chk - (cnt < 0 ? 0 : cnt > have ? have : cnt);
    }
    if (c->hidden_cr && ptr > c->hidden_cr) {
        S_restore_cr(c);
        ptr++;
    }
    b->current = ptr;
    b->base.flags |= TARQIO_F_RDBUF;
}

/* Pushes bytes back in front of the read position, an LF as CR LF while
 * two bytes of room are left.  Returns the bytes taken; what does not fit
 * is left to the caller. */
SSize_t TarqIOCrlf_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOCrlf *c = S_crlf(f);
    TarqIOBuf *b = &c->base;
    S_restore_cr(c);
    if (!(b->base.flags & TARQIO_F_CRLF))
        return TarqIOBuf_unread(f, vbuf, count);
    if (b->base.flags & TARQIO_F_WRBUF)
        Tarq_TarqIO_flush(f);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    if (!(b->base.flags & TARQIO_F_RDBUF)) {
        b->end = b->current = b->buffer + b->buffer_size;
        b->base.flags |= TARQIO_F_RDBUF;
        b->position -= (Off_t)b->buffer_size;
    }
    const STDCHAR *buf = (const STDCHAR *)vbuf + count;
    SSize_t unread = 0;
    while (count > 0 && b->current > b->buffer) {
        const STDCHAR ch = *--buf;
        if (ch == '\n' && b->current - b->buffer >= 2) {
            *--b->current = '\n';
            *--b->current = '\r';
        } else {
            *--b->current = ch;
        }
        count--;
        unread++;
    }
    if (unread)
        b->base.flags &= ~TARQIO_F_EOF;
    return unread;
}

/* Copies bytes into the write buffer with each LF stored as CR LF,
 * flushing when the buffer is full and after each line on a line-buffered
 * handle.  Returns the given bytes accepted (an LF counts once).  As in
 * the buffered write, a failed flush ends the call and a layer whose
 * output is stuck after one (in error, output pending) accepts nothing. */
SSize_t TarqIOCrlf_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOCrlf *c = S_crlf(f);
    TarqIOBuf *b = &c->base;
    if (!(b->base.flags & TARQIO_F_CRLF))
        return TarqIOBuf_write(f, vbuf, count);
    if (!b->buffer)
        TarqIOBuf_get_base(f);
    const U32 stuck = TARQIO_F_ERROR | TARQIO_F_WRBUF;
    if (!(b->base.flags & TARQIO_F_CANWRITE) || (b->base.flags & stuck) == stuck)
        return 0;
    if ((b->base.flags & TARQIO_F_RDBUF) && Tarq_TarqIO_flush(f) != 0)
        return 0;
    const STDCHAR *buf = (const STDCHAR *)vbuf;
    const STDCHAR *ebuf = buf + count;
    while (buf < ebuf) {
        const STDCHAR *eptr = b->buffer + b->buffer_size;
        b->base.flags |= TARQIO_F_WRBUF;
        bool flush = false;
        while (buf < ebuf && b->current < eptr) {
            if (*buf != '\n') {
                *b->current++ = *buf++;
                continue;
            }
            if (b->current + 1 >= eptr) {
                /* One byte of room: the pair goes into the next pass. */
                flush = true;
                break;
            }
            *b->current++ = '\r';
            *b->current++ = '\n';
            buf++;
            if (b->base.flags & TARQIO_F_LINEBUF) {
                flush = true;
                break;
            }
        }
        if ((flush || b->current >= eptr) && Tarq_TarqIO_flush(f) != 0)
            return buf - (const STDCHAR *)vbuf;
    }
    if (b->base.flags & TARQIO_F_UNBUF)
        Tarq_TarqIO_flush(f);
    return buf - (const STDCHAR *)vbuf;
}
