# a field separator set while the program runs: one character is itself
# (also a pattern character), the empty string splits into characters
# (no empty field after the last), a longer one is a pattern; so is a
# computed separator of split()
BEGIN { FS = "|"; if (x) FS = "," }
{ print NF, $2; n = split($0, a); print n, a[1]; m = split($0, b, sep); print m, b[2] }
{ sep = substr("|.\\", NR % 3 + 1, 1) }
NR == 1 { FS = "\\" } NR == 2 { FS = "" } NR == 3 { FS = "[.|]+" } NR == 4 { FS = "." }
