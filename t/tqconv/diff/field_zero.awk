# a store into field n with n 0 (the $NF of a blank line) is a store into
# the record, which is split again
{ $NF = toupper($NF) "!"; i = 0; if (NR == 3) $i = "whole new record"; print NF ": " $0 }
