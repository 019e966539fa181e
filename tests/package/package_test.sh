#!/usr/bin/env bash
# Builds the Debian package as a packager would (its own tree: release build, tests and benchmarks
# off) and checks it as a user's machine would see it: what it depends on, the files it holds (no
# system-wide autostart), the hardening of the program, the desktop and AppStream validators, the
# unpacked program, lintian, and (when apt is free) a real install and purge.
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

echo "== building the package in its own tree"
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
# Beside the suite's tree, at the same depth: ccache then serves the package the suite's objects when
# both are release builds (scripts/test.sh).
pkg_dir=$build_dir-package
rm -rf "$pkg_dir"
cmake -S "$source_dir" -B "$pkg_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTO_BUILD_TESTS=OFF \
  -DVELTO_BUILD_BENCH=OFF ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher -DCMAKE_C_COMPILER_LAUNCHER=$launcher} \
  >"$work/configure.log" || { cat "$work/configure.log"; echo "FAIL: package configure" >&2; exit 1; }
cmake --build "$pkg_dir" --target package >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "FAIL: package build" >&2; exit 1; }
grep -q -- '-D_FORTIFY_SOURCE=2' "$pkg_dir/compile_commands.json" || fail "the package tree is not built hardened"

echo "== the package tree built the product alone"
# Every program linked in the tree, wherever it sits: the client and nothing else.
programs=$(ninja -C "$pkg_dir" -t targets all | sed -n 's/^\([^:]*\): C[A-Z]*_EXECUTABLE_LINKER.*/\1/p' | sort -u)
linked=$(cd "$pkg_dir" && for p in $programs; do [[ -f $p && -x $p ]] && echo "$p"; done)
[[ $linked == velto-hand ]] || fail "the package build linked more than the program: $(echo $linked)"
grep -q '^VELTO_BUILD_TESTS:BOOL=OFF$' "$pkg_dir/CMakeCache.txt" || fail "tests are on in the package tree"
[[ ! -e $pkg_dir/velto-hub-sim ]] || fail "the simulated Hub was built for the package"

shopt -s nullglob
debs=("$pkg_dir"/velto-hand_"$version"-*_*.deb)
if ((${#debs[@]} != 1)); then
  echo "FAIL: expected one velto-hand_${version}-*.deb in $pkg_dir, found ${#debs[@]}" >&2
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
# The menu, dialogs and pages are Chinese: a CJK font comes with the package.
[[ $depends == *"fonts-noto-cjk | fonts-wqy-microhei"* ]] || fail "Depends lacks a CJK font: $depends"
[[ $(dpkg-deb -f "$deb" Recommends) == *dbus-user-session* ]] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
[[ ! -e $work/control/conffiles ]] || fail "the package has conffiles: $(cat "$work/control/conffiles")"

echo "== file list"
root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  ./usr/bin/velto-hand
  ./usr/share/applications/velto-hand.desktop
  ./usr/share/doc/velto-hand/changelog.Debian.gz
  ./usr/share/doc/velto-hand/copyright
  ./usr/share/icons/hicolor/scalable/apps/velto-hand.svg
  ./usr/share/lintian/overrides/velto-hand
  ./usr/share/man/man1/velto-hand.1.gz
  ./usr/share/man/zh_CN/man1/velto-hand.1.gz
  ./usr/share/locale/en/LC_MESSAGES/velto-hand.mo
  ./usr/share/locale/zh/LC_MESSAGES/velto-hand.mo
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
# The packaged program finds its catalogues from where it lies: English for an English reader, the
# Chinese it always printed for C.
usage_line() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$1" "$root/usr/bin/velto-hand" --help | head -n1; }
[[ $(usage_line en_US.UTF-8) == "Usage: velto-hand [OPTION]" ]] || fail "English --help: $(usage_line en_US.UTF-8)"
[[ $(usage_line C) == "用法：velto-hand [选项]" ]] || fail "Chinese --help under C: $(usage_line C)"
# Nothing starts at login for every user: each user chooses in the tray menu.
[[ ! -e $root/etc ]] || fail "the package installs under /etc: $(cd "$root" && find ./etc)"

echo "== hardening"
# Debian 12's C start files (Scrt1.o, crti.o, crtn.o) carry no CET note, so the linker drops it from
# every program of this release: the control-flow check is left out here and checked instead on our
# own objects, which must all carry it.
hardened=$(hardening-check --nocfprotection "$root/usr/bin/velto-hand" 2>&1)
hardening_code=$?
echo "$hardened"
((hardening_code == 0)) || fail "hardening-check ($hardening_code)"
without_cet=$(cd "$pkg_dir" && find src -name '*.o' -exec sh -c \
  'readelf -n "$1" | grep -q "x86 feature: IBT, SHSTK" || echo "$1"' _ {} \;)
[[ -z $without_cet ]] || fail "objects built without -fcf-protection: $without_cet"
# Counted, not grep -q: an early exit would break objdump's pipe and fail the pipeline.
(($(objdump -d "$root/usr/bin/velto-hand" | grep -c endbr64) > 0)) || fail "no endbr64 landing pads in the program"
[[ -z $(readelf -S "$root/usr/bin/velto-hand" | grep ' \.comment') ]] || fail "the program keeps a .comment section"
echo "== desktop entries"
desktop=$root/usr/share/applications/velto-hand.desktop
for entry in "$desktop"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  grep -qx 'Exec=velto-hand' "$entry" || fail "Exec in $entry"
  grep -qx 'Icon=velto-hand' "$entry" || fail "Icon in $entry"
done
# GTK names the window class after the program: WM_CLASS is ("velto-hand", "Velto-hand").
grep -qx 'StartupWMClass=Velto-hand' "$desktop" || fail "StartupWMClass"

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
lintian_out=$(lintian --pedantic -I --fail-on none "$deb" 2>&1)
lintian_code=$?
echo "$lintian_out"
((lintian_code == 0)) || fail "lintian itself failed ($lintian_code)"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi
if grep -q '^W:' <<<"$lintian_out"; then fail "lintian reports warnings"; fi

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
    [[ ! -e /etc/xdg/autostart/velto-hand.desktop ]] || fail "a system-wide autostart entry was installed"
    purged=$(timeout 120 apt-get purge -y -o DPkg::Lock::Timeout=30 velto-hand 2>&1) ||
      { echo "$purged"; fail "apt-get purge velto-hand"; }
    [[ ! -e /usr/bin/velto-hand ]] || fail "files left after purge"
    echo "installed, ran and purged"
  fi
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
