#!/usr/bin/env bash
# Memory footprint of the client: the PSS of its whole process tree (the web engine's helpers included)
# with the window shown after sign-in, hidden before and after the web view is released, and shown
# again; and the tree's CPU time while hidden. PSS shares a library's pages among the processes that
# map it, so it moves with whatever else runs on the machine; the dirty private figure beside it does not.
#   bench/footprint.sh [build dir (default: build)] [release delay in seconds (default: 60)] [CPU window (default: 60)]
# Runs on a private Xvfb with openbox and a private D-Bus, against the simulated Hub on loopback. The
# display has no panel, so closing the window minimises it (the client's stand-in for hiding it to
# the tray); the web view is released after the delay either way. A second start of the client
# brings the window back.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
release_after=${2:-60}
cpu_window=${3:-60}
# shellcheck source=bench/client_desktop.sh
source "$here/client_desktop.sh"
start_client_desktop "$build" 1600x900x24
export VELTO_WEBVIEW_RELEASE_SECONDS="$release_after"
start_signed_in_client footprint@example.test || echo "warning: no session file after sign-in" >&2

descendants() {  # the process and all its descendants, one PID a line
  echo "$1"
  local child
  for child in $(ps -o pid= --ppid "$1"); do descendants "$child"; done
}
pss_of() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# Pages the process wrote and shares with nobody: unlike PSS, this does not move with whatever else runs
# on the machine.
private_of() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
mib() { echo "$1 / 1024" | bc -l; }
# One line: the tree's PSS in MiB, each process's share, and the tree's dirty private memory.
measure() {
  local total=0 private=0 parts="" pid kib name
  for pid in $(descendants "$client"); do
    kib=$(pss_of "$pid")
    kib=${kib:-0}
    total=$((total + kib))
    private=$((private + $(private_of "$pid")))
    name=$(ps -o comm= -p "$pid" 2>/dev/null || echo gone)
    parts+=$(printf ' %s %.1f' "$name" "$(mib "$kib")")
  done
  printf '%6.1f MiB  (%s; dirty private %.1f)' "$(mib "$total")" "${parts# }" "$(mib "$private")"
}
# CPU ticks of the tree so far: the live processes, plus the children that ended and were reaped.
cpu_ticks() {
  local total=0 pid stat
  for pid in $(descendants "$client"); do
    stat=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    # Fields after the name: 12 utime, 13 stime, 14 cutime, 15 cstime.
    total=$((total + $(echo "$stat" | awk '{print $12 + $13 + $14 + $15}')))
  done
  echo "$total"
}
cpu_percent() {  # ticks, seconds
  echo "100 * $1 / $(getconf CLK_TCK) / $2" | bc -l
}
helpers() { ps -o comm= --ppid "$client" | grep -c '^WebKit' || true; }

sleep 5
shown=$(measure)
xdotool windowactivate --sync "$(client_window)" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
for _ in $(seq 50); do [[ -z "$(client_window)" ]] && break; sleep 0.2; done
[[ -z "$(client_window)" ]] || echo "warning: the window is still shown" >&2
hidden_at=$(date +%s)

before_wait=$((release_after / 2))
cpu_start=$(cpu_ticks)
sleep "$before_wait"
hidden_before=$(measure)
cpu_before=$(cpu_percent $(($(cpu_ticks) - cpu_start)) "$before_wait")

for _ in $(seq $((release_after * 5 + 100))); do [[ "$(helpers)" == 0 ]] && break; sleep 0.2; done
[[ "$(helpers)" == 0 ]] || echo "warning: the web engine's processes still run" >&2
released_after=$(($(date +%s) - hidden_at))
sleep 5
hidden_after=$(measure)
cpu_start=$(cpu_ticks)
sleep "$cpu_window"
cpu_after=$(cpu_percent $(($(cpu_ticks) - cpu_start)) "$cpu_window")

# A second start hands over to the running client, which brings its window back.
"$build/velto-hand" >"$work/second.out" 2>&1 || true
for _ in $(seq 50); do [[ -n "$(client_window)" ]] && break; sleep 0.2; done
[[ -n "$(client_window)" ]] || echo "warning: the window did not come back" >&2
sleep 5
shown_again=$(measure)

printf 'PSS of the client process tree (release delay %d s; the engine was gone %d s after hiding)\n' \
  "$release_after" "$released_after"
printf '  window shown:                   %s\n' "$shown"
printf '  hidden %3d s (before release):  %s\n' "$before_wait" "$hidden_before"
printf '  hidden, released:               %s\n' "$hidden_after"
printf '  shown again:                    %s\n' "$shown_again"
printf 'CPU of the tree while hidden: %.3f %% over %d s before release, %.3f %% over %d s after\n' \
  "$cpu_before" "$before_wait" "$cpu_after" "$cpu_window"
