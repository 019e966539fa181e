#!/usr/bin/env bash
# Installs the Debian packages a task needs; asks apt only for what is missing.
#   install-deps.sh run    what the build of the client and the simulated Hub and the demo need
#   install-deps.sh        everything: the above, the whole test suite, the sanitizer lanes, the
#                          package checks and the Wayland and GNOME desktops the tests start
set -euo pipefail
mode=${1:-all}

# Building the client and the simulated Hub.
build=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxtst-dev libxrandr-dev libxext-dev libxi-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libpipewire-0.3-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libtomlplusplus-dev libspdlog-dev libfmt-dev
  uuid-dev libpng-dev zlib1g-dev libdeflate-dev libturbojpeg0-dev libstb-dev libcpp-httplib-dev
  gettext
)
# Running the demo: a private X server and window manager where there is no desktop, a session bus,
# the fonts of the Chinese interface, and certificates for https Hubs.
demo=(xvfb xauth openbox dbus fonts-noto-cjk ca-certificates)
# The tests, the sanitizer and fuzzer lanes (clang), ccache (the package test reuses the suite's
# objects), formatting, the package checks, and the desktops the tests start (X11 helpers, sway,
# weston, mutter with PipeWire and the portal).
tests=(
  clang-format clang-19 libclang-rt-19-dev llvm-19 lld ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  xdotool x11-utils dbus-x11 at-spi2-core python3 openssl
  dpkg-dev file lintian desktop-file-utils appstream devscripts
  xkb-data sway wayland-utils grim wtype weston util-linux passwd
  mutter pipewire pipewire-bin wireplumber libglib2.0-bin
  xdg-desktop-portal xdg-desktop-portal-gnome
  locales
)

case $mode in
  run) packages=("${build[@]}" "${demo[@]}") ;;
  all) packages=("${build[@]}" "${demo[@]}" "${tests[@]}") ;;
  *)
    echo "usage: $0 [run|all]" >&2
    exit 2
    ;;
esac

# Installing needs root: a user's shell goes through sudo, a root shell (or a machine without sudo) does not.
as_root=()
if ((EUID != 0)); then
  if command -v sudo >/dev/null; then
    as_root=(sudo)
  fi
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
need_root() {  # what: says plainly why nothing can be installed here
  if ((EUID != 0)) && ((${#as_root[@]} == 0)); then
    echo "install-deps.sh: $1 needs root; run it as root, or install sudo" >&2
    exit 1
  fi
}
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  need_root "installing these packages"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests read the interface in English and in Chinese: gettext follows a locale only when the C
# library has it, and a fresh Debian machine has none but C.UTF-8.
if [[ $mode == all ]]; then
  wanted_locales=(en_US.UTF-8 zh_CN.UTF-8)
  generate=0
  for l in "${wanted_locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || generate=1
  done
  if ((generate)); then
    need_root "generating the locales the tests read"
    for l in "${wanted_locales[@]}"; do
      grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    done
    "${as_root[@]}" locale-gen
  fi
fi
