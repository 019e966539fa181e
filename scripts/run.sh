#!/usr/bin/env bash
# The demonstration: installs what is missing, builds, starts the simulated Hub on loopback and the
# client with its own profile pointed at it (your own client files are not touched).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
# Its own tree, without the tests and benchmarks (which need more packages than the demo).
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=OFF \
  -DVELTO_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target velto-hand velto-hub-sim

profile=${VELTO_DEMO_PROFILE:-$PWD/.demo-profile}
port=${VELTO_DEMO_PORT:-8787}
mkdir -p "$profile"
# What the demo starts for the client runs in sessions of its own, so Ctrl+C in this terminal reaches
# only the client: it quits with its goodbye while its desktop, bus and Hub are still there, and they
# are stopped after it.
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# A machine without a desktop gets a private X server and window manager, so the client can run.
if [[ -z "${DISPLAY:-}" ]]; then
  setsid Xvfb :77 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:77
  sleep 1
  setsid openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  echo "No desktop found: the client runs on a private X display ${DISPLAY} (no visible window)."
fi

setsid ./build-demo/velto-hub-sim --port "$port" >"$profile/hub-sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^http' "$profile/hub-sim.out" 2>/dev/null && break; sleep 0.1; done
hub=$(grep -m1 '^http' "$profile/hub-sim.out")

cat <<MSG
Simulated Hub: $hub
  1. Sign in in the Velto window with any e-mail (the password is not checked).
     The tray icon appears and the Hand registers.
  2. Queue an operation for the Hand at $hub/_sim/ui (for example kind "mouse_move",
     payload {"x":200,"y":200}, or "screenshot"); it runs within ten seconds and its
     status shows on that page.
  Profile (config, session, log): $profile
  Quit with the tray menu's 退出, or Ctrl+C here.
MSG

export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_STATE_HOME="$profile/state"
export VELTO_HUB_URL="$hub"
# Point an older profile at this run's simulator too.
mkdir -p "$XDG_CONFIG_HOME/velto-hand"
printf 'hub_url = "%s"\n' "$hub" >"$XDG_CONFIG_HOME/velto-hand/config.toml"
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # A session bus of the demo's own (the daemon forks into a session of its own).
  { read -r DBUS_SESSION_BUS_ADDRESS && read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  pids+=("$bus_pid")
  export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1
fi
# Not exec'd: the services above are stopped once the client has quit.
status=0
./build-demo/velto-hand "$@" || status=$?
exit "$status"
