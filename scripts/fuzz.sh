#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang-19, ASan + UBSan) in build-fuzz and runs them. With
# VELTO_FUZZ_BUILD=DIR it builds and runs them in that build folder instead (the ASan lane's build-asan,
# which carries them).
#
#   scripts/fuzz.sh [--smoke]                 each harness on its seeds plus ~2000 runs (CI)
#   scripts/fuzz.sh --long SECONDS [-j N]     each harness for SECONDS, N harnesses at once (1..3)
#   scripts/fuzz.sh ... [NAME...]             only the named harnesses (json, hub_wire, ...)
#
# Seeds are copied to a work folder outside the tree ($VELTO_FUZZ_WORK, default a temporary one), so
# new corpus entries and crash files never land in fuzz/corpus. Exits non-zero when any harness
# crashes, leaks or breaks an invariant; the crash files are listed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELTO_FUZZ_BUILD:-$root/build-fuzz}")
all=(json hub_wire cookie action decision url_policy page_message config session_file enabled_file desktop_entry png png_write)
# Harnesses reading JSON get the dictionary and room for the generated deeply nested seed.
json_harnesses=" json hub_wire action decision session_file enabled_file "
deep_harnesses=" json hub_wire decision "
deep_levels=1000000

mode=smoke
seconds=0
parallel=1
names=()
while (($#)); do
    case "$1" in
        --smoke) mode=smoke ;;
        --long)
            mode=long
            seconds=${2:?--long needs a number of seconds}
            shift
            ;;
        -j)
            parallel=${2:?-j needs a number}
            shift
            ;;
        -j*) parallel=${1#-j} ;;
        -h | --help)
            sed -n '2,12p' "$0"
            exit 0
            ;;
        -*)
            echo "unknown option: $1" >&2
            exit 2
            ;;
        *) names+=("$1") ;;
    esac
    shift
done
((${#names[@]})) || names=("${all[@]}")
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "--long takes whole seconds" >&2; exit 2; }
[[ "$parallel" =~ ^[1-3]$ ]] || { echo "-j takes 1 to 3" >&2; exit 2; }

# Build: the configure line of a fuzz build, then only the harnesses asked for.
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
        -DVELTO_SANITIZE=address,undefined -DVELTO_FUZZ=ON -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j "${VELTO_FUZZ_BUILD_JOBS:-3}" --target "${targets[@]}"

work=${VELTO_FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/velto-fuzz.XXXXXX")}
mkdir -p "$work"
echo "work folder: $work"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Writes the deeply nested seed of a harness: one array per level, the way a hostile answer would.
deep_seed() {
    local name=$1 out=$2
    python3 - "$name" "$deep_levels" "$out" <<'EOF'
import struct, sys
name, levels, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
nest = b"[" * levels + b"]" * levels
body = {
    "json": nest,
    "hub_wire": b'p{"ok":true,"items":' + nest + b"}",
    "decision": struct.pack("<4H", 1280, 800, 2560, 1600) + b'{"status":"continue","action":' + nest + b"}",
}[name]
open(out, "wb").write(body)
EOF
}

# Runs one harness; its log is $work/<name>.log, its corpus $work/corpus/<name>.
run_one() {
    local name=$1
    local corpus="$work/corpus/$name" crashes="$work/crashes/$name"
    mkdir -p "$corpus" "$crashes"
    [[ -d "$root/fuzz/corpus/$name" ]] && cp -n "$root/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
    local args=(-timeout=20 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$crashes/")
    [[ "$json_harnesses" == *" $name "* ]] && args+=(-dict="$root/fuzz/json.dict")
    if [[ "$deep_harnesses" == *" $name "* ]]; then
        deep_seed "$name" "$corpus/deep-nesting"
        args+=(-max_len=2100000)
    elif [[ "$name" == png ]]; then
        args+=(-max_len=65536)
    else
        args+=(-max_len=8192)
    fi
    if [[ "$mode" == smoke ]]; then
        args+=(-runs=2000)
    else
        args+=(-max_total_time="$seconds" -jobs=1 -workers=1)
    fi
    local log="$work/$name.log"
    # Fork mode writes the fuzzing output to fuzz-<job>.log in the current folder: keep it in work.
    local rc=0
    (cd "$crashes" && "$build/fuzz/fuzz_$name" "${args[@]}" "$corpus" >"$log" 2>&1) || rc=$?
    [[ -f "$crashes/fuzz-0.log" ]] && cat "$crashes/fuzz-0.log" >>"$log" && rm -f "$crashes/fuzz-0.log"
    return $rc
}

# One line per harness: executions, corpus size, and the crash files if any.
report_one() {
    local name=$1 rc=$2 log="$work/$1.log"
    local execs
    execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1 || true)
    [[ -n "$execs" ]] || execs=$(grep -Eo '^#[0-9]+' "$log" | tr -d '#' | tail -1 || true)
    local found
    found=$(find "$work/crashes/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
    printf '%-14s executions: %-10s corpus: %-6s exit: %s\n' "$name" "${execs:-?}" \
        "$(find "$work/corpus/$name" -type f | wc -l)" "$rc"
    if [[ -n "$found" || "$rc" != 0 ]]; then
        [[ -n "$found" ]] && sed 's/^/    /' <<<"$found"
        grep -E 'ERROR:|SUMMARY:|invariant broken' "$log" | head -5 | sed 's/^/    /'
        return 1
    fi
}

failed=0
declare -A pids=()
declare -A codes=()
# Reaps one finished harness and records its exit code.
reap_one() {
    local done_pid rc=0
    wait -n -p done_pid || rc=$?
    for n in "${!pids[@]}"; do
        if [[ "${pids[$n]}" == "$done_pid" ]]; then
            codes[$n]=$rc
            unset "pids[$n]"
        fi
    done
}
for name in "${names[@]}"; do
    while ((${#pids[@]} >= parallel)); do reap_one; done
    run_one "$name" &
    pids[$name]=$!
done
while ((${#pids[@]})); do reap_one; done

echo "== fuzz ($mode) =="
for name in "${names[@]}"; do
    report_one "$name" "${codes[$name]:-1}" || failed=1
done
if ((failed)); then
    echo "fuzzing found problems; logs and crash files are in $work" >&2
    exit 1
fi
