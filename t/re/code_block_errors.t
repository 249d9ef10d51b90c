# requires: patterns filesys
# A compile error inside or after a pattern's code block is reported as
# such, with the failure status, whether the lexer, the grammar or a BEGIN
# block raises it, and an eval-string catches it the same way.
require "./t/lib/test.tqk";

my $file = "t/re/tmp-code-block-$$.tq";
sub run_program {
    my ($code) = @_;
    open(my $fh, ">", $file) or die "open: $!";
    print $fh $code;
    close($fh);
    my $out = `$^X $file 2>&1`;
    my $status = $? >> 8;
    unlink($file);
    return ($out, $status);
}

my $del = chr(0x7F);
my @fail = (
    [ "/a(?{ 2 $del })c/;\n", qr/^Unrecognized character \\x7F.* at \(re_eval 1\) line 1\.\nCompilation failed in regexp at \S+ line 1\.\n\z/,
      'an unknown character inside a block' ],
    [ "sub f { /(?{ \$a + \$b })/$del }\n", qr/^Unrecognized character \\x7F.* at \S+ line 1\.\n\z/,
      'an unknown character after a block whose ops have targets' ],
    [ "my \@r = (sub { /(?{ 1 })(?{ \$^R + 1 })/ }, 1 +);\n", qr/^syntax error at \S+ line 1, near "\+\)"/,
      'a syntax error after two blocks' ],
    [ "/(?{ \$a + })/;\n", qr/^syntax error at \(re_eval 1\) line 2, at EOF\nCompilation failed in regexp/,
      'a syntax error inside a block' ],
    [ "/(?{ BEGIN { die qq{inner\\n} } })/;\n", qr/^inner\nBEGIN failed--compilation aborted at \(re_eval 1\) line 1\.\nCompilation failed in regexp/,
      'a BEGIN block dying inside a block' ],
);
for my $c (@fail) {
    my ($out, $status) = run_program($c->[0]);
    is($status, 255, "status: $c->[2]");
    ok($out =~ $c->[1] ? 1 : 0, "message: $c->[2]") or diag("got: $out");
}

my ($out, $status) = run_program("/(?{ BEGIN { exit 4 } })/;\nprint qq{not reached\\n};\n");
is("$status $out", "4 ", 'an exit inside a block compile still exits');

# Caught by an eval-string: the error lands in $@ and the program goes on.
my $ok = eval "/(?{ $del })/; 1";
ok(!$ok && $@ =~ /^Unrecognized character \\x7F.*\nCompilation failed in regexp at \(eval \d+\) line 1\.\n\z/ ? 1 : 0,
   'an eval-string catches a die inside a block') or diag("got: $@");
$ok = eval "/(?{ \$a + \$b })/$del; 1";
ok(!$ok && $@ =~ /^Unrecognized character \\x7F/ ? 1 : 0, 'and one after a block') or diag("got: $@");
{
    use re 'eval';
    my $code = "(?{ $del })";
    $ok = eval { "x" =~ /x$code/; 1 };
    ok(!$ok && $@ =~ /^Unrecognized character \\x7F.*\nCompilation failed in regexp/ ? 1 : 0,
       'a run-time block that does not compile dies catchably') or diag("got: $@");
}
done_testing();
