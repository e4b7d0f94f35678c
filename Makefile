# The newcomer's commands: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
OPT_BUILD ?= build-opt
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

.PHONY: deps configure build run install test test-plain test-fast test-optimised opt-build asan-build test-asan fuzz fuzz-build fuzz-smoke bench format format-check check-layers check-injection check-docs clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Builds only what it runs: the app and the reminder agent it starts (not the tests or the benchmarks).
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target plimset-pro plimset-notify-agent plimset-backend
	@bash tools/run.sh $(BUILD)

# Installs the app under PREFIX (default /usr/local; `make install PREFIX=~/.local` for your own account): every
# program the app starts, the plug-ins, the resources, the desktop entries and the icon, then registers the
# entries with the desktop (cmake/RegisterDesktop.cmake). Builds only the installed programs.
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target plimset-pro plimset-notify-agent plimset-media-probe plimset-backend \
	  plimset-widget-host plimset-assistant tallyboard startcue
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Every test, the roads, the kill loop, the two-process tests and the scripts among them, built with AddressSanitizer
# and UndefinedBehaviorSanitizer, while the fuzz targets build; then the optimised lane (the program, the full kill
# loop, the memory given back, one small run of each benchmark), built with the sanitizer build so that no build
# competes with the timed tests; then a few seconds of each fuzz target. Every ctest run fails when a test leaves
# files in its temporary folder.
test: format-check asan-build opt-build
	@bash tools/check-layers.sh $(ASAN_BUILD)
	@bash tools/check-injection.sh
	@python3 tools/check-docs.py $(ASAN_BUILD)
	@JOBS=$(JOBS) bash tools/test-sanitized.sh $(ASAN_BUILD)
	@JOBS=$(JOBS) bash tools/test-optimised.sh $(OPT_BUILD)
	@$(MAKE) --no-print-directory fuzz-smoke

# The optimised lane's build alone (tools/test-optimised.sh builds it too, when needed).
opt-build: deps
	@JOBS=$(JOBS) BUILD_ONLY=1 bash tools/test-optimised.sh $(OPT_BUILD)

test-plain: build
	@bash tools/run-ctest.sh $(BUILD) --output-on-failure -j $(JOBS)

test-fast: build
	@bash tools/run-ctest.sh $(BUILD) --output-on-failure -j $(JOBS) -L unit

# The optimised lane of `make test` alone, in its own build folder.
test-optimised: deps
	@JOBS=$(JOBS) bash tools/test-optimised.sh $(OPT_BUILD)

asan-build: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLIMSET_SANITIZE=ON -DPLIMSET_UNITY=ON \
	  -DPLIMSET_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp bash tools/run-ctest.sh $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets (fuzz/), built with clang 16 (clang 14 has no std::source_location over GCC 12's library),
# libFuzzer, ASan and UBSan; each runs FUZZ_SECONDS on a copy of
# its corpus. `fuzz-smoke` gives each a few seconds, as `make test` does. Assertions stay on (no NDEBUG). The
# precompiled headers and the libraries compiled in groups (as in the sanitizer build) keep this build small: it
# runs beside the sanitized suite in `make test`, and grouping took its compiler time from about 3,640 s to 1,250 s.
fuzz-build: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE= \
	  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DPLIMSET_FUZZ=ON -DPLIMSET_UNITY=ON -DPLIMSET_BUILD_TESTS=OFF \
	  -DPLIMSET_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target plimset_fuzzers

fuzz: fuzz-build
	@JOBS=$(JOBS) bash tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

SMOKE_TARGETS = backend_reply backend_request instance_message keyed_archive link pending_requests replay script settings snapshot url watch_frame wire_date
fuzz-smoke: fuzz-build
	@JOBS=$(JOBS) bash tools/fuzz.sh $(FUZZ_BUILD) 5 $(SMOKE_TARGETS)

# The benchmarks run from the optimised build that the tests use (-O2).
bench: build
	@bash tools/bench.sh $(BUILD)

check-layers:
	@bash tools/check-layers.sh $(BUILD)

# Screens fetch no shared instance beyond tools/shared-allowlist.txt, which only shrinks.
check-injection:
	@bash tools/check-injection.sh

# Every path and test target that docs/ and the READMEs name exists.
check-docs: configure
	@python3 tools/check-docs.py $(BUILD)

SOURCES = find app platform widget intent backend tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null

format:
	@$(SOURCES) | xargs clang-format -i

# Fails on any file that `make format` would change.
format-check: deps
	@$(SOURCES) | xargs clang-format --dry-run -Werror && echo "format-check: every source is formatted"

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(OPT_BUILD) $(FUZZ_BUILD)
