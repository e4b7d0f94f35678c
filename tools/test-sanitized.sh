#!/usr/bin/env bash
# `make test`'s second half: the suite under the sanitizers and the fuzz build at the same time. The suite's
# long pole is the kill loop, a chain of single processes, which leaves most cores to the fuzz build.
#   JOBS=8 tools/test-sanitized.sh <sanitizer build folder>
set -u
asan=${1:?sanitizer build folder}
log="$asan/fuzz-build.log"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
make --no-print-directory fuzz-build >"$log" 2>&1 &
fuzz=$!
(cd "$asan" && ctest --output-on-failure -j "${JOBS:-$(nproc)}")
tests=$?
wait "$fuzz"
built=$?
if [ "$built" -ne 0 ]; then
  cat "$log"
  echo "test-sanitized: the fuzz build failed" >&2
fi
[ "$tests" -eq 0 ] && [ "$built" -eq 0 ]
