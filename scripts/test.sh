#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite; then the same suite under
# ASan+UBSan, the threaded tests under TSan, and a short run of every fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)
bash scripts/sanitize.sh address
bash scripts/sanitize.sh thread
# The ASan lane's build holds the fuzz harnesses: no third build of the tree for them.
VELTO_FUZZ_BUILD=build-asan bash scripts/fuzz.sh --smoke
