/* Sockets and the system databases.
 *
 * A socket is an ordinary handle of kind 's' whose I/O value holds two
 * streams on the one descriptor, "r" for input and "w" for output, so the
 * reading and writing operators work on it unchanged.  Addresses and
 * option values travel as packed byte strings.
 *
 * The database operators read the host, network, protocol, service, user
 * and group databases through the system library.  One op function serves
 * every lookup of a database and branches on the op type: a lookup by
 * name gives the number (the address for hosts) in scalar context, the
 * others give the name; in list context every one gives the whole record.
 * Lists of names (aliases, members) come as one string joined by spaces.
 * Nothing here dies except argument conversion; failures are undef, the
 * empty list or false, with errno (or $? for the resolver) set. */
#include "tarq/tarq.h"
#include "doio.h"
#include "pp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* ============================================================ helpers */

/* The context of the current op: its own when it states one, else the
 * caller's; void counts as scalar. */
static inline bool S_want_list(void)
{
    const I32 g = TQ_op->flags & OPf_WANT;
    return (g ? g : Tarq_dowantarray()) == G_ARRAY;
}

/* A new mortal string of s (undef for NULL). */
static inline SV *S_mortal_pv(const char *s)
{
    return s ? Tarq_sv_2mortal(Tarq_newSVpv(s, 0)) : Tarq_sv_newmortal();
}

static inline SV *S_mortal_iv(IV iv)
{
    return Tarq_sv_2mortal(Tarq_newSViv(iv));
}

/* The names of a NULL-terminated list joined by single spaces, as a new
 * mortal string; the empty string for no list or an empty one. */
static SV *S_space_join_names_mortal(char *const *names)
{
    if (!names || !*names)
        return Tarq_sv_mortalcopy(&TQ_sv_no);
    SV *const sv = Tarq_sv_2mortal(Tarq_newSVpv(*names, 0));
    while (*++names) {
        Tarq_sv_catpvn_flags(sv, " ", 1, 0);
        Tarq_sv_catpvn_flags(sv, *names, strlen(*names), 0);
    }
    return sv;
}

/* The bytes of a name operand (a character string is made bytes first:
 * can die for characters above 255). */
static const char *S_name_bytes(SV *sv)
{
    STRLEN len;
    return SvPVbyte(sv, len);
}

/* Pushes true and returns the next op: the result of the set and end
 * operators. */
static OP *S_push_yes(SV **sp)
{
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}

/* Records a failed resolver lookup in $?. */
static void S_set_h_errno_status(void)
{
    const int e = h_errno;
    TQ_statusvalue = e == -1 ? -1 : (I32)(e & 0xffff);
}

/* ============================================================ sockets */

/* The glob of a handle operand, or NULL for anything else. */
static inline GV *S_sock_gv(SV *sv)
{
    return sv && isGV_with_GP(sv) ? (GV *)sv : NULL;
}

/* The I/O value of a handle operand when it is usable (has an input
 * stream), else NULL after the misuse warning with errno EBADF. */
static IO *S_usable_io(GV *gv)
{
    IO *const io = gv && GvGP(gv) ? GvIOp(gv) : NULL;
    if (io && IoIFP(io))
        return io;
    if (ckWARN(WARN_CLOSED) || ckWARN(WARN_UNOPENED))
        Tarq_report_evil_fh(gv, io, TQ_op->type);
    errno = EBADF;
    return NULL;
}

/* The I/O value of a handle operand, created when missing; dies for an
 * operand that is no handle at all. */
static IO *S_sock_io(SV *sv)
{
    GV *const gv = S_sock_gv(sv);
    if (!gv)
        Tarq_croak("Bad symbol for filehandle");
    return GvIOn(gv);
}

/* Puts the socket descriptor fd on io: an input and an output stream on
 * it, kind 's', close-on-exec above the system descriptors.  On failure
 * nothing is left open (fd included) and the result is false. */
static bool S_open_socket(IO *io, int fd)
{
    IoIFP(io) = TarqIO_fdopen(fd, "r");
    IoOFP(io) = TarqIO_fdopen(fd, "w");
    IoTYPE(io) = 's';
    if (!IoIFP(io) || !IoOFP(io)) {
        const bool none = !IoIFP(io) && !IoOFP(io);
        if (IoIFP(io))
            Tarq_TarqIO_close(IoIFP(io));
        if (IoOFP(io))
            Tarq_TarqIO_close(IoOFP(io));
        if (none)
            close(fd);
        IoIFP(io) = IoOFP(io) = NULL;
        return false;
    }
    (void)fcntl(fd, F_SETFD, fd > TQ_maxsysfd ? FD_CLOEXEC : 0);
    return true;
}

/* Pops an integer operand. */
static inline int S_pop_int(SV **&sp)
{
    SV *const sv = *sp--;
    return (int)SvIV(sv);
}

/* Pushes result and returns the next op. */
static inline OP *S_push_result(SV **sp, SV *result)
{
    XPUSHs(result);
    PUTBACK;
    return TQ_op->next;
}

/* socket HANDLE, DOMAIN, TYPE, PROTOCOL: true or undef.  An open handle is
 * closed first.  Can die (taint checks, magic). */
OP *Tarq_pp_socket(OP *op)
{
    dSP;
    PUTBACK;
    const int protocol = S_pop_int(sp);
    const int type = S_pop_int(sp);
    const int domain = S_pop_int(sp);
    SV *const gvsv = POPs;
    IO *const io = S_sock_io(gvsv);
    if (IoIFP(io))
        (void)Tarq_do_close((GV *)gvsv, false);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "socket");
    const int fd = socket(domain, type, protocol);
    SV *result = &TQ_sv_undef;
    if (fd >= 0 && S_open_socket(io, fd))
        result = &TQ_sv_yes;
    return S_push_result(sp, result);
}

/* socketpair HANDLE1, HANDLE2, DOMAIN, TYPE, PROTOCOL: true or undef.
 * Can die (taint checks, magic). */
OP *Tarq_pp_sockpair(OP *op)
{
    dSP;
    PUTBACK;
    const int protocol = S_pop_int(sp);
    const int type = S_pop_int(sp);
    const int domain = S_pop_int(sp);
    SV *const gv2 = POPs;
    SV *const gv1 = POPs;
    IO *const io1 = S_sock_io(gv1);
    IO *const io2 = S_sock_io(gv2);
    if (IoIFP(io1))
        (void)Tarq_do_close((GV *)gv1, false);
    if (IoIFP(io2))
        (void)Tarq_do_close((GV *)gv2, false);
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", "socketpair");
    int fd[2];
    if (socketpair(domain, type, protocol, fd) < 0)
        return S_push_result(sp, &TQ_sv_undef);
    const bool ok1 = S_open_socket(io1, fd[0]);
    const bool ok2 = S_open_socket(io2, fd[1]);
    if (!ok1 || !ok2) {
        /* Half a pair is no use: close what did open. */
        if (ok1)
            (void)Tarq_do_close((GV *)gv1, false);
        if (ok2)
            (void)Tarq_do_close((GV *)gv2, false);
        return S_push_result(sp, &TQ_sv_undef);
    }
    return S_push_result(sp, &TQ_sv_yes);
}

/* bind HANDLE, ADDRESS and connect HANDLE, ADDRESS: true or undef.  Can
 * die (taint checks, magic). */
OP *Tarq_pp_bind(OP *op)
{
    dSP;
    PUTBACK;
    SV *const addrsv = POPs;
    GV *const gv = S_sock_gv(POPs);
    STRLEN len;
    const char *addr = SvPVbyte(addrsv, len);
    IO *const io = S_usable_io(gv);
    if (!io)
        return S_push_result(sp, &TQ_sv_undef);
    const bool is_bind = TQ_op->type == OP_BIND;
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s%s", is_bind ? "bind" : "connect");
    const int fd = Tarq_TarqIO_fileno(IoIFP(io));
    const int r = is_bind ? bind(fd, (const struct sockaddr *)addr, (socklen_t)len)
                          : connect(fd, (const struct sockaddr *)addr, (socklen_t)len);
    return S_push_result(sp, r >= 0 ? &TQ_sv_yes : &TQ_sv_undef);
}

OP *Tarq_pp_connect(OP *op) { return Tarq_pp_bind(TQ_op); }

/* listen HANDLE, BACKLOG: true or undef.  Can die (magic). */
OP *Tarq_pp_listen(OP *op)
{
    dSP;
    PUTBACK;
    const int backlog = S_pop_int(sp);
    GV *const gv = S_sock_gv(POPs);
    IO *const io = S_usable_io(gv);
    if (!io)
        return S_push_result(sp, &TQ_sv_undef);
    const int r = listen(Tarq_TarqIO_fileno(IoIFP(io)), backlog);
    return S_push_result(sp, r >= 0 ? &TQ_sv_yes : &TQ_sv_undef);
}

/* accept NEWHANDLE, LISTENING: the peer's packed address, or undef.  The
 * new handle's old contents are closed only once a connection came.
 * Can die (a warning made fatal). */
OP *Tarq_pp_accept(OP *op)
{
    dSP;
    GV *const lgv = S_sock_gv(POPs);
    SV *const ngvsv = POPs;
    PUTBACK;
    IO *const lio = S_usable_io(lgv);
    if (!lio)
        return S_push_result(sp, &TQ_sv_undef);
    IO *const nio = S_sock_io(ngvsv);
    char buf[1024];
    socklen_t len = sizeof(buf);
    const int fd = accept(Tarq_TarqIO_fileno(IoIFP(lio)), (struct sockaddr *)buf, &len);
    if (fd < 0)
        return S_push_result(sp, &TQ_sv_undef);
    if (IoIFP(nio))
        (void)Tarq_do_close((GV *)ngvsv, false);
    if (!S_open_socket(nio, fd))
        return S_push_result(sp, &TQ_sv_undef);
    SV *const targ = PAD_SV(TQ_op->targ);
    /* The reported length may exceed the buffer for a long address. */
    Tarq_sv_setpvn(targ, buf, len < sizeof(buf) ? (STRLEN)len : sizeof(buf));
    SvSETMAGIC(targ);
    return S_push_result(sp, targ);
}

/* shutdown HANDLE, HOW: 1 or 0, undef for an unusable handle.  Can die
 * (magic). */
OP *Tarq_pp_shutdown(OP *op)
{
    dSP;
    PUTBACK;
    const int how = S_pop_int(sp);
    GV *const gv = S_sock_gv(POPs);
    IO *const io = S_usable_io(gv);
    if (!io)
        return S_push_result(sp, &TQ_sv_undef);
    SV *const targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, shutdown(Tarq_TarqIO_fileno(IoIFP(io)), how) >= 0);
    SvSETMAGIC(targ);
    return S_push_result(sp, targ);
}

/* A new mortal string with a 256-byte buffer for an address or option
 * value the system fills. */
static SV *S_query_buffer(void)
{
    SV *const sv = Tarq_sv_newmortal();
    Tarq_sv_setpvn(sv, "", 0);
    SvGROW(sv, 257);
    SvCUR_set(sv, 256);
    SvPVX(sv)[256] = '\0';
    SvPOK_only(sv);
    return sv;
}

/* Sets the length of a query buffer to what the system reported. */
static void S_query_done(SV *sv, socklen_t len)
{
    const STRLEN n = len < 256 ? (STRLEN)len : 256;
    SvCUR_set(sv, n);
    SvPVX(sv)[n] = '\0';
}

/* getsockopt HANDLE, LEVEL, NAME: the option's bytes; setsockopt HANDLE,
 * LEVEL, NAME, VALUE: true.  undef on failure.  A value without a string
 * form is passed as a native int.  Can die (magic). */
OP *Tarq_pp_ssockopt(OP *op)
{
    dSP;
    PUTBACK;
    const bool is_get = TQ_op->type == OP_GSOCKOPT;
    SV *const valsv = is_get ? NULL : POPs;
    const int optname = S_pop_int(sp);
    const int level = S_pop_int(sp);
    GV *const gv = S_sock_gv(POPs);
    IO *const io = S_usable_io(gv);
    if (!io)
        return S_push_result(sp, &TQ_sv_undef);
    const int fd = Tarq_TarqIO_fileno(IoIFP(io));
    if (is_get) {
        SV *const sv = S_query_buffer();
        socklen_t len = 256;
        if (getsockopt(fd, level, optname, SvPVX(sv), &len) < 0)
            return S_push_result(sp, &TQ_sv_undef);
        S_query_done(sv, len);
        return S_push_result(sp, sv);
    }
    const void *buf;
    socklen_t len;
    int aint;
    if (SvPOKp(valsv)) {
        STRLEN l;
        buf = SvPVbyte(valsv, l);
        len = (socklen_t)l;
    } else {
        aint = (int)SvIV(valsv);
        buf = &aint;
        len = sizeof(aint);
    }
    const int r = setsockopt(fd, level, optname, buf, len);
    return S_push_result(sp, r >= 0 ? &TQ_sv_yes : &TQ_sv_undef);
}

/* getsockname HANDLE and getpeername HANDLE: the packed address, or
 * undef. */
OP *Tarq_pp_getpeername(OP *op)
{
    dSP;
    GV *const gv = S_sock_gv(POPs);
    PUTBACK;
    IO *const io = S_usable_io(gv);
    if (!io)
        return S_push_result(sp, &TQ_sv_undef);
    const int fd = Tarq_TarqIO_fileno(IoIFP(io));
    SV *const sv = S_query_buffer();
    socklen_t len = 256;
    const int r = TQ_op->type == OP_GETSOCKNAME ? getsockname(fd, (struct sockaddr *)SvPVX(sv), &len)
                                                : getpeername(fd, (struct sockaddr *)SvPVX(sv), &len);
    if (r < 0)
        return S_push_result(sp, &TQ_sv_undef);
    S_query_done(sv, len);
    return S_push_result(sp, sv);
}

/* ============================================================== hosts */

/* gethostbyname NAME, gethostbyaddr ADDR, TYPE, gethostent.  Can die
 * (magic, a wide-character name). */
OP *Tarq_pp_ghostent(OP *op)
{
    dSP;
    const I32 which = TQ_op->type;
    struct hostent *hent = NULL;
    PUTBACK;
    if (which == OP_GHBYNAME) {
        SV *const namesv = *sp;
        const char *name = S_name_bytes(namesv);
        hent = gethostbyname(name);
        sp--;
    } else if (which == OP_GHBYADDR) {
        const int addrtype = (int)SvIV(sp[0]);
        STRLEN addrlen;
        const char *addr = SvPVbyte(sp[-1], addrlen);
        hent = gethostbyaddr(addr, (socklen_t)addrlen, addrtype);
        sp -= 2;
    } else {
        hent = gethostent();
    }
    if (!hent)
        S_set_h_errno_status();

    if (!S_want_list()) {
        SV *sv = Tarq_sv_newmortal();
        if (hent) {
            if (which == OP_GHBYNAME) {
                if (hent->h_addr_list && hent->h_addr_list[0])
                    Tarq_sv_setpvn(sv, hent->h_addr_list[0], (STRLEN)hent->h_length);
            } else {
                Tarq_sv_setpv(sv, hent->h_name);
            }
        }
        XPUSHs(sv);
        PUTBACK;
        return TQ_op->next;
    }
    if (hent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(hent->h_name));
        PUSHs(S_space_join_names_mortal(hent->h_aliases));
        PUSHs(S_mortal_iv(hent->h_addrtype));
        PUSHs(S_mortal_iv(hent->h_length));
        for (char **a = hent->h_addr_list; a && *a; a++)
            XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(*a, (STRLEN)hent->h_length)));
    }
    PUTBACK;
    return TQ_op->next;
}

/* =========================================================== networks */

/* getnetbyname NAME, getnetbyaddr NUMBER, TYPE, getnetent.  Can die
 * (magic, a wide-character name). */
OP *Tarq_pp_gnetent(OP *op)
{
    dSP;
    const I32 which = TQ_op->type;
    struct netent *nent = NULL;
    PUTBACK;
    if (which == OP_GNBYNAME) {
        nent = getnetbyname(S_name_bytes(*sp));
        sp--;
    } else if (which == OP_GNBYADDR) {
        const int addrtype = (int)SvIV(sp[0]);
        const UV net = SvUV(sp[-1]);
        nent = getnetbyaddr((uint32_t)net, addrtype);
        sp -= 2;
    } else {
        nent = getnetent();
    }
    if (!nent)
        S_set_h_errno_status();

    if (!S_want_list()) {
        SV *sv = Tarq_sv_newmortal();
        if (nent) {
            if (which == OP_GNBYNAME)
                Tarq_sv_setiv(sv, (IV)nent->n_net);
            else
                Tarq_sv_setpv(sv, nent->n_name);
        }
        XPUSHs(sv);
        PUTBACK;
        return TQ_op->next;
    }
    if (nent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(nent->n_name));
        PUSHs(S_space_join_names_mortal(nent->n_aliases));
        PUSHs(S_mortal_iv(nent->n_addrtype));
        PUSHs(S_mortal_iv((IV)nent->n_net));
    }
    PUTBACK;
    return TQ_op->next;
}

/* ========================================================== protocols */

/* getprotobyname NAME, getprotobynumber NUMBER, getprotoent.  Can die
 * (magic, a wide-character name). */
OP *Tarq_pp_gprotoent(OP *op)
{
    dSP;
    const I32 which = TQ_op->type;
    struct protoent *pent = NULL;
    PUTBACK;
    if (which == OP_GPBYNAME) {
        pent = getprotobyname(S_name_bytes(*sp));
        sp--;
    } else if (which == OP_GPBYNUMBER) {
        const int number = (int)SvIV(*sp);
        pent = getprotobynumber(number);
        sp--;
    } else {
        pent = getprotoent();
    }

    if (!S_want_list()) {
        SV *sv = Tarq_sv_newmortal();
        if (pent) {
            if (which == OP_GPBYNAME)
                Tarq_sv_setiv(sv, (IV)pent->p_proto);
            else
                Tarq_sv_setpv(sv, pent->p_name);
        }
        XPUSHs(sv);
        PUTBACK;
        return TQ_op->next;
    }
    if (pent) {
        EXTEND(sp, 3);
        PUSHs(S_mortal_pv(pent->p_name));
        PUSHs(S_space_join_names_mortal(pent->p_aliases));
        PUSHs(S_mortal_iv(pent->p_proto));
    }
    PUTBACK;
    return TQ_op->next;
}

/* =========================================================== services */

/* getservbyname NAME, PROTO, getservbyport PORT, PROTO, getservent.  An
 * empty protocol matches any.  Can die (magic, wide characters). */
OP *Tarq_pp_gservent(OP *op)
{
    dSP;
    const I32 which = TQ_op->type;
    struct servent *sent = NULL;
    PUTBACK;
    if (which == OP_GSBYNAME || which == OP_GSBYPORT) {
        const char *proto = S_name_bytes(sp[0]);
        if (!*proto)
            proto = NULL;
        if (which == OP_GSBYNAME) {
            sent = getservbyname(S_name_bytes(sp[-1]), proto);
        } else {
            /* The port in network order, reduced to 16 bits. */
            const UV port = SvUV(sp[-1]);
            sent = getservbyport((int)htons((uint16_t)(port & 0xffff)), proto);
        }
        sp -= 2;
    } else {
        sent = getservent();
    }

    if (!S_want_list()) {
        SV *sv = Tarq_sv_newmortal();
        if (sent) {
            if (which == OP_GSBYNAME)
                Tarq_sv_setiv(sv, (IV)ntohs((uint16_t)sent->s_port));
            else
                Tarq_sv_setpv(sv, sent->s_name);
        }
        XPUSHs(sv);
        PUTBACK;
        return TQ_op->next;
    }
    if (sent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(sent->s_name));
        PUSHs(S_space_join_names_mortal(sent->s_aliases));
        PUSHs(S_mortal_iv((IV)ntohs((uint16_t)sent->s_port)));
        PUSHs(S_mortal_pv(sent->s_proto));
    }
    PUTBACK;
    return TQ_op->next;
}

/* sethostent, setnetent, setprotoent, setservent STAYOPEN: true. */
OP *Tarq_pp_shostent(OP *op)
{
    dSP;
    const int stayopen = (int)SvIV(*sp);
    sp--;
    switch (TQ_op->type) {
    case OP_SHOSTENT: sethostent(stayopen); break;
    case OP_SNETENT: setnetent(stayopen); break;
    case OP_SPROTOENT: setprotoent(stayopen); break;
    default: setservent(stayopen); break;
    }
    return S_push_yes(sp);
}
OP *Tarq_pp_snetent(OP *op) { return Tarq_pp_shostent(TQ_op); }
OP *Tarq_pp_sprotoent(OP *op) { return Tarq_pp_shostent(TQ_op); }
OP *Tarq_pp_sservent(OP *op) { return Tarq_pp_shostent(TQ_op); }

/* endhostent, endnetent, endprotoent, endservent, setpwent, endpwent,
 * setgrent, endgrent: true. */
OP *Tarq_pp_ehostent(OP *op)
{
    dSP;
    switch (TQ_op->type) {
    case OP_EHOSTENT: endhostent(); break;
    case OP_ENETENT: endnetent(); break;
    case OP_EPROTOENT: endprotoent(); break;
    case OP_ESERVENT: endservent(); break;
    case OP_SPWENT: setpwent(); break;
    case OP_EPWENT: endpwent(); break;
    case OP_SGRENT: setgrent(); break;
    default: endgrent(); break;
    }
    return S_push_yes(sp);
}
OP *Tarq_pp_enetent(OP *op) { return Tarq_pp_ehostent(TQ_op); }
OP *Tarq_pp_eprotoent(OP *op) { return Tarq_pp_ehostent(TQ_op); }
OP *Tarq_pp_eservent(OP *op) { return Tarq_pp_ehostent(TQ_op); }
OP *Tarq_pp_spwent(OP *op) { return Tarq_pp_ehostent(TQ_op); }
OP *Tarq_pp_epwent(OP *op) { return Tarq_pp_ehostent(TQ_op); }
OP *Tarq_pp_sgrent(OP *op) { return Tarq_pp_ehostent(TQ_op); }
OP *Tarq_pp_egrent(OP *op) { return Tarq_pp_ehostent(TQ_op); }

/* ====================================================== users, groups */

/* A new mortal string of s, tainted under taint checks: for the fields a
 * user can choose (password, gecos, shell). */
static SV *S_mortal_tainted_pv(const char *s)
{
    SV *const sv = S_mortal_pv(s);
    if (TQ_tainting)
        Tarq_sv_taint(sv);
    return sv;
}

/* getpwnam NAME, getpwuid UID, getpwent: nine fields in list context.
 * The password comes from the shadow database when it can be read.  This
 * system's user record has no age or comment field: those two positions
 * are empty strings.  Can die (magic, a wide-character name). */
OP *Tarq_pp_gpwent(OP *op)
{
    dSP;
    const I32 which = TQ_op->type;
    struct passwd *pwent = NULL;
    PUTBACK;
    if (which == OP_GPWNAM) {
        pwent = getpwnam(S_name_bytes(*sp));
        sp--;
    } else if (which == OP_GPWUID) {
        const uid_t uid = (uid_t)SvIV(*sp);
        pwent = getpwuid(uid);
        sp--;
    } else {
        pwent = getpwent();
    }

    if (!S_want_list()) {
        SV *sv = Tarq_sv_newmortal();
        if (pwent) {
            if (which == OP_GPWNAM)
                Tarq_sv_setiv(sv, (IV)pwent->pw_uid);
            else
                Tarq_sv_setpv(sv, pwent->pw_name);
        }
        XPUSHs(sv);
        PUTBACK;
        return TQ_op->next;
    }
    if (pwent) {
        /* The shadow lookup must not disturb errno, nor the user record
         * (a separate static buffer). */
        const int saved_errno = errno;
        const struct spwd *spw = getspnam(pwent->pw_name);
        errno = saved_errno;
        const char *passwd = spw && spw->sp_pwdp ? spw->sp_pwdp : pwent->pw_passwd;
        EXTEND(sp, 9);
        PUSHs(S_mortal_pv(pwent->pw_name));
        PUSHs(S_mortal_tainted_pv(passwd));
        PUSHs(S_mortal_iv((IV)pwent->pw_uid));
        PUSHs(S_mortal_iv((IV)pwent->pw_gid));
        PUSHs(S_mortal_pv(""));
        PUSHs(S_mortal_pv(""));
        PUSHs(S_mortal_tainted_pv(pwent->pw_gecos));
        PUSHs(S_mortal_pv(pwent->pw_dir));
        PUSHs(S_mortal_tainted_pv(pwent->pw_shell));
    }
    PUTBACK;
    return TQ_op->next;
}

/* getgrnam NAME, getgrgid GID, getgrent: name, password, id, members.
 * Can die (magic, a wide-character name). */
OP *Tarq_pp_ggrent(OP *op)
{
    dSP;
    const I32 which = TQ_op->type;
    struct group *grent = NULL;
    PUTBACK;
    if (which == OP_GGRNAM) {
        grent = getgrnam(S_name_bytes(*sp));
        sp--;
    } else if (which == OP_GGRGID) {
        const gid_t gid = (gid_t)SvIV(*sp);
        grent = getgrgid(gid);
        sp--;
    } else {
        grent = getgrent();
    }

    if (!S_want_list()) {
        SV *sv = Tarq_sv_newmortal();
        if (grent) {
            if (which == OP_GGRNAM)
                Tarq_sv_setiv(sv, (IV)grent->gr_gid);
            else
                Tarq_sv_setpv(sv, grent->gr_name);
        }
        XPUSHs(sv);
        PUTBACK;
        return TQ_op->next;
    }
    if (grent) {
        EXTEND(sp, 4);
        PUSHs(S_mortal_pv(grent->gr_name));
        PUSHs(S_mortal_pv(grent->gr_passwd));
        PUSHs(S_mortal_iv((IV)grent->gr_gid));
        PUSHs(S_space_join_names_mortal(grent->gr_mem));
    }
    PUTBACK;
    return TQ_op->next;
}

/* getlogin: the login name, or undef. */
OP *Tarq_pp_getlogin(OP *op)
{
    dSP;
    const char *name = getlogin();
    if (!name) {
        XPUSHs(&TQ_sv_undef);
    } else {
        SV *const targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setpv(targ, name);
        SvSETMAGIC(targ);
        XPUSHs(targ);
    }
    PUTBACK;
    return TQ_op->next;
}
