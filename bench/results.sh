#!/usr/bin/env bash
# The results companions on a day of fixes: a 24-hour, 1 Hz recording with two sites (86400 fixes)
# fixed once in mode 0, then talvex-stats, talvex-export in every format and talvex-report run on
# its fix file several times each; the median wall and CPU (user + system) times and the largest
# peak memory are quoted.
# The same commands on the first tenth of the file show that the streamed export's memory does
# not grow with the file.
# usage: bash bench/results.sh BUILD_DIR   (bench/run.sh passes build/bench)
# TV_BENCH_RUNS=N sets the runs per command (5).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/bench}
case $build in /*) ;; *) build=$root/$build ;; esac
prog=$build/talvex
sim=$build/tools/sim/talvex-sim
stats=$build/tools/stats/talvex-stats
export=$build/tools/export/talvex-export
report=$build/tools/report/talvex-report
runs=${TV_BENCH_RUNS:-5}
for f in "$prog" "$sim" "$stats" "$export" "$report"; do
    if [ ! -x "$f" ]; then
        echo "bench: $f is missing; build first (make bench)" >&2
        exit 1
    fi
done

# the recording and its fixes, made once: the options are kept beside them
dir=$root/bench/data/results
opts="--duration 86400 --interval 1 --noise 3 --seed 11 --marker NORTH --site-change 43200 SOUTH -26.25 28.05 1600"
if [ "$(cat "$dir/options" 2>/dev/null)" != "$opts" ] || [ ! -s "$dir/xx.93f" ]; then
    echo "bench: writing the recording $dir ($opts) and fixing it"
    rm -rf "$dir"
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    "$sim" --out "$dir" $opts >/dev/null || exit 1
    (cd "$dir" && printf '\nn\na\nxx.93n\n' | "$prog" > screen.txt 2>&1)
    echo "$opts" > "$dir/options"
fi
cd "$dir" || exit 1
# the first tenth of the fixes, without marker file
head -n 8641 xx.93f | head -c -1 > tenth.93f

gtime=
if [ -x /usr/bin/time ] && /usr/bin/time -f %M true >/dev/null 2>&1; then gtime=/usr/bin/time; fi
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# one command: its name, then the command line (run in the recording's folder)
bench() {
    local name=$1
    shift
    local walls=() rss=() cpus=()
    for ((i = 0; i < runs; i++)); do
        local t0 t1 m=- c=-
        t0=$(date +%s%N)
        if [ -n "$gtime" ]; then
            "$gtime" -f '%M %U %S' -o rss.txt "$@" > out.txt 2> err.txt
            m=$(tail -1 rss.txt | awk '{print $1}')
            c=$(tail -1 rss.txt | awk '{printf "%.2f", $2 + $3}')
        else
            "$@" > out.txt 2> err.txt
        fi
        local status=$?
        t1=$(date +%s%N)
        if [ $status -ne 0 ]; then
            echo "bench: $name failed (status $status):" >&2
            cat err.txt >&2
            exit 1
        fi
        walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}')")
        rss+=("$m")
        cpus+=("$c")
    done
    local wall peak cpu
    wall=$(printf '%s\n' "${walls[@]}" | median)
    cpu=$(printf '%s\n' "${cpus[@]}" | median)
    peak=$(printf '%s\n' "${rss[@]}" | sort -g | tail -1)
    printf "%-34s %9.3f %9s %10s\n" "$name" "$wall" "$cpu" "$peak"
}

fixes=$(grep -c . xx.93f)
echo
echo "results companions on $fixes fixes (2 sites), $runs runs each, median wall time; $(nproc) CPUs"
printf "%-34s %9s %9s %10s\n" command "wall s" "cpu s" "peak KiB"
bench "stats" "$stats" xx.93f
bench "stats --json --truth xx.truth" "$stats" --json --truth xx.truth xx.93f
bench "export csv" "$export" -f csv xx.93f
bench "export csv --utm" "$export" -f csv --utm xx.93f
bench "export geojson" "$export" -f geojson xx.93f
bench "export kml" "$export" -f kml xx.93f
bench "export gpx" "$export" -f gpx xx.93f
bench "export nmea" "$export" -f nmea xx.93f
bench "report --truth --svg" "$report" --truth xx.truth --out report.html --svg plots --force xx.93f
echo "the same on the first tenth ($(grep -c . tenth.93f) fixes, one site):"
bench "stats (a tenth)" "$stats" tenth.93f
bench "export geojson (a tenth)" "$export" -f geojson --obs xx.93o tenth.93f
bench "report (a tenth)" "$report" --out tenth.html --force tenth.93f
echo "(report.html: $(du -k report.html | cut -f1) KiB)"
