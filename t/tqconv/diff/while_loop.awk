{ i = 1; while (i <= NF) { if ($i ~ /^[0-9]+$/) print $i * 2; i++ } }
