#!/bin/bash
# bench/pos/products.sh BUILD [TESTDATA]: what each precise product and model does to
# talvex-pos's answer (README's table): on a simulated 24 h station (GPS + Galileo, products of
# the truth, antennas, atmosphere and noise) the static final and kinematic 3-D errors against
# the truth and the time to stay below 10 cm, with the products and models taken away one at a
# time; on the shared station OPEC the static answer's move when a model is left out
set -euo pipefail
build=${1:?usage: products.sh BUILD [TESTDATA]}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
data=${2:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata}
pos=$build/tools/pos/talvex-pos
sim=$build/tools/sim/talvex-sim
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# static final error, time below 10 cm, kinematic median and 95 % against X Y Z (cm, min)
row() {
    python3 - "$@" <<'PY'
import math, sys
st, kin, X, Y, Z = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:6])
a, fl = 6378137.0, 1 / 298.257223563
e2 = fl * (2 - fl)
def load(f):
    ep = []
    for l in open(f):
        if l.startswith('%') or not l.strip(): continue
        w = l.split()
        h, m, s = w[1].split(':')
        la, lo, ht = math.radians(float(w[2])), math.radians(float(w[3])), float(w[4])
        n = a / math.sqrt(1 - e2 * math.sin(la) ** 2)
        p = ((n + ht) * math.cos(la) * math.cos(lo), (n + ht) * math.cos(la) * math.sin(lo),
             (n * (1 - e2) + ht) * math.sin(la))
        ep.append((int(h) * 3600 + int(m) * 60 + float(s), math.dist(p, (X, Y, Z))))
    return ep
s, k = load(st), load(kin)
last = None
for t, e in s:
    if e > 0.1: last = t
nx = [t for t, e in s if last is not None and t > last]
conv = 0.0 if last is None else ((nx[0] - s[0][0]) / 60 if nx else float('nan'))
d = sorted(e for _, e in k)
print('| %.1f | %.1f | %.1f | %.1f |' % (s[-1][1] * 100, conv, d[len(d) // 2] * 100,
                                         d[int(0.95 * (len(d) - 1))] * 100))
PY
}

cd "$tmp"
"$sim" --systems GE --start "2024 05 01 00 00 00" --duration 86400 --atmosphere --noise 0.3 \
    --phase-noise 0.003 --multipath 0.3 --products --antenna --antenna-height 1.2 --out . \
    > /dev/null
truth=$(awk '!/^#/ { print $2, $3, $4; exit }' xx.truth)
echo "simulated 24 h station: static final (cm) | below 10 cm (min) | kinematic median | 95 % (cm)"
case1() { # label, options
    local label=$1
    shift
    "$pos" -q -f -m ppp-static "$@" -o s.pos xx_MO.rnx xx_MN.rnx
    "$pos" -q -f -m ppp-kinematic "$@" -o k.pos xx_MO.rnx xx_MN.rnx
    # shellcheck disable=SC2086
    echo "| $label $(row s.pos k.pos $truth)"
}
case1 "SP3, 30 s clocks, ANTEX" --sp3 xx.sp3 --clk xx.clk --atx xx.atx --without tides,windup
case1 "SP3 with its own 5-minute clocks" --sp3 xx.sp3 --atx xx.atx --without tides,windup
case1 "no ANTEX file" --sp3 xx.sp3 --clk xx.clk --without tides,windup
case1 "satellite antennas left out" --sp3 xx.sp3 --clk xx.clk --atx xx.atx \
    --without tides,windup,sat-antenna
case1 "receiver antenna left out" --sp3 xx.sp3 --clk xx.clk --atx xx.atx \
    --without tides,windup,rcv-antenna
case1 "tides applied (the simulator has none)" --sp3 xx.sp3 --clk xx.clk --atx xx.atx \
    --without windup
case1 "wind-up applied (the simulator has none)" --sp3 xx.sp3 --clk xx.clk --atx xx.atx \
    --without tides
echo
echo "one frequency (C1C, --iono model), single point, 3-D median (m):"
for c in "broadcast:" "precise, biases:--sp3 xx.sp3 --clk xx.clk --atx xx.atx" \
    "precise, no biases:--sp3 xx.sp3 --clk xx.clk --atx xx.atx --without biases"; do
    # shellcheck disable=SC2086
    "$pos" -q -f --iono model ${c#*:} -o o.pos xx_MO.rnx xx_MN.rnx
    up=0
    [ "${c%%:*}" = broadcast ] && up=1.2
    python3 - o.pos $truth $up "${c%%:*}" <<'PY'
import math, sys
f, X, Y, Z, up, label = sys.argv[1], *map(float, sys.argv[2:6]), sys.argv[6]
n0 = math.sqrt(X * X + Y * Y + Z * Z)
T = [c * (1 + up / n0) for c in (X, Y, Z)]
a, fl = 6378137.0, 1 / 298.257223563
e2 = fl * (2 - fl)
d = []
for l in open(f):
    if l.startswith('%') or not l.strip(): continue
    w = l.split()
    la, lo, ht = math.radians(float(w[2])), math.radians(float(w[3])), float(w[4])
    n = a / math.sqrt(1 - e2 * math.sin(la) ** 2)
    p = ((n + ht) * math.cos(la) * math.cos(lo), (n + ht) * math.cos(la) * math.sin(lo),
         (n * (1 - e2) + ht) * math.sin(la))
    d.append(math.dist(p, T))
d.sort()
print('| %s | %.2f |' % (label, d[len(d) // 2]))
PY
done

o=$data/modern/opec2022001
p=$data/ppp
[ -f "$o/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx" ] || exit 0
echo
echo "OPEC, static, every system: the answer's move (east, north, up, cm) when left out:"
obs=$o/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx
navs=("$o"/OPEC00NOR_S_20220010000_01D_?N.rnx)
popt=(--sp3 "$p/COD0MGXFIN_20220010000_01D_05M_ORB.SP3" --atx "$p/igs05.atx" --atx "$p/mgex7.atx")
"$pos" -q -f -m ppp-static "${popt[@]}" -o ref.pos "$obs" "${navs[@]}"
for w in tides windup sat-antenna rcv-antenna eclipse shapiro; do
    "$pos" -q -f -m ppp-static "${popt[@]}" --without $w -o w.pos "$obs" "${navs[@]}"
    python3 - ref.pos w.pos $w <<'PY'
import math, sys
def last(f):
    w = [l for l in open(f) if not l.startswith('%') and l.strip()][-1].split()
    return math.radians(float(w[2])), math.radians(float(w[3])), float(w[4])
a, b = last(sys.argv[1]), last(sys.argv[2])
R = 6378137.0
e = (b[1] - a[1]) * R * math.cos(a[0]) * 100
n = (b[0] - a[0]) * R * 100
u = (b[2] - a[2]) * 100
print('| %s | %.1f | %.1f | %.1f |' % (sys.argv[3], e, n, u))
PY
done
"$pos" -q -f -m ppp-static "${popt[@]}" --skip-no-antenna -o w.pos "$obs" "${navs[@]}"
python3 - ref.pos w.pos "satellites without ANTEX entry left out" <<'PY'
import math, sys
def last(f):
    w = [l for l in open(f) if not l.startswith('%') and l.strip()][-1].split()
    return math.radians(float(w[2])), math.radians(float(w[3])), float(w[4])
a, b = last(sys.argv[1]), last(sys.argv[2])
R = 6378137.0
print('| %s | %.1f | %.1f | %.1f |' % (sys.argv[3], (b[1] - a[1]) * R * math.cos(a[0]) * 100,
                                     (b[0] - a[0]) * R * 100, (b[2] - a[2]) * 100))
PY
