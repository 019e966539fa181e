#!/usr/bin/env bash
# Shakes the desktop tests: runs the chosen ctest entries ROUNDS times, pinned to a pair of cores on
# which a fixed CPU load (stress-ng, one worker per core) competes the whole time, then prints how often
# each test failed, down to the gtest case. A test that fails here only under load is a finding: the
# cause is found and fixed where it lives, not waited out with a longer timeout.
#
# The results (one junit file and one log per round) stay in <build>/shake/ for reading afterwards.
set -euo pipefail

usage() {
  cat >&2 <<'EOF'
usage: scripts/shake.sh [-n ROUNDS] [-c CORES] [-j JOBS] [-b BUILD] [-R REGEX] [-u] [AREA...]
  AREA      desktop, wayland, gnome, e2e (default: all four); ignored with -R
  -n        rounds (default 5)
  -c        the cores the tests and the load share, as taskset takes them (default 0,1)
  -j        tests run at once (default 2)
  -b        build folder, configured and built first when it has none yet (default: the project's build)
  -R        a ctest regular expression instead of the areas
  -u        run without LANG, LC_ALL and LANGUAGE, as on a fresh machine or a minimal login
The build before the shake uses BUILD_JOBS jobs (default: every core).
Exits 1 when any test failed in any round.
EOF
  exit 2
}

rounds=5 cores=0,1 jobs=2 build="" regex="" no_locale=0
while getopts "n:c:j:b:R:uh" opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    c) cores=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    R) regex=$OPTARG ;;
    u) no_locale=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $rounds =~ ^[1-9][0-9]*$ && $jobs =~ ^[1-9][0-9]*$ ]] || usage

if [[ -z $regex ]]; then
  areas=("$@")
  ((${#areas[@]})) || areas=(desktop wayland gnome e2e)
  for a in "${areas[@]}"; do
    [[ $a =~ ^(desktop|wayland|gnome|e2e)$ ]] || usage
  done
  regex="^($(
    IFS='|'
    echo "${areas[*]}"
  ))_"
fi

# A build folder given relative is taken from where the script was called; the default is the project's.
[[ -z $build || $build == /* ]] || build=$PWD/$build
cd "$(dirname "$0")/.."
build=${build:-$PWD/build}
for tool in taskset stress-ng ctest cmake; do
  command -v "$tool" >/dev/null || {
    echo "shake: $tool is missing (apt-get install util-linux stress-ng cmake)" >&2
    exit 2
  }
done

# A fresh tree is configured and built as scripts/test.sh builds it.
if [[ ! -f $build/CTestTestfile.cmake ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}"

out=$build/shake
rm -rf "$out"
mkdir -p "$out"

# The load: one busy worker per core of the pair, pinned there, until the shake ends.
load_workers=$(taskset -c "$cores" nproc)
taskset -c "$cores" stress-ng --cpu "$load_workers" --cpu-method matrixprod --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT

env_cmd=(env)
((no_locale)) && env_cmd=(env -u LANG -u LC_ALL -u LANGUAGE)

echo "shake: $rounds round(s) of /$regex/ on cores $cores ($jobs at once) against stress-ng --cpu $load_workers"
for ((r = 1; r <= rounds; r++)); do
  start=$SECONDS
  (cd "$build" && taskset -c "$cores" "${env_cmd[@]}" ctest -R "$regex" -j "$jobs" --timeout 900 \
    --output-on-failure --output-junit "$out/round-$r.xml" >"$out/round-$r.log" 2>&1) || true
  summary=$(grep -E '^[0-9]+% tests passed' "$out/round-$r.log" || echo "no summary (see $out/round-$r.log)")
  echo "round $r: $summary ($((SECONDS - start)) s)"
done

if ! grep -qs '<testcase ' "$out"/round-*.xml; then
  echo "shake: no test ran (see $out/round-1.log)" >&2
  exit 2
fi

# Each failed entry, and in its output each failed gtest case; an entry that failed without a failed
# case (a crash, a timeout, a failed set-up of the whole program) is counted under its own name.
# ctest's junit file holds one <testcase> per entry, its output inside <system-out>.
awk '
  /<testcase / {
    match($0, /name="[^"]*"/); entry = substr($0, RSTART + 6, RLENGTH - 7)
    failed = $0 ~ /status="fail"/; cases = 0; runs[entry]++
  }
  failed && /\[  FAILED  \] [A-Za-z0-9_\/.]+ \(/ {
    match($0, /\[  FAILED  \] [A-Za-z0-9_\/.]+/); name = substr($0, RSTART + 13, RLENGTH - 13)
    fails[entry " " name]++; cases++
  }
  /<\/testcase>/ {
    if (failed) { entries[entry]++; if (!cases) fails[entry " (no gtest case: crash, timeout or set-up)"]++ }
    failed = 0
  }
  END {
    for (e in runs) { total += runs[e]; if (e in entries) bad += entries[e] }
    printf "\n%d entry runs, %d failed\n", total, bad
    for (k in fails) { split(k, p, " "); printf "  %-50s %s  failed %d of %d\n", p[1], substr(k, length(p[1]) + 2), fails[k], runs[p[1]] }
    exit (bad > 0)
  }
' "$out"/round-*.xml
