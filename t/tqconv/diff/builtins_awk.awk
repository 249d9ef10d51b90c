# toupper/tolower, srand giving the seed it replaces, the length of a
# variable never set, substr from position 0 (also a computed one), and sub
# on a field that does not match leaving the record as it was.
{ print toupper($1), tolower("MiXeD"), length(never), substr($0, 0, 3) "|" substr($0, -1, 4)
  n = sub(/zz/, "y", $2); print n, $0; n = sub(/b/, "B", $2); print n, $0
  i = index($0, "q"); match($0, /zz/); print "[" substr($0, i, 4) "]", "[" substr($0, RSTART + 2) "]" }
END { srand(42); print srand(7), srand(1) }
