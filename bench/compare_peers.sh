#!/usr/bin/env bash
# Times the three image steps of a computer-use turn against libvips and Pillow on one
# desktop-like 2880x1800 picture, every program pinned to the same core, and prints a table; then
# the PNG writer against libvips (compression 1, no filter, one thread) on each screen of a generated
# corpus (bench/peers/make_corpus.py: editor, terminal, web page with photos, photo wallpaper,
# gradients, video frame, dense small text in many colours), `reps` times with the two taking turns to
# go first, as ranges per picture.
#   bench/compare_peers.sh [build dir (default: build)] [core (default: 3)] [runs (default: 15)] [reps (default: 3)]
# The PNG writer is also timed on four cores (the given core and the next three this process may use,
# fewer when it may use fewer: the row says which it had), and the capture of a 2880x1800 screen under
# Xvfb beside one copy of such a frame, on the given core (the X server is not pinned). A core this
# process may not use is refused.
# Last measured (core 5, 9 runs, two sessions of 3 repetitions, on a machine loaded by other builds,
# so wall times spread): the PNG is smaller than libvips's on every corpus screen, and takes under half
# its time on all but dense text: editor 0.82x the size at 0.15-0.48x the time, terminal 0.84x at
# 0.21-0.33x, web page 0.72x at 0.17-0.24x, wallpaper 0.70x at 0.17-0.35x, gradients 0.77x at
# 0.18-0.24x, video frame 0.67x at 0.14-0.24x; dense text 0.99x at 0.42-0.52x (unfiltered, it is the
# matcher's slowest screen, on the bound).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
core=${2:-3}
runs=${3:-15}
reps=${4:-3}

# The cores this process may use (its affinity, not the machine's count), in order.
mapfile -t allowed < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
if ! [[ "$core" =~ ^[0-9]+$ ]] || ! printf '%s\n' "${allowed[@]}" | grep -qx "$core"; then
  echo "core $core is not one this process may use (${allowed[*]})" >&2
  exit 2
fi
# The given core first, then the allowed ones after it, then those before it; at most four.
cores4=$(printf '%s\n' "${allowed[@]}" | awk -v c="$core" '$1 > c {after = after "," $1} $1 < c {before = before "," $1}
  END {split(c after before, list, ","); n = 0; for (i = 1; i in list && n < 4; ++i) out = out (n++ ? "," : "") list[i]; print out}')
ncores4=$(awk -F, '{print NF}' <<<"$cores4")

need=()
for p in libvips-dev libvips-tools python3-pil python3-numpy fonts-dejavu-core; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == "install ok installed" ]] || need+=("$p")
done
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

# Debian's Pillow belongs to the system interpreter, whatever python3 comes first on PATH.
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$py" "$here/peers/make_desktop.py" "$work/desktop"
mapfile -t screens < <("$py" "$here/peers/make_corpus.py" "$work/corpus")
cc -O2 -o "$work/vips_peer" "$here/peers/vips_peer.c" $(pkg-config --cflags --libs vips)
cmake --build "$build" --target model_image_bench capture_bench >/dev/null

ours() {  # picture, filter, cpu list -> median milliseconds and counters as JSON
  VELTO_BENCH_RGBA="$1.rgba" VELTO_BENCH_PNG="$1.png" taskset -c "$3" \
    "$build/bench/model_image_bench" --benchmark_filter="$2" --benchmark_repetitions="$runs" \
    --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null
}
ours "$work/desktop" '^(PixelsToModelImage|PngBytesToModelImage|PngEncode/1)/' "$core" >"$work/ours1.json"
ours "$work/desktop" '^PngEncode/4/' "$cores4" >"$work/ours4.json"
taskset -c "$core" "$build/bench/capture_bench" --benchmark_filter='^(frame_copy|capture_rgba)/2880/1800/' \
  --benchmark_repetitions="$runs" --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json 2>/dev/null >"$work/capture.json"
VIPS_CONCURRENCY=1 taskset -c "$core" "$work/vips_peer" "$work/desktop" "$runs" >"$work/vips.txt"
taskset -c "$core" "$py" "$here/peers/pillow_peer.py" "$work/desktop" "$runs" >"$work/pillow.txt"

# The corpus: ours and libvips on each picture in the same repetition, taking turns to go first.
for ((rep = 1; rep <= reps; ++rep)); do
  for i in "${!screens[@]}"; do
    name=${screens[$i]}
    order="ours vips"
    (((rep + i) % 2)) && order="vips ours"
    for who in $order; do
      if [[ $who == ours ]]; then
        ours "$work/corpus/$name" '^PngEncode/1/' "$core" >"$work/corpus-$rep-$name-ours.json"
      else
        VIPS_CONCURRENCY=1 taskset -c "$core" "$work/vips_peer" "$work/corpus/$name" "$runs" png \
          >"$work/corpus-$rep-$name-vips.txt"
      fi
    done
  done
done

python3 - "$work" "$cores4" "$ncores4" "$reps" "${screens[@]}" <<'PY'
import json, sys
work, cores4, ncores4, reps, screens = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]
def ours(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"].split("/real_time")[0]] = b
    return out
one, four, capture = ours(f"{work}/ours1.json"), ours(f"{work}/ours4.json"), ours(f"{work}/capture.json")
peer = lambda path: dict((k, float(v)) for k, v in (l.split() for l in open(path)))
vips, pil = peer(f"{work}/vips.txt"), peer(f"{work}/pillow.txt")
rows = [("RGBA pixels -> model image", one["PixelsToModelImage"]["real_time"], "pixels_to_model"),
        ("PNG bytes -> model image", one["PngBytesToModelImage"]["real_time"], "png_to_model"),
        ("PNG encode, 1 core", one["PngEncode/1"]["real_time"], "png_encode"),
        (f"PNG encode, ours on {ncores4} core{'s' if ncores4 > 1 else ''}", four["PngEncode/4"]["real_time"],
         "png_encode")]
print(f"{'step (ms, median)':32} {'ours':>8} {'libvips':>8} {'Pillow':>8} {'ours/vips':>10} {'ours/PIL':>9}")
for label, t, key in rows:
    print(f"{label:32} {t:8.2f} {vips[key]:8.2f} {pil[key]:8.2f} {t / vips[key]:10.2f} {t / pil[key]:9.2f}")
print(f"(the {ncores4}-core row ran 4 threads on cores {cores4})")
size = int(one['PngEncode/1']['png_bytes'])
print(f"PNG size (bytes): ours {size}, libvips {int(vips['png_bytes'])}, Pillow {int(pil['png_bytes'])} "
      f"(ours/vips {size / vips['png_bytes']:.3f})")
grab, floor = capture["capture_rgba/2880/1800"]["real_time"], capture["frame_copy/2880/1800"]["real_time"]
print(f"capture 2880x1800 {grab:.2f} ms, one frame copy {floor:.2f} ms: {grab / floor:.2f} x the copy")

span = lambda xs, f: f"{f(min(xs))}-{f(max(xs))}" if f(min(xs)) != f(max(xs)) else f(min(xs))
print(f"\nPNG encode per corpus screen, one core, {reps} runs (ranges; ratios within a run); "
      "goal: size <= 1.00x and time <= 0.50x libvips")
print(f"{'screen':12} {'ours ms':>13} {'libvips ms':>13} {'time ratio':>11} {'ours bytes':>10} "
      f"{'libvips bytes':>13} {'size':>6}  goal")
for name in screens:
    t_ours, t_vips, b_ours, b_vips = [], [], [], []
    for rep in range(1, reps + 1):
        o = ours(f"{work}/corpus-{rep}-{name}-ours.json")["PngEncode/1"]
        v = peer(f"{work}/corpus-{rep}-{name}-vips.txt")
        t_ours.append(o["real_time"]), t_vips.append(v["png_encode"])
        b_ours.append(int(o["png_bytes"])), b_vips.append(int(v["png_bytes"]))
    ratios = [o / v for o, v in zip(t_ours, t_vips)]
    sizes = [o / v for o, v in zip(b_ours, b_vips)]
    met = max(ratios) <= 0.5 and max(sizes) <= 1.0
    print(f"{name:12} {span(t_ours, lambda x: f'{x:.1f}'):>13} {span(t_vips, lambda x: f'{x:.1f}'):>13} "
          f"{span(ratios, lambda x: f'{x:.2f}'):>11} {span(b_ours, str):>10} {span(b_vips, str):>13} "
          f"{span(sizes, lambda x: f'{x:.2f}'):>6}  {'met' if met else 'MISSED'}")
PY
