# Sourced by the benches that run the real client: a private X display with a window manager, the
# simulated Hub on a free port and folders of its own, all ended when the script exits.
#   start_client_desktop <build dir> <screen, e.g. 1280x800x24>
#   start_signed_in_client <e-mail>   (after it; fails when no sign-in is stored within 20 s)
# Set: work, pids (ended last to first), DISPLAY, hub, the client's XDG folders and HOME, and client.
start_client_desktop() {
  local screen=$2 number port
  build=$1
  cmake --build "$build" --target velto-hand velto-hub-sim >/dev/null
  work=$(mktemp -d)
  pids=()
  trap stop_client_desktop EXIT

  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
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
}

# The client on a session bus of its own, signed in through its page as a user would: the first field,
# an e-mail, Enter.
start_signed_in_client() {
  local email=$1
  eval "$(dbus-launch --sh-syntax)"
  pids+=("$DBUS_SESSION_BUS_PID")
  "$build/velto-hand" >"$work/client.out" 2>&1 &
  client=$!
  pids+=("$client")

  for _ in $(seq 100); do [[ -n "$(client_window)" ]] && break; sleep 0.2; done
  [[ -n "$(client_window)" ]] || { echo "the client window did not appear" >&2; exit 1; }
  sleep 2
  xdotool windowactivate --sync "$(client_window)" 2>/dev/null || true
  xdotool mousemove --window "$(client_window)" 40 300 click 1
  xdotool key Tab
  xdotool type --delay 25 "$email"
  xdotool key Return
  for _ in $(seq 100); do [[ -s "$XDG_DATA_HOME/velto-hand/session.json" ]] && return 0; sleep 0.2; done
  return 1
}

client_window() { xdotool search --onlyvisible --name '^Velto$' 2>/dev/null | head -1; }

stop_client_desktop() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
