// String objects, hash tables and small utilities of the translator.
//
// A string object is a growable buffer of text units with an optional
// numeric value; freed objects go on a free list and keep their buffers for
// the next `str_new`.  The hash table is a chained table keyed by text that
// doubles its bucket array when more than 60% of the buckets are occupied.
// Allocation failure ends the program with "Out of memory!"; every other
// fatal error goes through `Myfatal`.
#include "tqconv.h"

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

static strobj *freestrroot;

// Embedded (tqconv_embedded), every block carries a link in the list of
// the translation's blocks, so that tqconv_reset can free what the last
// translation left; the mode is fixed before the first allocation.
namespace {
struct alignas(std::max_align_t) block_link {
    block_link *prev, *next;
};
block_link S_blocks = {&S_blocks, &S_blocks};

void *S_link(block_link *b) {
    b->next = S_blocks.next;
    b->prev = &S_blocks;
    S_blocks.next->prev = b;
    S_blocks.next = b;
    return b + 1;
}

void S_unlink(block_link *b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
}
} // namespace

void *safemalloc(size_t n) {
    if (tqconv_embedded) {
        block_link *b = static_cast<block_link *>(std::malloc(sizeof(block_link) + n));
        if (!b)
            out_of_memory();
        return S_link(b);
    }
    void *p = std::malloc(n ? n : 1);
    if (!p)
        out_of_memory();
    return p;
}

void *saferealloc(void *p, size_t n) {
    if (tqconv_embedded) {
        if (!p)
            return safemalloc(n);
        block_link *b = static_cast<block_link *>(p) - 1;
        S_unlink(b);
        block_link *q = static_cast<block_link *>(std::realloc(b, sizeof(block_link) + n));
        if (!q) {
            S_link(b);
            out_of_memory();
        }
        return S_link(q);
    }
    void *q = std::realloc(p, n ? n : 1);
    if (!q)
        out_of_memory();
    return q;
}

void safefree(void *p) {
    if (tqconv_embedded && p) {
        block_link *b = static_cast<block_link *>(p) - 1;
        S_unlink(b);
        p = b;
    }
    std::free(p);
}

void free_all_blocks() {
    while (S_blocks.next != &S_blocks) {
        block_link *b = S_blocks.next;
        S_unlink(b);
        std::free(b);
    }
    freestrroot = nullptr;
}

// The message goes to standard error: standard output carries the
// translated program, and a diagnostic must not end up inside it.
void out_of_memory() {
    std::fflush(stdout);
    std::fputs("Out of memory!\n", stderr);
    tqconv_exit(1);
}

size_t tlen(const tchar *s) {
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

bool teq(const tchar *a, const tchar *b) {
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

const tchar *tindex(const tchar *s, tchar c) {
    for (; *s; s++)
        if (*s == c)
            return s;
    return nullptr;
}

std::string nar(const tchar *s) {
    std::string r;
    if (s)
        for (; *s; s++)
            r += char(*s == TQUEST ? ' ' : tbyte(*s));
    return r;
}

std::u16string widen(const char *s) {
    std::u16string r;
    for (; *s; s++)
        r += tchar((unsigned char)*s);
    return r;
}

tchar *savestr(const tchar *text) {
    size_t n = tlen(text);
    tchar *p = (tchar *)safemalloc((n + 1) * sizeof(tchar));
    std::memcpy(p, text, (n + 1) * sizeof(tchar));
    return p;
}

tchar *savestr_bytes(const char *text) {
    std::u16string w = widen(text);
    return savestr(w.c_str());
}

// Grows *buffer to exactly newsize units when it is smaller; an absent
// buffer is allocated.
void growstr(tchar **buffer, size_t *size, size_t newsize) {
    if (*size >= newsize && *buffer)
        return;
    *buffer = (tchar *)saferealloc(*buffer, newsize * sizeof(tchar));
    *size = newsize;
}

// Makes room for `need` units of text plus the terminator, growing by at
// least half so that long appends stay linear.
static void S_room(strobj *s, size_t need) {
    if (s->text && s->capacity >= need + 1)
        return;
    size_t want = need + 1;
    if (s->text && want < s->capacity + s->capacity / 2)
        want = s->capacity + s->capacity / 2;
    growstr(&s->text, &s->capacity, want);
}

strobj *str_new(size_t size) {
    strobj *s;
    if (freestrroot) {
        s = freestrroot;
        freestrroot = s->next_free;
        s->next_free = nullptr;
    } else {
        s = (strobj *)safemalloc(sizeof(strobj));
        std::memset(s, 0, sizeof(strobj));
    }
    if (size)
        S_room(s, size);
    return s;
}

void str_free(strobj *s) {
    if (!s)
        return;
    if (s->text) {
        s->text[0] = 0;
        s->length = 0;
    }
    s->text_ok = 0;
    s->number_ok = 0;
    s->next_free = freestrroot;
    freestrroot = s;
}

void str_nset(strobj *s, const tchar *bytes, size_t n) {
    S_room(s, n);
    if (n)
        std::memmove(s->text, bytes, n * sizeof(tchar));
    s->text[n] = 0;
    s->length = n;
    s->text_ok = 1;
    s->number_ok = 0;
}

void str_set(strobj *s, const tchar *text) {
    if (!text)
        text = u"";
    str_nset(s, text, tlen(text));
}

strobj *str_make(const tchar *text) {
    strobj *s = str_new(0);
    str_set(s, text);
    return s;
}

void str_numset(strobj *s, double number) {
    s->number = number;
    s->number_ok = 1;
    s->text_ok = 0;
}

void str_sset(strobj *s, const strobj *from) {
    if (!from) {
        str_set(s, u"");
    } else if (from->number_ok) {
        str_numset(s, from->number);
    } else if (from->text_ok) {
        str_nset(s, from->text, from->length);
    } else {
        str_set(s, u"");
    }
}

// Returns the text, making it valid first: a valid number is formatted with
// "%.20g", anything else becomes the empty text.
tchar *str_2ptr(strobj *s) {
    if (!s)
        return const_cast<tchar *>(u"");
    if (!s->text_ok) {
        S_room(s, 24);
        if (s->number_ok) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.20g", s->number);
            std::u16string w = widen(buf);
            str_nset(s, w.c_str(), w.size());
            s->number_ok = 1;
        } else {
            s->text[0] = 0;
            s->length = 0;
        }
        s->text_ok = 1;
    }
    return s->text;
}

void str_ncat(strobj *s, const tchar *bytes, size_t n) {
    str_2ptr(s);
    S_room(s, s->length + n);
    std::memmove(s->text + s->length, bytes, n * sizeof(tchar));
    s->length += n;
    s->text[s->length] = 0;
    s->number_ok = 0;
}

void str_cat(strobj *s, const tchar *text) {
    if (!text)
        return;
    str_ncat(s, text, tlen(text));
}

void str_chr(strobj *s, tchar c) { str_ncat(s, &c, 1); }

void str_scat(strobj *s, strobj *other) {
    str_2ptr(other);
    str_ncat(s, other->text, other->length);
}

void str_take(strobj *s, strobj *other) {
    str_scat(s, other);
    str_free(other);
}

size_t str_len(strobj *s) {
    if (!s)
        return 0;
    str_2ptr(s);
    return s->text ? s->length : 0;
}

// Reads one line (newline included) into s.  A backslash directly before a
// newline joins the next line: both characters are dropped and `line`
// counts the joined line.  Returns the text, or none at end of file with
// nothing read.  A NUL byte of the input ends the text as the lexer sees
// it; nothing is read beyond the buffer.
tchar *str_gets(strobj *s, FILE *fp) {
    str_nset(s, u"", 0);
    bool any = false;
    for (;;) {
        int c = getc(fp);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n' && s->length && s->text[s->length - 1] == '\\') {
            s->length--;
            s->text[s->length] = 0;
            line++;
            continue;
        }
        tchar u = tchar((unsigned char)c);
        str_ncat(s, &u, 1);
        if (c == '\n')
            break;
    }
    if (!any)
        return nullptr;
    return s->text;
}

// ---- hash tables ----------------------------------------------------------

static const signed char coeff[128] = {
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
    61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1,
};
static_assert(sizeof coeff == 128);

// Keys longer than the coefficient table reuse it cyclically, so the hash
// never reads outside it.  Arithmetic is unsigned 32-bit (it wraps).
static uint32_t S_hash(const tchar *key) {
    uint32_t h = 0;
    for (size_t i = 0; key[i]; i++)
        h = (h + uint32_t(int32_t((signed char)tbyte(key[i])) * coeff[i & 127])) * 5u;
    return h;
}

htab *hnew() {
    htab *tb = (htab *)safemalloc(sizeof(htab));
    tb->array = (hentry **)safemalloc(8 * sizeof(hentry *));
    std::memset(tb->array, 0, 8 * sizeof(hentry *));
    tb->mask = 7;
    tb->filled = 0;
    hiterinit(tb);
    return tb;
}

strobj *hfetch(htab *tb, const tchar *key) {
    if (!tb)
        return nullptr;
    uint32_t h = S_hash(key);
    for (hentry *e = tb->array[h & tb->mask]; e; e = e->next)
        if (e->hash == h && teq(e->key, key))
            return e->value;
    return nullptr;
}

int hstore(htab *tb, const tchar *key, strobj *value) {
    if (!tb)
        return 0;
    uint32_t h = S_hash(key);
    hentry **slot = &tb->array[h & tb->mask];
    for (hentry *e = *slot; e; e = e->next) {
        if (e->hash == h && teq(e->key, key)) {
            str_free(e->value);
            e->value = value;
            return 1;
        }
    }
    hentry *e = (hentry *)safemalloc(sizeof(hentry));
    e->key = savestr(key);
    e->value = value;
    e->hash = h;
    e->next = *slot;
    bool was_empty = !*slot;
    *slot = e;
    if (was_empty) {
        tb->filled++;
        if (uint64_t(tb->filled) * 100 / (uint64_t(tb->mask) + 1) > 60)
            hsplit(tb);
    }
    return 0;
}

// Doubles the bucket array; an entry moves from bucket i to i + old size
// when the wider mask selects the higher half.
void hsplit(htab *tb) {
    uint32_t oldsize = tb->mask + 1;
    tb->array = (hentry **)saferealloc(tb->array, 2 * size_t(oldsize) * sizeof(hentry *));
    std::memset(tb->array + oldsize, 0, oldsize * sizeof(hentry *));
    tb->mask = 2 * oldsize - 1;
    for (uint32_t i = 0; i < oldsize; i++) {
        hentry **prev = &tb->array[i];
        bool had = *prev != nullptr;
        while (hentry *e = *prev) {
            if ((e->hash & tb->mask) != i) {
                *prev = e->next;
                hentry **dst = &tb->array[i + oldsize];
                if (!*dst)
                    tb->filled++;
                e->next = *dst;
                *dst = e;
            } else {
                prev = &e->next;
            }
        }
        if (had && !tb->array[i])
            tb->filled--;
    }
}

uint32_t hiterinit(htab *tb) {
    tb->riter = -1;
    tb->eiter = nullptr;
    return tb->filled;
}

// ---- utilities ------------------------------------------------------------

const tchar *instr(const tchar *big, const tchar *little) {
    if (!*big)
        return nullptr;
    if (!*little)
        return big;
    for (; *big; big++) {
        const tchar *b = big, *l = little;
        while (*l && *b == *l)
            b++, l++;
        if (!*l)
            return big;
    }
    return nullptr;
}

// Copies from `from` up to `delim`: a backslash and the unit after it are
// copied unchanged; a "$" is written "\$" so that the language does not
// interpolate it.  Returns the position of the delimiter or of the end.
const tchar *cpy2(std::u16string &to, const tchar *from, tchar delim) {
    to.clear();
    while (*from && *from != delim) {
        if (*from == '\\' && from[1]) {
            to += *from++;
            to += *from++;
        } else if (*from == '$') {
            to += u"\\$";
            from++;
        } else {
            to += *from++;
        }
    }
    return from;
}

// Copies from `from` up to the first unescaped `delim`: a backslash before
// the delimiter copies the delimiter alone, two backslashes stay two, any
// other backslash is copied and the next unit is looked at as usual.
const tchar *cpytill(std::u16string &to, const tchar *from, tchar delim) {
    to.clear();
    for (; *from; from++) {
        if (*from == '\\' && from[1] == delim) {
            from++;
        } else if (*from == '\\' && from[1] == '\\') {
            to += *from++;
        } else if (*from == delim) {
            break;
        }
        to += *from;
    }
    return from;
}

void Myfatal(const char *fmt, ...) {
    std::fflush(stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    tqconv_exit(1);
}

void warn(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}
