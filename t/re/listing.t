# requires: patterns modules
# The program listing of the debugging engine and its node offsets where
# the study rewrote the program: literals merged into one node, and
# alternations of literals turned into a trie (with and without a common
# prefix, the whole alternation or after a literal).
use re qw(Debug OPTIMISE OFFSETS);
my @kept = (qr/ab(?:c)d/, qr/abcd(?:efgh)ij/, qr/x(?:ab|ac|ad)y/, qr/(?:foo|bar)/);
