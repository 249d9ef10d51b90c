{
	print $1 > "out.txt"
	print $2 >> "log.txt"
	print $3 | "sort"
	printf "%s\n", $1 > "out.txt"
	getline
	getline line
	getline < "data"
	getline line < "data"
	"date" | getline
	"date" | getline now
	while ((getline line < "/etc/passwd") > 0) n++
}
