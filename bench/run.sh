#!/usr/bin/env bash
# The whole-program benchmark: a 24-hour, 1 Hz, 8-satellite recording (and a two-receiver pair)
# run through talvex in modes 0, 1 and 2 with the answers piped in and the screen going to a file;
# several runs of each, the median quoted. Then the micro-benchmarks and the fix-line format check.
# usage: bash bench/run.sh BUILD_DIR   (make bench passes build/bench)
# TV_BENCH_RUNS=N sets the runs per mode (5).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/bench}
case $build in /*) ;; *) build=$root/$build ;; esac
prog=$build/talvex
sim=$build/tools/sim/talvex-sim
runs=${TV_BENCH_RUNS:-5}
for f in "$prog" "$sim"; do
    if [ ! -x "$f" ]; then
        echo "bench: $f is missing; build first (make bench)" >&2
        exit 1
    fi
done

# the recordings, generated once: the options are kept beside them, so a change regenerates
data=$root/bench/data
opts="--duration 86400 --interval 1 --max-sats 8 --noise 3 --seed 7"
gen() { # folder extra-options
    local dir=$data/$1
    shift
    if [ "$(cat "$dir/options" 2>/dev/null)" != "$opts $*" ]; then
        echo "bench: writing the recording $dir ($opts $*)"
        rm -rf "$dir"
        mkdir -p "$dir"
        # shellcheck disable=SC2086
        "$sim" --out "$dir" $opts "$@" >/dev/null || exit 1
        echo "$opts $*" > "$dir/options"
    fi
}
gen day
gen pair --pair
printf -- '-26.2\n28.0\n1750\n' > "$data/pair/alice" # the default station of the simulator

# peak resident memory of the child: GNU time when it is there
gtime=
if [ -x /usr/bin/time ] && /usr/bin/time -f %M true >/dev/null 2>&1; then gtime=/usr/bin/time; fi

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# one mode and thread count: name, folder, answers, truth file whose lines count the epochs,
# threads ("all": the program's own choice)
bench() {
    local name=$1 dir=$2 keys=$3 truth=$4 threads=$5
    cd "$dir" || exit 1
    if [ "$threads" = all ]; then unset TALVEX_THREADS; else export TALVEX_THREADS=$threads; fi
    printf "$keys" > keys
    local walls=() rss=() fixes=0
    for ((i = 0; i < runs; i++)); do
        local t0 t1 m=-
        t0=$(date +%s%N)
        if [ -n "$gtime" ]; then
            "$gtime" -f %M -o rss.txt "$prog" < keys > screen.txt 2>&1
            m=$(tail -1 rss.txt)
        else
            "$prog" < keys > screen.txt 2>&1
        fi
        t1=$(date +%s%N)
        walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}')")
        rss+=("$m")
        fixes=$(sed -n 's/.*Total fixes calculated in this session: \([0-9]*\).*/\1/p' screen.txt)
    done
    local epochs wall peak
    epochs=$(grep -vc '^#' "$truth")
    wall=$(printf '%s\n' "${walls[@]}" | median)
    peak=$(printf '%s\n' "${rss[@]}" | sort -g | tail -1)
    awk -v n="$name" -v t="$threads" -v e="$epochs" -v f="${fixes:-0}" -v w="$wall" -v m="$peak" \
        'BEGIN { printf "%-22s %7s %7d %7d %9.3f %10.0f %9.2f %9s\n", n, t, e, f, w, f / w,
                 w / e * 1e6, m }'
    echo "$wall" > "$dir/wall-${name%% *}-$threads"
    unset TALVEX_THREADS
    cd "$root" || exit 1
}

# the peer's single-point (-p 0) or DGPS (-p 1) processing of the same recording, one run: its
# wall time, and the program's default run as so many times its speed
peer() {
    local name=$1 dir=$2 wall=$3
    shift 3
    command -v rnx2rtkp > /dev/null || return 0
    cd "$dir" || exit 1
    local t0 t1 w
    t0=$(date +%s%N)
    rnx2rtkp "$@" -o peer.pos > /dev/null 2>&1
    t1=$(date +%s%N)
    w=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
    awk -v n="$name" -v w="$w" -v p="$wall" -v l="$(grep -vc '^%' peer.pos)" 'BEGIN {
        printf "%-34s %8.3f s %8d solutions   talvex: %.1f times its speed\n", n, w, l, w / p }'
    cd "$root" || exit 1
}

echo
echo "talvex $(basename "$build"): $runs runs per mode, median wall time; $(nproc) CPUs," \
    "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
printf "%-22s %7s %7s %7s %9s %10s %9s %9s\n" mode threads epochs fixes "wall s" "fixes/s" \
    "us/epoch" "peak KiB"
for t in 1 2 4 8 all; do
    bench "0 non-differential" "$data/day" '\nn\na\nxx.93n\n' "$data/day/xx.truth" $t
done
for t in 1 2 4 8 all; do
    bench "1 positional diff." "$data/pair" '\nn\nb\nxx.93n\nyy.93n\n' "$data/pair/yy.truth" $t
done
for t in 1 2 4 8 all; do
    bench "2 pseudorange diff." "$data/pair" '\nn\nc\nxx.93n\nyy.93n\ny\n' "$data/pair/yy.truth" $t
done
if command -v rnx2rtkp > /dev/null; then
    echo
    echo "the peer, rnx2rtkp (RTKLIB), on the same recordings, one run each:"
    peer "single point (-p 0), against mode 0" "$data/day" "$(cat "$data/day/wall-0-all")" \
        -p 0 xx.93o xx.93n
    # the base at the simulator's default station, -26.2 28.0 1750 m
    peer "DGPS (-p 1), against mode 2" "$data/pair" "$(cat "$data/pair/wall-2-all")" \
        -p 1 -r 5057651.4717 2689200.9895 -2799732.9816 yy.93o xx.93o xx.93n
fi

micro=$build/bench/micro
if [ -x "$micro" ]; then
    echo
    "$micro" --benchmark_min_time=0.2 2>/dev/null
fi
check=$build/bench/fmtcheck
if [ -x "$check" ]; then
    echo
    "$check" 200000 || exit 1
fi

# talvex-prep: the conversion's rate and memory (bench/prep/speed.sh)
echo
bash "$root/bench/prep/speed.sh" "$build"

# the results companions (talvex-stats, talvex-export, talvex-report) on a day of fixes
bash "$root/bench/results.sh" "$build" || exit 1
