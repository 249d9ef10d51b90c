# exit in a function called from BEGIN skips the rest of BEGIN and the
# input, and END still runs
function bye() { print "bye"; exit 3 }
BEGIN { bye(); print "not here" }
{ print "no input read" }
END { print "end", NR }
