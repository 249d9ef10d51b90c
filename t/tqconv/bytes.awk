# café
{ print "café �", $1; if (/€/) n++ }
