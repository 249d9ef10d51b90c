# requires: programs
# Lexical subs are refused at compile time.
