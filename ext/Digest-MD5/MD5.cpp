// The compiled half of Digest::MD5: MD5 digests of strings and handles,
// as objects that collect input (new, add, addfile, digest and its text
// forms, clone) and as the one-call functions md5, md5_hex, md5_base64.
//
// A context belongs to its object's referent as extension magic (besides
// the address the referent shows as an integer), so only an object made
// here reaches a context: a blessed integer does not, nor does an object
// after DESTROY.  Whole 64-byte blocks are digested where they lie in the
// caller's string; only a partial block is copied.
#include "tarq/tarq.h"

#include <string.h>

namespace {

constexpr U32 MD5_SIGNATURE = 0x0BEBCE5D;
// Bytes asked for by one read of addfile.
constexpr size_t READ_ROOM = 4096;

struct MD5Context {
    U32 signature;
    U32 A, B, C, D;
    U32 bytes_low, bytes_high;
    unsigned char buffer[128];
};

inline U32 rotl(U32 x, int n) { return (x << n) | (x >> (32 - n)); }

void MD5Init(MD5Context *ctx)
{
    ctx->A = 0x67452301;
    ctx->B = 0xefcdab89;
    ctx->C = 0x98badcfe;
    ctx->D = 0x10325476;
    ctx->bytes_low = ctx->bytes_high = 0;
}

// The four rounds of sixteen steps on each of n consecutive blocks.
void MD5Transform(MD5Context *ctx, const unsigned char *p, size_t n)
{
    U32 A = ctx->A, B = ctx->B, C = ctx->C, D = ctx->D;
    for (; n; n--, p += 64) {
        U32 X[16];
        memcpy(X, p, sizeof X); // the words are little-endian, as this machine
        const U32 a = A, b = B, c = C, d = D;
#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
#define STEP(f, a, b, c, d, k, s, t) a = b + rotl(a + f(b, c, d) + X[k] + (t), s)
        STEP(F, A, B, C, D, 0, 7, 0xd76aa478);
        STEP(F, D, A, B, C, 1, 12, 0xe8c7b756);
        STEP(F, C, D, A, B, 2, 17, 0x242070db);
        STEP(F, B, C, D, A, 3, 22, 0xc1bdceee);
        STEP(F, A, B, C, D, 4, 7, 0xf57c0faf);
        STEP(F, D, A, B, C, 5, 12, 0x4787c62a);
        STEP(F, C, D, A, B, 6, 17, 0xa8304613);
        STEP(F, B, C, D, A, 7, 22, 0xfd469501);
        STEP(F, A, B, C, D, 8, 7, 0x698098d8);
        STEP(F, D, A, B, C, 9, 12, 0x8b44f7af);
        STEP(F, C, D, A, B, 10, 17, 0xffff5bb1);
        STEP(F, B, C, D, A, 11, 22, 0x895cd7be);
        STEP(F, A, B, C, D, 12, 7, 0x6b901122);
        STEP(F, D, A, B, C, 13, 12, 0xfd987193);
        STEP(F, C, D, A, B, 14, 17, 0xa679438e);
        STEP(F, B, C, D, A, 15, 22, 0x49b40821);

        STEP(G, A, B, C, D, 1, 5, 0xf61e2562);
        STEP(G, D, A, B, C, 6, 9, 0xc040b340);
        STEP(G, C, D, A, B, 11, 14, 0x265e5a51);
        STEP(G, B, C, D, A, 0, 20, 0xe9b6c7aa);
        STEP(G, A, B, C, D, 5, 5, 0xd62f105d);
        STEP(G, D, A, B, C, 10, 9, 0x02441453);
        STEP(G, C, D, A, B, 15, 14, 0xd8a1e681);
        STEP(G, B, C, D, A, 4, 20, 0xe7d3fbc8);
        STEP(G, A, B, C, D, 9, 5, 0x21e1cde6);
        STEP(G, D, A, B, C, 14, 9, 0xc33707d6);
        STEP(G, C, D, A, B, 3, 14, 0xf4d50d87);
        STEP(G, B, C, D, A, 8, 20, 0x455a14ed);
        STEP(G, A, B, C, D, 13, 5, 0xa9e3e905);
        STEP(G, D, A, B, C, 2, 9, 0xfcefa3f8);
        STEP(G, C, D, A, B, 7, 14, 0x676f02d9);
        STEP(G, B, C, D, A, 12, 20, 0x8d2a4c8a);

        STEP(H, A, B, C, D, 5, 4, 0xfffa3942);
        STEP(H, D, A, B, C, 8, 11, 0x8771f681);
        STEP(H, C, D, A, B, 11, 16, 0x6d9d6122);
        STEP(H, B, C, D, A, 14, 23, 0xfde5380c);
        STEP(H, A, B, C, D, 1, 4, 0xa4beea44);
        STEP(H, D, A, B, C, 4, 11, 0x4bdecfa9);
        STEP(H, C, D, A, B, 7, 16, 0xf6bb4b60);
        STEP(H, B, C, D, A, 10, 23, 0xbebfbc70);
        STEP(H, A, B, C, D, 13, 4, 0x289b7ec6);
        STEP(H, D, A, B, C, 0, 11, 0xeaa127fa);
        STEP(H, C, D, A, B, 3, 16, 0xd4ef3085);
        STEP(H, B, C, D, A, 6, 23, 0x04881d05);
        STEP(H, A, B, C, D, 9, 4, 0xd9d4d039);
        STEP(H, D, A, B, C, 12, 11, 0xe6db99e5);
        STEP(H, C, D, A, B, 15, 16, 0x1fa27cf8);
        STEP(H, B, C, D, A, 2, 23, 0xc4ac5665);

        STEP(I, A, B, C, D, 0, 6, 0xf4292244);
        STEP(I, D, A, B, C, 7, 10, 0x432aff97);
        STEP(I, C, D, A, B, 14, 15, 0xab9423a7);
        STEP(I, B, C, D, A, 5, 21, 0xfc93a039);
        STEP(I, A, B, C, D, 12, 6, 0x655b59c3);
        STEP(I, D, A, B, C, 3, 10, 0x8f0ccc92);
        STEP(I, C, D, A, B, 10, 15, 0xffeff47d);
        STEP(I, B, C, D, A, 1, 21, 0x85845dd1);
        STEP(I, A, B, C, D, 8, 6, 0x6fa87e4f);
        STEP(I, D, A, B, C, 15, 10, 0xfe2ce6e0);
        STEP(I, C, D, A, B, 6, 15, 0xa3014314);
        STEP(I, B, C, D, A, 13, 21, 0x4e0811a1);
        STEP(I, A, B, C, D, 4, 6, 0xf7537e82);
        STEP(I, D, A, B, C, 11, 10, 0xbd3af235);
        STEP(I, C, D, A, B, 2, 15, 0x2ad7d2bb);
        STEP(I, B, C, D, A, 9, 21, 0xeb86d391);
#undef STEP
#undef F
#undef G
#undef H
#undef I
        A += a;
        B += b;
        C += c;
        D += d;
    }
    ctx->A = A;
    ctx->B = B;
    ctx->C = C;
    ctx->D = D;
}

// Adds len bytes.  The 64-bit byte count takes len's high word too, so a
// string of more than 4 GiB is counted right.
void MD5Update(MD5Context *ctx, const unsigned char *buf, size_t len)
{
    const U32 fill = ctx->bytes_low & 0x3F;
    const U32 lo = (U32)len;
    ctx->bytes_low += lo;
    if (ctx->bytes_low < lo)
        ctx->bytes_high++;
    ctx->bytes_high += (U32)((uint64_t)len >> 32);
    if (fill) {
        const size_t missing = 64 - fill;
        if (len < missing) {
            memcpy(ctx->buffer + fill, buf, len);
            return;
        }
        memcpy(ctx->buffer + fill, buf, missing);
        MD5Transform(ctx, ctx->buffer, 1);
        buf += missing;
        len -= missing;
    }
    const size_t blocks = len >> 6;
    if (blocks) {
        MD5Transform(ctx, buf, blocks);
        buf += blocks << 6;
    }
    memcpy(ctx->buffer, buf, len & 0x3F);
}

void store_le32(unsigned char *p, U32 v)
{
    memcpy(p, &v, 4);
}

// Pads, adds the bit count and gives the 16 digest bytes.
void MD5Final(unsigned char digest[16], MD5Context *ctx)
{
    const U32 fill = ctx->bytes_low & 0x3F;
    const U32 end = fill < 56 ? 56 : 120;
    ctx->buffer[fill] = 0x80;
    memset(ctx->buffer + fill + 1, 0, end - fill - 1);
    store_le32(ctx->buffer + end, ctx->bytes_low << 3);
    store_le32(ctx->buffer + end + 4, (ctx->bytes_low >> 29) | (ctx->bytes_high << 3));
    MD5Transform(ctx, ctx->buffer, end == 56 ? 1 : 2);
    store_le32(digest, ctx->A);
    store_le32(digest + 4, ctx->B);
    store_le32(digest + 8, ctx->C);
    store_le32(digest + 12, ctx->D);
}

// Releases the context of a referent freed while it still has one.
int S_md5_free(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (mg->mg_ptr) {
        memset(mg->mg_ptr, 0, sizeof(MD5Context));
        Tarq_safesysfree(mg->mg_ptr);
        mg->mg_ptr = nullptr;
    }
    return 0;
}

constexpr MagicVtbl MD5_VTBL = {
    .svt_get = nullptr,
    .svt_set = nullptr,
    .svt_len = nullptr,
    .svt_clear = nullptr,
    .svt_free = S_md5_free,
    .svt_copy = nullptr,
    .svt_dup = nullptr,
    .svt_local = nullptr,
};

// The context of an object argument; dies for anything else.
MD5Context *get_md5_ctx(SV *sv)
{
    if (SvROK(sv)) {
        MD5Context *ctx = (MD5Context *)Tarq_xs_record(SvRV(sv), &MD5_VTBL);
        if (ctx && ctx->signature == MD5_SIGNATURE)
            return ctx;
    }
    Tarq_croak("Not a reference to a Digest::MD5 object");
}

// A new mortal object of class klass owning a new context (contents
// undefined until the caller fills them).
SV *S_new_object(const char *klass, MD5Context **out)
{
    MD5Context *ctx = (MD5Context *)Tarq_safesysmalloc(sizeof(MD5Context));
    ctx->signature = MD5_SIGNATURE;
    SV *rv = Tarq_sv_newmortal();
    Tarq_sv_setref_pv(rv, klass, ctx);
    Tarq_xs_record_attach(SvRV(rv), &MD5_VTBL, ctx);
    SvREADONLY_on(SvRV(rv));
    *out = ctx;
    return rv;
}

// The digest in form 0 (raw), 1 (hexadecimal) or 2 (Base64 without
// padding) as a new mortal string.
SV *make_mortal_sv(const unsigned char *d, int form)
{
    static const char hexdig[] = "0123456789abcdef";
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char text[33];
    size_t len;
    switch (form) {
    case 0:
        return Tarq_sv_2mortal(Tarq_newSVpvn((const char *)d, 16));
    case 1:
        for (int i = 0; i < 16; i++) {
            text[2 * i] = hexdig[d[i] >> 4];
            text[2 * i + 1] = hexdig[d[i] & 0xF];
        }
        len = 32;
        break;
    case 2: {
        char *o = text;
        for (int i = 0; i < 15; i += 3) {
            *o++ = b64[d[i] >> 2];
            *o++ = b64[((d[i] & 3) << 4) | (d[i + 1] >> 4)];
            *o++ = b64[((d[i + 1] & 0xF) << 2) | (d[i + 2] >> 6)];
            *o++ = b64[d[i + 2] & 0x3F];
        }
        *o++ = b64[d[15] >> 2];
        *o++ = b64[(d[15] & 3) << 4];
        len = 22;
        break;
    }
    default:
        Tarq_croak("Bad convertion type (%d)", form);
    }
    return Tarq_sv_2mortal(Tarq_newSVpvn(text, len));
}

// The message bytes of an argument: downgraded to bytes (dies of a
// character above 255).
const unsigned char *S_bytes(SV *sv, STRLEN *len)
{
    return (const unsigned char *)SvPVbyte(sv, *len);
}

} // namespace

// new(xclass): a new object of class xclass, or the object xclass reset.
static void XS_Digest__MD5_new(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "xclass", nullptr);
    SV *xclass = Tarq_xs_arg(ax, 0);
    if (SvROK(xclass)) {
        MD5Init(get_md5_ctx(xclass));
        Tarq_xs_result(ax, xclass);
        return;
    }
    MD5Context *ctx;
    SV *obj = S_new_object(SvPV_nolen(xclass), &ctx);
    MD5Init(ctx);
    Tarq_xs_result(ax, obj);
}

// clone(self): a new object of self's class carrying its input so far.
static void XS_Digest__MD5_clone(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "self", nullptr);
    SV *self = Tarq_xs_arg(ax, 0);
    const MD5Context *from = get_md5_ctx(self);
    MD5Context *ctx;
    SV *obj = S_new_object(Tarq_sv_reftype(SvRV(self), 1), &ctx);
    memcpy(ctx, from, sizeof *ctx);
    Tarq_xs_result(ax, obj);
}

// DESTROY(context): frees the context; the object has none afterwards.
static void XS_Digest__MD5_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "context", nullptr);
    SV *sv = Tarq_xs_arg(ax, 0);
    get_md5_ctx(sv);
    void *ctx = Tarq_xs_record_detach(SvRV(sv), &MD5_VTBL);
    memset(ctx, 0, sizeof(MD5Context));
    Tarq_safesysfree(ctx);
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// add(self, data...): the bytes of each argument; returns self.  The
// context is found again after each argument is read, as reading it may
// run code of the language.
static void XS_Digest__MD5_add(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "self, ...", &items);
    get_md5_ctx(Tarq_xs_arg(ax, 0));
    Tarq_xs_hold_args(ax, items);
    for (I32 i = 1; i < items; i++) {
        STRLEN len;
        const unsigned char *p = S_bytes(Tarq_xs_arg(ax, i), &len);
        MD5Update(get_md5_ctx(Tarq_xs_arg(ax, 0)), p, len);
    }
    TQ_stack_sp = TQ_stack_base + ax;
}

// addfile(self, fh): the handle's input from its position to its end.
// A read error, the first read included, dies.
static void XS_Digest__MD5_addfile(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "self, fh", nullptr);
    Tarq_xs_hold_args(ax, 2);
    IO *io = Tarq_sv_2io(Tarq_xs_arg(ax, 1));
    TarqIO *fh = io ? IoIFP(io) : nullptr;
    MD5Context *ctx = get_md5_ctx(Tarq_xs_arg(ax, 0));
    if (!fh)
        Tarq_croak("No filehandle passed");
    unsigned char buffer[READ_ROOM];
    // A partial block is completed first, so that later reads start on a
    // block boundary and are digested where they lie.
    size_t want = (ctx->bytes_low & 0x3F) ? 64 - (ctx->bytes_low & 0x3F) : sizeof buffer;
    SSize_t n;
    while ((n = Tarq_TarqIO_read(fh, buffer, want)) > 0) {
        MD5Update(get_md5_ctx(Tarq_xs_arg(ax, 0)), buffer, (size_t)n);
        want = sizeof buffer;
    }
    if (n < 0 || Tarq_TarqIO_error(fh))
        Tarq_croak("Reading from filehandle failed");
    TQ_stack_sp = TQ_stack_base + ax;
}

// digest(context), hexdigest (alias 1), b64digest (alias 2): the digest
// of the input so far; the object starts a new message.
static void XS_Digest__MD5_digest(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "context", nullptr);
    MD5Context *ctx = get_md5_ctx(Tarq_xs_arg(ax, 0));
    unsigned char d[16];
    MD5Final(d, ctx);
    MD5Init(ctx);
    Tarq_xs_result(ax, make_mortal_sv(d, CvXSUBANY(cv).any_i32));
}

// md5(data...), md5_hex (alias 1), md5_base64 (alias 2): the digest of
// the arguments joined.  Under -w a call that looks like a method call
// warns.
static void XS_Digest__MD5_md5(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 0, -1, "", &items);
    Tarq_xs_hold_args(ax, items);
    const int ix = CvXSUBANY(cv).any_i32;
    if (TQ_dowarn & WARN_FLAG_ON) {
        const char *msg = nullptr;
        SV *first = items > 0 ? Tarq_xs_arg(ax, 0) : nullptr;
        auto is_md5_object = [](SV *sv) {
            return SvROK(sv) && SvOBJECT(SvRV(sv)) && strcmp(Tarq_sv_reftype(SvRV(sv), 1), "Digest::MD5") == 0;
        };
        if (items == 1 && SvROK(first)) {
            msg = is_md5_object(first) ? "probably called as method" : "called with reference argument";
        } else if (items > 1) {
            STRLEN len;
            const char *p = SvPV(first, len);
            if (len == 11 && memcmp(p, "Digest::MD5", 11) == 0)
                msg = "probably called as class method";
            else if (is_md5_object(first))
                msg = "probably called as method";
        }
        if (msg) {
            static const char *const names[] = {"md5", "md5_hex", "md5_base64"};
            Tarq_warn("&Digest::MD5::%s function %s", names[ix], msg);
        }
    }
    MD5Context ctx;
    MD5Init(&ctx);
    Tarq_xs_hold_args(ax, items);
    for (I32 i = 0; i < items; i++) {
        STRLEN len;
        const unsigned char *p = S_bytes(Tarq_xs_arg(ax, i), &len);
        MD5Update(&ctx, p, len);
    }
    unsigned char d[16];
    MD5Final(d, &ctx);
    Tarq_xs_result(ax, make_mortal_sv(d, ix));
}

TQ_API void boot_Digest__MD5(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("2.39", 4);
    static const Tarq_xs_fn fns[] = {
        {"Digest::MD5::new", XS_Digest__MD5_new, NULL, 0},
        {"Digest::MD5::clone", XS_Digest__MD5_clone, NULL, 0},
        {"Digest::MD5::DESTROY", XS_Digest__MD5_DESTROY, NULL, 0},
        {"Digest::MD5::add", XS_Digest__MD5_add, NULL, 0},
        {"Digest::MD5::addfile", XS_Digest__MD5_addfile, NULL, 0},
        {"Digest::MD5::digest", XS_Digest__MD5_digest, NULL, 0},
        {"Digest::MD5::hexdigest", XS_Digest__MD5_digest, NULL, 1},
        {"Digest::MD5::b64digest", XS_Digest__MD5_digest, NULL, 2},
        {"Digest::MD5::md5", XS_Digest__MD5_md5, NULL, 0},
        {"Digest::MD5::md5_hex", XS_Digest__MD5_md5, NULL, 1},
        {"Digest::MD5::md5_base64", XS_Digest__MD5_md5, NULL, 2},
    };
    Tarq_xs_boot_fns(fns, sizeof fns / sizeof fns[0], "MD5.c");
    Tarq_xs_boot_end(ax);
}
