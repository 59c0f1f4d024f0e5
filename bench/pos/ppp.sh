#!/bin/bash
# bench/pos/ppp.sh BUILD [TESTDATA]: talvex-pos's precise point positioning beside the peer
# (Debian's rnx2rtkp, RTKLIB) on the same files and products:
#  - a simulated 24 h station (GPS + Galileo, 30 s, atmosphere and noise, products with 30 s
#    clocks, antennas 1.2 m above the marker): static final and kinematic 3-D errors against the
#    truth, the time to stay below 10 cm and 5 cm, and each program's time (median of 3 runs)
#    and memory; the same with the products cut two hours before the recording ends
#  - the shared station OPEC (3 h 39 min, four systems, the analysis centre's orbits with
#    5-minute clocks, the antenna files of the shared data): static answers against each other
#    and the header's metre, convergence against each one's own final position
# The peer's configuration (written below as a file): pos1-posmode ppp-static or ppp-kine,
# pos1-frequency 2 (L1+L2), pos1-soltype forward, pos1-elmask 10, pos1-ionoopt dual-freq,
# pos1-tropopt est-ztd, pos1-sateph precise, pos1-posopt1 on (satellite antennas), pos1-posopt2
# on (receiver antenna), pos1-posopt3 on (wind-up; off for the simulator, which has none),
# pos1-posopt4 on (eclipsing satellites left out), pos1-posopt5 off, pos1-posopt6 off,
# pos1-tidecorr on (off for the simulator), pos1-navsys 9 (G+E) or 13 (G+R+E), pos2-armode off,
# ant1-anttype * (the header's antenna), file-satantfile and file-rcvantfile the ANTEX file. It
# reads clock RINEX 3.00 only: the simulator's 3.04 clocks are rewritten with four-character
# names; it reads at most 85 satellites of an SP3 file: OPEC's orbit file is cut to G, R and E
# for it (bench/pos/sp3sub.py), its best there.
set -euo pipefail
build=${1:?usage: ppp.sh BUILD [TESTDATA]}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
data=${2:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata}
here=$(cd "$(dirname "$0")" && pwd)
pos=$build/tools/pos/talvex-pos
sim=$build/tools/sim/talvex-sim
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
havepeer=0
command -v rnx2rtkp > /dev/null && havepeer=1

# the peer's configuration: mode (ppp-static, ppp-kine), navsys, ANTEX file, real (1: tides and
# wind-up on)
peerconf() {
    local onoff=off
    [ "$4" = 1 ] && onoff=on
    cat <<EOF
pos1-posmode       =$1
pos1-frequency     =2
pos1-soltype       =forward
pos1-elmask        =10
pos1-dynamics      =off
pos1-tidecorr      =$onoff
pos1-ionoopt       =dual-freq
pos1-tropopt       =est-ztd
pos1-sateph        =precise
pos1-posopt1       =on
pos1-posopt2       =on
pos1-posopt3       =$onoff
pos1-posopt4       =on
pos1-posopt5       =off
pos1-posopt6       =off
pos1-navsys        =$2
pos2-armode        =off
out-solformat      =xyz
out-outhead        =on
ant1-anttype       =*
file-satantfile    =$3
file-rcvantfile    =$3
EOF
}

# a clock file of RINEX 3.04 rewritten in 3.00's layout (four-character names), satellites only
clk300() {
    awk 'BEGIN { h = 1 }
         h && /RINEX VERSION \/ TYPE/ { sub(/3\.04/, "3.00") }
         h && /SOLN STA NAME|# OF SOLN STA/ { next }
         h { print; if (/END OF HEADER/) h = 0; next }
         /^AR / { next }
         { print substr($0, 1, 7) substr($0, 13) }' "$1"
}

# seconds of the fastest of three runs' median and the peak memory (KiB) of a command
timed() {
    local w=() m=0
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f %M -o "$tmp/rss" "$@" > /dev/null 2>&1
            m=$(tail -1 "$tmp/rss")
        else
            "$@" > /dev/null 2>&1
        fi
        t1=$(date +%s%N)
        w+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
    done
    printf '%s %s\n' "$(printf '%s\n' "${w[@]}" | sort -g | sed -n 2p)" "$m"
}

# the figures of solution files (bench/pos/sol.py): stats FILE X Y Z, last FILE
stats() { python3 "$here/sol.py" stats "$@"; }
lastxyz() { python3 "$here/sol.py" last "$1"; }

echo "precise point positioning: talvex-pos beside the peer (rnx2rtkp)"
echo
echo "a simulated 24 h station, GPS + Galileo, 30 s, products with 30 s clocks, antennas:"
s=$tmp/sim
mkdir -p "$s"
"$sim" --systems GE --start "2024 05 01 00 00 00" --duration 86400 --atmosphere --noise 0.3 \
    --phase-noise 0.003 --multipath 0.3 --products --antenna --antenna-height 1.2 --out "$s" \
    > /dev/null
truth=$(awk '!/^#/ { print $2, $3, $4; exit }' "$s/xx.truth")
cd "$s"
clk300 xx.clk > xx300.clk
cp xx.sp3 peer.sp3
prod=(--sp3 xx.sp3 --clk xx.clk --atx xx.atx --without tides,windup)
for m in static kinematic; do
    "$pos" -q -f -m ppp-$m "${prod[@]}" -o t-$m.pos xx_MO.rnx xx_MN.rnx
    # shellcheck disable=SC2086
    printf '  talvex-pos %-9s %s\n' $m "$(stats t-$m.pos $truth)"
    if [ $havepeer = 1 ]; then
        pm=ppp-static
        [ $m = kinematic ] && pm=ppp-kine
        peerconf $pm 9 xx.atx 0 > p-$m.conf
        rnx2rtkp -k p-$m.conf -o p-$m.pos xx_MO.rnx xx_MN.rnx peer.sp3 xx300.clk > /dev/null 2>&1
        # shellcheck disable=SC2086
        printf '  peer       %-9s %s\n' $m "$(stats p-$m.pos $truth)"
    fi
done
echo
echo "  time and peak memory of the 24 h file (2880 epochs), median of three runs:"
for m in static kinematic; do
    read -r tw tm < <(timed "$pos" -q -f -m ppp-$m "${prod[@]}" -o x.pos xx_MO.rnx xx_MN.rnx)
    line="    $m: talvex-pos $tw s, $tm KiB"
    if [ $havepeer = 1 ]; then
        read -r pw pmem < <(timed rnx2rtkp -k p-$m.conf -o y.pos xx_MO.rnx xx_MN.rnx peer.sp3 \
            xx300.clk)
        line="$line; peer $pw s, $pmem KiB; $(awk -v a="$pw" -v b="$tw" 'BEGIN { printf "%.1f", a / b }') times its speed"
    fi
    echo "$line"
done
# memory constant in the length: two days beside one
s2=$tmp/sim2
mkdir -p "$s2"
"$sim" --systems GE --start "2024 05 01 00 00 00" --duration 172800 --atmosphere --noise 0.3 \
    --phase-noise 0.003 --products --antenna --out "$s2" > /dev/null
read -r _ m2 < <(timed "$pos" -q -f -m ppp-static --sp3 "$s2/xx.sp3" --clk "$s2/xx.clk" \
    --atx "$s2/xx.atx" --without tides,windup -o x.pos "$s2/xx_MO.rnx" "$s2/xx_MN.rnx")
echo "    two days, static: $m2 KiB (the products of two days are read whole)"

echo
echo "  the products cut two hours before the recording's end (orbits and clocks to 22:00):"
python3 - xx.sp3 xx.clk <<'PY'
import sys
out = []
for l in open(sys.argv[1]):
    if l.startswith('*  2024  5  1 22  5'): break
    out.append(l)
open('cut.sp3', 'w').write(''.join(out) + 'EOF\n')
out, head = [], True
for l in open(sys.argv[2]):
    if head or not l.startswith('A') or l[13:29] <= '2024 05 01 22 00':
        out.append(l)
    if 'END OF HEADER' in l: head = False
open('cut.clk', 'w').write(''.join(out))
PY
"$pos" -f -m ppp-kinematic --sp3 cut.sp3 --clk cut.clk --atx xx.atx --without tides,windup \
    -o tc.pos xx_MO.rnx xx_MN.rnx 2>&1 | sed 's/^/    /'
printf '    talvex-pos: %s solutions, the last %s\n' "$(grep -vc '^%' tc.pos)" \
    "$(grep -v '^%' tc.pos | tail -1 | cut -c1-23)"
if [ $havepeer = 1 ]; then
    clk300 cut.clk > cut300.clk
    cp cut.sp3 cutp.sp3
    rnx2rtkp -k p-kinematic.conf -o pc.pos xx_MO.rnx xx_MN.rnx cutp.sp3 cut300.clk > /dev/null 2>&1
    # shellcheck disable=SC2086
    printf '    peer: %s solutions, the last %s; after 22:00 %s\n' "$(grep -vc '^%' pc.pos)" \
        "$(grep -v '^%' pc.pos | tail -1 | cut -c1-23)" \
        "$(awk '!/^%/ && $2 > "22:00:30"' pc.pos > after.pos; [ -s after.pos ] && stats after.pos $truth || echo none)"
fi

o=$data/modern/opec2022001
p=$data/ppp
if [ ! -f "$o/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx" ] || [ ! -d "$p" ]; then
    echo
    echo "(no shared test data at $data: OPEC left out)"
    exit 0
fi
echo
echo "the shared station OPEC 2022-01-01 (3 h 39 min), the analysis centre's orbits and 5-minute"
echo "clocks, igs05.atx and mgex7.atx:"
cd "$tmp"
obs=$o/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx
navs=("$o"/OPEC00NOR_S_20220010000_01D_?N.rnx)
cat "$p/igs05.atx" "$p/mgex7.atx" > both.atx
popt=(--sp3 "$p/COD0MGXFIN_20220010000_01D_05M_ORB.SP3" --atx "$p/igs05.atx" --atx "$p/mgex7.atx")
hdr=$(awk -F'\t' '$1 == "OPEC" { print $2, $3, $4 }' "$o/positions.tsv")
for sys in GRE GRECJ; do
    "$pos" -q -f -m ppp-static -s $sys "${popt[@]}" -o o-$sys.pos "$obs" "${navs[@]}"
    "$pos" -q -f -m ppp-kinematic -s $sys "${popt[@]}" -o ok-$sys.pos "$obs" "${navs[@]}"
done
if [ $havepeer = 1 ]; then
    python3 "$here/sp3sub.py" "$p/COD0MGXFIN_20220010000_01D_05M_ORB.SP3" gre.sp3 GRE
    peerconf ppp-static 13 both.atx 1 > ps.conf
    peerconf ppp-kine 13 both.atx 1 > pk.conf
    rnx2rtkp -k ps.conf -o op.pos "$obs" "${navs[@]}" gre.sp3 > /dev/null 2>&1
    rnx2rtkp -k pk.conf -o opk.pos "$obs" "${navs[@]}" gre.sp3 > /dev/null 2>&1
    cp "$p/COD0MGXFIN_20220010000_01D_05M_ORB.SP3" full.sp3
    rnx2rtkp -k ps.conf -o opf.pos "$obs" "${navs[@]}" full.sp3 > /dev/null 2>&1
    peer=$(lastxyz op.pos)
    echo "  the peer's static answer (G+R+E, the orbit file cut to 76 satellites): $peer"
    # shellcheck disable=SC2086
    echo "    against its own final: $(stats op.pos $peer)"
    # shellcheck disable=SC2086
    echo "    kinematic against it:  $(stats opk.pos $peer)"
    # shellcheck disable=SC2086
    echo "    the whole orbit file (116 satellites): $(grep -vc '^%' opf.pos) epochs solved, $(grep -v '^%' opf.pos | tail -1 | awk '{print $6}') satellites in its last; its answer $(stats opf.pos $peer | sed 's/.*final/final/; s/ below.*//') from the one above"
fi
for sys in GRE GRECJ; do
    me=$(lastxyz o-$sys.pos)
    echo "  talvex-pos static, $sys: $me"
    # shellcheck disable=SC2086
    echo "    against its own final: $(stats o-$sys.pos $me)"
    # shellcheck disable=SC2086
    [ $havepeer = 1 ] && echo "    against the peer's:    $(stats o-$sys.pos $peer)"
    # shellcheck disable=SC2086
    echo "    kinematic against its static: $(stats ok-$sys.pos $me)"
    # shellcheck disable=SC2086
    echo "    the header's position (a receiver's own, about a metre): $(stats o-$sys.pos $hdr | sed 's/.*final/final/; s/ below.*//')"
done
read -r tw tm < <(timed "$pos" -q -f -m ppp-static "${popt[@]}" -o x.pos "$obs" "${navs[@]}")
echo "  time: talvex-pos $tw s, $tm KiB (every system)"
