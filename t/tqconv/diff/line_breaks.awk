# line breaks where awk allows them: after the ";" of a for head (with
# comments), after a do loop's condition, after a comma of a call
BEGIN {
    for (i = 0;   # start
         i < 3;   # test
         i++) s = s i
    print s
    do { z++ } while (z < 3)
    print z
    print f(1,
            2)
}
function f(a, b) { return a + b }
