{
	print 'x'
	print "plain", "it's", "tab\there", "cr\r", "esc\033[0m", "vt\v", "slash\/", "mail@example.org", "tab\t@at"
	print "dollar$x", "back\\slash", "odd\qescape", "quote\"d"
}
