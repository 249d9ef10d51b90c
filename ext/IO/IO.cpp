// The compiled half of the IO classes: saved positions, anonymous
// temporary files, poll, blocking mode, ungetc, the error and untaint
// flags, flush, fsync, the out-of-band mark, and the constants of
// IO::Poll and IO::Handle.
#include "tarq/tarq.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
TQ_API bool Tarq_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm,
                          TarqIO *supplied_fp, SV **svp, I32 num_svs);
}

namespace {

// The I/O flag that keeps what is read from a handle untainted.
constexpr U8 IO_FLAG_UNTAINT = 0x10;

// The arguments of a call: arg(1) .. arg(items), found through the index
// of the first slot (code that runs on the way may move the stack).
struct args {
    I32 ax;
    SSize_t items;
    SV *arg(SSize_t n) const { return TQ_stack_base[ax + n - 1]; }
};

args take_args(void)
{
    SV **mark = TQ_stack_base + POPMARK;
    return {(I32)(mark - TQ_stack_base + 1), TQ_stack_sp - mark};
}

TarqIO *input_of(SV *sv)
{
    IO *io = Tarq_sv_2io(sv);
    return io ? IoIFP(io) : NULL;
}

TarqIO *output_of(SV *sv)
{
    IO *io = Tarq_sv_2io(sv);
    return io ? IoOFP(io) : NULL;
}

// The shape of the one-handle methods: the usage check, the stream (or
// EINVAL and the failure value), the operation.  An integer result...
void int_of_input(CV *cv, int (*op)(TarqIO *))
{
    args a = take_args();
    if (a.items != 1)
        Tarq_croak_xs_usage(cv, "handle");
    TarqIO *f = input_of(a.arg(1));
    int r = -1;
    if (!f)
        errno = EINVAL;
    else
        r = op(f);
    Tarq_xs_return_iv(a.ax, r);
}

// ... or a status result.
void status_of(CV *cv, const char *usage, TarqIO *(*stream)(SV *), int (*op)(TarqIO *))
{
    args a = take_args();
    if (a.items != 1)
        Tarq_croak_xs_usage(cv, usage);
    TarqIO *f = stream(a.arg(1));
    SV *ret = &TQ_sv_undef;
    if (!f)
        errno = EINVAL;
    else
        ret = Tarq_xs_status(op(f));
    Tarq_xs_result(a.ax, ret);
}

} // namespace

// IO::Seekable::getpos(handle)
static void XS_IO__Seekable_getpos(CV *cv)
{
    args a = take_args();
    if (a.items != 1)
        Tarq_croak_xs_usage(cv, "handle");
    TarqIO *f = input_of(a.arg(1));
    SV *ret = &TQ_sv_undef;
    if (!f) {
        errno = EINVAL;
    } else {
        SV *pos = Tarq_sv_newmortal();
        if (TarqIO_getpos(f, pos) == 0)
            ret = pos;
    }
    Tarq_xs_result(a.ax, ret);
}

// IO::Seekable::setpos(handle, pos)
static void XS_IO__Seekable_setpos(CV *cv)
{
    args a = take_args();
    if (a.items != 2)
        Tarq_croak_xs_usage(cv, "handle, pos");
    TarqIO *f = input_of(a.arg(1));
    SV *ret;
    if (!f) {
        errno = EINVAL;
        ret = &TQ_sv_undef;
    } else {
        ret = Tarq_xs_status(TarqIO_setpos(f, a.arg(2)));
    }
    Tarq_xs_result(a.ax, ret);
}

// IO::File::new_tmpfile(packname = "IO::File"): a reference to an
// anonymous handle open for reading and writing on a temporary file.
static void XS_IO__File_new_tmpfile(CV *cv)
{
    args a = take_args();
    if (a.items > 1)
        Tarq_croak_xs_usage(cv, "packname = \"IO::File\"");
    const char *packname = a.items == 1 ? SvPV_nolen(a.arg(1)) : "IO::File";
    SV *ret = &TQ_sv_undef;
    TarqIO *fp = TarqIO_tmpfile();
    if (fp) {
        // Anonymous: out of its package at once; our count (taken before
        // the package lets go of it) becomes the reference's.
        GV *gv = (GV *)SvREFCNT_inc((SV *)Tarq_newGVgen(packname));
        if (HV *stash = GvSTASH(gv))
            (void)Tarq_hv_delete(stash, GvNAME(gv), GvNAMELEN(gv), G_DISCARD);
        if (Tarq_do_openn(gv, "+>&", 3, 0, 0, 0, fp, NULL, 0)) {
            ret = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)gv));
            (void)Tarq_sv_bless(ret, Tarq_gv_stashpv(packname, GV_ADD));
        } else {
            SvREFCNT_dec((SV *)gv);
            Tarq_TarqIO_close(fp);
        }
    }
    Tarq_xs_result(a.ax, ret);
}

// IO::Poll::_poll(timeout, fd1, mask1, ...): the number of ready
// descriptors; each mask argument gets the events that came.
static void XS_IO__Poll__poll(CV *cv)
{
    args a = take_args();
    if (a.items < 1)
        Tarq_croak_xs_usage(cv, "timeout, ...");
    const IV timeout = SvIV(a.arg(1));
    const SSize_t nfd = (a.items - 1) / 2;
    SV *scratch = Tarq_sv_2mortal(Tarq_newSV((STRLEN)nfd * sizeof(struct pollfd) + 1));
    struct pollfd *fds = (struct pollfd *)SvPVX(scratch);
    for (SSize_t i = 0; i < nfd; i++) {
        fds[i].fd = (int)SvIV(a.arg(2 + 2 * i));
        fds[i].events = (short)(U16)SvIV(a.arg(3 + 2 * i));
        fds[i].revents = 0;
    }
    const int ret = poll(fds, (nfds_t)nfd, (int)timeout);
    if (ret >= 0) {
        for (SSize_t i = 0; i < nfd; i++) {
            Tarq_sv_setiv(a.arg(2 + 2 * i), fds[i].fd);
            SvSETMAGIC(a.arg(2 + 2 * i));
            Tarq_sv_setiv(a.arg(3 + 2 * i), (U16)fds[i].revents);
            SvSETMAGIC(a.arg(3 + 2 * i));
        }
    }
    Tarq_xs_return_iv(a.ax, ret);
}

// IO::Handle::blocking(handle, blk=-1): the previous mode (1 blocking, 0
// not), after setting the new one when asked; undef on failure.
static void XS_IO__Handle_blocking(CV *cv)
{
    args a = take_args();
    if (a.items < 1 || a.items > 2)
        Tarq_croak_xs_usage(cv, "handle, blk=-1");
    const int mode = a.items == 1 ? -1 : SvTRUE(a.arg(2)) ? 1 : 0;
    TarqIO *f = input_of(a.arg(1));
    SV *ret = &TQ_sv_undef;
    if (!f) {
        errno = EBADF;
    } else {
        const int fd = Tarq_TarqIO_fileno(f);
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) {
            const int prev = (flags & (O_NONBLOCK | O_NDELAY)) ? 0 : 1;
            int nflags = flags;
            if (mode == 0)
                nflags = (nflags & ~O_NDELAY) | O_NONBLOCK;
            else if (mode == 1)
                nflags &= ~(O_NONBLOCK | O_NDELAY);
            if (nflags == flags || fcntl(fd, F_SETFL, nflags) >= 0)
                ret = Tarq_sv_2mortal(Tarq_newSViv(prev));
        }
    }
    Tarq_xs_result(a.ax, ret);
}

// IO::Handle::ungetc(handle, c)
static void XS_IO__Handle_ungetc(CV *cv)
{
    args a = take_args();
    if (a.items != 2)
        Tarq_croak_xs_usage(cv, "handle, c");
    TarqIO *f = input_of(a.arg(1));
    int r;
    if (!f) {
        errno = EINVAL;
        r = -1;
    } else {
        r = TarqIO_ungetc(f, (int)SvIV(a.arg(2)));
    }
    Tarq_xs_return_iv(a.ax, r);
}

// IO::Handle::error(handle)
static void XS_IO__Handle_error(CV *cv)
{
    int_of_input(cv, Tarq_TarqIO_error);
}

// IO::Handle::clearerr(handle)
static void XS_IO__Handle_clearerr(CV *cv)
{
    int_of_input(cv, [](TarqIO *f) {
        Tarq_TarqIO_clearerr(f);
        return 0;
    });
}

// IO::Handle::untaint(handle): what is read from it is not tainted.
static void XS_IO__Handle_untaint(CV *cv)
{
    args a = take_args();
    if (a.items != 1)
        Tarq_croak_xs_usage(cv, "handle");
    IO *io = Tarq_sv_2io(a.arg(1));
    int r = 0;
    if (!io) {
        errno = EINVAL;
        r = -1;
    } else {
        IoFLAGS(io) |= IO_FLAG_UNTAINT;
    }
    Tarq_xs_return_iv(a.ax, r);
}

// IO::Handle::flush(handle)
static void XS_IO__Handle_flush(CV *cv)
{
    status_of(cv, "handle", output_of, Tarq_TarqIO_flush);
}

// IO::Handle::setbuf(handle, ...): buffering belongs to the I/O layers.
static void XS_IO__Handle_setbuf(CV *cv)
{
    args a = take_args();
    if (a.items < 1)
        Tarq_croak_xs_usage(cv, "handle, ...");
    if (output_of(a.arg(1)))
        Tarq_croak("%s not implemented on this architecture", "IO::Handle::setbuf");
    Tarq_xs_return_empty(a.ax);
}

// IO::Handle::setvbuf(handle, buf, type, size)
static void XS_IO__Handle_setvbuf(CV *cv)
{
    (void)cv;
    args a = take_args();
    if (a.items != 4)
        Tarq_croak("Usage: IO::Handle::setvbuf(handle, buf, type, size)");
    Tarq_croak("%s not implemented on this architecture", "IO::Handle::setvbuf");
}

// IO::Handle::sync(handle): fsync of the output stream's descriptor.
static void XS_IO__Handle_sync(CV *cv)
{
    status_of(cv, "handle", output_of, [](TarqIO *f) { return fsync(Tarq_TarqIO_fileno(f)); });
}

// IO::Socket::sockatmark(sock)
static void XS_IO__Socket_sockatmark(CV *cv)
{
    status_of(cv, "sock", input_of, [](TarqIO *f) { return sockatmark(Tarq_TarqIO_fileno(f)); });
}

TQ_API void boot_IO(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.25_02", 7);
    Tarq_newXS("IO::Seekable::getpos", XS_IO__Seekable_getpos, "IO");
    Tarq_newXS("IO::Seekable::setpos", XS_IO__Seekable_setpos, "IO");
    Tarq_newXS("IO::File::new_tmpfile", XS_IO__File_new_tmpfile, "IO");
    Tarq_newXS("IO::Poll::_poll", XS_IO__Poll__poll, "IO");
    Tarq_newXS_flags("IO::Handle::blocking", XS_IO__Handle_blocking, "IO", "$;$", 0);
    Tarq_newXS("IO::Handle::ungetc", XS_IO__Handle_ungetc, "IO");
    Tarq_newXS("IO::Handle::error", XS_IO__Handle_error, "IO");
    Tarq_newXS("IO::Handle::clearerr", XS_IO__Handle_clearerr, "IO");
    Tarq_newXS("IO::Handle::untaint", XS_IO__Handle_untaint, "IO");
    Tarq_newXS("IO::Handle::flush", XS_IO__Handle_flush, "IO");
    Tarq_newXS("IO::Handle::setbuf", XS_IO__Handle_setbuf, "IO");
    Tarq_newXS("IO::Handle::setvbuf", XS_IO__Handle_setvbuf, "IO");
    Tarq_newXS("IO::Handle::sync", XS_IO__Handle_sync, "IO");
    Tarq_newXS_flags("IO::Socket::sockatmark", XS_IO__Socket_sockatmark, "IO", "$", 0);

    struct constant {
        const char *name;
        IV value;
    };
    static const constant poll_constants[] = {
        {"POLLIN", POLLIN},         {"POLLPRI", POLLPRI},       {"POLLOUT", POLLOUT},   {"POLLRDNORM", POLLRDNORM},
        {"POLLWRNORM", POLLWRNORM}, {"POLLRDBAND", POLLRDBAND}, {"POLLWRBAND", POLLWRBAND},
#ifdef POLLNORM
        {"POLLNORM", POLLNORM},
#else
        {"POLLNORM", POLLRDNORM},
#endif
        {"POLLERR", POLLERR},       {"POLLHUP", POLLHUP},       {"POLLNVAL", POLLNVAL},
    };
    static const constant handle_constants[] = {
        {"_IOFBF", _IOFBF}, {"_IOLBF", _IOLBF}, {"_IONBF", _IONBF},
        {"SEEK_SET", SEEK_SET}, {"SEEK_CUR", SEEK_CUR}, {"SEEK_END", SEEK_END},
    };
    HV *poll_stash = Tarq_gv_stashpv("IO::Poll", GV_ADD);
    HV *handle_stash = Tarq_gv_stashpv("IO::Handle", GV_ADD);
    for (const constant &c : poll_constants)
        Tarq_newCONSTSUB(poll_stash, c.name, Tarq_newSViv(c.value));
    for (const constant &c : handle_constants)
        Tarq_newCONSTSUB(handle_stash, c.name, Tarq_newSViv(c.value));

    Tarq_xs_boot_end(ax);
}
