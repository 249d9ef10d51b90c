# Large lexicals of the main program at exit: the ones whose clearing is
# seen (a destructor of an object they hold, a weak reference to them, a
# closure or END block using them) go exactly as before; containers of
# plain numbers and strings may be left to the end of the process.  The
# program runs itself first to end through exit from inside a sub (the
# exit path leaves the scopes), then ends by running off its end.
use Scalar::Util;
$| = 1;
system($^X, $0, "exit") == 0 or print "child failed: $?\n" unless @ARGV;

package Noisy;
sub new { my ($c, $n) = @_; bless {n => $n}, $c }
sub DESTROY { print "DESTROY $_[0]{n}\n" }

package Watch;
sub new { my ($c, $n, $r) = @_; my $s = bless {n => $n, w => $r}, $c; Scalar::Util::weaken($s->{w}); $s }
sub DESTROY {
    my $w = $_[0]{w};
    print "$_[0]{n}: ", (!defined $w ? "gone" : ref $w eq 'HASH' ? scalar(keys %$w) . " keys" : scalar(@$w) . " elements"), "\n";
}

package main;
my %plain;
$plain{"k$_"} = $_ for 1 .. 5000;
my @plain = map { "s$_" } 1 .. 5000;
my @with_obj = ((1) x 3000, Noisy->new("in a big array"));
my %with_obj = map { ("k$_" => $_ * 1.5) } 1 .. 3000;
$with_obj{obj} = Noisy->new("in a big hash");
my %watched = map { ($_ => 1) } 1 .. 2000;
our $watch = Watch->new("weak ref to a big hash", \%watched);
my $obj = Noisy->new("in a scalar");
my @used = (1 .. 2000);
my %seen = map { ($_ => 1) } 1 .. 2000;
sub seen { scalar keys %seen }
END { print "END: ", scalar(@used), " used, ", seen(), " seen\n" }
print "main done, ", scalar(keys %with_obj), " ", scalar(keys %plain), " ", scalar(@plain), "\n";
sub leave_now {
    my %inner = map { ($_ => 1) } 1 .. 2000;
    our $inner_watch = Watch->new("weak ref to a sub's big hash", \%inner);
    exit 0;
}
leave_now() if @ARGV;
