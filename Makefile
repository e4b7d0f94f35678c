# The newcomer's commands: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-fast asan-build test-asan fuzz fuzz-build fuzz-smoke bench format format-check check-layers clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash tools/run.sh $(BUILD)

# The whole suite, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (while the fuzz
# targets build), then a few seconds of each fuzz target.
test: format-check build check-layers
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory asan-build
	@JOBS=$(JOBS) bash tools/test-sanitized.sh $(ASAN_BUILD)
	@$(MAKE) --no-print-directory fuzz-smoke

test-fast: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

asan-build: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLIMSET_SANITIZE=ON -DPLIMSET_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets (fuzz/), built with clang 16 (clang 14 has no std::source_location over GCC 12's library),
# libFuzzer, ASan and UBSan; each runs FUZZ_SECONDS on a copy of
# its corpus. `fuzz-smoke` gives each a few seconds, as `make test` does. Assertions stay on (no NDEBUG); no
# precompiled headers: the build is small, and each file compiles with only what it includes.
fuzz-build: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE= \
	  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DPLIMSET_FUZZ=ON -DPLIMSET_PCH=OFF -DPLIMSET_BUILD_TESTS=OFF \
	  -DPLIMSET_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target plimset_fuzzers

fuzz: fuzz-build
	@JOBS=$(JOBS) bash tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	@JOBS=$(JOBS) bash tools/fuzz.sh $(FUZZ_BUILD) 5

# The benchmarks run from the optimised build that the tests use (-O2).
bench: build
	@bash tools/bench.sh $(BUILD)

check-layers:
	@bash tools/check-layers.sh $(BUILD)

SOURCES = find app platform widget intent tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null

format:
	@$(SOURCES) | xargs clang-format -i

# Fails on any file that `make format` would change.
format-check: deps
	@$(SOURCES) | xargs clang-format --dry-run -Werror && echo "format-check: every source is formatted"

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
