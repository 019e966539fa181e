#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need; asks apt only for what is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ninja-build clang-format
  clang-19 libclang-rt-19-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxtst-dev libxrandr-dev libxext-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libtomlplusplus-dev libspdlog-dev libfmt-dev
  uuid-dev libpng-dev zlib1g-dev libdeflate-dev libturbojpeg0-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool x11-utils openbox dbus dbus-x11 at-spi2-core
  python3 openssl ca-certificates fonts-noto-cjk
  clang-19 libclang-rt-19-dev llvm-19
  dpkg-dev file lintian desktop-file-utils appstream
  libwayland-dev wayland-protocols libxkbcommon-dev xkb-data sway wayland-utils grim weston util-linux passwd
  mutter pipewire pipewire-bin wireplumber libpipewire-0.3-dev libglib2.0-bin
  xdg-desktop-portal xdg-desktop-portal-gnome
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
