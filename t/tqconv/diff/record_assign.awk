# Assigning $0 splits the new record into fields again, also in END and
# in the parts of a for loop.
{ $0 = $0 " tail"; print $1, NF }
NR == 2 { $0 = "x y z"; print $3, NF; n = split($0, q); print n }
END { $0 = "a b"; print $2, NF; for ($0 = "p q r s"; NF > 2; $0 = $2 " " $3) print "loop", NF }
