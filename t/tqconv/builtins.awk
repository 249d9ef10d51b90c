{
	n = length
	n = length($0)
	n = length(s)
	s = substr($0, 2)
	s = substr($0, 2, 3)
	i = index($0, "ab")
	n = split($0, parts)
	n = split($0, parts, ",")
	n = split($0, parts, ".")
	n = split($0, parts, " ")
	n = split($0, parts, /[;:]/)
	n = split($0, parts, sep)
	s = sprintf("%d-%s", n, s)
	x = int(3.9) + sqrt(4) + exp(1) + log(2) + sin(0) + cos(0) + atan2(1, 2)
	r = rand(); srand(); srand(5)
	system("ls")
	if (match($0, /a+/)) print RSTART, RLENGTH
	if (match($0, pat)) print "dyn"
}
