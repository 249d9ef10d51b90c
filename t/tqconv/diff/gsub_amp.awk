{ gsub(/[aeiou]/, "[&]"); print }
