/* The hash methods shared by the tie modules over key/value databases
 * (Pagetie over sdbm, Keytie over ndbm, Elmtie over the old dbm, Vaultie
 * over gdbm).  A module describes its database with a tq_dbm_ops table
 * (how to fetch, store, delete, test and walk keys, and the words of its
 * messages) and its registered methods call the bodies below, which run
 * the DBM filters, turn keys and values into bytes and back, and report
 * failures in the modules' common way.
 *
 * Include after tarq/tarq.h.  Everything here is static. */
#ifndef TARQ_DBMTIE_H
#define TARQ_DBMTIE_H

#include <errno.h>
#include <stdlib.h>

#include "tarq/dbmfilter.h"

/* A key or value as the database calls take and give it. */
struct tq_dbm_datum {
    const char *ptr;
    size_t len;
};

struct tq_dbm_ops {
    const char *cls;  /* the module's class, for object checks */
    const char *word; /* "sdbm", "ndbm" ...: the store messages' word */
    bool key_len_in_message; /* the key is shown by its length, not to a NUL */
    bool frees_results;      /* fetched bytes are the caller's, freed with free() */
    bool nextkey_filters_key; /* NEXTKEY runs filter_store_key on its argument */
    tq_dbm_datum (*fetch)(void *h, tq_dbm_datum key);
    int (*store)(void *h, tq_dbm_datum key, tq_dbm_datum val, int flags);
    int (*del)(void *h, tq_dbm_datum key);
    int (*exists)(void *h, tq_dbm_datum key);
    tq_dbm_datum (*firstkey)(void *h);
    tq_dbm_datum (*nextkey)(void *h, tq_dbm_datum key);
};

/* Conversions between tq_dbm_datum and a library's own datum record
 * (D has dptr and dsize); an empty key still gets a pointer. */
template <class D> static inline D tq_dbm_to(tq_dbm_datum d)
{
    D r;
    r.dptr = const_cast<char *>(d.ptr ? d.ptr : "");
    r.dsize = (int)d.len;
    return r;
}

template <class D> static inline tq_dbm_datum tq_dbm_from(D d)
{
    tq_dbm_datum r;
    r.ptr = d.dptr;
    r.len = d.dptr ? (size_t)d.dsize : 0;
    return r;
}

/* The record behind the tie object at argument ax, checked against the
 * module's class (the message names the method); a database that was
 * closed through the object dies here too. */
static inline dbm_tie_record *tq_dbm_self(const tq_dbm_ops *ops, I32 ax, const char *method)
{
    char func[96];
    snprintf(func, sizeof func, "%s::%s", ops->cls, method);
    dbm_tie_record *db = tq_dbm_record(Tarq_xs_arg(ax, 0), ops->cls, func);
    if (!db || !db->handle)
        Tarq_croak("%s: the database is closed", func);
    return db;
}

static inline tq_dbm_datum tq_dbm_key(SV *key)
{
    tq_dbm_datum d;
    d.ptr = tq_dbm_key_bytes(key, &d.len);
    return d;
}

/* The key argument at index i after filter_store_key, as bytes. */
static inline tq_dbm_datum tq_dbm_key_arg(dbm_tie_record *db, I32 ax, int i)
{
    return tq_dbm_key(tq_dbm_filter(db, TQ_DBM_STORE_KEY, Tarq_xs_arg(ax, i)));
}

/* A new mortal copy of what the database gave (undef for nothing); the
 * database's buffer is released when the module owns it. */
static inline SV *tq_dbm_result(const tq_dbm_ops *ops, tq_dbm_datum d)
{
    SV *sv = tq_dbm_new_value(d.ptr, d.len);
    if (ops->frees_results)
        free(const_cast<char *>(d.ptr));
    return sv;
}

/* FETCH(db, key): filter_store_key, the database's fetch, then
 * filter_fetch_value on the new value, which is the result. */
static inline void tq_dbm_FETCH(CV *cv, const tq_dbm_ops *ops)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "db, key", NULL);
    dbm_tie_record *db = tq_dbm_self(ops, ax, "FETCH");
    const tq_dbm_datum key = tq_dbm_key_arg(db, ax, 1);
    SV *const result = tq_dbm_result(ops, ops->fetch(db->handle, key));
    Tarq_xs_result(ax, tq_dbm_filter(db, TQ_DBM_FETCH_VALUE, result));
}

/* STORE(db, key, value, flags = DBM_REPLACE): both store filters, then the
 * bytes of both (only once every filter has run: a filter may change the
 * other value), then the database's store.  0 is the only good result;
 * anything else dies, with the permission message for EPERM. */
static inline void tq_dbm_STORE(CV *cv, const tq_dbm_ops *ops)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 3, 4, "db, key, value, flags = DBM_REPLACE", &items);
    dbm_tie_record *db = tq_dbm_self(ops, ax, "STORE");
    SV *const keysv = tq_dbm_filter(db, TQ_DBM_STORE_KEY, Tarq_xs_arg(ax, 1));
    SV *const valsv = tq_dbm_filter(db, TQ_DBM_STORE_VALUE, Tarq_xs_arg(ax, 2));
    const int flags = items == 4 ? (int)tq_xs_iv(Tarq_xs_arg(ax, 3)) : 1;
    tq_dbm_datum val;
    val.ptr = tq_dbm_value_bytes(valsv, &val.len);
    const tq_dbm_datum key = tq_dbm_key(keysv);
    errno = 0;
    const int r = ops->store(db->handle, key, val, flags);
    if (r != 0) {
        const int e = errno;
        if (r < 0 && e == EPERM)
            Tarq_croak("No write permission to %s file", ops->word);
        if (ops->key_len_in_message)
            Tarq_croak("%s store returned %d, errno %d, key \"%.*s\"", ops->word, r, e, (int)key.len, key.ptr);
        Tarq_croak("%s store returned %d, errno %d, key \"%s\"", ops->word, r, e, key.ptr);
    }
    Tarq_xs_return_iv(ax, 0);
}

/* DELETE(db, key) and EXISTS(db, key): the database's integer result. */
static inline void tq_dbm_DELETE(CV *cv, const tq_dbm_ops *ops)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "db, key", NULL);
    dbm_tie_record *db = tq_dbm_self(ops, ax, "DELETE");
    const tq_dbm_datum key = tq_dbm_key_arg(db, ax, 1);
    Tarq_xs_return_iv(ax, ops->del(db->handle, key));
}

static inline void tq_dbm_EXISTS(CV *cv, const tq_dbm_ops *ops)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "db, key", NULL);
    dbm_tie_record *db = tq_dbm_self(ops, ax, "EXISTS");
    const tq_dbm_datum key = tq_dbm_key_arg(db, ax, 1);
    Tarq_xs_return_iv(ax, ops->exists(db->handle, key));
}

/* FIRSTKEY(db) and NEXTKEY(db, key): the key as a new value, run through
 * filter_fetch_key. */
static inline void tq_dbm_FIRSTKEY(CV *cv, const tq_dbm_ops *ops)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_self(ops, ax, "FIRSTKEY");
    SV *const key = tq_dbm_result(ops, ops->firstkey(db->handle));
    Tarq_xs_result(ax, tq_dbm_filter(db, TQ_DBM_FETCH_KEY, key));
}

static inline void tq_dbm_NEXTKEY(CV *cv, const tq_dbm_ops *ops)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "db, key", NULL);
    dbm_tie_record *db = tq_dbm_self(ops, ax, "NEXTKEY");
    tq_dbm_datum prev = {NULL, 0};
    if (ops->nextkey_filters_key)
        prev = tq_dbm_key_arg(db, ax, 1);
    SV *const key = tq_dbm_result(ops, ops->nextkey(db->handle, prev));
    Tarq_xs_result(ax, tq_dbm_filter(db, TQ_DBM_FETCH_KEY, key));
}

/* The tie object's record for DESTROY, taken out of the object (NULL for
 * anything but a live tie object of the class). */
static inline dbm_tie_record *tq_dbm_destroy_record(const tq_dbm_ops *ops, I32 ax)
{
    char func[96];
    snprintf(func, sizeof func, "%s::DESTROY", ops->cls);
    return (dbm_tie_record *)Tarq_xs_object_take(Tarq_xs_arg(ax, 0), func, "db", ops->cls);
}

/* TIEHASH(dbtype, filename, flags, mode ...): a tie object over what
 * open gives (undef, with errno as the library left it, when it gives
 * nothing).  At most max arguments, usage text params. */
static inline void tq_dbm_TIEHASH(CV *cv, I32 max, const char *params, void *(*open)(const char *, int, int))
{
    const I32 ax = Tarq_xs_args(cv, 4, max, params, NULL);
    SV *const dbtype = Tarq_xs_arg(ax, 0);
    STRLEN len;
    const char *filename = SvPV(Tarq_xs_arg(ax, 1), len);
    const int flags = (int)tq_xs_iv(Tarq_xs_arg(ax, 2));
    const int mode = (int)tq_xs_iv(Tarq_xs_arg(ax, 3));
    void *const h = open(filename, flags, mode);
    Tarq_xs_result(ax, h ? tq_dbm_new_object(dbtype, tq_dbm_new_record(h)) : &TQ_sv_undef);
}

/* DESTROY(db): closes the database the record still holds and releases
 * the record; nothing for a record address of 0. */
static inline void tq_dbm_DESTROY(CV *cv, const tq_dbm_ops *ops, void (*close)(void *))
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "db", NULL);
    dbm_tie_record *db = tq_dbm_destroy_record(ops, ax);
    if (db) {
        if (db->handle)
            close(db->handle);
        tq_dbm_free_record(db);
    }
    Tarq_xs_return_empty(ax);
}

/* Registers a module's methods (a table of names and functions, in
 * order) and then its four filter accessors. */
struct tq_dbm_method {
    const char *name;
    XSUB f;
};

static inline void tq_dbm_register(const char *pkg, const char *file, const tq_dbm_method *m, size_t n, XSUB filter)
{
    char name[96];
    for (size_t i = 0; i < n; i++) {
        snprintf(name, sizeof name, "%s::%s", pkg, m[i].name);
        Tarq_newXS(name, m[i].f, file);
    }
    tq_dbm_register_filters(pkg, filter, file);
}

#endif
