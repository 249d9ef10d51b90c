/* Version strings: the input (as bytes, and decoded from UTF-8 where it
 * is valid) is parsed by each constructor of version objects; each object
 * that comes out is written in every form, compared with others and
 * parsed again from its normal form, which must give an equal version
 * (one that does not aborts, so the fuzzer keeps it like a crash).  The
 * input is then a package's $VERSION checked against a wanted version,
 * and the wanted version checked against a package's. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
my @makers = (sub { version->parse($_[0]) }, sub { version->new($_[0]) },
              sub { version->declare($_[0]) }, sub { version::qv($_[0]) });
my @others = map { version->parse($_) } ('1.2.3', '0.001', 'v0', '1.23_01');
sub FUZZ::one {
    my $wide = $_[0];
    utf8::decode($wide);
    for my $s ($_[0], $wide) {
        for my $make (@makers) {
            my $v = eval { $make->($s) } or next;
            my @forms = ("$v", $v->stringify, $v->numify, $v->normal, $v->is_alpha, $v->is_qv, !!$v);
            my @order = map { ($v <=> $_, $v cmp $_, $v == $_) } @others;
            eval { my $self = $v <=> $s };
            next if $v->is_alpha;
            my $again = eval { version->parse($v->normal) };
            if (!defined $again || $again != $v) {
                print STDERR "the normal form does not parse back: ", $v->normal, "\n";
                kill 'ABRT', $$;
            }
        }
        $FUZZ::Pkg::VERSION = $s;
        eval { FUZZ::Pkg->VERSION('1.5') };
        $FUZZ::Pkg::VERSION = '1.5';
        eval { FUZZ::Pkg->VERSION($s) };
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
