// The glob engine: expands a file-name pattern into the matching path
// names (braces, a leading tilde, the wildcards * ? and [...]).
#ifndef TARQ_EXT_BSD_GLOB_H
#define TARQ_EXT_BSD_GLOB_H

#include <dirent.h>
#include <sys/stat.h>

struct glob_result {
    int pathc;   // strings in pathv after the offs empty slots
    int matchc;  // names found on disk
    int offs;    // empty slots at the start of pathv (always 0)
    int flags;   // the caller's flags
    char **pathv;
    size_t expanded;  // patterns brace expansion has produced in this call
    size_t bytes;     // bytes of the strings in pathv, for GLOB_LIMIT
    int (*errfunc)(const char *path, int err);
    // Replacements of the directory and status calls, used under
    // GLOB_ALTDIRFUNC where they are set.
    void (*gl_closedir)(void *dir);
    struct dirent *(*gl_readdir)(void *dir);
    void *(*gl_opendir)(const char *path);
    int (*gl_lstat)(const char *path, struct stat *st);
    int (*gl_stat)(const char *path, struct stat *st);
};

enum {
    GLOB_ERR = 0x0004,
    GLOB_MARK = 0x0008,
    GLOB_NOCHECK = 0x0010,
    GLOB_NOSORT = 0x0020,
    GLOB_ALTDIRFUNC = 0x0040,
    GLOB_BRACE = 0x0080,
    GLOB_MAGCHAR = 0x0100,
    GLOB_NOMAGIC = 0x0200,
    GLOB_QUOTE = 0x0400,
    GLOB_TILDE = 0x0800,
    GLOB_NOCASE = 0x1000,
    GLOB_ALPHASORT = 0x2000,
    GLOB_LIMIT = 0x4000,
};

enum {
    GLOB_NOSPACE = -1,
    GLOB_ABEND = -2,
};

extern "C" {
__attribute__((visibility("default"))) int bsd_glob(const char *pattern, int flags,
                                                    int (*errfunc)(const char *, int), glob_result *pglob);
__attribute__((visibility("default"))) void bsd_globfree(glob_result *pglob);
}

#endif
