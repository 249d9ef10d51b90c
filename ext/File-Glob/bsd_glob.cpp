// The glob engine.  A pattern is read into 16-bit pattern characters (the
// byte, a protect bit for a character quoted with a backslash, a meta bit
// for the compiled wildcards), brace groups are expanded, a leading tilde
// is replaced by a home directory, and each resulting pattern is compiled
// and walked one path component at a time against the directory contents.
// All working buffers live on the stack; only the result is on the heap.
#include "bsd_glob.h"

#include "tarq/tarq.h"

#include <ctype.h>
#include <errno.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/param.h>
#include <unistd.h>

namespace {

typedef uint16_t Char;

constexpr size_t BUF_CHARS = MAXPATHLEN;  // every pattern and path buffer
constexpr Char M_PROTECT = 0x4000;
constexpr Char M_META = 0x8000;
constexpr Char M_ALL = M_META | '*';
constexpr Char M_ONE = M_META | '?';
constexpr Char M_SET = M_META | '[';
constexpr Char M_END = M_META | ']';
constexpr Char M_NOT = M_META | '!';
constexpr Char M_RNG = M_META | '-';
constexpr Char SEP = '/';
// GLOB_LIMIT: the result may not reach this many bytes (vector and strings).
constexpr size_t RESULT_BYTES_MAX = 1048320;
// Brace groups multiply: a short pattern can stand for more names than
// memory holds ('{a,b}' forty times is 2**40 of them).  A call stops
// with GLOB_NOSPACE after this many expanded patterns, keeping the names
// found so far.
constexpr size_t BRACE_EXPANSIONS_MAX = (size_t)1 << 17;

inline Char low_byte(Char c)
{
    return (Char)(c & 0xFF);
}

inline bool ismeta(Char c)
{
    return (c & M_META) != 0;
}

// Pattern characters to bytes, terminator included; true when the
// terminator does not come within len bytes.
bool g_Ctoc(const Char *str, char *buf, size_t len)
{
    while (len--) {
        if ((*buf++ = (char)*str++) == '\0')
            return false;
    }
    return true;
}

const Char *g_strchr(const Char *str, Char ch)
{
    for (; *str; str++) {
        if (*str == ch)
            return str;
    }
    return NULL;
}

void *g_opendir(const Char *path, glob_result *pglob)
{
    char buf[MAXPATHLEN];
    if (!*path) {
        strcpy(buf, ".");
    } else if (g_Ctoc(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return NULL;
    }
    if ((pglob->flags & GLOB_ALTDIRFUNC) && pglob->gl_opendir)
        return pglob->gl_opendir(buf);
    return opendir(buf);
}

struct dirent *g_readdir(void *dir, glob_result *pglob)
{
    if ((pglob->flags & GLOB_ALTDIRFUNC) && pglob->gl_readdir)
        return pglob->gl_readdir(dir);
    return readdir((DIR *)dir);
}

void g_closedir(void *dir, glob_result *pglob)
{
    if ((pglob->flags & GLOB_ALTDIRFUNC) && pglob->gl_closedir)
        pglob->gl_closedir(dir);
    else
        closedir((DIR *)dir);
}

int g_lstat(const Char *path, struct stat *sb, glob_result *pglob)
{
    char buf[MAXPATHLEN];
    if (g_Ctoc(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if ((pglob->flags & GLOB_ALTDIRFUNC) && pglob->gl_lstat)
        return pglob->gl_lstat(buf, sb);
    return lstat(buf, sb);
}

int g_stat(const Char *path, struct stat *sb, glob_result *pglob)
{
    char buf[MAXPATHLEN];
    if (g_Ctoc(path, buf, sizeof buf)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if ((pglob->flags & GLOB_ALTDIRFUNC) && pglob->gl_stat)
        return pglob->gl_stat(buf, sb);
    return stat(buf, sb);
}

// Byte order.
int compare(const void *p, const void *q)
{
    return strcmp(*(char *const *)p, *(char *const *)q);
}

inline int ascii_fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Order ignoring the case of ASCII letters; bytes above 0x7F order before
// all ASCII bytes (they count as negative); ties fall back to byte order.
int ci_compare(const void *p, const void *q)
{
    const unsigned char *pp = *(const unsigned char *const *)p;
    const unsigned char *qq = *(const unsigned char *const *)q;
    while (*pp && *qq) {
        if (ascii_fold(*pp) != ascii_fold(*qq))
            break;
        ++pp;
        ++qq;
    }
    const int ci = (int)(signed char)ascii_fold(*pp) - (int)(signed char)ascii_fold(*qq);
    if (ci == 0)
        return compare(p, q);
    return ci;
}

// Appends path (as bytes) to the result.  *limit counts the bytes of the
// strings added by this call (every alternative of a brace expansion
// adds to the one result GLOB_LIMIT bounds).
int globextend(const Char *path, glob_result *pglob, size_t *limit)
{
    const size_t newn = 2 + (size_t)pglob->pathc + (size_t)pglob->offs;
    const size_t newsize = newn * sizeof(char *);
    char **pathv = pglob->pathv;
    const bool first = pathv == NULL;
    Renew(pathv, newn, char *);
    if (pathv == NULL) {
        if (pglob->pathv)
            Safefree(pglob->pathv);
        pglob->pathv = NULL;
        return GLOB_NOSPACE;
    }
    if (first) {
        for (int i = 0; i < pglob->offs; i++)
            pathv[i] = NULL;
    }
    pglob->pathv = pathv;

    const Char *p = path;
    while (*p++)
        ;
    const size_t len = (size_t)(p - path);
    *limit += len;
    char *copy = (char *)Tarq_safesysmalloc(len);
    if (copy != NULL) {
        (void)g_Ctoc(path, copy, len);
        pathv[pglob->offs + pglob->pathc++] = copy;
    }
    pathv[pglob->offs + pglob->pathc] = NULL;
    if (copy == NULL)
        return GLOB_NOSPACE;

    if ((pglob->flags & GLOB_LIMIT) && newsize + *limit >= RESULT_BYTES_MAX) {
        errno = 0;
        return GLOB_NOSPACE;
    }
    return 0;
}

// Does name match the compiled component pat .. patend?
bool match(const Char *name, const Char *pat, const Char *patend, bool nocase)
{
    while (pat < patend) {
        const Char c = *pat++;
        switch (c) {
        case M_ALL:
            if (pat == patend)
                return true;
            do {
                if (match(name, pat, patend, nocase))
                    return true;
            } while (*name++ != 0);
            return false;
        case M_ONE:
            if (*name++ == 0)
                return false;
            break;
        case M_SET: {
            bool ok = false;
            const Char k = *name++;
            if (k == 0)
                return false;
            const bool negate = *pat == M_NOT;
            if (negate)
                ++pat;
            Char m;
            while ((m = *pat++) != M_END) {
                if (*pat == M_RNG) {
                    if (nocase) {
                        const int lk = tolower(k);
                        if (tolower(m) <= lk && lk <= tolower(pat[1]))
                            ok = true;
                    } else if (m <= k && k <= pat[1]) {
                        ok = true;
                    }
                    pat += 2;
                } else if (nocase ? tolower(m) == tolower(k) : m == k) {
                    ok = true;
                }
            }
            if (ok == negate)
                return false;
            break;
        }
        default: {
            const Char k = *name++;
            if (nocase ? tolower(k) != tolower(c) : k != c)
                return false;
            break;
        }
        }
    }
    return *name == 0;
}

int glob2(Char *pathbuf, Char *pathend, Char *pathend_last, const Char *pattern, glob_result *pglob,
          size_t *limit);

// The component pattern .. restpattern holds a wildcard: tries every entry
// of the directory named by the path so far.
int glob3(Char *pathbuf, Char *pathend, Char *pathend_last, const Char *pattern, const Char *restpattern,
          glob_result *pglob, size_t *limit)
{
    *pathend = 0;
    errno = 0;
    void *dirp = g_opendir(pathbuf, pglob);
    if (dirp == NULL) {
        if (pglob->errfunc) {
            const int err = errno;
            char buf[MAXPATHLEN];
            if (g_Ctoc(pathbuf, buf, sizeof buf))
                return GLOB_ABEND;
            if (pglob->errfunc(buf, err) || (pglob->flags & GLOB_ERR))
                return GLOB_ABEND;
        }
        return 0;
    }

    const bool nocase = (pglob->flags & GLOB_NOCASE) != 0;
    int err = 0;
    struct dirent *dp;
    while ((dp = g_readdir(dirp, pglob)) != NULL) {
        // Names with a leading dot only match a leading literal dot.
        if (dp->d_name[0] == '.' && *pattern != '.')
            continue;
        Char *dc = pathend;
        const unsigned char *sc = (const unsigned char *)dp->d_name;
        while (dc < pathend_last && (*dc++ = *sc++) != 0)
            ;
        if (dc >= pathend_last) {
            *dc = 0;
            err = 1;
            break;
        }
        if (!match(pathend, pattern, restpattern, nocase)) {
            *pathend = 0;
            continue;
        }
        err = glob2(pathbuf, --dc, pathend_last, restpattern, pglob, limit);
        if (err)
            break;
    }
    g_closedir(dirp, pglob);
    return err;
}

// Copies components without wildcards to the path; at the end of the
// pattern adds the path when it exists.
int glob2(Char *pathbuf, Char *pathend, Char *pathend_last, const Char *pattern, glob_result *pglob,
          size_t *limit)
{
    for (;;) {
        if (*pattern == 0) {
            *pathend = 0;
            struct stat sb;
            if (g_lstat(pathbuf, &sb, pglob))
                return 0;
            if ((pglob->flags & GLOB_MARK) && pathend[-1] != SEP &&
                (S_ISDIR(sb.st_mode) ||
                 (S_ISLNK(sb.st_mode) && g_stat(pathbuf, &sb, pglob) == 0 && S_ISDIR(sb.st_mode)))) {
                if (pathend + 1 > pathend_last)
                    return 1;
                *pathend++ = SEP;
                *pathend = 0;
            }
            ++pglob->matchc;
            return globextend(pathbuf, pglob, limit);
        }

        Char *q = pathend;
        const Char *p = pattern;
        bool anymeta = false;
        while (*p != 0 && *p != SEP) {
            if (ismeta(*p))
                anymeta = true;
            if (q + 1 > pathend_last)
                return 1;
            *q++ = *p++;
        }
        if (anymeta)
            return glob3(pathbuf, pathend, pathend_last, pattern, p, pglob, limit);
        pathend = q;
        pattern = p;
        while (*pattern == SEP) {
            if (pathend + 1 > pathend_last)
                return 1;
            *pathend++ = *pattern++;
        }
    }
}

int glob1(const Char *pattern, glob_result *pglob, size_t *limit)
{
    Char pathbuf[BUF_CHARS];
    if (*pattern == 0)
        return 0;
    return glob2(pathbuf, pathbuf, pathbuf + BUF_CHARS - 1, pattern, pglob, limit);
}

// A leading unprotected ~ or ~user under GLOB_TILDE: the home directory
// followed by the rest of the pattern, written to patbuf; otherwise (also
// when the lookup fails) the pattern itself.
const Char *globtilde(const Char *pattern, Char *patbuf, size_t patbuf_len, glob_result *pglob)
{
    if (*pattern != '~' || !(pglob->flags & GLOB_TILDE))
        return pattern;

    char user[MAXPATHLEN];
    size_t n = 0;
    const Char *p = pattern + 1;
    while (n < sizeof user - 1 && *p && *p != SEP)
        user[n++] = (char)*p++;
    user[n] = '\0';

    const char *home;
    if (n == 0) {
        home = getenv("HOME");
        if (home == NULL) {
            struct passwd *pwd = getpwuid(getuid());
            if (pwd == NULL)
                return pattern;
            home = pwd->pw_dir;
        }
    } else {
        struct passwd *pwd = getpwnam(user);
        if (pwd == NULL)
            return pattern;
        home = pwd->pw_dir;
    }

    Char *b = patbuf;
    Char *const eb = patbuf + patbuf_len - 1;
    const unsigned char *h = (const unsigned char *)home;
    while (b < eb && *h)
        *b++ = *h++;
    // the rest of the pattern, from the slash on (p may still sit inside an
    // over-long user name: skip to its end)
    while (*p && *p != SEP)
        p++;
    while (b < eb && (*b = *p++) != 0)
        b++;
    *b = 0;
    return patbuf;
}

// Compiles one pattern (after brace expansion), walks it, and applies
// GLOB_NOCHECK / GLOB_NOMAGIC and the sort.
int glob0(const Char *pattern, glob_result *pglob)
{
    Char patbuf[BUF_CHARS];
    const Char *qpatnext = globtilde(pattern, patbuf, BUF_CHARS, pglob);
    const Char *const given = qpatnext == patbuf ? patbuf : pattern;
    const int oldflags = pglob->flags;
    const int oldpathc = pglob->pathc;
    size_t &limit = pglob->bytes;
    Char *bufnext = patbuf;
    Char c;

    while ((c = *qpatnext++) != 0) {
        switch (c) {
        case '[':
            c = *qpatnext;
            if (c == '!')
                ++qpatnext;
            if (*qpatnext == 0 || g_strchr(qpatnext + 1, ']') == NULL) {
                *bufnext++ = '[';
                if (c == '!')
                    --qpatnext;
                break;
            }
            *bufnext++ = M_SET;
            if (c == '!')
                *bufnext++ = M_NOT;
            c = *qpatnext++;
            do {
                *bufnext++ = low_byte(c);
                if (*qpatnext == '-' && (c = qpatnext[1]) != ']') {
                    *bufnext++ = M_RNG;
                    *bufnext++ = low_byte(c);
                    qpatnext += 2;
                }
            } while ((c = *qpatnext++) != ']');
            pglob->flags |= GLOB_MAGCHAR;
            *bufnext++ = M_END;
            break;
        case '?':
            pglob->flags |= GLOB_MAGCHAR;
            *bufnext++ = M_ONE;
            break;
        case '*':
            pglob->flags |= GLOB_MAGCHAR;
            // a run of stars is one star
            if (bufnext == patbuf || bufnext[-1] != M_ALL)
                *bufnext++ = M_ALL;
            break;
        default:
            *bufnext++ = low_byte(c);
            break;
        }
    }
    *bufnext = 0;

    int err = glob1(patbuf, pglob, &limit);
    if (err) {
        pglob->flags = oldflags;
        return err;
    }

    if (pglob->pathc == oldpathc) {
        if ((pglob->flags & GLOB_NOCHECK) ||
            ((pglob->flags & GLOB_NOMAGIC) && !(pglob->flags & GLOB_MAGCHAR))) {
            pglob->flags = oldflags;
            return globextend(given, pglob, &limit);
        }
    } else if (!(pglob->flags & GLOB_NOSORT)) {
        qsort(pglob->pathv + pglob->offs + oldpathc, (size_t)(pglob->pathc - oldpathc), sizeof(char *),
              (pglob->flags & (GLOB_NOCASE | GLOB_ALPHASORT)) ? ci_compare : compare);
    }
    pglob->flags = oldflags;
    return 0;
}

int globexp1(const Char *pattern, glob_result *pglob);

// glob0 for one pattern that brace expansion produced, within the bound.
int glob0_expanded(const Char *pattern, glob_result *pglob)
{
    if (++pglob->expanded > BRACE_EXPANSIONS_MAX) {
        errno = 0;
        return GLOB_NOSPACE;
    }
    return glob0(pattern, pglob);
}

// Expands the brace group that opens at ptr, one alternative after the
// other, each completed with the text before and after the group.
int globexp2(const Char *ptr, const Char *pattern, glob_result *pglob)
{
    Char patbuf[BUF_CHARS];
    Char *lm = patbuf;
    for (const Char *pm = pattern; pm < ptr; pm++)
        *lm++ = *pm;
    *lm = 0;

    // the closing brace: nested groups counted, [...] skipped
    const Char *pe;
    int depth = 0;
    for (pe = ++ptr; *pe; pe++) {
        if (*pe == '[') {
            const Char *pm = pe++;
            while (*pe != ']' && *pe != 0)
                pe++;
            if (*pe == 0)
                pe = pm;
        } else if (*pe == '{') {
            depth++;
        } else if (*pe == '}') {
            if (depth == 0)
                break;
            depth--;
        }
    }
    // An unbalanced group is no group: the whole pattern is globbed as it
    // stands, the brace an ordinary character.
    if (depth != 0 || *pe == 0)
        return glob0_expanded(pattern, pglob);

    // The tail after the group, with its length.
    const Char *tail = pe + 1;
    size_t tail_len = 0;
    while (tail[tail_len])
        tail_len++;

    int rv = 0;
    const Char *pl = ptr;
    depth = 0;
    for (const Char *pm = ptr; pm <= pe; pm++) {
        bool split = false;
        if (*pm == '[') {
            const Char *start = pm++;
            while (*pm != ']' && *pm != 0)
                pm++;
            if (*pm == 0)
                pm = start;
        } else if (*pm == '{') {
            depth++;
        } else if (*pm == '}') {
            if (depth)
                depth--;
            else
                split = true;
        } else if (*pm == ',' && depth == 0) {
            split = true;
        }
        if (!split)
            continue;
        // prefix + alternative + tail; never longer than the pattern
        Char *b = lm;
        for (const Char *s = pl; s < pm; s++)
            *b++ = *s;
        memcpy(b, tail, (tail_len + 1) * sizeof(Char));
        const int r = globexp1(patbuf, pglob);
        // No room (memory, GLOB_LIMIT or the bound on expansions): the
        // later alternatives could not be kept either.
        if (r == GLOB_NOSPACE)
            return r;
        if (r != 0 && rv == 0)
            rv = r;
        pl = pm + 1;
    }
    // The first failure of an alternative is the result; after any other
    // failure the later alternatives are expanded all the same.
    return rv;
}

int globexp1(const Char *pattern, glob_result *pglob)
{
    // "{}" alone is no group
    if (pattern[0] == '{' && pattern[1] == '}' && pattern[2] == 0)
        return glob0(pattern, pglob);
    const Char *ptr = g_strchr(pattern, '{');
    if (ptr != NULL)
        return globexp2(ptr, pattern, pglob);
    return glob0_expanded(pattern, pglob);
}

} // namespace

extern "C" int bsd_glob(const char *pattern, int flags, int (*errfunc)(const char *, int), glob_result *pglob)
{
    const unsigned char *patnext = (const unsigned char *)pattern;
    pglob->pathc = 0;
    pglob->matchc = 0;
    pglob->offs = 0;
    pglob->pathv = NULL;
    pglob->expanded = 0;
    pglob->bytes = 0;
    pglob->flags = flags & ~GLOB_MAGCHAR;
    pglob->errfunc = errfunc;

    Char patbuf[BUF_CHARS];
    Char *bufnext = patbuf;
    Char *const bufend = patbuf + BUF_CHARS - 1;
    Char c;
    if (flags & GLOB_QUOTE) {
        while (bufnext < bufend && (c = *patnext++) != 0) {
            if (c == '\\') {
                if ((c = *patnext++) == 0) {
                    c = '\\';
                    --patnext;
                }
                *bufnext++ = (Char)(c | M_PROTECT);
            } else {
                *bufnext++ = c;
            }
        }
    } else {
        while (bufnext < bufend && (c = *patnext++) != 0)
            *bufnext++ = c;
    }
    *bufnext = 0;

    if (flags & GLOB_BRACE)
        return globexp1(patbuf, pglob);
    return glob0(patbuf, pglob);
}

extern "C" void bsd_globfree(glob_result *pglob)
{
    if (pglob->pathv == NULL)
        return;
    char **pp = pglob->pathv + pglob->offs;
    for (int i = pglob->pathc; i--; ++pp) {
        if (*pp)
            Safefree(*pp);
    }
    Safefree(pglob->pathv);
    pglob->pathv = NULL;
}
