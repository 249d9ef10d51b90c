# enough fields that the line splitting a record is broken in two
{ s += $10; t = t $3 } END { print s, t }
