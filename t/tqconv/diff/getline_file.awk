BEGIN { while ((getline line < "data.txt") > 0) n++; print n }
