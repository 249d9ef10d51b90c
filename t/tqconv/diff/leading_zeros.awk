# numbers written with leading zeros are decimal
BEGIN { x = 010; print x, 007 + 1, 00.25, 09 }
{ print $1 + 010 }
