NR == 2 { next } NR == 5 { exit } { print $1 }
