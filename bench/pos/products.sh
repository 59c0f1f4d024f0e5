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

here=$(cd "$(dirname "$0")" && pwd)
# static final error, time below 10 cm, kinematic median and 95 % against X Y Z (cm, min)
row() { python3 "$here/sol.py" row "$@"; }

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
    # shellcheck disable=SC2086
    python3 "$here/sol.py" median o.pos $truth $up "${c%%:*}"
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
    python3 "$here/sol.py" move ref.pos w.pos $w
done
"$pos" -q -f -m ppp-static "${popt[@]}" --skip-no-antenna -o w.pos "$obs" "${navs[@]}"
python3 "$here/sol.py" move ref.pos w.pos "satellites without ANTEX entry left out"
