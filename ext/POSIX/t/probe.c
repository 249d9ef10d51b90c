/* Prints the values this machine's headers give a sample of POSIX's
 * names, one "KIND NAME VALUE" line each (KIND i integer, u unsigned,
 * n number; VALUE "-" when the headers lack the name), for the
 * constants test to compare with the module. */
#define _GNU_SOURCE
#include <errno.h>
#include <float.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <netdb.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* #n yields the name as written, because # stops its argument from being macro-expanded, while (n)
   expands to the value: I(CHAR_BIT) prints "i CHAR_BIT 8". */
#define I(n) printf("i %s %ld\n", #n, (long)(n))
/* Through I, ULONG_MAX would come out as -1; the unsigned cast and %lu keep its full range. */
#define U(n) printf("u %s %lu\n", #n, (unsigned long)(n))
/* 17 significant digits let an IEEE double be read back exactly; whole numbers print without a
   point, so DBL_DIG gives 15. */
#define N(n) printf("n %s %.17g\n", #n, (double)(n))

int main(void)
{
    /* No name here is guarded by #ifdef, so one the headers lack stops the compile. */
    I(CHAR_BIT); I(CHAR_MAX); I(INT_MAX); I(INT_MIN); I(LONG_MAX); I(LONG_MIN); I(SSIZE_MAX);
    I(PATH_MAX); I(PIPE_BUF); I(MB_LEN_MAX); I(NGROUPS_MAX); I(RAND_MAX); I(SHRT_MIN);
    I(BUFSIZ); I(EOF); I(FILENAME_MAX); I(L_ctermid); I(L_tmpnam); I(TMP_MAX); I(CLOCKS_PER_SEC);
    I(EXIT_FAILURE); I(EAGAIN); I(EWOULDBLOCK); I(ENOENT); I(EINTR); I(ERESTART); I(EXDEV);
    I(EAI_NONAME); I(EAI_OVERFLOW); I(R_OK); I(W_OK); I(X_OK); I(LC_ALL); I(LC_CTYPE);
    I(LC_NUMERIC); I(LC_MESSAGES); I(MSG_PEEK); I(MSG_WAITALL); I(SIGINT); I(SIGKILL); I(SIGCHLD);
    I(SIGUSR2); I(SIG_BLOCK); I(SIG_SETMASK); I(WNOHANG); I(WUNTRACED); I(STDERR_FILENO);
    I(B0); I(B9600); I(B38400); I(CS8); I(ECHO); I(ICANON); I(NCCS); I(TCSANOW); I(TCSAFLUSH);
    /* The _PC_ and _SC_ values are the selectors passed to pathconf and sysconf, not the limits
       they look up. */
    I(VEOF); I(VMIN); I(VTIME); I(_PC_PATH_MAX); I(_PC_PIPE_BUF); I(_SC_ARG_MAX); I(_SC_CLK_TCK);
    I(_SC_OPEN_MAX); I(_SC_PAGESIZE); I(_POSIX_ARG_MAX); I(_POSIX_PATH_MAX); I(_POSIX_VERSION);
    I(_POSIX_VDISABLE); I(_POSIX_CHOWN_RESTRICTED); I(_POSIX_NO_TRUNC); I(NAME_MAX);
    N(DBL_DIG); N(DBL_MANT_DIG); N(DBL_MAX_EXP); N(DBL_MIN_10_EXP); N(FLT_DIG); N(FLT_RADIX);
    N(LDBL_DIG); N(LDBL_MANT_DIG); N(LDBL_MAX_EXP); N(LDBL_MIN_EXP);
    N(DBL_MAX); N(FLT_MAX); N(DBL_EPSILON); N(DBL_MIN); N(FLT_EPSILON); N(FLT_MIN); N(FLT_ROUNDS);
    U(SA_NOCLDSTOP); U(SA_NODEFER); U(SA_ONSTACK); U(SA_RESETHAND); U(SA_RESTART); U(SA_SIGINFO);
    U(UCHAR_MAX); U(UINT_MAX); U(ULONG_MAX); U(USHRT_MAX);
    /* Asked of the system at run time; I() would print the whole call as the name. */
    printf("i CLK_TCK %ld\n", sysconf(_SC_CLK_TCK));
    /* In glibc these two expand to function calls, so their values are known only at run time. */
    printf("i SIGRTMIN %d\ni SIGRTMAX %d\n", SIGRTMIN, SIGRTMAX);
    /* Fixed text, with "-" for the kind as well as the value. */
    printf("- EPROCLIM -\n- L_tmpname -\n- LDBL_MAX -\n- LDBL_EPSILON -\n");
    return 0;
}
