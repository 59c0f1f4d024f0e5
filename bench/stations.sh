# bench/stations.sh: the real recordings of ../shared/testdata with their stations' known
# positions, and the error figures of fixes against them; sourced by the accuracy scripts.
#   stations DATA   one line per station: name x y z observation-file navigation-file(s)
#   errors FILE X Y Z fix|pos   "count median p95" of the 3-D distances from X Y Z of a fix file's
#                   fixes (fix) or of an rnx2rtkp xyz solution (pos): the median the upper middle
#                   value, the 95 % the nearest rank

stations() {
    local t=$1/real m=$1/modern x y z
    read -r _ x y z _ < <(grep '^0759' "$t/geonet2005/truth.txt")
    echo "0759 $x $y $z $t/geonet2005/orig/07590920.05o $t/geonet2005/orig/07590920.05n"
    read -r _ x y z _ < <(grep '^3040' "$t/geonet2005/truth.txt")
    echo "3040 $x $y $z $t/geonet2005/orig/30400920.05o $t/geonet2005/orig/30400920.05n"
    read -r _ x y z _ < <(grep '^85408' "$t/nima1999/truth.txt")
    echo "85408 $x $y $z $t/nima1999/orig/s081213a.99o $t/nima1999/orig/s081213a.99n"
    local d=$m/day2021001 s
    for s in PDEL:pdel0010.21d FLRS:flrs0010.12d DELF:delf0010.21d WSRA:wsra0010.21d ZEGV:zegv0010.21d; do
        read -r _ x y z _ < <(grep "^${s%%:*}" "$d/positions.tsv")
        echo "${s%%:*} $x $y $z $d/${s#*:} $d/brdc0010.21n"
    done
    read -r _ x y z _ < <(grep '^OPEC' "$m/opec2022001/positions.tsv")
    echo "OPEC $x $y $z $m/opec2022001/OPEC00NOR_S_20220010000_01D_30S_MO_3.04_croped.rnx $m/opec2022001/OPEC00NOR_S_20220010000_01D_GN.rnx"
    read -r _ x y z _ < <(grep -P '^st\t' "$m/st2018173/positions.tsv")
    echo "st $x $y $z $m/st2018173/14601736.18o $m/st2018173/14601736.18n"
}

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
            k = int(0.95 * n + 0.999999) - 1; if (k < 0) k = 0
            printf "%d %.2f %.2f\n", n, e[int(n/2)], e[k]
        }' "$1"
}
