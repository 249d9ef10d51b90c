# Values from the input compare as numbers when both look like numbers,
# else as strings; a string constant is always a string; a field past the
# last is the empty string, a variable never set a number too; arithmetic
# against a field that does not look like a number compares as strings
function max(a, b) { return a > b ? a : b }
{ x = $1; s = "10"
  print ($1 < $2), (x < $2), max($1, $2), ($1 == $2), ($1 > 5), ($3 == 0),
        ($2 == ""), (s < $2), (u < $1), (($1 $2) < 5)
  if ($1 > m) m = $1
  if ($1 + 0 == $1) num++; if (length($1) < $2) shorter++ }
END { print m, num, shorter }
