{ r = $3 "!"; sub(/[a-z]+$/, r); print }
