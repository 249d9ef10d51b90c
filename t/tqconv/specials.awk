BEGIN { FS = ":"; OFS = "-" }
{ print FNR, NR, FILENAME, ARGV[0], ARGC }
{ keys = 1; localtime = 2; x = 3; y = 4; length_ = 5; print keys, localtime }
END { print ORS, OFMT, SUBSEP }
