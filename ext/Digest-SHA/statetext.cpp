// The state text of a running digest: eight lines "alg", "H", "block",
// "blockcnt", "lenhh", "lenhl", "lenlh", "lenll", each a keyword and its
// values, every value after a colon.  shadump writes the text of a state
// and reports whether all of it reached the file; shaload reads it back
// into a new state, skipping comment lines ("#" first) and blank lines
// between the eight, and gives none for any text it cannot take.
#include "sha.h"

#include <stdio.h>
#include <string.h>

namespace {

// Room for the whole text: 8 words of 16 digits, 128 block bytes, and
// the six short lines.
constexpr size_t DUMP_ROOM = 1024;
// One read of the loader: up to 511 characters and the terminator.
constexpr size_t LINE_ROOM = 512;

// Appends a formatted piece to buf at *pos (the text always fits).
void S_put(char *buf, size_t *pos, const char *fmt, unsigned long v)
{
    *pos += (size_t)snprintf(buf + *pos, DUMP_ROOM - *pos, fmt, v);
}

// Reads characters up to and including a newline, at most LINE_ROOM - 1;
// NULL at end of file.
char *S_fgetstr(char *line, TarqIO *f)
{
    size_t n = 0;
    int c;
    while (n < LINE_ROOM - 1 && (c = TarqIO_getc(f)) != EOF) {
        line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    if (n == 0)
        return nullptr;
    line[n] = '\0';
    return line;
}

inline bool S_is_sep(char c)
{
    return c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The next field of the line at *cur (separators are runs of ":" and
// white space), terminated in place; NULL when there is none.
char *S_getval(char **cur)
{
    char *p = *cur;
    while (*p && S_is_sep(*p))
        p++;
    if (!*p)
        return nullptr;
    char *start = p;
    while (*p && !S_is_sep(*p))
        p++;
    if (*p)
        *p++ = '\0';
    *cur = p;
    return start;
}

int S_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// A field as an unsigned 32-bit number of the base (10 or 16), read like
// the standard unsigned conversion of a 32-bit machine: digits up to the
// first other character, a value above the 32-bit range held at its
// maximum, a minus sign negating modulo 2^32, in base 16 an optional 0x.
uint32_t S_strtou32(const char *s, int base)
{
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && S_digit(s[2]) < 16)
        s += 2;
    uint64_t v = 0;
    for (; S_digit(*s) < base; s++) {
        v = v * (uint64_t)base + (uint64_t)S_digit(*s);
        if (v > UINT32_MAX)
            return UINT32_MAX;
    }
    return neg ? (uint32_t)(0u - (uint32_t)v) : (uint32_t)v;
}

// A field as a 64-bit word: its leading hexadecimal digits modulo 2^64.
uint64_t S_strto64(const char *s)
{
    uint64_t v = 0;
    for (; S_digit(*s) < 16; s++)
        v = v * 16 + (uint64_t)S_digit(*s);
    return v;
}

enum class Kind { U32, U64, Byte };

// Reads the next line that is neither a comment nor blank and checks its
// keyword; then up to reps values of the kind into out (fewer leave the
// rest as they are).  Returns the number of values read, -1 for a
// missing or wrong line.
int S_ldvals(TarqIO *f, const char *tag, Kind kind, void *out, int reps, int base)
{
    char line[LINE_ROOM];
    for (;;) {
        if (!S_fgetstr(line, f))
            return -1;
        if (line[0] == '#')
            continue;
        const char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            p++;
        if (*p)
            break;
    }
    char *cur = line;
    const char *key = S_getval(&cur);
    if (!key || strcmp(key, tag) != 0)
        return -1;
    int n = 0;
    for (; n < reps; n++) {
        const char *v = S_getval(&cur);
        if (!v)
            break;
        switch (kind) {
        case Kind::U32:
            ((uint32_t *)out)[n] = S_strtou32(v, base);
            break;
        case Kind::U64:
            ((uint64_t *)out)[n] = S_strto64(v);
            break;
        case Kind::Byte:
            ((unsigned char *)out)[n] = (unsigned char)S_strtou32(v, base);
            break;
        }
    }
    return n;
}

// Reads the text of one state from f; NULL when it is not valid.
SHAState *S_load(TarqIO *f)
{
    uint32_t alg = 0;
    if (S_ldvals(f, "alg", Kind::U32, &alg, 1, 10) != 1)
        return nullptr;
    if (alg != 1 && alg != 224 && alg != 256 && alg != 384 && alg != 512)
        return nullptr;
    SHAState *s = shaopen((int32_t)alg);
    if (!s)
        return nullptr;
    const bool wide = alg > 256;
    if (S_ldvals(f, "H", wide ? Kind::U64 : Kind::U32, wide ? (void *)s->H.H64 : (void *)s->H.H32, 8, 16) < 0 ||
        S_ldvals(f, "block", Kind::Byte, s->block, (int)(s->blocksize >> 3), 16) < 0 ||
        S_ldvals(f, "blockcnt", Kind::U32, &s->blockcnt, 1, 10) < 0 || s->blockcnt >= s->blocksize ||
        S_ldvals(f, "lenhh", Kind::U32, &s->lenhh, 1, 10) < 0 ||
        S_ldvals(f, "lenhl", Kind::U32, &s->lenhl, 1, 10) < 0 ||
        S_ldvals(f, "lenlh", Kind::U32, &s->lenlh, 1, 10) < 0 ||
        S_ldvals(f, "lenll", Kind::U32, &s->lenll, 1, 10) < 0) {
        shaclose(s);
        return nullptr;
    }
    return s;
}

} // namespace

// Writes the state text of s to file (standard output when file is
// empty).  1 when the whole text was written (and a named file closed
// cleanly), 0 when the file cannot be opened or a write fails.
int shadump(const char *file, SHAState *s)
{
    TarqIO *f = *file ? TarqIO_open(file, "w") : Tarq_TarqIO_stdout();
    if (!f)
        return 0;
    char buf[DUMP_ROOM];
    size_t pos = 0;
    const unsigned char *d = shadigest(s);
    const int wordlen = s->alg <= 256 ? 4 : 8;
    S_put(buf, &pos, "alg:%lu\nH", (unsigned long)(uint32_t)s->alg);
    for (int i = 0; i < 8 * wordlen; i++) {
        if (i % wordlen == 0)
            buf[pos++] = ':';
        S_put(buf, &pos, "%02lx", d[i]);
    }
    memcpy(buf + pos, "\nblock", 6);
    pos += 6;
    for (uint32_t i = 0; i < s->blocksize >> 3; i++)
        S_put(buf, &pos, ":%02lx", s->block[i]);
    S_put(buf, &pos, "\nblockcnt:%lu\n", s->blockcnt);
    S_put(buf, &pos, "lenhh:%lu\n", s->lenhh);
    S_put(buf, &pos, "lenhl:%lu\n", s->lenhl);
    S_put(buf, &pos, "lenlh:%lu\n", s->lenlh);
    S_put(buf, &pos, "lenll:%lu\n", s->lenll);
    bool ok = Tarq_TarqIO_write(f, buf, pos) == (SSize_t)pos;
    if (*file) {
        ok = Tarq_TarqIO_close(f) == 0 && ok;
    } else {
        ok = Tarq_TarqIO_flush(f) == 0 && !Tarq_TarqIO_error(f) && ok;
    }
    return ok ? 1 : 0;
}

// Reads a state from its text in file (standard input when file is
// empty); NULL when the file cannot be opened or the text is not valid.
SHAState *shaload(const char *file)
{
    TarqIO *f = *file ? TarqIO_open(file, "r") : Tarq_TarqIO_stdin();
    if (!f)
        return nullptr;
    SHAState *s = S_load(f);
    if (*file)
        Tarq_TarqIO_close(f);
    return s;
}
