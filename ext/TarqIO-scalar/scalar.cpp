// The "scalar" layer: a handle whose file is the string of a scalar value.
// The record holds one reference to the scalar and a 64-bit position;
// reads copy from the string at the position, writes store into it (at
// the end in append mode) and grow it, and the bytes between the old end
// and a position seeked past it become zero bytes at the next write.  The
// layer writes bytes as they come and never touches the scalar's UTF-8
// flag.  The core exposes the string as the layer's buffer (get_base,
// get_ptr, get_cnt), so line reads scan it in place.
#include "tarq/tarq.h"

#include <errno.h>
#include <string.h>

namespace {

struct TarqIOScalar {
    TarqIOBase base;
    SV *var;    // the scalar whose string is the file (one reference)
    Off_t posn; // position in bytes; negative only after a failed seek
};

TarqIOScalar *self_of(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOScalar);
}

// The string of var and its length, without running magic: empty for an
// undefined value (which stays undefined).  A defined value that is not a
// string gets its string form in place.
const char *content(SV *var, STRLEN *len)
{
    if (!SvOK(var)) {
        *len = 0;
        return NULL;
    }
    return SvPV_nomg(var, *len);
}

// Whether the mode lets the handle write: "w", "a" or any "+".
bool mode_writes(const char *mode)
{
    if (*mode == 'I' || *mode == '#')
        mode++;
    return *mode == 'w' || *mode == 'a' || strchr(mode, '+') != NULL;
}

// A read-only scalar in the sense of the program: the shared strings of
// hash keys carry the read-only bit too but are copied on write.
bool truly_readonly(SV *sv)
{
    return SvREADONLY(sv) && !SvIsCOW_shared_hash(sv);
}

// Makes var a plain string of its own that can be written into (a shared
// key string is copied, a number gets its string form, undef becomes "").
void make_writable(SV *var)
{
    if (SvIsCOW_shared_hash(var))
        Tarq_sv_force_normal_flags(var, 0);
    if (!SvOK(var)) {
        if (SvTYPE(var) < SVt_PV)
            Tarq_sv_upgrade(var, SVt_PV);
        SvCUR_set(var, 0);
    } else if (!SvPOK(var)) {
        STRLEN len;
        (void)SvPV_force_nomg(var, len);
    }
}

} // namespace

extern "C" {

// Takes the scalar the argument names (a reference's referent, a package
// variable's name, or a new empty string) and sets the flags from mode.
static IV TarqIOScalar_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    TarqIOScalar *s = self_of(f);
    SV *var;
    if (arg && SvROK(arg)) {
        SV *ref = SvRV(arg);
        if (truly_readonly(ref)) {
            if (mode && mode_writes(mode)) {
                if (ckWARN(WARN_LAYER))
                    Tarq_warner(packWARN(WARN_LAYER), "%s", TQ_no_modify);
                errno = EINVAL;
                return -1;
            }
            // Reading a constant: a private copy, so that nothing below
            // upgrades or stores into the constant itself.
            SvGETMAGIC(ref);
            var = Tarq_newSVsv(ref);
        } else {
            var = SvREFCNT_inc(ref);
            SvGETMAGIC(var);
            if (SvOK(var) && !SvPOK(var)) {
                STRLEN len;
                (void)SvPV_force_nomg(var, len);
            }
        }
    } else if (arg && SvOK(arg)) {
        var = SvREFCNT_inc(Tarq_get_sv(SvPV_nolen(arg), GV_ADD | GV_ADDMULTI));
    } else {
        var = Tarq_newSVpvn("", 0);
    }
    if (SvTYPE(var) < SVt_PV)
        Tarq_sv_upgrade(var, SVt_PV);
    s->var = var;
    IV code = TarqIOBase_pushed(f, mode, NULL, tab);
    if (!SvOK(var) || (s->base.flags & TARQIO_F_TRUNCATE)) {
        if (SvOK(var) && !truly_readonly(var)) {
            make_writable(var);
            SvPOK_only_UTF8(var);
        }
        SvCUR_set(var, 0);
    }
    s->posn = (s->base.flags & TARQIO_F_APPEND) && SvOK(var) ? (Off_t)SvCUR(var) : 0;
    SvSETMAGIC(var);
    return code;
}

static IV TarqIOScalar_popped(TarqIO *f)
{
    TarqIOScalar *s = self_of(f);
    if (s->var) {
        SvREFCNT_dec(s->var);
        s->var = NULL;
    }
    return 0;
}

// open on a reference (or a package variable's name) given to open or as
// the layer's argument.
static TarqIO *TarqIOScalar_open(TarqIO_funcs *self, TarqIO_list *layers, IV n, const char *mode, int fd,
                                 int imode, int perm, TarqIO *f, int narg, SV **args)
{
    SV *arg = narg > 0 ? *args : TarqIO_arg_fetch(layers, n);
    if (!arg || !(SvFLAGS(arg) & (SVf_ROK | SVf_POK)))
        return NULL;
    if (!f)
        f = TarqIO_allocate();
    if ((f = TarqIO_push(f, self, mode, arg)) != NULL)
        (*f)->flags |= TARQIO_F_OPEN;
    return f;
}

// The argument that re-creates this layer: the scalar itself, or for a
// duplicated handle a copy of it, for a cloned interpreter its clone.
static SV *TarqIOScalar_arg(TarqIO *f, CLONE_PARAMS *param, int flags)
{
    SV *var = self_of(f)->var;
    if (flags & TARQIO_DUP_CLONE)
        return Tarq_newRV(TarqIO_sv_dup(var, param));
    if (flags & TARQIO_DUP_DESCRIPTOR)
        return Tarq_newRV_noinc(Tarq_newSVsv(var));
    return Tarq_newRV(var);
}

static IV TarqIOScalar_fileno(TarqIO *f)
{
    return -1;
}

static SSize_t TarqIOScalar_read(TarqIO *f, void *vbuf, Size_t count)
{
    if (!f)
        return 0;
    TarqIOScalar *s = self_of(f);
    if (!(s->base.flags & TARQIO_F_CANREAD)) {
        s->base.flags |= TARQIO_F_ERROR;
        errno = EBADF;
        return 0;
    }
    SvGETMAGIC(s->var);
    STRLEN len;
    const char *str = content(s->var, &len);
    // A negative position (after a failed seek) reads nothing.
    if (s->posn < 0 || (STRLEN)s->posn >= len)
        return 0;
    STRLEN left = len - (STRLEN)s->posn;
    Size_t got = count < left ? count : left;
    memcpy(vbuf, str + s->posn, got);
    s->posn += (Off_t)got;
    return (SSize_t)got;
}

static SSize_t TarqIOScalar_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOScalar *s = self_of(f);
    if (!(s->base.flags & TARQIO_F_CANWRITE))
        return 0;
    SV *var = s->var;
    SvGETMAGIC(var);
    if (truly_readonly(var)) {
        s->base.flags |= TARQIO_F_ERROR;
        errno = EACCES;
        return -1;
    }
    make_writable(var);
    STRLEN len = SvCUR(var);
    STRLEN offset;
    if (s->base.flags & TARQIO_F_APPEND) {
        offset = len;
    } else if (s->posn < 0) {
        // Nowhere to write before the start of the string.
        s->base.flags |= TARQIO_F_ERROR;
        errno = EINVAL;
        return -1;
    } else {
        offset = (STRLEN)s->posn;
    }
    if (count > SIZE_MAX - 1 - offset) {
        errno = EFBIG;
        return -1;
    }
    STRLEN end = offset + count;
    char *buf = SvGROW(var, end + 1);
    // After a seek past the end, the gap becomes zero bytes.
    if (offset > len)
        memset(buf + len, 0, offset - len);
    memmove(buf + offset, vbuf, count);
    if (end > len) {
        SvCUR_set(var, end);
        buf[end] = '\0';
    }
    s->posn = (Off_t)end;
    SvPOK_only_UTF8(var);
    SvSETMAGIC(var);
    return (SSize_t)count;
}

// Moves the position; a negative result fails (and is kept, for tell).
// Nothing is allocated here: the zero bytes of a gap are written by the
// next write, so a seek far past the end costs nothing until then.
static IV TarqIOScalar_seek(TarqIO *f, Off_t offset, int whence)
{
    TarqIOScalar *s = self_of(f);
    SvGETMAGIC(s->var);
    STRLEN len;
    (void)content(s->var, &len);
    Off_t from;
    switch (whence) {
    case SEEK_SET:
        from = 0;
        break;
    case SEEK_CUR:
        from = s->posn;
        break;
    case SEEK_END:
        from = (Off_t)len;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    Off_t to;
    if (__builtin_add_overflow(from, offset, &to)) {
        errno = EINVAL;
        return -1;
    }
    s->posn = to;
    if (to < 0) {
        if (ckWARN(WARN_LAYER))
            Tarq_warner(packWARN(WARN_LAYER), "Offset outside string");
        errno = EINVAL;
        return -1;
    }
    return 0;
}

static Off_t TarqIOScalar_tell(TarqIO *f)
{
    return self_of(f)->posn;
}

static IV TarqIOScalar_close(TarqIO *f)
{
    IV code = TarqIOBase_close(f);
    (*f)->flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
    return code;
}

static IV TarqIOScalar_flush(TarqIO *f)
{
    return 0;
}

static IV TarqIOScalar_fill(TarqIO *f)
{
    return -1;
}

// The string seen as the layer's read buffer.  The position is clamped
// into the string, so that a position past the end (or a negative one)
// never shows bytes outside it.
static STDCHAR *TarqIOScalar_get_base(TarqIO *f)
{
    TarqIOScalar *s = self_of(f);
    if (!(s->base.flags & TARQIO_F_CANREAD))
        return NULL;
    STRLEN len;
    return (STDCHAR *)content(s->var, &len);
}

static SSize_t TarqIOScalar_bufsiz(TarqIO *f)
{
    TarqIOScalar *s = self_of(f);
    if (!(s->base.flags & TARQIO_F_CANREAD))
        return 0;
    STRLEN len;
    (void)content(s->var, &len);
    return (SSize_t)len;
}

static Off_t clamped_posn(const TarqIOScalar *s, STRLEN len)
{
    if (s->posn < 0)
        return 0;
    return (STRLEN)s->posn > len ? (Off_t)len : s->posn;
}

static STDCHAR *TarqIOScalar_get_ptr(TarqIO *f)
{
    TarqIOScalar *s = self_of(f);
    if (!(s->base.flags & TARQIO_F_CANREAD))
        return NULL;
    STRLEN len;
    const char *str = content(s->var, &len);
    return str ? (STDCHAR *)str + clamped_posn(s, len) : NULL;
}

static SSize_t TarqIOScalar_get_cnt(TarqIO *f)
{
    TarqIOScalar *s = self_of(f);
    if (!(s->base.flags & TARQIO_F_CANREAD))
        return 0;
    STRLEN len;
    (void)content(s->var, &len);
    return (SSize_t)(len - (STRLEN)clamped_posn(s, len));
}

static void TarqIOScalar_set_ptrcnt(TarqIO *f, STDCHAR *ptr, SSize_t cnt)
{
    TarqIOScalar *s = self_of(f);
    STRLEN len;
    (void)content(s->var, &len);
    if (cnt < 0)
        cnt = 0;
    if ((STRLEN)cnt > len)
        cnt = (SSize_t)len;
    s->posn = (Off_t)(len - (STRLEN)cnt);
}

// A duplicate starts at the same position, with a scalar of its own.
static TarqIO *TarqIOScalar_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *param, int flags)
{
    f = TarqIOBase_dup(f, o, param, flags);
    if (f)
        self_of(f)->posn = self_of(o)->posn;
    return f;
}

constinit TarqIO_funcs TarqIO_scalar = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "scalar",
    .instance_size = sizeof(TarqIOScalar),
    .kind = TARQIO_K_RAW | TARQIO_K_BUFFERED,
    .pushed = TarqIOScalar_pushed,
    .popped = TarqIOScalar_popped,
    .open = TarqIOScalar_open,
    .binmode = TarqIOBase_binmode,
    .getarg = TarqIOScalar_arg,
    .fileno = TarqIOScalar_fileno,
    .dup = TarqIOScalar_dup,
    .read = TarqIOScalar_read,
    .unread = nullptr,
    .write = TarqIOScalar_write,
    .seek = TarqIOScalar_seek,
    .tell = TarqIOScalar_tell,
    .close = TarqIOScalar_close,
    .flush = TarqIOScalar_flush,
    .fill = TarqIOScalar_fill,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = TarqIOScalar_get_base,
    .get_bufsiz = TarqIOScalar_bufsiz,
    .get_ptr = TarqIOScalar_get_ptr,
    .get_cnt = TarqIOScalar_get_cnt,
    .set_ptrcnt = TarqIOScalar_set_ptrcnt,
};

TQ_API void boot_TarqIO__scalar(CV *cv)
{
    I32 ax = Tarq_xs_boot_start("0.08", 4);
    TarqIO_define_layer(&TarqIO_scalar);
    Tarq_xs_boot_end(ax);
}

} // extern "C"
