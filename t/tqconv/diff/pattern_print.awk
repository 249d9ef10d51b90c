# a pattern without an action prints the record and its separator, also
# when the record was split into fields
NF > 2
