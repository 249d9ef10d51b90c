{ $2 = $2 + 1; print }
