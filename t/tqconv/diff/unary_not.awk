# "!" before a term: in print lists and arithmetic, and before a pattern
BEGIN { x = 0; print !x; print !x, !!x, -!x, !x + 1, 1 - !x; y = 3; print (!y == 1) }
!/a/ && /b/ { print "b only:", $0 }
!NF { print "blank at", NR }
!($1 ~ /x/) { printf "%d ", !$1 }
END { print "" }
