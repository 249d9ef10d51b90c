/* The fast path of ./tarq: runs the interpreter of a build folder when
 * that build is up to date, without a shell walk of the source tree.
 *
 *   tarq-launch TOP [ARG...]
 *
 * The build (./tarq's slow path) leaves two files in TOP/build/: the stamp
 * .tarq-built, made just before the build started, and .tarq-sources, the
 * source files and folders that existed after it ended, one path (relative
 * to TOP) a line.  The build is up to date when the stamp, the list and an
 * executable TOP/build/bin/tarq exist and nothing listed is missing or
 * newer than the stamp (or as new).  That covers every change: an edited file is newer
 * itself, and adding, removing or renaming a file changes the time of the
 * folder that holds it, which is listed (a new folder changes its parent).
 *
 * Up to date: the interpreter is run in this process with the arguments.
 * Otherwise TOP/tarq is run by the shell with TQ_LAUNCH_STALE=1 in the
 * environment, which builds and then runs the interpreter.  One stat per listed path and no other
 * work: a few hundred system calls. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A time equal to the stamp's counts as newer: file times move in clock
 * ticks, so an edit made just after the stamp can carry its very time. */
static int not_older(const struct stat *st, const struct timespec *than)
{
    return st->st_mtim.tv_sec > than->tv_sec ||
           (st->st_mtim.tv_sec == than->tv_sec && st->st_mtim.tv_nsec >= than->tv_nsec);
}

/* The whole of the file at `path` under the folder `dir`, NUL-terminated,
 * or NULL. */
static char *slurp(int dir, const char *path)
{
    int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat st;
    char *buf = NULL;
    if (fstat(fd, &st) == 0 && st.st_size > 0 && (buf = malloc((size_t)st.st_size + 1))) {
        size_t got = 0;
        while (got < (size_t)st.st_size) {
            ssize_t n = read(fd, buf + got, (size_t)st.st_size - got);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        if (got != (size_t)st.st_size) {
            free(buf);
            buf = NULL;
        } else {
            buf[got] = '\0';
        }
    }
    close(fd);
    return buf;
}

static int up_to_date(int top)
{
    struct stat st;
    if (fstatat(top, "build/.tarq-built", &st, 0) != 0)
        return 0;
    const struct timespec built = st.st_mtim;
    if (faccessat(top, "build/bin/tarq", X_OK, 0) != 0)
        return 0;
    char *list = slurp(top, "build/.tarq-sources");
    if (!list)
        return 0;
    int ok = 1;
    for (char *p = list; ok && *p;) {
        char *nl = strchr(p, '\n');
        if (nl)
            *nl = '\0';
        if (*p && (fstatat(top, p, &st, AT_SYMLINK_NOFOLLOW) != 0 || not_older(&st, &built)))
            ok = 0;
        p = nl ? nl + 1 : p + strlen(p);
    }
    free(list);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: tarq-launch TOP [ARG...]\n", stderr);
        return 2;
    }
    const char *top = argv[1];
    const size_t tlen = strlen(top);
    char *path = malloc(tlen + sizeof "/build/bin/tarq");
    if (!path)
        return 1;
    int topfd = open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    /* argv[1] becomes the program's own name: the rest passes as it is */
    if (topfd >= 0 && up_to_date(topfd)) {
        memcpy(path, top, tlen);
        memcpy(path + tlen, "/build/bin/tarq", sizeof "/build/bin/tarq");
        argv[1] = path;
        execv(path, argv + 1);
        perror(path);
        return 127;
    }
    memcpy(path, top, tlen);
    memcpy(path + tlen, "/tarq", sizeof "/tarq");
    argv[0] = (char *)"sh";
    argv[1] = path;
    setenv("TQ_LAUNCH_STALE", "1", 1);
    execv("/bin/sh", argv);
    perror("/bin/sh");
    return 127;
}
