# getline in a program without a main loop still strips the line end.
BEGIN { while ((getline line < "data.txt") > 0) print "[" line "]"
        close("data.txt"); getline < "data.txt"; print "<" $0 ">" }
