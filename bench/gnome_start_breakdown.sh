#!/usr/bin/env bash
# GNOME's screenshot after idle, step by step: runs the desktop backends bench's breakdown (headless
# mutter with one 2880x1800 monitor and the probe window, a new session each run) pinned to one core,
# and prints when each step came, in ms from the start, the median of the runs, in the order they came.
#   bench/gnome_start_breakdown.sh [build dir (default: build)] [core (default: 3)] [servers' cores (default: any)]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
core=${2:-3}
if [[ -n "${3:-}" ]]; then export VELTO_BENCH_SERVER_CORES=$3; fi

cmake --build "$build" --target desktop_backends_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
taskset -c "$core" "$build/bench/desktop_backends_bench" --benchmark_filter=gnome_start_breakdown \
  --benchmark_out="$work/steps.json" --benchmark_out_format=json >"$work/console.txt" 2>&1 ||
  { cat "$work/console.txt"; exit 1; }

python3 - "$work/steps.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit(f"skipped: {b.get('error_message', '')}")
    print(f"screenshot after idle: {b['real_time']:.1f} ms (mean of {b['iterations']})")
    known = {"run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations", "real_time",
             "cpu_time", "time_unit", "name", "family_index", "per_family_instance_index", "aggregate_name"}
    steps = sorted(((v, k) for k, v in b.items() if k not in known and isinstance(v, (int, float))))
    previous = 0.0
    print(f"{'step':28} {'at ms':>8} {'+ms':>8}")
    for at, name in steps:
        print(f"{name:28} {at:8.1f} {at - previous:8.1f}")
        previous = at
PY
