#!/usr/bin/env bash
# Starts a private GNOME desktop for tests: a session bus, PipeWire, WirePlumber and headless mutter
# with one virtual monitor, all under a fresh XDG_RUNTIME_DIR and with no system bus.
#
#   headless_mutter.sh [--portal] <state dir> [WIDTHxHEIGHT ...]
#
# --portal also starts xdg-desktop-portal with its GNOME backend on the private bus, as a GNOME
# session has them; its dialogs open as windows on the virtual monitor.
#
# Writes <state dir>/env (NAME=value lines: DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, WAYLAND_DISPLAY)
# once the compositor's RemoteDesktop, ScreenCast and DisplayConfig interfaces answer, then waits.
# SIGTERM ends every process it started, by PID. Exits non-zero with a reason when start-up fails.
set -uo pipefail

portal=0
if [[ "${1:-}" == --portal ]]; then
    portal=1
    shift
fi
state=${1:?state dir}
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(1280x800)

mkdir -p "$state"
runtime="$state/runtime"
mkdir -p "$runtime"
chmod 700 "$runtime"
log="$state/log"
: >"$log"

pids=()
# Latest first; whatever has not ended within two seconds is killed.
stop() {
    local i alive
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
    for _ in $(seq 40); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || break
        sleep 0.05
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    pids=()
}
trap 'stop; exit 0' TERM INT
trap stop EXIT

die() {
    echo "headless_mutter: $*" >&2
    tail -n 30 "$log" >&2
    exit 1
}

export XDG_RUNTIME_DIR="$runtime"
export HOME="$state/home"
export XDG_CONFIG_HOME="$state/home/.config" XDG_DATA_HOME="$state/home/.local/share"
export XDG_STATE_HOME="$state/home/.local/state" XDG_CACHE_HOME="$state/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
# No system bus: nothing may reach the machine's login manager or its real services.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$runtime/no-system-bus"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

address_file="$state/bus-address"
dbus-daemon --session --nofork --nopidfile --print-address=3 --address="unix:path=$runtime/bus" \
    3>"$address_file" >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$address_file" ]] && break; sleep 0.02; done
[[ -s "$address_file" ]] || die "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$address_file")
export DBUS_SESSION_BUS_ADDRESS

pipewire >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [[ -S "$runtime/pipewire-0" ]] && break; sleep 0.02; done
[[ -S "$runtime/pipewire-0" ]] || die "PipeWire did not start"
wireplumber >>"$log" 2>&1 &
pids+=($!)

monitors=()
for size in "${sizes[@]}"; do monitors+=(--virtual-monitor "$size"); done
mutter --headless "${monitors[@]}" --wayland --no-x11 --wayland-display=wayland-velto >>"$log" 2>&1 &
pids+=($!)

answers() {
    gdbus call --session --dest "$1" --object-path "$2" --method org.freedesktop.DBus.Properties.Get \
        "$3" Version >/dev/null 2>&1
}
ready=0
for _ in $(seq 300); do
    kill -0 "${pids[-1]}" 2>/dev/null || die "mutter ended during start-up"
    if answers org.gnome.Mutter.RemoteDesktop /org/gnome/Mutter/RemoteDesktop org.gnome.Mutter.RemoteDesktop &&
        answers org.gnome.Mutter.ScreenCast /org/gnome/Mutter/ScreenCast org.gnome.Mutter.ScreenCast &&
        gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
            --method org.gnome.Mutter.DisplayConfig.GetCurrentState >/dev/null 2>&1 &&
        [[ -S "$runtime/wayland-velto" ]]; then
        ready=1
        break
    fi
    sleep 0.05
done
((ready)) || die "mutter's RemoteDesktop, ScreenCast or DisplayConfig did not answer"
compositor=${pids[-1]}

if ((portal)); then
    # The portal picks its GNOME backend by the desktop's name; the backend's dialogs are Wayland windows.
    export XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=wayland-velto GDK_BACKEND=wayland GTK_A11Y=none
    # Asking a name that is not owned yet would have the bus start a second copy: only ownership is asked.
    owned() {
        gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
    }
    /usr/libexec/xdg-desktop-portal-gnome >>"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do owned org.freedesktop.impl.portal.desktop.gnome && break; sleep 0.05; done
    /usr/libexec/xdg-desktop-portal >>"$log" 2>&1 &
    pids+=($!)
    ready=0
    for _ in $(seq 200); do
        if owned org.freedesktop.portal.Desktop &&
            gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
                --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.RemoteDesktop version \
                >/dev/null 2>&1; then
            ready=1
            break
        fi
        sleep 0.05
    done
    ((ready)) || die "the desktop portal's RemoteDesktop did not answer"
fi

{
    echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
    echo "XDG_RUNTIME_DIR=$runtime"
    echo "WAYLAND_DISPLAY=wayland-velto"
} >"$state/env.tmp"
mv "$state/env.tmp" "$state/env"

# Waits in small steps so that SIGTERM is handled at once; ends when mutter does.
while kill -0 "$compositor" 2>/dev/null; do sleep 0.2; done
die "mutter ended"
