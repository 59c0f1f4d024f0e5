#!/bin/bash
# bench/pos/accuracy.sh BUILD [TESTDATA]: talvex-pos beside the peer (rnx2rtkp, single point from
# a configuration file) on the original files of the shared test data: the 3-D median error per
# station, m, for each of the peer's settings (GPS, GPS+Galileo, GPS+Galileo+BeiDou, +GLONASS;
# broadcast ionosphere and ionosphere-free; Saastamoinen; mask 10) and its best, then
# talvex-pos's default and the ratio to the peer's best.
set -euo pipefail
build=${1:?usage: accuracy.sh BUILD [TESTDATA]}
data=${2:-$(dirname "$0")/../../../shared/testdata}
pos="$build/tools/pos/talvex-pos"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
m=$data/modern
o=$m/opec2022001/OPEC00NOR_S_20220010000_01D_
d=$m/day2021001
g=$data/real/geonet2005
# station | observation file | navigation files | truth X Y Z
stations=(
  "OPEC|${o}30S_MO_3.04_croped.rnx|${o}GN.rnx ${o}EN.rnx ${o}CN.rnx ${o}RN.rnx|3149785.9652 598260.8822 5495348.4927"
  "PDEL|$d/pdel0010.21o|$d/brdc0010.21n|4551595.8776 -2186892.8650 3883411.0240"
  "FLRS|$d/flrs0010.12o|$d/brdc0010.21n|4221529.8868 -2549242.3279 4031398.4480"
  "DELF|$d/delf0010.21o|$d/brdc0010.21n|3924687.7020 301132.7660 5001910.7750"
  "WSRA|$d/wsra0010.21o|$d/brdc0010.21n|3828736.1370 443304.7380 5064884.5080"
  "ZEGV|$d/zegv0010.21o|$d/brdc0010.21n|3908910.3663 330932.7742 5012262.5786"
  "st|$m/st2018173/14601736.18o|$m/st2018173/14601736.18n|-4647137.5830 2562189.6255 -3526626.7006"
  "0759|$g/orig/07590920.05o|$g/orig/07590920.05n|-3976219.1870 3382371.6037 3652511.1409"
  "3040|$g/orig/30400920.05o|$g/orig/30400920.05n|-3978241.9580 3382840.2340 3649900.8530"
)
# the 3-D median error of a .pos file of latitude, longitude, height against X Y Z
med() {
  python3 - "$@" <<'PY'
import math, sys
f, X, Y, Z = sys.argv[1], *map(float, sys.argv[2:5])
a, e2 = 6378137.0, (1 / 298.257223563) * (2 - 1 / 298.257223563)
d = []
for l in open(f):
    if l.startswith('%') or not l.strip(): continue
    w = l.split()
    lat, lon, h = math.radians(float(w[2])), math.radians(float(w[3])), float(w[4])
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    x = (n + h) * math.cos(lat) * math.cos(lon); y = (n + h) * math.cos(lat) * math.sin(lon)
    z = (n * (1 - e2) + h) * math.sin(lat)
    d.append(math.sqrt((x - X) ** 2 + (y - Y) ** 2 + (z - Z) ** 2))
d.sort()
print('%.2f' % d[len(d) // 2] if d else 'nan', end='')
PY
}
printf '%-5s' station
for s in G GE GEC GECR; do printf ' %6s %6s' "$s/br" "$s/if"; done
printf ' %6s %6s %6s\n' best pos ratio
for row in "${stations[@]}"; do
  IFS='|' read -r name obs navs truth <<<"$row"
  [ -f "$obs" ] || continue
  printf '%-5s' "$name"
  best=1e9
  for sys in 1 9 41 45; do
    for io in brdc dual-freq; do
      printf 'pos1-posmode=single\npos1-frequency=l1+l2\npos1-navsys=%s\npos1-elmask=10\npos1-ionoopt=%s\npos1-tropopt=saas\npos1-sateph=brdc\nout-solformat=llh\n' "$sys" "$io" >"$tmp/p.conf"
      # shellcheck disable=SC2086
      rnx2rtkp -k "$tmp/p.conf" -o "$tmp/p.pos" "$obs" $navs >/dev/null 2>&1 || true
      v=$(med "$tmp/p.pos" $truth)
      printf ' %6s' "$v"
      best=$(python3 -c "print(min($best, float('$v')) if '$v' != 'nan' else $best)")
    done
  done
  # shellcheck disable=SC2086
  "$pos" -q -f -o "$tmp/t.pos" "$obs" $navs || true
  v=$(med "$tmp/t.pos" $truth)
  printf ' %6.2f %6s %6s\n' "$best" "$v" "$(python3 -c "print('%.2f' % (float('$v') / $best))")"
done
