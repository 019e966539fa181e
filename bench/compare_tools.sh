#!/usr/bin/env bash
# Our desktop primitives beside the tools a user or a script would otherwise call, on one core, in
# alternating order: a 2880x1800 screenshot to PNG (scrot, maim, ImageMagick's import, Pillow's
# ImageGrab on X11 under Xvfb; grim on headless sway), a 100-character line of Latin, Chinese and
# symbols typed into the tests' GTK probe window (xdotool with and without its delay; wtype), and on
# X11 a click and a three-notch scroll (xdotool). The screen shows the generated desktop picture of
# bench/peers/make_desktop.py. Prints, per run, the median milliseconds, the ratio of our operation to
# each, and how many lines arrived exactly, clicks and scrolls arrived where sent, pictures were
# pixel-identical to ours; then the range of each ratio over the runs. Tools missing are installed.
#   bench/compare_tools.sh [build dir (default: build)] [core (default: 3)] [rounds (default: 9)] [runs (default: 3)]
# "ours (operation)" is one operation as the client carries it out, timed inside the running process
# (a session opened for it alone, the PNG encoded); the tools are timed as the processes a script would
# start, their start included. "ours (fresh session)" is the capture alone, beside Pillow's grab timed
# inside its interpreter.
# Needs root (sway runs as an unprivileged user the tests make). The desktops' servers run on the cores
# the script was given (taskset), what is timed on the one core.
#
# Measured 2026-12-17 on the 8-core build machine, otherwise quiet, bench/compare_tools.sh build 4 9 3
# (medians of 9 rounds; ranges over the three runs; ratios are within a run):
#   desktop  step                      who                          median ms     ours/it     right
#   X11      screenshot to PNG         ours (operation)              29-42        1           27/27
#                                      scrot                        328-367       0.09-0.11   27/27 identical
#                                      maim                         472-555       0.06-0.07   27/27 identical
#                                      import                       614-694       0.05-0.06   27/27 identical
#                                      Pillow (process)             443-526       0.07-0.08   27/27 identical
#                                      Pillow (in its interpreter)  361-422       0.08-0.10
#            capture to pixels         ours (fresh session)          65-74        1
#                                      Pillow grab (interpreter)    189-219       0.34-0.35
#            type 100 mixed chars      ours (operation)             4.6-7.9       1           27/27 exact
#                                      xdotool type                 680-692       0.01        26/27
#                                      xdotool type --delay 0        42-47        0.10-0.19   21/27
#            click                     ours (operation)             1.7-1.8       1           27/27
#                                      xdotool                      109           0.02        27/27
#            scroll 3 notches          ours (operation)             1.5           1           27/27
#                                      xdotool                      9.1-10.0      0.15-0.17   27/27
#   wlroots  screenshot to PNG         ours (operation)             131-156       1           27/27
#                                      grim                         344-389       0.34-0.44   27/27 identical
#            type 100 mixed chars      ours (operation)              57-60        1           27/27 exact
#                                      wtype                        450-473       0.13        27/27
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
core=${2:-3}
rounds=${3:-9}
runs=${4:-3}

need=()
for p in scrot maim imagemagick python3-pil xdotool grim wtype sway swaybg; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == "install ok installed" ]] || need+=("$p")
done
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}" >/dev/null
fi

cmake --build "$build" --target tools_driver >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's Pillow belongs to the system interpreter, whatever python3 comes first on PATH.
/usr/bin/python3 "$here/peers/make_desktop.py" "$work/desktop"

for run in $(seq "$runs"); do
  for desktop in x11 wlroots; do
    "$build/bench/tools_driver" "$desktop" "$core" "$rounds" "$work/desktop.rgba" "$work/desktop.png" \
      >"$work/run$run-$desktop.jsonl" 2>"$work/run$run-$desktop.log" ||
      { echo "run $run on $desktop failed:" >&2; tail -20 "$work/run$run-$desktop.log" >&2; exit 1; }
  done
done

python3 - "$work" "$runs" <<'PY'
import json, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
ranges = {}
for run in range(1, runs + 1):
    rows = []
    for desktop in ("x11", "wlroots"):
        # The desktops print lines of their own: the figures are the JSON ones.
        rows += [json.loads(l) for l in open(f"{work}/run{run}-{desktop}.jsonl") if l.startswith("{")]
    print(f"run {run}")
    print(f"  {'desktop':8} {'step':27} {'who':30} {'median ms':>10} {'ours/it':>8} {'right':>7}")
    ours = {}
    for r in rows:
        if r["name"] == "ours (operation)" or r["name"] == "ours (fresh session)":
            ours[r["desktop"], r["step"]] = statistics.median(r["ms"]) if r["ms"] else None
    for r in rows:
        median = statistics.median(r["ms"]) if r["ms"] else None
        mine = ours.get((r["desktop"], r["step"]))
        ratio = mine / median if mine and median else None
        key = (r["desktop"], r["step"], r["name"])
        ranges.setdefault(key, []).append((median, ratio, r["right"], len(r["ms"]) + r["failed"]))
        cell = f"{median:10.1f}" if median is not None else f"{'failed':>10}"
        print(f"  {r['desktop']:8} {r['step']:27} {r['name']:30} {cell} "
              f"{(f'{ratio:8.2f}' if ratio is not None else ' ' * 8)} {r['right']:3d}/{len(r['ms']) + r['failed']:<3d}")
print(f"\nover {runs} runs: median ms range, ours/it range, right")
for (desktop, step, name), values in ranges.items():
    ms = [v[0] for v in values if v[0] is not None]
    ratios = [v[1] for v in values if v[1] is not None]
    right = sum(v[2] for v in values)
    total = sum(v[3] for v in values)
    span = lambda xs, f: f"{f(min(xs))}-{f(max(xs))}" if xs else "-"
    print(f"  {desktop:8} {step:27} {name:30} {span(ms, lambda x: f'{x:.1f}'):>14} "
          f"{span(ratios, lambda x: f'{x:.2f}'):>11} {right:3d}/{total}")
PY
