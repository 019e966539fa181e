#!/usr/bin/env bash
# X11 typing of text rich in characters outside the layout: exactness and time of our tree beside a
# baseline tree (default: main) and `xdotool type --delay 0`, in the same run, into the tests' GTK probe
# window under Xvfb and openbox, once keeping up and once busy (its loop blocked 300 ms every 700 ms).
# Texts: N texts of 100 distinct CJK characters, a 1,000-character mixed text, a 100-character line with
# 45 distinct characters outside the layout, and, for scale, a 100-character line the layout types.
# Each contender types every text in turn (bench/typing_exactness_bench.cpp); the contenders alternate.
#   bench/typing_exactness.sh [build dir (default: build)] [baseline revision (default: main)] [N (default: 20)] [runs (default: 1)]
# "op" is until the operation returned (xdotool: its process ended), "arrive" until the last character
# reached the window (or nothing changed for 1.5 s); per char is arrive / characters. "wrong" counts the
# characters that arrived other than typed, missing or extra, over every text of the row; "done exact"
# counts the texts that were reported done and arrived exactly. Ratios are ours / theirs, arrival times
# (medians), within the run. The baseline is built from a copy of its tree with this bench file added.
#
# Measured 2026-12-18 on the 8-core build machine while six other builds and test runs shared it
# (bench/typing_exactness.sh build main 3 1; one run, so single texts are noisy; the receiver's own pace
# dominates: the probe took 3-25 ms per key even for plain ASCII):
#   receiver text       who       texts  op ms  arrive ms per char wrong done exact  ours/main ours/xdotool
#   steady   cjk100     ours          3    83.5     83.5    0.83      0    3/3          0.25       0.23
#            cjk100     main          3   340.7    340.7    3.41      0    3/3
#            cjk100     xdotool       3   359.3    359.3    3.59    300    0/3
#            mixed1000  ours          1  3768     3768      3.77      0    1/1          0.77       0.82
#            mixed1000  main          1  4882     4882      4.88      0    1/1
#            mixed1000  xdotool       1  4569     4569      4.57    971    0/1
#            line45     ours          1   903.9    903.9    9.04      0    1/1          2.65       0.85
#            line45     main          1   341.7    341.7    3.42      0    1/1
#            line45     xdotool       1   594.9   1069.3   10.69     97    0/1
#            ascii100   ours          1    11.1    343.4    3.43      0    1/1          0.33       0.98
#   busy     cjk100     ours          3   126.9    126.9    1.27      0    3/3          0.24       0.83
#            cjk100     main          3   530.2    530.2    5.30      0    3/3
#            cjk100     xdotool       3   153.6    153.6    1.54    299    0/3
#            mixed1000  ours          1  7925     7925      7.92      0    1/1          1.17       2.25
#            mixed1000  main          1  6778     6778      6.78      0    1/1
#            line45     ours          1  2317     2317     23.17      0    1/1          1.24       4.15
#            line45     main          1  1864     1864     18.64      0    1/1
#            ascii100   ours          1    12.2   2453.6   24.54      0    1/1          1.74       4.67
#            ascii100   main          1    20.5   1407.3   14.07      0    1/1
# A second run, 20 texts of 100 (bench/typing_exactness.sh build main 20 1), the machine as loaded:
#   steady cjk100  ours 348.6 ms (3.49/char) 0 wrong 20/20; main 589.8 (5.90) 0 wrong 20/20; xdotool 652.2,
#                  1,969 wrong, 0/20 exact: ours/main 0.59, ours/xdotool 0.53
#   busy   cjk100  ours 224.1 (2.24/char) 0 wrong 20/20; main 516.4 (5.16) 0 wrong 20/20; xdotool 269.5,
#                  1,981 wrong, 0/20: ours/main 0.43, ours/xdotool 0.83
#   mixed1000 ours/main 2.05 steady, 1.20 busy; line45 1.34 and 1.38; ascii100 (nothing lent) 1.02 and
#   1.74: the probe took 13-31 ms per key even for plain ASCII in this run, so single texts measure its pace.
# Ours ends once the window has confirmed it read every key (op = arrive); main and xdotool return once
# the keys are sent. xdotool's characters outside the layout arrive wrong nearly always here. Main was
# exact in this run but not in others on the same machine (33-57 of 100 wrong per busy cjk100 text,
# 694 of 1,000 in a mixed text, tests/desktop/input_typing_test.cpp fails on it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
baseline=${2:-main}
count=${3:-20}
runs=${4:-1}

for p in xdotool openbox xvfb; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == "install ok installed" ]] ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$p" >/dev/null
done
cmake --build "$build" --target typing_exactness_bench velto_gtk_probe >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$here/.." archive "$baseline" | tar -x -C "$work" --one-top-level=base
cp "$here/typing_exactness_bench.cpp" "$work/base/bench/"
cmake -S "$work/base" -B "$work/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/base/build" -j 3 --target typing_exactness_bench >/dev/null
probe="$build/tests/velto_gtk_probe"

for run in $(seq "$runs"); do
  for receiver in steady busy; do
    "$build/bench/typing_exactness_bench" "$probe" ours "$receiver" "$count" 2>/dev/null | sed 's/"who":"ours"/"who":"ours"/'
    "$work/base/build/bench/typing_exactness_bench" "$probe" ours "$receiver" "$count" 2>/dev/null | sed 's/"who":"ours"/"who":"baseline"/'
    "$build/bench/typing_exactness_bench" "$probe" xdotool "$receiver" "$count" 2>/dev/null
  done >"$work/run$run.jsonl"
done

python3 - "$work" "$runs" "$baseline" <<'PY'
import json, statistics, sys
work, runs, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for run in range(1, runs + 1):
    rows = [json.loads(l) for l in open(f"{work}/run{run}.jsonl") if l.startswith("{")]
    print(f"run {run} (baseline: {baseline})")
    print(f"  {'receiver':8} {'text':10} {'who':9} {'texts':>5} {'op ms':>9} {'arrive ms':>10} {'per char':>9} "
          f"{'wrong':>6} {'done exact':>10}  {'ours/baseline':>13} {'ours/xdotool':>12}")
    for receiver in ("steady", "busy"):
        for text in ("cjk100", "mixed1000", "line45", "ascii100"):
            med = {}
            for who in ("ours", "baseline", "xdotool"):
                r = [x for x in rows if x["receiver"] == receiver and x["text"] == text and x["who"] == who]
                if not r:
                    continue
                op = statistics.median(x["op_ms"] for x in r)
                arrive = statistics.median(x["arrive_ms"] for x in r)
                med[who] = arrive
                wrong = sum(x["wrong"] for x in r)
                exact = sum(1 for x in r if not x["failed"] and x["wrong"] == 0)
                done = sum(1 for x in r if not x["failed"])
                ratios = ""
                if who == "ours":
                    # filled in below, once the others are known
                    pass
                line = (f"  {receiver:8} {text:10} {who:9} {len(r):5} {op:9.1f} {arrive:10.1f} "
                        f"{arrive / r[0]['chars']:9.2f} {wrong:6} {exact:4}/{done:<5}")
                med[who + "_line"] = line
            if "ours_line" in med:
                b = med.get("baseline"); x = med.get("xdotool")
                med["ours_line"] += (f"  {med['ours'] / b:13.2f}" if b else "  " + " " * 13) + \
                                    (f" {med['ours'] / x:12.2f}" if x else "")
            for who in ("ours", "baseline", "xdotool"):
                if who + "_line" in med:
                    print(med[who + "_line"])
PY
