# substr with a length below 1 is empty (the language's negative length
# would count from the end): written, computed and from a call
{ i = index($0, "b"); j = index($0, "a")
  print substr($0, 2, -1) "|" substr($0, i, j - i) "|" substr($0, j, i - j) "|" substr($0, 1, length($0) - 3) "|" substr($0, 2, 0) "|" substr($0, 2, 1.5) }
