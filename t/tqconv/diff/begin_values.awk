# length() before the first record is 0; %c of a number is the byte of its
# low eight bits
BEGIN { print length(), length; printf "%c|%c|%c|%c|%c\n", 321, 65, 1000, 200 + 100, "hello"
        x = 577; printf "%c%c\n", x, -191; $0 = "abcd"; print length() }
{ print length() }
END { print length }
