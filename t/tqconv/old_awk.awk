BEGIN { x = sprintf "%d", 3; print x }
