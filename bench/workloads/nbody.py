# n-body: floating-point loops with element access.
import math
PI = 3.141592653589793
SOLAR_MASS = 4 * PI * PI
DAYS = 365.24
xs = [0, 4.84143144246472090e+00, 8.34336671824457987e+00, 1.28943695621391310e+01, 1.53796971148509165e+01]
ys = [0, -1.16032004402742839e+00, 4.12479856412430479e+00, -1.51111514016986312e+01, -2.59193146099879641e+01]
zs = [0, -1.03622044471123109e-01, -4.03523417114321381e-01, -2.23307578892655734e-01, 1.79258772950371181e-01]
vxs = [v * DAYS for v in (0, 1.66007664274403694e-03, -2.76742510726862411e-03, 2.96460137564761618e-03, 2.68067772490389322e-03)]
vys = [v * DAYS for v in (0, 7.69901118419740425e-03, 4.99852801234917238e-03, 2.37847173959480950e-03, 1.62824170038242295e-03)]
vzs = [v * DAYS for v in (0, -6.90460016972063023e-05, 2.30417297573763929e-05, -2.96589568540237556e-05, -9.51592254519715870e-05)]
mass = [m * SOLAR_MASS for m in (1, 9.54791938424326609e-04, 2.85885980666130812e-04, 4.36624404335156298e-05, 5.15138902046611451e-05)]
last = len(xs) - 1

def advance(dt):
    for i in range(last + 1):
        for j in range(i + 1, last + 1):
            dx = xs[i] - xs[j]
            dy = ys[i] - ys[j]
            dz = zs[i] - zs[j]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * math.sqrt(d2))
            mm = mass[i] * mag
            mm2 = mass[j] * mag
            vxs[i] -= dx * mm2; vxs[j] += dx * mm
            vys[i] -= dy * mm2; vys[j] += dy * mm
            vzs[i] -= dz * mm2; vzs[j] += dz * mm
        xs[i] += dt * vxs[i]
        ys[i] += dt * vys[i]
        zs[i] += dt * vzs[i]

def energy():
    e = 0.0
    for i in range(last + 1):
        e += 0.5 * mass[i] * (vxs[i] ** 2 + vys[i] ** 2 + vzs[i] ** 2)
        for j in range(i + 1, last + 1):
            dx = xs[i] - xs[j]
            dy = ys[i] - ys[j]
            dz = zs[i] - zs[j]
            e -= (mass[i] * mass[j]) / math.sqrt(dx * dx + dy * dy + dz * dz)
    return e

def offset():
    px = py = pz = 0
    for i in range(last + 1):
        px += vxs[i] * mass[i]
        py += vys[i] * mass[i]
        pz += vzs[i] * mass[i]
    vxs[0] = -px / SOLAR_MASS
    vys[0] = -py / SOLAR_MASS
    vzs[0] = -pz / SOLAR_MASS

offset()
print("%.9f" % energy())
for _ in range(100000):
    advance(0.01)
print("%.9f" % energy())
