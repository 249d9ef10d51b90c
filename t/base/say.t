# requires: programs e-switch
# say (enabled by -E) ends its output with a newline.
