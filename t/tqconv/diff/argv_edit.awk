# arguments added with ARGV[ARGC++] are read; those BEGIN empties or
# deletes name no file
BEGIN { ARGV[ARGC++] = "data.txt"; ARGV[1] = ""; delete ARGV[2]; print ARGC }
{ n++; if (FNR == 1) print FILENAME } END { print n, FILENAME }
