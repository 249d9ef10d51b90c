// The compiled half of Vaultie: hashes tied to gdbm databases, with gdbm's
// close, reorganize, sync and setopt as methods of the tie object.  The
// hash methods are the tie modules' common ones over the gdbm calls; gdbm
// hands back fetched keys and values in memory of its own, which is copied
// and freed at once.
//
// gdbm is opened without a fatal-error function: a fatal error then comes
// back as a failing result with gdbm's error set, and is reported here
// (a call back into the interpreter from inside gdbm could not unwind out
// of the library safely).
#include "tarq/tarq.h"
#include "tarq/dbmtie.h"

#include <gdbm.h>

namespace {

GDBM_FILE gdbm(void *h)
{
    return static_cast<GDBM_FILE>(h);
}

bool too_long(tq_dbm_datum d)
{
    return d.len > INT32_MAX;
}

tq_dbm_datum op_fetch(void *h, tq_dbm_datum key)
{
    if (too_long(key))
        return tq_dbm_datum{NULL, 0};
    return tq_dbm_from(gdbm_fetch(gdbm(h), tq_dbm_to<datum>(key)));
}

int op_store(void *h, tq_dbm_datum key, tq_dbm_datum val, int flags)
{
    if (too_long(key) || too_long(val)) {
        errno = EINVAL;
        return -1;
    }
    const int r = gdbm_store(gdbm(h), tq_dbm_to<datum>(key), tq_dbm_to<datum>(val), flags);
    // a reader's store fails with errno untouched: the permission case
    if (r < 0 && gdbm_errno == GDBM_READER_CANT_STORE)
        errno = EPERM;
    return r;
}

int op_delete(void *h, tq_dbm_datum key)
{
    return too_long(key) ? -1 : gdbm_delete(gdbm(h), tq_dbm_to<datum>(key));
}

int op_exists(void *h, tq_dbm_datum key)
{
    return too_long(key) ? 0 : gdbm_exists(gdbm(h), tq_dbm_to<datum>(key));
}

tq_dbm_datum op_firstkey(void *h)
{
    return tq_dbm_from(gdbm_firstkey(gdbm(h)));
}

tq_dbm_datum op_nextkey(void *h, tq_dbm_datum key)
{
    if (too_long(key))
        return tq_dbm_datum{NULL, 0};
    return tq_dbm_from(gdbm_nextkey(gdbm(h), tq_dbm_to<datum>(key)));
}

const tq_dbm_ops OPS = {
    "Vaultie", "gdbm", true, true, true, op_fetch, op_store, op_delete, op_exists, op_firstkey, op_nextkey,
};

} // namespace

#include "constants.inc"

// TIEHASH(dbtype, name, read_write, mode, fatal_func): the fifth argument
// is accepted for the interface's sake; gdbm's fatal errors are reported
// through the methods' results either way.
static void *op_open(const char *name, int read_write, int mode)
{
    return gdbm_open(name, 0, read_write, mode, NULL);
}

static void XS_Vaultie_TIEHASH(CV *cv)
{
    tq_dbm_TIEHASH(cv, 5, "dbtype, name, read_write, mode, fatal_func = (FATALFUNC)croak", op_open);
}

static void XS_Vaultie_close(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "close");
    gdbm_close(gdbm(db->handle));
    db->handle = NULL;
    Tarq_xs_return_empty(ax);
}

static void op_close(void *h)
{
    gdbm_close(gdbm(h));
}

static void XS_Vaultie_DESTROY(CV *cv)
{
    tq_dbm_DESTROY(cv, &OPS, op_close);
}

static void XS_Vaultie_FETCH(CV *cv) { tq_dbm_FETCH(cv, &OPS); }
static void XS_Vaultie_STORE(CV *cv) { tq_dbm_STORE(cv, &OPS); }
static void XS_Vaultie_DELETE(CV *cv) { tq_dbm_DELETE(cv, &OPS); }
static void XS_Vaultie_EXISTS(CV *cv) { tq_dbm_EXISTS(cv, &OPS); }
static void XS_Vaultie_FIRSTKEY(CV *cv) { tq_dbm_FIRSTKEY(cv, &OPS); }
static void XS_Vaultie_NEXTKEY(CV *cv) { tq_dbm_NEXTKEY(cv, &OPS); }
static void XS_Vaultie_filter(CV *cv) { tq_dbm_filter_accessor(cv, OPS.cls); }

static void XS_Vaultie_reorganize(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "reorganize");
    Tarq_xs_return_iv(ax, gdbm_reorganize(gdbm(db->handle)));
}

static void XS_Vaultie_sync(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "sync");
    (void)gdbm_sync(gdbm(db->handle));
    Tarq_xs_return_empty(ax);
}

// setopt(db, optflag, optval, optlen): the value goes to gdbm in a
// variable of the option's own type (size_t for the sizes, int for the
// switches), with that type's length; a length the option cannot have
// gives -1 (errno EINVAL) without calling gdbm.
static void XS_Vaultie_setopt(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 4, 4, "db, optflag, optval, optlen", NULL);
    Tarq_xs_hold_args(ax, 4);
    const int optflag = (int)tq_xs_iv(Tarq_xs_arg(ax, 1));
    const IV optval = tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int optlen = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    dbm_tie_record *db = tq_dbm_self(&OPS, ax, "setopt");
    int r;
    if (optflag == GDBM_SETCACHESIZE || optflag == GDBM_SETMAXMAPSIZE) {
        size_t v = (size_t)optval;
        if (optlen != (int)sizeof v && optlen != (int)sizeof(int)) {
            errno = EINVAL;
            r = -1;
        } else {
            r = gdbm_setopt(gdbm(db->handle), optflag, &v, (int)sizeof v);
        }
    } else {
        int v = (int)optval;
        if (optlen != (int)sizeof v) {
            errno = EINVAL;
            r = -1;
        } else {
            r = gdbm_setopt(gdbm(db->handle), optflag, &v, (int)sizeof v);
        }
    }
    Tarq_xs_return_iv(ax, r);
}

TQ_API void boot_Vaultie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.1", 3);
    static const tq_dbm_method methods[] = {
        {"constant", XS_Vaultie_constant},
        {"TIEHASH", XS_Vaultie_TIEHASH},
        {"close", XS_Vaultie_close},
        {"DESTROY", XS_Vaultie_DESTROY},
        {"FETCH", XS_Vaultie_FETCH},
        {"STORE", XS_Vaultie_STORE},
        {"DELETE", XS_Vaultie_DELETE},
        {"FIRSTKEY", XS_Vaultie_FIRSTKEY},
        {"NEXTKEY", XS_Vaultie_NEXTKEY},
        {"reorganize", XS_Vaultie_reorganize},
        {"sync", XS_Vaultie_sync},
        {"EXISTS", XS_Vaultie_EXISTS},
        {"setopt", XS_Vaultie_setopt},
    };
    tq_dbm_register("Vaultie", "Vaultie", methods, sizeof methods / sizeof methods[0], XS_Vaultie_filter);
    Tarq_xs_boot_end(ax);
}
