# Trailing blanks make no field; NF = n keeps the first n fields.
{ print NF ":" $NF ":" }
NF > 2 { NF = 2; print; print NF }
