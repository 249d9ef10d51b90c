# "!" before a term: in print lists and arithmetic, and before a pattern;
# minus before minus is not a decrement
BEGIN { x = 0; print !x; print !x, !!x, -!x, !x + 1, 1 - !x; y = 3; print (!y == 1)
  x = 4; print 1 - -1, - -3, - --x, x, - - - 1 }
!/a/ && /b/ { print "b only:", $0 }
!NF { print "blank at", NR }
!($1 ~ /x/) { printf "%d ", !$1 }
END { print "" }
