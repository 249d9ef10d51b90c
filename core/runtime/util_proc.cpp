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
#include "op.h"
#include "doio.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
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
    /* The interpreter's own handler takes the signal information along
     * (a language handler run at once gets it). */
    if (handler == Tarq_csighandler) {
        act.sa_sigaction = Tarq_csighandler_info;
        act.sa_flags |= SA_SIGINFO;
    }
    if (TQ_signals & TARQ_SIGNALS_UNSAFE_FLAG)
        act.sa_flags |= SA_RESTART;
    if (sig == SIGCHLD && handler == SIG_IGN)
        act.sa_flags |= SA_NOCLDWAIT;
    return sigaction(sig, &act, save);
}

/* The handler an action installs, the interpreter's own one-argument
 * name for its information-taking form. */
static Sighandler_t S_handler_of(const struct sigaction *act)
{
    if ((act->sa_flags & SA_SIGINFO) && act->sa_sigaction == Tarq_csighandler_info)
        return Tarq_csighandler;
    return act->sa_handler;
}

Sighandler_t Tarq_rsignal(int sig, Sighandler_t handler)
{
    struct sigaction oact;
    if (S_install(sig, handler, &oact) == -1)
        return SIG_ERR;
    return S_handler_of(&oact);
}

Sighandler_t Tarq_rsignal_state(int sig)
{
    struct sigaction oact;
    if (sigaction(sig, NULL, &oact) == -1)
        return SIG_ERR;
    return S_handler_of(&oact);
}

int Tarq_rsignal_save(int sig, Sighandler_t handler, struct sigaction *save)
{
    return S_install(sig, handler, save);
}

int Tarq_rsignal_restore(int sig, struct sigaction *save) { return sigaction(sig, save, NULL); }

/* -------------------------------------------------------------- pipes */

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
static TarqIO *S_popen(const char *cmd, const char *mode, int argc, SV **args);

TarqIO *Tarq_my_popen(const char *cmd, const char *mode) { return S_popen(cmd, mode, 0, NULL); }

/* The same for an argument list run without the shell (args[0] is the
 * program).  A failed fork gives NULL. */
TarqIO *Tarq_my_popen_list(const char *mode, int n, SV **args)
{
    if (n < 1)
        return NULL;
    return S_popen(NULL, mode, n, args);
}

static TarqIO *S_popen(const char *cmd, const char *mode, int argc, SV **args)
{
    int p[2], pp[2] = {-1, -1};
    const bool doexec = !cmd || strcmp(cmd, "-") != 0;
    const int this_end = *mode == 'w';
    const int that_end = !this_end;

    Tarq_TarqIO_flush(NULL);
    if (doexec && TQ_tainting) {
        Tarq_taint_env();
        Tarq_taint_proper("Insecure %s%s", "EXEC");
    }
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
            if (cmd)
                Tarq_do_exec3(cmd, pp[1], pp[1] >= 0);
            else
                Tarq_do_aexec5(NULL, args - 1, args + argc - 1, pp[1], pp[1] >= 0);
            _exit(1);
        }
        /* The child of "-|" or "|-": open returns 0 here. */
        TQ_forkprocess = 0;
        Tarq_set_pid_var();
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
    TQ_forkprocess = (I32)pid;

    if (pp[0] >= 0) {
        int errkid;
        const size_t got = Tarq_read_exec_errno(pp[0], &errkid);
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

/* ------------------------------------------- other runtime utilities */

/* Normalises a broken-down time in place without time zones: seconds
 * (except a leap second 60), minutes, hours, day of month and month are
 * brought into range, the day of year computed, and the weekday when the
 * record's is out of range.  The daylight flag is untouched.  Any field
 * may hold any int: the sums are made in IV, and a year beyond what
 * tm_year holds (with the 1900 added to it) is kept at its limit. */
void Tarq_mini_mktime(struct tm *ptm)
{
    const int DAYS_PER_YEAR = 365, DAYS_PER_QYEAR = 4 * DAYS_PER_YEAR + 1;
    const int DAYS_PER_CENT = 25 * DAYS_PER_QYEAR - 1, DAYS_PER_QCENT = 4 * DAYS_PER_CENT + 1;
    const int SECS_PER_HOUR = 3600, SECS_PER_DAY = 86400;
    const int YEAR_ADJUST = 4 * 153 / 5 + 1; /* 123: days from 1 March to the year's end */

    IV year = 1900 + (IV)ptm->tm_year;
    IV month = ptm->tm_mon;
    IV mday = ptm->tm_mday;
    IV jday = 0;
    if (ptm->tm_yday >= 0 && mday <= 0 && month <= 0) {
        /* Only the day of year says which day it is. */
        month = 0;
        mday = 0;
        jday = 1 + (IV)ptm->tm_yday;
    }
    /* Months beyond the year are years: the count of days before a
     * month, month * 153 / 5 counted from March, holds only within one. */
    year += month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        year--;
    }
    if (month >= 2) {
        month += 2;
    } else {
        month += 14;
        year--;
    }
    /* The days before a year counted from year 0 (negative before it). */
    const auto floor_div = [](IV n, IV d) { return n / d - (n % d < 0); };
    const auto days_before = [&](IV y) {
        return DAYS_PER_YEAR * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
    };
    IV yearday = days_before(year);
    yearday += month * 153 / 5 + mday + jday;

    IV secs;
    if ((unsigned)ptm->tm_sec <= 60) {
        secs = 0;
    } else {
        secs = ptm->tm_sec;
        ptm->tm_sec = 0;
    }
    secs += 60 * (IV)ptm->tm_min;
    secs += (IV)SECS_PER_HOUR * ptm->tm_hour;
    if (secs < 0) {
        if (secs - (secs / SECS_PER_DAY * SECS_PER_DAY) < 0) {
            yearday += secs / SECS_PER_DAY - 1;
            secs -= (IV)SECS_PER_DAY * (secs / SECS_PER_DAY - 1);
        } else {
            yearday += secs / SECS_PER_DAY;
            secs -= (IV)SECS_PER_DAY * (secs / SECS_PER_DAY);
        }
    } else if (secs >= SECS_PER_DAY) {
        yearday += secs / SECS_PER_DAY;
        secs %= SECS_PER_DAY;
    }
    ptm->tm_hour = (int)(secs / SECS_PER_HOUR);
    secs %= SECS_PER_HOUR;
    ptm->tm_min = (int)(secs / 60);
    secs %= 60;
    ptm->tm_sec += (int)secs;

    const IV jday2 = yearday;
    yearday -= YEAR_ADJUST;
    /* (whole 400-year cycles rounded down, so that a day before the
     * cycle that starts in year 0 is counted from the cycle before) */
    year = floor_div(yearday, DAYS_PER_QCENT) * 400;
    yearday -= floor_div(yearday, DAYS_PER_QCENT) * DAYS_PER_QCENT;
    const int odd_cent = (int)(yearday / DAYS_PER_CENT);
    year += odd_cent * 100;
    yearday %= DAYS_PER_CENT;
    year += (int)(yearday / DAYS_PER_QYEAR) * 4;
    yearday %= DAYS_PER_QYEAR;
    const int odd_year = (int)(yearday / DAYS_PER_YEAR);
    year += odd_year;
    yearday %= DAYS_PER_YEAR;
    if (!yearday && (odd_cent == 4 || odd_year == 4)) {
        month = 1;
        yearday = 29;
    } else {
        yearday += YEAR_ADJUST;
        month = (int)(yearday * 5 / 153);
        yearday -= month * 153 / 5;
        if (month > 13) {
            month -= 14;
            year++;
        } else {
            month -= 2;
        }
    }
    /* (strftime adds 1900 to tm_year in an int) */
    ptm->tm_year = (int)std::clamp<IV>(year - 1900, INT_MIN, INT_MAX - 1900);
    if (yearday) {
        ptm->tm_mday = (int)yearday;
        ptm->tm_mon = (int)month;
    } else {
        ptm->tm_mday = 31;
        ptm->tm_mon = (int)month - 1;
    }
    yearday = days_before(year - 1) + 14 * 153 / 5 + 1; /* 429 */
    ptm->tm_yday = (int)(jday2 - yearday);
    if ((unsigned)ptm->tm_wday > 6)
        ptm->tm_wday = (int)(jday2 + 6 - floor_div(jday2 + 6, 7) * 7);
}

void Tarq_init_tm(struct tm *ptm) { (void)ptm; }

/* Formats a time with strftime into a new buffer (the caller frees it),
 * growing it as needed; NULL when the text grows beyond 100 times the
 * format or comes out empty after the first attempt. */
char *Tarq_my_strftime(const char *fmt, int sec, int min, int hour, int mday, int mon, int year, int wday,
                       int yday, int isdst)
{
    struct tm mytm;
    memset(&mytm, 0, sizeof mytm);
    mytm.tm_sec = sec;
    mytm.tm_min = min;
    mytm.tm_hour = hour;
    mytm.tm_mday = mday;
    mytm.tm_mon = mon;
    mytm.tm_year = year;
    mytm.tm_wday = wday;
    mytm.tm_yday = yday;
    mytm.tm_isdst = isdst;
    Tarq_init_tm(&mytm);
    Tarq_mini_mktime(&mytm);
    // The fields carry no zone: the offset and the zone's name (%z, %Z)
    // are those of the current zone at that local time, and a daylight
    // flag left unknown (negative, which prints no %z) is the zone's too.
    struct tm zoned = mytm;
    const int saved_errno = errno;
    errno = 0;
    if (mktime(&zoned) != (time_t)-1 || errno == 0) {
        mytm.tm_gmtoff = zoned.tm_gmtoff;
        mytm.tm_zone = zoned.tm_zone;
        if (mytm.tm_isdst < 0)
            mytm.tm_isdst = zoned.tm_isdst;
    }
    errno = saved_errno;

    const size_t fmtlen = strlen(fmt);
    size_t buflen = 64;
    char *buf = (char *)Tarq_safesysmalloc(buflen);
    size_t len = strftime(buf, buflen, fmt, &mytm);
    if ((len > 0 && len < buflen) || (len == 0 && *fmt == '\0'))
        return buf;
    Tarq_safesysfree(buf);
    size_t bufsize = fmtlen + buflen;
    buf = (char *)Tarq_safesysmalloc(bufsize);
    for (;;) {
        len = strftime(buf, bufsize, fmt, &mytm);
        if (len > 0 && len < bufsize)
            return buf;
        if (bufsize > 100 * fmtlen) {
            Tarq_safesysfree(buf);
            return NULL;
        }
        bufsize *= 2;
        buf = (char *)Tarq_safesysrealloc(buf, bufsize);
    }
}

/* Sets sv to the current directory; false (and undef) on failure. */
bool Tarq_getcwd_sv(SV *sv)
{
    if (TQ_tainting)
        Tarq_sv_magic(sv, NULL, 't', NULL, 0);
    char buf[1024];
    if (getcwd(buf, sizeof buf - 1)) {
        Tarq_sv_setpv(sv, buf);
        return true;
    }
    Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
    return false;
}

/* The debugger's $DB::sub for a call of cv through *svp (svp may be
 * NULL): localised, then the sub's address under the "addresses" debugger
 * flag, else the sub's full name when the name still leads to this sub,
 * else a reference to it (anonymous subs, clones, END blocks, subs whose
 * glob holds another sub now).  Can die (magic on $DB::sub). */
void Tarq_get_db_sub(SV **svp, CV *cv)
{
    SV *const dbsv = GvSVn(TQ_DBsub);
    Tarq_save_item(dbsv);
    if (TQ_tarqdb & 0x40) {
        Tarq_sv_setiv(dbsv, PTR2IV(cv));
        return;
    }
    GV *gv = CvGV(cv);
    if (!svp) {
        if (gv)
            Tarq_gv_efullname4(dbsv, gv, NULL, true);
        else
            Tarq_sv_setsv_flags(dbsv, &TQ_sv_undef, 0);
        return;
    }
    bool by_name = false;
    if (gv && !(CvFLAGS(cv) & (CVf_ANON | CVf_CLONED)) && strcmp(GvNAME(gv), "END") != 0) {
        if (GvCV(gv) == cv) {
            by_name = true;
        } else if (*svp && SvTYPE(*svp) == SVt_PVGV && GvGP((GV *)*svp) && GvCV((GV *)*svp) == cv) {
            gv = (GV *)*svp;
            by_name = true;
        }
    }
    if (by_name) {
        Tarq_gv_efullname4(dbsv, gv, NULL, true);
    } else {
        SV *const ref = Tarq_sv_2mortal(Tarq_newRV((SV *)cv));
        Tarq_sv_setsv_flags(dbsv, ref, SV_GMAGIC);
    }
}

/* Bounded formatting that dies instead of truncating. */
int Tarq_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap)
{
    const int retval = vsnprintf(buffer, len, format, ap);
    if (retval < 0 || (len > 0 && (size_t)retval >= len))
        Tarq_croak("panic: my_vsnprintf buffer overflow");
    return retval;
}

int Tarq_my_snprintf(char *buffer, size_t len, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int retval = vsnprintf(buffer, len, format, ap);
    va_end(ap);
    if (retval < 0 || (len > 0 && (size_t)retval >= len))
        Tarq_croak("panic: my_snprintf buffer overflow");
    return retval;
}

/* The compiled pattern sv refers to (after get magic), else NULL. */
REGEXP *Tarq_get_re_arg(SV *sv)
{
    if (sv) {
        if (SvGMAGICAL(sv))
            Tarq_mg_get(sv);
        if (SvROK(sv))
            sv = SvRV(sv);
        if (SvTYPE(sv) == SVt_REGEXP)
            return (REGEXP *)sv;
    }
    return NULL;
}

int Tarq_my_dirfd(DIR *dir) { return dir ? dirfd(dir) : -1; }

int Tarq_my_socketpair(int family, int type, int protocol, int fd[2])
{
    return socketpair(family, type, protocol, fd);
}

pid_t Tarq_my_fork(void) { return fork(); }
void Tarq_atfork_lock(void) {}
void Tarq_atfork_unlock(void) {}

/* The op tables and the read-only message, for extensions. */
const char *const *Tarq_get_op_names(void) { return TQ_op_name; }
const char *const *Tarq_get_op_descs(void) { return TQ_op_desc; }
const U32 *Tarq_get_opargs(void) { return TQ_opargs; }
Tarq_ppaddr_t *Tarq_get_ppaddr(void) { return TQ_ppaddr; }
const char *Tarq_get_no_modify(void) { return TQ_no_modify; }

/* One interpreter per process: there is no context to hand around. */
void *Tarq_get_context(void) { return NULL; }
void Tarq_set_context(void *t) { (void)t; }

/* The hooks a threaded build would use; nothing to do here. */
void Tarq_sv_nosharing(SV *sv) { (void)sv; }
void Tarq_sv_nounlocking(SV *sv) { (void)sv; }
void (*TQ_sharehook)(SV *) = Tarq_sv_nosharing;
void (*TQ_lockhook)(SV *) = Tarq_sv_nosharing;
void (*TQ_unlockhook)(SV *) = Tarq_sv_nounlocking;

/* ------------------------------------------------- finding a script */

/* Whether the effective ids may read and execute the file (the least of
 * the system-interface permission check). */
static bool S_can_run(const char *path) { return faccessat(AT_FDCWD, path, R_OK | X_OK, AT_EACCESS) == 0; }

/* The path of a script: the name itself unless a PATH search was asked
 * for and the name has no "/".  With flags 1 a script not found dies.
 * Returns a new copy (the caller frees it), or NULL. */
char *Tarq_find_script(const char *scriptname, bool dosearch, const char *const *search_ext, I32 flags)
{
    (void)search_ext;
    const char *path = getenv("PATH");
    if (!dosearch || strchr(scriptname, '/') || !path)
        return Tarq_savepv(scriptname);

    char tmpbuf[1024];
    const size_t namelen = strlen(scriptname);
    const char *xfound = NULL;
    char *xfailed = NULL;
    bool seen_dot = false;
    const char *const bufend = path + strlen(path);
    const char *s = path;
    struct stat st;
    while (s < bufend) {
        STRLEN len;
        s = Tarq_delimcpy(tmpbuf, tmpbuf + sizeof tmpbuf, s, bufend, ':', &len);
        if (s < bufend)
            s++;
        if (len + 1 + namelen >= sizeof tmpbuf)
            continue;
        if (len) {
            if (len == 1 && tmpbuf[0] == '.')
                seen_dot = true;
            tmpbuf[len++] = '/';
        }
        memcpy(tmpbuf + len, scriptname, namelen + 1);
        if (stat(tmpbuf, &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (S_ISREG(st.st_mode) && S_can_run(tmpbuf)) {
            xfound = tmpbuf;
            break;
        }
        if (!xfailed)
            xfailed = Tarq_savepv(tmpbuf);
    }
    if (!xfound) {
        if (!seen_dot && !xfailed && (stat(scriptname, &st) != 0 || S_ISDIR(st.st_mode)))
            seen_dot = true;
        if (flags & 1) {
            if (xfailed) {
                /* The message is built first: the copy must not outlive
                 * the jump. */
                SV *msg = Tarq_sv_2mortal(Tarq_newSVpvf("Can't %s %s%s%s", "execute", xfailed, "", ""));
                Tarq_safesysfree(xfailed);
                Tarq_croak("%s", SvPVX(msg));
            }
            Tarq_croak("Can't %s %s%s%s", "find", scriptname, " on PATH", seen_dot ? "" : ", '.' not in PATH");
        }
        Tarq_safesysfree(xfailed);
        return NULL;
    }
    Tarq_safesysfree(xfailed);
    return Tarq_savepv(xfound);
}
