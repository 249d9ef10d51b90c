BEGIN { RS = "" }
{ print $1 }
