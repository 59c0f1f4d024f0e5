#!/usr/bin/env python3
"""bench/pos/sol.py: figures of solution files (talvex-pos's latitude, longitude, height or the
peer's x y z) for bench/pos/ppp.sh and products.sh:
  stats FILE X Y Z           epochs, 3-D median and 95 %, final error, minutes below 10 and 5 cm
  last FILE                  the last position, X Y Z
  row STATIC KIN X Y Z       a table row: static final (cm), minutes below 10 cm, kinematic
                             median and 95 % (cm)
  median FILE X Y Z UP LABEL a table row: the 3-D median (m) against X Y Z raised UP metres
  move REF OTHER LABEL       a table row: OTHER's last position less REF's, east north up (cm)"""
import math
import sys

A, FL = 6378137.0, 1 / 298.257223563
E2 = FL * (2 - FL)


def ecef(lat, lon, h):
    la, lo = math.radians(lat), math.radians(lon)
    n = A / math.sqrt(1 - E2 * math.sin(la) ** 2)
    return ((n + h) * math.cos(la) * math.cos(lo), (n + h) * math.cos(la) * math.sin(lo),
            (n * (1 - E2) + h) * math.sin(la))


def load(path):
    """the epochs of a solution file: (seconds of the day, (x, y, z))"""
    ep = []
    for l in open(path):
        if l.startswith('%') or not l.strip():
            continue
        w = l.split()
        h, m, s = w[1].split(':')
        p = tuple(map(float, w[2:5]))
        if abs(p[0]) < 1e3:
            p = ecef(*p)
        ep.append((int(h) * 3600 + int(m) * 60 + float(s), p))
    return ep


def below(err, r):
    """minutes from the first epoch until every later error stays below r (nan: never)"""
    last = None
    for t, e in err:
        if e > r:
            last = t
    if last is None:
        return 0.0
    nx = [t for t, _ in err if t > last]
    return (nx[0] - err[0][0]) / 60 if nx else float('nan')


def errors(path, x):
    return [(t, math.dist(p, x)) for t, p in load(path)]


def main(a):
    if a[0] == 'stats':
        err = errors(a[1], tuple(map(float, a[2:5])))
        if not err:
            print('no solution')
            return
        d = sorted(e for _, e in err)
        print('%5d epochs  3-D median %6.2f cm  95 %% %6.2f cm  final %6.2f cm  below 10 cm '
              'after %5.1f min, 5 cm after %5.1f min'
              % (len(d), d[len(d) // 2] * 100, d[int(0.95 * (len(d) - 1))] * 100,
                 err[-1][1] * 100, below(err, 0.1), below(err, 0.05)))
    elif a[0] == 'last':
        print('%.4f %.4f %.4f' % load(a[1])[-1][1])
    elif a[0] == 'row':
        x = tuple(map(float, a[3:6]))
        s, k = errors(a[1], x), errors(a[2], x)
        d = sorted(e for _, e in k)
        print('| %.1f | %.1f | %.1f | %.1f |' % (s[-1][1] * 100, below(s, 0.1),
                                                 d[len(d) // 2] * 100,
                                                 d[int(0.95 * (len(d) - 1))] * 100))
    elif a[0] == 'median':
        x, up = tuple(map(float, a[2:5])), float(a[5])
        n = math.sqrt(sum(c * c for c in x))
        d = sorted(e for _, e in errors(a[1], tuple(c * (1 + up / n) for c in x)))
        print('| %s | %.2f |' % (a[6], d[len(d) // 2]))
    elif a[0] == 'move':
        r, o = load(a[1])[-1][1], load(a[2])[-1][1]
        lat, lon = math.atan2(r[2], math.hypot(r[0], r[1])), math.atan2(r[1], r[0])
        d = [o[i] - r[i] for i in range(3)]
        e = -math.sin(lon) * d[0] + math.cos(lon) * d[1]
        nn = (-math.sin(lat) * math.cos(lon) * d[0] - math.sin(lat) * math.sin(lon) * d[1] +
              math.cos(lat) * d[2])
        u = (math.cos(lat) * math.cos(lon) * d[0] + math.cos(lat) * math.sin(lon) * d[1] +
             math.sin(lat) * d[2])
        print('| %s | %.1f | %.1f | %.1f |' % (a[3], e * 100, nn * 100, u * 100))


main(sys.argv[1:])
