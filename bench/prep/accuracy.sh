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

# station name, x, y, z, observation file, navigation file(s)
sets() {
    local t=$data/real m=$data/modern
    read -r _ x y z _ < <(grep '^0759' "$t/geonet2005/truth.txt")
    echo "0759 $x $y $z $t/geonet2005/orig/07590920.05o $t/geonet2005/orig/07590920.05n"
    read -r _ x y z _ < <(grep '^3040' "$t/geonet2005/truth.txt")
    echo "3040 $x $y $z $t/geonet2005/orig/30400920.05o $t/geonet2005/orig/30400920.05n"
    read -r _ x y z _ < <(grep '^85408' "$t/nima1999/truth.txt")
    echo "85408 $x $y $z $t/nima1999/orig/s081213a.99o $t/nima1999/orig/s081213a.99n"
    local d=$m/day2021001
    for s in PDEL:pdel0010.21d FLRS:flrs0010.12d DELF:delf0010.21d WSRA:wsra0010.21d ZEGV:zegv0010.21d; do
        read -r _ x y z _ < <(grep "^${s%%:*}" "$d/positions.tsv")
        echo "${s%%:*} $x $y $z $d/${s#*:} $d/brdc0010.21n"
    done
    read -r _ x y z _ < <(grep '^OPEC' "$m/opec2022001/positions.tsv")
    echo "OPEC $x $y $z $m/opec2022001/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx $m/opec2022001/OPEC00NOR_S_20220010000_01D_GN.rnx"
    read -r _ x y z _ < <(grep -P '^st\t' "$m/st2018173/positions.tsv")
    echo "st $x $y $z $m/st2018173/14601736.18o $m/st2018173/14601736.18n"
}

# median and 95th percentile of the 3-D distances of fix lines (lat lon h ...) from x y z
errors() {
    awk -v X="$2" -v Y="$3" -v Z="$4" -v mode="$5" '
        function ecef(lat, lon, h,   a, f, e2, s, N, d) {
            a = 6378137.0; f = 1 / 298.257223563; e2 = f * (2 - f); d = atan2(1, 1) / 45
            s = sin(lat * d); N = a / sqrt(1 - e2 * s * s)
            ex = (N + h) * cos(lat * d) * cos(lon * d); ey = (N + h) * cos(lat * d) * sin(lon * d)
            ez = (N * (1 - e2) + h) * s
        }
        mode == "fix" && NF == 12 && $1 != "nan" { ecef($1, $2, $3); e[n++] = sqrt((ex-X)^2 + (ey-Y)^2 + (ez-Z)^2) }
        mode == "pos" && !/^%/ && NF >= 5 { e[n++] = sqrt(($3-X)^2 + ($4-Y)^2 + ($5-Z)^2) }
        END {
            if (n == 0) { print "0 - -"; exit }
            for (i = 1; i < n; i++) { v = e[i]; for (j = i - 1; j >= 0 && e[j] > v; j--) e[j+1] = e[j]; e[j+1] = v }
            med = n % 2 ? e[int(n/2)] : (e[n/2-1] + e[n/2]) / 2
            k = int(0.95 * n + 0.999999) - 1; if (k < 0) k = 0
            printf "%d %.1f %.1f\n", n, med, e[k]
        }' "$1"
}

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
        "$prep" -q --order "$ord" --out "$d" "$obs" $nav
        n=$(cd "$d" && ls xx.*n)
        (cd "$d" && printf '\nn\na\n%s\n' "$n" | "$talvex" >screen.txt 2>&1)
        read -r k med p95 < <(errors "$d/${n%n}f" "$x" "$y" "$z" fix)
        printf '%-6s %-10s %6s %8s %8s   %s\n' "$st" "$ord" "$k" "$med" "$p95" "$peer"
    done
done < <(sets)
