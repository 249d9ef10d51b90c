# -F with a blank is the default separator: blanks and tabs, no FS line
{ print NF, $1 }
