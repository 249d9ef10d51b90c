// The compiled half of Socket: Internet and local socket addresses packed
// into and out of the strings the socket operators take, conversions
// between texts and binary addresses, and the platform's socket constants
// (proxy constants of the stash, with the four address constants made at
// boot).  It keeps no state and opens no sockets.
#include "tarq/tarq.h"

#include "constants.inc"

#include <netdb.h>

namespace {

// The statement's hint bit of "use bytes".
constexpr U32 HINT_BYTES_BIT = 0x00000008;
// Room for the textual form of any address (an IPv6 one included).
constexpr size_t ADDR_TEXT_ROOM = 46;

// The bytes of an address argument: a UTF-8 string is taken as bytes
// (a copy is downgraded; the caller's value stays as it is) unless
// "use bytes" is in force.  Dies "Wide character in FUNC" when it holds
// a character above 255.
const char *S_address_bytes(SV *sv, STRLEN *len, const char *func)
{
    if (SvUTF8(sv) && !(TQ_curcop->hints & HINT_BYTES_BIT)) {
        sv = Tarq_sv_mortalcopy(sv);
        if (!Tarq_sv_utf8_downgrade(sv, true))
            Tarq_croak("Wide character in %s", func);
    }
    return SvPV(sv, *len);
}

// The family found in the first two bytes of a socket address.
int S_family_of(const char *p)
{
    sa_family_t f;
    memcpy(&f, p, sizeof f);
    return (int)f;
}

// The size of a binary address of family af; dies of any other family.
size_t S_family_size(int af, const char *func)
{
    if (af == AF_INET)
        return sizeof(struct in_addr);
    if (af == AF_INET6)
        return sizeof(struct in6_addr);
    Tarq_croak("Bad address family for %s, got %d, should be either AF_INET or AF_INET6", func, af);
}

} // namespace

// Socket::inet_aton(host): the 4-byte address of a dotted text or of a
// host name the resolver knows; undef when there is none.
static void XS_Socket_inet_aton(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "host", NULL);
    const char *host = SvPV_nolen(TQ_stack_base[ax]);
    struct in_addr ip;
    bool ok = *host != '\0' && inet_aton(host, &ip) != 0;
    if (!ok) {
        const struct hostent *h = gethostbyname(host);
        if (h && h->h_addrtype == AF_INET && h->h_length == (int)sizeof ip && h->h_addr_list[0]) {
            memcpy(&ip, h->h_addr_list[0], sizeof ip);
            ok = true;
        }
    }
    Tarq_xs_return_pvn(ax, ok ? (const char *)&ip : NULL, sizeof ip);
}

// Socket::inet_ntoa(ip_address_sv): the dotted text of a 4-byte address.
static void XS_Socket_inet_ntoa(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "ip_address_sv", NULL);
    STRLEN len;
    const unsigned char *ip =
        (const unsigned char *)S_address_bytes(TQ_stack_base[ax], &len, "Socket::inet_ntoa");
    if (len != sizeof(struct in_addr))
        Tarq_croak("Bad arg length for %s, length is %d, should be %d", "Socket::inet_ntoa", (int)len,
                   (int)sizeof(struct in_addr));
    // Four bytes of at most three digits, three dots and the terminator.
    char *buf = (char *)Tarq_safesysmalloc(16);
    snprintf(buf, 16, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    Tarq_xs_return_pv(ax, buf);
    Tarq_safesysfree(buf);
}

// Socket::sockaddr_family(sockaddr): the family of any socket address.
static void XS_Socket_sockaddr_family(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sockaddr", NULL);
    STRLEN len;
    const char *p = Tarq_sv_2pvbyte(TQ_stack_base[ax], &len);
    if (len < sizeof(sa_family_t))
        Tarq_croak("Bad arg length for %s, length is %d, should be at least %d", "Socket::sockaddr_family",
                   (int)len, (int)sizeof(sa_family_t));
    Tarq_xs_return_iv(ax, S_family_of(p));
}

// Socket::pack_sockaddr_un(pathname): a local socket address; the path
// is cut to the room the structure has.  An abstract address (a path of
// more than one byte that starts with a zero byte) keeps its own length.
static void XS_Socket_pack_sockaddr_un(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "pathname", NULL);
    SV *path = TQ_stack_base[ax];
    STRLEN len;
    const char *p = SvPV(path, len);
    struct sockaddr_un addr_un;
    memset(&addr_un, 0, sizeof addr_un);
    addr_un.sun_family = AF_UNIX;
    const STRLEN n = len < sizeof addr_un.sun_path ? len : sizeof addr_un.sun_path;
    memcpy(addr_un.sun_path, p, n);
    STRLEN size = sizeof addr_un;
    if (len > 1 && p[0] == '\0')
        size = offsetof(struct sockaddr_un, sun_path) + n;
    Tarq_xs_return_pvn(ax, (const char *)&addr_un, size);
}

// Socket::unpack_sockaddr_un(sun_sv): the path of a local socket address
// (all its bytes for an abstract one).
static void XS_Socket_unpack_sockaddr_un(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sun_sv", NULL);
    STRLEN len;
    const char *p = Tarq_sv_2pvbyte(TQ_stack_base[ax], &len);
    struct sockaddr_un addr_un;
    if (len != sizeof addr_un)
        Tarq_croak("Bad arg length for %s, length is %d, should be %d", "Socket::unpack_sockaddr_un", (int)len,
                   (int)sizeof addr_un);
    memcpy(&addr_un, p, sizeof addr_un);
    if (addr_un.sun_family != AF_UNIX)
        Tarq_croak("Bad address family for %s, got %d, should be %d", "Socket::unpack_sockaddr_un",
                   (int)addr_un.sun_family, AF_UNIX);
    STRLEN n = sizeof addr_un.sun_path;
    if (addr_un.sun_path[0] != '\0') {
        const void *z = memchr(addr_un.sun_path, '\0', sizeof addr_un.sun_path);
        if (z)
            n = (STRLEN)((const char *)z - addr_un.sun_path);
    }
    Tarq_xs_return_pvn(ax, addr_un.sun_path, n);
}

// Socket::pack_sockaddr_in(port, ip_address_sv): an Internet socket
// address; the port is cut to 16 bits.
static void XS_Socket_pack_sockaddr_in(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "port, ip_address_sv", NULL);
    Tarq_xs_hold_args(ax, 2);
    const UV port = SvUV(TQ_stack_base[ax]);
    STRLEN len;
    const char *ip = S_address_bytes(TQ_stack_base[ax + 1], &len, "Socket::pack_sockaddr_in");
    struct sockaddr_in sin;
    if (len != sizeof sin.sin_addr)
        Tarq_croak("Bad arg length for %s, length is %d, should be %d", "Socket::pack_sockaddr_in", (int)len,
                   (int)sizeof sin.sin_addr);
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_port = htons((uint16_t)port);
    memcpy(&sin.sin_addr, ip, sizeof sin.sin_addr);
    Tarq_xs_return_pvn(ax, (const char *)&sin, sizeof sin);
}

// Socket::unpack_sockaddr_in(sin_sv): the port and the 4-byte address of
// an Internet socket address, in any context.
static void XS_Socket_unpack_sockaddr_in(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sin_sv", NULL);
    STRLEN len;
    const char *p = Tarq_sv_2pvbyte(TQ_stack_base[ax], &len);
    struct sockaddr_in sin;
    if (len != sizeof sin)
        Tarq_croak("Bad arg length for %s, length is %d, should be %d", "Socket::unpack_sockaddr_in", (int)len,
                   (int)sizeof sin);
    memcpy(&sin, p, sizeof sin);
    if (sin.sin_family != AF_INET)
        Tarq_croak("Bad address family for %s, got %d, should be %d", "Socket::unpack_sockaddr_in",
                   (int)sin.sin_family, AF_INET);
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, 2);
    TQ_stack_base[ax] = Tarq_sv_2mortal(Tarq_newSViv((IV)ntohs(sin.sin_port)));
    TQ_stack_base[ax + 1] = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)&sin.sin_addr, sizeof sin.sin_addr));
    TQ_stack_sp = TQ_stack_base + ax + 1;
}

// Socket::inet_ntop(af, ip_address_sv): the text of an AF_INET or
// AF_INET6 address.  A string shorter than the family's address dies
// rather than being read past its end.
static void XS_Socket_inet_ntop(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "af, ip_address_sv", NULL);
    Tarq_xs_hold_args(ax, 2);
    const int af = (int)SvIV(TQ_stack_base[ax]);
    STRLEN len;
    const char *ip = SvPV(TQ_stack_base[ax + 1], len);
    const size_t need = S_family_size(af, "Socket::inet_ntop");
    if (len < need)
        Tarq_croak("Bad arg length for %s, length is %d, should be %d", "Socket::inet_ntop", (int)len, (int)need);
    // A copy, aligned for the system's structures.
    struct in6_addr addr;
    memcpy(&addr, ip, need);
    char text[ADDR_TEXT_ROOM];
    if (!inet_ntop(af, &addr, text, sizeof text))
        text[0] = '\0';
    Tarq_xs_return_pvn(ax, text, strlen(text));
}

// Socket::inet_pton(af, host): the binary address of an AF_INET or
// AF_INET6 text; undef when the text is empty or no such address.
static void XS_Socket_inet_pton(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "af, host", NULL);
    Tarq_xs_hold_args(ax, 2);
    const int af = (int)SvIV(TQ_stack_base[ax]);
    const char *host = SvPV_nolen(TQ_stack_base[ax + 1]);
    const size_t size = S_family_size(af, "Socket::inet_pton");
    struct in6_addr addr;
    const bool ok = *host != '\0' && inet_pton(af, host, &addr) == 1;
    Tarq_xs_return_pvn(ax, ok ? (const char *)&addr : NULL, size);
}

TQ_API void boot_Socket(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.87_01", 7);
    Tarq_newXS("Socket::constant", XS_Socket_constant, "Socket");
    Tarq_newXS("Socket::inet_aton", XS_Socket_inet_aton, "Socket");
    Tarq_newXS("Socket::inet_ntoa", XS_Socket_inet_ntoa, "Socket");
    Tarq_newXS("Socket::sockaddr_family", XS_Socket_sockaddr_family, "Socket");
    Tarq_newXS("Socket::pack_sockaddr_un", XS_Socket_pack_sockaddr_un, "Socket");
    Tarq_newXS("Socket::unpack_sockaddr_un", XS_Socket_unpack_sockaddr_un, "Socket");
    Tarq_newXS("Socket::pack_sockaddr_in", XS_Socket_pack_sockaddr_in, "Socket");
    Tarq_newXS("Socket::unpack_sockaddr_in", XS_Socket_unpack_sockaddr_in, "Socket");
    Tarq_newXS("Socket::inet_ntop", XS_Socket_inet_ntop, "Socket");
    Tarq_newXS("Socket::inet_pton", XS_Socket_inet_pton, "Socket");
    HV *stash = S_install_constants();

    // The address constants, in network byte order.
    static const struct {
        const char *name;
        in_addr_t host_order;
    } addresses[] = {
        {"INADDR_ANY", INADDR_ANY},
        {"INADDR_LOOPBACK", INADDR_LOOPBACK},
        {"INADDR_NONE", INADDR_NONE},
        {"INADDR_BROADCAST", INADDR_BROADCAST},
    };
    for (const auto &a : addresses) {
        const in_addr_t net = htonl(a.host_order);
        S_constant_add_symbol(stash, a.name, (I32)strlen(a.name),
                              Tarq_newSVpvn((const char *)&net, sizeof net));
    }
    TQ_sub_generation++;
    Tarq_xs_boot_end(ax);
}
