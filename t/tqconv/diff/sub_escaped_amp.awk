{ sub(/ /, " \\& "); print }
