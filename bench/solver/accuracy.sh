#!/usr/bin/env bash
# The all-in-view solver's accuracy figures: every real recording of the project's test data
# converted by talvex-prep and fixed in mode a by the four of least GDOP (with and without
# --models) and by --solver wls with each of its parts taken away in turn, beside RTKLIB's
# rnx2rtkp single-point solutions of the original files (GPS only, 5-degree mask, Saastamoinen's
# troposphere; the broadcast ionosphere on L1, and the ionosphere-free combination of L1 and L2);
# then the 3.3 km pair in modes b and c beside the peer's DGPS. 3-D error against each station's
# known position, median / 95 % (m); the last column is the solver's median over the better of the
# peer's two.
#   usage: bash bench/solver/accuracy.sh BUILD [TESTDATA]   (BUILD: build/default or build/bench)
set -euo pipefail
build=$(cd "${1:?usage: accuracy.sh BUILD [TESTDATA]}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
data=${2:-${TALVEX_TESTDATA:-$root/../shared/testdata}}
# shellcheck source=../stations.sh
source "$root/bench/stations.sh"
prep=$build/tools/prep/talvex-prep
talvex=$build/talvex
work=$(mktemp -d /tmp/talvex-solver-accuracy-XXXXXX)
trap 'rm -rf "$work"' EXIT
command -v rnx2rtkp >/dev/null || echo "rnx2rtkp not found: the peer's columns are left empty" >&2

# a configuration file of the peer: posmode, frequencies, ionosphere, [base x y z]
peerconf() {
    cat <<CONF
pos1-posmode       =$1
pos1-frequency     =$2
pos1-navsys        =1
pos1-elmask        =5
pos1-ionoopt       =$3
pos1-tropopt       =saas
pos1-sateph        =brdc
out-solformat      =xyz
out-outhead        =off
CONF
    [ $# -gt 3 ] && printf 'ant2-postype       =xyz\nant2-pos1          =%s\nant2-pos2          =%s\nant2-pos3          =%s\n' "$4" "$5" "$6"
    return 0
}

# the peer's figures "median / p95" for its options on the files, or "-"
peer() {
    local conf=$work/peer.conf out=$work/peer.pos x=$1 y=$2 z=$3
    shift 3
    peerconf "${@:1:3}" > "$conf"
    shift 3
    [ "${1:-}" = base ] && { peerconf dgps l1 brdc "$2" "$3" "$4" > "$conf"; shift 4; }
    if command -v rnx2rtkp >/dev/null && rnx2rtkp -k "$conf" -o "$out" "$@" >/dev/null 2>&1; then
        read -r _ med p95 < <(errors "$out" "$x" "$y" "$z" pos)
        echo "$med / $p95"
    else
        echo "-"
    fi
}

# a plain twin of a CRINEX file for the peer, which reads no CRINEX
plainof() {
    case $1 in
        *.21d | *.12d) echo "${1%d}o" ;;
        *) echo "$1" ;;
    esac
}

variants=(
    "default|"
    "--models|--models"
    "wls|--solver wls"
    "no smoothing|--solver wls --smooth 0"
    "model ionosphere|--solver wls --iono model"
    "ionosphere-free|--solver wls --iono free"
    "equal weights|--solver wls --weights equal"
    "no test|--solver wls --fde off"
)
printf '| station | epochs |'
for v in "${variants[@]}"; do printf ' %s |' "${v%%|*}"; done
printf ' peer, broadcast ionosphere | peer, ionosphere-free | wls / better peer |\n'
printf '|---|---|'
for _ in "${variants[@]}"; do printf -- '---|'; done
printf -- '---|---|---|\n'
while read -r st x y z obs nav; do
    d=$work/$st
    mkdir -p "$d"
    "$prep" -q --name xx --out "$d" "$obs" $nav 2>> "$work/prep.log"
    n=$(cd "$d" && ls xx.*n)
    row="| $st |"
    wlsmed=""
    for v in "${variants[@]}"; do
        (cd "$d" && "$talvex" -a "$n" -q --force ${v#*|} >/dev/null 2>&1)
        read -r k med p95 < <(errors "$d/${n%n}f" "$x" "$y" "$z" fix)
        [ "$row" = "| $st |" ] && row="$row $k |"
        row="$row $med / $p95 |"
        [ "${v%%|*}" = wls ] && wlsmed=$med
    done
    plain=$(plainof "$obs")
    brdc=$(peer "$x" "$y" "$z" single l1 brdc "$plain" $nav)
    free=$(peer "$x" "$y" "$z" single l1+l2 dual-freq "$plain" $nav)
    ratio=$(awk -v w="$wlsmed" -v b="${brdc%% *}" -v f="${free%% *}" 'BEGIN {
        m = 1e30; if (b != "-") m = b + 0; if (f != "-" && f + 0 < m) m = f + 0
        if (m >= 1e30 || m == 0 || w == "-") print "-"; else printf "%.2f", w / m }')
    echo "$row $brdc | $free | $ratio |"
done < <(stations "$data")

# the 2005 stations against the position their files' headers give (APPROX POSITION XYZ), which
# lies 2.2 m from truth.txt's at both stations, in the same direction
echo
echo "| against the header's position | --models | wls | model ionosphere | ionosphere-free | peer, broadcast ionosphere | peer, ionosphere-free |"
echo "|---|---|---|---|---|---|---|"
for st in 0759 3040; do
    obs=$data/real/geonet2005/orig/${st}0920.05o
    read -r x y z < <(grep 'APPROX POSITION XYZ' "$obs" | awk '{print $1, $2, $3}')
    d=$work/$st
    row="| $st |"
    for o in "--models" "--solver wls" "--solver wls --iono model" "--solver wls --iono free"; do
        (cd "$d" && "$talvex" -a xx.05n -q --force $o >/dev/null 2>&1)
        read -r _ med p95 < <(errors "$d/xx.05f" "$x" "$y" "$z" fix)
        row="$row $med / $p95 |"
    done
    row="$row $(peer "$x" "$y" "$z" single l1 brdc "$obs" "${obs%o}n") |"
    echo "$row $(peer "$x" "$y" "$z" single l1+l2 dual-freq "$obs" "${obs%o}n") |"
done

# the pair: 3040 stationary (at its known position), 0759 roving
t=$data/real/geonet2005
read -r _ sx sy sz slat slon sh _ < <(grep '^3040' "$t/truth.txt")
read -r _ rx ry rz _ < <(grep '^0759' "$t/truth.txt")
d=$work/pair
mkdir -p "$d"
"$prep" -q --pair --name xx --rover-name yy --alice --station "$slat" "$slon" "$sh" --out "$d" \
    "$t/orig/30400920.05o" "$t/orig/07590920.05o" "$t/orig/30400920.05n"
echo
echo "| the pair, 0759 roving | default | --models | wls | wls, no smoothing | peer DGPS |"
echo "|---|---|---|---|---|---|"
row="| mode c (--alice) |"
for o in "" "--models" "--solver wls" "--solver wls --smooth 0"; do
    (cd "$d" && "$talvex" -c xx.05n yy.05n --alice -q --force $o >/dev/null 2>&1)
    read -r _ med p95 < <(errors "$d/yy.05f" "$rx" "$ry" "$rz" fix)
    row="$row $med / $p95 |"
done
dgps=$(peer "$rx" "$ry" "$rz" x x x base "$sx" "$sy" "$sz" \
    "$t/orig/07590920.05o" "$t/orig/30400920.05o" "$t/orig/07590920.05n")
echo "$row $dgps |"
# mode b: the roving minus the stationary fix against the truths' difference, in metres
read -r _ _ _ _ rlat rlon rh _ < <(grep '^0759' "$t/truth.txt")
row="| mode b |"
for o in "" "--models" "--solver wls" "--solver wls --smooth 0"; do
    (cd "$d" && "$talvex" -b xx.05n yy.05n -q --force $o >/dev/null 2>&1)
    row="$row $(awk -v rlat="$rlat" -v rlon="$rlon" -v rh="$rh" -v lat="$slat" -v lon="$slon" \
        -v h="$sh" 'BEGIN { dl = rlat - lat; dn = rlon - lon; dh = rh - h }
        NF == 12 && $1 != "nan" {
            r = 6378137.0; d = atan2(1, 1) / 45
            n = ($1 - dl) * d * r; e = ($2 - dn) * d * r * cos(lat * d); u = $3 - dh
            v[k++] = sqrt(n * n + e * e + u * u)
        }
        END {
            for (i = 1; i < k; i++) { x = v[i]; for (j = i - 1; j >= 0 && v[j] > x; j--) v[j+1] = v[j]; v[j+1] = x }
            q = int(0.95 * k + 0.999999) - 1; printf "%.2f / %.2f", v[int(k/2)], v[q] }' "$d/yy.05f") |"
done
echo "$row |"
