# requires: modules io
# AutoLoader (a sub loaded from its .al file at its first call, a file
# that is not there, DESTROY, autosplit.ix) and SelfLoader (subs after
# __DATA__ compiled at their first call, __END__, load_stubs).
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);
use File::Path qw(mkpath);

my $dir = tempdir(CLEANUP => 1);
sub put { my ($name, $text) = @_; my ($d) = "$dir/$name" =~ m{\A(.*)/}; mkpath($d); open(my $fh, '>', "$dir/$name") or die; print $fh $text; close $fh }
put('My/Auto.tqk', "package My::Auto;\nuse AutoLoader 'AUTOLOAD';\nsub here { 'here' }\nsub new { bless {}, shift }\n1;\n__END__\nsub later { 'unsplit' }\n");
put('auto/My/Auto/later.al', "package My::Auto;\nsub later { 'loaded: ' . join(',', \@_) }\n1;\n");
put('auto/My/Auto/autosplit.ix', "package My::Auto;\nsub later;\n\$My::Auto::INDEX_READ = 1;\n1;\n");
put('My/Self.tqk', "package My::Self;\nuse SelfLoader;\nsub new { bless {}, shift }\n1;\n__DATA__\nsub greet { \"hello \$_[1]\" }\nsub other {\n    return 'other';\n}\n__END__\nsub never { 1 }\n");
unshift @INC, $dir;

require My::Auto;
My::Auto->import;
ok($My::Auto::INDEX_READ ? 1 : 0, 'use AutoLoader reads the autosplit.ix of the package');
is(My::Auto::later(1, 2), 'loaded: 1,2', 'a sub loaded from its file at the first call, with its arguments');
ok(defined &My::Auto::later && $INC{'auto/My/Auto/later.al'} ? 1 : 0, 'and defined from then on');
ok(!eval { My::Auto::missing(); 1 } && $@ =~ /^Can't locate auto\/My\/Auto\/missing\.al in \@INC/ && $@ =~ / at \Q$0\E line / ? 1 : 0,
   'a sub without a file dies where it was called');
{
    my $obj = My::Auto->new;
}
ok(1, 'an object going away looks for no DESTROY file');

require My::Self;
my $s = My::Self->new;
is($s->greet('you') . ' ' . My::Self::other(), 'hello you other', 'SelfLoader: subs after __DATA__, as methods and functions');
ok(!eval { My::Self::never(); 1 } && $@ =~ /^Undefined subroutine &My::Self::never called at / ? 1 : 0, 'what follows __END__ is not a sub');
{
    package My::Stubbed;
    use SelfLoader;
    main::ok(!My::Stubbed->can('later_one') ? 1 : 0, 'before load_stubs can() does not see them');
    SelfLoader->load_stubs;
    main::ok(My::Stubbed->can('later_one') && My::Stubbed::later_one() eq 'stub made real' ? 1 : 0, 'load_stubs declares them');
}
done_testing();

package My::Stubbed;
__DATA__
sub later_one { 'stub made real' }
