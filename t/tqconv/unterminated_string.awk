{ print "abc
