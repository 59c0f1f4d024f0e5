#!/usr/bin/env bash
# The whole-program benchmark: a 24-hour, 1 Hz, 8-satellite recording (and a two-receiver pair)
# run through talvex in modes 0, 1 and 2 with the answers piped in and the screen going to a file,
# and with the all-in-view solver, on 1, 2, 4, 8 and 12 threads, the default (every processor) and
# twice the processors, then on two processors alone; several runs of each, the median quoted;
# beside the peer. Then the micro-benchmarks and the fix-line format check.
# Then the long recordings: 4 and 32 days at 30 s, one thread and the default, modes 0 and 2, the
# cost per epoch of the one against the other, beside the peer on the 32 days.
# usage: bash bench/run.sh BUILD_DIR   (make bench passes build/bench)
# TV_BENCH_RUNS=N sets the runs per mode (5); TV_BENCH_PARTS picks parts of "day long micro
# companions" (all of them by default).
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
parts=${TV_BENCH_PARTS:-day long micro companions}
want() { case " $parts " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
if want day; then
    gen day
    gen pair --pair
fi
printf -- '-26.2\n28.0\n1750\n' > "$data/pair/alice" # the default station of the simulator

# peak resident memory of the child: GNU time when it is there
gtime=
if [ -x /usr/bin/time ] && /usr/bin/time -f %M true >/dev/null 2>&1; then gtime=/usr/bin/time; fi

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# one mode and thread count: name, folder, answers, truth file whose lines count the epochs,
# threads ("all": the program's own choice), options of a scripted run instead of the answers
# (the all-in-view solver); the command is run under $pin (taskset) where that is set
bench() {
    local name=$1 dir=$2 keys=$3 truth=$4 threads=$5 args=${6:-}
    cd "$dir" || exit 1
    if [ "$threads" = all ]; then unset TALVEX_THREADS; else export TALVEX_THREADS=$threads; fi
    printf "$keys" > keys
    local walls=() rss=() fixes=0
    for ((i = 0; i < runs; i++)); do
        local t0 t1 m=-
        local -a cmd=("$prog")
        # shellcheck disable=SC2206
        [ -n "$args" ] && cmd=("$prog" $args --force)
        t0=$(date +%s%N)
        if [ -n "$gtime" ]; then
            $pin "$gtime" -f %M -o rss.txt "${cmd[@]}" < keys > screen.txt 2>&1
            m=$(tail -1 rss.txt)
        else
            $pin "${cmd[@]}" < keys > screen.txt 2>&1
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
        'BEGIN { printf "%-26s %7s %7d %7d %9.3f %10.0f %9.2f %9s\n", n, t, e, f, w, f / w,
                 w / e * 1e6, m }'
    echo "$wall" > "$dir/wall-${name%% *}${args:+-wls}-$threads$tag"
    unset TALVEX_THREADS
    cd "$root" || exit 1
}

# the peer's single-point (single) or DGPS (dgps) processing of the same recording, one run, GPS
# only with the broadcast ionosphere and Saastamoinen's troposphere (Debian's rnx2rtkp takes the
# navigation system from a configuration file only): its wall time, and the program's default
# runs (wall-time files) as so many times its speed
peer() {
    local name=$1 dir=$2 mode=$3
    shift 3
    command -v rnx2rtkp > /dev/null || return 0
    cd "$dir" || exit 1
    {
        printf 'pos1-posmode       =%s\npos1-frequency     =l1\npos1-navsys        =1\n' "$mode"
        printf 'pos1-elmask        =5\npos1-ionoopt       =brdc\npos1-tropopt       =saas\n'
        printf 'pos1-sateph        =brdc\nout-solformat      =xyz\n'
        # the base at the simulator's default station, -26.2 28.0 1750 m
        [ "$mode" = dgps ] && printf 'ant2-postype       =xyz\nant2-pos1          =5057651.4717\nant2-pos2          =2689200.9895\nant2-pos3          =-2799732.9816\n'
    } > peer.conf
    local t0 t1 w
    t0=$(date +%s%N)
    # its standard error takes a progress line per epoch
    rnx2rtkp -k peer.conf "$@" -o peer.pos > /dev/null 2> /dev/null
    t1=$(date +%s%N)
    w=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
    local n
    n=$(grep -vc '^%' peer.pos)
    printf '%-34s %8.3f s %8d solutions\n' "$name" "$w" "$n"
    local f
    for f in "${walls[@]}"; do
        awk -v w="$w" -v p="$(cat "$dir/$f")" -v n="$f" 'BEGIN {
            printf "    talvex %-22s %8.3f s   %6.1f times its speed\n", n, p, w / p }'
    done
    cd "$root" || exit 1
}

cpus=$(nproc)
counts="1 2 4 8 12 all $((2 * cpus))"
pin= tag=
if want day; then
echo
echo "talvex $(basename "$build"): $runs runs per mode, median wall time; $cpus CPUs," \
    "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "threads: all is the program's default (every processor it may run on), $((2 * cpus)) twice that"
printf "%-26s %7s %7s %7s %9s %10s %9s %9s\n" mode threads epochs fixes "wall s" "fixes/s" \
    "us/epoch" "peak KiB"
for t in $counts; do
    bench "0 non-differential" "$data/day" '\nn\na\nxx.93n\n' "$data/day/xx.truth" "$t"
done
for t in $counts; do
    bench "1 positional diff." "$data/pair" '\nn\nb\nxx.93n\nyy.93n\n' "$data/pair/yy.truth" "$t"
done
for t in $counts; do
    bench "2 pseudorange diff." "$data/pair" '\nn\nc\nxx.93n\nyy.93n\ny\n' "$data/pair/yy.truth" "$t"
done
for t in $counts; do
    bench "0 non-diff., wls" "$data/day" '' "$data/day/xx.truth" "$t" "-a xx.93n --solver wls"
done
for t in $counts; do
    bench "1 positional, wls" "$data/pair" '' "$data/pair/yy.truth" "$t" \
        "-b xx.93n yy.93n --solver wls"
done
for t in $counts; do
    bench "2 pseudorange, wls" "$data/pair" '' "$data/pair/yy.truth" "$t" \
        "-c xx.93n yy.93n --alice --solver wls"
done

# two processors: the default against one thread
if command -v taskset > /dev/null && [ "$cpus" -ge 2 ]; then
    echo
    echo "on two processors (taskset -c 0,1):"
    pin="taskset -c 0,1" tag=-2cpu
    for t in 1 all; do
        bench "0 non-differential" "$data/day" '\nn\na\nxx.93n\n' "$data/day/xx.truth" "$t"
    done
    for t in 1 all; do
        bench "2 pseudorange diff." "$data/pair" '\nn\nc\nxx.93n\nyy.93n\ny\n' \
            "$data/pair/yy.truth" "$t"
    done
    pin= tag=
    awk -v a="$(cat "$data/day/wall-0-1-2cpu")" -v b="$(cat "$data/day/wall-0-all-2cpu")" \
        -v c="$(cat "$data/pair/wall-2-1-2cpu")" -v d="$(cat "$data/pair/wall-2-all-2cpu")" \
        'BEGIN { printf "the default on two processors: %.2f times one thread in mode 0, %.2f in mode 2\n", a / b, c / d }'
fi

if command -v rnx2rtkp > /dev/null; then
    echo
    echo "the peer, rnx2rtkp (RTKLIB), on the same recordings, one run each, beside talvex's" \
        "median runs above:"
    walls=(wall-0-1 wall-0-all wall-0-wls-1 wall-0-wls-all)
    peer "single point, against mode 0" "$data/day" single xx.93o xx.93n
    walls=(wall-2-1 wall-2-all wall-2-wls-1 wall-2-wls-all)
    peer "single point, against mode 2" "$data/pair" single yy.93o xx.93n
    peer "DGPS, against mode 2" "$data/pair" dgps yy.93o xx.93o xx.93n
fi

fi # day

# The long recordings, 4 and 32 days at 30 s (11520 and 92160 epochs), one thread and the
# default: the cost per epoch must not grow with the length (the store is built from an index of
# the navigation file, read once), and the default's gain must hold on the long file too
if want long; then
    opts="--duration 345600 --interval 30 --max-sats 8 --noise 3 --seed 7"
    gen days4 --pair
    opts="--duration 2764800 --interval 30 --max-sats 8 --noise 3 --seed 7"
    gen days32 --pair
    printf -- '-26.2\n28.0\n1750\n' > "$data/days4/alice"
    printf -- '-26.2\n28.0\n1750\n' > "$data/days32/alice"
    echo
    echo "long recordings at 30 s: 4 days (11520 epochs) and 32 days (92160)"
    printf "%-26s %7s %7s %7s %9s %10s %9s %9s\n" mode threads epochs fixes "wall s" "fixes/s" \
        "us/epoch" "peak KiB"
    for days in 4 32; do
        for t in 1 all; do
            bench "0 non-diff., $days d" "$data/days$days" '\nn\na\nxx.93n\n' \
                "$data/days$days/xx.truth" "$t"
            bench "2 pseudorange, $days d" "$data/days$days" '\nn\nc\nxx.93n\nyy.93n\ny\n' \
                "$data/days$days/yy.truth" "$t"
        done
    done
    awk -v a="$(cat "$data/days4/wall-0-1")" -v b="$(cat "$data/days32/wall-0-1")" \
        -v c="$(cat "$data/days4/wall-2-1")" -v d="$(cat "$data/days32/wall-2-1")" \
        -v e="$(cat "$data/days32/wall-0-all")" -v f="$(cat "$data/days32/wall-2-all")" \
        'BEGIN { printf "cost per epoch on one thread, 32 days against 4: %.2f times in mode 0, %.2f in mode 2\n", b / 8 / a, d / 8 / c
                 printf "32 days, the default against one thread: %.1f times in mode 0, %.1f in mode 2\n", b / e, d / f }'
    if command -v rnx2rtkp > /dev/null; then
        echo "the peer on the 32 days, one run each:"
        walls=(wall-0-1 wall-0-all)
        peer "single point, against mode 0" "$data/days32" single xx.93o xx.93n
        walls=(wall-2-1 wall-2-all)
        peer "single point, against mode 2" "$data/days32" single yy.93o xx.93n
        peer "DGPS, against mode 2" "$data/days32" dgps yy.93o xx.93o xx.93n
    fi
fi

if want micro; then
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

fi # micro

if want companions; then
# talvex-prep: the conversion's rate and memory (bench/prep/speed.sh)
echo
bash "$root/bench/prep/speed.sh" "$build"

# talvex-pos: its speed beside the peer's and its memory over a day and a week (bench/pos/speed.sh)
bash "$root/bench/pos/speed.sh" "$build" || exit 1

# the results companions (talvex-stats, talvex-export, talvex-report) on a day of fixes
bash "$root/bench/results.sh" "$build" || exit 1

# talvex-pos's precise point positioning beside the peer: accuracy, convergence, speed and
# memory on a simulated day and on the shared station (bench/pos/ppp.sh)
echo
bash "$root/bench/pos/ppp.sh" "$build" || exit 1
fi
