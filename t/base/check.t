# requires: programs
# -c compiles the program and reports, without running it.
