# gsub takes no empty match right where a match ended, and at the start a
# longer match comes first; literal and computed patterns, on a variable,
# a field and the record
{ t = $0; n = gsub(/a*/, "-", t); printf "%d %s|", n, t
  t = $0; n = gsub(/c|$/, "<&>", t); printf "%d %s|", n, t
  t = $0; n = gsub(/(b|x)*/, "-", t); printf "%d %s|", n, t
  t = $0; n = gsub(/b*|a/, "[&]", t); printf "%d %s|", n, t
  t = $0; n = gsub(/a{0,2}/, "_", t); printf "%d %s|", n, t
  t = $0; n = gsub(/[]a]+/, "!", t); printf "%d %s|", n, t
  t = $0; re = "a?"; n = gsub(re, "-", t); printf "%d %s|", n, t
  n = gsub("x*", ".", $1); printf "%d %s|", n, $0
  n = gsub(/a*/, "+"); print n, $0 }
