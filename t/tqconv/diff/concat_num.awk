BEGIN { x = 1; y = 2; print x y, x + y, x "" y + 1 }
