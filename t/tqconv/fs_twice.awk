BEGIN { FS = ":" }
NR == 1 { FS = "," }
{ print $1 }
