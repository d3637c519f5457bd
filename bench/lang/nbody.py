import math

pi = 3.141592653589793
solar_mass = 4.0 * pi * pi
dpy = 365.24
bodies = [
    [0.0, 0.0, 0.0, 0.0, 0.0, 0.0, solar_mass],
    [4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03 * dpy, 7.69901118419740425e-03 * dpy,
     -6.90460016972063023e-05 * dpy, 9.54791938424326609e-04 * solar_mass],
    [8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03 * dpy, 4.99852801234917238e-03 * dpy,
     2.30417297573763929e-05 * dpy, 2.85885980666130812e-04 * solar_mass],
    [1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03 * dpy, 2.37847173959480950e-03 * dpy,
     -2.96589568540237556e-05 * dpy, 4.36624404335156298e-05 * solar_mass],
    [1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03 * dpy, 1.62824170038242295e-03 * dpy,
     -9.51592254519715870e-05 * dpy, 5.15138902046611451e-05 * solar_mass],
]
nb = len(bodies)
sqrt = math.sqrt


def advance(dt):
    for i in range(nb):
        bi = bodies[i]
        for j in range(i + 1, nb):
            bj = bodies[j]
            dx = bi[0] - bj[0]
            dy = bi[1] - bj[1]
            dz = bi[2] - bj[2]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * sqrt(d2))
            mi = bi[6] * mag
            mj = bj[6] * mag
            bi[3] = bi[3] - dx * mj
            bi[4] = bi[4] - dy * mj
            bi[5] = bi[5] - dz * mj
            bj[3] = bj[3] + dx * mi
            bj[4] = bj[4] + dy * mi
            bj[5] = bj[5] + dz * mi
    for b in bodies:
        b[0] = b[0] + dt * b[3]
        b[1] = b[1] + dt * b[4]
        b[2] = b[2] + dt * b[5]


def energy():
    e = 0.0
    for i in range(nb):
        bi = bodies[i]
        e = e + 0.5 * bi[6] * (bi[3] * bi[3] + bi[4] * bi[4] + bi[5] * bi[5])
        for j in range(i + 1, nb):
            bj = bodies[j]
            dx = bi[0] - bj[0]
            dy = bi[1] - bj[1]
            dz = bi[2] - bj[2]
            e = e - (bi[6] * bj[6]) / sqrt(dx * dx + dy * dy + dz * dz)
    return e


px = py = pz = 0.0
for b in bodies:
    px = px + b[3] * b[6]
    py = py + b[4] * b[6]
    pz = pz + b[5] * b[6]
sun = bodies[0]
sun[3] = 0.0 - px / solar_mass
sun[4] = 0.0 - py / solar_mass
sun[5] = 0.0 - pz / solar_mass
e0 = energy()
for _ in range(50000):
    advance(0.01)
e1 = energy()
print(int((0.0 - e0) * 1000000000.0) * 1000000000 + int((0.0 - e1) * 1000000000.0))
