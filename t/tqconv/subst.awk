{
	sub(/a/, "b")
	gsub(/a/, "[&]")
	gsub(/x/, "\\&")
	gsub(/x/, "$1/2")
	sub(/a/, "b", t)
	gsub(pat, "y")
	gsub("a.b", "y")
	gsub(/o/, repl)
	gsub(/o/, repl, t)
	n = gsub(/o/, "0")
	n = sub(/o/, repl, $1)
	if (gsub(pat, "z", t)) print
}
