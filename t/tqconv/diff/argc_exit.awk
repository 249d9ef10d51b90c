# ARGC = n drops the arguments past n - 1; exit without a status in END
# keeps the one an earlier exit gave
BEGIN { ARGV[1] = "data.txt"; ARGC = 2; print ARGC }
{ print FILENAME ": " $1; if (FNR == 2) exit 3 }
END { print "end", NR; exit }
