# requires: programs e-switch
# -c compiles the program and reports, without running it.
