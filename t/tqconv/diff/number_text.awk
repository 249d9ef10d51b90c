# a number given to a string function is its text as CONVFMT writes it
# (length, substr, index, toupper)
BEGIN { x = 1234567.1; print length(1234567.1), length(x), length(x * 2), substr(x / 7, 1, 8), index(x * 3, "e"), toupper(x / 3), length(12)
        CONVFMT = "%.2f"; print length(x), substr(x, 1), index(x / 3, ".") }
{ print length($1 / 3), substr($1 * 1.5, 2) }
