/bob/, /dave/ { print NR, $1 }
