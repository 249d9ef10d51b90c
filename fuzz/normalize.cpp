/* Unicode normalisation: the input, read as UTF-8 where it is valid and
 * as code points of its bytes where it is not, goes through every form,
 * the checks, the partial forms and the building blocks.  Forms must be
 * stable: NFC, NFD, NFKC and NFKD of their own result give it back, and
 * NFD of NFC is NFD; a string that breaks that aborts, so the fuzzer
 * keeps it like a crash. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Unicode::Normalize ();
sub FUZZ::broken { print STDERR "normalisation not stable: $_[0]\n"; kill 'ABRT', $$ }
sub FUZZ::one {
    my $s = $_[0];
    utf8::decode($s);
    my %form;
    for my $f (qw(NFD NFC NFKD NFKC)) {
        my $r = Unicode::Normalize->can($f)->($s);
        $form{$f} = $r;
        FUZZ::broken($f) unless Unicode::Normalize->can($f)->($r) eq $r;
        my $ok = Unicode::Normalize->can("check$f")->($s);
    }
    FUZZ::broken('NFD of NFC') unless Unicode::Normalize::NFD($form{NFC}) eq $form{NFD};
    FUZZ::broken('NFKD of NFKC') unless Unicode::Normalize::NFKD($form{NFKC}) eq $form{NFKD};
    my @r = (Unicode::Normalize::FCD($s), Unicode::Normalize::FCC($s),
             Unicode::Normalize::checkFCD($s), Unicode::Normalize::checkFCC($s),
             Unicode::Normalize::NFC_partial($s), Unicode::Normalize::NFKD_partial($s),
             Unicode::Normalize::reorder($s), Unicode::Normalize::compose($s),
             Unicode::Normalize::composeContiguous($s),
             Unicode::Normalize::decompose($s), Unicode::Normalize::decompose($s, 1),
             Unicode::Normalize::splitOnLastStarter($s));
    for my $c (unpack 'U*', substr $s, 0, 16) {
        my @p = (Unicode::Normalize::getCombinClass($c), Unicode::Normalize::getCanon($c),
                 Unicode::Normalize::getCompat($c), Unicode::Normalize::isExclusion($c),
                 Unicode::Normalize::getComposite($c, 0x301));
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
