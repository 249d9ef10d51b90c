// The page level of sdbm: one 1024-byte page in memory holds a count n,
// n 16-bit offsets (in the writer's byte order) and the key and value
// bytes packed downward from the end of the page.  Pair k's key runs from
// o[2k-1] to e(k) (the end of the page for the first pair, else o[2k-2]),
// its value from o[2k] to o[2k-1].
#include "sdbm.h"

#include <string.h>

namespace {

// Offset i of a page (0 is the count).  Read and written through memcpy:
// the page is plain bytes.
inline int ino(const char *pag, int i)
{
    int16_t v;
    memcpy(&v, pag + 2 * i, sizeof v);
    return v;
}

inline void set_ino(char *pag, int i, int v)
{
    const int16_t s = (int16_t)v;
    memcpy(pag + 2 * i, &s, sizeof s);
}

// Index 2k-1 of the first pair k whose key equals key, or 0.
int seepair(const char *pag, int n, const char *key, int siz)
{
    int off = SDBM_PAGE_SIZE;
    for (int i = 1; i < n; i += 2) {
        const int k = ino(pag, i);
        if (siz == off - k && memcmp(key, pag + k, (size_t)siz) == 0)
            return i;
        off = ino(pag, i + 1);
    }
    return 0;
}

} // namespace

extern "C" {

const datum nullitem = {nullptr, 0};

int sdbm__fitpair(char *pag, int need)
{
    const int n = ino(pag, 0);
    const int off = n > 0 ? ino(pag, n) : SDBM_PAGE_SIZE;
    const int free = off - (n + 1) * 2;
    return need + 2 * 2 <= free;
}

void sdbm__putpair(char *pag, datum key, datum val)
{
    const int n = ino(pag, 0);
    int off = n > 0 ? ino(pag, n) : SDBM_PAGE_SIZE;
    off -= key.dsize;
    if (key.dsize)
        memcpy(pag + off, key.dptr, (size_t)key.dsize);
    set_ino(pag, n + 1, off);
    off -= val.dsize;
    if (val.dsize)
        memcpy(pag + off, val.dptr, (size_t)val.dsize);
    set_ino(pag, n + 2, off);
    set_ino(pag, 0, n + 2);
}

datum sdbm__getpair(char *pag, datum key)
{
    const int n = ino(pag, 0);
    int i;
    if (n == 0 || (i = seepair(pag, n, key.dptr, key.dsize)) == 0)
        return nullitem;
    datum val;
    val.dptr = pag + ino(pag, i + 1);
    val.dsize = ino(pag, i) - ino(pag, i + 1);
    return val;
}

int sdbm__exipair(char *pag, datum key)
{
    const int n = ino(pag, 0);
    if (n == 0)
        return 0;
    return seepair(pag, n, key.dptr, key.dsize) != 0;
}

int sdbm__duppair(char *pag, datum key)
{
    const int n = ino(pag, 0);
    return n > 0 && seepair(pag, n, key.dptr, key.dsize) > 0;
}

datum sdbm__getnkey(char *pag, int num)
{
    const int n = ino(pag, 0);
    if (n == 0 || num < 1 || num * 2 - 1 > n)
        return nullitem;
    const int off = num > 1 ? ino(pag, num * 2 - 2) : SDBM_PAGE_SIZE;
    datum key;
    key.dptr = pag + ino(pag, num * 2 - 1);
    key.dsize = off - ino(pag, num * 2 - 1);
    return key;
}

int sdbm__delpair(char *pag, datum key)
{
    const int n = ino(pag, 0);
    int i;
    if (n == 0 || (i = seepair(pag, n, key.dptr, key.dsize)) == 0)
        return 0;
    // A pair other than the last: the later pairs move up by its size, so
    // the page stays packed and in entry order.
    if (i < n - 1) {
        const int end = i == 1 ? SDBM_PAGE_SIZE : ino(pag, i - 1);
        const int zoo = end - ino(pag, i + 1);
        const int low = ino(pag, n);
        memmove(pag + low + zoo, pag + low, (size_t)(ino(pag, i + 1) - low));
        for (int j = i; j < n - 1; j++)
            set_ino(pag, j, ino(pag, j + 2) + zoo);
    }
    set_ino(pag, 0, n - 2);
    return 1;
}

void sdbm__splpage(char *pag, char *newp, uint32_t sbit)
{
    char cur[SDBM_PAGE_SIZE];
    memcpy(cur, pag, SDBM_PAGE_SIZE);
    memset(pag, 0, SDBM_PAGE_SIZE);
    memset(newp, 0, SDBM_PAGE_SIZE);
    int n = ino(cur, 0);
    int off = SDBM_PAGE_SIZE;
    for (int i = 1; n > 0; i += 2, n -= 2) {
        datum key, val;
        key.dptr = cur + ino(cur, i);
        key.dsize = off - ino(cur, i);
        val.dptr = cur + ino(cur, i + 1);
        val.dsize = ino(cur, i) - ino(cur, i + 1);
        sdbm__putpair((sdbm_hash(key.dptr, key.dsize) & sbit) ? newp : pag, key, val);
        off = ino(cur, i + 1);
    }
}

// The acceptance test of a page read from the file.  Beyond the format's
// own rule (at most 512 offsets, each pair's offsets within the bound of
// the pair before it), a page must have an even count and keep its items
// above its offset table: every page function then stays inside the page.
int sdbm__chkpage(char *pag)
{
    const int n = ino(pag, 0);
    if (n < 0 || n > SDBM_PAGE_SIZE / 2 || (n & 1))
        return 0;
    if (n > 0) {
        int off = SDBM_PAGE_SIZE;
        for (int i = 1; i < n; i += 2) {
            const int k = ino(pag, i);
            const int v = ino(pag, i + 1);
            if (k > off || v > off || v > k)
                return 0;
            off = v;
        }
        if (off < (n + 1) * 2)
            return 0;
    }
    return 1;
}

} // extern "C"
