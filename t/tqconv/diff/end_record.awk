# The END part sees the last record and its fields.
{ n++ }
END { print n, "last:", $0, NF, $NF }
