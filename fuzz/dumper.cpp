/* Data::Dumper's text must rebuild what it dumped: the input builds a
 * tree of values (its first byte picks the dumper's settings: Indent,
 * Useqq, Quotekeys, Sortkeys, Purity, Deepcopy, Terse and the pair
 * separator; then each byte is a value of the kind it names, taking its
 * length, count or bytes from the bytes after it: byte and character
 * strings, integers, doubles, undef, arrays, hashes whose keys are such
 * strings, references, objects).  The dump is evaluated and must give
 * back the same tree, kind for kind and string for string; a dump that
 * does not compile or gives back something else aborts, so the fuzzer
 * keeps it like a crash. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Data::Dumper ();
use Scalar::Util ();
my @classes = ('Foo', 'Foo::Bar', "Quo'te", 'main', "W\x{263A}de", 'x y', '0');
my ($in, $at, $nodes);
sub FUZZ::byte { return $at < length $in ? ord substr($in, $at++, 1) : 0 }
sub FUZZ::bytes {
    my $n = FUZZ::byte() % 24;
    my $s = substr $in, $at, $n;
    $at += $n;
    return $s;
}
sub FUZZ::value {
    my ($depth) = @_;
    return undef if $at >= length $in || ++$nodes > 400;
    my $kind = FUZZ::byte();
    my $pick = $depth > 12 ? $kind % 6 : $kind % 12;
    if ($pick == 0) { return FUZZ::bytes() }
    if ($pick == 1) { my $s = FUZZ::bytes(); utf8::decode($s); return $s }
    if ($pick == 2) { my $s = FUZZ::bytes(); return unpack 'q<', pack 'a8', $s }
    if ($pick == 3) { my $s = FUZZ::bytes(); return unpack 'd<', pack 'a8', $s }
    if ($pick == 4) { return undef }
    if ($pick == 5) { return 0 + (FUZZ::byte() - 128) }
    if ($pick == 6 || $pick == 7) {
        my @a = map { FUZZ::value($depth + 1) } 1 .. FUZZ::byte() % 6;
        return $pick == 6 ? \@a : bless \@a, $classes[FUZZ::byte() % @classes];
    }
    if ($pick == 8 || $pick == 9) {
        my %h;
        for (1 .. FUZZ::byte() % 6) {
            my $k = FUZZ::bytes();
            utf8::decode($k) if FUZZ::byte() & 1;
            $h{$k} = FUZZ::value($depth + 1);
        }
        return $pick == 8 ? \%h : bless \%h, $classes[FUZZ::byte() % @classes];
    }
    my $v = FUZZ::value($depth + 1);
    return $pick == 10 ? \$v : bless \$v, $classes[FUZZ::byte() % @classes];
}
# The first difference between two trees, or the empty string.
sub FUZZ::differ {
    my ($x, $y, $path) = @_;
    return "$path: defined" if defined $x != defined $y;
    return '' unless defined $x;
    return "$path: kind" if ref $x ne ref $y;
    # (a class may be named "0": reftype, not ref, tells a reference)
    my $type = Scalar::Util::reftype($x) // '';
    if ($type eq 'ARRAY') {
        return "$path: length" if @$x != @$y;
        for my $i (0 .. $#$x) {
            my $d = FUZZ::differ($x->[$i], $y->[$i], "$path\[$i]");
            return $d if length $d;
        }
        return '';
    }
    if ($type eq 'HASH') {
        my @kx = sort keys %$x;
        my @ky = sort keys %$y;
        return "$path: keys" if "@kx" ne "@ky" || @kx != @ky;
        for my $k (@kx) {
            return "$path: key" unless exists $y->{$k};
            my $d = FUZZ::differ($x->{$k}, $y->{$k}, "$path\{...}");
            return $d if length $d;
        }
        return '';
    }
    return FUZZ::differ($$x, $$y, "\${$path}") if $type eq 'SCALAR' || $type eq 'REF';
    return "$path: string" if "$x" ne "$y";
    return '';
}
sub FUZZ::one {
    ($in, $at, $nodes) = ($_[0], 1, 0);
    my $set = length $in ? ord $in : 0;
    my $tree = [FUZZ::value(0)];
    my $d = Data::Dumper->new($tree);
    $d->Indent(($set & 3) == 3 ? 1 : $set & 3)->Useqq($set & 4 ? 1 : 0)->Quotekeys($set & 8 ? 1 : 0)
      ->Sortkeys($set & 16 ? 1 : 0)->Purity($set & 32 ? 1 : 0)->Deepcopy($set & 64 ? 1 : 0)
      ->Pair($set & 128 ? ',' : ' => ');
    # (bare keys are code before a => only: another pair is for text that
    # is not read back, or for quoted keys)
    $d->Quotekeys(1) if $set & 128;
    my $terse = ($set & 3) == 3;
    $d->Terse(1) if $terse;
    my $text = $d->Dump;
    my $back = do {
        no strict;
        local $@;
        my $VAR1;
        my $r = eval($terse ? "[$text]" : "$text; [\$VAR1]");
        $r;
    };
    my $diff = defined $back ? FUZZ::differ($tree, $back, '$VAR1') : 'does not compile';
    if (length $diff) {
        print STDERR "dump does not rebuild the value ($diff):\n$text\n";
        kill 'ABRT', $$;
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
