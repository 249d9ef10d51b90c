{ gsub(/e/, "E"); print }
