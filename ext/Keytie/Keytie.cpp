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

datum to_datum(tq_dbm_datum d)
{
    datum r;
    r.dptr = const_cast<char *>(d.ptr ? d.ptr : "");
    r.dsize = (int)d.len;
    return r;
}

tq_dbm_datum from_datum(datum d)
{
    tq_dbm_datum r;
    r.ptr = d.dptr;
    r.len = d.dptr ? (size_t)d.dsize : 0;
    return r;
}

tq_dbm_datum op_fetch(void *h, tq_dbm_datum key)
{
    return from_datum(dbm_fetch(ndbm(h), to_datum(key)));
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
    return dbm_store(ndbm(h), to_datum(key), to_datum(val), flags);
}

int op_delete(void *h, tq_dbm_datum key)
{
    return dbm_delete(ndbm(h), to_datum(key));
}

tq_dbm_datum op_firstkey(void *h)
{
    return from_datum(dbm_firstkey(ndbm(h)));
}

tq_dbm_datum op_nextkey(void *h, tq_dbm_datum)
{
    return from_datum(dbm_nextkey(ndbm(h)));
}

const tq_dbm_ops OPS = {
    "Keytie", "ndbm", false, false, false, op_fetch, op_store, op_delete, NULL, op_firstkey, op_nextkey,
};

} // namespace

static void XS_Keytie_TIEHASH(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 4, 4, "dbtype, filename, flags, mode", NULL);
    SV *const dbtype = TQ_XS_ARG(ax, 0);
    STRLEN len;
    const char *filename = SvPV(TQ_XS_ARG(ax, 1), len);
    const int flags = (int)tq_xs_iv(TQ_XS_ARG(ax, 2));
    const int mode = (int)tq_xs_iv(TQ_XS_ARG(ax, 3));
    DBM *h = dbm_open(const_cast<char *>(filename), flags, mode);
    tq_xs_return_sv(ax, h ? tq_dbm_new_object(dbtype, tq_dbm_new_record(h)) : &TQ_sv_undef);
}

static void XS_Keytie_DESTROY(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_destroy_record(&OPS, ax);
    if (db) {
        dbm_close(ndbm(db->handle));
        tq_dbm_release(db, ax);
    }
    tq_xs_return_none(ax);
}

static void XS_Keytie_FETCH(CV *cv) { tq_dbm_FETCH(cv, &OPS); }
static void XS_Keytie_STORE(CV *cv) { tq_dbm_STORE(cv, &OPS); }
static void XS_Keytie_DELETE(CV *cv) { tq_dbm_DELETE(cv, &OPS); }
static void XS_Keytie_FIRSTKEY(CV *cv) { tq_dbm_FIRSTKEY(cv, &OPS); }
static void XS_Keytie_NEXTKEY(CV *cv) { tq_dbm_NEXTKEY(cv, &OPS); }
static void XS_Keytie_filter(CV *cv) { tq_dbm_filter_accessor(cv, OPS.cls); }

static void XS_Keytie_error(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 1, 1, "db", NULL);
    (void)tq_dbm_self(&OPS, ax, "error");
    tq_xs_return_iv(ax, 0);
}

static void XS_Keytie_clearerr(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 1, 1, "db", NULL);
    (void)tq_dbm_self(&OPS, ax, "clearerr");
    tq_xs_return_none(ax);
}

extern "C" TQ_API void boot_Keytie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.08", 4);
    static const char file[] = "Keytie";
    Tarq_newXS("Keytie::TIEHASH", XS_Keytie_TIEHASH, file);
    Tarq_newXS("Keytie::DESTROY", XS_Keytie_DESTROY, file);
    Tarq_newXS("Keytie::FETCH", XS_Keytie_FETCH, file);
    Tarq_newXS("Keytie::STORE", XS_Keytie_STORE, file);
    Tarq_newXS("Keytie::DELETE", XS_Keytie_DELETE, file);
    Tarq_newXS("Keytie::FIRSTKEY", XS_Keytie_FIRSTKEY, file);
    Tarq_newXS("Keytie::NEXTKEY", XS_Keytie_NEXTKEY, file);
    Tarq_newXS("Keytie::error", XS_Keytie_error, file);
    Tarq_newXS("Keytie::clearerr", XS_Keytie_clearerr, file);
    tq_dbm_register_filters("Keytie", XS_Keytie_filter, file);
    Tarq_xs_boot_end(ax);
}
