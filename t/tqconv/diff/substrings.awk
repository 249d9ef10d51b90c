{ print substr($1, 2), substr($1, 1, 3), index($1, "a") }
