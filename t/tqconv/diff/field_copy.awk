# a variable given a field past the last holds the empty string, which is
# not equal to 0 (a variable never set would be)
{ x = $3; y = $2; if (x == 0) a++; if (y == 0) b++; if (x == "") c++; if (never == 0) d++ }
END { print a + 0, b + 0, c + 0, d + 0 }
