#!/usr/bin/env bash
# talvex-prep's speed and memory: the whole conversion (reading, decoding, ordering, writing) of
# a day of 1 Hz multi-system data (GPS from talvex-sim, 28 GLONASS, Galileo and BeiDou
# satellites of eight types beside them: 40 satellites an epoch) and of ten stations' days at
# 30 s, each as plain RINEX 3, gzip, Unix compress, CRINEX 3.0 and CRINEX 3.0 in gzip. The rate
# counts the bytes of the plain RINEX text, whatever the packing; peak memory is GNU time's.
# The converted files of every packing must be those of the plain input (the header lines that
# name the source and the run's date aside): a difference stops the benchmark with status 1.
#   usage: bash bench/prep/speed.sh BUILD [OTHER]   (BUILD: build/bench)
# OTHER, another talvex-prep (an earlier build, say), is timed beside BUILD's in alternate runs,
# so that both see the same machine; its files must be BUILD's too. TV_BENCH_RUNS=N runs of each
# (3), the median quoted. The inputs are written once into bench/data/prep/ (git-ignored).
set -euo pipefail
build=$(cd "${1:?usage: speed.sh BUILD [OTHER]}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
data=$root/bench/data/prep
sim=$build/tools/sim/talvex-sim
prep=$build/tools/prep/talvex-prep
other=${2:-}
[ -z "$other" ] || other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other")
gen=$build/bench/prepgen
runs=${TV_BENCH_RUNS:-3}
mkdir -p "$data"

# one station's day: RINEX 3 from the simulator, made multi-system, in every packing
make1() { # name interval station...
    local name=$1 step=$2
    shift 2
    [ -f "$data/$name.rnx.gz" ] && return
    local tmp=$data/tmp-$name
    mkdir -p "$tmp"
    "$sim" --out "$tmp" --rinex3 --duration 86400 --interval "$step" --max-sats 12 --mask 5 \
        --noise 0.5 --clock-offset 1e-4 "$@" >/dev/null
    "$gen" "$tmp/xx_MO.rnx" "$data/$name.rnx" "$data/$name.crx"
    cp "$tmp/xx_MN.rnx" "$data/$name-nav.rnx"
    gzip -1 -c "$data/$name.crx" >"$data/$name.crx.gz"
    compress -c "$data/$name.rnx" >"$data/$name.rnx.Z"
    gzip -6 -c "$data/$name.rnx" >"$data/$name.rnx.gz"
    rm -rf "$tmp"
}

make1 day1hz 1
stations="-26.2:28.0 52.0:4.4 37.7:-25.7 -33.9:151.2 64.1:-21.9 35.1:139.6 30.4:-97.7 1.3:103.8 \
-54.8:-68.3 19.4:-99.1"
k=0
for s in $stations; do
    make1 "st$k" 30 --station "${s%%:*}" "${s#*:}" 100
    k=$((k + 1))
done

# the wall time and peak memory (KiB) of one run of a command
timed() {
    /usr/bin/time -f '%e %M' -o "$data/time" "$@" >/dev/null 2>&1
    cat "$data/time"
}

# a converted file without the lines that name its source or the time of the run
body() {
    awk '!h && /END OF HEADER/ {h = 1}
        !h && (/PGM \/ RUN BY \/ DATE *$/ || /^converted from / || /^from RINEX /) {next}
        {print}' "$1"
}

# the files in $1 against those of the plain input in $2
check() {
    local f
    for f in "$2"/*; do
        if ! cmp -s <(body "$1/${f##*/}") <(body "$f"); then
            echo "speed.sh: $3: ${f##*/} differs from $f" >&2
            exit 1
        fi
    done
}

median() { printf '%s\n' $1 | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

progs=("$prep")
[ -z "$other" ] || progs+=("$other")
if [ -n "$other" ]; then
    printf '%-16s %8s %8s | %-16s %-16s | %s\n' input "text MB" "packed" "MB/s (time)" "OTHER's" "peak MiB, OTHER's"
else
    printf '%-16s %8s %8s %8s %8s  %s\n' input "text MB" "packed" "time s" "MB/s" "peak MiB"
fi
for set in day1hz ten30s; do
    if [ $set = day1hz ]; then list=(day1hz); else list=(st0 st1 st2 st3 st4 st5 st6 st7 st8 st9); fi
    for pack in rnx rnx.gz rnx.Z crx crx.gz; do
        text=0 packed=0
        for n in "${list[@]}"; do
            text=$((text + $(stat -c %s "$data/$n.rnx")))
            packed=$((packed + $(stat -c %s "$data/$n.$pack")))
        done
        # runs alternate between the programs; each run converts every file of the set
        declare -A secs=() peak=()
        for r in $(seq "$runs"); do
            for p in "${!progs[@]}"; do
                total=0
                for n in "${list[@]}"; do
                    out=$data/out/$p/$n
                    rm -rf "$out" && mkdir -p "$out"
                    read -r sec kib < <(timed "${progs[$p]}" -q --name xx --out "$out" "$data/$n.$pack" "$data/$n-nav.rnx")
                    total=$(awk -v a="$total" -v b="$sec" 'BEGIN {print a + b}')
                    [ "$kib" -gt "${peak[$p]:-0}" ] && peak[$p]=$kib
                    if [ "$pack" = rnx ]; then
                        rm -rf "$data/ref/$p/$n" && mkdir -p "$data/ref/$p" && cp -r "$out" "$data/ref/$p/$n"
                    else
                        check "$out" "$data/ref/$p/$n" "${progs[$p]} $n.$pack"
                    fi
                done
                secs[$p]="${secs[$p]:-} $total"
            done
        done
        if [ -n "$other" ] && [ "$pack" = rnx ]; then
            for n in "${list[@]}"; do check "$data/ref/1/$n" "$data/ref/0/$n" "$other $n.rnx"; done
        fi
        s0=$(median "${secs[0]}")
        if [ -n "$other" ]; then
            s1=$(median "${secs[1]}")
            awk -v n="$set.$pack" -v t="$text" -v p="$packed" -v a="$s0" -v b="$s1" -v m="${peak[0]}" -v k="${peak[1]}" 'BEGIN {
                printf "%-16s %8.1f %8.1f | %8.0f (%4.2f s) %5.0f (%4.2f s) | %.1f, %.1f\n", n, t / 1e6, p / 1e6, t / 1e6 / a, a, t / 1e6 / b, b, m / 1024, k / 1024 }'
        else
            awk -v n="$set.$pack" -v t="$text" -v p="$packed" -v s="$s0" -v m="${peak[0]}" 'BEGIN {
                printf "%-16s %8.1f %8.1f %8.2f %8.0f  %.1f\n", n, t / 1e6, p / 1e6, s, t / 1e6 / s, m / 1024 }'
        fi
        unset secs peak
    done
done
echo "speed.sh: the files of every packing are those of the plain input"
