# String building: appends, find, slices and join over a million steps
# (the twin of bench/lang/strings.tq).
def main():
    s = ""
    hits = 0
    total = 0
    parts = []
    for i in range(1, 1000001):
        s += "ab" + str(i % 10)
        if s.find("b7", len(s) - 3) >= 0:
            hits += 1
        t = s[-3:-1]
        total += len(t)
        if i % 100 == 0:
            parts.append(t)
    j = ",".join(parts)
    print("strings checksum", len(s) + hits + total + len(j))


main()
