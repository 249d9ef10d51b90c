// The "via" layer: a layer whose operations are methods of a class written
// in the language.  :via(NAME) names the class TarqIO::via::NAME, or NAME
// when that package does not exist.  Each operation calls the method of
// the same name in capitals (PUSHED, FILL, READ, WRITE, SEEK ...) on the
// object PUSHED returned, with the operation's arguments and, when there
// are layers below, a reference to a nameless glob whose handle is those
// layers.  Methods run on a run level of their own, so that an I/O
// operation in the middle of the caller's stack can call them; a method
// that dies unwinds through the operation.
//
// Methods are looked up once per layer and remembered, absent ones too.
#include "tarq/tarq.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

namespace {

// The cache slots, in the order of the method names below.
enum method_slot {
    M_PUSHED,
    M_POPPED,
    M_OPEN,
    M_FDOPEN,
    M_SYSOPEN,
    M_GETARG,
    M_FILENO,
    M_READ,
    M_WRITE,
    M_FILL,
    M_CLOSE,
    M_SEEK,
    M_TELL,
    M_UNREAD,
    M_FLUSH,
    M_SETLINEBUF,
    M_CLEARERR,
    M_ERROR,
    M_EOF,
    M_BINMODE,
    M_UTF8,
    M_COUNT,
};

constexpr const char *method_names[M_COUNT] = {
    "PUSHED", "POPPED", "OPEN",  "FDOPEN", "SYSOPEN",    "GETARG",   "FILENO", "READ",  "WRITE",   "FILL",  "CLOSE",
    "SEEK",   "TELL",   "UNREAD", "FLUSH", "SETLINEBUF", "CLEARERR", "ERROR",  "EOF",   "BINMODE", "UTF8",
};

// The mark of a method the class does not have.
CV *const ABSENT = (CV *)(~(UV)0);

struct TarqIOVia {
    TarqIOBase base;
    HV *stash;         // the class (not owned)
    SV *obj;           // the invocant: the class name, then PUSHED's object
    SV *var;           // the bytes the last FILL gave
    SSize_t cnt;       // of which this many are not consumed yet
    IO *io;            // the handle of the layers below (kept by fh)
    SV *fh;            // reference to the nameless glob of io
    CV *cache[M_COUNT];
};

TarqIOVia *self_of(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOVia);
}

CV *fetchmethod(TarqIOVia *s, method_slot slot)
{
    if (s->cache[slot])
        return s->cache[slot];
    const char *name = method_names[slot];
    GV *gv = s->stash ? Tarq_gv_fetchmeth(s->stash, name, (STRLEN)strlen(name), 0) : nullptr;
    CV *cv = gv && isGV_with_GP(gv) && GvCV(gv) ? GvCV(gv) : ABSENT;
    s->cache[slot] = cv;
    return cv;
}

// The reference to the glob whose handle is the layers below this one.
SV *below_handle(TarqIO *f, TarqIOVia *s)
{
    if (!s->fh) {
        GV *gv = (GV *)SvREFCNT_inc((SV *)Tarq_newGVgen(HvNAME(s->stash)));
        if (HV *stash = GvSTASH(gv))
            (void)Tarq_hv_delete(stash, GvNAME(gv), GvNAMELEN(gv), G_DISCARD);
        s->io = GvIOn(gv);
        s->fh = Tarq_newRV_noinc((SV *)gv);
    }
    IoIFP(s->io) = TarqIONext(f);
    IoOFP(s->io) = TarqIONext(f);
    return s->fh;
}

// Calls the method of slot on the layer's object with the arguments (a
// list ending in null) and the handle below; returns its result (read at
// once, not owned), or null when the class has no such method.
SV *call_method(TarqIO *f, method_slot slot, I32 flags, ...)
{
    TarqIOVia *s = self_of(f);
    CV *cv = fetchmethod(s, slot);
    if (cv == ABSENT)
        return nullptr;
    // A method that closes the handle leaves this layer's record in place
    // for the caller, unlinked.
    ENTER;
    TarqIO_hold_layers();
    Tarq_push_stackinfo(TARQSI_MAGIC);
    dSP;
    PUSHMARK(sp);
    XPUSHs(s->obj);
    va_list ap;
    va_start(ap, flags);
    for (SV *arg = va_arg(ap, SV *); arg; arg = va_arg(ap, SV *))
        XPUSHs(arg);
    va_end(ap);
    if (*f && (*f)->next) {
        SV *fh = below_handle(f, s);
        XPUSHs(fh);
    } else {
        TarqIO_debug("No next\n");
    }
    PUTBACK;
    const I32 count = Tarq_call_sv((SV *)cv, flags);
    SV *result = &TQ_sv_undef;
    if (count) {
        SPAGAIN;
        result = POPs;
        PUTBACK;
    }
    Tarq_pop_stackinfo();
    LEAVE;
    return result;
}

// Whether a method closed the handle (popped this layer, whose record
// stays for the caller): the caller then fails with EBADF, since the
// buffers it was given may have gone with the layers above.
bool gone(TarqIO *f, const TarqIOVia *s)
{
    if (*f == &s->base)
        return false;
    errno = EBADF;
    return true;
}

IV int_of(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC);
}

bool defined(SV *sv)
{
    return SvOK(sv);
}

SV *mortal_iv(IV v)
{
    return Tarq_sv_2mortal(Tarq_newSViv(v));
}

} // namespace

extern "C" {

static IV TarqIOVia_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    IV code = TarqIOBase_pushed(f, mode, nullptr, tab);
    if (code != 0)
        return code;
    TarqIOVia *s = self_of(f);
    if (!arg || !SvOK(arg)) {
        if (ckWARN(WARN_LAYER))
            Tarq_warner(packWARN(WARN_LAYER), "No package specified");
        errno = EINVAL;
        return -1;
    }
    STRLEN pkglen;
    const char *pkg = SvPV(arg, pkglen);
    s->obj = Tarq_newSVpvn("TarqIO::via::", 13);
    Tarq_sv_catpvn_flags(s->obj, pkg, pkglen, 0);
    s->stash = Tarq_gv_stashpvn(SvPVX(s->obj), (U32)SvCUR(s->obj), 0);
    if (!s->stash) {
        SvREFCNT_dec(s->obj);
        s->obj = SvREFCNT_inc(arg);
        s->stash = Tarq_gv_stashpvn(pkg, (U32)pkglen, 0);
    }
    if (!s->stash) {
        if (ckWARN(WARN_LAYER))
            Tarq_warner(packWARN(WARN_LAYER), "Cannot find package '%.*s'", (int)pkglen, pkg);
        errno = ENOSYS;
        return -1;
    }
    char modebuf[8];
    if (!mode)
        mode = TarqIO_modestr(f, modebuf);
    SV *result = call_method(f, M_PUSHED, G_SCALAR, Tarq_sv_2mortal(Tarq_newSVpvn(mode, strlen(mode))), (SV *)nullptr);
    if (!result) {
        errno = ENOSYS;
        return -1;
    }
    if (Tarq_sv_isobject(result)) {
        SV *old = s->obj;
        s->obj = SvREFCNT_inc(result);
        SvREFCNT_dec(old);
    } else if (IV r = int_of(result)) {
        return r;
    }
    TarqIOBase *below = (*f)->next;
    result = call_method(f, M_UTF8, G_SCALAR, below && (below->flags & TARQIO_F_UTF8) ? &TQ_sv_yes : &TQ_sv_no,
                         (SV *)nullptr);
    if (result && SvTRUE(result))
        s->base.flags |= TARQIO_F_UTF8;
    else
        s->base.flags &= ~TARQIO_F_UTF8;
    if (fetchmethod(s, M_FILL) != ABSENT)
        s->base.flags |= TARQIO_F_FASTGETS;
    else
        s->base.flags &= ~TARQIO_F_FASTGETS;
    return 0;
}

static IV TarqIOVia_popped(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    if (s->stash && s->obj)
        (void)call_method(f, M_POPPED, G_VOID, (SV *)nullptr);
    if (s->var) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
    }
    if (s->io) {
        // The streams are the layers below: the glob must not close them.
        IoIFP(s->io) = nullptr;
        IoOFP(s->io) = nullptr;
    }
    if (s->fh) {
        SvREFCNT_dec(s->fh);
        s->fh = nullptr;
    }
    s->io = nullptr;
    if (s->obj) {
        SvREFCNT_dec(s->obj);
        s->obj = nullptr;
    }
    return 0;
}

static TarqIO *TarqIOVia_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd, int imode,
                              int perm, TarqIO *f, int narg, SV **args)
{
    if (!f) {
        f = TarqIO_push(TarqIO_allocate(), self, mode, TarqIO_arg_fetch(layers, n));
        if (!f)
            return nullptr;
    }
    TarqIOVia *s = self_of(f);
    SV *result = nullptr;
    if (fd >= 0) {
        result = call_method(f, M_FDOPEN, G_SCALAR, mortal_iv(fd), (SV *)nullptr);
    } else if (narg > 0) {
        if (*mode == '#')
            result = call_method(f, M_SYSOPEN, G_SCALAR, *args, mortal_iv(imode), mortal_iv(perm), (SV *)nullptr);
        else
            result = call_method(f, M_OPEN, G_SCALAR, *args, (SV *)nullptr);
    }
    if (result) {
        if (Tarq_sv_isobject(result)) {
            SV *old = s->obj;
            s->obj = SvREFCNT_inc(result);
            SvREFCNT_dec(old);
            return f;
        }
        return SvTRUE(result) ? f : nullptr;
    }
    // No method opened anything: the layers below in the list open it.
    for (IV m = n - 1; m >= 0; m--) {
        TarqIO_funcs *tab = TarqIO_layer_fetch(layers, m, nullptr);
        if (!tab || !tab->open)
            continue;
        TarqIO *below = TarqIONext(f);
        if (tab->open(tab, layers, m, mode, fd, imode, perm, below, narg, args)) {
            TarqIO_debug("Opened with %s => %p->%p\n", tab->name, (void *)below, (void *)*below);
            if (m + 1 < n && TarqIO_apply_layera(below, mode, layers, m + 1, n) != 0) {
                (void)Tarq_TarqIO_close(f);
                return nullptr;
            }
            return f;
        }
        TarqIO_debug("Open fail %s => %p->%p\n", tab->name, (void *)below, (void *)*below);
        TarqIO_pop(f);
        return nullptr;
    }
    TarqIO_debug("Nothing to open with");
    TarqIO_pop(f);
    return nullptr;
}

static IV TarqIOVia_binmode(TarqIO *f)
{
    SV *result = call_method(f, M_BINMODE, G_SCALAR, (SV *)nullptr);
    if (!result || !defined(result)) {
        TarqIO_pop(f);
        return 0;
    }
    return int_of(result);
}

static SV *TarqIOVia_getarg(TarqIO *f, CLONE_PARAMS *param, int flags)
{
    SV *result = call_method(f, M_GETARG, G_SCALAR, (SV *)nullptr);
    return result ? Tarq_newSVsv(result) : nullptr;
}

static IV TarqIOVia_fileno(TarqIO *f)
{
    SV *result = call_method(f, M_FILENO, G_SCALAR, (SV *)nullptr);
    return result ? int_of(result) : Tarq_TarqIO_fileno(TarqIONext(f));
}

// READ fills a buffer value; what it claims to have read is trusted only
// as far as both the request and the buffer's string reach.
static SSize_t TarqIOVia_read(TarqIO *f, void *vbuf, Size_t count)
{
    if (!((*f)->flags & TARQIO_F_CANREAD))
        return 0;
    if ((*f)->flags & TARQIO_F_FASTGETS)
        return TarqIOBase_read(f, vbuf, count);
    SV *buf = Tarq_sv_2mortal(Tarq_newSV(count));
    const TarqIOVia *const s = self_of(f);
    SV *result = call_method(f, M_READ, G_SCALAR, buf, mortal_iv((IV)count), (SV *)nullptr);
    if (gone(f, s))
        return -1;
    if (!result)
        return 0;
    IV n = int_of(result);
    if (n <= 0)
        return n < 0 ? -1 : 0;
    STRLEN have = 0;
    const char *p = SvOK(buf) ? SvPV(buf, have) : nullptr;
    STRLEN got = (STRLEN)n;
    if (got > count)
        got = count;
    if (got > have)
        got = have;
    if (got)
        memcpy(vbuf, p, got);
    return (SSize_t)got;
}

static SSize_t TarqIOVia_unread(TarqIO *f, const void *vbuf, Size_t count)
{
    SV *bytes = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)vbuf, count));
    SV *result = call_method(f, M_UNREAD, G_SCALAR, bytes, (SV *)nullptr);
    return result ? (SSize_t)int_of(result) : TarqIOBase_unread(f, vbuf, count);
}

static SSize_t TarqIOVia_write(TarqIO *f, const void *vbuf, Size_t count)
{
    if (!((*f)->flags & TARQIO_F_CANWRITE))
        return 0;
    SV *bytes = Tarq_newSVpvn((const char *)vbuf, count);
    SV *result = call_method(f, M_WRITE, G_SCALAR, bytes, (SV *)nullptr);
    SvREFCNT_dec(bytes);
    return result ? (SSize_t)int_of(result) : -1;
}

static IV TarqIOVia_seek(TarqIO *f, Off_t offset, int whence)
{
    SV *result = call_method(f, M_SEEK, G_SCALAR, Tarq_sv_2mortal(Tarq_newSVnv((NV)offset)), mortal_iv(whence),
                             (SV *)nullptr);
    return result ? int_of(result) : -1;
}

static Off_t TarqIOVia_tell(TarqIO *f)
{
    SV *result = call_method(f, M_TELL, G_SCALAR, (SV *)nullptr);
    if (!result)
        return -1;
    if (SvNOK(result))
        return (Off_t)SvNVX(result);
    return (Off_t)int_of(result);
}

static IV TarqIOVia_close(TarqIO *f)
{
    IV code = TarqIOBase_close(f);
    TarqIOBase *const self = *f;
    SV *result = call_method(f, M_CLOSE, G_SCALAR, (SV *)nullptr);
    if (result) {
        if (IV r = int_of(result))
            code = r;
    }
    self->flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
    return code;
}

static IV TarqIOVia_flush(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    SV *result = call_method(f, M_FLUSH, G_SCALAR, (SV *)nullptr);
    if (s->var && s->cnt > 0) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
    }
    return result ? int_of(result) : 0;
}

static IV TarqIOVia_fill(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    if (!((*f)->flags & TARQIO_F_CANREAD))
        return -1;
    SV *result = call_method(f, M_FILL, G_SCALAR, (SV *)nullptr);
    if (gone(f, s))
        return -1;
    if (s->var) {
        SvREFCNT_dec(s->var);
        s->var = nullptr;
    }
    if (result && defined(result)) {
        STRLEN len;
        const char *p = SvPV(result, len);
        s->var = Tarq_newSVpvn(p, len);
        s->cnt = (SSize_t)len;
        return 0;
    }
    s->base.flags |= TARQIO_F_EOF;
    return -1;
}

static IV TarqIOVia_eof(TarqIO *f)
{
    SV *result = call_method(f, M_EOF, G_SCALAR, (SV *)nullptr);
    return result ? int_of(result) : TarqIOBase_eof(f);
}

static IV TarqIOVia_error(TarqIO *f)
{
    SV *result = call_method(f, M_ERROR, G_SCALAR, (SV *)nullptr);
    return result ? int_of(result) : TarqIOBase_error(f);
}

static void TarqIOVia_clearerr(TarqIO *f)
{
    (void)call_method(f, M_CLEARERR, G_VOID, (SV *)nullptr);
    TarqIOBase_clearerr(f);
}

static void TarqIOVia_setlinebuf(TarqIO *f)
{
    (void)call_method(f, M_SETLINEBUF, G_VOID, (SV *)nullptr);
    TarqIOBase_setlinebuf(f);
}

// The read buffer is the string the last FILL gave.
static STDCHAR *TarqIOVia_get_base(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    if (((*f)->flags & TARQIO_F_CANREAD) && s->var)
        return (STDCHAR *)SvPVX(s->var);
    return nullptr;
}

static SSize_t TarqIOVia_bufsiz(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    if (((*f)->flags & TARQIO_F_CANREAD) && s->var)
        return (SSize_t)SvCUR(s->var);
    return 0;
}

static STDCHAR *TarqIOVia_get_ptr(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    if (((*f)->flags & TARQIO_F_CANREAD) && s->var)
        return (STDCHAR *)SvPVX(s->var) + SvCUR(s->var) - s->cnt;
    return nullptr;
}

static SSize_t TarqIOVia_get_cnt(TarqIO *f)
{
    TarqIOVia *s = self_of(f);
    if (((*f)->flags & TARQIO_F_CANREAD) && s->var)
        return s->cnt;
    return 0;
}

// Only the count matters: the pointer follows from it.  It is kept
// within the buffer.
static void TarqIOVia_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt)
{
    TarqIOVia *s = self_of(f);
    const SSize_t len = s->var ? (SSize_t)SvCUR(s->var) : 0;
    s->cnt = cnt < 0 ? 0 : cnt > len ? len : cnt;
}

static TarqIO *TarqIOVia_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    return TarqIOBase_dup(f, o, param, flags);
}

constinit TarqIO_funcs TarqIO_object = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "via",
    .instance_size = sizeof(TarqIOVia),
    .kind = TARQIO_K_BUFFERED | TARQIO_K_DESTRUCT,
    .pushed = TarqIOVia_pushed,
    .popped = TarqIOVia_popped,
    .open = TarqIOVia_open,
    .binmode = TarqIOVia_binmode,
    .getarg = TarqIOVia_getarg,
    .fileno = TarqIOVia_fileno,
    .dup = TarqIOVia_dup,
    .read = TarqIOVia_read,
    .unread = TarqIOVia_unread,
    .write = TarqIOVia_write,
    .seek = TarqIOVia_seek,
    .tell = TarqIOVia_tell,
    .close = TarqIOVia_close,
    .flush = TarqIOVia_flush,
    .fill = TarqIOVia_fill,
    .eof = TarqIOVia_eof,
    .error = TarqIOVia_error,
    .clearerr = TarqIOVia_clearerr,
    .setlinebuf = TarqIOVia_setlinebuf,
    .get_base = TarqIOVia_get_base,
    .get_bufsiz = TarqIOVia_bufsiz,
    .get_ptr = TarqIOVia_get_ptr,
    .get_cnt = TarqIOVia_get_cnt,
    .set_ptrcnt = TarqIOVia_set_ptrcnt,
};

TQ_API void boot_TarqIO__via(CV *cv)
{
    I32 ax = Tarq_xs_boot_start("0.09", 4);
    TarqIO_define_layer(&TarqIO_object);
    Tarq_xs_boot_end(ax);
}

} // extern "C"
