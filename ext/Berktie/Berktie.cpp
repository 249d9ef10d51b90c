// The compiled half of Berktie: hashes and arrays tied to Berkeley DB
// databases (hash, btree and record-number).  Every tied variable owns a
// tie record with the database handle, a cursor for the sequential
// methods, the code values that act as the btree comparison, the btree
// prefix and the hash function, and the DBM filters.
//
// The library calls the code values back from inside its own frames.  A
// die must not unwind through those frames, so each call-back runs its
// code value under an eval: a failure (a die, the wrong number of
// results, a call-back re-entered) is kept, the record is marked
// abandoned and the library gets a harmless answer; the method that made
// the library call then dies with the kept error once the library has
// returned.  An abandoned record refuses further use; its cursor and
// database are closed when the tie object goes.
#include "tarq/tarq.h"
#include "tarq/dbmfilter.h"

#include <db.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

struct berk_record {
    dbm_tie_record f; // the filters and their guard (handle unused)
    int db_type;
    DB *db;
    SV *compare_sub;
    bool compare_active;
    SV *prefix_sub;
    bool prefix_active;
    SV *hash_sub;
    bool hash_active;
    bool abandoned;
    int no_file;
    DBC *cursor;
};

// The module context: the record-number buffer that key records point at,
// the record whose method is running (for the call-backs), and the error
// a call-back kept for its method.
struct {
    db_recno_t recno_key;
    berk_record *current_db;
    SV *pending_error;
} my_cxt;

constexpr int R_FIXEDLEN = 0x8000;
constexpr int R_SETCURSOR = -100;

const char CLASS[] = "Berktie";

// --- call-backs --------------------------------------------------------

// Keeps err (a new reference) as the running method's error and abandons
// the record.
void keep_error(berk_record *r, SV *err)
{
    r->abandoned = true;
    if (my_cxt.pending_error)
        Tarq_sv_free(err);
    else
        my_cxt.pending_error = err;
}

// Runs code on the byte strings given; its one result's integer.  Every
// failure is kept instead of raised (see the file's head).
IV run_callback(SV *code, bool *active, const char *recursion, const char *count_msg, const void *a, size_t alen,
                const void *b, size_t blen, int nargs)
{
    berk_record *const r = my_cxt.current_db;
    if (!r || r->abandoned || my_cxt.pending_error)
        return 0;
    if (*active) {
        keep_error(r, Tarq_newSVpv(recursion, 0));
        return 0;
    }
    const SSize_t base = TQ_stack_sp - TQ_stack_base;
    ENTER;
    SAVETMPS;
    SAVEVPTR(my_cxt.current_db);
    SAVEBOOL(*active);
    *active = true;
    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn((const char *)a, alen)));
    if (nargs == 2)
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn((const char *)b, blen)));
    PUTBACK;
    const I32 count = Tarq_call_sv(code, G_SCALAR | G_EVAL);
    IV result = 0;
    SV *const err = Tarq_errsv();
    if (SvTRUE(err))
        keep_error(r, Tarq_newSVsv(err));
    else if (count != 1)
        keep_error(r, Tarq_newSVpvf(count_msg, (int)count));
    else
        result = Tarq_sv_2iv_flags(TQ_stack_sp[0], SV_GMAGIC);
    TQ_stack_sp = TQ_stack_base + base;
    FREETMPS;
    LEAVE;
    return result;
}

int btree_compare(DB *, const DBT *a, const DBT *b)
{
    berk_record *r = my_cxt.current_db;
    if (!r || !r->compare_sub)
        return 0;
    return (int)run_callback(r->compare_sub, &r->compare_active, "Berktie btree_compare: recursion detected\n",
                             "Berktie btree_compare: expected 1 return value from compare sub, got %d\n", a->data,
                             a->size, b->data, b->size, 2);
}

size_t btree_prefix(DB *, const DBT *a, const DBT *b)
{
    berk_record *r = my_cxt.current_db;
    if (!r || !r->prefix_sub)
        return 0;
    const IV n = run_callback(r->prefix_sub, &r->prefix_active, "Berktie btree_prefix: recursion detected\n",
                              "Berktie btree_prefix: expected 1 return value from prefix sub, got %d\n", a->data,
                              a->size, b->data, b->size, 2);
    // a prefix longer than the second key would send the library past it
    return n < 0 ? 0 : (size_t)n > b->size ? b->size : (size_t)n;
}

u_int32_t hash_cb(DB *, const void *data, u_int32_t size)
{
    berk_record *r = my_cxt.current_db;
    if (!r || !r->hash_sub)
        return 0;
    return (u_int32_t)run_callback(r->hash_sub, &r->hash_active, "Berktie hash callback: recursion detected\n",
                                   "Berktie hash_cb: expected 1 return value from hash sub, got %d\n", data, size,
                                   NULL, 0, 1);
}

// The library's error texts go to $Berktie::Error.
void db_errcall_cb(const DB_ENV *, const char *prefix, const char *message)
{
    SV *sv = Tarq_get_sv("Berktie::Error", 0);
    if (!sv)
        return;
    if (prefix)
        Tarq_sv_setpvf(sv, "%s: %s", prefix, message);
    else
        Tarq_sv_setpv(sv, message);
}

// --- around every library call --------------------------------------------

// Makes r the running record; dies for an abandoned record, and for a
// method called from inside one of its own call-backs (the library must
// not be re-entered on the handle that is calling back).
void enter(berk_record *r)
{
    if (r->abandoned)
        Tarq_croak("Berktie: the database can no longer be used after a call-back failed");
    const char *recursion = r->compare_active ? "Berktie btree_compare: recursion detected\n"
                            : r->prefix_active ? "Berktie btree_prefix: recursion detected\n"
                            : r->hash_active   ? "Berktie hash callback: recursion detected\n"
                                               : NULL;
    if (recursion) {
        r->abandoned = true;
        Tarq_croak("%s", recursion);
    }
    my_cxt.current_db = r;
}

// After a library call: dies with the error a call-back kept, if any.
void leave(void)
{
    SV *err = my_cxt.pending_error;
    if (!err)
        return;
    my_cxt.pending_error = NULL;
    Tarq_sv_setsv_flags(Tarq_errsv(), Tarq_sv_2mortal(err), 0);
    static const char *const rethrow = NULL; // dies with $@ as it stands
    Tarq_croak(rethrow);
}

berk_record *self(I32 ax, const char *func)
{
    auto *r = static_cast<berk_record *>(Tarq_xs_object(Tarq_xs_arg(ax, 0), func, "db", CLASS));
    if (!r || !r->db)
        Tarq_croak("%s: the database is closed", func);
    return r;
}

int mapped(int status)
{
    if (status > 0)
        return -1;
    return status == DB_NOTFOUND ? 1 : status;
}

// --- keys and values ---------------------------------------------------

// The record's cursor moved by flags; key and value get what it finds.
int cursor_get(berk_record *r, DBT *key, DBT *value, u_int32_t flags)
{
    memset(key, 0, sizeof *key);
    memset(value, 0, sizeof *value);
    const int status = r->cursor->c_get(r->cursor, key, value, flags);
    leave();
    return status;
}

int GetArrayLength(berk_record *r)
{
    DBT key, value;
    const int status = cursor_get(r, &key, &value, DB_LAST);
    if (status != 0 || key.size < sizeof(db_recno_t))
        return 0;
    db_recno_t n;
    memcpy(&n, key.data, sizeof n);
    return (int)n;
}

db_recno_t GetRecnoKey(berk_record *r, IV index)
{
    if (index >= 0)
        return (db_recno_t)(index + 1);
    const IV n = index + 1 + GetArrayLength(r);
    if (n > 0)
        return (db_recno_t)n;
    Tarq_croak("Modification of non-creatable array value attempted, subscript %ld", (long)index);
}

// The bytes of a defined value (a UTF-8 string converted, dying when a
// character does not fit in a byte).
const char *bytes_of(SV *sv, STRLEN *len, const char *func)
{
    if (!SvUTF8(sv))
        return SvPV_nomg(sv, *len);
    SV *copy = Tarq_sv_mortalcopy(sv);
    if (!Tarq_sv_utf8_downgrade(copy, true))
        Tarq_croak("Wide character in %s", func);
    return SvPV_nomg(copy, *len);
}

// A key as the library takes it; a record number lives in the key itself
// (each call has its own, so a filter that converts another key cannot
// change it).
struct berk_key {
    DBT dbt;
    db_recno_t recno;
};

// The key record for the argument at index i (after filter_store_key).
void key_in(berk_record *r, I32 ax, int i, berk_key *key, const char *func)
{
    SV *sv = tq_dbm_filter(&r->f, TQ_DBM_STORE_KEY, Tarq_xs_arg(ax, i));
    memset(&key->dbt, 0, sizeof key->dbt);
    SvGETMAGIC(sv);
    if (r->db_type == DB_RECNO) {
        key->recno = SvOK(sv) ? GetRecnoKey(r, SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, 0)) : 1;
        my_cxt.recno_key = key->recno;
        key->dbt.data = &key->recno;
        key->dbt.size = sizeof key->recno;
    } else if (SvOK(sv)) {
        STRLEN len;
        key->dbt.data = const_cast<char *>(bytes_of(sv, &len, func));
        key->dbt.size = (u_int32_t)len;
    }
}

// A key record for record number n (stored in *n).
DBT recno_dbt(db_recno_t *n)
{
    DBT k;
    memset(&k, 0, sizeof k);
    k.data = n;
    k.size = sizeof *n;
    return k;
}

// The value record for the argument at index i (after
// filter_store_value).
void value_in(berk_record *r, I32 ax, int i, DBT *value, const char *func)
{
    SV *sv = tq_dbm_filter(&r->f, TQ_DBM_STORE_VALUE, Tarq_xs_arg(ax, i));
    memset(value, 0, sizeof *value);
    SvGETMAGIC(sv);
    if (SvOK(sv)) {
        STRLEN len;
        value->data = const_cast<char *>(bytes_of(sv, &len, func));
        value->size = (u_int32_t)len;
    }
}

// Output conversion of a value or key into target: the bytes (the record
// number less one for a record-number key), tainted, never UTF-8, then the
// fetch filter.
void out(berk_record *r, SV *target, const DBT *d, bool is_key)
{
    SvGETMAGIC(target);
    if (is_key && r->db_type == DB_RECNO) {
        db_recno_t n = 0;
        if (d->size >= sizeof n)
            memcpy(&n, d->data, sizeof n);
        Tarq_sv_setiv(target, (IV)n - 1);
    } else {
        Tarq_sv_setpvn(target, d->size ? (const char *)d->data : "", d->size);
    }
    // data from the file is tainted under taint checks
    if (TQ_tainting) {
        TQ_tainted = true;
        Tarq_sv_taint(target);
    }
    SvUTF8_off(target);
    (void)tq_dbm_filter(&r->f, is_key ? TQ_DBM_FETCH_KEY : TQ_DBM_FETCH_VALUE, target);
}

SV *new_out(berk_record *r, const DBT *d, bool is_key)
{
    SV *sv = Tarq_sv_newmortal();
    out(r, sv, d, is_key);
    return sv;
}

// The flags argument at index i, 0 when absent.
u_int32_t opt_flags(I32 ax, I32 items, int i)
{
    return items > i ? (u_int32_t)tq_xs_uv(Tarq_xs_arg(ax, i)) : 0;
}

// get of the key argument (index 1) into value.
int keyed_get(berk_record *r, I32 ax, const char *func, DBT *value, u_int32_t flags)
{
    enter(r);
    berk_key key;
    key_in(r, ax, 1, &key, func);
    memset(value, 0, sizeof *value);
    const int status = r->db->get(r->db, NULL, &key.dbt, value, flags);
    leave();
    return status;
}

// Reads an entry of an info object's settings when it is present: get
// magic runs, an undefined entry counts as 0.
SV *setting(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 0);
    if (!svp)
        return NULL;
    SvGETMAGIC(*svp);
    return *svp;
}

UV setting_uv(SV *sv)
{
    return SvOK(sv) ? (SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, 0)) : 0;
}

IV setting_iv(SV *sv)
{
    return SvOK(sv) ? (SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, 0)) : 0;
}

// The settings every kind has: the page size (under page_key), the cache
// size in bytes and the byte order.
void size_settings(DB *db, HV *set, const char *page_key)
{
    SV *v;
    if ((v = setting(set, page_key)))
        db->set_pagesize(db, (u_int32_t)setting_uv(v));
    if ((v = setting(set, "cachesize")))
        db->set_cachesize(db, 0, (u_int32_t)setting_uv(v), 0);
    if ((v = setting(set, "lorder")))
        db->set_lorder(db, (int)setting_iv(v));
}

void free_record(berk_record *r)
{
    if (r->hash_sub)
        Tarq_sv_free(r->hash_sub);
    if (r->compare_sub)
        Tarq_sv_free(r->compare_sub);
    if (r->prefix_sub)
        Tarq_sv_free(r->prefix_sub);
    tq_dbm_free_record(&r->f);
}

// Creates the tie record and opens its database; the record's db is NULL
// when the database could not be made, opened or given a cursor.
berk_record *ParseOpenInfo(int isHASH, const char *name, int flags, int mode, SV *info)
{
    static_assert(offsetof(berk_record, f) == 0);
    // the info object is checked before anything is made, so that its
    // deaths leave nothing behind
    HV *set = NULL;
    if (info) {
        if (!SvROK(info))
            Tarq_croak("type parameter is not a reference");
        SV **got = Tarq_hv_fetch((HV *)SvRV(info), "GOT", 3, 0);
        if (!got || !SvOK(*got) || !SvROK(*got))
            Tarq_croak("internal error");
        set = (HV *)SvRV(*got);
        if (Tarq_sv_isa(info, "Berktie::HASHINFO")) {
            if (!isHASH)
                Tarq_croak("Berktie can only tie an associative array to a DB_HASH database");
        } else if (Tarq_sv_isa(info, "Berktie::BTREEINFO")) {
            if (!isHASH)
                Tarq_croak("Berktie can only tie an associative array to a DB_BTREE database");
        } else if (Tarq_sv_isa(info, "Berktie::RECNOINFO")) {
            if (isHASH)
                Tarq_croak("Berktie can only tie an array to a DB_RECNO database");
        } else {
            Tarq_croak("type is not of type Berktie::HASHINFO, Berktie::BTREEINFO or Berktie::RECNOINFO");
        }
    }
    auto *r = static_cast<berk_record *>(Tarq_safesysmalloc(sizeof(berk_record)));
    memset(r, 0, sizeof *r);
    r->db_type = DB_HASH;
    r->no_file = name == NULL;
    my_cxt.current_db = r;
    const char *file = name;
    // an empty name is no file, as for open(2); the library would leave a
    // failed open half done, and the next open would wait for it forever
    if (file && !*file) {
        errno = ENOENT;
        return r;
    }
    DB *db = NULL;
    if (db_create(&db, NULL, 0) != 0)
        return r;
    r->db = db;
    db->set_errcall(db, db_errcall_cb);
    if (info) {
        SV *v;
        if (Tarq_sv_isa(info, "Berktie::HASHINFO")) {
            r->db_type = DB_HASH;
            if ((v = setting(set, "hash")) && SvOK(v)) {
                db->set_h_hash(db, hash_cb);
                r->hash_sub = Tarq_newSVsv(v);
            }
            if ((v = setting(set, "ffactor")))
                db->set_h_ffactor(db, (u_int32_t)setting_uv(v));
            if ((v = setting(set, "nelem")))
                db->set_h_nelem(db, (u_int32_t)setting_uv(v));
            size_settings(db, set, "bsize");
        } else if (Tarq_sv_isa(info, "Berktie::BTREEINFO")) {
            r->db_type = DB_BTREE;
            if ((v = setting(set, "compare")) && SvOK(v)) {
                db->set_bt_compare(db, btree_compare);
                r->compare_sub = Tarq_newSVsv(v);
            }
            if ((v = setting(set, "prefix")) && SvOK(v)) {
                db->set_bt_prefix(db, btree_prefix);
                r->prefix_sub = Tarq_newSVsv(v);
            }
            if ((v = setting(set, "flags")))
                db->set_flags(db, (u_int32_t)setting_uv(v));
            size_settings(db, set, "psize");
        } else {
            r->db_type = DB_RECNO;
            int rflags = 0;
            if ((v = setting(set, "flags")))
                rflags = (int)setting_iv(v);
            const bool fixed = (rflags & R_FIXEDLEN) != 0;
            size_settings(db, set, "psize");
            if ((v = setting(set, "bval")) && SvOK(v)) {
                int bval;
                if (SvPOK(v))
                    bval = (int)(signed char)*SvPVX(v);
                else
                    bval = (int)setting_iv(v);
                if (fixed)
                    db->set_re_pad(db, bval);
                else
                    db->set_re_delim(db, bval);
            }
            if (fixed && (v = setting(set, "reclen")))
                db->set_re_len(db, (u_int32_t)setting_uv(v));
            if (name) {
                // The library reads the text source and never creates it: a
                // record file tied for creation is made first when missing.
                if ((flags & O_CREAT) && access(name, F_OK) != 0) {
                    const int fd = open(name, O_RDWR | O_CREAT, mode);
                    if (fd >= 0)
                        close(fd);
                }
                db->set_re_source(db, name);
            }
            file = NULL;
            if ((v = setting(set, "bfname")) && SvOK(v)) {
                STRLEN len;
                const char *bf = SvPV_nomg(v, len);
                if (len)
                    file = bf;
            }
            db->set_flags(db, DB_RENUMBER);
            if (rflags & ~R_FIXEDLEN)
                db->set_flags(db, (u_int32_t)(rflags & ~R_FIXEDLEN));
        }
    }
    u_int32_t oflags = 0;
    if (flags & O_CREAT)
        oflags |= DB_CREATE;
    if (flags == O_RDONLY)
        oflags |= DB_RDONLY;
    if (flags & O_TRUNC)
        oflags |= DB_TRUNCATE;
    int status = db->open(db, NULL, file, NULL, (DBTYPE)r->db_type, oflags, mode);
    if (status == 0)
        status = db->cursor(db, NULL, &r->cursor, 0);
    if (status != 0 || my_cxt.pending_error) {
        // a handle whose open failed must still be closed
        if (r->cursor)
            r->cursor->c_close(r->cursor);
        r->cursor = NULL;
        db->close(db, 0);
        r->db = NULL;
    }
    return r;
}

} // namespace

#include "constants.inc"

// DoTie_(isHASH, dbtype, name=undef, flags=O_CREAT|O_RDWR, mode=0666,
// type=DB_HASH): the tie object, or undef when the database could not be
// opened ($Berktie::Error holds the library's text).
static void XS_Berktie_DoTie_(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 6, "isHASH, dbtype, name=undef, flags=O_CREAT|O_RDWR, mode=0666, type=DB_HASH",
                              &items);
    Tarq_xs_hold_args(ax, items);
    const int isHASH = (int)tq_xs_iv(Tarq_xs_arg(ax, 0));
    STRLEN len;
    const char *dbtype = SvPV(Tarq_xs_arg(ax, 1), len);
    const char *name = NULL;
    if (items >= 3 && SvOK(Tarq_xs_arg(ax, 2)))
        name = SvPV(Tarq_xs_arg(ax, 2), len);
    const int flags = items >= 4 ? (int)tq_xs_iv(Tarq_xs_arg(ax, 3)) : O_CREAT | O_RDWR;
    const int mode = items >= 5 ? (int)tq_xs_iv(Tarq_xs_arg(ax, 4)) : 0666;
    SV *const info = items >= 6 ? Tarq_xs_arg(ax, 5) : NULL;
    berk_record *r = ParseOpenInfo(isHASH, name, flags, mode, info);
    if (my_cxt.pending_error) {
        free_record(r);
        leave();
    }
    if (!r->db) {
        free_record(r);
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    Tarq_xs_result(ax, Tarq_sv_setref_pv(Tarq_sv_newmortal(), dbtype, r));
}

static void XS_Berktie_DESTROY(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    auto *r = static_cast<berk_record *>(Tarq_xs_object_take(Tarq_xs_arg(ax, 0), "Berktie::DESTROY", "db", "Berktie"));
    int result = 0;
    if (r) {
        my_cxt.current_db = r;
        // no call-back left the library by a jump, so even an abandoned
        // record's handles are sound to close
        if (r->db) {
            r->abandoned = true; // call-backs during close answer without code
            if (r->cursor)
                r->cursor->c_close(r->cursor);
            result = r->db->close(r->db, 0) != 0;
        }
        if (my_cxt.pending_error) {
            Tarq_sv_free(my_cxt.pending_error);
            my_cxt.pending_error = NULL;
        }
        my_cxt.current_db = NULL;
        free_record(r);
    }
    Tarq_xs_return_iv(ax, result);
}

// --- keyed methods -------------------------------------------------------

static void XS_Berktie_DELETE(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "db, key, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::DELETE");
    enter(r);
    berk_key key;
    key_in(r, ax, 1, &key, "Berktie::DELETE");
    const int status = r->db->del(r->db, NULL, &key.dbt, 0);
    leave();
    Tarq_xs_return_iv(ax, status);
}

static void XS_Berktie_EXISTS(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "db, key", NULL);
    Tarq_xs_hold_args(ax, 2);
    berk_record *r = self(ax, "Berktie::EXISTS");
    DBT value;
    Tarq_xs_return_iv(ax, keyed_get(r, ax, "Berktie::EXISTS", &value, 0) == 0);
}

static void XS_Berktie_FETCH(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "db, key, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::FETCH");
    DBT value;
    const int status = keyed_get(r, ax, "Berktie::FETCH", &value, opt_flags(ax, items, 2));
    Tarq_xs_result(ax, status == 0 ? new_out(r, &value, false) : Tarq_sv_newmortal());
}

static void XS_Berktie_STORE(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 3, 4, "db, key, value, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::STORE");
    enter(r);
    berk_key key;
    DBT value;
    key_in(r, ax, 1, &key, "Berktie::STORE");
    value_in(r, ax, 2, &value, "Berktie::STORE");
    const int status = r->db->put(r->db, NULL, &key.dbt, &value, 0);
    leave();
    Tarq_xs_return_iv(ax, status);
}

// FIRSTKEY (alias 0) and NEXTKEY (alias 1).
static void XS_Berktie_FIRSTKEY(CV *cv)
{
    const bool next = CvXSUBANY(cv).any_i32 == 1;
    const I32 ax = Tarq_xs_args(cv, next ? 2 : 1, next ? 2 : 1, next ? "db, key" : "db", NULL);
    Tarq_xs_hold_args(ax, next ? 2 : 1);
    berk_record *r = self(ax, next ? "Berktie::NEXTKEY" : "Berktie::FIRSTKEY");
    enter(r);
    DBT key, value;
    const int status = cursor_get(r, &key, &value, next ? DB_NEXT : DB_FIRST);
    Tarq_xs_result(ax, status == 0 ? new_out(r, &key, true) : Tarq_sv_newmortal());
}

static void XS_Berktie_del(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "db, key, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::del");
    const u_int32_t flags = opt_flags(ax, items, 2);
    enter(r);
    berk_key key;
    key_in(r, ax, 1, &key, "Berktie::del");
    int status;
    if ((flags & 0xff) == DB_SET_RANGE)
        status = r->cursor->c_del(r->cursor, 0);
    else
        status = r->db->del(r->db, NULL, &key.dbt, flags);
    leave();
    Tarq_xs_return_iv(ax, mapped(status));
}

static void XS_Berktie_get(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 3, 4, "db, key, value, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::get");
    DBT value;
    const int status = keyed_get(r, ax, "Berktie::get", &value, opt_flags(ax, items, 3));
    if (status == 0)
        out(r, Tarq_xs_arg(ax, 2), &value, false);
    SvSETMAGIC(Tarq_xs_arg(ax, 2));
    Tarq_xs_return_iv(ax, mapped(status));
}

// The put of the put method, by the caller's flags.
int db_put(berk_record *r, DBT *key, DBT *value, int flags)
{
    const int low = flags & 0xff;
    if (flags != R_SETCURSOR && (low == DB_AFTER || low == DB_BEFORE)) {
        DBC *temp = NULL;
        if (r->db->cursor(r->db, NULL, &temp, 0) != 0)
            return -1;
        DBT k, v;
        memset(&k, 0, sizeof k);
        memset(&v, 0, sizeof v);
        k.data = key->data;
        k.size = key->size;
        v.data = value->data;
        v.size = value->size;
        if (temp->c_get(temp, &k, &v, DB_SET) != 0) {
            temp->c_close(temp);
            return -1;
        }
        const int status = temp->c_put(temp, key, value, (u_int32_t)flags);
        temp->c_close(temp);
        return status;
    }
    if (flags != R_SETCURSOR && low == DB_SET_RANGE)
        return r->cursor->c_put(r->cursor, key, value, DB_CURRENT);
    if (flags == R_SETCURSOR) {
        if (r->db->put(r->db, NULL, key, value, 0) != 0)
            return -1;
        return r->cursor->c_get(r->cursor, key, value, DB_SET_RANGE);
    }
    return r->db->put(r->db, NULL, key, value, (u_int32_t)flags);
}

static void XS_Berktie_put(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 3, 4, "db, key, value, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::put");
    const int flags = items == 4 ? (int)tq_xs_iv(Tarq_xs_arg(ax, 3)) : 0;
    enter(r);
    berk_key key;
    DBT value;
    key_in(r, ax, 1, &key, "Berktie::put");
    value_in(r, ax, 2, &value, "Berktie::put");
    int status = db_put(r, &key.dbt, &value, flags);
    leave();
    if (status == 0 && flags != R_SETCURSOR && ((flags & 0xff) == DB_AFTER || (flags & 0xff) == DB_BEFORE))
        out(r, Tarq_xs_arg(ax, 1), &key.dbt, true);
    SvSETMAGIC(Tarq_xs_arg(ax, 1));
    status = status == DB_KEYEXIST ? 1 : status > 0 ? -1 : status;
    Tarq_xs_return_iv(ax, status);
}

static void XS_Berktie_seq(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 4, 4, "db, key, value, flags", NULL);
    Tarq_xs_hold_args(ax, 4);
    berk_record *r = self(ax, "Berktie::seq");
    const u_int32_t flags = (u_int32_t)tq_xs_uv(Tarq_xs_arg(ax, 3));
    enter(r);
    berk_key key;
    DBT value;
    key_in(r, ax, 1, &key, "Berktie::seq");
    memset(&value, 0, sizeof value);
    const int status = r->cursor->c_get(r->cursor, &key.dbt, &value, flags);
    leave();
    if (status == 0) {
        out(r, Tarq_xs_arg(ax, 1), &key.dbt, true);
        out(r, Tarq_xs_arg(ax, 2), &value, false);
    }
    SvSETMAGIC(Tarq_xs_arg(ax, 1));
    SvSETMAGIC(Tarq_xs_arg(ax, 2));
    Tarq_xs_return_iv(ax, mapped(status));
}

static void XS_Berktie_sync(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "db, flags=0", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = self(ax, "Berktie::sync");
    const u_int32_t flags = opt_flags(ax, items, 1);
    enter(r);
    const int status = r->db->sync(r->db, flags);
    leave();
    Tarq_xs_return_iv(ax, status > 0 ? -1 : status);
}

static void XS_Berktie_fd(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    berk_record *r = self(ax, "Berktie::fd");
    enter(r);
    int fd = -1;
    if (!r->no_file && r->db->fd(r->db, &fd) != 0)
        fd = -1;
    Tarq_xs_return_iv(ax, fd);
}

// --- record-number arrays ------------------------------------------------

namespace {

// The record of an array method; the type message names the sub as it
// was called, without its package.
berk_record *array_self(CV *cv, I32 ax, const char *lower, const char *upper)
{
    return self(ax, CvXSUBANY(cv).any_i32 ? upper : lower);
}

// A value for push and unshift: filter_store_value, then bytes (undef
// through the ordinary conversion).
void array_value(berk_record *r, I32 ax, int i, DBT *value, const char *func)
{
    SV *sv = tq_dbm_filter(&r->f, TQ_DBM_STORE_VALUE, Tarq_xs_arg(ax, i));
    memset(value, 0, sizeof *value);
    STRLEN len;
    const char *p = SvOK(sv) ? bytes_of(sv, &len, func) : SvPV(sv, len);
    value->data = const_cast<char *>(p);
    value->size = (u_int32_t)len;
}

} // namespace

static void XS_Berktie_push(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "db, ...", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = array_self(cv, ax, "push", "PUSH");
    enter(r);
    DBT key, value;
    int status = cursor_get(r, &key, &value, DB_LAST);
    db_recno_t recno = 0;
    if (status == 0 && key.size >= sizeof recno)
        memcpy(&recno, key.data, sizeof recno);
    for (I32 i = 1; i < items; i++) {
        array_value(r, ax, i, &value, "Berktie::push");
        recno++;
        DBT k = recno_dbt(&recno);
        status = r->db->put(r->db, NULL, &k, &value, 0);
        leave();
        if (status != 0)
            break;
    }
    Tarq_xs_return_iv(ax, status);
}

// pop (alias 0 / POP 1) and shift (alias 2 / SHIFT 3).
static void XS_Berktie_pop(CV *cv)
{
    const int ix = CvXSUBANY(cv).any_i32;
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    static const char *const names[4] = {"pop", "POP", "shift", "SHIFT"};
    berk_record *r = self(ax, names[ix]);
    enter(r);
    DBT key, value;
    const int status = cursor_get(r, &key, &value, ix < 2 ? DB_LAST : DB_FIRST);
    SV *result = Tarq_sv_newmortal();
    if (status == 0) {
        out(r, result, &value, false);
        enter(r);
        const int d = r->cursor->c_del(r->cursor, 0);
        leave();
        if (d != 0)
            Tarq_sv_setsv_flags(result, &TQ_sv_undef, 0);
    }
    Tarq_xs_result(ax, result);
}

// unshift: each value, the last first, inserted before the first record.
// An empty database has no first record to insert before: there the
// values are stored as records 1, 2 ... in order.
static void XS_Berktie_unshift(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "db, ...", &items);
    Tarq_xs_hold_args(ax, items);
    berk_record *r = array_self(cv, ax, "unshift", "UNSHIFT");
    enter(r);
    DBT key, value;
    const int first = cursor_get(r, &key, &value, DB_FIRST);
    int status = 0;
    if (first == DB_NOTFOUND) {
        for (I32 i = 1; i < items && status == 0; i++) {
            array_value(r, ax, i, &value, "Berktie::unshift");
            db_recno_t recno = (db_recno_t)i;
            DBT k = recno_dbt(&recno);
            status = r->db->put(r->db, NULL, &k, &value, 0);
            leave();
        }
    } else {
        for (I32 i = items - 1; i >= 1 && status == 0; i--) {
            array_value(r, ax, i, &value, "Berktie::unshift");
            db_recno_t one = 1;
            DBT k = recno_dbt(&one);
            status = r->cursor->c_put(r->cursor, &k, &value, DB_BEFORE);
            leave();
        }
    }
    Tarq_xs_return_iv(ax, status);
}

static void XS_Berktie_length(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    berk_record *r = array_self(cv, ax, "length", "FETCHSIZE");
    enter(r);
    Tarq_xs_return_iv(ax, GetArrayLength(r));
}

static void XS_Berktie_filter(CV *cv)
{
    tq_dbm_filter_accessor(cv, CLASS);
}

// --- boot ------------------------------------------------------------

// Checks that the running library is the release the module was built
// with, and publishes its version.
TQ_API void __getBerkeleyDBInfo(void)
{
    SV *version = Tarq_get_sv("Berktie::db_version", GV_ADD | GV_ADDMULTI);
    SV *ver = Tarq_get_sv("Berktie::db_ver", GV_ADD | GV_ADDMULTI);
    SV *compat = Tarq_get_sv("Berktie::db_185_compat", GV_ADD | GV_ADDMULTI);
    int major, minor, patch;
    (void)db_version(&major, &minor, &patch);
    if (major != DB_VERSION_MAJOR || minor != DB_VERSION_MINOR)
        Tarq_croak("\nBerktie was build with libdb version %d.%d.%d,\nbut you are attempting to run it with libdb version "
                   "%d.%d.%d\n",
                   DB_VERSION_MAJOR, DB_VERSION_MINOR, DB_VERSION_PATCH, major, minor, patch);
    Tarq_sv_setpvf(version, "%d.%d", major, minor);
    Tarq_sv_setpvf(ver, "%d.%03d%03d", major, minor, patch);
    Tarq_sv_setiv(compat, 0);
}

namespace {

void reg(const char *name, XSUB f, I32 alias = 0)
{
    (void)tq_xs_register(name, f, "Berktie", alias);
}

} // namespace

TQ_API void boot_Berktie(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.82", 4);
    reg("Berktie::constant", XS_Berktie_constant);
    reg("Berktie::DoTie_", XS_Berktie_DoTie_);
    reg("Berktie::DESTROY", XS_Berktie_DESTROY);
    reg("Berktie::DELETE", XS_Berktie_DELETE);
    reg("Berktie::EXISTS", XS_Berktie_EXISTS);
    reg("Berktie::FETCH", XS_Berktie_FETCH);
    reg("Berktie::STORE", XS_Berktie_STORE);
    reg("Berktie::FIRSTKEY", XS_Berktie_FIRSTKEY, 0);
    reg("Berktie::NEXTKEY", XS_Berktie_FIRSTKEY, 1);
    reg("Berktie::UNSHIFT", XS_Berktie_unshift, 1);
    reg("Berktie::unshift", XS_Berktie_unshift, 0);
    reg("Berktie::POP", XS_Berktie_pop, 1);
    reg("Berktie::pop", XS_Berktie_pop, 0);
    reg("Berktie::SHIFT", XS_Berktie_pop, 3);
    reg("Berktie::shift", XS_Berktie_pop, 2);
    reg("Berktie::push", XS_Berktie_push, 0);
    reg("Berktie::PUSH", XS_Berktie_push, 1);
    reg("Berktie::length", XS_Berktie_length, 0);
    reg("Berktie::FETCHSIZE", XS_Berktie_length, 1);
    reg("Berktie::del", XS_Berktie_del);
    reg("Berktie::get", XS_Berktie_get);
    reg("Berktie::put", XS_Berktie_put);
    reg("Berktie::fd", XS_Berktie_fd);
    reg("Berktie::sync", XS_Berktie_sync);
    reg("Berktie::seq", XS_Berktie_seq);
    tq_dbm_register_filters("Berktie", XS_Berktie_filter, "Berktie");
    (void)Tarq_get_sv("Berktie::Error", GV_ADD | GV_ADDMULTI);
    __getBerkeleyDBInfo();
    memset(&my_cxt, 0, sizeof my_cxt);
    Tarq_xs_boot_end(ax);
}
