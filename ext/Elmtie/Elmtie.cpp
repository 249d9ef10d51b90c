// The compiled half of Elmtie: a hash tied to the old dbm interface, which
// has one implicit database per process (so one tie object at a time).
// TIEHASH creates the two files itself when the flags ask for it.  The
// hash methods are the tie modules' common ones over the dbm calls.
#include "tarq/tarq.h"
#include "tarq/dbmtie.h"

#include "odbm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TQ_API struct stat TQ_statbuf;

namespace {

// The count of open databases: 0 or 1.
int open_count = 0;

// The record's handle: whether the database was opened read-only (the
// library then reports a refused store with errno 0).
char marker_rw, marker_ro;

bool read_only(void *h)
{
    return h == &marker_ro;
}

int int_len(size_t n)
{
    return n > INT32_MAX ? -1 : (int)n;
}

tq_dbm_datum result(const char *p, int n)
{
    tq_dbm_datum r;
    r.ptr = p;
    r.len = p ? (size_t)n : 0;
    return r;
}

tq_dbm_datum op_fetch(void *, tq_dbm_datum key)
{
    int n = 0;
    const char *p = tq_odbm_fetch(key.ptr, int_len(key.len), &n);
    return result(p, n);
}

int op_store(void *h, tq_dbm_datum key, tq_dbm_datum val, int)
{
    if (int_len(key.len) < 0 || int_len(val.len) < 0) {
        errno = EINVAL;
        return -1;
    }
    if (read_only(h)) {
        errno = EPERM;
        return -1;
    }
    return tq_odbm_store(key.ptr, (int)key.len, val.ptr, (int)val.len);
}

int op_delete(void *, tq_dbm_datum key)
{
    return tq_odbm_delete(key.ptr, int_len(key.len));
}

tq_dbm_datum op_firstkey(void *)
{
    int n = 0;
    const char *p = tq_odbm_firstkey(&n);
    return result(p, n);
}

tq_dbm_datum op_nextkey(void *, tq_dbm_datum key)
{
    int n = 0;
    const char *p = tq_odbm_nextkey(key.ptr, int_len(key.len), &n);
    return result(p, n);
}

const tq_dbm_ops OPS = {
    "Elmtie", "odbm", false, false, true, op_fetch, op_store, op_delete, NULL, op_firstkey, op_nextkey,
};

// Creates the empty file NAME followed by suffix (in buf) with mode;
// dies naming the database on failure.
void create_file(char *buf, size_t size, const char *filename, const char *suffix, int mode)
{
    snprintf(buf, size, "%s%s", filename, suffix);
    const int fd = mode < 0 ? -1 : creat(buf, (mode_t)mode);
    if (fd < 0 || close(fd) != 0)
        Tarq_croak("Elmtie: Can't create %s", filename);
}

} // namespace

// TIEHASH(dbtype, filename, flags, mode).  A database that the library
// cannot open gives no tie object (undef, with $! set): every dbm call
// needs the open database.
static void XS_Elmtie_TIEHASH(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 4, 4, "dbtype, filename, flags, mode", NULL);
    Tarq_xs_hold_args(ax, 4);
    SV *const dbtype = Tarq_xs_arg(ax, 0);
    STRLEN len;
    const char *filename = SvPV(Tarq_xs_arg(ax, 1), len);
    const int flags = (int)tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int mode = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    if (open_count != 0)
        Tarq_croak("Old dbm can only open one database");
    const size_t size = len + 5;
    char *buf = static_cast<char *>(Tarq_safesysmalloc(size));
    SAVEFREEPV(buf);
    snprintf(buf, size, "%s.dir", filename);
    if (stat(buf, &TQ_statbuf) < 0) {
        if (!(flags & O_CREAT))
            Tarq_croak("ELMTIE: Can't open %s", filename);
        create_file(buf, size, filename, ".dir", mode);
        create_file(buf, size, filename, ".pag", mode);
    }
    if (tq_odbm_init(filename) < 0) {
        if (errno == 0)
            errno = ENOENT;
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    snprintf(buf, size, "%s.pag", filename);
    void *const marker = access(buf, W_OK) == 0 ? &marker_rw : &marker_ro;
    dbm_tie_record *db = tq_dbm_new_record(marker);
    open_count++;
    SV *const obj = Tarq_sv_mortalcopy(&TQ_sv_undef);
    STRLEN clen;
    const char *cls = SvPV(dbtype, clen);
    (void)Tarq_sv_setref_iv(obj, cls, PTR2IV(db));
    Tarq_xs_result(ax, obj);
}

// DESTROY: the database closes and can be opened again.
static void op_close(void *)
{
    open_count--;
    (void)tq_odbm_close();
}

static void XS_Elmtie_DESTROY(CV *cv)
{
    tq_dbm_DESTROY(cv, &OPS, op_close);
}

static void XS_Elmtie_FETCH(CV *cv) { tq_dbm_FETCH(cv, &OPS); }
static void XS_Elmtie_STORE(CV *cv) { tq_dbm_STORE(cv, &OPS); }
static void XS_Elmtie_DELETE(CV *cv) { tq_dbm_DELETE(cv, &OPS); }
static void XS_Elmtie_FIRSTKEY(CV *cv) { tq_dbm_FIRSTKEY(cv, &OPS); }
static void XS_Elmtie_NEXTKEY(CV *cv) { tq_dbm_NEXTKEY(cv, &OPS); }
static void XS_Elmtie_filter(CV *cv) { tq_dbm_filter_accessor(cv, OPS.cls); }

TQ_API void boot_Elmtie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.07", 4);
    static const tq_dbm_method methods[] = {
        {"TIEHASH", XS_Elmtie_TIEHASH},
        {"DESTROY", XS_Elmtie_DESTROY},
        {"FETCH", XS_Elmtie_FETCH},
        {"STORE", XS_Elmtie_STORE},
        {"DELETE", XS_Elmtie_DELETE},
        {"FIRSTKEY", XS_Elmtie_FIRSTKEY},
        {"NEXTKEY", XS_Elmtie_NEXTKEY},
    };
    tq_dbm_register("Elmtie", "Elmtie", methods, sizeof methods / sizeof methods[0], XS_Elmtie_filter);
    Tarq_xs_boot_end(ax);
}
