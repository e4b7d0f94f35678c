#!/usr/bin/env bash
# `make test`'s sanitizer suite, while the fuzz targets build side by side. The suite's long pole is its kill loop,
# a chain of single processes, which leaves most cores to the fuzz build.
#   JOBS=8 tools/test-sanitized.sh <sanitizer build folder>
set -u
asan=${1:?sanitizer build folder}
here=$(cd "$(dirname "$0")" && pwd)
fuzz_log="$asan/fuzz-build.log"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
make --no-print-directory fuzz-build >"$fuzz_log" 2>&1 &
fuzz=$!
bash "$here/run-ctest.sh" "$asan" --output-on-failure -j "${JOBS:-$(nproc)}"
tests=$?
wait "$fuzz"
built=$?
if [ "$built" -ne 0 ]; then
  cat "$fuzz_log"
  echo "test-sanitized: the fuzz build failed" >&2
fi
[ "$tests" -eq 0 ] && [ "$built" -eq 0 ]
