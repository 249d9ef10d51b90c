# a file named in the program read from and then written to: the write
# goes to the file, not to the handle that read it
BEGIN { system("printf 'a\\nb\\n' > /tmp/tqconv_read_then_write")
  while ((getline line < "/tmp/tqconv_read_then_write") > 0) n++; print "read", n
  print "written" > "/tmp/tqconv_read_then_write"; fflush()
  system("cat /tmp/tqconv_read_then_write; rm -f /tmp/tqconv_read_then_write") }
