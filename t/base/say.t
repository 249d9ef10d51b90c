# requires: programs require
# say (enabled by -E) ends its output with a newline.
