// The compiled half of Digest::SHA: the engine's states as "SHAPtr"
// objects (open, write, rewind, copy, close), the object methods the
// language half builds on (add, digest and its text forms, hashsize,
// algorithm), the one-call digests sha1 ... sha512_base64 and
// hmac_sha1 ... hmac_sha512_base64, and the state text that shadump
// writes and shaload reads back.
//
// A state belongs to the referent of its "SHAPtr" object, as extension
// magic: the integer the referent shows is informative only, so a blessed
// integer is no state, and a state closed through one copy of the object
// is gone for every copy.  A state whose object is freed without
// shaclose is released with it.
#include "sha.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace {

// Releases the state of a "SHAPtr" referent that is freed while open.
int S_shaptr_free(SV *sv, MAGIC *mg)
{
    (void)sv;
    shaclose((SHAState *)mg->mg_ptr);
    mg->mg_ptr = nullptr;
    return 0;
}

constexpr MagicVtbl SHAPTR_VTBL = {
    .svt_get = nullptr,
    .svt_set = nullptr,
    .svt_len = nullptr,
    .svt_clear = nullptr,
    .svt_free = S_shaptr_free,
    .svt_copy = nullptr,
    .svt_dup = nullptr,
    .svt_local = nullptr,
};

// Alias index to algorithm; the output form is the index modulo 3.
constexpr int32_t IX2ALG[15] = {1, 1, 1, 224, 224, 224, 256, 256, 256, 384, 384, 384, 512, 512, 512};

// A new mortal "SHAPtr" object that owns s; undef when s is NULL.
SV *S_new_shaptr(SHAState *s)
{
    if (!s)
        return &TQ_sv_undef;
    SV *rv = Tarq_sv_newmortal();
    Tarq_sv_setref_pv(rv, "SHAPtr", s);
    Tarq_xs_record_attach(SvRV(rv), &SHAPTR_VTBL, s);
    return rv;
}

// The state of argument s of function func: a reference to an "SHAPtr"
// object whose state is open.  Dies otherwise.
SHAState *S_state(SV *sv, const char *func)
{
    if (SvROK(sv) && Tarq_sv_derived_from(sv, "SHAPtr")) {
        SHAState *s = (SHAState *)Tarq_xs_record(SvRV(sv), &SHAPTR_VTBL);
        if (s)
            return s;
    }
    Tarq_croak("%s: %s is not of type %s", func, "s", "SHAPtr");
}

// The state of a Digest::SHA object: a reference to a scalar that holds
// an "SHAPtr" object.  Dies for anything else (a closed object included).
SHAState *S_self_state(SV *self, const char *func)
{
    if (SvROK(self)) {
        SV *inner = SvRV(self);
        if (SvROK(inner)) {
            SHAState *s = (SHAState *)Tarq_xs_record(SvRV(inner), &SHAPTR_VTBL);
            if (s)
                return s;
        }
    }
    Tarq_croak("%s: %s is not of type %s", func, "self", "Digest::SHA");
}

// The result of a finished state in form 0 (raw), 1 (hex) or 2 (Base64),
// as a new mortal string.
SV *S_result(SHAState *s, int form)
{
    if (form == 0)
        return Tarq_sv_2mortal(Tarq_newSVpvn((const char *)shadigest(s), (STRLEN)shadsize(s)));
    const char *t = form == 1 ? shahex(s) : shabase64(s);
    return Tarq_sv_2mortal(Tarq_newSVpvn(t, strlen(t)));
}

void S_close_state(void *p)
{
    shaclose((SHAState *)p);
}

void S_close_hmac(void *p)
{
    hmacclose((HMACState *)p);
}

} // namespace

// shaopen(alg): a new state, undef for an unknown algorithm.
static void XS_Digest__SHA_shaopen(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "alg", nullptr);
    const IV alg = SvIV(Tarq_xs_arg(ax, 0));
    SHAState *s = (alg >= INT32_MIN && alg <= INT32_MAX) ? shaopen((int32_t)alg) : nullptr;
    Tarq_xs_result(ax, S_new_shaptr(s));
}

// shawrite(bitstr, bitcnt, s): the first bitcnt bits of bitstr; bitstr
// has to hold them.  Returns bitcnt.
static void XS_Digest__SHA_shawrite(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "bitstr, bitcnt, s", nullptr);
    Tarq_xs_hold_args(ax, 3);
    STRLEN len;
    const unsigned char *p = (const unsigned char *)SvPV(Tarq_xs_arg(ax, 0), len);
    const UV bitcnt = SvUV(Tarq_xs_arg(ax, 1));
    SHAState *s = S_state(Tarq_xs_arg(ax, 2), "Digest::SHA::shawrite");
    if (bitcnt / 8 + (bitcnt % 8 != 0) > len)
        Tarq_croak("Digest::SHA::shawrite: bitcnt %lu exceeds the %lu bits of bitstr", (unsigned long)bitcnt,
                   (unsigned long)len * 8);
    // Whole pieces of SHA_MAX_PIECE bytes, then the rest: each piece's
    // count fits 32 bits and the next piece starts on a byte boundary.
    for (UV left = bitcnt; left;) {
        const UV n = left < (UV)SHA_MAX_PIECE * 8 ? left : (UV)SHA_MAX_PIECE * 8;
        shawrite(p, (uint32_t)n, s);
        p += n / 8;
        left -= n;
    }
    Tarq_xs_return_uv(ax, bitcnt);
}

// sharewind(s): the state starts a new message.
static void XS_Digest__SHA_sharewind(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", nullptr);
    sharewind(S_state(Tarq_xs_arg(ax, 0), "Digest::SHA::sharewind"));
    Tarq_xs_return_empty(ax);
}

// shadup(s): an independent copy of the state.
static void XS_Digest__SHA_shadup(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", nullptr);
    Tarq_xs_result(ax, S_new_shaptr(shadup(S_state(Tarq_xs_arg(ax, 0), "Digest::SHA::shadup"))));
}

// shaclose(s): releases the state; the object (and every copy of it) no
// longer has one.
static void XS_Digest__SHA_shaclose(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "s", nullptr);
    SV *sv = Tarq_xs_arg(ax, 0);
    S_state(sv, "Digest::SHA::shaclose");
    shaclose((SHAState *)Tarq_xs_record_detach(SvRV(sv), &SHAPTR_VTBL));
    Tarq_xs_return_uv(ax, 0);
}

// shadump(file, s): 1 when the state text was written, else 0.
static void XS_Digest__SHA_shadump(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "file, s", nullptr);
    Tarq_xs_hold_args(ax, 2);
    const char *file = SvPV_nolen(Tarq_xs_arg(ax, 0));
    SHAState *s = S_state(Tarq_xs_arg(ax, 1), "Digest::SHA::shadump");
    Tarq_xs_return_uv(ax, (UV)shadump(file, s));
}

// shaload(file): a state read from its text, undef when the file cannot
// be read or the text is not valid.
static void XS_Digest__SHA_shaload(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "file", nullptr);
    Tarq_xs_result(ax, S_new_shaptr(shaload(SvPV_nolen(Tarq_xs_arg(ax, 0)))));
}

// hashsize(self) and algorithm(self) (alias 1): the digest size in bits;
// algorithm gives 1 for SHA-1.
static void XS_Digest__SHA_hashsize(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "self", nullptr);
    const int ix = CvXSUBANY(cv).any_i32;
    const IV bits = 8 * (IV)shadsize(S_self_state(Tarq_xs_arg(ax, 0), ix ? "Digest::SHA::algorithm" : "Digest::SHA::hashsize"));
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSViv(ix == 1 && bits == 160 ? 1 : bits)));
}

// add(self, data...): the bytes of each argument in order; returns self.
// The state is looked up again after each argument's value is read, as
// reading it may run code of the language.
static void XS_Digest__SHA_add(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "self, ...", &items);
    Tarq_xs_hold_args(ax, items);
    for (I32 i = 1; i < items; i++) {
        STRLEN len;
        const char *p = SvPV(Tarq_xs_arg(ax, i), len);
        sha_write_bytes(S_self_state(Tarq_xs_arg(ax, 0), "Digest::SHA::add"), (const unsigned char *)p, len);
    }
    TQ_stack_sp = TQ_stack_base + ax;
}

// digest(self), Hexdigest (alias 1), B64digest (alias 2): the digest of
// what was added; the object starts a new message.
static void XS_Digest__SHA_digest(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "self", nullptr);
    const int ix = CvXSUBANY(cv).any_i32;
    SHAState *s = S_self_state(Tarq_xs_arg(ax, 0), "Digest::SHA::digest");
    shafinish(s);
    SV *ret = S_result(s, ix);
    sharewind(s);
    Tarq_xs_result(ax, ret);
}

// sha1(data...) ... sha512_base64: the digest of the arguments joined.
// The state is closed by the save stack, so a die while an argument's
// value is read leaks nothing.
static void XS_Digest__SHA_sha1(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, "", &items);
    const int ix = CvXSUBANY(cv).any_i32;
    SHAState *s = shaopen(IX2ALG[ix]);
    if (!s) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    ENTER;
    SAVEDESTRUCTOR_X(S_close_state, s);
    Tarq_xs_hold_args(ax, items);
    for (I32 i = 0; i < items; i++) {
        STRLEN len;
        const char *p = SvPV(Tarq_xs_arg(ax, i), len);
        sha_write_bytes(s, (const unsigned char *)p, len);
    }
    shafinish(s);
    SV *ret = S_result(s, ix % 3);
    LEAVE;
    Tarq_xs_result(ax, ret);
}

// hmac_sha1(data..., key) ... hmac_sha512_base64: the MAC of the
// arguments before the last under the last one as the key.  With no
// argument at all the key is empty.
static void XS_Digest__SHA_hmac_sha1(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, "", &items);
    Tarq_xs_hold_args(ax, items);
    const int ix = CvXSUBANY(cv).any_i32;
    STRLEN klen = 0;
    const char *key = "";
    if (items > 0)
        key = SvPV(Tarq_xs_arg(ax, items - 1), klen);
    HMACState *h = hmacopen(IX2ALG[ix], (const unsigned char *)key, klen);
    if (!h) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    ENTER;
    SAVEDESTRUCTOR_X(S_close_hmac, h);
    for (I32 i = 0; i + 1 < items; i++) {
        STRLEN len;
        const char *p = SvPV(Tarq_xs_arg(ax, i), len);
        sha_write_bytes(h->isha, (const unsigned char *)p, len);
    }
    hmacfinish(h);
    SV *ret = S_result(h->osha, ix % 3);
    LEAVE;
    Tarq_xs_result(ax, ret);
}

TQ_API void boot_Digest__SHA(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("5.47", 4);
    static const Tarq_xs_fn fns[] = {
        {"Digest::SHA::shaopen", XS_Digest__SHA_shaopen, "$", 0},
        {"Digest::SHA::shawrite", XS_Digest__SHA_shawrite, "$$$", 0},
        {"Digest::SHA::sharewind", XS_Digest__SHA_sharewind, "$", 0},
        {"Digest::SHA::shadup", XS_Digest__SHA_shadup, "$", 0},
        {"Digest::SHA::shaclose", XS_Digest__SHA_shaclose, "$", 0},
        {"Digest::SHA::shadump", XS_Digest__SHA_shadump, "$$", 0},
        {"Digest::SHA::shaload", XS_Digest__SHA_shaload, "$", 0},
        {"Digest::SHA::hashsize", XS_Digest__SHA_hashsize, "$", 0},
        {"Digest::SHA::algorithm", XS_Digest__SHA_hashsize, "$", 1},
        {"Digest::SHA::add", XS_Digest__SHA_add, "$;@", 0},
        {"Digest::SHA::digest", XS_Digest__SHA_digest, "$", 0},
        {"Digest::SHA::Hexdigest", XS_Digest__SHA_digest, "$", 1},
        {"Digest::SHA::B64digest", XS_Digest__SHA_digest, "$", 2},
    };
    Tarq_xs_boot_fns(fns, sizeof fns / sizeof fns[0], "SHA.c");
    // The fifteen digest and fifteen HMAC functions, by alias index.
    static const char *const algs[] = {"1", "224", "256", "384", "512"};
    static const char *const forms[] = {"", "_hex", "_base64"};
    for (int ix = 0; ix < 15; ix++) {
        char name[64];
        snprintf(name, sizeof name, "Digest::SHA::sha%s%s", algs[ix / 3], forms[ix % 3]);
        CvXSUBANY(Tarq_newXS_flags(name, XS_Digest__SHA_sha1, "SHA.c", ";@", 0)).any_i32 = ix;
        snprintf(name, sizeof name, "Digest::SHA::hmac_sha%s%s", algs[ix / 3], forms[ix % 3]);
        CvXSUBANY(Tarq_newXS_flags(name, XS_Digest__SHA_hmac_sha1, "SHA.c", ";@", 0)).any_i32 = ix;
    }
    Tarq_xs_boot_end(ax);
}
