# Mandelbrot set as text: one character per point, by how fast it escapes.
import sys
w, h, iters = 200, 100, 400
shade = list(" .:-=+*#%@")
total = 0
out = sys.stdout
for y in range(h):
    ci = 2.4 * y / h - 1.2
    line = ''
    for x in range(w):
        cr = 3.2 * x / w - 2.2
        zr = zi = tr = ti = 0.0
        i = 0
        while i < iters and tr + ti <= 4.0:
            zi = 2.0 * zr * zi + ci
            zr = tr - ti + cr
            tr = zr * zr
            ti = zi * zi
            i += 1
        total += i
        line += '@' if i == iters else shade[i % 9]
    out.write(line + "\n")
out.write("%d\n" % total)
