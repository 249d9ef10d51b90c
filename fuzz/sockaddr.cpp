/* Socket's address conversions: the input is taken as a packed address
 * (family, local and Internet addresses unpacked, IPv4 and IPv6 ones
 * written as text) and as the text of one (read back as IPv4 and IPv6).
 * Only texts of digits, dots and hex letters reach inet_aton, which would
 * look any other name up in the network's name service. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Socket ();
my ($inet, $inet6) = (Socket::AF_INET(), Socket::AF_INET6());
sub FUZZ::one {
    my $in = $_[0];
    my @r;
    @r = eval { Socket::sockaddr_family($in) };
    @r = eval { Socket::unpack_sockaddr_in($in) };
    @r = eval { Socket::unpack_sockaddr_un($in) };
    @r = eval { Socket::sockaddr_in($in) };
    @r = eval { Socket::inet_ntoa($in) };
    @r = eval { Socket::inet_ntop($inet, $in) };
    @r = eval { Socket::inet_ntop($inet6, $in) };
    @r = eval { Socket::pack_sockaddr_un($in) };
    for my $family ($inet, $inet6) {
        my $bin = eval { Socket::inet_pton($family, $in) };
        @r = eval { Socket::inet_ntop($family, $bin) } if defined $bin;
    }
    @r = eval { Socket::inet_aton($in) } if $in =~ /\A[0-9a-fA-FxX.]*\z/;
    my $wide = $in;
    utf8::decode($wide);
    @r = eval { Socket::inet_ntop($inet, $wide) };
    @r = eval { Socket::unpack_sockaddr_in($wide) };
    @r = eval { Socket::pack_sockaddr_in(unpack('n', $in . "\0\0"), substr($in . "\0" x 4, 0, 4)) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 512)
