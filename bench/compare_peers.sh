#!/usr/bin/env bash
# Times the three image steps of a computer-use turn against libvips and Pillow on one
# desktop-like 2880x1800 picture, every program pinned to the same core, and prints a table.
#   bench/compare_peers.sh [build dir (default: build)] [core (default: 3)] [runs (default: 15)]
# The PNG writer is also timed on four cores (the given core and the three after it), and the capture
# of a 2880x1800 screen under Xvfb beside one copy of such a frame, on the given core (the X server is
# not pinned).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
core=${2:-3}
runs=${3:-15}
cores4="$core-$((core + 3))"

need=()
for p in libvips-dev libvips-tools python3-pil; do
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
cc -O2 -o "$work/vips_peer" "$here/peers/vips_peer.c" $(pkg-config --cflags --libs vips)
cmake --build "$build" --target model_image_bench capture_bench >/dev/null

ours() {  # filter, cpu list -> median milliseconds and counters as JSON
  VELTO_BENCH_RGBA="$work/desktop.rgba" VELTO_BENCH_PNG="$work/desktop.png" taskset -c "$2" \
    "$build/bench/model_image_bench" --benchmark_filter="$1" --benchmark_repetitions="$runs" \
    --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null
}
ours '^(PixelsToModelImage|PngBytesToModelImage|PngEncode/1)/' "$core" >"$work/ours1.json"
ours '^PngEncode/4/' "$cores4" >"$work/ours4.json"
taskset -c "$core" "$build/bench/capture_bench" --benchmark_filter='^(frame_copy|capture_rgba)/2880/1800/' \
  --benchmark_repetitions="$runs" --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json 2>/dev/null >"$work/capture.json"
VIPS_CONCURRENCY=1 taskset -c "$core" "$work/vips_peer" "$work/desktop" "$runs" >"$work/vips.txt"
taskset -c "$core" "$py" "$here/peers/pillow_peer.py" "$work/desktop" "$runs" >"$work/pillow.txt"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def ours(name):
    out = {}
    for b in json.load(open(f"{work}/{name}"))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"].split("/real_time")[0]] = b
    return out
one, four, capture = ours("ours1.json"), ours("ours4.json"), ours("capture.json")
peer = lambda f: dict((k, float(v)) for k, v in (l.split() for l in open(f"{work}/{f}")))
vips, pil = peer("vips.txt"), peer("pillow.txt")
rows = [("RGBA pixels -> model image", one["PixelsToModelImage"]["real_time"], "pixels_to_model"),
        ("PNG bytes -> model image", one["PngBytesToModelImage"]["real_time"], "png_to_model"),
        ("PNG encode, 1 core", one["PngEncode/1"]["real_time"], "png_encode"),
        ("PNG encode, ours on 4 cores", four["PngEncode/4"]["real_time"], "png_encode")]
print(f"{'step (ms, median)':32} {'ours':>8} {'libvips':>8} {'Pillow':>8} {'ours/vips':>10} {'ours/PIL':>9}")
for label, t, key in rows:
    print(f"{label:32} {t:8.2f} {vips[key]:8.2f} {pil[key]:8.2f} {t / vips[key]:10.2f} {t / pil[key]:9.2f}")
size = int(one['PngEncode/1']['png_bytes'])
print(f"PNG size (bytes): ours {size}, libvips {int(vips['png_bytes'])}, Pillow {int(pil['png_bytes'])} "
      f"(ours/vips {size / vips['png_bytes']:.3f})")
grab, floor = capture["capture_rgba/2880/1800"]["real_time"], capture["frame_copy/2880/1800"]["real_time"]
print(f"capture 2880x1800 {grab:.2f} ms, one frame copy {floor:.2f} ms: {grab / floor:.2f} x the copy")
PY
