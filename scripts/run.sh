#!/usr/bin/env bash
# Installs what is missing, builds, and runs the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)" --target velto-hand
exec ./build/velto-hand "$@"
