/* The DBM filters of the tie modules (Pagetie, Keytie, Elmtie, Vaultie,
 * Berktie), compiled into each of them: the record behind a tie object,
 * the four filter accessors, the procedure that runs a filter on a key or
 * value through $_, and the conversions of keys and values to and from
 * the bytes a database holds.
 *
 * Include after tarq/tarq.h.  Everything here is static. */
#ifndef TARQ_DBMFILTER_H
#define TARQ_DBMFILTER_H

#include <stdio.h>
#include <string.h>

#include "tarq/xsobject.h"

TQ_API GV *TQ_defgv;

/* The record behind every tie object: the database handle, the four
 * filter slots (each owning one reference, or NULL) and the flag that is
 * 1 while one of this object's filters runs. */
struct dbm_tie_record {
    void *handle;
    SV *filter_fetch_key;
    SV *filter_store_key;
    SV *filter_fetch_value;
    SV *filter_store_value;
    int filtering;
};

/* The slots, in the order of the accessors' alias indexes. */
enum {
    TQ_DBM_FETCH_KEY = 0,
    TQ_DBM_STORE_KEY = 1,
    TQ_DBM_FETCH_VALUE = 2,
    TQ_DBM_STORE_VALUE = 3
};

static const char *const tq_dbm_slot_names[4] = {"filter_fetch_key", "filter_store_key", "filter_fetch_value",
                                                 "filter_store_value"};

static inline SV **tq_dbm_slot(dbm_tie_record *db, int slot)
{
    switch (slot) {
    case TQ_DBM_FETCH_KEY:
        return &db->filter_fetch_key;
    case TQ_DBM_STORE_KEY:
        return &db->filter_store_key;
    case TQ_DBM_FETCH_VALUE:
        return &db->filter_fetch_value;
    default:
        return &db->filter_store_value;
    }
}

/* A new zero-filled record holding handle. */
static inline dbm_tie_record *tq_dbm_new_record(void *handle)
{
    dbm_tie_record *db = (dbm_tie_record *)Tarq_safesysmalloc(sizeof(dbm_tie_record));
    memset(db, 0, sizeof *db);
    db->handle = handle;
    return db;
}

/* Drops the filters' references and frees the record. */
static inline void tq_dbm_free_record(dbm_tie_record *db)
{
    for (int i = 0; i < 4; i++) {
        SV **s = tq_dbm_slot(db, i);
        if (*s)
            Tarq_sv_free(*s);
    }
    Tarq_safesysfree(db);
}

/* Runs the filter of slot on value and returns the value to use: the same
 * value for a fetch filter (the filter changes it through $_), a new
 * mortal copy for a store filter (the program's own variable is never
 * changed).  Dies with "recursion detected in %s" when a filter of this
 * object is already running, and with whatever the filter dies of; $_,
 * the flag and the temporaries floor come back on the way out either way.
 * The filter may grow the argument stack: callers keep argument indexes,
 * not pointers into the stack, across this call. */
static inline SV *tq_dbm_filter(dbm_tie_record *db, int slot, SV *value)
{
    SV *const code = *tq_dbm_slot(db, slot);
    if (!code)
        return value;
    if (db->filtering)
        Tarq_croak("recursion detected in %s", tq_dbm_slot_names[slot]);
    const bool store = slot == TQ_DBM_STORE_KEY || slot == TQ_DBM_STORE_VALUE;
    ENTER;
    SAVETMPS;
    SAVEINT(db->filtering);
    db->filtering = 1;
    SAVESPTR(GvSVn(TQ_defgv));
    if (store)
        value = Tarq_newSVsv(value);
    GvSV(TQ_defgv) = value;
    SvTEMP_off(value);
    SV **sp = TQ_stack_sp;
    PUSHMARK(sp);
    PUTBACK;
    (void)Tarq_call_sv(code, G_DISCARD);
    FREETMPS;
    LEAVE;
    if (store)
        (void)Tarq_sv_2mortal(value);
    return value;
}

/* A key's bytes for the database (UTF-8 downgraded, dying on a character
 * above 255; undef through the ordinary conversion, warning and all). */
static inline const char *tq_dbm_key_bytes(SV *key, STRLEN *len)
{
    return SvPVbyte(key, *len);
}

/* A value's bytes: as a key's, but undef is the empty string, silently. */
static inline const char *tq_dbm_value_bytes(SV *value, STRLEN *len)
{
    SvGETMAGIC(value);
    if (!SvOK(value)) {
        *len = 0;
        return "";
    }
    if ((SvFLAGS(value) & (SVf_POK | SVf_UTF8)) == SVf_POK) {
        *len = SvCUR(value);
        return SvPVX(value);
    }
    return Tarq_sv_2pvbyte(value, len);
}

/* A new mortal holding a copy of the len bytes at p; undef for NULL. */
static inline SV *tq_dbm_new_value(const char *p, size_t len)
{
    SV *sv = Tarq_sv_newmortal();
    if (p)
        Tarq_sv_setpvn(sv, p, len);
    return sv;
}

/* The tie object for a new record: a mortal reference blessed into the
 * class named by dbtype. */
static inline SV *tq_dbm_new_object(SV *dbtype, dbm_tie_record *db)
{
    STRLEN len;
    const char *cls = SvPV(dbtype, len);
    return Tarq_sv_setref_pv(Tarq_sv_newmortal(), cls, db);
}

/* The record behind a method's tie object (the class test names func). */
static inline dbm_tie_record *tq_dbm_record(SV *sv, const char *cls, const char *func)
{
    return (dbm_tie_record *)Tarq_xs_object(sv, func, "db", cls);
}

/* The four accessors of a module whose class is cls, one function with
 * the slot as alias index: the previous filter (a mortal copy, or undef)
 * comes back; a literal undef removes the filter, anything else installs
 * a copy of it. */
static inline void tq_dbm_filter_accessor(CV *cv, const char *cls)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "db, code", NULL);
    const int slot = CvXSUBANY(cv).any_i32;
    char name[96];
    snprintf(name, sizeof name, "%s::%s", cls, tq_dbm_slot_names[slot]);
    dbm_tie_record *db = tq_dbm_record(Tarq_xs_arg(ax, 0), cls, name);
    SV *const code = Tarq_xs_arg(ax, 1);
    SV **const s = tq_dbm_slot(db, slot);
    SV *const previous = *s ? Tarq_sv_mortalcopy(*s) : &TQ_sv_undef;
    if (code == &TQ_sv_undef) {
        if (*s) {
            Tarq_sv_free(*s);
            *s = NULL;
        }
    } else if (*s) {
        Tarq_sv_setsv_flags(*s, code, SV_GMAGIC);
    } else {
        *s = Tarq_newSVsv(code);
    }
    Tarq_xs_result(ax, previous);
}

/* Registers the four accessors under package pkg. */
static inline void tq_dbm_register_filters(const char *pkg, XSUB f, const char *file)
{
    static const int order[4] = {TQ_DBM_FETCH_KEY, TQ_DBM_STORE_KEY, TQ_DBM_FETCH_VALUE, TQ_DBM_STORE_VALUE};
    char name[96];
    for (int i = 0; i < 4; i++) {
        snprintf(name, sizeof name, "%s::%s", pkg, tq_dbm_slot_names[order[i]]);
        CV *cv = Tarq_newXS(name, f, file);
        CvXSUBANY(cv).any_i32 = order[i];
    }
}

#endif
