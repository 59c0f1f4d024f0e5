#!/usr/bin/env bash
# The Debian package of a build: made with CPack, unpacked into a scratch root, and its programs
# run from there (no build tree on their path).
# usage: bash tests/package/package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$build" && cpack -G DEB -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1) || {
    cat "$tmp/cpack.log"
    exit 1
}
deb=$(ls "$tmp"/pkg/talvex_*_*.deb)
dpkg-deb -x "$deb" "$tmp/root"
bin=$tmp/root/usr/bin
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "no shlibdeps in $deb"; exit 1; }
for page in "$tmp"/root/usr/share/man/man1/*.1.gz; do gzip -t "$page"; done
[ -f "$tmp/root/usr/share/doc/talvex/copyright" ]
gzip -t "$tmp/root/usr/share/doc/talvex/changelog.gz"
# Debian's own checker, where it is installed: no error and no warning (its information tags are
# the packager's choice)
if command -v lintian > /dev/null; then
    lintian --fail-on error,warning "$deb" > "$tmp/lintian.txt" 2>&1 || {
        grep -v 'running with root privileges' "$tmp/lintian.txt"
        echo "lintian finds errors or warnings in $(basename "$deb")"
        exit 1
    }
    checked=", lintian-clean"
fi
[ "$("$bin/talvex" --version)" = "Talvex 1.14" ]
"$bin/talvex-sim" --out "$tmp/rec" --duration 600 > /dev/null
cd "$tmp/rec"
printf '\nn\na\nxx.93n\n' | "$bin/talvex" > screen.txt
grep -q "Total fixes calculated in this session: 20" screen.txt
[ "$(grep -c . xx.93f)" = 20 ]
echo "package: $(basename "$deb") unpacked and run${checked-}"
