# Spectral norm: the largest singular value of an infinite matrix, by power
# iteration over its n x n corner (float arithmetic in nested loops).
import math
n = 300


def a_elem(i, j):
    return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)


def mul_av(v):
    out = [0.0] * n
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += v[j] / ((i + j) * (i + j + 1) / 2 + i + 1)
        out[i] = s
    return out


def mul_atv(v):
    out = [0.0] * n
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += v[j] / ((j + i) * (j + i + 1) / 2 + j + 1)
        out[i] = s
    return out


def mul_atav(v):
    return mul_atv(mul_av(v))


u = [1.0] * n
v = None
for _ in range(10):
    v = mul_atav(u)
    u = mul_atav(v)
vbv = vv = 0.0
for i in range(n):
    vbv += u[i] * v[i]
    vv += v[i] * v[i]
print("%.9f %.6f" % (math.sqrt(vbv / vv), a_elem(3, 4)))
