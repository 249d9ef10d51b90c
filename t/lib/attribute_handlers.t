# requires: modules
# Attribute::Handlers: handlers declared with :ATTR for the classes that
# inherit them, what they get (package, glob or ANON or LEXICAL, the
# referent, the name, the data evaluated or raw, the phase, the line),
# the BEGIN phase, variables, and attributes no handler takes.
require "./t/lib/test.tqk";

our @got;
{
    package LoudDecl;
    use Attribute::Handlers;
    sub Loud :ATTR(CODE) {
        my ($package, $symbol, $referent, $attr, $data, $phase, $file, $line) = @_;
        push @main::got, join(' ', $package, (ref $symbol ? *{$symbol}{NAME} : $symbol), $attr,
                              (ref $data ? '[' . join(',', @$data) . ']' : defined $data ? "raw:$data" : 'undef'), $phase, $line,
                              $referent->());
    }
    sub Now :ATTR(CODE,BEGIN) { push @main::got, "Now in $_[5]" }
    sub Raw :ATTR(CODE,RAWDATA) { push @main::got, "Raw <$_[4]>" }
    sub Seen :ATTR(CODE) { push @main::got, 'Seen ' . (ref $_[1] ? *{ $_[1] }{NAME} : $_[1]) . " $_[3] [@{ $_[4] }] $_[5]" }
    sub Tag :ATTR(SCALAR) { my ($p, $s, $r, $a, $d) = @_; $$r = "tagged @$d" }
    sub Fill :ATTR(ARRAY) { my ($p, $s, $r, $a, $d) = @_; @$r = @$d }
}
{
    package Main;
    BEGIN { our @ISA = ('LoudDecl') }
    BEGIN { $main::first = __LINE__ + 1 }
    sub foo :Loud(1, 2) { 'foo' }
    sub bar :Loud { 'bar' }
    sub baz :Loud(not valid code +) { 'baz' }
    our $anon = sub :Loud('x') { 'anon' };
    sub early :Now { }
    sub raw :Raw(1 + 2, three) { }
    my $v :Tag(a, b);
    our @list :Fill(3, 4);
    main::is($v, 'tagged a b', 'a handler of a lexical scalar');
    main::is("@list", '3 4', 'and of a package array');
}
my $first = $main::first - 1;
is(join("\n", @got), join("\n", 'Now in BEGIN',
    'Main foo Loud [1,2] CHECK ' . ($first + 1) . ' foo', 'Main bar Loud undef CHECK ' . ($first + 2) . ' bar',
    'Main baz Loud raw:not valid code + CHECK ' . ($first + 3) . ' baz', 'Main ANON Loud [x] CHECK ' . ($first + 4) . ' anon',
    'Raw <1 + 2, three>'),
   'each handler with what it gets, BEGIN ones at once, the others when compiling ended');
ok(!eval 'package Main; sub nope :NoSuchHandler { 1 } 1' && $@ =~ /^Invalid CODE attribute: NoSuchHandler/ ? 1 : 0,
   'an attribute no handler takes is rejected');
@got = ();
# (Run at once, the sub's body is not there yet to be called.)
ok(eval 'package Main; sub later :Seen(5) { "later" } 1' && "@got" eq 'Seen later Seen [5] CHECK' ? 1 : 0,
   'after compiling, a CHECK handler runs at once');
done_testing();
