#!/usr/bin/env bash
# talvex-pos's speed and memory beside the peer's single point positioning (rnx2rtkp) on the
# same files and systems: a NYA1-like day (78.9 N, 24 h at 30 s, GPS + Galileo + BeiDou) and a
# simulated day at 1 Hz of every system (GPS, GLONASS, Galileo, BeiDou, QZSS), talvex-pos on
# one thread and at its default (a thread per processor), the median of several runs; then its
# peak memory on the 1 Hz day against a week at 1 Hz (written for the run, then removed: 5 GB).
#   usage: bash bench/pos/speed.sh BUILD   (BUILD: build/bench)
# TV_BENCH_RUNS=N runs of each (3); TV_BENCH_WEEK=0 leaves the week out. The days are written
# once into bench/data/pos/ (git-ignored). Each file's solutions on one thread and on every
# thread must be the same bytes: a difference stops the benchmark with status 1.
set -euo pipefail
build=$(cd "${1:?usage: speed.sh BUILD}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
data=$root/bench/data/pos
sim=$build/tools/sim/talvex-sim
pos=$build/tools/pos/talvex-pos
runs=${TV_BENCH_RUNS:-3}
mkdir -p "$data"

# a recording written once: folder, then the simulator's options
gen() {
    local dir=$data/$1
    shift
    if [ "$(cat "$dir/options" 2>/dev/null)" != "$*" ]; then
        echo "bench: writing $dir ($*)"
        rm -rf "$dir"
        mkdir -p "$dir"
        "$sim" --out "$dir" "$@" >/dev/null
        echo "$*" >"$dir/options"
    fi
}
gen nya1 --systems GEC --station 78.93 11.87 80 --duration 86400 --interval 30 \
    --start "2024 05 03 00 00 00" --atmosphere --noise 0.3
gen day1hz --systems GRECJ --duration 86400 --interval 1 --start "2024 05 03 00 00 00" \
    --atmosphere --noise 0.3

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# the wall time (s) and peak memory (KiB) of one run of a command
timed() {
    /usr/bin/time -f '%e %M' -o "$data/time" "$@" >/dev/null 2>&1 || {
        echo "bench: failed: $*" >&2
        exit 1
    }
    cat "$data/time"
}

# talvex-pos on a recording: its median wall time over the runs, on THREADS (all: its default)
posrun() { # dir threads
    local dir=$1 th=$2 w=()
    local -a opt=()
    [ "$th" = all ] || opt=(--threads "$th")
    for ((i = 0; i < runs; i++)); do
        read -r s m < <(timed "$pos" -q -f "${opt[@]}" -o "$dir/t-$th.pos" "$dir/xx_MO.rnx" \
            "$dir/xx_MN.rnx")
        w+=("$s")
        echo "$m" >"$dir/rss-$th"
    done
    printf '%s\n' "${w[@]}" | median
}

# the peer's single point positioning: navsys mask, the same files; its wall time
peer() { # dir navsys
    local dir=$1 sys=$2
    printf 'pos1-posmode=single\npos1-frequency=l1+l2\npos1-navsys=%s\npos1-elmask=10\npos1-ionoopt=dual-freq\npos1-tropopt=saas\npos1-sateph=brdc\nout-solformat=llh\n' \
        "$sys" >"$dir/peer.conf"
    read -r s _ < <(timed rnx2rtkp -k "$dir/peer.conf" -o "$dir/peer.pos" "$dir/xx_MO.rnx" \
        "$dir/xx_MN.rnx")
    echo "$s"
}

echo
echo "talvex-pos beside rnx2rtkp (single point, dual-frequency ionosphere, Saastamoinen, mask" \
    "10): $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); load" \
    "$(cut -d' ' -f1-3 /proc/loadavg); $runs runs of talvex-pos, the median"
printf '%-34s %8s %9s %9s %8s %8s %9s\n' file epochs "peer s" "1 thr s" "x peer" "all s" "x peer"
for row in "nya1|41|NYA1-like, 24 h 30 s, G+E+C" "day1hz|61|24 h 1 Hz, G+R+E+C+J"; do
    IFS='|' read -r name sys what <<<"$row"
    dir=$data/$name
    p=-
    command -v rnx2rtkp >/dev/null && p=$(peer "$dir" "$sys")
    one=$(posrun "$dir" 1)
    all=$(posrun "$dir" all)
    if ! cmp -s "$dir/t-1.pos" "$dir/t-all.pos"; then
        echo "bench: $name: one thread and every thread wrote different solutions" >&2
        exit 1
    fi
    ep=$(grep -c '^>' "$dir/xx_MO.rnx")
    awk -v n="$what" -v e="$ep" -v p="$p" -v a="$one" -v b="$all" 'BEGIN {
        if (p == "-") printf "%-34s %8d %9s %9.2f %8s %8.2f %9s\n", n, e, "-", a, "-", b, "-";
        else printf "%-34s %8d %9.2f %9.2f %8.1f %8.2f %9.1f\n", n, e, p, a, p / a, b, p / b }'
done

if [ "${TV_BENCH_WEEK:-1}" != 0 ]; then
    week=$data/week1hz
    gen week1hz --systems GRECJ --duration 604800 --interval 1 --start "2024 05 03 00 00 00" \
        --atmosphere --noise 0.3
    posrun "$week" all >/dev/null
    a=$(cat "$data/day1hz/rss-all") b=$(cat "$week/rss-all")
    awk -v a="$a" -v b="$b" 'BEGIN {
        printf "peak memory at the default threads: 24 h at 1 Hz %.1f MiB, 7 days at 1 Hz %.1f MiB (%+.1f %%)\n",
            a / 1024, b / 1024, 100 * (b - a) / a }'
    rm -rf "$week"
fi
