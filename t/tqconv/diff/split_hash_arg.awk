# a function given an array that split fills by one call and a hash by
# another sees the elements of both; the split arrays so passed keep their
# count, length, loops and deletes, and so do those reaching the function
# through another function's array argument
function show(a,   k, s) { for (k = 1; k <= 3; k++) s = s "[" a[k] "]"; return s }
function pass(b) { b[4] = "four"; return "<" show(b) ">" b[4] }
{
    n = split($0, f, /,+/); h[1] = "p"; h[2] = NR; h["x"] = "y"
    print n, show(f), show(h), length(f)
    m = split($0 ",tail", g, ","); print m, pass(g), g[m], length(g)
    delete f[1]; c = 0; for (k in f) c++; print c, length(f), (1 in f), (2 in f)
}
