# getline into a variable in a program without a main loop strips the
# line end too.
BEGIN { while ((getline line < "data.txt") > 0) print "[" line "]" }
