#!/bin/awk -f
# patterns and actions
/^#/
$1 == "x"
/start/, /stop/ { print "in range" }
NR == 1 { print "first" }
!/a/ && $2 ~ /b/ || $3 !~ "c" { print $1 }
{ print }
/[\/]x/ || /a\/b/ || /[a-]/ || /\101/
