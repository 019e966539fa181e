#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite; then the same suite under
# ASan+UBSan, the threaded tests under TSan, and a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# A release build, as the package is built: the package test's own tree then takes every object of the
# program from ccache instead of compiling it a second time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

# The next lane's build runs at idle priority beside each suite: the runs of the whole app mostly wait
# on the clock, and the idle class takes only what the tests leave, so their timing is not disturbed.
background=""
build_behind() {  # lane: start its build in a process group of its own
  setsid -w chrt --idle 0 bash scripts/sanitize.sh "$1" build >"build/sanitize-$1.log" 2>&1 &
  background=$!
}
finish_behind() {  # lane: wait for its build; its output shows only when it failed
  if ! wait "$background"; then
    cat "build/sanitize-$1.log"
    echo "the $1 lane did not build" >&2
    exit 1
  fi
  background=""
}
trap '[[ -z "$background" ]] || kill -- "-$background" 2>/dev/null || true' EXIT

build_behind address
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)
finish_behind address
build_behind thread
bash scripts/sanitize.sh address test
finish_behind thread
bash scripts/sanitize.sh thread test
# The ASan lane's build holds the fuzz harnesses: no third build of the tree for them.
VELTO_FUZZ_BUILD=build-asan bash scripts/fuzz.sh --smoke
