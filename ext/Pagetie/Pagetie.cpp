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

tq_dbm_datum op_fetch(void *h, tq_dbm_datum key)
{
    return tq_dbm_from(sdbm_fetch(sdbm(h), tq_dbm_to<datum>(key)));
}

int op_store(void *h, tq_dbm_datum key, tq_dbm_datum val, int flags)
{
    // a length beyond int is beyond any page too
    if (key.len > SDBM_PAIR_MAX || val.len > SDBM_PAIR_MAX) {
        errno = EINVAL;
        return -1;
    }
    return sdbm_store(sdbm(h), tq_dbm_to<datum>(key), tq_dbm_to<datum>(val), flags);
}

int op_delete(void *h, tq_dbm_datum key)
{
    return sdbm_delete(sdbm(h), tq_dbm_to<datum>(key));
}

int op_exists(void *h, tq_dbm_datum key)
{
    return sdbm_exists(sdbm(h), tq_dbm_to<datum>(key));
}

tq_dbm_datum op_firstkey(void *h)
{
    return tq_dbm_from(sdbm_firstkey(sdbm(h)));
}

tq_dbm_datum op_nextkey(void *h, tq_dbm_datum)
{
    return tq_dbm_from(sdbm_nextkey(sdbm(h)));
}

const tq_dbm_ops OPS = {
    "Pagetie", "sdbm", false, false, true, op_fetch, op_store, op_delete, op_exists, op_firstkey, op_nextkey,
};

} // namespace

// The tie modules' TIEHASH and DESTROY over sdbm_open and sdbm_close.
static void *op_open(const char *name, int flags, int mode)
{
    return sdbm_open(name, flags, mode);
}

static void XS_Pagetie_TIEHASH(CV *cv)
{
    tq_dbm_TIEHASH(cv, 4, "dbtype, filename, flags, mode", op_open);
}

static void op_close(void *h)
{
    sdbm_close(sdbm(h));
}

static void XS_Pagetie_DESTROY(CV *cv)
{
    tq_dbm_DESTROY(cv, &OPS, op_close);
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
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "error");
    Tarq_xs_return_iv(ax, sdbm(db->handle)->status & SDBM_IOERR);
}

static void XS_Pagetie_clearerr(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "clearerr");
    sdbm(db->handle)->status &= ~SDBM_IOERR;
    Tarq_xs_return_iv(ax, sdbm(db->handle)->status);
}

TQ_API void boot_Pagetie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.06", 4);
    static const tq_dbm_method methods[] = {
        {"TIEHASH", XS_Pagetie_TIEHASH},
        {"DESTROY", XS_Pagetie_DESTROY},
        {"FETCH", XS_Pagetie_FETCH},
        {"STORE", XS_Pagetie_STORE},
        {"DELETE", XS_Pagetie_DELETE},
        {"EXISTS", XS_Pagetie_EXISTS},
        {"FIRSTKEY", XS_Pagetie_FIRSTKEY},
        {"NEXTKEY", XS_Pagetie_NEXTKEY},
        {"error", XS_Pagetie_error},
        {"clearerr", XS_Pagetie_clearerr},
    };
    tq_dbm_register("Pagetie", "Pagetie", methods, sizeof methods / sizeof methods[0], XS_Pagetie_filter);
    Tarq_xs_boot_end(ax);
}
