/* Prints the values this machine's headers give a sample of Fcntl's
 * names, one "NAME VALUE" line each ("NAME -" when the headers lack it),
 * for the constants test to compare with the module. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define SHOW(n) printf("%s %ld\n", #n, (long)(n))
#define LACK(n) printf("%s -\n", #n)

int main(void)
{
    SHOW(FD_CLOEXEC); SHOW(F_DUPFD); SHOW(F_GETFD); SHOW(F_SETFD); SHOW(F_GETFL);
    SHOW(F_SETFL); SHOW(F_GETLK); SHOW(F_SETLK); SHOW(F_SETLKW); SHOW(F_GETOWN);
    SHOW(F_SETOWN); SHOW(F_RDLCK); SHOW(F_WRLCK); SHOW(F_UNLCK);
    SHOW(O_ACCMODE); SHOW(O_APPEND); SHOW(O_CREAT); SHOW(O_EXCL); SHOW(O_NOCTTY);
    SHOW(O_NOFOLLOW); SHOW(O_NONBLOCK); SHOW(O_NDELAY); SHOW(O_RDONLY); SHOW(O_RDWR);
    SHOW(O_WRONLY); SHOW(O_SYNC); SHOW(O_DSYNC); SHOW(O_TRUNC);
    SHOW(S_IFMT); SHOW(S_IFDIR); SHOW(S_IFREG); SHOW(S_IFLNK); SHOW(S_IFIFO);
    SHOW(S_IFSOCK); SHOW(S_IFCHR); SHOW(S_IFBLK); SHOW(S_IRWXU); SHOW(S_IRUSR);
    SHOW(S_IWGRP); SHOW(S_IXOTH); SHOW(S_ISUID); SHOW(S_ISGID); SHOW(S_ISVTX);
    SHOW(SEEK_SET); SHOW(SEEK_CUR); SHOW(SEEK_END);
    SHOW(LOCK_SH); SHOW(LOCK_EX); SHOW(LOCK_NB); SHOW(LOCK_UN);
#ifdef O_DIRECT
    SHOW(O_DIRECT);
#else
    LACK(O_DIRECT);
#endif
#ifdef O_ASYNC
    SHOW(O_ASYNC);
#else
    LACK(O_ASYNC);
#endif
#ifdef O_RAW
    SHOW(O_RAW);
#else
    LACK(O_RAW);
#endif
#ifdef F_COMPAT
    SHOW(F_COMPAT);
#else
    LACK(F_COMPAT);
#endif
    return 0;
}
