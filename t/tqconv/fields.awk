{ $2 = "x"; print }
{ print $NF, $(NF-1), $(i+1), $i }
{ n = NF; print length() }
{ print $i/2, $keys }
