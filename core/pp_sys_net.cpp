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

/* ============================================================== hosts */

/* gethostbyname NAME, gethostbyaddr ADDR, TYPE, gethostent.  Can die
 * (magic, a wide-character name). */
OP *Tarq_pp_ghostent(void)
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
OP *Tarq_pp_gnetent(void)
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
OP *Tarq_pp_gprotoent(void)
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
OP *Tarq_pp_gservent(void)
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
OP *Tarq_pp_shostent(void)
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
OP *Tarq_pp_snetent(void) { return Tarq_pp_shostent(); }
OP *Tarq_pp_sprotoent(void) { return Tarq_pp_shostent(); }
OP *Tarq_pp_sservent(void) { return Tarq_pp_shostent(); }

/* endhostent, endnetent, endprotoent, endservent, setpwent, endpwent,
 * setgrent, endgrent: true. */
OP *Tarq_pp_ehostent(void)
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
OP *Tarq_pp_enetent(void) { return Tarq_pp_ehostent(); }
OP *Tarq_pp_eprotoent(void) { return Tarq_pp_ehostent(); }
OP *Tarq_pp_eservent(void) { return Tarq_pp_ehostent(); }
OP *Tarq_pp_spwent(void) { return Tarq_pp_ehostent(); }
OP *Tarq_pp_epwent(void) { return Tarq_pp_ehostent(); }
OP *Tarq_pp_sgrent(void) { return Tarq_pp_ehostent(); }
OP *Tarq_pp_egrent(void) { return Tarq_pp_ehostent(); }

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
OP *Tarq_pp_gpwent(void)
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
OP *Tarq_pp_ggrent(void)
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
OP *Tarq_pp_getlogin(void)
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
