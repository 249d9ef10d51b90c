# requires: io
# A tied handle hands every operation to its class, with the arguments
# each method is documented to get.
require "./t/lib/test.tqk";
plan(22);

package Tracer;
sub TIEHANDLE { my ($class, @args) = @_; $main::log = "TIEHANDLE(@args)"; return bless { lines => ["l1\n", "l2\n", "l3\n"] }, $class }
sub PRINT { my $self = shift; $main::log = "PRINT(" . join("|", @_) . ") ors=" . (defined $\ ? "[$\]" : "undef"); return 1 }
sub PRINTF { my $self = shift; $main::log = "PRINTF(" . join("|", @_) . ")"; return 1 }
sub READLINE { my $self = shift; return wantarray ? splice(@{$self->{lines}}, 0) : shift @{$self->{lines}} }
sub GETC { return "g" }
sub READ { my $self = shift; $main::log = "READ(" . scalar(@_) . " $_[1] $_[2])"; $_[0] = "filled"; return 6 }
sub WRITE { my $self = shift; $main::log = "WRITE(@_)"; return 3 }
sub CLOSE { $main::log = "CLOSE(" . scalar(@_) . ")"; return "closed" }
sub EOF { $main::log = "EOF($_[1])"; return 1 }
sub TELL { return 42 }
sub SEEK { $main::log = "SEEK($_[1],$_[2])"; return 1 }
sub BINMODE { $main::log = "BINMODE(" . scalar(@_) . ")"; return 1 }
sub FILENO { return 99 }
sub OPEN { my $self = shift; $main::log = "OPEN(" . join("|", @_) . ")"; return 1 }
sub UNTIE { $main::log = "UNTIE($_[1])" }

package main;
my $obj = tie *FH, "Tracer", "a", "b";
is($log, "TIEHANDLE(a b)", "TIEHANDLE gets the class and the arguments");
is(ref($obj), "Tracer", "tie returns the object");
is(ref(tied(*FH)), "Tracer", "tied gives the object");
print FH "x", "y";
is($log, "PRINT(x|y) ors=undef", "PRINT gets the list");
printf FH "%d-%s", 5, "z";
is($log, "PRINTF(%d-%s|5|z)", "PRINTF gets the format and the list");
is(scalar(<FH>), "l1\n", "READLINE in scalar context");
my @rest = <FH>;
is(scalar(@rest), 2, "READLINE in list context");
is(getc(FH), "g", "GETC");
my $buf;
is(read(FH, $buf, 10, 2), 6, "READ's result");
is($log, "READ(3 10 2)", "READ gets the buffer, length and offset");
is($buf, "filled", "READ fills the caller's buffer");
is(syswrite(FH, "data"), 3, "WRITE's result");
is($log, "WRITE(data 4)", "WRITE gets the data's length when none was given");
ok(eof(FH), "EOF's result");
is($log, "EOF(1)", "eof with a handle passes 1");
is(tell(FH), 42, "TELL");
seek(FH, 5, 1);
is($log, "SEEK(5,1)", "SEEK gets offset and whence");
binmode(FH);
is($log, "BINMODE(1)", "BINMODE without layers gets only the object");
is(fileno(FH), 99, "FILENO");
open(FH, "<", "somewhere");
is($log, "OPEN(<|somewhere)", "OPEN gets the mode and the rest");
is(close(FH), "closed", "CLOSE's result is close's");
untie *FH;
is($log, "UNTIE(1)", "UNTIE gets the count of other references");
