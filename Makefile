# Wraps the CMake presets: make (build), make test, make demo, make bench, make fuzz, make format
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: all build test demo bench fuzz format clean

all: build

build:
	cmake --preset default >/dev/null
	cmake --build --preset default

test:
	cmake --workflow --preset default
	cmake --workflow --preset asan

demo: build
	bash tools/demo.sh build/default

bench:
	cmake --preset bench >/dev/null
	cmake --build --preset bench
	bash bench/run.sh build/bench

fuzz:
	bash tests/fuzz/run.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
