/* The old dbm calls, kept in C: their header declares a function named
 * delete.  Each wrapper takes and gives plain pointers and lengths. */
#include <dbm.h>

#include "odbm.h"

int tq_odbm_init(const char *file)
{
    return dbminit((char *)file);
}

int tq_odbm_close(void)
{
    return dbmclose();
}

static datum make(const char *p, int n)
{
    datum d;
    d.dptr = (char *)p;
    d.dsize = n;
    return d;
}

const char *tq_odbm_fetch(const char *key, int klen, int *vlen)
{
    datum v = fetch(make(key, klen));
    *vlen = v.dptr ? v.dsize : 0;
    return v.dptr;
}

int tq_odbm_store(const char *key, int klen, const char *val, int vlen)
{
    return store(make(key, klen), make(val, vlen));
}

int tq_odbm_delete(const char *key, int klen)
{
    return delete(make(key, klen));
}

const char *tq_odbm_firstkey(int *klen)
{
    datum k = firstkey();
    *klen = k.dptr ? k.dsize : 0;
    return k.dptr;
}

const char *tq_odbm_nextkey(const char *key, int klen, int *nlen)
{
    datum k = nextkey(make(key, klen));
    *nlen = k.dptr ? k.dsize : 0;
    return k.dptr;
}
