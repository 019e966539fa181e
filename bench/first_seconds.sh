#!/usr/bin/env bash
# The first seconds of a start, as a new user sees them: from the command to the window, to the
# window's first content (the "正在连接 Hub…" cover, drawn with the window), to the Hub page's request
# at the simulated Hub, and to the Hub page painted (the screen showing what it finally shows).
# Each run is a fresh client on a private X display with a window manager; the screen is read every
# 10 ms by a small probe compiled here (bench/first_seconds/paint_probe.c).
#   bench/first_seconds.sh [build dir (default: build)] [runs (default: 5)] [busy loops beside (default: 0)]
# Busy loops: that many shell loops spinning beside the client, for a start on busy cores.
#
# Seconds after the command, median (min-max) of 5 runs, 1280x800 Xvfb + openbox:
#                                  window        first content      page request    Hub page painted
#   before (issue's figures,
#     8 cores under load)          2.1-2.6       = page painted     3.5-5.1         about 1-3 s after the window
#   cover, build machine loaded
#     by 7 helpers (load ~30)      see the report for the figures of this tree
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/client_desktop.sh"
runs=${2:-5}
busy=${3:-0}
start_client_desktop "${1:-build}" 1280x800x24
cc -O2 -o "$work/paint_probe" "$here/first_seconds/paint_probe.c" $(pkg-config --cflags --libs x11)
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  pids+=($!)
done

# The simulator's clock for a request of the given path (the first one recorded), in milliseconds.
request_ms() {
  curl -s "$hub/_sim/requests" | python3 -c '
import json, sys
path = sys.argv[1]
hits = [r["at_ms"] for r in json.load(sys.stdin) if r["path"] == path]
print(hits[0] if hits else -1)' "$1"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR) printf "%.2f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}'; }

results="$work/results"
: >"$results"
for ((run = 1; run <= runs; run++)); do
  curl -s -X DELETE "$hub/_sim/requests" >/dev/null
  # The simulator's clock at the start: a request just before it, read afterwards.
  curl -s "$hub/bench-mark" >/dev/null
  start=$(date +%s%N)
  "$build/velto-hand" >"$work/client-$run.out" 2>&1 &
  client=$!
  "$work/paint_probe" "$start" "${FIRST_SECONDS_WATCH:-15}" 100 60 1080 640 >"$work/probe-$run" &
  probe=$!
  window=-1
  while kill -0 "$probe" 2>/dev/null; do
    if [[ -n "$(client_window)" ]]; then
      window=$(awk -v s="$start" -v n="$(date +%s%N)" 'BEGIN {printf "%.2f", (n - s) / 1e9}')
      break
    fi
    sleep 0.02
  done
  wait "$probe"
  [[ -n "${FIRST_SECONDS_DEBUG:-}" ]] && "${FIRST_SECONDS_DEBUG}" "$work/last-$run.png"
  read -r content painted <"$work/probe-$run"
  mark=$(request_ms /bench-mark)
  login=$(request_ms /login)
  [[ -n "${FIRST_SECONDS_DEBUG:-}" ]] && curl -s "$hub/_sim/requests" | python3 -c "import json,sys; [print(r[\"at_ms\"], r[\"method\"], r[\"path\"]) for r in json.load(sys.stdin)]" >&2
  request=$(awk -v a="$login" -v m="$mark" -v s="$start" 'BEGIN {printf "%.2f", (a - m) / 1000}')
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  echo "$window $content $request $painted" >>"$results"
  echo "run $run: window $window s, first content $content s, page request $request s, Hub page painted $painted s"
done
echo "median (min-max) of $runs runs, busy loops: $busy"
echo "  window            $(awk '{print $1}' "$results" | median)"
echo "  first content     $(awk '{print $2}' "$results" | median)"
echo "  page request      $(awk '{print $3}' "$results" | median)"
echo "  Hub page painted  $(awk '{print $4}' "$results" | median)"
