/* Storable images: each input is read as a memory image (thaw) and again
 * as a file image through an in-memory handle; whatever comes back is
 * deep-copied and frozen again.  Images name classes, which retrieval
 * would load: the module search path is emptied once Storable is in, so
 * nothing is loaded for them, and code in images stays refused (the
 * module's default; the in-memory handle's layer is loaded before).
 * Blessing into a class an image names makes its
 * package (1.5 to 3.5 KB), as it does in any program: the packages an
 * input made are deleted after it, so that a long run does not grow.
 * Nor do the reference cycles that images easily make (an array holding
 * a reference to a reference to itself: a program that retrieved it
 * would keep it too): every container that came back is emptied. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Storable ();
use Scalar::Util ();
# an in-memory handle loads its layer on first use
{ my $empty = ''; open my $fh, '<', \$empty or die "in-memory handle: $!" }
@INC = ();
# The packages below a symbol table, as (table, name, package table).
sub FUZZ::packages {
    my ($table) = @_;
    my @found;
    for my $name (keys %$table) {
        next unless $name =~ /::\z/;
        my $glob = \$table->{$name};
        next unless ref $glob eq 'GLOB';
        my $package = *{$glob}{HASH} or next;
        next if $package == \%main::;
        push @found, [$table, $name, $package];
    }
    return @found;
}
my %known;
sub FUZZ::know { for (FUZZ::packages($_[0])) { $known{0 + $_->[2]} = 1; FUZZ::know($_->[2]) } }
sub FUZZ::forget {
    for (FUZZ::packages($_[0])) {
        my ($table, $name, $package) = @$_;
        if ($known{0 + $package}) { FUZZ::forget($package) } else { delete $table->{$name} }
    }
}
FUZZ::know(\%main::);
sub FUZZ::input {
    FUZZ::one($_[0]);
    FUZZ::forget(\%main::);
}
# Empties every array, hash and reference reached from the arguments
# (read-only and restricted ones stay as they are).
sub FUZZ::untangle {
    my @todo = @_;
    my %seen;
    while (@todo) {
        my $v = pop @todo;
        next if !ref $v || $seen{Scalar::Util::refaddr($v)}++;
        my $type = Scalar::Util::reftype($v);
        # (references to the elements: an element may be a container
        # itself, which no copy can hold)
        if ($type eq 'ARRAY') {
            eval { push @todo, map { \$_ } @$v; @$v = () };
        } elsif ($type eq 'HASH') {
            eval { push @todo, map { \$_ } values %$v; %$v = () };
        } elsif ($type eq 'REF') {
            eval { push @todo, $$v; undef $$v };
        }
    }
}
sub FUZZ::one {
    my $image = $_[0];
    my $r = eval { Storable::thaw($image) };
    if (ref $r) {
        my $copy = eval { Storable::dclone($r) };
        my $again = eval { Storable::nfreeze($r) };
        FUZZ::untangle($r, $copy);
    }
    open my $fh, '<', \$image or return;
    # (what fd_retrieve runs once the handle has a descriptor)
    $r = eval { Storable::pretrieve($fh) };
    FUZZ::untangle($r);
    my $info = eval { Storable::read_magic($image) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::input", TQ_FUZZ_MAX_INPUT)
