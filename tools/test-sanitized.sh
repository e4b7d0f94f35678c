#!/usr/bin/env bash
# `make test`'s second half: the suite under the sanitizers while, side by side, the fuzz targets build and the
# optimised lane (tools/test-optimised.sh) builds and runs. The sanitizer suite's long pole is its kill loop, a
# chain of single processes, which leaves most cores to the other two.
#   JOBS=8 OPT_BUILD=build-opt tools/test-sanitized.sh <sanitizer build folder>
set -u
asan=${1:?sanitizer build folder}
here=$(cd "$(dirname "$0")" && pwd)
opt=${OPT_BUILD:-build-opt}
fuzz_log="$asan/fuzz-build.log"
opt_log="$asan/optimised-lane.log"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
make --no-print-directory fuzz-build >"$fuzz_log" 2>&1 &
fuzz=$!
# The optimised lane runs without the sanitizers' settings.
(unset LSAN_OPTIONS; JOBS="${JOBS:-$(nproc)}" bash "$here/test-optimised.sh" "$opt") >"$opt_log" 2>&1 &
lane=$!
bash "$here/run-ctest.sh" "$asan" --output-on-failure -j "${JOBS:-$(nproc)}"
tests=$?
wait "$fuzz"
built=$?
wait "$lane"
optimised=$?
echo "== the optimised lane ($opt)"
cat "$opt_log"
if [ "$optimised" -ne 0 ]; then
  echo "test-sanitized: the optimised lane failed" >&2
fi
if [ "$built" -ne 0 ]; then
  cat "$fuzz_log"
  echo "test-sanitized: the fuzz build failed" >&2
fi
[ "$tests" -eq 0 ] && [ "$built" -eq 0 ] && [ "$optimised" -eq 0 ]
