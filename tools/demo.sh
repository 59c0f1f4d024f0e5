#!/usr/bin/env bash
# Writes a small example recording (3 hours at 30 s, two sites) into demo/, runs talvex on it in
# mode 0 with its answers piped in, and compares the fixes with the recording's truth.
# usage: bash tools/demo.sh BUILD_DIR   (make demo passes build/default)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/default}
case $build in /*) ;; *) build=$root/$build ;; esac
sim=$build/tools/sim/talvex-sim
stats=$build/tools/stats/talvex-stats
export=$build/tools/export/talvex-export
report=$build/tools/report/talvex-report
prog=$build/talvex
for f in "$sim" "$stats" "$export" "$report"; do
    if [ ! -x "$f" ]; then
        echo "demo: $f is missing; build first (make)" >&2
        exit 1
    fi
done

demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo" || exit 1

echo "== a simulated recording: 3 hours at 30 s, receiver moved from SITE ONE to SITE TWO after 90 min"
"$sim" --out . --name xx --start "1993 04 20 08 00 00" --duration 10800 --interval 30 \
    --marker "SITE ONE" --site-change 5400 "SITE TWO" -26.21 28.03 1620 \
    --clock-offset 2.5e-4 --noise 0.5 --seed 7 || exit 1
ls -l xx.93n xx.93o xx.truth

if [ ! -x "$prog" ]; then
    echo "demo: $prog is missing; nothing to run" >&2
    exit 1
fi
# answers: any key to go on, no notes, mode a (non-differential), the navigation file
printf '\nn\na\nxx.93n\n' > keys
status=0
timeout 120 "$prog" < keys > screen.txt 2>&1 || status=$?
# drop terminal control sequences so the captured screen reads as text
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' screen.txt > screen.log

echo
echo "== the session's start (demo/screen.log)"
sed -n '1,/^------/p' screen.log | head -60
echo
echo "== the first fix lines (demo/xx.93f)"
if [ -s xx.93f ]; then
    grep -v '^$' xx.93f | head -5
else
    echo "(no fixes written; talvex ended with status $status)"
    tail -5 screen.log
fi
echo
echo "== the end of the session"
tail -4 screen.log
echo
echo "== fixes per site (demo/xx.93m: count, then the site name as character codes)"
[ -f xx.93m ] && cat xx.93m
echo
echo "== statistics per site, and the errors against the truth (demo/xx.truth)"
"$stats" --truth xx.truth xx.93f || true
echo "(about 30 m: the program leaves out the Earth's rotation during the signal's travel)"
echo
echo "== the fixes for other programs (demo/xx.csv, xx.geojson, xx.kml, xx.gpx, xx.nmea)"
for f in csv geojson kml gpx nmea; do
    "$export" --format "$f" --out "xx.$f" xx.93f || true
done
head -3 xx.csv
echo
echo "== the report (demo/report.html, and demo/truth.html against the truth; plots in demo/plots/)"
"$report" --out report.html --svg plots xx.93f || true
"$report" --truth xx.truth --out truth.html xx.93f || true
ls -l report.html truth.html plots
echo
echo "== a receiver of today (demo/modern/): 11 satellites on two frequencies, the atmosphere, noise"
echo "   and multipath; the four of least GDOP with --models, then every satellite (--solver wls)"
mkdir -p modern
"$sim" --out modern --start "1993 04 20 08 00 00" --duration 3600 --interval 30 --max-sats 11 \
    --mask 5 --atmosphere --noise 0.5 --multipath 1.0 --seed 7 > /dev/null || exit 1
for solver in "--models" "--solver wls"; do
    (cd modern && "$prog" -a xx.93n -q --force $solver > /dev/null 2>&1)
    printf '%-14s' "$solver:"
    "$stats" --summary --truth modern/xx.truth modern/xx.93f || true
done
exit 0
