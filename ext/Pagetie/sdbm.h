/* sdbm: the page-file database engine behind Pagetie.  A database is two
 * files, NAME.dir (a bitmap of the pages that have split) and NAME.pag
 * (1024-byte pages of key/value pairs).  The hash of a key and the
 * directory select the one page that can hold it; a page that overflows
 * splits in two by the next hash bit.  One page and one directory block
 * are cached per open database, and the files are changed only by whole
 * page and whole block writes.
 *
 * The library uses nothing of the interpreter (only the system's file
 * calls and malloc), so a program or a fuzzing entry can link sdbm.cpp,
 * pair.cpp, hash.cpp and sdbm_walk.cpp alone: a fuzzing entry writes its
 * input into NAME.dir and NAME.pag and calls sdbm_walk(NAME, ...). */
#ifndef TARQ_SDBM_H
#define TARQ_SDBM_H

#include <stdint.h>

#define SDBM_PAGE_SIZE 1024
#define SDBM_DIR_BLOCK_SIZE 4096
#define SDBM_PAIR_MAX 1008
#define SPLTMAX 10

/* status bits */
#define SDBM_RDONLY 0x1
#define SDBM_IOERR 0x2

/* store modes */
#define DBM_INSERT 0
#define DBM_REPLACE 1

/* The highest page number whose byte offset (a signed 32-bit product)
 * stays in range. */
#define SDBM_MAX_PAGE ((1L << 21) - 1)

struct sdbm_db {
    int dir_fd;
    int pag_fd;
    int status;
    int32_t dir_bits;
    int32_t cur_bit;
    uint32_t hash_mask;
    int32_t iter_page;
    int iter_key;
    int32_t page_no;
    char page_buf[SDBM_PAGE_SIZE];
    int32_t dir_block_no;
    char dir_buf[SDBM_DIR_BLOCK_SIZE];
};

typedef struct {
    char *dptr;
    int dsize;
} datum;

extern "C" {
extern const datum nullitem;

sdbm_db *sdbm_open(const char *file, int flags, int mode);
sdbm_db *sdbm_prep(const char *dirname, const char *pagname, int flags, int mode);
void sdbm_close(sdbm_db *db);
datum sdbm_fetch(sdbm_db *db, datum key);
int sdbm_exists(sdbm_db *db, datum key);
int sdbm_delete(sdbm_db *db, datum key);
int sdbm_store(sdbm_db *db, datum key, datum val, int mode);
datum sdbm_firstkey(sdbm_db *db);
datum sdbm_nextkey(sdbm_db *db);
uint32_t sdbm_hash(const char *str, int len);

/* Opens NAME, walks at most max_keys keys (fetching and testing each),
 * stores and deletes one pair and closes: the number of keys seen, -1
 * when NAME does not open (sdbm_walk.cpp). */
int sdbm_walk(const char *name, int max_keys);

/* page-level functions: each works on one page in memory */
int sdbm__fitpair(char *pag, int need);
void sdbm__putpair(char *pag, datum key, datum val);
datum sdbm__getpair(char *pag, datum key);
int sdbm__exipair(char *pag, datum key);
int sdbm__duppair(char *pag, datum key);
datum sdbm__getnkey(char *pag, int num);
int sdbm__delpair(char *pag, datum key);
void sdbm__splpage(char *pag, char *newp, uint32_t sbit);
int sdbm__chkpage(char *pag);
}

#endif
