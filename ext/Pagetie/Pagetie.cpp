// The compiled half of Pagetie: hashes tied to sdbm databases (the library
// is built into the same shared object).  The hash methods are the tie
// modules' common ones over the sdbm calls; what the library returns
// points into its page buffer and is copied at once.
#include "tarq/tarq.h"
#include "tarq/dbmtie.h"

#include "sdbm.h"

namespace {

sdbm_db *sdbm(void *h)
{
    return static_cast<sdbm_db *>(h);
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
    return from_datum(sdbm_fetch(sdbm(h), to_datum(key)));
}

int op_store(void *h, tq_dbm_datum key, tq_dbm_datum val, int flags)
{
    // a length beyond int is beyond any page too
    if (key.len > SDBM_PAIR_MAX || val.len > SDBM_PAIR_MAX) {
        errno = EINVAL;
        return -1;
    }
    return sdbm_store(sdbm(h), to_datum(key), to_datum(val), flags);
}

int op_delete(void *h, tq_dbm_datum key)
{
    return sdbm_delete(sdbm(h), to_datum(key));
}

int op_exists(void *h, tq_dbm_datum key)
{
    return sdbm_exists(sdbm(h), to_datum(key));
}

tq_dbm_datum op_firstkey(void *h)
{
    return from_datum(sdbm_firstkey(sdbm(h)));
}

tq_dbm_datum op_nextkey(void *h, tq_dbm_datum)
{
    return from_datum(sdbm_nextkey(sdbm(h)));
}

const tq_dbm_ops OPS = {
    "Pagetie", "sdbm", false, false, true, op_fetch, op_store, op_delete, op_exists, op_firstkey, op_nextkey,
};

} // namespace

static void XS_Pagetie_TIEHASH(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 4, 4, "dbtype, filename, flags, mode", NULL);
    SV *const dbtype = TQ_XS_ARG(ax, 0);
    STRLEN len;
    const char *filename = SvPV(TQ_XS_ARG(ax, 1), len);
    const int flags = (int)tq_xs_iv(TQ_XS_ARG(ax, 2));
    const int mode = (int)tq_xs_iv(TQ_XS_ARG(ax, 3));
    sdbm_db *h = sdbm_open(filename, flags, mode);
    tq_xs_return_sv(ax, h ? tq_dbm_new_object(dbtype, tq_dbm_new_record(h)) : &TQ_sv_undef);
}

static void XS_Pagetie_DESTROY(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_destroy_record(&OPS, ax);
    if (db) {
        sdbm_close(sdbm(db->handle));
        tq_dbm_release(db, ax);
    }
    tq_xs_return_none(ax);
}

static void XS_Pagetie_FETCH(CV *cv) { tq_dbm_FETCH(cv, &OPS); }
static void XS_Pagetie_STORE(CV *cv) { tq_dbm_STORE(cv, &OPS); }
static void XS_Pagetie_DELETE(CV *cv) { tq_dbm_DELETE(cv, &OPS); }
static void XS_Pagetie_EXISTS(CV *cv) { tq_dbm_EXISTS(cv, &OPS); }
static void XS_Pagetie_FIRSTKEY(CV *cv) { tq_dbm_FIRSTKEY(cv, &OPS); }
static void XS_Pagetie_NEXTKEY(CV *cv) { tq_dbm_NEXTKEY(cv, &OPS); }
static void XS_Pagetie_filter(CV *cv) { tq_dbm_filter_accessor(cv, OPS.cls); }

// error(db): 2 when an I/O error (or the end of an iteration) was
// recorded, else 0.  clearerr(db): clears it; the status that is left.
static void XS_Pagetie_error(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "error");
    tq_xs_return_iv(ax, sdbm(db->handle)->status & SDBM_IOERR);
}

static void XS_Pagetie_clearerr(CV *cv)
{
    const I32 ax = tq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "clearerr");
    sdbm(db->handle)->status &= ~SDBM_IOERR;
    tq_xs_return_iv(ax, sdbm(db->handle)->status);
}

extern "C" TQ_API void boot_Pagetie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.06", 4);
    static const char file[] = "Pagetie";
    Tarq_newXS("Pagetie::TIEHASH", XS_Pagetie_TIEHASH, file);
    Tarq_newXS("Pagetie::DESTROY", XS_Pagetie_DESTROY, file);
    Tarq_newXS("Pagetie::FETCH", XS_Pagetie_FETCH, file);
    Tarq_newXS("Pagetie::STORE", XS_Pagetie_STORE, file);
    Tarq_newXS("Pagetie::DELETE", XS_Pagetie_DELETE, file);
    Tarq_newXS("Pagetie::EXISTS", XS_Pagetie_EXISTS, file);
    Tarq_newXS("Pagetie::FIRSTKEY", XS_Pagetie_FIRSTKEY, file);
    Tarq_newXS("Pagetie::NEXTKEY", XS_Pagetie_NEXTKEY, file);
    Tarq_newXS("Pagetie::error", XS_Pagetie_error, file);
    Tarq_newXS("Pagetie::clearerr", XS_Pagetie_clearerr, file);
    tq_dbm_register_filters("Pagetie", XS_Pagetie_filter, file);
    Tarq_xs_boot_end(ax);
}
