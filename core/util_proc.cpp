/* Process-level services: pipes to and from child processes and their
 * status, waiting for children, signal actions, the environment, flushing
 * every handle, the random and hash seeds and the Unicode option letters.
 *
 * A pipe child is known only through the element of TQ_fdpid at the
 * parent's descriptor, from Tarq_my_popen until Tarq_my_pclose.  The child
 * reports a failed exec through a second, close-on-exec pipe: four bytes
 * of errno, or nothing when the exec succeeded.
 *
 * Environment entries are stored with setenv and removed with unsetenv:
 * the C library owns the copies, so storing a variable again does not
 * leak the previous "NAME=value" block. */
#include "tarq/tarq.h"
#include "pending.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

/* ------------------------------------------------------ signal actions */

/* Installs handler for sig with an empty mask (restartable system calls
 * under unsafe signals; no zombies for an ignored SIGCHLD); the previous
 * action goes to *save when given.  Returns the sigaction result. */
static int S_install(int sig, Sighandler_t handler, struct sigaction *save)
{
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    if (TQ_signals & TARQ_SIGNALS_UNSAFE_FLAG)
        act.sa_flags |= SA_RESTART;
    if (sig == SIGCHLD && handler == SIG_IGN)
        act.sa_flags |= SA_NOCLDWAIT;
    return sigaction(sig, &act, save);
}

Sighandler_t Tarq_rsignal(int sig, Sighandler_t handler)
{
    struct sigaction oact;
    if (S_install(sig, handler, &oact) == -1)
        return SIG_ERR;
    return oact.sa_handler;
}

Sighandler_t Tarq_rsignal_state(int sig)
{
    struct sigaction oact;
    if (sigaction(sig, NULL, &oact) == -1)
        return SIG_ERR;
    return oact.sa_handler;
}

int Tarq_rsignal_save(int sig, Sighandler_t handler, struct sigaction *save)
{
    return S_install(sig, handler, save);
}

int Tarq_rsignal_restore(int sig, struct sigaction *save) { return sigaction(sig, save, NULL); }

/* -------------------------------------------------------------- pipes */

/* The least of running a command in a child: the command goes to the
 * shell.  On failure the child's errno goes down fd (when >= 0). */
static void S_exec_command(const char *cmd, int fd)
{
    execl("/bin/sh", "sh", "-c", cmd, (char *)NULL);
    if (fd >= 0) {
        int e = errno;
        ssize_t w = write(fd, &e, sizeof e);
        (void)w;
    }
}

/* Waits for pid; an interrupted wait dispatches pending signals and
 * reports EINTR.  pid 0 returns -1 at once.  Can die (a handler may). */
I32 Tarq_wait4pid(pid_t pid, int *statusp, int flags)
{
    if (!pid)
        return -1;
    I32 result = (I32)waitpid(pid, statusp, flags);
    if (result < 0 && errno == EINTR) {
        if (TQ_sig_pending)
            Tarq_despatch_signals();
        errno = EINTR;
    }
    return result;
}

void Tarq_pidgone(pid_t pid, int status)
{
    (void)pid;
    (void)status;
}

/* Runs cmd in a child with a pipe to its standard input (mode "w") or
 * from its standard output; returns the parent's handle, or NULL (errno
 * from the child when its exec failed).  Can die on a short errno record
 * and, for the command "-", on a failed fork. */
TarqIO *Tarq_my_popen(const char *cmd, const char *mode)
{
    int p[2], pp[2] = {-1, -1};
    const bool doexec = strcmp(cmd, "-") != 0;
    const int this_end = *mode == 'w';
    const int that_end = !this_end;

    Tarq_TarqIO_flush(NULL);
    if (doexec && TQ_tainting)
        Tarq_taint_proper("Insecure %s%s", "EXEC");
    if (pipe(p) < 0)
        return NULL;
    if (doexec && pipe(pp) < 0)
        pp[0] = pp[1] = -1;

    pid_t pid;
    while ((pid = fork()) < 0) {
        if (errno != EAGAIN) {
            int e = errno;
            close(p[0]);
            close(p[1]);
            if (pp[0] >= 0) {
                close(pp[0]);
                close(pp[1]);
            }
            if (!doexec)
                Tarq_croak("Can't fork: %s", strerror(e));
            errno = e;
            return NULL;
        }
        Tarq_ck_warner(packWARN(WARN_PIPE), "Can't fork, trying again in 5 seconds");
        sleep(5);
    }
    if (pid == 0) {
        if (pp[0] >= 0) {
            close(pp[0]);
            fcntl(pp[1], F_SETFD, FD_CLOEXEC);
        }
        const int target = this_end ? 0 : 1;
        if (p[that_end] != target) {
            dup2(p[that_end], target);
            close(p[that_end]);
        }
        close(p[this_end]);
        if (doexec) {
            S_exec_command(cmd, pp[1]);
            _exit(1);
        }
        return NULL;
    }

    if (pp[1] >= 0)
        close(pp[1]);
    int fd = p[this_end];
    if (p[that_end] < p[this_end]) {
        dup2(p[this_end], p[that_end]);
        close(p[this_end]);
        fd = p[that_end];
    } else {
        close(p[that_end]);
    }
    SV *pidsv = *Tarq_av_fetch(TQ_fdpid, fd, true);
    Tarq_sv_setiv(pidsv, (IV)pid);

    if (pp[0] >= 0) {
        int errkid;
        size_t got = 0;
        while (got < sizeof errkid) {
            ssize_t n = read(pp[0], (char *)&errkid + got, sizeof errkid - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        close(pp[0]);
        if (got) {
            int status;
            close(fd);
            Tarq_sv_setsv_flags(pidsv, &TQ_sv_undef, 0);
            if (got != sizeof errkid)
                Tarq_croak("panic: kid popen errno read");
            while (Tarq_wait4pid(pid, &status, 0) < 0 && errno == EINTR)
                ;
            errno = errkid;
            return NULL;
        }
    }
    return TarqIO_fdopen(fd, mode);
}

/* Closes a pipe handle and waits for its child; returns the child's wait
 * status (errno 0 when it is non-zero), or -1 when the close failed. */
I32 Tarq_my_pclose(TarqIO *ptr)
{
    const int fd = Tarq_TarqIO_fileno(ptr);
    pid_t pid = -1;
    if (fd >= 0 && TQ_fdpid) {
        SV **svp = Tarq_av_fetch(TQ_fdpid, fd, true);
        if (svp && *svp) {
            if (SvIOK(*svp))
                pid = (pid_t)SvIVX(*svp);
            Tarq_sv_setsv_flags(*svp, &TQ_sv_undef, 0);
        }
    }
    const bool close_failed = Tarq_TarqIO_close(ptr) == -1;
    const int saved_errno = errno;

    struct sigaction hstat, istat, qstat;
    Tarq_rsignal_save(SIGHUP, SIG_IGN, &hstat);
    Tarq_rsignal_save(SIGINT, SIG_IGN, &istat);
    Tarq_rsignal_save(SIGQUIT, SIG_IGN, &qstat);
    int status = 0;
    I32 pid2;
    do {
        pid2 = Tarq_wait4pid(pid, &status, 0);
    } while (pid2 == -1 && errno == EINTR);
    Tarq_rsignal_restore(SIGHUP, &hstat);
    Tarq_rsignal_restore(SIGINT, &istat);
    Tarq_rsignal_restore(SIGQUIT, &qstat);

    if (close_failed) {
        errno = saved_errno;
        return -1;
    }
    if (pid2 < 0)
        return pid2;
    if (status == 0)
        return 0;
    errno = 0;
    return status;
}

/* -------------------------------------------------------- environment */

/* Sets (or with a NULL value removes) an environment variable.  The C
 * library keeps its own copy, so nothing is left behind when the same
 * variable is set again. */
void Tarq_my_setenv(const char *nam, const char *val)
{
    if (!val) {
        unsetenv(nam);
        return;
    }
    if (setenv(nam, val, 1) != 0 && errno == ENOMEM)
        Tarq_croak_nomem(false);
}

/* Removes every variable from the process environment.  An entry that
 * unsetenv cannot remove by its name (an empty name, or one that does not
 * change the vector) would stop the loop from advancing, so the vector is
 * cut off after the names have been tried. */
void Tarq_my_clearenv(void)
{
    size_t bsiz = 80;
    char *buf = (char *)Tarq_safesysmalloc(bsiz);
    while (environ && environ[0]) {
        char *const first = environ[0];
        const char *e = strchr(first, '=');
        const size_t l = e ? (size_t)(e - first) : strlen(first);
        if (bsiz < l + 1) {
            Tarq_safesysfree(buf);
            bsiz = l + 1;
            buf = (char *)Tarq_safesysmalloc(bsiz);
        }
        memcpy(buf, first, l);
        buf[l] = '\0';
        if (l == 0 || unsetenv(buf) != 0 || (environ && environ[0] == first)) {
            /* This entry cannot be removed by name: drop what is left. */
            clearenv();
            break;
        }
    }
    Tarq_safesysfree(buf);
}

const char *Tarq_getenv_len(const char *env_elem, unsigned long *len)
{
    const char *env_trans = getenv(env_elem);
    if (env_trans)
        *len = strlen(env_trans);
    return env_trans;
}

I32 Tarq_my_fflush_all(void) { return Tarq_TarqIO_flush(NULL); }

/* -------------------------------------------------------------- seeds */

/* A 32-bit random seed: from /dev/urandom, else mixed from the time, the
 * process id and two addresses. */
U32 Tarq_seed(void)
{
    U32 u = 0;
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd >= 0) {
        if (read(fd, &u, sizeof u) != (ssize_t)sizeof u)
            u = 0;
        close(fd);
        if (u)
            return u;
    }
    struct timeval when;
    gettimeofday(&when, NULL);
    u = (U32)1000003 * (U32)when.tv_sec + (U32)3 * (U32)when.tv_usec;
    u += (U32)269 * (U32)getpid();
    u += (U32)26107 * (U32)PTR2UV(&when);
    u += (U32)73819 * (U32)PTR2UV(TQ_stack_sp);
    return u;
}

/* The seed of rehashed hashes: TARQ_HASH_SEED when it holds a number,
 * else a random non-zero one.  Dies when two draws give 0. */
UV Tarq_get_hash_seed(void)
{
    UV myseed = 0;
    const char *s = getenv("TARQ_HASH_SEED");
    if (s)
        while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f')
            s++;
    if (s && *s >= '0' && *s <= '9') {
        myseed = (UV)(U32)strtoul(s, NULL, 10);
    } else {
        srand48((long)Tarq_seed());
        myseed = (UV)(U32)(drand48() * (double)U32_MAX);
        if (myseed == 0) {
            myseed = (UV)(U32)(drand48() * (double)U32_MAX);
            if (myseed == 0)
                Tarq_croak("Your random numbers are not that random");
        }
    }
    TQ_rehash_seed_set = true;
    return myseed;
}

U32 TQ_unicode;
bool TQ_utf8locale;

/* The bits of a -C / TARQ_UNICODE option text; *popt is left at the end
 * of what was read.  Dies on an unknown letter or value. */
U32 Tarq_parse_unicode_opts(const char **popt)
{
    const char *p = *popt;
    U32 opt = 0;
    if (!*p) {
        opt = 0x5F;
    } else if (*p >= '0' && *p <= '9') {
        opt = (U32)atoi(p);
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p && *p != '\n' && *p != '\r')
            Tarq_croak("Unknown Unicode option letter '%c'", *p);
    } else {
        for (; *p; p++) {
            switch (*p) {
            case 'I': opt |= 1; break;
            case 'O': opt |= 2; break;
            case 'E': opt |= 4; break;
            case 'S': opt |= 7; break;
            case 'i': opt |= 8; break;
            case 'o': opt |= 0x10; break;
            case 'D': opt |= 0x18; break;
            case 'A': opt |= 0x20; break;
            case 'L': opt |= 0x40; break;
            case 'a': opt |= 0x100; break;
            case '\n':
            case '\r': break;
            default: Tarq_croak("Unknown Unicode option letter '%c'", *p);
            }
        }
    }
    if (opt & ~(U32)0x1FF)
        Tarq_croak("Unknown Unicode option value %lu", (unsigned long)(opt & ~(U32)0x1FF));
    *popt = p;
    return opt;
}
