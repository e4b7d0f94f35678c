#!/usr/bin/env bash
# `make test`'s optimised lane: the program, the tests marked OPTIMISED (the kill loop with its fifty kills, the
# memory given back after a release) and every benchmark, built with -O2 in a folder of their own; then those
# tests and one small run of each benchmark (a crash or a wrong answer fails; timings are not judged).
#   JOBS=8 [BUILD_ONLY=1] tools/test-optimised.sh <build folder>
set -u
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLIMSET_BUILD_TESTS=ON \
  -DPLIMSET_BUILD_BENCH=ON >/dev/null || exit 1
log="$build/lane-build.log"
if ! cmake --build "$build" -j "${JOBS:-$(nproc)}" --target plimset_optimised_lane >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "test-optimised: the build failed (all of it in $log)" >&2
  exit 1
fi
[ -n "${BUILD_ONLY:-}" ] && exit 0
echo "== the optimised lane ($build)"
bash "$here/run-ctest.sh" "$build" --output-on-failure -j "${JOBS:-$(nproc)}" -L optimised
