#!/usr/bin/env bash
# The converter's accuracy figures: every real recording converted with each satellite order and
# fixed by talvex (mode a, piped answers), the 3-D error of each fix against the station's known
# position (median and 95th percentile), and beside them RTKLIB's rnx2rtkp single-point fixes of
# the original files (GPS only, ionosphere and troposphere models off, the same 5-degree mask).
#   usage: bash bench/prep/accuracy.sh BUILD [TESTDATA]   (BUILD: build/default or build/bench)
# Prints one table row per station and order; needs rnx2rtkp (Debian's rtklib) for the last
# columns, and leaves them out when it is missing.
set -euo pipefail
build=$(cd "${1:?usage: accuracy.sh BUILD [TESTDATA]}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
data=${2:-$root/../shared/testdata}
prep=$build/tools/prep/talvex-prep
talvex=$build/talvex
work=$(mktemp -d /tmp/talvex-accuracy-XXXXXX)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../stations.sh
source "$root/bench/stations.sh"

conf=$work/rtk.conf
cat > "$conf" <<'CONF'
pos1-posmode       =single
pos1-navsys        =1
pos1-elmask        =5
pos1-ionoopt       =off
pos1-tropopt       =off
pos1-sateph        =brdc
out-solformat      =xyz
out-outhead        =off
CONF

printf '%-6s %-10s %6s %8s %8s   %s\n' station order fixes med3d p95 "rnx2rtkp: fixes med3d p95"
orders=${TV_ORDERS:-"elevation gdop prn file"}
while read -r st x y z obs nav; do
    peer="-"
    if command -v rnx2rtkp >/dev/null; then
        plain=$obs
        case $obs in
            *.21d | *.12d) plain=${obs%d}o ;;
        esac
        if rnx2rtkp -k "$conf" -o "$work/peer.pos" "$plain" $nav >/dev/null 2>&1; then
            peer=$(errors "$work/peer.pos" "$x" "$y" "$z" pos)
        fi
    fi
    for ord in $orders; do
        d=$work/$st-$ord
        mkdir -p "$d"
        "$prep" -q --name xx --order "$ord" --out "$d" "$obs" $nav
        n=$(cd "$d" && ls xx.*n)
        (cd "$d" && printf '\nn\na\n%s\n' "$n" | "$talvex" >screen.txt 2>&1)
        read -r k med p95 < <(errors "$d/${n%n}f" "$x" "$y" "$z" fix)
        printf '%-6s %-10s %6s %8s %8s   %s\n' "$st" "$ord" "$k" "$med" "$p95" "$peer"
    done
done < <(stations "$data")
