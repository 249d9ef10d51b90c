/* Pointer tables: hash tables from one address to another, for extensions
 * that must remember which values they have already seen (a serialiser's
 * value-to-tag and tag-to-value maps).  Keys compare by address only and
 * nothing is reference-counted. */
#ifndef TARQ_PTR_TABLE_H
#define TARQ_PTR_TABLE_H

/* One entry: chained within its bucket. */
struct ptr_tbl_ent {
    struct ptr_tbl_ent *next;
    const void *oldval; /* the key */
    void *newval;       /* the value */
};

/* The table: the number of buckets, tbl_max + 1, is a power of two. */
struct ptr_table {
    struct ptr_tbl_ent **tbl_ary;
    UV tbl_max;
    U32 tbl_items;
};

/* A new table of 512 empty buckets. */
TQ_API ptr_table *Tarq_ptr_table_new(void);
/* The value stored for key, or NULL when the key is absent. */
TQ_API void *Tarq_ptr_table_fetch(ptr_table *tbl, const void *key);
/* Stores value for key, replacing the value of an existing entry. */
TQ_API void Tarq_ptr_table_store(ptr_table *tbl, const void *key, void *value);
/* The value slot of key, an entry holding NULL made first when the key is
 * absent: a test for a key and its addition in one walk.  The slot stays
 * valid until the table is cleared or freed. */
TQ_API void **Tarq_ptr_table_slot(ptr_table *tbl, const void *key);
/* Doubles the bucket array; dies "panic: memory wrap" if it cannot. */
TQ_API void Tarq_ptr_table_split(ptr_table *tbl);
/* Removes every entry (NULL is ignored). */
TQ_API void Tarq_ptr_table_clear(ptr_table *tbl);
/* Clears and frees the table (NULL is ignored). */
TQ_API void Tarq_ptr_table_free(ptr_table *tbl);

#endif
