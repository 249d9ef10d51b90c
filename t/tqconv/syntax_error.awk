BEGIN {
	print "ok"
	print ( }
