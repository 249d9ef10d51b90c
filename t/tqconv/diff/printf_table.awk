{ printf "%-8s|%5d|%s\n", $1, $2, toupper_missing($3) }
function toupper_missing(s) { return "<" s ">" }
