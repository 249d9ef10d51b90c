# a separator that can match the empty string splits only where it
# matches something: in split() with a pattern, and as a field separator
BEGIN { n = split("abc", a, /x*/); printf "%d:%s|", n, a[1]
        n = split("a1b22c", d, /[0-9]*/); printf "%d:%s%s%s|", n, d[1], d[2], d[3]
        n = split("ab  c", e, / */); printf "%d:%s,%s\n", n, e[1], e[2]; FS = " *" }
{ printf "%d:", NF; for (i = 1; i <= NF; i++) printf "[%s]", $i; print "" }
