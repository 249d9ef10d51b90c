/* Prints the values this machine's headers give a sample of Socket's
 * names, one "NAME VALUE" line each ("NAME -" when the headers lack it),
 * for the constants test to compare with the module. */
#define _GNU_SOURCE
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>

/* The # operator takes the argument as spelled, before macro expansion, while (n) expands to its
   value, so SHOW(AF_INET) prints "AF_INET 2" where the header defines it as 2. The cast makes an
   int or an enum constant match %ld. */
#define SHOW(n) printf("%s %ld\n", #n, (long)(n))
/* Uses the name only as text and never evaluates it, so it compiles for a name no header declares. */
#define LACK(n) printf("%s -\n", #n)

int main(void)
{
    /* Names shown without an #ifdef must exist in the headers, or the probe does not compile. */
    SHOW(AF_INET); SHOW(AF_INET6); SHOW(AF_UNIX); SHOW(AF_UNSPEC); SHOW(AF_APPLETALK);
    SHOW(AF_DECnet); SHOW(AF_KEY); SHOW(AF_MAX); SHOW(AF_X25);
    SHOW(PF_INET); SHOW(PF_INET6); SHOW(PF_UNIX); SHOW(PF_UNSPEC);
    SHOW(SOCK_STREAM); SHOW(SOCK_DGRAM); SHOW(SOCK_RAW); SHOW(SOCK_RDM); SHOW(SOCK_SEQPACKET);
    SHOW(SOL_SOCKET); SHOW(SOMAXCONN);
    SHOW(SO_ACCEPTCONN); SHOW(SO_BROADCAST); SHOW(SO_DEBUG); SHOW(SO_DONTROUTE);
    SHOW(SO_ERROR); SHOW(SO_KEEPALIVE); SHOW(SO_LINGER); SHOW(SO_OOBINLINE);
    SHOW(SO_RCVBUF); SHOW(SO_RCVLOWAT); SHOW(SO_RCVTIMEO); SHOW(SO_REUSEADDR);
    SHOW(SO_SNDBUF); SHOW(SO_SNDLOWAT); SHOW(SO_SNDTIMEO); SHOW(SO_TYPE);
    SHOW(IP_OPTIONS); SHOW(IP_HDRINCL); SHOW(IP_TOS); SHOW(IP_TTL);
    SHOW(MSG_OOB); SHOW(MSG_PEEK); SHOW(MSG_DONTROUTE); SHOW(MSG_CTRUNC);
    SHOW(MSG_TRUNC); SHOW(MSG_DONTWAIT); SHOW(MSG_EOR); SHOW(MSG_WAITALL);
    SHOW(IPPROTO_IP); SHOW(IPPROTO_IPV6); SHOW(IPPROTO_RAW); SHOW(IPPROTO_ICMP);
    SHOW(IPPROTO_TCP); SHOW(IPPROTO_UDP); SHOW(TCP_NODELAY); SHOW(TCP_MAXSEG);
    SHOW(SHUT_RD); SHOW(SHUT_WR); SHOW(SHUT_RDWR); SHOW(SCM_RIGHTS);
#ifdef SO_DONTLINGER
    /* The #ifdef tests see macros only: a name declared just as an enum constant would take the
       LACK branch. */
    SHOW(SO_DONTLINGER);
#else
    LACK(SO_DONTLINGER);
#endif
#ifdef AF_ISO
    SHOW(AF_ISO);
#else
    LACK(AF_ISO);
#endif
#ifdef MSG_NOSIGNAL
    SHOW(MSG_NOSIGNAL);
#else
    LACK(MSG_NOSIGNAL);
#endif
#ifdef SO_XSE
    SHOW(SO_XSE);
#else
    LACK(SO_XSE);
#endif
    return 0;
}
