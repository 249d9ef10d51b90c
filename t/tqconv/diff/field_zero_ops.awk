# sub, gsub and -- on field n with n 0 (the $NF of a line of blanks) change
# the record, which is split again
{ sub(/a/, "A", $NF); gsub(/[0-9]/, "#", $NF); i = 0; if (NR == 2) --$i; print NF ": " $0 }
