#!/usr/bin/env bash
# Soak: the real client, signed in on a private Xvfb (openbox, private D-Bus), carries out many mixed
# operations queued at the simulated Hub (pointer moves, clicks, scrolls, keys, typed Latin and Chinese
# text, screenshots, connection checks, an unknown application), while its RSS, open descriptors,
# threads and shared-memory segments are sampled. After the warm-up the RSS trend is fitted by least
# squares and given per 10,000 operations, as are the other counts; the run passes when RSS grows by at
# most 1 MiB per 10,000 operations and the other counts peak no higher in the last third of the samples
# than in the first.
#   bench/soak.sh [build dir (default: build)] [operations (default: 20000)] [warm-up operations (default: 4000)]
# Samples go to standard output as they are taken, one line each (operations done, RSS KiB, fds,
# threads, SysV segments attached, memfd mappings). Pin it: taskset -c 2-7 bench/soak.sh.
#
# Measured 2026-12-17 on the shared build machine (other builds running), bench/soak.sh build 20000
# 4000 under taskset -c 2-7: 20,000 operations in 2,447 s (every operation is reported running and
# done to the Hub and recorded on disk; the 400 unknown applications failed as meant, and so did 400
# key presses of a lone modifier, a mix since corrected). After the warm-up (4,096 to 20,000 operations, 32 samples): RSS
# 188-197 MiB with a trend of -643 KiB per 10,000 operations, fds 27-31, threads 22-23, SysV segments
# 3-4 (4 only while a capture holds its segment), one memfd mapping: no growth.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
total=${2:-20000}
warmup=${3:-4000}
# shellcheck source=bench/client_desktop.sh
source "$here/client_desktop.sh"
start_client_desktop "$build" 1280x800x24
start_signed_in_client soak@example.test || { echo "no sign-in after 20 s" >&2; exit 1; }

python3 - "$hub" "$client" "$total" "$warmup" <<'PY'
import json, os, sys, time, urllib.request

hub, client, total, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(hub + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as answer:
        return json.load(answer)

hands = call("GET", "/_sim/hands")
if len(hands) != 1:
    sys.exit(f"expected one signed-in Hand, the Hub has {len(hands)}")
hand = hands[0]["id"]

# One round of the mix: 50 operations. The text goes through the keymap (Latin, symbols) and borrowed
# keycodes (Chinese); the unknown application walks the desktop entries and fails.
MIX = (
    [("mouse_move", {"x": 100 + 37 * i % 1000, "y": 80 + 53 * i % 600}) for i in range(12)]
    + [("mouse_click", {"x": 640 + i, "y": 700}) for i in range(8)]
    + [("mouse_scroll", {"x": 640, "y": 400, "dy": 3 if i % 2 else -3}) for i in range(8)]
    + [("key_press", {"key": k}) for k in ("home", "escape", "a", "f5", "tab", "down", "z", "escape")]
    + [("type_text", {"text": t}) for t in ("soak 1+2=3", "你好，世界", "mixed 文字 & symbols!", "ok",
                                           "é ü ß", "汉字")]
    + [("check_connection", None)] * 4
    + [("screenshot", {"screen": 0})] * 2
    + [("open_app", {"name": "no-such-application-here"})]
    + [("wait", {"seconds": 0})]
)
assert len(MIX) == 50

def queue_round():
    for kind, payload in MIX:
        body = {"hand_id": hand, "kind": kind, "title": "soak"}
        if payload is not None:
            body["payload"] = payload
        call("POST", "/_sim/operations", body)

def finished():
    ops = call("GET", "/_sim/operations")
    done = sum(1 for o in ops if o["status"] in ("done", "failed"))
    failed = {}
    for o in ops:
        if o["status"] == "failed":
            count, message = failed.get(o["kind"], (0, ""))
            failed[o["kind"]] = (count + 1, message or (o.get("history") or [{}])[-1].get("message", ""))
    return done, len(ops), failed

def sample():
    status = open(f"/proc/{client}/status").read().split("\n")
    field = lambda name: next(int(l.split()[1]) for l in status if l.startswith(name + ":"))
    maps = open(f"/proc/{client}/maps").read().split("\n")
    sysv = sum(1 for l in maps if "SYSV" in l)
    memfd = sum(1 for l in maps if "/memfd:" in l)
    return field("VmRSS"), len(os.listdir(f"/proc/{client}/fd")), field("Threads"), sysv, memfd

# Keep about 1,500 operations waiting so that every cycle has work; the Hub's request log is cleared
# as it goes, so the simulator's own memory stays small.
queued = 0
samples = []
next_sample = 0
start = time.monotonic()
print(f"{'ops':>7} {'RSS KiB':>9} {'fds':>5} {'threads':>7} {'SysV':>5} {'memfd':>5} {'s':>7}", flush=True)
while True:
    done, known, failed = finished()
    while queued < total and queued - done < 1500:
        queue_round()
        queued += len(MIX)
    if done >= next_sample or done >= total:
        rss, fds, threads, sysv, memfd = sample()
        samples.append((done, rss, fds, threads, sysv, memfd))
        print(f"{done:7d} {rss:9d} {fds:5d} {threads:7d} {sysv:5d} {memfd:5d} {time.monotonic() - start:7.0f}",
              flush=True)
        next_sample = done + 500
    if done >= total:
        break
    call("DELETE", "/_sim/requests")
    time.sleep(2)
    if not os.path.exists(f"/proc/{client}"):
        sys.exit("the client ended during the soak")

elapsed = time.monotonic() - start
print(f"\n{done} operations in {elapsed:.0f} s ({done / elapsed:.0f}/s); failed by kind: {failed or 'none'}")
# The unknown application is meant to fail; any other failure is named with its first message.

def slope(points):  # least squares, per 10,000 operations
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return 10000 * sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0

after = [s for s in samples if s[0] >= warmup]
if len(after) < 3:
    sys.exit("too few samples after the warm-up")
names = ("RSS KiB", "fds", "threads", "SysV segments", "memfd mappings")
verdict = True
print(f"after the warm-up ({after[0][0]} to {after[-1][0]} operations, {len(after)} samples):")
for i, name in enumerate(names, start=1):
    trend = slope([(s[0], s[i]) for s in after])
    first, last = after[0][i], after[-1][i]
    low, high = min(s[i] for s in after), max(s[i] for s in after)
    print(f"  {name:15} first {first:8d}  last {last:8d}  range {low}..{high}  trend {trend:+10.1f} per 10,000")
    if i == 1:
        verdict &= trend <= 1024
    else:
        # Counts move by one while an operation holds a thread, a descriptor or a segment: a leak shows
        # as a higher peak in the last third than in the first.
        third = max(1, len(after) // 3)
        verdict &= max(s[i] for s in after[-third:]) <= max(s[i] for s in after[:third])
print("no growth after the warm-up" if verdict else "GROWTH after the warm-up")
sys.exit(0 if verdict else 1)
PY
