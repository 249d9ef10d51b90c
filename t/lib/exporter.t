# requires: io loops modules list-ops
# Exporter: a module written to a temporary directory, imported with
# default lists, names, tags, negations, variables and export_fail.
require "./t/lib/test.tqk";

my $dir = $ENV{TMPDIR} || '/tmp';
my $mod = "TqExporterTest$$";
my $file = "$dir/$mod.tqk";
open(my $fh, '>', $file) or die "can't write $file: $!";
print $fh <<"MODULE";
package $mod;
require Exporter;
our \@ISA = ('Exporter');
our \$VERSION = '1.5';
our \@EXPORT = qw(f1);
our \@EXPORT_OK = qw(f2 f3 \$var \@arr %hash);
our %EXPORT_TAGS = (funcs => [qw(f1 f2 f3)], vars => [qw(\$var \@arr %hash)]);
our \@EXPORT_FAIL = qw(f3);
our \$var = 'v';
our \@arr = (1, 2);
our %hash = (k => 'h');
our \$allow = 1;
our \@failed_with;
sub f1 { 'f1' }
sub f2 { 'f2' }
sub f3 { 'f3' }
sub export_fail { shift; \@failed_with = \@_; return \$allow ? () : \@_ }
1;
MODULE
close($fh) or die "can't close $file: $!";
unshift @INC, $dir;

my @warned;
$SIG{__WARN__} = sub { push @warned, $_[0] };

# Imports LIST into a new package; the subs it got, or the error.
my $n = 0;
sub import_into {
    my $list = shift;
    my $pkg = "Into" . ++$n;
    @warned = ();
    my $ok = eval "package $pkg;\n#line 1 case\nuse $mod $list;\n1;";
    return join('', @warned) . "died: $@" unless $ok;
    return join(',', grep { defined &{"${pkg}::$_"} } qw(f1 f2 f3));
}

my $errors = "Can't continue after import errors at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n";
my @cases = (
    ['', 'f1', 'the default list'],
    ['()', '', 'an empty list imports nothing'],
    ['qw(f2)', 'f2', 'a name from @EXPORT_OK'],
    ['qw(&f2 f1)', 'f1,f2', 'a name with its ampersand'],
    ['qw(:funcs)', 'f1,f2,f3', 'a tag'],
    ['qw(:DEFAULT f2)', 'f1,f2', ':DEFAULT and a name'],
    ['qw(:funcs !f1)', 'f2,f3', 'a tag less a name'],
    ['qw(!f1)', '', 'a leading negation starts from the defaults'],
    ['qw(:funcs !:funcs f2)', 'f2', 'a tag negated'],
    ['qw(nope)', qq{"nope" is not exported by the $mod module at case line 1.\n} . "died: $errors",
     'a name not exported'],
    ['qw(:nosuch)', qq{Tag "nosuch" is not defined in %${mod}::EXPORT_TAGS at case line 1.\n} . "died: $errors",
     'an undefined tag'],
);

plan(@cases + 7);
foreach my $c (@cases) {
    is(import_into($c->[0]), $c->[1], $c->[2]);
}

{
    no strict;
    ${"${mod}::allow"} = 1;
    import_into('qw(f3)');
    is(join(',', @{"${mod}::failed_with"}), 'f3', 'export_fail gets the names in @EXPORT_FAIL');
    ${"${mod}::allow"} = 0;
    is(import_into('qw(f3)'),
       qq{"f3" is not implemented by the $mod module on this architecture at case line 1.\n} . "died: $errors",
       'names that export_fail returns are refused');
}

eval "package Vars; use $mod qw(:vars); 1" or die $@;
is($Vars::var . "@Vars::arr" . $Vars::hash{k}, 'v1 2h', 'variables are exported');
$Vars::var = 'changed';
is(${"${mod}::var"}, 'changed', 'an exported variable is the same variable');

ok(eval { $mod->require_version(1.2); 1 }, 'require_version with an older version');
ok(!eval { $mod->require_version(2); 1 }, 'require_version with a newer version dies');

unlink $file;
ok(!-f $file, 'the temporary module is removed');
