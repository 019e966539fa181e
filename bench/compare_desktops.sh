#!/usr/bin/env bash
# Runs the desktop backends bench (X11, wlroots and GNOME in one run, one 2880x1800 monitor each with
# the same probe window) pinned to one core, and prints the medians (for typing, the mean of one run of
# 20 lines) with their ratios to X11, and GNOME's to wlroots. Needs root (sway runs as an unprivileged
# user the tests make). The desktops' servers run on any core, or on the cores given ("2-7").
#   bench/compare_desktops.sh [build dir (default: build)] [core (default: 3)] [runs (default: 5)]
#                             [servers' cores (default: any)]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
core=${2:-3}
runs=${3:-5}
if [[ -n "${4:-}" ]]; then export VELTO_BENCH_SERVER_CORES=$4; fi

cmake --build "$build" --target desktop_backends_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The desktops print to the terminal: the figures go to a file of their own.
taskset -c "$core" "$build/bench/desktop_backends_bench" --benchmark_filter=-gnome_start_breakdown --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/desktops.json" --benchmark_out_format=json \
  >"$work/console.txt" 2>&1 || { cat "$work/console.txt"; exit 1; }

python3 - "$work/desktops.json" <<'PY'
import json, sys
median, errors = {}, []
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    step, desktop = b["run_name"].split("/")[:2]
    if b.get("error_occurred"):
        errors.append(f"{step}/{desktop}: {b.get('error_message', '')}")
    elif b.get("aggregate_name") == "median" or b.get("run_type") == "iteration":
        # The typing run is one long run (a lost line ends it): its mean stands in for the median.
        median.setdefault((step, desktop), b["real_time"])
        if b.get("aggregate_name") == "median":
            median[step, desktop] = b["real_time"]
for error in errors:
    print("skipped", error)
rows = [("capture, open session", "capture_on_open_session"),
        ("screenshot, fresh session", "screenshot_in_fresh_session"),
        ("screenshot after an op", "screenshot_after_an_operation"),
        ("type 100 mixed characters", "type_mixed_line")]
print(f"{'step (ms, median)':27} {'X11':>8} {'wlroots':>8} {'GNOME':>8} {'wlr/X11':>8} {'GNOME/X11':>9} {'GNOME/wlr':>9}")
for label, step in rows:
    x, w, g = (median.get((step, d)) for d in ("x11", "wlroots", "gnome"))
    cell = lambda v: f"{v:8.2f}" if v is not None else f"{'-':>8}"
    ratio = lambda a, b, n: f"{a / b:{n}.2f}" if a is not None and b else f"{'-':>{n}}"
    print(f"{label:27} {cell(x)} {cell(w)} {cell(g)} {ratio(w, x, 8)} {ratio(g, x, 9)} {ratio(g, w, 9)}")
PY
