// The whole read path of an sdbm database in one call, for tests and for
// a fuzzing entry: open NAME.dir/NAME.pag, walk every key, fetch and test
// each, store and delete one pair, close.  Whatever the files hold, the
// library must stay inside its buffers.
#include "sdbm.h"

#include <fcntl.h>
#include <string.h>

extern "C" int sdbm_walk(const char *name, int max_keys)
{
    sdbm_db *db = sdbm_open(name, O_RDWR, 0600);
    if (!db)
        return -1;
    int n = 0;
    char copy[SDBM_PAIR_MAX];
    for (datum k = sdbm_firstkey(db); k.dptr && n < max_keys; k = sdbm_nextkey(db)) {
        // the key points into the page buffer, which fetch may replace
        const int len = k.dsize < (int)sizeof copy ? k.dsize : (int)sizeof copy;
        memcpy(copy, k.dptr, (size_t)len);
        const datum key = {copy, len};
        (void)sdbm_fetch(db, key);
        (void)sdbm_exists(db, key);
        n++;
    }
    char probe_key[] = "probe", probe_val[] = "value";
    const datum pk = {probe_key, 5}, pv = {probe_val, 5};
    (void)sdbm_store(db, pk, pv, DBM_REPLACE);
    (void)sdbm_delete(db, pk);
    sdbm_close(db);
    return n;
}
