$2 > max { max = $2; who = $1 } END { print who, max }
