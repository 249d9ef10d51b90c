// The SHA engine: the five hash functions of the Secure Hash Standard over
// messages given as bit strings.  A state collects bits in its block
// buffer; whole blocks found in the caller's buffer are compressed where
// they lie, a partial byte is merged bit by bit, and a write that starts
// inside a byte is realigned through a fixed 512-byte buffer, so writing
// never allocates.  Finishing pads as the standard prescribes.  The block
// functions use the processor's SHA instructions for SHA-1 and SHA-256
// when it has them, and portable code otherwise; the digests are the same.
#include "sha.h"

#include <cpuid.h>
#include <immintrin.h>
#include <string.h>

namespace {

constexpr uint32_t IV1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
constexpr uint32_t IV224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                               0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t IV256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t IV384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                               0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                               0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
constexpr uint64_t IV512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                               0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                               0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

alignas(16) constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline uint32_t load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline uint64_t load_be64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void store_be32(unsigned char *p, uint32_t v)
{
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

// Adds the eight working words to the chaining value at the end of a block.
template <typename W> inline void S_add_words(W *H, W a, W b, W c, W d, W e, W f, W g, W h)
{
    H[0] += a;
    H[1] += b;
    H[2] += c;
    H[3] += d;
    H[4] += e;
    H[5] += f;
    H[6] += g;
    H[7] += h;
}

// SHA-1 in portable code: 80 rounds over a 16-word ring of the schedule.
void S_sha1_c(SHAState *s, const unsigned char *p, size_t n)
{
    uint32_t *H = s->H.H32;
    for (; n; n--, p += 64) {
        uint32_t W[16];
        for (int t = 0; t < 16; t++)
            W[t] = load_be32(p + 4 * t);
        uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4];
#pragma GCC unroll 80
        for (int t = 0; t < 80; t++) {
            if (t >= 16)
                W[t & 15] = rotl32(W[(t - 3) & 15] ^ W[(t - 8) & 15] ^ W[(t - 14) & 15] ^ W[t & 15], 1);
            uint32_t f, k;
            if (t < 20) {
                f = d ^ (b & (c ^ d));
                k = 0x5a827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1;
            } else if (t < 60) {
                f = (b & c) | (d & (b | c));
                k = 0x8f1bbcdc;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6;
            }
            const uint32_t tmp = rotl32(a, 5) + f + e + k + W[t & 15];
            e = d;
            d = c;
            c = rotl32(b, 30);
            b = a;
            a = tmp;
        }
        H[0] += a;
        H[1] += b;
        H[2] += c;
        H[3] += d;
        H[4] += e;
    }
}

// SHA-256 (and SHA-224) in portable code.
void S_sha256_c(SHAState *s, const unsigned char *p, size_t n)
{
    uint32_t *H = s->H.H32;
    for (; n; n--, p += 64) {
        uint32_t W[16];
        for (int t = 0; t < 16; t++)
            W[t] = load_be32(p + 4 * t);
        uint32_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
#pragma GCC unroll 64
        for (int t = 0; t < 64; t++) {
            if (t >= 16) {
                const uint32_t w15 = W[(t - 15) & 15], w2 = W[(t - 2) & 15];
                const uint32_t s0 = rotr32(w15, 7) ^ rotr32(w15, 18) ^ (w15 >> 3);
                const uint32_t s1 = rotr32(w2, 17) ^ rotr32(w2, 19) ^ (w2 >> 10);
                W[t & 15] += s0 + W[(t - 7) & 15] + s1;
            }
            const uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + (g ^ (e & (f ^ g))) +
                                K256[t] + W[t & 15];
            const uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | (c & (a | b)));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        S_add_words(H, a, b, c, d, e, f, g, h);
    }
}

// SHA-512 (and SHA-384).  The loop runs 16 rounds a turn over a ring of
// 16 schedule words, each word computed just before the round that takes
// it; the round macro renames the eight working words instead of moving
// them.
inline uint64_t S_big0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t S_big1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline uint64_t S_small0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t S_small1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

void S_sha512(SHAState *s, const unsigned char *p, size_t n)
{
    uint64_t *H = s->H.H64;
    for (; n; n--, p += 128) {
        uint64_t W[16];
        for (int i = 0; i < 16; i++)
            W[i] = load_be64(p + 8 * i);
        uint64_t a = H[0], b = H[1], c = H[2], d = H[3], e = H[4], f = H[5], g = H[6], h = H[7];
        for (int t = 0; t < 80; t += 16) {
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                             \
    do {                                                                                                     \
        if (t)                                                                                               \
            W[i] += S_small0(W[((i) + 1) & 15]) + W[((i) + 9) & 15] + S_small1(W[((i) + 14) & 15]);          \
        const uint64_t t1 = h + S_big1(e) + (g ^ (e & (f ^ g))) + K512[t + (i)] + W[i];                    \
        d += t1;                                                                                             \
        h = t1 + S_big0(a) + ((a & b) | (c & (a | b)));                                                      \
    } while (0)
            SHA512_ROUND(a, b, c, d, e, f, g, h, 0);
            SHA512_ROUND(h, a, b, c, d, e, f, g, 1);
            SHA512_ROUND(g, h, a, b, c, d, e, f, 2);
            SHA512_ROUND(f, g, h, a, b, c, d, e, 3);
            SHA512_ROUND(e, f, g, h, a, b, c, d, 4);
            SHA512_ROUND(d, e, f, g, h, a, b, c, 5);
            SHA512_ROUND(c, d, e, f, g, h, a, b, 6);
            SHA512_ROUND(b, c, d, e, f, g, h, a, 7);
            SHA512_ROUND(a, b, c, d, e, f, g, h, 8);
            SHA512_ROUND(h, a, b, c, d, e, f, g, 9);
            SHA512_ROUND(g, h, a, b, c, d, e, f, 10);
            SHA512_ROUND(f, g, h, a, b, c, d, e, 11);
            SHA512_ROUND(e, f, g, h, a, b, c, d, 12);
            SHA512_ROUND(d, e, f, g, h, a, b, c, 13);
            SHA512_ROUND(c, d, e, f, g, h, a, b, 14);
            SHA512_ROUND(b, c, d, e, f, g, h, a, 15);
#undef SHA512_ROUND
        }
        S_add_words(H, a, b, c, d, e, f, g, h);
    }
}

#define SHA_NI __attribute__((target("sha,sse4.1,ssse3")))

// SHA-1 with the SHA instructions.  ABCD is held with A in the top lane;
// each group of four rounds takes the schedule words of its group (a
// ring of four vectors) and E folded in by sha1nexte.
SHA_NI void S_sha1_ni(SHAState *s, const unsigned char *p, size_t n)
{
    uint32_t *H = s->H.H32;
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)H), 0x1B);
    __m128i e0 = _mm_set_epi32((int)H[4], 0, 0, 0);
    for (; n; n--, p += 64) {
        const __m128i abcd_save = abcd, e_save = e0;
        __m128i W[4];
        for (int i = 0; i < 4; i++)
            W[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * i)), mask);
        __m128i e = _mm_add_epi32(e0, W[0]);
        __m128i prev = abcd;
        // Groups F*5 to F*5+4 use the round function F (an immediate).
#define SHA1_GROUPS(F)                                                                                       \
    _Pragma("GCC unroll 5") for (int j = 0; j < 5; j++)                                                      \
    {                                                                                                        \
        const int i = (F) * 5 + j;                                                                           \
        prev = abcd;                                                                                         \
        abcd = _mm_sha1rnds4_epu32(abcd, e, F);                                                              \
        const int k = i + 1;                                                                                 \
        if (k < 20) {                                                                                        \
            if (k >= 4)                                                                                      \
                W[k & 3] = _mm_sha1msg2_epu32(                                                               \
                    _mm_xor_si128(_mm_sha1msg1_epu32(W[k & 3], W[(k + 1) & 3]), W[(k + 2) & 3]),             \
                    W[(k + 3) & 3]);                                                                         \
            e = _mm_sha1nexte_epu32(prev, W[k & 3]);                                                         \
        }                                                                                                    \
    }
        SHA1_GROUPS(0)
        SHA1_GROUPS(1)
        SHA1_GROUPS(2)
        SHA1_GROUPS(3)
#undef SHA1_GROUPS
        e0 = _mm_sha1nexte_epu32(prev, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128((__m128i *)H, _mm_shuffle_epi32(abcd, 0x1B));
    H[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

// SHA-256 with the SHA instructions: the state is held as the two halves
// ABEF and CDGH that sha256rnds2 works on; sixteen groups of four rounds,
// the schedule in a ring of four vectors.
SHA_NI void S_sha256_ni(SHAState *s, const unsigned char *p, size_t n)
{
    uint32_t *H = s->H.H32;
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&H[0]), 0xB1);
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&H[4]), 0x1B);
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);
    for (; n; n--, p += 64) {
        const __m128i s0_save = s0, s1_save = s1;
        __m128i W[4];
#pragma GCC unroll 16
        for (int i = 0; i < 16; i++) {
            if (i < 4) {
                W[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(p + 16 * i)), mask);
            } else {
                __m128i t = _mm_sha256msg1_epu32(W[i & 3], W[(i + 1) & 3]);
                t = _mm_add_epi32(t, _mm_alignr_epi8(W[(i + 3) & 3], W[(i + 2) & 3], 4));
                W[i & 3] = _mm_sha256msg2_epu32(t, W[(i + 3) & 3]);
            }
            __m128i m = _mm_add_epi32(W[i & 3], _mm_load_si128((const __m128i *)&K256[4 * i]));
            s1 = _mm_sha256rnds2_epu32(s1, s0, m);
            m = _mm_shuffle_epi32(m, 0x0E);
            s0 = _mm_sha256rnds2_epu32(s0, s1, m);
        }
        s0 = _mm_add_epi32(s0, s0_save);
        s1 = _mm_add_epi32(s1, s1_save);
    }
    tmp = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    _mm_storeu_si128((__m128i *)&H[0], _mm_blend_epi16(tmp, s1, 0xF0));
    _mm_storeu_si128((__m128i *)&H[4], _mm_alignr_epi8(s1, tmp, 8));
}

// Whether the processor has the SHA instructions (and the SSE levels the
// code above also uses), from the processor's feature words: SHA is bit
// 29 of EBX in leaf 7, SSE4.1 and SSSE3 bits 19 and 9 of ECX in leaf 1.
// Asked once: the instruction is slow (under a hypervisor, a trap).
static bool S_probe_sha_ni(void)
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9)))
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29));
}

bool S_have_sha_ni(void)
{
    static const bool have = S_probe_sha_ni();
    return have;
}

// Parameters of one algorithm.
struct AlgParams {
    int32_t alg;
    const void *iv;
    size_t ivlen;
    uint32_t blocksize;
    int32_t digestlen;
};

constexpr AlgParams PARAMS[] = {
    {1, IV1, sizeof IV1, 512, 20},         {224, IV224, sizeof IV224, 512, 28},
    {256, IV256, sizeof IV256, 512, 32},   {384, IV384, sizeof IV384, 1024, 48},
    {512, IV512, sizeof IV512, 1024, 64},
};

const AlgParams *S_params(int32_t alg)
{
    for (const AlgParams &p : PARAMS)
        if (p.alg == alg)
            return &p;
    return nullptr;
}

SHABlockFn S_block_fn(int32_t alg)
{
    if (alg == 1)
        return S_have_sha_ni() ? S_sha1_ni : S_sha1_c;
    if (alg == 224 || alg == 256)
        return S_have_sha_ni() ? S_sha256_ni : S_sha256_c;
    return S_sha512;
}

// Byte path: blockcnt is a multiple of 8.
void S_shabytes(SHAState *s, const unsigned char *bitstr, uint32_t bitcnt);

// Direct path (blockcnt 0): whole blocks straight from bitstr, the rest
// copied to the block buffer.
void S_shadirect(SHAState *s, const unsigned char *bitstr, uint32_t bitcnt)
{
    const uint32_t nblocks = bitcnt / s->blocksize;
    if (nblocks) {
        s->sha(s, bitstr, nblocks);
        bitstr += (size_t)nblocks * (s->blocksize >> 3);
        bitcnt -= nblocks * s->blocksize;
    }
    if (bitcnt) {
        memcpy(s->block, bitstr, (bitcnt + 7) >> 3);
        s->blockcnt = bitcnt;
    }
}

void S_shabytes(SHAState *s, const unsigned char *bitstr, uint32_t bitcnt)
{
    const uint32_t n = s->blocksize - s->blockcnt;
    if (bitcnt < n) {
        memcpy(s->block + (s->blockcnt >> 3), bitstr, (bitcnt + 7) >> 3);
        s->blockcnt += bitcnt;
        return;
    }
    memcpy(s->block + (s->blockcnt >> 3), bitstr, n >> 3);
    s->sha(s, s->block, 1);
    s->blockcnt = 0;
    S_shadirect(s, bitstr + (n >> 3), bitcnt - n);
}

// Bit path: blockcnt is not a multiple of 8.  The partial byte is filled
// first; the rest of the bits, which then start inside a byte of bitstr,
// are shifted to a byte boundary through a fixed buffer and go on to the
// byte path.  Exactly ceil(bitcnt/8) bytes of bitstr are read.
void S_shabits(SHAState *s, const unsigned char *bitstr, uint32_t bitcnt)
{
    const uint32_t r = s->blockcnt & 7, f = 8 - r;
    unsigned char *p = s->block + (s->blockcnt >> 3);
    *p = (unsigned char)((*p & (0xFF << f)) | (bitstr[0] >> r));
    if (bitcnt < f) {
        s->blockcnt += bitcnt;
        return;
    }
    s->blockcnt += f;
    if (s->blockcnt == s->blocksize) {
        s->sha(s, s->block, 1);
        s->blockcnt = 0;
    }
    if (bitcnt == f)
        return;
    uint32_t m = bitcnt - f;
    const unsigned char *src = bitstr;
    size_t left = ((size_t)bitcnt + 7) >> 3;
    unsigned char out[512];
    while (left > sizeof out) {
        for (size_t k = 0; k < sizeof out; k++)
            out[k] = (unsigned char)((src[k] << f) | (src[k + 1] >> r));
        const uint32_t take = m < 8 * sizeof out ? m : 8 * sizeof out;
        S_shabytes(s, out, take);
        m -= take;
        src += sizeof out;
        left -= sizeof out;
    }
    for (size_t k = 0; k + 1 < left; k++)
        out[k] = (unsigned char)((src[k] << f) | (src[k + 1] >> r));
    out[left - 1] = (unsigned char)(src[left - 1] << f);
    if (m)
        S_shabytes(s, out, m);
}

// Writes the chaining words, each big-endian, to the digest buffer.
void S_digcpy(SHAState *s)
{
    if (s->alg <= 256) {
        for (int i = 0; i < 8; i++)
            store_be32(s->digest + 4 * i, s->H.H32[i]);
    } else {
        for (int i = 0; i < 8; i++) {
            const uint64_t v = __builtin_bswap64(s->H.H64[i]);
            memcpy(s->digest + 8 * i, &v, 8);
        }
    }
}

} // namespace

// A new state of algorithm alg (1, 224, 256, 384 or 512), or NULL.
SHAState *shaopen(int32_t alg)
{
    if (!S_params(alg))
        return nullptr;
    SHAState *s = (SHAState *)Tarq_safesyscalloc(1, sizeof(SHAState));
    if (!s)
        return nullptr;
    s->alg = alg;
    return sharewind(s);
}

// Resets s to the initial state of its algorithm.
SHAState *sharewind(SHAState *s)
{
    const AlgParams *p = S_params(s->alg);
    if (!p)
        return s;
    memset(s, 0, sizeof *s);
    s->alg = p->alg;
    s->sha = S_block_fn(p->alg);
    memcpy(&s->H, p->iv, p->ivlen);
    s->blocksize = p->blocksize;
    s->digestlen = p->digestlen;
    return s;
}

// Adds the first bitcnt bits of bitstr (most significant bit of each byte
// first) to the message; reads exactly ceil(bitcnt/8) bytes.
uint32_t shawrite(const unsigned char *bitstr, uint32_t bitcnt, SHAState *s)
{
    if (bitcnt == 0)
        return 0;
    s->lenll += bitcnt;
    if (s->lenll < bitcnt && ++s->lenlh == 0 && ++s->lenhl == 0)
        ++s->lenhh;
    if (s->blockcnt == 0)
        S_shadirect(s, bitstr, bitcnt);
    else if ((s->blockcnt & 7) == 0)
        S_shabytes(s, bitstr, bitcnt);
    else
        S_shabits(s, bitstr, bitcnt);
    return bitcnt;
}

void sha_write_bytes(SHAState *s, const unsigned char *p, size_t len)
{
    while (len) {
        const size_t n = len < SHA_MAX_PIECE ? len : SHA_MAX_PIECE;
        shawrite(p, (uint32_t)(n << 3), s);
        p += n;
        len -= n;
    }
}

// Pads the message and compresses the last block or two.
void shafinish(SHAState *s)
{
    const uint32_t lenpos = s->blocksize == 512 ? 448 : 896;
    auto setbit = [s](uint32_t i) { s->block[i >> 3] |= (unsigned char)(0x80 >> (i & 7)); };
    auto clrbit = [s](uint32_t i) { s->block[i >> 3] &= (unsigned char)~(0x80 >> (i & 7)); };
    setbit(s->blockcnt++);
    while (s->blockcnt > lenpos) {
        if (s->blockcnt < s->blocksize) {
            clrbit(s->blockcnt++);
        } else {
            s->sha(s, s->block, 1);
            s->blockcnt = 0;
        }
    }
    // Clear the rest in whole bytes once the partial byte is done.
    while (s->blockcnt < lenpos && (s->blockcnt & 7))
        clrbit(s->blockcnt++);
    if (s->blockcnt < lenpos) {
        memset(s->block + (s->blockcnt >> 3), 0, (lenpos - s->blockcnt) >> 3);
        s->blockcnt = lenpos;
    }
    if (s->blocksize == 1024) {
        store_be32(s->block + 112, s->lenhh);
        store_be32(s->block + 116, s->lenhl);
    }
    store_be32(s->block + (s->blocksize == 512 ? 56 : 120), s->lenlh);
    store_be32(s->block + (s->blocksize == 512 ? 60 : 124), s->lenll);
    s->sha(s, s->block, 1);
}

unsigned char *shadigest(SHAState *s)
{
    S_digcpy(s);
    return s->digest;
}

char *shahex(SHAState *s)
{
    static const char hexdig[] = "0123456789abcdef";
    S_digcpy(s);
    s->hex[0] = '\0';
    if (s->digestlen <= 0 || 2 * (size_t)s->digestlen >= sizeof s->hex)
        return s->hex;
    char *h = s->hex;
    for (int i = 0; i < s->digestlen; i++) {
        *h++ = hexdig[s->digest[i] >> 4];
        *h++ = hexdig[s->digest[i] & 0xF];
    }
    *h = '\0';
    return s->hex;
}

// Base64 without padding: a last group of 1 or 2 bytes gives 2 or 3
// characters.
char *shabase64(SHAState *s)
{
    S_digcpy(s);
    s->base64[0] = '\0';
    if (s->digestlen <= 0)
        return s->base64;
    const size_t n = (size_t)s->digestlen;
    if ((n / 3) * 4 + (n % 3 ? n % 3 + 1 : 0) >= sizeof s->base64)
        return s->base64;
    char *o = s->base64;
    const unsigned char *d = s->digest;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        *o++ = B64[d[i] >> 2];
        *o++ = B64[((d[i] & 3) << 4) | (d[i + 1] >> 4)];
        *o++ = B64[((d[i + 1] & 0xF) << 2) | (d[i + 2] >> 6)];
        *o++ = B64[d[i + 2] & 0x3F];
    }
    if (n - i == 1) {
        *o++ = B64[d[i] >> 2];
        *o++ = B64[(d[i] & 3) << 4];
    } else if (n - i == 2) {
        *o++ = B64[d[i] >> 2];
        *o++ = B64[((d[i] & 3) << 4) | (d[i + 1] >> 4)];
        *o++ = B64[(d[i + 1] & 0xF) << 2];
    }
    *o = '\0';
    return s->base64;
}

int shadsize(SHAState *s)
{
    return s->digestlen;
}

SHAState *shadup(SHAState *s)
{
    SHAState *p = (SHAState *)Tarq_safesysmalloc(sizeof(SHAState));
    if (!p)
        return nullptr;
    memcpy(p, s, sizeof *s);
    return p;
}

int shaclose(SHAState *s)
{
    if (s) {
        memset(s, 0, sizeof *s);
        Tarq_safesysfree(s);
    }
    return 0;
}
