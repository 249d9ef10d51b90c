// The database level of sdbm: opening the two files, page selection
// through the directory bits, fetch, store with page splits, delete and
// the page-by-page iteration.  See sdbm.h for the format.
#include "sdbm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// masks[i] = 2^i - 1: the hash bits a directory depth of i uses.
constexpr uint32_t masks[32] = {
    0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000f, 0x0000001f, 0x0000003f, 0x0000007f,
    0x000000ff, 0x000001ff, 0x000003ff, 0x000007ff, 0x00000fff, 0x00001fff, 0x00003fff, 0x00007fff,
    0x0000ffff, 0x0001ffff, 0x0003ffff, 0x0007ffff, 0x000fffff, 0x001fffff, 0x003fffff, 0x007fffff,
    0x00ffffff, 0x01ffffff, 0x03ffffff, 0x07ffffff, 0x0fffffff, 0x1fffffff, 0x3fffffff, 0x7fffffff};
static_assert(sizeof masks / sizeof masks[0] == 32);

constexpr int DIR_BLOCK_BITS = SDBM_DIR_BLOCK_SIZE * 8;

const char SPLTMAX_MESSAGE[] = "sdbm: cannot insert after SPLTMAX attempts.\n";

// Reads up to len bytes at the current position; what lies past the end
// of the file is zero.  Returns the bytes read, -1 on an error.
ssize_t read_block(int fd, char *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t r = read(fd, buf + got, len - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += (size_t)r;
    }
    memset(buf + got, 0, len - got);
    return (ssize_t)got;
}

// Writes len bytes; a short write is an error.
bool write_block(int fd, const char *buf, size_t len)
{
    size_t put = 0;
    while (put < len) {
        const ssize_t w = write(fd, buf + put, len - put);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0)
            return false;
        put += (size_t)w;
    }
    return true;
}

bool seek_page(sdbm_db *db, long page)
{
    return page >= 0 && page <= SDBM_MAX_PAGE && lseek(db->pag_fd, (off_t)page * SDBM_PAGE_SIZE, SEEK_SET) >= 0;
}

bool write_page(sdbm_db *db, const char *pag, long page)
{
    return seek_page(db, page) && write_block(db->pag_fd, pag, SDBM_PAGE_SIZE);
}

// Makes directory block j the one in db->dir_buf, reading it unless it is
// there already.  False when it cannot be read.
bool load_dir_block(sdbm_db *db, int32_t j)
{
    if (j == db->dir_block_no)
        return true;
    if (lseek(db->dir_fd, (off_t)j * SDBM_DIR_BLOCK_SIZE, SEEK_SET) < 0)
        return false;
    if (read_block(db->dir_fd, db->dir_buf, SDBM_DIR_BLOCK_SIZE) < 0)
        return false;
    db->dir_block_no = j;
    return true;
}

// The directory bit t (a failed read counts as clear).
bool getdbit(sdbm_db *db, int64_t t)
{
    const int64_t c = t / 8;
    const int32_t j = (int32_t)(c / SDBM_DIR_BLOCK_SIZE);
    if (!load_dir_block(db, j))
        return false;
    return (db->dir_buf[c % SDBM_DIR_BLOCK_SIZE] & (1 << (t % 8))) != 0;
}

// Sets directory bit t and writes its block at once.
bool setdbit(sdbm_db *db, int64_t t)
{
    const int64_t c = t / 8;
    const int32_t j = (int32_t)(c / SDBM_DIR_BLOCK_SIZE);
    if (t < 0 || t >= (int64_t)INT32_MAX)
        return false;
    if (!load_dir_block(db, j))
        return false;
    db->dir_buf[c % SDBM_DIR_BLOCK_SIZE] |= (char)(1 << (t % 8));
    const int64_t bits = ((int64_t)j + 1) * DIR_BLOCK_BITS;
    if (bits > db->dir_bits)
        db->dir_bits = bits > INT32_MAX ? INT32_MAX : (int32_t)bits;
    if (lseek(db->dir_fd, (off_t)j * SDBM_DIR_BLOCK_SIZE, SEEK_SET) < 0)
        return false;
    return write_block(db->dir_fd, db->dir_buf, SDBM_DIR_BLOCK_SIZE);
}

// Selects (and reads when needed) the page for hash h.
bool getpage(sdbm_db *db, uint32_t h)
{
    int64_t dbit = 0;
    int hbit = 0;
    while (hbit < 31 && dbit < db->dir_bits && getdbit(db, dbit))
        dbit = 2 * dbit + ((h & (1u << hbit++)) ? 2 : 1);
    if (dbit > INT32_MAX)
        return false;
    db->cur_bit = (int32_t)dbit;
    db->hash_mask = masks[hbit];
    const long pagb = (long)(h & db->hash_mask);
    if (pagb != db->page_no) {
        if (!seek_page(db, pagb) || read_block(db->pag_fd, db->page_buf, SDBM_PAGE_SIZE) < 0) {
            db->page_no = -1;
            return false;
        }
        if (!sdbm__chkpage(db->page_buf)) {
            db->page_no = -1;
            return false;
        }
        db->page_no = (int32_t)pagb;
    }
    return true;
}

bool bad_args(sdbm_db *db, datum key)
{
    if (db == nullptr || key.dptr == nullptr || key.dsize < 0) {
        errno = EINVAL;
        return true;
    }
    return false;
}

int ioerr(sdbm_db *db)
{
    db->status |= SDBM_IOERR;
    return -1;
}

// Splits the current page (repeatedly) until a pair of need bytes fits on
// the page its hash selects.
bool makroom(sdbm_db *db, uint32_t hash, int need)
{
    char twin[SDBM_PAGE_SIZE];
    char *const pag = db->page_buf;
    for (int smax = SPLTMAX; smax > 0; smax--) {
        const uint32_t sbit = db->hash_mask + 1;
        // the new page's number must stay below the page file's limit
        if (db->hash_mask > (uint32_t)SDBM_MAX_PAGE / 2)
            return false;
        sdbm__splpage(pag, twin, sbit);
        const long newp = (long)((hash & db->hash_mask) | sbit);
        if (hash & sbit) {
            if (!write_page(db, pag, db->page_no))
                return false;
            db->page_no = (int32_t)newp;
            memcpy(pag, twin, SDBM_PAGE_SIZE);
        } else if (!write_page(db, twin, newp)) {
            return false;
        }
        if (!setdbit(db, db->cur_bit))
            return false;
        if (sdbm__fitpair(pag, need))
            return true;
        // still no room: go one level down the tree
        db->cur_bit = 2 * db->cur_bit + ((hash & sbit) ? 2 : 1);
        db->hash_mask |= sbit;
        if (!write_page(db, pag, db->page_no))
            return false;
    }
    // the message is the library's own; the store then fails
    ssize_t w = write(2, SPLTMAX_MESSAGE, sizeof SPLTMAX_MESSAGE - 1);
    (void)w;
    return false;
}

// The iteration's next key: the next one on the buffered page, else the
// first key of the following pages.
datum getnext(sdbm_db *db)
{
    for (;;) {
        db->iter_key++;
        const datum key = sdbm__getnkey(db->page_buf, db->iter_key);
        if (key.dptr != nullptr)
            return key;
        db->iter_key = 0;
        if (db->iter_page >= SDBM_MAX_PAGE)
            break;
        db->iter_page++;
        db->page_no = db->iter_page;
        if (!seek_page(db, db->iter_page))
            break;
        const ssize_t got = read_block(db->pag_fd, db->page_buf, SDBM_PAGE_SIZE);
        if (got <= 0 || !sdbm__chkpage(db->page_buf))
            break;
    }
    // a page that could not be read leaves the buffer unknown
    db->page_no = -1;
    db->status |= SDBM_IOERR;
    return nullitem;
}

} // namespace

extern "C" {

sdbm_db *sdbm_open(const char *file, int flags, int mode)
{
    if (file == nullptr || !*file) {
        errno = EINVAL;
        return nullptr;
    }
    const size_t n = strlen(file);
    char *dirname = static_cast<char *>(malloc(2 * (n + 5)));
    if (dirname == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    char *pagname = dirname + n + 5;
    memcpy(dirname, file, n);
    memcpy(dirname + n, ".dir", 5);
    memcpy(pagname, file, n);
    memcpy(pagname + n, ".pag", 5);
    sdbm_db *db = sdbm_prep(dirname, pagname, flags, mode);
    const int saved = errno;
    free(dirname);
    errno = saved;
    return db;
}

sdbm_db *sdbm_prep(const char *dirname, const char *pagname, int flags, int mode)
{
    sdbm_db *db = static_cast<sdbm_db *>(malloc(sizeof(sdbm_db)));
    if (db == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    db->status = 0;
    db->hash_mask = 0;
    db->iter_page = 0;
    db->iter_key = 0;
    db->cur_bit = 0;
    // a write-only open reads too (pages are read before they change)
    if (flags & O_WRONLY)
        flags = (flags & ~O_WRONLY) | O_RDWR;
    else if (!(flags & O_RDWR))
        db->status = SDBM_RDONLY;
    struct stat st;
    db->pag_fd = open(pagname, flags, mode);
    if (db->pag_fd >= 0) {
        db->dir_fd = open(dirname, flags, mode);
        if (db->dir_fd >= 0) {
            if (fstat(db->dir_fd, &st) == 0) {
                const int64_t bits = (int64_t)st.st_size * 8;
                db->dir_bits = bits > INT32_MAX ? INT32_MAX : (int32_t)bits;
                db->dir_block_no = st.st_size == 0 ? 0 : -1;
                db->page_no = -1;
                memset(db->page_buf, 0, sizeof db->page_buf);
                memset(db->dir_buf, 0, sizeof db->dir_buf);
                return db;
            }
            const int saved = errno;
            close(db->dir_fd);
            errno = saved;
        }
        const int saved = errno;
        close(db->pag_fd);
        errno = saved;
    }
    free(db);
    return nullptr;
}

void sdbm_close(sdbm_db *db)
{
    if (db == nullptr) {
        errno = EINVAL;
        return;
    }
    close(db->dir_fd);
    close(db->pag_fd);
    free(db);
}

datum sdbm_fetch(sdbm_db *db, datum key)
{
    if (bad_args(db, key))
        return nullitem;
    if (!getpage(db, sdbm_hash(key.dptr, key.dsize))) {
        ioerr(db);
        return nullitem;
    }
    return sdbm__getpair(db->page_buf, key);
}

int sdbm_exists(sdbm_db *db, datum key)
{
    if (bad_args(db, key))
        return -1;
    if (!getpage(db, sdbm_hash(key.dptr, key.dsize)))
        return ioerr(db);
    return sdbm__exipair(db->page_buf, key);
}

int sdbm_delete(sdbm_db *db, datum key)
{
    if (bad_args(db, key))
        return -1;
    if (db->status & SDBM_RDONLY) {
        errno = EPERM;
        return -1;
    }
    if (!getpage(db, sdbm_hash(key.dptr, key.dsize)))
        return ioerr(db);
    if (!sdbm__delpair(db->page_buf, key))
        return -1;
    // the page is written whole; a short write is a failure too
    if (!write_page(db, db->page_buf, db->page_no))
        return ioerr(db);
    return 0;
}

int sdbm_store(sdbm_db *db, datum key, datum val, int mode)
{
    if (bad_args(db, key))
        return -1;
    if (db->status & SDBM_RDONLY) {
        errno = EPERM;
        return -1;
    }
    if (val.dsize < 0 || (val.dptr == nullptr && val.dsize > 0) || key.dsize + val.dsize > SDBM_PAIR_MAX) {
        errno = EINVAL;
        return -1;
    }
    const int need = key.dsize + val.dsize;
    const uint32_t h = sdbm_hash(key.dptr, key.dsize);
    if (!getpage(db, h))
        return ioerr(db);
    if (mode == DBM_REPLACE)
        (void)sdbm__delpair(db->page_buf, key);
    else if (sdbm__duppair(db->page_buf, key))
        return 1;
    if (!sdbm__fitpair(db->page_buf, need) && !makroom(db, h, need)) {
        db->page_no = -1;
        return ioerr(db);
    }
    sdbm__putpair(db->page_buf, key, val);
    if (!write_page(db, db->page_buf, db->page_no))
        return ioerr(db);
    return 0;
}

datum sdbm_firstkey(sdbm_db *db)
{
    if (db == nullptr) {
        errno = EINVAL;
        return nullitem;
    }
    if (lseek(db->pag_fd, 0, SEEK_SET) < 0 || read_block(db->pag_fd, db->page_buf, SDBM_PAGE_SIZE) < 0) {
        db->page_no = -1;
        db->status |= SDBM_IOERR;
        return nullitem;
    }
    db->page_no = 0;
    db->iter_page = 0;
    db->iter_key = 0;
    // page 0 is checked as every page read is: a damaged one ends the walk
    if (!sdbm__chkpage(db->page_buf)) {
        db->page_no = -1;
        db->status |= SDBM_IOERR;
        return nullitem;
    }
    return getnext(db);
}

datum sdbm_nextkey(sdbm_db *db)
{
    if (db == nullptr) {
        errno = EINVAL;
        return nullitem;
    }
    // another call replaced the buffered page: read the iteration's own
    // page back, so that the walk goes on where it stood
    if (db->page_no != db->iter_page) {
        if (!seek_page(db, db->iter_page) || read_block(db->pag_fd, db->page_buf, SDBM_PAGE_SIZE) < 0 ||
            !sdbm__chkpage(db->page_buf)) {
            db->page_no = -1;
            db->status |= SDBM_IOERR;
            return nullitem;
        }
        db->page_no = db->iter_page;
    }
    return getnext(db);
}

} // extern "C"
