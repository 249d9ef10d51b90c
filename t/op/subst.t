# requires: programs patterns string-ops
# Substitutions and transliterations: delimiters, modifiers, code
# replacements, ranges, and a here-document in the code of s///e.
$s = "hello world";
($t = $s) =~ s/o/0/g;
print "$t\n";
($t = $s) =~ s{(\w+)} {<$1>};
print "$t\n";
($t = $s) =~ s(o)
  [O]g;
print "$t\n";
($t = "a1b2") =~ s/(\d)/$1+1/ge;
print "$t\n";
($t = "abc") =~ tr/a-c/A-C/;
print "$t\n";
($t = "aabbcc") =~ tr/a-b//d;
print "$t\n";
$c = ($t = "banana") =~ tr/a//;
print "$c\n";
($t = "x") =~ s/x/<<E/e;
body
E
print $t;
print "end\n";
