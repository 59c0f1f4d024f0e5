#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (address and undefined-behaviour sanitizers)
# and runs each for a set time. The committed corpus tests/fuzz/corpus/<target>/ seeds the
# runs; what the fuzzer adds goes to a scratch folder under build/fuzz/, and a crash input
# to build/fuzz/crashes/<target>/.
#   TV_FUZZ_SECONDS  seconds per target (default 60)
#   TV_FUZZ_TARGETS  the targets to run (default all)
#   CXX              the clang++ to use (default clang++)
# Needs Debian's clang and libclang-rt-14-dev (the libFuzzer and sanitizer runtimes).
set -euo pipefail

# the whole script is read before it runs, so editing it meanwhile cannot disturb a run
main() {
    root="$(cd "$(dirname "$0")/../.." && pwd)"
    cd "$root"

    seconds="${TV_FUZZ_SECONDS:-60}"
    targets="${TV_FUZZ_TARGETS:-reph robs datypes domarkers ralice pipeline rionpar stream rnxobs rnxnav fixfile sp3 rnxclk antex bias blq}"
    cxx="${CXX:-clang++}"
    if ! command -v "$cxx" >/dev/null 2>&1; then
        echo "fuzz: $cxx not found (install clang and libclang-rt-14-dev)" >&2
        exit 1
    fi

    out="$root/build/fuzz"
    mkdir -p "$out/obj" "$out/bin"
    flags=(-std=c++20 -g -O1 -I"$root" -ffp-contract=off -fno-omit-frame-pointer
        -fsanitize=address,undefined -fno-sanitize-recover=all)

    # the tvcore sources, as the subsystems list them to CMake (a list may go on over several
    # lines), and the fix-file reader's
    dirs=(platform numerics geodesy ephemeris observations solution session tools/fixfile)
    srcs=()
    for d in "${dirs[@]}"; do
        for f in $(tr '\n' ' ' < "$d/CMakeLists.txt" |
            sed -n 's/.*target_sources(\(tvcore\|tvfixfile\) PRIVATE \([^)]*\)).*/\2/p'); do
            srcs+=("$d/$f")
        done
    done

    # the readers of outside files (gpstime, textio, rinex, products) and the companions' base
    # (tools/cli)
    for d in gpstime textio rinex products tools/cli; do
        for f in $(tr '\n' ' ' < "$d/CMakeLists.txt" |
            sed -n 's/.*add_library(tv[a-z]* STATIC \([^)]*\)).*/\1/p'); do
            srcs+=("$d/$f")
        done
    done
    dirs+=(gpstime textio rinex products tools/cli)

    # objects older than their source or than any subsystem header are compiled again, in
    # parallel
    objs=()
    stale=()
    for s in "${srcs[@]}"; do
        o="$out/obj/$(echo "$s" | tr / _).o"
        if [ ! -f "$o" ] || [ "$s" -nt "$o" ] ||
            [ -n "$(find "${dirs[@]}" -name '*.h' -newer "$o" -print -quit)" ]; then
            stale+=("$s:$o")
        fi
        objs+=("$o")
    done
    if [ ${#stale[@]} -gt 0 ]; then
        echo "fuzz: compiling ${#stale[@]} sources"
        printf '%s\n' "${stale[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} \
            bash -c 'f="{}"; exec "$0" "$@" -fsanitize=fuzzer-no-link -c "${f%%:*}" -o "${f#*:}"' \
            "$cxx" "${flags[@]}"
    fi

    status=0
    for t in $targets; do
        echo "fuzz: building $t"
        "$cxx" "${flags[@]}" -fsanitize=fuzzer "tests/fuzz/${t}_fuzz.cpp" "${objs[@]}" -lz -lbz2 -lzip \
            -o "$out/bin/$t"
        run="$out/run/$t"
        crashes="$out/crashes/$t"
        mkdir -p "$run" "$crashes"
        echo "fuzz: running $t for $seconds s"
        # -close_fd_mask=1: the program's screen output is not wanted here
        opts=(-max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048
            -close_fd_mask=1 -print_final_stats=1 -dict="$root/tests/fuzz/rinex.dict"
            -artifact_prefix="$crashes/")
        if ! (cd "$out" && "$out/bin/$t" "${opts[@]}" "$run" "$root/tests/fuzz/corpus/$t" \
            2>"$out/$t.log"); then
            echo "fuzz: $t FAILED; see $out/$t.log and $crashes/" >&2
            tail -40 "$out/$t.log" >&2
            status=1
        else
            grep -E '^#[0-9]+[[:space:]]+DONE' "$out/$t.log" | tail -1 || true
        fi
    done
    return $status
}

main "$@"; exit $?
