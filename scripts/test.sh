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

# What does not need the suite's results runs behind it at idle priority, one step after the other: the
# ASan lane's build, the fuzz smoke run (it counts runs, not seconds, so a slow pace weakens nothing) and
# the TSan lane's build. The runs of the whole app mostly wait on the clock, and the idle class takes
# only what the tests leave, so their timing is not disturbed. Each step leaves a mark when it is done,
# or fails with its log.
behind=build/behind
rm -rf "$behind"
mkdir -p "$behind"
setsid -w chrt --idle 0 bash -c '
  step() {  # name command...
    if "${@:2}" >"$0/$1.log" 2>&1; then touch "$0/$1.done"; else touch "$0/$1.failed"; exit 1; fi
  }
  step address bash scripts/sanitize.sh address build
  step fuzz env VELTO_FUZZ_BUILD=build-asan bash scripts/fuzz.sh --smoke
  step thread bash scripts/sanitize.sh thread build
' "$behind" &
background=$!
trap 'kill -- "-$background" 2>/dev/null || true' EXIT
wait_behind() {  # step: until it is done; a failed step fails the run with its log
  until [[ -e "$behind/$1.done" ]]; do
    if [[ -e "$behind/$1.failed" ]] || ! kill -0 "$background" 2>/dev/null; then
      cat "$behind/$1.log" 2>/dev/null || true
      echo "$1, behind the suite, did not finish" >&2
      exit 1
    fi
    sleep 2
  done
}

(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)
wait_behind address
bash scripts/sanitize.sh address test
wait_behind fuzz
tail -n 3 "$behind/fuzz.log"
wait_behind thread
bash scripts/sanitize.sh thread test
