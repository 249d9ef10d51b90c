// The "encoding" layer: :encoding(NAME) makes a handle a character handle
// whose layer below carries the bytes of an encoding.  It is a buffering
// layer whose buffer is the string of a value holding characters (the
// interpreter's UTF-8): reading fills it by decoding a chunk of the bytes
// below through the encoding object's "decode" method, writing empties it
// by encoding through "encode".  The object comes from
// Encode::find_encoding and is renewed, so a stateful encoding keeps its
// state (a byte order found, a character cut off at the end of a chunk)
// per handle.
//
// The check value given to both methods is a copy of
// $TarqIO::encoding::fallback; it never lets the source alone, since the
// methods tell what they consumed by trimming their source to the rest.
// The methods run on a run level of their own: a fill or flush can happen
// in the middle of any operation of the caller.
#include "tarq/tarq.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr int NEEDS_LINES = 0x1;
constexpr IV DIE_ON_ERR = 0x0001;
constexpr IV WARN_ON_ERR = 0x0002;
constexpr IV RETURN_ON_ERR = 0x0004;
constexpr IV LEAVE_SRC = 0x0008;
constexpr IV ESCAPES = 0x0100 | 0x0200 | 0x0400; // TARQQQ, HTMLCREF, XMLCREF
constexpr IV STOP_AT_PARTIAL = 0x0800;
constexpr Size_t CHUNK = 1024;

struct TarqIOEncode {
    TarqIOBuf base;
    SV *bufsv;        // the character buffer
    SV *dataSV;       // bytes from below that did not decode yet, or a
                      // value lending the buffer below during a fill
    SV *enc;          // the encoding object, or null
    SV *chk;          // the check value
    int flags;        // NEEDS_LINES
    int inEncodeCall; // set while "encode" runs
};

TarqIOEncode *self_of(TarqIO *f)
{
    return TarqIOSelf(f, TarqIOEncode);
}

// The run level the methods are called on: entered with a scope and a
// temporaries floor of its own.  A method may close the handle (or pop
// this layer): the layer records popped meanwhile are kept for the caller
// (unlinked), which asks gone() after each call before it touches its own
// fields again.
void enter_level(void)
{
    ENTER;
    TarqIO_hold_layers();
    Tarq_push_stackinfo(TARQSI_MAGIC);
    ENTER;
    SAVETMPS;
}

void leave_level(void)
{
    FREETMPS;
    LEAVE;
    Tarq_pop_stackinfo();
    LEAVE;
}

// Keeps sv alive until the level is left: the layer's own values (the
// object, the buffers, the check value) are released when the layer is
// popped, possibly by the very method they were handed to.
void hold(SV *sv)
{
    if (sv) {
        SvREFCNT_inc_simple_void_NN(sv);
        SAVEFREESV(sv);
    }
}

// Calls method on the encoding object with up to two more arguments;
// returns the number of results (the stack holds them).
I32 call_enc(SV *enc, const char *method, SV *a1, SV *a2, I32 flags)
{
    hold(enc);
    hold(a1);
    hold(a2);
    dSP;
    PUSHMARK(sp);
    XPUSHs(enc);
    if (a1)
        XPUSHs(a1);
    if (a2)
        XPUSHs(a2);
    PUTBACK;
    return Tarq_call_method(method, flags);
}

SV *pop_result(void)
{
    dSP;
    SV *sv = POPs;
    PUTBACK;
    return sv;
}

bool eval_failed(void)
{
    SV *err = TQ_errgv ? GvSV(TQ_errgv) : nullptr;
    return err && SvTRUE(err);
}

// A value that lends len bytes at p without owning them.
void lend(SV *sv, STDCHAR *p, STRLEN len)
{
    if (SvTYPE(sv) < SVt_PV)
        Tarq_sv_upgrade(sv, SVt_PV);
    if (SvLEN(sv) && SvPVX(sv))
        Tarq_safesysfree(SvPVX(sv));
    SvPV_set(sv, p);
    SvLEN_set(sv, 0);
    SvCUR_set(sv, len);
    SvPOK_only(sv);
}

// Whether the check value is a code reference: the methods then leave
// their source alone (as with LEAVE_SRC), so the layer has to learn what
// they consumed by other means.
bool check_is_code(const SV *chk)
{
    return chk && SvROK(chk);
}

// The length of the bytes [s, s+len) of the interpreter's UTF-8 without a
// character cut off at their end.
STRLEN utf8_whole_len(const char *s, STRLEN len)
{
    STRLEN i = len;
    // A cut-off sequence is at most a lead byte and its continuation
    // bytes, fewer than a whole one.
    for (STRLEN back = 0; i > 0 && back < 13; back++) {
        const U8 c = (U8)s[i - 1];
        if ((c & 0xC0) != 0x80) {
            if (c >= 0xC0 && (STRLEN)UTF8SKIP(s + i - 1) > len - (i - 1))
                return i - 1;
            return len;
        }
        i--;
    }
    return len;
}

// Whether a method closed the handle or popped the layer (its record is
// then unlinked, its values released): the caller must then leave at once,
// failing with EBADF.
bool gone(TarqIO *f, const TarqIOEncode *e)
{
    if (*f == &e->base.base)
        return false;
    errno = EBADF;
    return true;
}

// Forgets a lent buffer (the value owns nothing afterwards).
void unlend(SV *sv)
{
    if (SvLEN(sv) == 0) {
        SvPV_set(sv, nullptr);
        SvCUR_set(sv, 0);
    }
}

} // namespace

extern "C" {

static IV TarqIOEncode_flush(TarqIO *f);

// Makes the buffer the string of bufsv, of buffer_size bytes at least,
// keeping the read/write pointer and the end where they were.
static STDCHAR *TarqIOEncode_get_base(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    if (!e->base.buffer_size)
        e->base.buffer_size = CHUNK;
    if (!e->bufsv) {
        e->bufsv = Tarq_newSV(e->base.buffer_size);
        Tarq_sv_setpvn(e->bufsv, "", 0);
    }
    e->base.buffer = SvPVX(e->bufsv);
    if (!e->base.current)
        e->base.current = e->base.buffer;
    if (!e->base.end)
        e->base.end = e->base.buffer;
    if (e->base.current < e->base.buffer || e->base.current > e->base.buffer + SvLEN(e->bufsv)) {
        // The buffer pointers no longer describe the buffer: nothing that
        // follows could be trusted.
        TarqIO_printf(Tarq_TarqIO_stderr(), " ptr %p(%p)%p\n", (void *)e->base.buffer, (void *)e->base.current,
                      (void *)(e->base.buffer + SvLEN(e->bufsv)));
        abort();
    }
    if (SvLEN(e->bufsv) < e->base.buffer_size) {
        const SSize_t poff = e->base.current - e->base.buffer;
        const SSize_t eoff = e->base.end - e->base.buffer;
        e->base.buffer = Tarq_sv_grow(e->bufsv, e->base.buffer_size);
        e->base.current = e->base.buffer + poff;
        e->base.end = e->base.buffer + eoff;
    }
    return e->base.buffer;
}

static IV TarqIOEncode_pushed(TarqIO *f, const char *mode, SV *arg, TarqIO_funcs *tab)
{
    TarqIOEncode *e = self_of(f);
    IV code = TarqIOBuf_pushed(f, mode, nullptr, tab);
    SV *name = arg ? arg : &TQ_sv_undef;
    enter_level();
    {
        dSP;
        PUSHMARK(sp);
        XPUSHs(name);
        PUTBACK;
    }
    if (Tarq_call_pv("Encode::find_encoding", G_SCALAR) != 1)
        Tarq_croak("Encode::find_encoding did not return a value");
    SV *result = pop_result();
    if (gone(f, e)) {
        leave_level();
        return -1;
    }
    if (!SvROK(result) || !SvOBJECT(SvRV(result))) {
        e->enc = nullptr;
        if (ckWARN_d(WARN_IO))
            Tarq_warner(packWARN(WARN_IO), "Cannot find encoding \"%s\"", SvOK(name) ? SvPV_nolen(name) : "");
        errno = EINVAL;
        code = -1;
    } else {
        SV *found = result;
        const I32 renewed = call_enc(found, "renew", nullptr, nullptr, G_SCALAR | G_EVAL);
        if (gone(f, e)) {
            leave_level();
            return -1;
        }
        if (renewed != 1 || eval_failed()) {
            if (ckWARN_d(WARN_IO))
                Tarq_warner(packWARN(WARN_IO), "\"%s\" does not support renew method", SvPV_nolen(name));
        } else {
            result = pop_result();
        }
        e->enc = Tarq_newSVsv(result);
        const I32 answered = call_enc(e->enc, "needs_lines", nullptr, nullptr, G_SCALAR | G_EVAL);
        if (gone(f, e)) {
            leave_level();
            return -1;
        }
        if (answered != 1 || eval_failed()) {
            if (ckWARN_d(WARN_IO))
                Tarq_warner(packWARN(WARN_IO), "\"%s\" does not support needs_lines", SvPV_nolen(name));
        } else if (SvTRUE(pop_result())) {
            e->flags |= NEEDS_LINES;
        }
        (*f)->flags |= TARQIO_F_UTF8;
    }
    // The check value never carries LEAVE_SRC: the methods must trim.  A
    // check value of 0 would not make them trim either (a read would
    // decode the same bytes for ever, a close find nothing encoded):
    // STOP_AT_PARTIAL alone trims and otherwise asks for the substitution
    // character, as 0 does.
    SV *fallback = Tarq_get_sv("TarqIO::encoding::fallback", 0);
    if (fallback && !SvROK(fallback)) {
        const IV chk = SvOK(fallback) ? SvIV(fallback) & ~LEAVE_SRC : 0;
        e->chk = Tarq_newSViv(chk ? chk : STOP_AT_PARTIAL);
    } else
        e->chk = fallback ? Tarq_newSVsv(fallback) : nullptr;
    e->inEncodeCall = 0;
    leave_level();
    if (code == 0)
        (void)TarqIOEncode_get_base(f);
    return code;
}

static IV TarqIOEncode_popped(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    // A value lending the buffer below (which goes with the layers below)
    // may outlive the layer in the hands of a decode that popped it.
    if (e->dataSV && SvTYPE(e->dataSV) >= SVt_PV && SvLEN(e->dataSV) == 0 && SvPVX(e->dataSV)) {
        unlend(e->dataSV);
        Tarq_sv_setpvn(e->dataSV, "", 0);
    }
    SV **values[] = {&e->enc, &e->bufsv, &e->dataSV, &e->chk};
    for (SV **v : values) {
        if (*v) {
            SvREFCNT_dec(*v);
            *v = nullptr;
        }
    }
    e->base.buffer = e->base.current = e->base.end = nullptr;
    return 0;
}

static SV *TarqIOEncode_getarg(TarqIO *f, CLONE_PARAMS *param, int flags)
{
    TarqIOEncode *e = self_of(f);
    if (!e->enc)
        return Tarq_newSV(0);
    SV *sv = nullptr;
    enter_level();
    if (call_enc(e->enc, "name", nullptr, nullptr, G_SCALAR) == 1)
        sv = Tarq_newSVsv(pop_result());
    leave_level();
    return sv ? sv : Tarq_newSV(0);
}

// Makes what "decode" returned the character buffer; false when it
// returned no characters.
static bool take_decoded(TarqIO *f, SV *uni)
{
    TarqIOEncode *e = self_of(f);
    STRLEN len = 0;
    const char *s = nullptr;
    if (SvPOK(uni)) {
        if (!SvUTF8(uni)) {
            uni = Tarq_sv_mortalcopy(uni);
            (void)Tarq_sv_utf8_upgrade_flags_grow(uni, 0, 0);
        }
        s = SvPV_nomg(uni, len);
    }
    if (!len)
        return false;
    Tarq_sv_setpvn(e->bufsv, s, len);
    SvUTF8_on(e->bufsv);
    if (SvLEN(e->bufsv) < e->base.buffer_size)
        (void)Tarq_sv_grow(e->bufsv, e->base.buffer_size);
    e->base.buffer = e->base.current = SvPVX(e->bufsv);
    e->base.end = e->base.buffer + len;
    e->base.base.flags |= TARQIO_F_RDBUF;
    return true;
}

// The bytes of a character cut off at the end of the input by an
// encoding other than UTF-8 (a lead byte of a double-byte set, an odd
// byte of UTF-16): its codec leaves them as its source's rest whatever
// the check value, so they are reported here as a codec reports a byte it
// cannot map, under the check value: die, warn, stop, the callback's
// result or the escape text, else U+FFFD, for each byte.  True when that
// gave characters.
static bool report_cut_off(TarqIO *f, SV *rest, SV *name)
{
    TarqIOEncode *e = self_of(f);
    SV *const chk = e->chk;
    const bool code = check_is_code(chk);
    const IV c = code || !chk || !SvOK(chk) ? 0 : SvIV(chk);
    const char *const what = SvPV_nolen(name);
    SV *const out = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    SvUTF8_on(out);
    const U8 *const p = (const U8 *)SvPVX(rest);
    const STRLEN n = SvCUR(rest);
    if (code)
        hold(chk);
    for (STRLEN i = 0; i < n; i++) {
        const unsigned v = p[i];
        if (code) {
            SV *arg = Tarq_sv_2mortal(Tarq_newSVnv((NV)v));
            {
                dSP;
                PUSHMARK(sp);
                XPUSHs(arg);
                PUTBACK;
            }
            if (Tarq_call_sv(chk, G_SCALAR) != 1)
                Tarq_croak("fallback sub must return scalar!");
            SV *const got = pop_result();
            if (gone(f, e))
                return false;
            Tarq_sv_catsv_flags(out, got, 0);
            continue;
        }
        if (c & DIE_ON_ERR)
            Tarq_croak("%s \"\\x%02X\" does not map to Unicode", what, v);
        if (c & WARN_ON_ERR)
            Tarq_warner(packWARN(WARN_UTF8), "%s \"\\x%02X\" does not map to Unicode", what, v);
        if (c & RETURN_ON_ERR)
            break;
        if (c & ESCAPES) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", v);
            Tarq_sv_catpvn_flags(out, esc, strlen(esc), 0);
        } else {
            Tarq_sv_catpvn_flags(out, "\xEF\xBF\xBD", 3, 0);
        }
    }
    return take_decoded(f, out);
}

// At the end of the input, the bytes of a character cut off there.  A
// renewed UTF-8 codec stops before such a character (the next chunk may
// complete it), so they go once to the codec of the same name that was
// not renewed, which reports them as it reports any malformed byte: the
// check value's escape text, warning or die; other codecs' are reported
// by report_cut_off.  They are gone afterwards.  True when that gave
// characters.
static bool decode_cut_off(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    if (!e->dataSV || !SvCUR(e->dataSV) || !e->enc)
        return false;
    SV *rest = Tarq_sv_2mortal(Tarq_newSVpvn(SvPVX(e->dataSV), SvCUR(e->dataSV)));
    if (SvLEN(e->dataSV) == 0)
        unlend(e->dataSV);
    SvCUR_set(e->dataSV, 0);
    const I32 named = call_enc(e->enc, "name", nullptr, nullptr, G_SCALAR);
    if (gone(f, e) || named != 1)
        return false;
    SV *name = pop_result();
    if (!Tarq_sv_derived_from(e->enc, "Encode::utf8"))
        return report_cut_off(f, rest, name);
    {
        dSP;
        PUSHMARK(sp);
        XPUSHs(name);
        PUTBACK;
    }
    const I32 found = Tarq_call_pv("Encode::find_encoding", G_SCALAR);
    if (gone(f, e) || found != 1)
        return false;
    SV *plain = pop_result();
    if (!SvROK(plain) || !SvOBJECT(SvRV(plain)))
        return false;
    // Nothing can complete the character now: the check value must not
    // ask to stop before it.
    SV *chk = e->chk ? e->chk : &TQ_sv_undef;
    if (SvIOK(chk) && (SvIVX(chk) & STOP_AT_PARTIAL))
        chk = Tarq_sv_2mortal(Tarq_newSViv(SvIVX(chk) & ~STOP_AT_PARTIAL));
    if (call_enc(plain, "decode", rest, chk, G_SCALAR) != 1)
        Tarq_croak("panic: decode did not return a value");
    SV *const decoded = pop_result();
    return !gone(f, e) && take_decoded(f, decoded);
}

// What a decode with a code reference as check value left of source,
// which it does not trim: the bytes of a character cut off at its end,
// which a decode of a copy under STOP_AT_PARTIAL alone (substitutes any
// other malformation, trims) leaves as the copy's rest.
static STRLEN undecoded_rest(SV *enc, SV *source)
{
    SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn(SvPVX(source), SvCUR(source)));
    SV *const chk = Tarq_sv_2mortal(Tarq_newSViv(STOP_AT_PARTIAL));
    if (call_enc(enc, "decode", copy, chk, G_SCALAR) != 1)
        Tarq_croak("panic: decode did not return a value");
    (void)pop_result();
    return SvCUR(copy) < SvCUR(source) ? SvCUR(copy) : SvCUR(source);
}

// Decodes the next chunk of bytes from below into the character buffer.
static IV TarqIOEncode_fill(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    TarqIO *n = TarqIONext(f);
    IV code = 0;
    if (TarqIOEncode_flush(f) != 0)
        return -1;
    if (!TarqIO_fast_gets(n)) {
        char mode[8];
        if (!TarqIO_push(n, &TarqIO_tarqio, TarqIO_modestr(f, mode), nullptr))
            Tarq_croak("panic: cannot push :tarqio for %p", (void *)n);
    }
    enter_level();
    for (;;) {
        SSize_t avail = Tarq_TarqIO_get_cnt(n);
        if (avail <= 0) {
            avail = Tarq_TarqIO_fill(n);
            // (a signal handler run by the read below may close the handle)
            if (gone(f, e)) {
                code = -1;
                break;
            }
            if (avail == 0)
                avail = Tarq_TarqIO_get_cnt(n);
            else if (!Tarq_TarqIO_error(n) && Tarq_TarqIO_eof(n))
                avail = 0;
        }
        if (avail <= 0 && !(e->flags & NEEDS_LINES)) {
            // (a layer below without a buffer of its own, an in-memory
            // file, reports its end as a failed fill without an error)
            if ((avail == 0 || !Tarq_TarqIO_error(n)) && decode_cut_off(f))
                break;
            code = -1;
            if (gone(f, e))
                break;
            e->base.base.flags |= avail == 0 ? TARQIO_F_EOF : TARQIO_F_ERROR;
            break;
        }
        SSize_t use = avail > 0 ? avail : 0;
        STDCHAR *ptr = Tarq_TarqIO_get_ptr(n);
        e->base.current = e->base.end = nullptr;
        (void)TarqIOEncode_get_base(f);
        if (!e->dataSV)
            e->dataSV = Tarq_newSV(0);
        if (SvTYPE(e->dataSV) < SVt_PV)
            Tarq_sv_upgrade(e->dataSV, SVt_PV);
        if (e->flags & NEEDS_LINES) {
            const STDCHAR *nl = use ? (const STDCHAR *)memrchr(ptr, '\n', (size_t)use) : nullptr;
            if (nl) {
                use = nl + 1 - ptr;
            } else if (avail > 0) {
                // No whole line yet: keep the bytes and read more.
                if (SvLEN(e->dataSV) == 0)
                    unlend(e->dataSV);
                Tarq_sv_catpvn_flags(e->dataSV, ptr, (STRLEN)use, 0);
                Tarq_TarqIO_set_ptrcnt(n, ptr + use, 0);
                continue;
            } else if (!SvCUR(e->dataSV)) {
                code = -1;
                e->base.base.flags |= avail == 0 ? TARQIO_F_EOF : TARQIO_F_ERROR;
                break;
            }
        }
        const STRLEN pending = SvCUR(e->dataSV);
        if (pending) {
            if ((Size_t)use + pending > e->base.buffer_size) {
                if (e->flags & NEEDS_LINES) {
                    e->base.buffer_size = (Size_t)use + pending;
                    (void)TarqIOEncode_get_base(f);
                } else {
                    use = (SSize_t)(e->base.buffer_size > pending ? e->base.buffer_size - pending : 0);
                }
            }
            Tarq_sv_catpvn_flags(e->dataSV, ptr, (STRLEN)use, 0);
        } else {
            if ((Size_t)use > e->base.buffer_size) {
                if (e->flags & NEEDS_LINES) {
                    e->base.buffer_size = (Size_t)use;
                    (void)TarqIOEncode_get_base(f);
                } else {
                    use = (SSize_t)e->base.buffer_size;
                }
            }
            lend(e->dataSV, ptr, (STRLEN)use);
        }
        SvUTF8_off(e->dataSV);
        if (call_enc(e->enc, "decode", e->dataSV, e->chk ? e->chk : &TQ_sv_undef, G_SCALAR) != 1)
            Tarq_croak("panic: decode did not return a value");
        SV *const decoded = pop_result();
        if (gone(f, e)) {
            code = -1;
            break;
        }
        const STRLEN left = check_is_code(e->chk) ? undecoded_rest(e->enc, e->dataSV) : SvCUR(e->dataSV);
        if (gone(f, e)) {
            code = -1;
            break;
        }
        if (take_decoded(f, decoded)) {
            // What decode left is given back to the layer below, as far as
            // it came from this pass; older pending bytes were taken
            // already and stay pending.
            if ((SSize_t)left <= use) {
                Tarq_TarqIO_set_ptrcnt(n, ptr + (use - (SSize_t)left), avail - (use - (SSize_t)left));
                if (SvLEN(e->dataSV) == 0)
                    unlend(e->dataSV);
                SvCUR_set(e->dataSV, 0);
            } else {
                if (SvLEN(e->dataSV) == 0) {
                    const char *p = SvPVX(e->dataSV);
                    unlend(e->dataSV);
                    Tarq_sv_setpvn(e->dataSV, p + (left - (STRLEN)use), (STRLEN)use);
                } else {
                    memmove(SvPVX(e->dataSV), SvPVX(e->dataSV) + (left - (STRLEN)use), (STRLEN)use);
                    SvCUR_set(e->dataSV, (STRLEN)use);
                }
                Tarq_TarqIO_set_ptrcnt(n, ptr + use, avail - use);
            }
            break;
        }
        // Nothing decoded: a character cut off.  Keep the bytes (in a
        // buffer of their own), take them from below and read more; at
        // the end of the input they stay undecodable.
        if (SvLEN(e->dataSV) == 0) {
            const char *p = SvPVX(e->dataSV);
            const STRLEN l = SvCUR(e->dataSV);
            unlend(e->dataSV);
            Tarq_sv_setpvn(e->dataSV, p, l);
        }
        Tarq_TarqIO_set_ptrcnt(n, ptr + use, avail - use);
        if (use == 0) {
            code = -1;
            e->base.base.flags |= TARQIO_F_EOF;
            break;
        }
    }
    leave_level();
    return code;
}

static IV TarqIOEncode_flush(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    TarqIO *n = TarqIONext(f);
    IV code = 0;
    if (!e->bufsv)
        return 0;
    if (((*f)->flags & TARQIO_F_WRBUF) && e->base.current > e->base.buffer) {
        if (e->inEncodeCall)
            return 0;
        enter_level();
        SvCUR_set(e->bufsv, (STRLEN)(e->base.current - e->base.buffer));
        SvPOK_only_UTF8(e->bufsv);
        SvUTF8_on(e->bufsv);
        // The characters now live in bufsv alone: when encode dies (a check
        // value that dies), they are dropped with the error instead of
        // dying again at every later flush and at the close.
        e->base.current = e->base.buffer;
        // Restored by the scope, also when encode dies.
        SAVEINT(e->inEncodeCall);
        e->inEncodeCall = 1;
        // With a code reference as check value encode does not trim: it
        // gets the whole characters only, and a character cut off at the
        // end of the buffer stays for the next write.
        SV *tail = nullptr;
        if (check_is_code(e->chk)) {
            const STRLEN whole = utf8_whole_len(SvPVX(e->bufsv), SvCUR(e->bufsv));
            tail = Tarq_sv_2mortal(Tarq_newSVpvn(SvPVX(e->bufsv) + whole, SvCUR(e->bufsv) - whole));
            SvCUR_set(e->bufsv, whole);
        }
        if (call_enc(e->enc, "encode", e->bufsv, e->chk ? e->chk : &TQ_sv_undef, G_SCALAR) != 1) {
            e->inEncodeCall = 0;
            Tarq_croak("panic: encode did not return a value");
        }
        e->inEncodeCall = 0;
        SV *bytes = pop_result();
        if (gone(f, e)) {
            leave_level();
            return -1;
        }
        if (tail) {
            Tarq_sv_setpvn(e->bufsv, SvPVX(tail), SvCUR(tail));
            SvUTF8_on(e->bufsv);
        }
        STRLEN len;
        const char *s = SvPV(bytes, len);
        if (Tarq_TarqIO_write(n, s, len) != (SSize_t)len)
            code = -1;
        leave_level();
        // (a signal handler run by a write below may close the handle)
        if (gone(f, e) || Tarq_TarqIO_flush(n) != 0)
            code = -1;
        if (gone(f, e))
            return -1;
        // encode may have given the buffer a new string.
        e->base.buffer = SvPVX(e->bufsv);
        if (SvLEN(e->bufsv) < e->base.buffer_size)
            e->base.buffer = Tarq_sv_grow(e->bufsv, e->base.buffer_size);
        if (SvCUR(e->bufsv)) {
            // Characters that could not be encoded yet (one cut off) stay
            // at the start of the buffer for the next write.
            e->base.current = e->base.end = e->base.buffer + SvCUR(e->bufsv);
            return code;
        }
    } else if ((*f)->flags & TARQIO_F_RDBUF) {
        if (e->dataSV && SvCUR(e->dataSV)) {
            STRLEN len;
            const char *s = SvPV(e->dataSV, len);
            if (Tarq_TarqIO_unread(n, s, len) != (SSize_t)len)
                code = -1;
            SvCUR_set(e->dataSV, 0);
        }
        if (e->base.current < e->base.end) {
            if (e->inEncodeCall)
                return 0;
            // The characters not read yet go back below in the encoding,
            // so that below stands where the reader is.
            enter_level();
            hold(e->bufsv); // (str lends its buffer)
            SV *str = Tarq_sv_newmortal();
            lend(str, e->base.current, (STRLEN)(e->base.end - e->base.current));
            SvUTF8_on(str);
            if (call_enc(e->enc, "encode", str, e->chk ? e->chk : &TQ_sv_undef, G_SCALAR) != 1)
                Tarq_croak("panic: encode did not return a value");
            SV *bytes = pop_result();
            if (gone(f, e)) {
                unlend(str);
                leave_level();
                return -1;
            }
            STRLEN len;
            const char *s = SvPV(bytes, len);
            if (Tarq_TarqIO_unread(n, s, len) != (SSize_t)len)
                code = -1;
            unlend(str);
            leave_level();
        }
    }
    e->base.current = e->base.end = e->base.buffer;
    e->base.base.flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
    return code;
}

// With whole lines needed, each line is written and flushed on its own.
static SSize_t TarqIOEncode_write(TarqIO *f, const void *vbuf, Size_t count)
{
    TarqIOEncode *e = self_of(f);
    if (!(e->flags & NEEDS_LINES))
        return TarqIOBuf_write(f, vbuf, count);
    const STDCHAR *p = (const STDCHAR *)vbuf;
    const STDCHAR *const end = p + count;
    SSize_t done = 0;
    while (p < end) {
        const STDCHAR *nl = (const STDCHAR *)memchr(p, '\n', (size_t)(end - p));
        const Size_t piece = nl ? (Size_t)(nl + 1 - p) : (Size_t)(end - p);
        const SSize_t put = TarqIOBuf_write(f, p, piece);
        if (put > 0)
            done += put;
        if (put < (SSize_t)piece)
            break;
        p += piece;
        if (nl && TarqIOEncode_flush(f) != 0)
            break;
    }
    return done;
}

static IV TarqIOEncode_close(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    if ((*f)->flags & TARQIO_F_RDBUF) {
        // What was read ahead is not given back.
        if (e->dataSV)
            SvCUR_set(e->dataSV, 0);
        e->base.current = e->base.end = e->base.buffer;
    }
    IV code = TarqIOBase_close(f);
    if (gone(f, e))
        return -1;
    if (e->bufsv) {
        const bool partial = e->base.current > e->base.buffer;
        SvREFCNT_dec(e->bufsv);
        e->bufsv = nullptr;
        e->base.buffer = e->base.current = e->base.end = nullptr;
        (*f)->flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
        if (partial)
            Tarq_croak("Close with partial character");
    }
    e->base.buffer = e->base.current = e->base.end = nullptr;
    (*f)->flags &= ~(TARQIO_F_RDBUF | TARQIO_F_WRBUF);
    return code;
}

static Off_t TarqIOEncode_tell(TarqIO *f)
{
    TarqIOEncode *e = self_of(f);
    (void)Tarq_TarqIO_flush(f);
    if (e->base.buffer && e->base.current > e->base.buffer)
        Tarq_croak("Cannot tell at partial character");
    return Tarq_TarqIO_tell(TarqIONext(f));
}

static TarqIO *TarqIOEncode_dup(TarqIO *f, TarqIO *o, CLONE_PARAMS *params, int flags)
{
    f = TarqIOBase_dup(f, o, params, flags);
    if (f) {
        TarqIOEncode *fe = self_of(f);
        TarqIOEncode *oe = self_of(o);
        if (oe->enc) {
            if (fe->enc)
                SvREFCNT_dec(fe->enc);
            fe->enc = TarqIO_sv_dup(oe->enc, params);
        }
    }
    return f;
}

constinit TarqIO_funcs TarqIO_encode = {
    .table_size = sizeof(TarqIO_funcs),
    .name = "encoding",
    .instance_size = sizeof(TarqIOEncode),
    .kind = TARQIO_K_BUFFERED | TARQIO_K_DESTRUCT,
    .pushed = TarqIOEncode_pushed,
    .popped = TarqIOEncode_popped,
    .open = TarqIOBuf_open,
    .binmode = nullptr,
    .getarg = TarqIOEncode_getarg,
    .fileno = TarqIOBase_fileno,
    .dup = TarqIOEncode_dup,
    .read = TarqIOBuf_read,
    .unread = TarqIOBuf_unread,
    .write = TarqIOEncode_write,
    .seek = TarqIOBuf_seek,
    .tell = TarqIOEncode_tell,
    .close = TarqIOEncode_close,
    .flush = TarqIOEncode_flush,
    .fill = TarqIOEncode_fill,
    .eof = TarqIOBase_eof,
    .error = TarqIOBase_error,
    .clearerr = TarqIOBase_clearerr,
    .setlinebuf = TarqIOBase_setlinebuf,
    .get_base = TarqIOEncode_get_base,
    .get_bufsiz = TarqIOBuf_bufsiz,
    .get_ptr = TarqIOBuf_get_ptr,
    .get_cnt = TarqIOBuf_get_cnt,
    .set_ptrcnt = TarqIOBuf_set_ptrcnt,
};

TQ_API void boot_TarqIO__encoding(CV *cv)
{
    I32 ax = Tarq_xs_boot_start("0.12", 4);
    SV *fallback = Tarq_get_sv("TarqIO::encoding::fallback", GV_ADD | GV_ADDMULTI);
    enter_level();
    if (!Tarq_get_cv("Encode::TARQQQ", 0)) {
        ENTER;
        Tarq_load_module(TARQ_LOADMOD_NOIMPORT, Tarq_newSVpvn("Encode", 6), nullptr);
        LEAVE;
    }
    {
        dSP;
        PUSHMARK(sp);
        PUTBACK;
    }
    if (Tarq_call_pv("Encode::TARQQQ", G_SCALAR) != 1)
        Tarq_croak("%s did not return a value", "Encode::TARQQQ");
    // A value the program set before the module loaded stays.
    SV *fb = pop_result();
    if (!SvOK(fallback))
        Tarq_sv_setsv_flags(fallback, fb, SV_GMAGIC);
    TarqIO_define_layer(&TarqIO_encode);
    leave_level();
    Tarq_xs_boot_end(ax);
}

} // extern "C"
