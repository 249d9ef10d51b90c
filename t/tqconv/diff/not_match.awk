!/apple/ { print $1 }
