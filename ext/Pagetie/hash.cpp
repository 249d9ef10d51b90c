// The sdbm hash: each key byte taken as a signed 8-bit value, h = c +
// 65599 * h modulo 2^32 (65599 = (h << 6) + (h << 16) - h + c).  The loop
// body is unrolled eight-fold, entered at the remainder.
#include "sdbm.h"

extern "C" uint32_t sdbm_hash(const char *str, int len)
{
    uint32_t n = 0;
    if (len <= 0)
        return 0;
#define HASHC n = (uint32_t)(int32_t)(int8_t)*str++ + 65599u * n
    int loop = (len + 8 - 1) >> 3;
    switch (len & (8 - 1)) {
    case 0:
        do {
            HASHC;
            [[fallthrough]];
        case 7:
            HASHC;
            [[fallthrough]];
        case 6:
            HASHC;
            [[fallthrough]];
        case 5:
            HASHC;
            [[fallthrough]];
        case 4:
            HASHC;
            [[fallthrough]];
        case 3:
            HASHC;
            [[fallthrough]];
        case 2:
            HASHC;
            [[fallthrough]];
        case 1:
            HASHC;
        } while (--loop);
    }
#undef HASHC
    return n;
}
