/* sdbm pages: the input is a directory file and a page file (the first
 * two bytes give the directory file's length, in 16-byte units), written
 * into a scratch folder of the process and walked whole by sdbm_walk:
 * every key fetched and tested, one pair stored and deleted. */
#include "sdbm.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char S_name[256];

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = getenv("TMPDIR");
    char dir[200];
    snprintf(dir, sizeof dir, "%s/tarq-fuzz-sdbm-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        exit(1);
    }
    snprintf(S_name, sizeof S_name, "%s/db", dir);
    return 0;
}

static bool S_write(const char *suffix, const uint8_t *data, size_t size)
{
    char path[300];
    snprintf(path, sizeof path, "%s%s", S_name, suffix);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = write(fd, data, size) == (ssize_t)size;
    close(fd);
    return ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > (1 << 20))
        return 0;
    size_t dirlen = ((size_t)data[0] | (size_t)data[1] << 8) * 16;
    data += 2;
    size -= 2;
    if (dirlen > size)
        dirlen = size;
    if (S_write(".dir", data, dirlen) && S_write(".pag", data + dirlen, size - dirlen))
        (void)sdbm_walk(S_name, 100000);
    return 0;
}
