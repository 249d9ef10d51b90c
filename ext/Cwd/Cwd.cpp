// The compiled half of Cwd: fastcwd, getcwd and abs_path, with the
// module's own path canonicaliser (it does not use the system's
// realpath): "." and ".." removed, symbolic links followed.
#include "tarq/tarq.h"

#include <errno.h>
#include <string.h>
#include <sys/param.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// A path with its terminator fits in this many bytes (this system's limit).
constexpr size_t PATH_ROOM = MAXPATHLEN;
// Symbolic links followed in one resolution, at most.
constexpr int LINKS_MAX = 21;

// Appends n bytes to the string of length *len in buf (room PATH_ROOM);
// false when the result would not fit with its terminator.
bool append(char *buf, size_t *len, const char *s, size_t n)
{
    if (*len + n >= PATH_ROOM)
        return false;
    memcpy(buf + *len, s, n);
    *len += n;
    buf[*len] = '\0';
    return true;
}

// The canonical absolute form of path in resolved (PATH_ROOM bytes), or
// NULL with errno set (resolved then holds what was resolved so far).
char *bsd_realpath(const char *path, char *resolved)
{
    const int saved_errno = errno;
    char left[PATH_ROOM], next[PATH_ROOM], target[PATH_ROOM];
    size_t rlen, llen;
    int links = 0;

    if (path[0] == '/') {
        resolved[0] = '/';
        resolved[1] = '\0';
        rlen = 1;
        if (path[1] == '\0')
            return resolved;
        llen = strlen(path + 1);
        if (llen >= PATH_ROOM) {
            errno = ENAMETOOLONG;
            return NULL;
        }
        memcpy(left, path + 1, llen + 1);
    } else {
        if (!getcwd(resolved, PATH_ROOM)) {
            const int e = errno;
            resolved[0] = '.';
            resolved[1] = '\0';
            errno = e;
            return NULL;
        }
        rlen = strlen(resolved);
        llen = strlen(path);
        if (llen >= PATH_ROOM || rlen >= PATH_ROOM - 1) {
            errno = ENAMETOOLONG;
            return NULL;
        }
        memcpy(left, path, llen + 1);
    }

    while (llen != 0) {
        // The next component, taken off the front of what is left.
        const char *slash = strchr(left, '/');
        const size_t clen = slash ? (size_t)(slash - left) : llen;
        if (clen >= PATH_ROOM) {
            errno = ENAMETOOLONG;
            return NULL;
        }
        memcpy(next, left, clen);
        next[clen] = '\0';
        if (slash) {
            const size_t rest = llen - clen - 1;
            memmove(left, slash + 1, rest + 1);
            llen = rest;
        } else {
            left[0] = '\0';
            llen = 0;
        }
        if (resolved[rlen - 1] != '/') {
            if (!append(resolved, &rlen, "/", 1)) {
                errno = ENAMETOOLONG;
                return NULL;
            }
        }
        if (clen == 0 || strcmp(next, ".") == 0)
            continue;
        if (strcmp(next, "..") == 0) {
            // Back to the slash before the last component; "/" stays.
            if (rlen > 1) {
                resolved[rlen - 1] = '\0';
                char *q = strrchr(resolved, '/');
                q[1] = '\0';
                rlen = (size_t)(q + 1 - resolved);
            }
            continue;
        }

        if (!append(resolved, &rlen, next, clen)) {
            errno = ENAMETOOLONG;
            return NULL;
        }
        struct stat st;
        if (lstat(resolved, &st) < 0) {
            if (errno == ENOENT && llen == 0) {
                errno = saved_errno;
                return resolved;
            }
            return NULL;
        }
        if (S_ISLNK(st.st_mode)) {
            if (links++ >= LINKS_MAX) {
                errno = ELOOP;
                return NULL;
            }
            const ssize_t n = readlink(resolved, target, PATH_ROOM - 1);
            if (n < 0)
                return NULL;
            size_t tlen = (size_t)n;
            target[tlen] = '\0';
            if (target[0] == '/') {
                resolved[1] = '\0';
                rlen = 1;
            } else if (rlen > 1) {
                // The link's own component goes.
                resolved[rlen - 1] = '\0';
                char *q = strrchr(resolved, '/');
                q[1] = '\0';
                rlen = (size_t)(q + 1 - resolved);
            }
            if (llen != 0) {
                if (target[tlen - 1] != '/') {
                    if (tlen + 1 >= PATH_ROOM) {
                        errno = ENAMETOOLONG;
                        return NULL;
                    }
                    target[tlen++] = '/';
                    target[tlen] = '\0';
                }
                if (!append(target, &tlen, left, llen)) {
                    errno = ENAMETOOLONG;
                    return NULL;
                }
            }
            memcpy(left, target, tlen + 1);
            llen = tlen;
        }
    }

    if (rlen > 1 && resolved[rlen - 1] == '/')
        resolved[rlen - 1] = '\0';
    return resolved;
}

// Taint magic on a result under taint checks.
void taint_result(SV *sv)
{
    if (TQ_tainting)
        Tarq_sv_magic(sv, NULL, 't', NULL, 0);
}

SV *current_directory(void)
{
    SV *sv = Tarq_sv_newmortal();
    if (!Tarq_getcwd_sv(sv))
        return &TQ_sv_undef;
    taint_result(sv);
    return sv;
}

} // namespace

// Cwd::fastcwd(): the current directory, undef when it cannot be found.
static void XS_Cwd_fastcwd(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    Tarq_xs_return_one(mark, current_directory());
}

// Cwd::getcwd(...): the same; arguments are ignored.
static void XS_Cwd_getcwd(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    Tarq_xs_return_one(mark, current_directory());
}

// Cwd::abs_path([PATH]): the canonical absolute form of PATH (of "."
// without one), undef when it cannot be resolved.  Never dies of a path.
static void XS_Cwd_abs_path(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items > 1)
        Tarq_croak_xs_usage(cv, "pathsv=Nullsv");
    const char *path = ".";
    if (items == 1 && SvOK(mark[1]))
        path = SvPV_nolen(mark[1]);
    char buf[PATH_ROOM];
    SV *ret;
    if (bsd_realpath(path, buf)) {
        ret = Tarq_sv_2mortal(Tarq_newSVpv(buf, 0));
        taint_result(ret);
    } else {
        ret = &TQ_sv_undef;
    }
    Tarq_xs_return_one(mark, ret);
}

TQ_API void boot_Cwd(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("3.31", 4);
    Tarq_newXS("Cwd::fastcwd", XS_Cwd_fastcwd, "Cwd");
    Tarq_newXS("Cwd::getcwd", XS_Cwd_getcwd, "Cwd");
    Tarq_newXS("Cwd::abs_path", XS_Cwd_abs_path, "Cwd");
    Tarq_xs_boot_end(ax);
}
