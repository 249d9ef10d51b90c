$2 + 0 > max { max = $2 + 0; who = $1 } END { print who, max }
