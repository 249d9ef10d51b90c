// HMAC over the SHA engine: the key, padded (or first digested) to one
// block, keys an inner and an outer state; the message goes to the inner
// one and its digest to the outer one, whose digest is the MAC.  The key
// material is wiped as soon as both states are keyed.
#include "sha.h"

#include <string.h>

namespace {

// Releases a record and whatever states it still holds.
HMACState *S_fail(HMACState *h)
{
    shaclose(h->ksha);
    shaclose(h->isha);
    shaclose(h->osha);
    memset(h, 0, sizeof *h);
    Tarq_safesysfree(h);
    return nullptr;
}

} // namespace

// A new HMAC of algorithm alg keyed with keylen bytes of key, or NULL.
HMACState *hmacopen(int32_t alg, const unsigned char *key, size_t keylen)
{
    HMACState *h = (HMACState *)Tarq_safesyscalloc(1, sizeof(HMACState));
    if (!h)
        return nullptr;
    if (!(h->isha = shaopen(alg)) || !(h->osha = shaopen(alg)))
        return S_fail(h);
    const uint32_t n = h->isha->blocksize >> 3;
    if (keylen > n) {
        if (!(h->ksha = shaopen(alg)))
            return S_fail(h);
        sha_write_bytes(h->ksha, key, keylen);
        shafinish(h->ksha);
        memcpy(h->key, shadigest(h->ksha), (size_t)shadsize(h->ksha));
        shaclose(h->ksha);
        h->ksha = nullptr;
    } else {
        memcpy(h->key, key, keylen);
    }
    for (uint32_t i = 0; i < n; i++)
        h->key[i] ^= 0x5c;
    shawrite(h->key, n << 3, h->osha);
    // 0x5c ^ 0x6a is 0x36: the same bytes become the inner pad.
    for (uint32_t i = 0; i < n; i++)
        h->key[i] ^= (0x5c ^ 0x36);
    shawrite(h->key, n << 3, h->isha);
    memset(h->key, 0, sizeof h->key);
    return h;
}

uint32_t hmacwrite(const unsigned char *bitstr, uint32_t bitcnt, HMACState *h)
{
    return shawrite(bitstr, bitcnt, h->isha);
}

void hmacfinish(HMACState *h)
{
    shafinish(h->isha);
    shawrite(shadigest(h->isha), (uint32_t)shadsize(h->isha) << 3, h->osha);
    shaclose(h->isha);
    h->isha = nullptr;
    shafinish(h->osha);
}

unsigned char *hmacdigest(HMACState *h)
{
    return shadigest(h->osha);
}

char *hmachex(HMACState *h)
{
    return shahex(h->osha);
}

char *hmacbase64(HMACState *h)
{
    return shabase64(h->osha);
}

int hmacclose(HMACState *h)
{
    if (h)
        S_fail(h);
    return 0;
}
