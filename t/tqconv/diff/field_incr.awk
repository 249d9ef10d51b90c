# ++ on a field adds 1 to its number (the language would step a word:
# "b" to "c", "007" to "008"), as a statement and as a value
{ $1++; x = $2++; y = ++$3; print x, y, $0 }
