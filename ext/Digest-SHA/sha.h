// The SHA engine of Digest::SHA: one state record per running digest of
// SHA-1, SHA-224, SHA-256, SHA-384 or SHA-512, fed in units of bits, and
// the HMAC record built on it.  The operations are exported under their
// own names; the engine keeps no writable data of its own.
#ifndef DIGEST_SHA_H
#define DIGEST_SHA_H

#include "tarq/tarq.h"

#include <stdint.h>

struct SHAState;

// A block function: compresses n consecutive blocks (of blocksize bits)
// into the chaining value of s.  The engine calls it with one block, or
// with the run of whole blocks that a write finds in the caller's buffer.
typedef void (*SHABlockFn)(SHAState *s, const unsigned char *blocks, size_t n);

struct SHAState {
    int32_t alg;
    SHABlockFn sha;
    union {
        uint32_t H32[16];
        uint64_t H64[8];
    } H;
    unsigned char block[128];
    uint32_t blockcnt;
    uint32_t blocksize;
    uint32_t lenhh, lenhl, lenlh, lenll;
    unsigned char digest[64];
    int32_t digestlen;
    char hex[129];
    char base64[87];
};

struct HMACState {
    SHAState *ksha;
    SHAState *isha;
    SHAState *osha;
    unsigned char key[128];
};

extern "C" {
TQ_API SHAState *shaopen(int32_t alg);
TQ_API SHAState *sharewind(SHAState *s);
TQ_API uint32_t shawrite(const unsigned char *bitstr, uint32_t bitcnt, SHAState *s);
TQ_API void shafinish(SHAState *s);
TQ_API unsigned char *shadigest(SHAState *s);
TQ_API char *shahex(SHAState *s);
TQ_API char *shabase64(SHAState *s);
TQ_API int shadsize(SHAState *s);
TQ_API SHAState *shadup(SHAState *s);
TQ_API int shaclose(SHAState *s);
TQ_API int shadump(const char *file, SHAState *s);
TQ_API SHAState *shaload(const char *file);

TQ_API HMACState *hmacopen(int32_t alg, const unsigned char *key, size_t keylen);
TQ_API uint32_t hmacwrite(const unsigned char *bitstr, uint32_t bitcnt, HMACState *h);
TQ_API void hmacfinish(HMACState *h);
TQ_API unsigned char *hmacdigest(HMACState *h);
TQ_API char *hmachex(HMACState *h);
TQ_API char *hmacbase64(HMACState *h);
TQ_API int hmacclose(HMACState *h);
}

// The largest piece of a byte string written in one call: its bit count
// fits the engine's unsigned 32-bit count, and it is a whole number of
// blocks of either size, so a long string stays on the direct path.
constexpr size_t SHA_MAX_PIECE = (size_t)1 << 28;

// Writes len bytes (any length) to s, in pieces of at most SHA_MAX_PIECE.
void sha_write_bytes(SHAState *s, const unsigned char *p, size_t len);

#endif
