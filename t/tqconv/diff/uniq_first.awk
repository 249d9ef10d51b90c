!seen[$3]++ { print $3 }
