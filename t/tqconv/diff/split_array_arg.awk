# an array that split fills, passed to a function, is seen there with its
# elements (and its length and a loop over it); one that a function fills
# with split is seen so by the caller
function show(n, arr,   i, s) { for (i = 1; i <= n; i++) s = s "[" arr[i] "]"; return s " " length(arr) }
function total(arr,   k, t) { for (k in arr) t += arr[k]; return t }
function fill(a, s) { return split(s, a, "-") }
{ n = split($0, f, ","); print show(n, f), total(f); m = fill(g, $0 "-x"); print m, g[1], g[m], length(g) }
