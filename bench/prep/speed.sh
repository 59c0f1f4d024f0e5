#!/usr/bin/env bash
# talvex-prep's speed and memory: the whole conversion (reading, decoding, ordering, writing) of
# a day of 1 Hz multi-system data (GPS from talvex-sim, 28 GLONASS, Galileo and BeiDou
# satellites of eight types beside them: 40 satellites an epoch) and of ten stations' days at
# 30 s, each as plain RINEX 3, gzip, Unix compress, CRINEX 3.0 and CRINEX 3.0 in gzip. The rate
# counts the bytes of the plain RINEX text, whatever the packing; peak memory is GNU time's.
#   usage: bash bench/prep/speed.sh BUILD   (BUILD: build/bench)
# The inputs are written once into bench/data/prep/ (git-ignored).
set -euo pipefail
build=$(cd "${1:?usage: speed.sh BUILD}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
data=$root/bench/data/prep
sim=$build/tools/sim/talvex-sim
prep=$build/tools/prep/talvex-prep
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

# median wall time of a command, and the peak memory of its last run (KiB)
timed() {
    local t=() m=0
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %M' -o "$data/time" "$@" >/dev/null 2>&1
        read -r e m <"$data/time"
        t+=("$e")
    done
    printf '%s\n' "${t[@]}" | sort -g | awk -v m="$m" '{a[NR]=$1} END {print a[int((NR+1)/2)], m}'
}

printf '%-28s %10s %10s %8s %10s\n' input "text MB" "packed MB" "time s" "MB/s" 
for set in day1hz ten30s; do
    for pack in rnx rnx.gz rnx.Z crx crx.gz; do
        if [ $set = day1hz ]; then list=(day1hz); else list=(st0 st1 st2 st3 st4 st5 st6 st7 st8 st9); fi
        total=0 text=0 packed=0 peak=0
        for n in "${list[@]}"; do
            out=$data/out
            rm -rf "$out" && mkdir -p "$out"
            read -r sec kib < <(timed "$prep" -q -f --out "$out" "$data/$n.$pack" "$data/$n-nav.rnx")
            total=$(awk -v a="$total" -v b="$sec" 'BEGIN {print a + b}')
            text=$((text + $(stat -c %s "$data/$n.rnx")))
            packed=$((packed + $(stat -c %s "$data/$n.$pack")))
            [ "$kib" -gt "$peak" ] && peak=$kib
        done
        awk -v n="$set.$pack" -v t="$text" -v p="$packed" -v s="$total" -v m="$peak" 'BEGIN {
            printf "%-28s %10.1f %10.1f %8.2f %10.0f   peak %.1f MiB\n", n, t / 1e6, p / 1e6, s, t / 1e6 / s, m / 1024 }'
    done
done
