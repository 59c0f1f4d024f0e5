#!/usr/bin/env bash
# The all-in-view solver under one fault each: a simulated recording of six hours at 30 s (eleven
# channels, the atmosphere, 0.3 m of noise), each fault of the simulator put on the satellite it
# tracks longest, fixed with --solver wls in mode a; the fix lines written (converged), the 3-D
# error median and largest against the truth (m), and what the summary counted.
#   usage: bash bench/solver/faults.sh BUILD [TALVEX]   (BUILD: build/default; TALVEX: another
#   build's program to fix the same recordings, for a comparison)
set -euo pipefail
build=$(cd "${1:?usage: faults.sh BUILD [TALVEX]}" && pwd)
sim=$build/tools/sim/talvex-sim
talvex=${2:-$build/talvex}
stats=$build/tools/stats/talvex-stats
work=$(mktemp -d /tmp/talvex-solver-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT
base="--atmosphere --duration 21600 --max-sats 11 --mask 5 --noise 0.3 --seed 5"

"$sim" --out "$work/ref" $base > /dev/null
# the satellite listed in most epochs
sat=$(awk '/END OF HEADER/ { body = 1; next }
    body && substr($0, 33, 1) == "G" && substr($0, 29, 1) == "0" {
        n = substr($0, 30, 3) + 0
        for (k = 0; k < n; k++) c[substr($0, 34 + 3 * k, 2) + 0]++
    }
    END { for (p in c) if (c[p] > best) { best = c[p]; s = p }; print s }' "$work/ref/xx.93o")
# a PRN above it that the recording never tracks, for the repeat
as=$(awk -v s="$sat" '/END OF HEADER/ { body = 1; next }
    body && substr($0, 33, 1) == "G" && substr($0, 29, 1) == "0" {
        n = substr($0, 30, 3) + 0
        for (k = 0; k < n; k++) seen[substr($0, 34 + 3 * k, 2) + 0] = 1
    }
    END { for (p = 31; p > s; p--) if (!(p in seen)) a = p; print a }' "$work/ref/xx.93o")

row() {
    local what=$1 simopts=$2 opts=$3 d=$work/case
    rm -rf "$d"
    "$sim" --out "$d" $base $simopts > /dev/null
    (cd "$d" && "$talvex" -a xx.93n -q --solver wls --summary $opts > /dev/null 2> err) || true
    local n s
    n=$(awk 'NF == 12 && $1 != "nan"' "$d/xx.93f" | wc -l)
    s=$({ "$stats" --summary --no-marker --truth "$d/xx.truth" "$d/xx.93f" 2>/dev/null || true; } |
        sed -n 's/.* dmed=\([0-9.]*\) dmax=\([0-9.]*\).*/\1 \/ \2/p')
    local counted
    counted=$(grep -E "excluded in|impossible|repeat|measured delays: [0-9]|left out of the ion" \
        "$d/err" | sed -e 's/satellites left out for an impossible navigation record (epochs)/impossible/' \
            -e 's/satellites left out as a repeat of another under a second PRN (epochs)/repeats/' \
            -e 's/ (written as not converged)//' -e "s/measured delays left out of the ionosphere's fit/delays left out/" |
        tr '\n' ';' | sed 's/;$//' || true)
    echo "| $what | $n | ${s:--} | $counted |"
}

echo "faulty satellite: G$sat (the repeat under G$as)"
echo
echo "| fault | fixes of 720 | 3-D median / largest, m | counted |"
echo "|---|---|---|---|"
row "none" "" ""
row "none, --iono model" "" "--iono model"
row "eccentricity 1.0" "--nav-fault $sat e 1.0" ""
row "eccentricity -0.5" "--nav-fault $sat e -0.5" ""
row "IDOT 1e5" "--nav-fault $sat idot 1e5" ""
row "codes +10 000 km for 100 epochs" "--code-error 3000 $sat 1e7 6000" ""
row "none, --mask 15" "" "--mask 15"
row "codes -5 000 km for 100 epochs, --mask 15" "--code-error 3000 $sat -5e6 6000" "--mask 15"
row "receiver clock +50 ms" "--clock-offset 0.05" ""
row "receiver clock +40 ms" "--clock-offset 0.04" ""
row "receiver clock -20 ms" "--clock-offset -0.02" ""
row "P2 +3 m" "--l2-bias $sat 3" ""
row "P2 +30 m" "--l2-bias $sat 30" ""
row "L2 and P2 random (30 m)" "--l2-random $sat 30" ""
row "P2 +30 m, --iono model" "--l2-bias $sat 30" "--iono model"
row "every L2 and P2 random (50 m), --iono free" "--l2-random 0 50" "--iono free"
# an epoch line holds eleven satellites: ten channels, room for the repeat
base=${base/--max-sats 11/--max-sats 10}
row "none, ten channels" "" ""
row "repeated under G$as, ten channels" "--duplicate $sat $as" ""
row "repeated under G$as, ten channels, --fde off" "--duplicate $sat $as" "--fde off"
row "repeated under G$as, ten channels, --weights equal" "--duplicate $sat $as" "--weights equal"
