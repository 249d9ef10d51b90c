BEGIN { OFS = "-" } { print $1, $2 }
