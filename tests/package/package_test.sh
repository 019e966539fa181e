#!/usr/bin/env bash
# Builds the Debian package and checks it as a user's machine would see it: the files it holds, the
# desktop and AppStream validators, the unpacked program, lintian, and (when apt is free) a real
# install and purge.
# Usage: package_test.sh <build dir> <project version>
set -uo pipefail

build_dir=$(realpath "$1")
version=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== building the package"
cmake --build "$build_dir" --target package || { echo "FAIL: package build" >&2; exit 1; }

shopt -s nullglob
debs=("$build_dir"/velto-hand_"$version"-*_*.deb)
if ((${#debs[@]} != 1)); then
  echo "FAIL: expected one velto-hand_${version}-*.deb in $build_dir, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "== $deb"

echo "== control fields"
[[ $(dpkg-deb -f "$deb" Package) == velto-hand ]] || fail "Package field"
[[ $(dpkg-deb -f "$deb" Version) == "$version"-* ]] || fail "Version field is not $version-*"
[[ $(dpkg-deb -f "$deb" Section) == net ]] || fail "Section field"
[[ $(dpkg-deb -f "$deb" Priority) == optional ]] || fail "Priority field"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libx11-6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/xdg/autostart/velto-hand.desktop "$work/control/conffiles" ||
  fail "the autostart entry is not a conffile"

echo "== file list"
root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  ./etc/xdg/autostart/velto-hand.desktop
  ./usr/bin/velto-hand
  ./usr/share/applications/velto-hand.desktop
  ./usr/share/doc/velto-hand/changelog.Debian.gz
  ./usr/share/doc/velto-hand/copyright
  ./usr/share/icons/hicolor/scalable/apps/velto-hand.svg
  ./usr/share/lintian/overrides/velto-hand
  ./usr/share/man/man1/velto-hand.1.gz
  ./usr/share/metainfo/velto-hand.metainfo.xml
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/velto-hand.png")
done
actual=$(cd "$root" && find . -type f -o -type l | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [[ $actual != "$wanted" ]]; then
  fail "file list differs (< found, > expected):"
  diff <(echo "$actual") <(echo "$wanted") >&2
fi
for size in 16 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/velto-hand.png
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "icon ${size}x${size}: $(file -b "$png")"
done
file -b "$root/usr/bin/velto-hand" | grep -q ", stripped" || fail "the program is not stripped"

echo "== desktop entries"
desktop=$root/usr/share/applications/velto-hand.desktop
autostart=$root/etc/xdg/autostart/velto-hand.desktop
for entry in "$desktop" "$autostart"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  grep -qx 'Exec=velto-hand' "$entry" || fail "Exec in $entry"
  grep -qx 'Icon=velto-hand' "$entry" || fail "Icon in $entry"
done
# GTK names the window class after the program: WM_CLASS is ("velto-hand", "Velto-hand").
grep -qx 'StartupWMClass=Velto-hand' "$desktop" || fail "StartupWMClass"
grep -qx 'X-GNOME-Autostart-enabled=true' "$autostart" || fail "X-GNOME-Autostart-enabled"

echo "== AppStream metadata"
metainfo=$root/usr/share/metainfo/velto-hand.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
grep -q '<launchable type="desktop-id">velto-hand.desktop</launchable>' "$metainfo" || fail "launchable"

echo "== the unpacked program"
home=$work/home
mkdir -p "$home"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_STATE_HOME="$home/state" "$root/usr/bin/velto-hand" --version)
code=$?
[[ $code == 0 && $out == "velto-hand $version" ]] || fail "--version gave $code: $out"
[[ -z $(ls -A "$home") ]] || fail "--version left files in the home: $(ls -A "$home")"

echo "== lintian"
lintian_out=$(lintian --fail-on none "$deb" 2>&1)
lintian_code=$?
echo "$lintian_out"
((lintian_code == 0)) || fail "lintian itself failed ($lintian_code)"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi

echo "== install and purge"
status=$(dpkg-query -W -f='${Status}' velto-hand 2>/dev/null || true)
if [[ $status == *" installed" ]]; then
  echo "skipped: velto-hand is already installed on this machine"
elif ((EUID != 0)); then
  echo "skipped: not root"
else
  export DEBIAN_FRONTEND=noninteractive
  installed=$(timeout 120 apt-get install -y -o DPkg::Lock::Timeout=0 "$deb" 2>&1)
  install_code=$?
  if ((install_code != 0)) && grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' <<<"$installed"; then
    echo "skipped: apt is busy"
  elif ((install_code != 0)); then
    echo "$installed"
    fail "apt-get install of the package ($install_code)"
  else
    [[ $(velto-hand --version </dev/null) == "velto-hand $version" ]] || fail "installed velto-hand --version"
    [[ -f /etc/xdg/autostart/velto-hand.desktop ]] || fail "autostart entry not installed"
    purged=$(timeout 120 apt-get purge -y -o DPkg::Lock::Timeout=30 velto-hand 2>&1) ||
      { echo "$purged"; fail "apt-get purge velto-hand"; }
    [[ ! -e /usr/bin/velto-hand && ! -e /etc/xdg/autostart/velto-hand.desktop ]] || fail "files left after purge"
    echo "installed, ran and purged"
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
