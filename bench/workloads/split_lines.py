# Reading and splitting lines: the file named by the first argument.
import sys
fields = total = 0
with open(sys.argv[1]) as fh:
    for l in fh:
        l = l.rstrip("\n")
        c = l.split(",")
        fields += len(c)
        total += int(c[2])
print(fields, total)
