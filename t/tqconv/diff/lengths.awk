{ print length($1), length() }
