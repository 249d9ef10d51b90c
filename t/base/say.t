# requires: programs feature-pragma
# say (enabled by -E, through the feature pragma) ends its output with a
# newline.
