# A store into a field (assignment, increment, sub on it, NF = n, NF--,
# NF += n) rebuilds the record with OFS; sub and gsub on the record split
# it again; field 0 and $NF of a line of blanks are the record.
BEGIN { OFS = "-" }
NR == 1 { $3 = "x"; print length($0), $0; $(NF + 2) = "e"; print NF, $0 }
NR == 2 { $2++; print $0; sub(/o/, "0", $1); print $0; NF = 2; print NF, $0, length($0) }
NR == 3 { gsub(/ +/, " "); print NF, $2; sub(/^[a-z]+ /, ""); print NF, $1 }
NR == 4 { i = 0; print NF ":" $NF ":" $i ":" }
NR == 5 { print $(NF - 1), $NF; $NF = "last"; print; NF--; print NF, $0
  n = NF++; print n, NF, $0 "|"; NF += 1; print NF, $0 "|"; NF -= 3; print NF, $0 }
