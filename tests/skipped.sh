#!/bin/bash
# tests/skipped.sh BUILD...: after the test runs of the given build folders, one line saying how
# many real-data tests were skipped and why (nothing when none was): a run without the outside
# test data must not pass for a complete one. Reads each build's Testing/Temporary/LastTest.log.
set -u
counts=()
why=""
for b in "$@"; do
    log="$b/Testing/Temporary/LastTest.log"
    [ -f "$log" ] || continue
    # the tests whose output carries the skip message of the real-data tests
    n=$(awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
             /real-data test skipped: / { if (!(name in seen)) { seen[name] = 1; n++ } }
             END { print n + 0 }' "$log")
    [ "$n" -gt 0 ] || continue
    if [ ${#counts[@]} -eq 0 ]; then
        counts+=("$n real-data tests skipped in $(basename "$b")")
    else
        counts+=("$n in $(basename "$b")")
    fi
    [ -n "$why" ] || why=$(grep -m1 -o 'real-data test skipped: .*' "$log" | sed 's/^real-data test skipped: //')
done
[ ${#counts[@]} -gt 0 ] || exit 0
list=$(printf '%s, ' "${counts[@]}")
echo "make test: ${list%, }: $why"
