#!/usr/bin/env bash
# Memory footprint of the client: the PSS of its whole process tree (the web view's helpers included)
# with the window shown after sign-in, and again after the window has been hidden for a while.
#   bench/footprint.sh [build dir (default: build)] [seconds hidden (default: 30)]
# Runs on a private Xvfb with openbox and a private D-Bus, against the simulated Hub on loopback.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
hidden_for=${2:-30}
cmake --build "$build" --target velto-hand velto-hub-sim >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 number <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

port=$((20000 + RANDOM % 20000))
"$build/velto-hub-sim" --port "$port" >"$work/hub.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^http' "$work/hub.out" 2>/dev/null && break; sleep 0.1; done
hub=$(grep -m1 '^http' "$work/hub.out")

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export HOME="$work/home" VELTO_HUB_URL="$hub" NO_AT_BRIDGE=1 NO_COLOR=1
mkdir -p "$HOME"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
"$build/velto-hand" >"$work/client.out" 2>&1 &
client=$!
pids+=("$client")

window() { xdotool search --onlyvisible --name '^Velto$' 2>/dev/null | head -1; }
for _ in $(seq 100); do [[ -n "$(window)" ]] && break; sleep 0.2; done
[[ -n "$(window)" ]] || { echo "the client window did not appear" >&2; exit 1; }

# Sign in through the page as a user would: the first field, an e-mail, Enter.
sleep 2
xdotool windowactivate --sync "$(window)" 2>/dev/null || true
xdotool mousemove --window "$(window)" 40 300 click 1
xdotool key Tab
xdotool type --delay 25 'footprint@example.test'
xdotool key Return
for _ in $(seq 100); do [[ -s "$XDG_DATA_HOME/velto-hand/session.json" ]] && break; sleep 0.2; done
[[ -s "$XDG_DATA_HOME/velto-hand/session.json" ]] || echo "warning: no session file after sign-in" >&2

tree_pss() {  # KiB of PSS over the client and all its descendants
  local total=0 pid
  for pid in $(ps -o pid= --ppid "$1") "$1"; do
    [[ "$pid" == "$1" ]] || total=$((total + $(tree_pss "$pid")))
  done
  local own
  own=$(awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0)
  echo $((total + ${own:-0}))
}
processes() { echo $(( $(pstree -p "$1" | grep -o '([0-9]*)' | wc -l) )); }

sleep 5
shown=$(tree_pss "$client")
xdotool windowactivate --sync "$(window)" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
for _ in $(seq 50); do [[ -z "$(window)" ]] && break; sleep 0.2; done
[[ -z "$(window)" ]] || echo "warning: the window is still shown" >&2
sleep "$hidden_for"
hidden=$(tree_pss "$client")
printf 'PSS of the client process tree (%s processes and threads)\n' "$(processes "$client")"
printf '  window shown:            %6.1f MiB\n' "$(echo "$shown / 1024" | bc -l)"
printf '  hidden for %3d s:        %6.1f MiB\n' "$hidden_for" "$(echo "$hidden / 1024" | bc -l)"
