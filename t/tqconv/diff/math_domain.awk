# log and sqrt outside their domain give a value, as in awk (the
# language's die), and inside it the usual one
BEGIN { x = log(-1); y = sqrt(-2); z = log(0); print sqrt(16), log(1), exp(0), "survived" }
{ print sqrt($1), log($1) }
