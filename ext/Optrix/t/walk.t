# requires: programs modules
# walkoptree over a small sub: every op in tree order (an op, its kids from
# first to last, each subtree complete before the next sibling, then a
# substitution's replacement tree); every visit of one walk is shown
# through one shared reference; with the walk-debug flag set,
# walkoptree_debug runs before each visit.
use Optrix qw(svref_2object walkoptree walkoptree_debug class);

sub larger {
    my ($x, $y) = @_;
    $x =~ s/(a)/$1$y/;
    return $x > $y ? $x : $y;
}

sub Optrix::OP::visit {
    my $op = shift;
    my $kids = $op->flags & Optrix::OPf_KIDS() ? ' kids=' . Optrix::LISTOP::children($op) : '';
    print class($op), ' ', $op->name, $kids, "\n";
}
walkoptree(svref_2object(\&larger)->ROOT, 'visit');

my $kept;
sub Optrix::OBJECT::walkoptree_debug { print 'debug ', $_[0]->name, "\n" }
sub Optrix::OP::shared {
    $kept = \$_[0] unless $kept;
    print 'the first argument kept now shows ', ${$kept}->name, "\n";
}
walkoptree_debug(1);
walkoptree(svref_2object(sub { 1 })->ROOT, 'shared');
