# RS = "": records are paragraphs, however many blank lines part them.
BEGIN { RS = "" }
{ n = split($0, lines, "\n"); print NR ": " NF " fields, " n " lines, first " $1 ", last " $NF }
END { print NR " records" }
