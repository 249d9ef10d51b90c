$3 == "green" { print $1 }
