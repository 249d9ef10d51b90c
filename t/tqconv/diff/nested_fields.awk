# a field named by a field, forty deep (the translation must not double
# at each level) and beside a plain one
{ print $$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$1, $$1, $($1 + 1) }
