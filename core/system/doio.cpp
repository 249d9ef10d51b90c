/* Services of the I/O operators: writing one value to a stream, and the
 * warning about a handle that is closed, unopened or open the wrong way.
 *
 * Tarq_do_print is the one writer behind print, say, printf and formats.
 * A plain integer is formatted straight onto the stream; anything else is
 * written as its string, converted between bytes and UTF-8 to match the
 * stream: a UTF-8 stream takes characters, any other stream bytes. */
#include "tarq/tarq.h"
#include "doio.h"
#include "op.h"
#include "pending.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

/* Hint bit of `use bytes`: strings are handled as bytes. */
constexpr U32 S_HINT_BYTES = 0x8;

/* See doio.h.  The temporary copy of a converted string is freed before
 * returning; nothing between its allocation and its release can die. */
bool Tarq_do_print(SV *sv, TarqIO *fp)
{
    if (!sv)
        return true;
    if (SvTYPE(sv) == SVt_IV && SvIOK(sv)) {
        if (SvIsUV(sv))
            TarqIO_printf(fp, "%lu", (unsigned long)SvUVX(sv));
        else
            TarqIO_printf(fp, "%ld", (long)SvIVX(sv));
        return !Tarq_TarqIO_error(fp);
    }

    STRLEN len;
    const char *s = SvPV_const(sv, len);
    U8 *copy = NULL;
    if (TarqIO_isutf8(fp)) {
        if (!SvUTF8(sv)) {
            copy = Tarq_bytes_to_utf8((const U8 *)s, &len);
            s = (const char *)copy;
        }
    } else if (SvUTF8(sv) && !(TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES))) {
        bool still_utf8 = true;
        U8 *bytes = Tarq_bytes_from_utf8((const U8 *)s, &len, &still_utf8);
        if (still_utf8) {
            /* A character above 255 has no byte form: the UTF-8 bytes go
             * out unchanged. */
            Tarq_ck_warner_d(packWARN(WARN_UTF8), "Wide character in print");
        } else {
            copy = bytes;
            s = (const char *)bytes;
        }
    }

    bool ok = true;
    if (!len || TarqIO_write_at_once(fp, s, len)) {
    } else if (copy || !(SvPOKp(sv) && SvPVX_const(sv) == s)) {
        /* (a string of the print's own or a temporary's) */
        if (Tarq_TarqIO_write(fp, s, len) == 0)
            ok = false;
    } else {
        /* The layers flush on the way, and may run the handlers of a
         * signal that interrupts a write: a handler may free or change the
         * string being printed.  So it goes a piece at a time through a
         * buffer of the print's own, each piece only while the value still
         * holds the string printed (else the print fails). */
        (void)Tarq_sv_2mortal(SvREFCNT_inc_simple_NN(sv));
        char piece[8192];
        STRLEN done = 0;
        while (done < len) {
            if (done && !(SvPOKp(sv) && SvPVX_const(sv) == s && SvCUR(sv) >= len)) {
                errno = EINTR;
                ok = false;
                break;
            }
            const STRLEN n = len - done < sizeof piece ? len - done : sizeof piece;
            memcpy(piece, s + done, n);
            const SSize_t put = Tarq_TarqIO_write(fp, piece, n);
            if (put <= 0)
                ok = false;
            if (put < (SSize_t)n)
                break;
            done += n;
        }
    }
    Safefree(copy);
    return ok && !Tarq_TarqIO_error(fp);
}

/* See doio.h.  Can die (a warning made fatal). */
void Tarq_report_evil_fh(const GV *gv, const IO *io, I32 op)
{
    const char *name = NULL;
    if (gv && isGV_with_GP(gv) && GvGP(gv)) {
        const GV *egv = GvEGV(gv) ? GvEGV(gv) : gv;
        name = GvNAME(egv);
    }

    if (op == TQ_EVIL_INPUT_ONLY || op == TQ_EVIL_OUTPUT_ONLY) {
        const char *dir = op == TQ_EVIL_INPUT_ONLY ? "in" : "out";
        if (name && *name)
            Tarq_warner(packWARN(WARN_IO), "Filehandle %s opened only for %sput", name, dir);
        else
            Tarq_warner(packWARN(WARN_IO), "Filehandle opened only for %sput", dir);
        return;
    }

    const bool closed = gv && io && IoTYPE(io) == ' ';
    const U32 category = closed ? WARN_CLOSED : WARN_UNOPENED;
    if (!ckWARN(category))
        return;
    const char *state = closed ? "closed" : "unopened";
    const char *func = op == OP_READLINE ? "readline"
                       : op == OP_LEAVEWRITE ? "write"
                       : op < 0 ? ""
                                : TQ_op_desc[op];
    const char *pars = op >= OP_FTRREAD && op <= OP_FTBINARY ? "" : "()";
    const char *type = (op >= OP_SEND && op <= OP_GETPEERNAME) || (io && IoTYPE(io) == 's') ? "socket" : "filehandle";
    const bool dirhandle = io && IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP);
    if (name && *name) {
        Tarq_warner(packWARN(category), "%s%s on %s %s %s", func, pars, state, type, name);
        if (dirhandle)
            Tarq_warner(packWARN(category), "\t(Are you trying to call %s%s on dirhandle %s?)\n", func, pars, name);
    } else {
        Tarq_warner(packWARN(category), "%s%s on %s %s", func, pars, state, type);
        if (dirhandle && gv)
            Tarq_warner(packWARN(category), "\t(Are you trying to call %s%s on dirhandle?)\n", func, pars);
    }
}

/* ================================================================ open */

struct stat TQ_statbuf;
I32 TQ_forkprocess;
GV *TQ_argvoutgv;
AV *TQ_argvout_stack;
int TQ_filemode;
int TQ_lastfd = -1;
char *TQ_oldname;
const char TQ_cshname[] = "//bin/csh";
const char TQ_sh_path[] = "/bin/sh";

/* The I/O value of a glob, or NULL when it is no glob or has none. */
static inline IO *S_gv_io_of(GV *gv)
{
    return gv && isGV_with_GP(gv) && GvGP(gv) ? GvIOp(gv) : NULL;
}

/* White space of open strings and commands: space, tab, newline, carriage
 * return and form feed (not vertical tab). */
static inline bool S_isspace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/* The name a warning gives the handle of gv: its effective glob's. */
static const char *S_handle_name(GV *gv)
{
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return "";
    GV *egv = GvEGV(gv) ? GvEGV(gv) : gv;
    return GvNAME_HEK(egv) ? GvNAME(egv) : "";
}

/* Closes the old streams of io as a reopen does (step one of opening): a
 * standard stream is kept and reported in *saved_*, anything else is
 * closed, with the unconditional warning when that fails. */
static void S_close_for_reopen(GV *gv, IO *io, TarqIO **saved_ifp, TarqIO **saved_ofp, char *saved_type,
                               int *saved_fd)
{
    *saved_ifp = *saved_ofp = NULL;
    *saved_type = ' ';
    *saved_fd = -1;
    if (!IoIFP(io))
        return;
    const int fd = Tarq_TarqIO_fileno(IoIFP(io));
    if (IoTYPE(io) == '-') {
        /* An alias of a standard stream: nothing of ours to close. */
    } else if (fd >= 0 && fd <= TQ_maxsysfd) {
        *saved_ifp = IoIFP(io);
        *saved_ofp = IoOFP(io);
        *saved_type = IoTYPE(io);
        *saved_fd = fd;
    } else {
        int result;
        if (IoTYPE(io) == '|') {
            result = Tarq_my_pclose(IoIFP(io));
        } else if (IoOFP(io) && IoOFP(io) != IoIFP(io)) {
            result = Tarq_TarqIO_close(IoOFP(io));
            Tarq_TarqIO_close(IoIFP(io));
        } else {
            result = Tarq_TarqIO_close(IoIFP(io));
        }
        if (result == -1 && fd > TQ_maxsysfd) {
            IO *eio = TQ_stderrgv && isGV_with_GP(TQ_stderrgv) && GvGP(TQ_stderrgv) ? GvIOp(TQ_stderrgv) : NULL;
            TarqIO *err = eio && IoOFP(eio) ? IoOFP(eio) : Tarq_TarqIO_stderr();
            TarqIO_printf(err, "Warning: unable to close filehandle %s properly.\n", S_handle_name(gv));
        }
    }
    IoIFP(io) = IoOFP(io) = NULL;
}

/* The mode letters 'b' or 't' for the open op's default layer flags of
 * one direction (raw wins over crlf); none for any other caller. */
static void S_layer_letter(char *mode, size_t *at, bool input)
{
    if (!TQ_op || TQ_op->type != OP_OPEN)
        return;
    const U8 raw = input ? OPpOPEN_IN_RAW : OPpOPEN_OUT_RAW;
    const U8 crlf = input ? OPpOPEN_IN_CRLF : OPpOPEN_OUT_CRLF;
    if (TQ_op->private_ & raw)
        mode[(*at)++] = 'b';
    else if (TQ_op->private_ & crlf)
        mode[(*at)++] = 't';
}

/* The command of a piped open: the name of the list form, else what
 * follows the pipe sign in the mode.  NULL (with the "Missing command"
 * warning, errno EPIPE) when a one-argument open names none.  Can die
 * under taint checks or a fatal warning. */
static const char *S_pipe_command(I32 num_svs, const char *name, const char *type)
{
    const char *const cmd = num_svs ? name : type;
    if (!*cmd && !num_svs) {
        Tarq_ck_warner(packWARN(WARN_PIPE), "Missing command in piped open");
        errno = EPIPE;
        return NULL;
    }
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "piped open");
    return cmd;
}

/* Whether the text at s names a standard stream: "-" followed by the end,
 * white space or a layer colon. */
static inline bool S_is_dash(const char *s)
{
    return s[0] == '-' && (!s[1] || S_isspace(s[1]) || s[1] == ':');
}

/* See doio.h.  The trimmed copy of the open string lives on the save
 * stack, so a die in the middle (an unknown mode, a taint check) frees
 * it.  Can die. */
bool Tarq_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm,
                   TarqIO *supplied_fp, SV **svp, I32 num_svs)
{
    IO *const io = GvIOn(gv);
    TarqIO *saved_ifp, *saved_ofp;
    char saved_type;
    int saved_fd;
    TarqIO *fp = NULL;
    int fd;
    int writing = 0;
    char mode[8];
    size_t mi = 0;
    bool reused_fd = false;
    const char *layers = NULL;
    char *name_buf = NULL;

    memset(mode, 0, sizeof mode);
    TQ_forkprocess = 1;
    S_close_for_reopen(gv, io, &saved_ifp, &saved_ofp, &saved_type, &saved_fd);

    if (as_raw) {
        if (num_svs)
            Tarq_croak("panic: sysopen with multiple args");
        if (TQ_tainting && (rawmode & (O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC)))
            Tarq_taint_proper("Insecure dependency in %s%s", "sysopen");
        mode[mi++] = '#';
        /* The platform's open flags go through unchanged: no flag is
         * added for large files (off_t is 64 bits here). */
        IoTYPE(io) = (char)TarqIO_intmode2str(rawmode, mode + 1, &writing);
        SV *namesv = Tarq_sv_2mortal(Tarq_newSVpvn(oname, (STRLEN)len));
        fp = TarqIO_openn(NULL, mode, -1, rawmode, rawperm, NULL, 1, &namesv);
        goto got_stream;
    }

    {
        name_buf = (char *)Tarq_safesysmalloc((size_t)len + 1);
        SAVEFREEPV(name_buf);
        memcpy(name_buf, oname, (size_t)len);
        name_buf[len] = '\0';
        char *type = name_buf;
        char *tend = name_buf + len;
        while (type < tend && S_isspace(*type))
            type++;
        while (tend > type && S_isspace(tend[-1]))
            *--tend = '\0';
        const char *name;
        if (num_svs) {
            name = SvOK(*svp) ? SvPV_nolen(*svp) : "";
            /* The name's own buffer may move when the value changes:
             * copy it. */
            name = SvPVX(Tarq_sv_2mortal(Tarq_newSVpv(name, 0)));
        } else {
            name = type;
        }
        IoTYPE(io) = *type;

        if (*type == '+' && tend - type >= 2 && (type[1] == '<' || type[1] == '>') &&
            (!num_svs || (tend - type > 1 && tend[-1] != '|'))) {
            if (TQ_tainting)
                Tarq_taint_proper("Insecure dependency in %s%s", "open");
            mode[1] = '+';
            writing = 1;
            type++;
        }

        if (*type == '|') {
            if (num_svs && (tend - type != 2 || type[1] != '-'))
                goto unknown;
            if (num_svs)
                type++;
            type++;
            while (S_isspace(*type))
                type++;
            const char *const cmd = S_pipe_command(num_svs, name, type);
            if (!cmd)
                goto say_false;
            if (!num_svs) {
                char *e = type + strlen(type);
                if (e > type && e[-1] == '|') {
                    *--e = '\0';
                    while (e > type && S_isspace(e[-1]))
                        *--e = '\0';
                    Tarq_ck_warner(packWARN(WARN_PIPE), "Can't open bidirectional pipe");
                }
            }
            mode[0] = 'w';
            mi = mode[1] ? 2 : 1;
            S_layer_letter(mode, &mi, false);
            writing = 1;
            if (num_svs > 1)
                fp = Tarq_my_popen_list(mode, (int)num_svs, svp);
            else
                fp = Tarq_my_popen(num_svs ? name : type, mode);
            if (num_svs && fp && *type && TarqIO_apply_layers(fp, mode, type) != 0)
                goto say_false;
            IoTYPE(io) = '|';
        } else if (*type == '>') {
            if (TQ_tainting)
                Tarq_taint_proper("Insecure dependency in %s%s", "open");
            type++;
            if (*type == '>') {
                IoTYPE(io) = 'a';
                mode[0] = 'a';
                type++;
            } else {
                mode[0] = 'w';
            }
            mi = mode[1] ? 2 : 1;
            S_layer_letter(mode, &mi, false);
            writing = 1;
            if (*type == '&')
                goto duplicity;
            while (S_isspace(*type))
                type++;
            if (S_is_dash(type)) {
                fp = Tarq_TarqIO_stdout();
                IoTYPE(io) = '-';
                if (num_svs > 1)
                    Tarq_croak("More than one argument to '>%c' open", '-');
                layers = type + 1;
            } else {
                if (!num_svs) {
                    SV *namesv = Tarq_sv_2mortal(Tarq_newSVpv(type, 0));
                    fp = TarqIO_openn(NULL, mode, -1, 0, 0, NULL, 1, &namesv);
                } else {
                    layers = type;
                    fp = TarqIO_openn(*type ? type : NULL, mode, -1, 0, 0, NULL, (int)num_svs, svp);
                }
            }
        } else if (*type == '<') {
            type++;
            while (S_isspace(*type))
                type++;
            mode[0] = 'r';
            mi = mode[1] ? 2 : 1;
            S_layer_letter(mode, &mi, true);
            if (*type == '&')
                goto duplicity;
            if (S_is_dash(type)) {
                fp = Tarq_TarqIO_stdin();
                IoTYPE(io) = '-';
                if (num_svs > 1)
                    Tarq_croak("More than one argument to '<%c' open", '-');
                layers = type + 1;
            } else if (!num_svs) {
                SV *namesv = Tarq_sv_2mortal(Tarq_newSVpv(type, 0));
                fp = TarqIO_openn(NULL, mode, -1, 0, 0, NULL, 1, &namesv);
            } else {
                layers = type;
                fp = TarqIO_openn(*type ? type : NULL, mode, -1, 0, 0, NULL, (int)num_svs, svp);
            }
        } else if ((num_svs && type[0] == '-' && type[1] == '|') ||
                   (!num_svs && tend - type > 1 && tend[-1] == '|')) {
            if (num_svs) {
                type += 2;
                while (S_isspace(*type))
                    type++;
            } else {
                *--tend = '\0';
                while (tend > type && S_isspace(tend[-1]))
                    *--tend = '\0';
                while (S_isspace(*type))
                    type++;
            }
            const char *const cmd = S_pipe_command(num_svs, name, type);
            if (!cmd)
                goto say_false;
            mode[0] = 'r';
            mi = mode[1] ? 2 : 1;
            S_layer_letter(mode, &mi, true);
            if (num_svs > 1)
                fp = Tarq_my_popen_list(mode, (int)num_svs, svp);
            else
                fp = Tarq_my_popen(cmd, mode);
            IoTYPE(io) = '|';
            if (num_svs && fp && *type && TarqIO_apply_layers(fp, mode, type) != 0)
                goto say_false;
        } else {
            if (num_svs)
                goto unknown;
            IoTYPE(io) = '<';
            mode[0] = 'r';
            mi = mode[1] ? 2 : 1;
            S_layer_letter(mode, &mi, true);
            if (S_is_dash(type) && !type[1]) {
                fp = Tarq_TarqIO_stdin();
                IoTYPE(io) = '-';
            } else {
                SV *namesv = Tarq_sv_2mortal(Tarq_newSVpv(type, 0));
                fp = TarqIO_openn(NULL, mode, -1, 0, 0, NULL, 1, &namesv);
            }
        }
        goto got_stream;

    duplicity:
        /* <&, >&, >>&, +<&: a duplicate of a handle or descriptor, or with
         * = the descriptor itself. */
        type++;
        {
            bool dodup = true;
            if (*type == '=') {
                dodup = false;
                type++;
            }
            if (!num_svs && !*type && supplied_fp) {
                fp = supplied_fp;
                goto got_stream;
            }
            if (num_svs > 1)
                Tarq_croak("More than one argument to '%c&' open", IoTYPE(io));
            while (S_isspace(*type))
                type++;
            int wanted_fd = -1;
            bool have_fd = false;
            if (num_svs && (SvIOK(*svp) || (SvPOK(*svp) && Tarq_looks_like_number(*svp)))) {
                wanted_fd = (int)SvIV(*svp);
                have_fd = true;
                num_svs = 0;
            } else if ((*type >= '0' && *type <= '9')) {
                wanted_fd = atoi(type);
                have_fd = true;
            } else {
                IO *thatio = NULL;
                if (num_svs && (SvROK(*svp) || isGV_with_GP(*svp) || SvTYPE(*svp) == SVt_PVIO)) {
                    thatio = Tarq_sv_2io(*svp);
                } else if (num_svs) {
                    GV *thatgv = Tarq_gv_fetchsv(*svp, 0, SVt_PVIO);
                    thatio = thatgv && isGV_with_GP(thatgv) && GvGP(thatgv) ? GvIOp(thatgv) : NULL;
                } else {
                    GV *thatgv = Tarq_gv_fetchpvn_flags(type, (STRLEN)strlen(type), 0, SVt_PVIO);
                    thatio = thatgv && GvGP(thatgv) ? GvIOp(thatgv) : NULL;
                }
                if (!thatio) {
                    errno = EINVAL;
                    goto say_false;
                }
                TarqIO *that_fp = IoIFP(thatio);
                if (that_fp) {
                    if (IoOFP(thatio) && IoOFP(thatio) != that_fp)
                        Tarq_TarqIO_flush(IoOFP(thatio));
                    if (that_fp == Tarq_TarqIO_stdout() || that_fp == Tarq_TarqIO_stderr())
                        IoTYPE(io) = '>';
                    else if (that_fp == Tarq_TarqIO_stdin())
                        IoTYPE(io) = '<';
                    else if (IoTYPE(thatio) == 's')
                        IoTYPE(io) = 's';
                    if (!dodup) {
                        wanted_fd = Tarq_TarqIO_fileno(that_fp);
                        have_fd = true;
                    } else {
                        fp = TarqIO_fdupopen(that_fp, NULL, TARQIO_DUP_DESCRIPTOR);
                        goto got_stream;
                    }
                } else {
                    errno = EBADF;
                    goto say_false;
                }
            }
            if (have_fd) {
                if (wanted_fd < 0) {
                    errno = EBADF;
                    goto say_false;
                }
                int use_fd = wanted_fd;
                if (dodup) {
                    use_fd = dup(wanted_fd);
                    if (use_fd < 0)
                        goto say_false;
                } else {
                    reused_fd = true;
                }
                fp = TarqIO_openn(num_svs ? type : NULL, mode, use_fd, 0, 0, NULL, (int)num_svs, svp);
                if (!fp && dodup)
                    close(use_fd);
            }
        }
        goto got_stream;

    unknown:
        fp = NULL;
        layers = NULL;
        Tarq_croak("Unknown open() mode '%.*s'", (int)len, oname);
    }

got_stream:
    if (!fp) {
        if (layers && *layers && *layers != ':' && !((*layers | 0x20) >= 'a' && (*layers | 0x20) <= 'z') && *layers != '_')
            Tarq_croak("Unknown open() mode '%.*s'", (int)len, oname);
        if (IoTYPE(io) == '<' && ckWARN(WARN_NEWLINE) && memchr(oname, '\n', (size_t)len))
            Tarq_warner(packWARN(WARN_NEWLINE), "Unsuccessful %s on filename containing newline", "open");
        goto say_false;
    }

    if (ckWARN(WARN_IO)) {
        if (IoTYPE(io) == '<' && (fp == Tarq_TarqIO_stdout() || fp == Tarq_TarqIO_stderr()))
            Tarq_warner(packWARN(WARN_IO), "Filehandle STD%s reopened as %s only for input",
                        fp == Tarq_TarqIO_stdout() ? "OUT" : "ERR", S_handle_name(gv));
        else if (IoTYPE(io) == '>' && fp == Tarq_TarqIO_stdin())
            Tarq_warner(packWARN(WARN_IO), "Filehandle STDIN reopened as %s only for output", S_handle_name(gv));
    }

    fd = Tarq_TarqIO_fileno(fp);
    memset(&TQ_statbuf, 0, sizeof TQ_statbuf);
    if (IoTYPE(io) && IoTYPE(io) != '|' && IoTYPE(io) != '-' && fd >= 0) {
        if (fstat(fd, &TQ_statbuf) < 0) {
            Tarq_TarqIO_close(fp);
            goto say_false;
        }
        if (S_ISSOCK(TQ_statbuf.st_mode)) {
            IoTYPE(io) = 's';
        } else if (!(TQ_statbuf.st_mode & S_IFMT) && IoTYPE(io) != '>' && IoTYPE(io) != '<') {
            char buf[256];
            socklen_t buflen = sizeof buf;
            if (getsockname(fd, (struct sockaddr *)buf, &buflen) >= 0 || errno != ENOTSOCK)
                IoTYPE(io) = 's';
        }
    }

    if (saved_ifp) {
        /* The new file goes onto the standard descriptor: the stream
         * object stays, and so does the descriptor children inherit. */
        if (saved_ofp) {
            Tarq_TarqIO_flush(saved_ofp);
            if (saved_ofp != saved_ifp)
                Tarq_TarqIO_close(saved_ofp);
        }
        if (fd != saved_fd) {
            if (dup2(fd, saved_fd) < 0) {
                Tarq_TarqIO_close(fp);
                goto say_false;
            }
            SV **newp = Tarq_av_fetch(TQ_fdpid, fd, true);
            SV **oldp = Tarq_av_fetch(TQ_fdpid, saved_fd, true);
            const IV pid = SvIOK(*newp) ? SvIVX(*newp) : 0;
            Tarq_sv_setiv(*newp, 0);
            Tarq_sv_setiv(*oldp, pid);
            if (reused_fd) {
                const int keep = dup(fd);
                const int cloexec = keep >= 0 ? fcntl(keep, F_GETFD) : 0;
                Tarq_TarqIO_close(fp);
                if (keep >= 0) {
                    dup2(keep, fd);
                    fcntl(fd, F_SETFD, cloexec);
                    close(keep);
                }
            } else {
                Tarq_TarqIO_close(fp);
            }
        }
        Tarq_TarqIO_clearerr(saved_ifp);
        fp = saved_ifp;
        fd = saved_fd;
    }

    if (fd >= 0) {
        const int save_errno = errno;
        fcntl(fd, F_SETFD, fd > TQ_maxsysfd ? FD_CLOEXEC : 0);
        errno = save_errno;
    }

    IoIFP(io) = fp;
    IoFLAGS(io) &= (U8)~TQ_IOf_LINE_SEEN;
    if (writing) {
        if (IoTYPE(io) == 's' || (IoTYPE(io) == '>' && S_ISCHR(TQ_statbuf.st_mode) && !saved_ifp &&
                                  fp != Tarq_TarqIO_stdout() && fp != Tarq_TarqIO_stderr())) {
            /* The output side: the same descriptor, the access letter
             * turned into w. */
            char omode[8];
            memcpy(omode, mode[0] == '#' ? mode + 1 : mode, sizeof omode - 1);
            omode[sizeof omode - 1] = '\0';
            omode[0] = 'w';
            IoOFP(io) = TarqIO_fdopen(fd, omode);
            if (!IoOFP(io)) {
                Tarq_TarqIO_close(fp);
                IoIFP(io) = NULL;
                goto say_false;
            }
        } else {
            IoOFP(io) = fp;
        }
    }
    return true;

say_false:
    IoIFP(io) = saved_ifp;
    IoOFP(io) = saved_ofp;
    IoTYPE(io) = saved_type;
    return false;
}

/* See doio.h. */
bool Tarq_io_close(IO *io, bool not_implicit)
{
    bool retval = false;
    if (!IoIFP(io)) {
        if (not_implicit)
            errno = EBADF;
        return false;
    }
    if (IoTYPE(io) == '|') {
        const I32 status = Tarq_my_pclose(IoIFP(io));
        if (not_implicit) {
            Tarq_set_status_from_wait(status);
            retval = TQ_statusvalue == 0;
        } else {
            retval = status != -1;
        }
    } else if (IoTYPE(io) == '-') {
        retval = true;
    } else {
        if (IoOFP(io) && IoOFP(io) != IoIFP(io)) {
            const bool prev_err = Tarq_TarqIO_error(IoOFP(io)) != 0;
            retval = Tarq_TarqIO_close(IoOFP(io)) != -1 && !prev_err;
            Tarq_TarqIO_close(IoIFP(io));
        } else {
            const bool prev_err = Tarq_TarqIO_error(IoIFP(io)) != 0;
            retval = Tarq_TarqIO_close(IoIFP(io)) != -1 && !prev_err;
        }
    }
    IoOFP(io) = IoIFP(io) = NULL;
    return retval;
}

/* See doio.h. */
bool Tarq_do_close(GV *gv, bool not_implicit)
{
    if (!gv)
        gv = TQ_argvgv;
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv)) {
        if (not_implicit)
            errno = EBADF;
        return false;
    }
    IO *io = GvIOp(gv);
    if (!io) {
        if (not_implicit) {
            if (ckWARN(WARN_UNOPENED))
                Tarq_report_evil_fh(gv, io, TQ_op ? (I32)TQ_op->type : (I32)OP_CLOSE);
            errno = EBADF;
        }
        return false;
    }
    const bool retval = Tarq_io_close(io, not_implicit);
    if (not_implicit) {
        IoLINES(io) = 0;
        IoPAGE(io) = 0;
        IoLINES_LEFT(io) = IoPAGE_LEN(io);
    }
    IoTYPE(io) = ' ';
    return retval;
}

/* See doio.h. */
void Tarq_set_status_from_wait(I32 status)
{
    TQ_statusvalue_posix = status;
    if (status == -1)
        TQ_statusvalue = -1;
    else if ((status & 0xff) == 0)
        TQ_statusvalue = status & 0xff00;
    else if ((status & 0xff00) == 0)
        TQ_statusvalue = (status & 0x7f) + ((status & 0x80) ? 0x80 : 0);
    else
        TQ_statusvalue = 0;
}

/* ================================================ the argument list */

/* Puts back the handle selected before a <> loop with in-place editing
 * (or STDOUT) as the default output handle. */
static void S_restore_defout(GV *gv)
{
    IO *io = GvIOp(gv);
    if (io && (IoFLAGS(io) & IOf_ARGV) && TQ_argvout_stack && Tarq_av_len(TQ_argvout_stack) >= 0) {
        GV *old = (GV *)Tarq_av_pop(TQ_argvout_stack);
        Tarq_setdefout(old);
        SvREFCNT_dec((SV *)old);
        return;
    }
    Tarq_setdefout(Tarq_gv_fetchpvn_flags("STDOUT", 6, GV_ADD | GV_NOTQUAL, SVt_PVIO));
}

/* The backup name of in-place editing: the extension with each * replaced
 * by the file name, or the file name with the extension appended.  A new
 * mortal. */
static SV *S_backup_name(const char *name)
{
    SV *sv = Tarq_sv_newmortal();
    Tarq_sv_setpvn(sv, "", 0);
    if (strchr(TQ_inplace, '*')) {
        for (const char *p = TQ_inplace; *p; p++) {
            if (*p == '*')
                Tarq_sv_catpvn_flags(sv, name, strlen(name), 0);
            else
                Tarq_sv_catpvn_flags(sv, p, 1, 0);
        }
    } else {
        Tarq_sv_setpvn(sv, name, strlen(name));
        Tarq_sv_catpvn_flags(sv, TQ_inplace, strlen(TQ_inplace), 0);
    }
    return sv;
}

/* See doio.h.  A name from @ARGV is always a file to read ("-" is the
 * standard input): never a command or an output mode, whatever it looks
 * like. */
TarqIO *Tarq_nextargv(GV *gv)
{
    IO *const io = GvIOp(gv);
    if (!TQ_argvoutgv)
        TQ_argvoutgv = (GV *)SvREFCNT_inc_simple(
            (SV *)Tarq_gv_fetchpvn_flags("ARGVOUT", 7, GV_ADD | GV_NOTQUAL, SVt_PVIO));
    if (io && (IoFLAGS(io) & (IOf_ARGV | IOf_START)) == (IOf_ARGV | IOf_START)) {
        IoFLAGS(io) &= (U8)~IOf_START;
        if (TQ_inplace) {
            if (!TQ_argvout_stack)
                TQ_argvout_stack = Tarq_newAV();
            Tarq_av_push(TQ_argvout_stack, SvREFCNT_inc_simple((SV *)TQ_defoutgv));
        }
    }
    if (TQ_filemode & (S_ISUID | S_ISGID)) {
        IO *oio = GvIOp(TQ_argvoutgv);
        if (oio && IoIFP(oio)) {
            Tarq_TarqIO_flush(IoIFP(oio));
            if (TQ_lastfd != -1)
                (void)fchmod(TQ_lastfd, (mode_t)TQ_filemode);
        }
    }
    TQ_lastfd = -1;
    TQ_filemode = 0;

    AV *const args = GvAVn(gv);
    while (Tarq_av_len(args) >= 0) {
        SV *const namesv = Tarq_av_shift(args);
        SAVEFREESV(namesv);
        SV *const argvsv = GvSVn(gv);
        Tarq_sv_setsv_flags(argvsv, namesv, SV_GMAGIC);
        SvSETMAGIC(argvsv);
        STRLEN len;
        const char *name = SvPV_const(argvsv, len);
        TQ_oldname = (char *)name;

        bool opened;
        if (TQ_inplace) {
            opened = Tarq_do_openn(gv, name, (I32)len, 1, O_RDONLY, 0, NULL, NULL, 0);
        } else if (len == 1 && *name == '-') {
            opened = Tarq_do_openn(gv, "-", 1, 0, 0, 0, NULL, NULL, 0);
        } else {
            SV *arg = argvsv;
            opened = Tarq_do_openn(gv, "<", 1, 0, 0, 0, NULL, &arg, 1);
        }
        if (!opened) {
            if (ckWARN_d(WARN_INPLACE)) {
                const int eno = errno;
                struct stat st;
                if (stat(name, &st) == 0 && !S_ISREG(st.st_mode))
                    Tarq_warner(packWARN(WARN_INPLACE), "Can't do inplace edit: %s is not a regular file", name);
                else
                    Tarq_warner(packWARN(WARN_INPLACE), "Can't open %s: %s", name, strerror(eno));
            }
            continue;
        }
        if (!TQ_inplace)
            return IoIFP(GvIOp(gv));

        if (TQ_tainting)
            Tarq_taint_proper("Insecure dependency in %s%s", "inplace open");
        if (len == 1 && *name == '-') {
            Tarq_setdefout(Tarq_gv_fetchpvn_flags("STDOUT", 6, GV_ADD | GV_NOTQUAL, SVt_PVIO));
            return IoIFP(GvIOp(gv));
        }
        const mode_t filemode = TQ_statbuf.st_mode;
        const uid_t fileuid = TQ_statbuf.st_uid;
        const gid_t filegid = TQ_statbuf.st_gid;
        TQ_filemode = (int)(filemode & 07777);
        if (!S_ISREG(filemode)) {
            Tarq_ck_warner_d(packWARN(WARN_INPLACE), "Can't do inplace edit: %s is not a regular file", name);
            (void)Tarq_do_close(gv, false);
            continue;
        }
        if (*TQ_inplace && strcmp(TQ_inplace, "*") != 0) {
            SV *backup = S_backup_name(name);
            if (rename(name, SvPVX(backup)) < 0) {
                Tarq_ck_warner_d(packWARN(WARN_INPLACE), "Can't rename %s to %-p: %s, skipping file", name,
                                 (void *)backup, strerror(errno));
                (void)Tarq_do_close(gv, false);
                continue;
            }
        } else if (unlink(name) < 0) {
            Tarq_ck_warner_d(packWARN(WARN_INPLACE), "Can't remove %s: %s, skipping file", name, strerror(errno));
            (void)Tarq_do_close(gv, false);
            continue;
        }
        errno = 0;
        /* Created exclusively and private first: a file someone put in
         * its place meanwhile makes the edit fail instead of being
         * written. */
        if (!Tarq_do_openn(TQ_argvoutgv, name, (I32)len, 1, O_WRONLY | O_CREAT | O_EXCL, 0600, NULL, NULL, 0)) {
            Tarq_ck_warner_d(packWARN(WARN_INPLACE), "Can't do inplace edit on %s: %s", name, strerror(errno));
            (void)Tarq_do_close(gv, false);
            continue;
        }
        Tarq_setdefout(TQ_argvoutgv);
        TQ_lastfd = Tarq_TarqIO_fileno(IoIFP(GvIOp(TQ_argvoutgv)));
        (void)fstat(TQ_lastfd, &TQ_statbuf);
        (void)fchmod(TQ_lastfd, (mode_t)TQ_filemode);
        if (fileuid != TQ_statbuf.st_uid || filegid != TQ_statbuf.st_gid)
            (void)fchown(TQ_lastfd, fileuid, filegid);
        return IoIFP(GvIOp(gv));
    }

    if (io && (IoFLAGS(io) & IOf_ARGV))
        IoFLAGS(io) |= IOf_START;
    if (TQ_inplace) {
        (void)Tarq_do_close(TQ_argvoutgv, false);
        S_restore_defout(gv);
    }
    return NULL;
}

/* ============================================================ globbing */

/* Expands one word of a glob pattern onto fp: its first brace group
 * {a,b,...} gives one word per alternative (each expanded again), and a
 * word without braces goes through tilde and wildcard expansion, standing
 * for itself when it matches nothing.  Names are NUL-terminated. */
static void S_glob_word(TarqIO *fp, const char *word, size_t len)
{
    const char *open = NULL;
    for (size_t i = 0; i < len; i++) {
        if (word[i] == '\\' && i + 1 < len) {
            i++;
            continue;
        }
        if (word[i] == '{' && !(i + 1 < len && word[i + 1] == '}')) {
            open = word + i;
            break;
        }
    }
    if (open) {
        /* The matching brace and the top-level commas inside. */
        int depth = 0;
        const char *close = NULL;
        for (const char *p = open; p < word + len; p++) {
            if (*p == '\\' && p + 1 < word + len) {
                p++;
                continue;
            }
            if (*p == '{')
                depth++;
            else if (*p == '}' && --depth == 0) {
                close = p;
                break;
            }
        }
        if (close) {
            const size_t pre = (size_t)(open - word);
            const size_t post = (size_t)(word + len - (close + 1));
            const char *alt = open + 1;
            depth = 0;
            for (const char *p = open + 1; p <= close; p++) {
                if (*p == '\\' && p + 1 < close) {
                    p++;
                    continue;
                }
                if (*p == '{')
                    depth++;
                else if (*p == '}' && depth > 0)
                    depth--;
                else if ((*p == ',' && depth == 0) || p == close) {
                    const size_t alen = (size_t)(p - alt);
                    char *w = (char *)Tarq_safesysmalloc(pre + alen + post + 1);
                    memcpy(w, word, pre);
                    memcpy(w + pre, alt, alen);
                    memcpy(w + pre + alen, close + 1, post);
                    w[pre + alen + post] = '\0';
                    S_glob_word(fp, w, pre + alen + post);
                    Tarq_safesysfree(w);
                    alt = p + 1;
                }
            }
            return;
        }
    }
    char *w = (char *)Tarq_safesysmalloc(len + 1);
    memcpy(w, word, len);
    w[len] = '\0';
    glob_t g;
    memset(&g, 0, sizeof g);
    if (glob(w, GLOB_TILDE | GLOB_NOCHECK, NULL, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; i++)
            Tarq_TarqIO_write(fp, g.gl_pathv[i], strlen(g.gl_pathv[i]) + 1);
    } else {
        Tarq_TarqIO_write(fp, w, len + 1);
    }
    globfree(&g);
    Tarq_safesysfree(w);
}

/* See doio.h.  The pattern is expanded here, by the C library, never by
 * a shell: its words (split at white space) each go through brace,
 * tilde and wildcard expansion, and a word that matches nothing stands
 * for itself.  The names are written NUL-terminated to an anonymous
 * temporary file that becomes the handle's input. */
TarqIO *Tarq_start_glob(SV *pattern, IO *io)
{
    STRLEN len;
    const char *pat = SvPV_const(pattern, len);
    TarqIO *fp = TarqIO_tmpfile();
    if (!fp)
        return NULL;
    char *copy = (char *)Tarq_safesysmalloc(len + 1);
    memcpy(copy, pat, len);
    copy[len] = '\0';
    char *save = NULL;
    for (char *word = strtok_r(copy, " \t\n\r\f", &save); word; word = strtok_r(NULL, " \t\n\r\f", &save))
        S_glob_word(fp, word, strlen(word));
    Tarq_safesysfree(copy);
    if (Tarq_TarqIO_flush(fp) != 0 || Tarq_TarqIO_seek(fp, 0, SEEK_SET) != 0) {
        Tarq_TarqIO_close(fp);
        return NULL;
    }
    IoIFP(io) = fp;
    IoOFP(io) = NULL;
    IoTYPE(io) = '<';
    IoFLAGS(io) &= (U8)~TQ_IOf_LINE_SEEN;
    return fp;
}

/* ===================================== end of file and positioning */

/* See doio.h. */
bool Tarq_do_eof(GV *gv)
{
    IO *const io = S_gv_io_of(gv);
    if (!io)
        return true;
    if (IoTYPE(io) == '>' && ckWARN(WARN_IO))
        Tarq_report_evil_fh(gv, io, TQ_EVIL_OUTPUT_ONLY);
    while (IoIFP(io)) {
        TarqIO *fp = IoIFP(io);
        if (TarqIO_has_cntptr(fp) && Tarq_TarqIO_get_cnt(fp) > 0)
            return false;
        const int save_errno = errno;
        const int ch = TarqIO_getc(fp);
        if (ch != EOF) {
            (void)TarqIO_ungetc(fp, ch);
            errno = save_errno;
            return false;
        }
        errno = save_errno;
        if (TarqIO_has_cntptr(fp) && TarqIO_canset_cnt(fp) && Tarq_TarqIO_get_cnt(fp) < -1)
            Tarq_TarqIO_set_cnt(fp, -1);
        if (TQ_op && (TQ_op->flags & OPf_SPECIAL) && gv == TQ_argvgv) {
            if (!Tarq_nextargv(gv))
                return true;
        } else {
            return true;
        }
    }
    return true;
}

/* The I/O value of an open handle for the positioning routines, or NULL
 * after the warning about an unusable handle (errno EBADF). */
static IO *S_positioning_io(GV *gv)
{
    IO *io = S_gv_io_of(gv);
    if (io && IoIFP(io))
        return io;
    if (ckWARN(WARN_UNOPENED) || ckWARN(WARN_CLOSED))
        Tarq_report_evil_fh(gv, io, TQ_op ? TQ_op->type : -1);
    errno = EBADF;
    return NULL;
}

Off_t Tarq_do_tell(GV *gv)
{
    IO *io = S_positioning_io(gv);
    return io ? Tarq_TarqIO_tell(IoIFP(io)) : (Off_t)-1;
}

bool Tarq_do_seek(GV *gv, Off_t pos, int whence)
{
    IO *io = S_positioning_io(gv);
    return io ? Tarq_TarqIO_seek(IoIFP(io), pos, whence) >= 0 : false;
}

Off_t Tarq_do_sysseek(GV *gv, Off_t pos, int whence)
{
    IO *io = S_positioning_io(gv);
    return io ? lseek(Tarq_TarqIO_fileno(IoIFP(io)), pos, whence) : (Off_t)-1;
}

/* ================================================================ exec */

char **TQ_Argv;
char *TQ_Cmd;

/* See doio.h. */
void Tarq_do_execfree(void)
{
    Safefree(TQ_Argv);
    TQ_Argv = NULL;
    Safefree(TQ_Cmd);
    TQ_Cmd = NULL;
}

/* Reports a failed exec of name: the exec warning, and errno down the
 * exec-error pipe fd when do_report. */
static void S_exec_failed(const char *name, int fd, int do_report)
{
    const int e = errno;
    if (ckWARN(WARN_EXEC))
        Tarq_warner(packWARN(WARN_EXEC), "Can't exec \"%s\": %s", name, strerror(e));
    if (do_report) {
        ssize_t w = write(fd, &e, sizeof e);
        (void)w;
        close(fd);
    }
    errno = e;
}

/* See doio.h. */
size_t Tarq_read_exec_errno(int fd, int *errkid)
{
    size_t got = 0;
    while (got < sizeof *errkid) {
        const ssize_t n = read(fd, (char *)errkid + got, sizeof *errkid - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    return got;
}

/* execvp with the start-up disposition of SIGFPE in force for the new
 * program; the interpreter's own comes back when the exec fails. */
static void S_execvp(const char *file, char *const argv[])
{
    struct sigaction mine;
    sigaction(SIGFPE, &TQ_sigfpe_saved, &mine);
    execvp(file, argv);
    const int e = errno;
    sigaction(SIGFPE, &mine, NULL);
    errno = e;
}

/* See doio.h. */
bool Tarq_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report)
{
    if (sp <= mark) {
        Tarq_do_execfree();
        return false;
    }
    const SSize_t n = sp - mark;
    Newx(TQ_Argv, n + 1, char *);
    char **a = TQ_Argv;
    while (++mark <= sp)
        *a++ = *mark ? SvPV_nolen(*mark) : (char *)"";
    *a = NULL;
    const char *tmps = really ? SvPV_nolen(really) : TQ_Argv[0];
    if (TQ_tainting && *tmps != '/')
        Tarq_taint_env();
    S_execvp(really && *tmps ? tmps : TQ_Argv[0], TQ_Argv);
    S_exec_failed(really ? tmps : TQ_Argv[0], fd, do_report);
    Tarq_do_execfree();
    return false;
}

/* See doio.h.  A command without shell metacharacters is split at white
 * space and run directly; anything else goes to the shell. */
bool Tarq_do_exec3(const char *incmd, int fd, int do_report)
{
    const size_t cmdlen = strlen(incmd);
    char *buf;
    Newx(buf, cmdlen + 1, char);
    memcpy(buf, incmd, cmdlen + 1);
    char *cmd = buf;
    while (*cmd && S_isspace(*cmd))
        cmd++;

    /* The csh shortcut: csh -c[f] '...' runs csh itself. */
    const size_t cshlen = strlen(TQ_cshname);
    if (strncmp(cmd, TQ_cshname, cshlen) == 0 && strncmp(cmd + cshlen, " -c", 3) == 0) {
        char flags[4] = "-c";
        char *s = cmd + cshlen + 3;
        if (*s == 'f') {
            s++;
            strcat(flags, "f");
        }
        if (*s == ' ')
            s++;
        if (*s++ == '\'') {
            char *ncmd = s;
            while (*s)
                s++;
            if (s[-1] == '\n')
                *--s = '\0';
            if (s[-1] == '\'') {
                *--s = '\0';
                struct sigaction mine;
                sigaction(SIGFPE, &TQ_sigfpe_saved, &mine);
                execl(TQ_cshname, "csh", flags, ncmd, (char *)NULL);
                sigaction(SIGFPE, &mine, NULL);
                *s = '\'';
                S_exec_failed(TQ_cshname, fd, do_report);
                Safefree(buf);
                return false;
            }
        }
    }

    bool to_shell = false;
    {
        const char *s = cmd;
        if (*s == '.' && S_isspace(s[1]))
            to_shell = true;
        else if (strncmp(s, "exec", 4) == 0 && S_isspace(s[4]))
            to_shell = true;
        else {
            while (*s == '_' || (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9'))
                s++;
            if (*s == '=')
                to_shell = true;
        }
    }
    if (!to_shell) {
        char *s;
        for (s = cmd; *s; s++) {
            if (!strchr("$&*(){}[]'\";\\|?<>~`\n", *s))
                continue;
            if (*s == '\n' && !s[1]) {
                *s = '\0';
                break;
            }
            if (*s == '>' && s >= cmd + 2 && s[-1] == '2' && S_isspace(s[-2]) && s[1] == '&' && s[2] == '1') {
                const char *t = s + 3;
                while (*t && S_isspace(*t))
                    t++;
                if (!*t && dup2(1, 2) != -1) {
                    s[-2] = '\0';
                    break;
                }
            }
            to_shell = true;
            break;
        }
    }
    if (!to_shell) {
        const size_t len = strlen(cmd);
        Newx(TQ_Argv, len / 2 + 2, char *);
        Newx(TQ_Cmd, len + 1, char);
        memcpy(TQ_Cmd, cmd, len + 1);
        char **a = TQ_Argv;
        for (char *s = TQ_Cmd; *s;) {
            while (*s && S_isspace(*s))
                s++;
            if (!*s)
                break;
            *a++ = s;
            while (*s && !S_isspace(*s))
                s++;
            if (*s)
                *s++ = '\0';
        }
        *a = NULL;
        if (!TQ_Argv[0]) {
            Tarq_do_execfree();
            Safefree(buf);
            return false;
        }
        S_execvp(TQ_Argv[0], TQ_Argv);
        if (errno == ENOEXEC) {
            Tarq_do_execfree();
        } else {
            S_exec_failed(TQ_Argv[0], fd, do_report);
            Tarq_do_execfree();
            Safefree(buf);
            return false;
        }
    }
    {
        struct sigaction mine;
        sigaction(SIGFPE, &TQ_sigfpe_saved, &mine);
        execl(TQ_sh_path, "sh", "-c", cmd, (char *)NULL);
        sigaction(SIGFPE, &mine, NULL);
    }
    S_exec_failed(TQ_sh_path, fd, do_report);
    Safefree(buf);
    return false;
}

/* See doio.h. */
void Tarq_set_pid_var(void)
{
    GV *gv = Tarq_gv_fetchpvn_flags("$", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
    SV *sv = GvSVn(gv);
    SvREADONLY_off(sv);
    Tarq_sv_setiv(sv, (IV)getpid());
    SvREADONLY_on(sv);
}
