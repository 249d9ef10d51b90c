# getline into a field stores into it: the record is made again with OFS
# (NF stays), into $NF, a field past the last, and from a file as a value;
# getline $0 reads the record, whose fields are split again
NR == 1 { getline $NF; print NR, NF, $0, "[" $1 "]" }
NR == 3 { OFS = "-"; while ((getline $2 < "data.txt") > 0) n++; print NR, NF, n, $0 }
NR == 4 { getline $5; print NR, NF, $0 }
NR == 5 { getline $0; print NR, NF, $1 }
END { print NR, $0 }
