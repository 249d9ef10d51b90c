# requires: programs e-switch
# A syntax error is reported with its place and stops the program.
