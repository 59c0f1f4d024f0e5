# Wraps the CMake presets: make (build), make test (the default, asan and tsan workflows), make quick
# (the default build and its tests alone, the slow ones left out unless SLOW=1; T=REGEX: only the
# tests whose names match), make demo, make bench, make fuzz (the fuzz preset: every fuzz target
# run a minute), make package, make format.
# Each target first installs the Debian packages it needs when they are missing (tools/setup.sh).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: all build test quick demo bench fuzz format package clean

all: build

build:
	bash tools/setup.sh build
	cmake --preset default >/dev/null
	cmake --build --preset default

# TV_MAKE_TEST: the tests that need a package fail where it is missing, instead of being skipped
test: export TV_MAKE_TEST = 1
test:
	bash tools/setup.sh test
	cmake --workflow --preset default
	cmake --workflow --preset asan
	cmake --workflow --preset tsan
	@bash tests/skipped.sh build/default build/asan build/tsan

quick:
	bash tools/setup.sh test
	cmake --preset default >/dev/null
	cmake --build --preset default
	ctest --preset default $(if $(T),-R '$(T)') $(if $(SLOW),,-LE slow)

demo: build
	bash tools/demo.sh build/default

bench:
	bash tools/setup.sh bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	bash bench/run.sh build/bench

# the fuzz preset (clang): every fuzz target built, then each run TV_FUZZ_SECONDS (default 60)
# in its test labelled fuzz; TV_FUZZ_TARGETS="reph robs" runs only those
TV_FUZZ_SECONDS ?= 60
fuzz:
	bash tools/setup.sh fuzz
	cmake --preset fuzz -DTV_FUZZ_SECONDS=$(TV_FUZZ_SECONDS) >/dev/null
	cmake --build --preset fuzz
	ctest --preset fuzz $(if $(TV_FUZZ_TARGETS),-R '^($(shell echo $(TV_FUZZ_TARGETS) | tr ' ' '|'))\.fuzzed$$')

package:
	bash tools/setup.sh package
	cmake --preset default >/dev/null
	cmake --build --preset default
	cd build/default && cpack -G DEB
	cp build/default/talvex_*.deb .

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
