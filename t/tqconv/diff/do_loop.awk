BEGIN { i = 5; do { printf "%d ", i; i-- } while (i > 0); print "" }
