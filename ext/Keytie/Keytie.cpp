// The compiled half of Keytie: hashes tied to databases of the system's
// ndbm interface (here gdbm's compatibility layer).  Any number may be
// open at once.  The hash methods are the tie modules' common ones over
// the ndbm calls; fetched bytes belong to the library and are copied at
// once.  ndbm's error state is not reachable: error is 0, clearerr does
// nothing.
#include "tarq/tarq.h"
#include "tarq/dbmtie.h"

#include <fcntl.h>

extern "C" {
#include <ndbm.h>
}

namespace {

DBM *ndbm(void *h)
{
    return static_cast<DBM *>(h);
}

tq_dbm_datum op_fetch(void *h, tq_dbm_datum key)
{
    return tq_dbm_from(dbm_fetch(ndbm(h), tq_dbm_to<datum>(key)));
}

int op_store(void *h, tq_dbm_datum key, tq_dbm_datum val, int flags)
{
    if (key.len > INT32_MAX || val.len > INT32_MAX) {
        errno = EINVAL;
        return -1;
    }
    // the library reports a store on a reader as a failure with errno 0:
    // that is the permission case
    if (dbm_rdonly(ndbm(h))) {
        errno = EPERM;
        return -1;
    }
    return dbm_store(ndbm(h), tq_dbm_to<datum>(key), tq_dbm_to<datum>(val), flags);
}

int op_delete(void *h, tq_dbm_datum key)
{
    return dbm_delete(ndbm(h), tq_dbm_to<datum>(key));
}

tq_dbm_datum op_firstkey(void *h)
{
    return tq_dbm_from(dbm_firstkey(ndbm(h)));
}

tq_dbm_datum op_nextkey(void *h, tq_dbm_datum)
{
    return tq_dbm_from(dbm_nextkey(ndbm(h)));
}

const tq_dbm_ops OPS = {
    "Keytie", "ndbm", false, false, false, op_fetch, op_store, op_delete, NULL, op_firstkey, op_nextkey,
};

} // namespace

// The tie modules' TIEHASH and DESTROY over dbm_open and dbm_close.
static void *op_open(const char *name, int flags, int mode)
{
    return dbm_open(const_cast<char *>(name), flags, mode);
}

static void XS_Keytie_TIEHASH(CV *cv)
{
    tq_dbm_TIEHASH(cv, 4, "dbtype, filename, flags, mode", op_open);
}

static void op_close(void *h)
{
    dbm_close(ndbm(h));
}

static void XS_Keytie_DESTROY(CV *cv)
{
    tq_dbm_DESTROY(cv, &OPS, op_close);
}

static void XS_Keytie_FETCH(CV *cv) { tq_dbm_FETCH(cv, &OPS); }
static void XS_Keytie_STORE(CV *cv) { tq_dbm_STORE(cv, &OPS); }
static void XS_Keytie_DELETE(CV *cv) { tq_dbm_DELETE(cv, &OPS); }
static void XS_Keytie_FIRSTKEY(CV *cv) { tq_dbm_FIRSTKEY(cv, &OPS); }
static void XS_Keytie_NEXTKEY(CV *cv) { tq_dbm_NEXTKEY(cv, &OPS); }
static void XS_Keytie_filter(CV *cv) { tq_dbm_filter_accessor(cv, OPS.cls); }

static void XS_Keytie_error(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    (void)tq_dbm_self(&OPS, ax, "error");
    Tarq_xs_return_iv(ax, 0);
}

static void XS_Keytie_clearerr(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    (void)tq_dbm_self(&OPS, ax, "clearerr");
    Tarq_xs_return_empty(ax);
}

TQ_API void boot_Keytie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.08", 4);
    static const tq_dbm_method methods[] = {
        {"TIEHASH", XS_Keytie_TIEHASH},
        {"DESTROY", XS_Keytie_DESTROY},
        {"FETCH", XS_Keytie_FETCH},
        {"STORE", XS_Keytie_STORE},
        {"DELETE", XS_Keytie_DELETE},
        {"FIRSTKEY", XS_Keytie_FIRSTKEY},
        {"NEXTKEY", XS_Keytie_NEXTKEY},
        {"error", XS_Keytie_error},
        {"clearerr", XS_Keytie_clearerr},
    };
    tq_dbm_register("Keytie", "Keytie", methods, sizeof methods / sizeof methods[0], XS_Keytie_filter);
    Tarq_xs_boot_end(ax);
}
