# requires: modules
# Class::Struct: the three forms and the compile-time one, accessors of
# each field type and of references ('*'), initialisers and their errors;
# Tie::RefHash: reference keys kept as references, nested hashes.
require "./t/lib/test.tqk";
use Class::Struct;

struct(Point => { x => '$', y => '$' });
struct('Line', [from => 'Point', to => 'Point', tags => '@', meta => '%', count => '*$', list => '*@']);
use Class::Struct Dog => { name => '$' };

my $p = Point->new(x => 1, y => 2);
$p->x(5);
is(join(' ', $p->x, $p->y, ref $p, join(',', sort keys %$p)), '5 2 Point Point::x,Point::y', 'a hash-based class: keys CLASS::field');
my $l = Line->new(from => { x => 0, y => 9 }, to => $p, tags => ['a'], meta => { k => 'v' });
is(join(' ', ref $l->from, $l->from->y, $l->to == $p ? 'same' : 'copy', UNIVERSAL::isa($l, 'ARRAY') ? 'array' : 'hash'),
   'Point 9 same array', 'class fields from a hash or an object; an array-based class');
$l->tags(1, 'b');
is(join(',', @{ $l->tags }) . ' ' . $l->tags(0), 'a,b a', 'an array field: by index, or the whole');
$l->tags(['z']);
is(join(',', @{ $l->tags }), 'z', 'an array reference replaces it');
$l->meta('n', 1);
is(join(',', map { "$_=" . $l->meta($_) } sort keys %{ $l->meta }), 'k=v,n=1', 'a hash field');
my $ref = $l->count;
$$ref = 7;
is(${ $l->count } . ' ' . ref($ref), '7 SCALAR', "'*\$': a reference to the field");
${ $l->list(0) } = 'q';
is(join(',', @{ $l->list }), 'q', "'*\@': a reference to the element");
my @tags = (1);
my $l2 = Line->new(tags => \@tags);
push @tags, 2;
is(scalar(@{ $l2->tags }), 1, 'new copies the arrays given');
is(Dog->new(name => 'rex')->name, 'rex', 'use Class::Struct CLASS => {...}');

{
    package Here;
    use Class::Struct;
    struct(name => '$', parts => '@');
}
my $h = Here->new(name => 'me', parts => [1, 2]);
is(join(' ', $h->name, scalar(@{ $h->parts }), ref $h, UNIVERSAL::isa($h, 'ARRAY') ? 'array' : 'hash'), 'me 2 Here array',
   'struct of a field list: the current package');

my @errors = (
    [sub { $l->from(bless {}, 'Other') }, qr/^from argument is wrong class at /],
    [sub { Line->new(tags => 'x') }, qr/^Initializer for tags must be array reference at /],
    [sub { Line->new(meta => []) }, qr/^Initializer for meta must be hash reference at /],
    [sub { Line->new(from => 3) }, qr/^Initializer for from must be hash or Point reference at /],
    [sub { struct(Point => { z => '$' }) }, qr/^function 'new' already defined in package Point at /],
    [sub { struct('Odd', ['a']) }, qr/^struct usage error at /],
    [sub { $p->x(1, 2) }, qr/^Too many args to x at /],
);
for my $e (@errors) {
    my ($code, $re) = @$e;
    ok(!eval { $code->(); 1 } && $@ =~ $re ? 1 : 0, "dies: $re");
}

use Tie::RefHash;
tie my %rh, 'Tie::RefHash';
my ($ka, $kh) = ([1], {});
$rh{$ka} = 'A';
$rh{$kh} = 'H';
$rh{plain} = 'P';
is(join(',', sort map { ref($_) || $_ } keys %rh), 'ARRAY,HASH,plain', 'the keys come back as references');
my ($back) = grep { ref eq 'ARRAY' } keys %rh;
is(join(' ', $back == $ka ? 'same' : 'other', $rh{$ka}, exists $rh{"$ka"} ? 'text' : 'no-text'), 'same A no-text',
   'the same reference, not its text');
is(delete($rh{$ka}) . ' ' . scalar(keys %rh), 'A 2', 'delete');
%rh = ();
is(scalar(keys %rh), 0, 'clear');
tie my %nest, 'Tie::RefHash::Nestable';
$nest{inner}{$ka} = 1;
my ($ik) = keys %{ $nest{inner} };
is(ref $ik, 'ARRAY', 'Nestable: a hash made inside keeps reference keys too');
done_testing();
