{
	print $1 > $2
	printf "%s\n", $1 | cmd
	while ((getline line < file) > 0) n++
	cmd | getline x
	close(file)
}
