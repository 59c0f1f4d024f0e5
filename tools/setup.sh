#!/usr/bin/env bash
# Installs the Debian packages that the named make targets need (tools/packages.txt), when they
# are missing: as root with apt-get after apt-get update; otherwise prints the command to run
# and stops with status 1.
# usage: bash tools/setup.sh TARGET...   (build, demo, test, bench, fuzz, package, docs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=$root/tools/packages.txt

if [ $# -eq 0 ]; then
    echo "usage: bash tools/setup.sh TARGET..." >&2
    exit 2
fi

targets=()
for t in "$@"; do
    case $t in
        demo | test | bench | package) targets+=(build "$t") ;;
        *) targets+=("$t") ;;
    esac
done

need=()
for t in "${targets[@]}"; do
    found=0
    while read -r target pkg _; do
        [ "$target" = "$t" ] || continue
        found=1
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && continue
        case " ${need[*]-} " in *" $pkg "*) ;; *) need+=("$pkg") ;; esac
    done < <(sed -e 's/#.*//' "$list")
    # a target without packages of its own (demo) is fine; an unknown name is not
    if [ $found -eq 0 ]; then
        case $t in demo | docs) ;; *) echo "setup: no such target: $t" >&2; exit 2 ;; esac
    fi
done

[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing Debian packages for '$*'; install them with:" >&2
    echo "sudo apt-get install ${need[*]}" >&2
    exit 1
fi
echo "setup: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update >&2
apt-get install -y --no-install-recommends "${need[@]}" >&2
