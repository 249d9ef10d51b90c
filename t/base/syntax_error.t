# requires: programs
# A syntax error is reported with its place and stops the program.
