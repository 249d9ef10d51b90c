BEGIN { FS = "/" }
{ print $2; n = split($0, p, "/") }
