# length() before the first record is 0; %c of a number is the byte of its
# low eight bits, of a string its first character (though it looks like a
# number)
BEGIN { print length(), length; printf "%c|%c|%c|%c|%c\n", 321, 65, 1000, 200 + 100, "hello"
        x = 577; printf "%c%c\n", x, -191; $0 = "abcd"; print length()
        s = "66"; printf "%c%c%c\n", "65", s, "7" "0" }
{ print length() }
END { print length }
