BEGIN { printf "%.3f %.3f %d %.3f\n", sqrt(2), exp(1), int(7.9), atan2(1, 1) * 4 }
