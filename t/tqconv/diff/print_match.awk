# a match unparenthesised in a print list, and against a concatenation
{ $2 = $2 "!"; print $0 ~ /!/, $1 !~ /a/, $1 ~ "^" substr($0, 1, 1) "b" }
BEGIN { print "a" ~ /a/, "b" !~ /a/, "ab" ~ "a" "b" }
