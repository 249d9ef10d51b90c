# requires: readline
# The text after __END__ is read through the DATA handle.
print while <DATA>;
__END__
line one
line two
