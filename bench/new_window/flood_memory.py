#!/usr/bin/python3
"""Memory of the shell's main process across two window.open floods on
Linux: does it keep anything per request?

Not a test (and not part of the test command): it prints figures. Usage,
from a build (the debug or the release program):

    bench/new_window/flood_memory.py --shell build/release/src/mistlane-desktop

A page (tests/fixtures/nav/newwin.html) calls window.open 1,000 times in one
loop without a user gesture, twice, the second flood in a later span of the
new-window limit. Memory is read from /proc (VmRSS; Anonymous and Pss from
smaps_rollup) of the shell's own process (the web content runs in WebKit's
own processes) before, after the first flood and after the second, each
once the process has been left alone for a few seconds. The first flood
warms every cache on the way (GIO's application database, the launch code,
allocator arenas); the second should leave the process where the first left
it. Printed: the figures, and the growth from the first flood's end to the
second's against GROWTH_BOUND (1 MiB: 1 KiB per request, about what one
request would leave behind if any of it were kept for good; measured between
two settled states the process moves by 0.1 to 0.5 MiB), and the first
flood's against twice that.
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import harness  # noqa: E402
import server as fixture_server  # noqa: E402

fixture_server.PAGES = harness.FIXTURES
MAIN = (1440, 900)
FLOOD = 1000
BURST = 3
SPAN = 10.0
GROWTH_BOUND = 1024 * 1024
SETTLE = 3.0


def memory(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                figures["rss"] = int(line.split()[1]) * 1024
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key = {"Pss:": "pss", "Anonymous:": "anon"}.get(line.split()[0])
            if key:
                figures[key] = int(line.split()[1]) * 1024
    return figures


def mib(n):
    return "%.1f MiB" % (n / 1048576.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    args = ap.parse_args()
    os.environ["MISTLANE_DESKTOP_BIN"] = os.path.abspath(args.shell)

    with harness.Session(start="/nav/newwin.html", timeout=280, name="bench-flood-memory") as s:
        s.server.wait_beacon("newwin", timeout=30)
        centres = s.server.beacons("newwin")[0]["data"]["centres"]
        main_window = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=60, what="main shown")
        s.wait_for(lambda: s.windows() == [main_window], timeout=30, what="splash closed")
        time.sleep(SETTLE)
        figures = [("before", memory(s.pid))]
        durations = []
        started = None
        for round_ in (1, 2):
            if started is not None:
                # A new span of the limit for the second flood.
                time.sleep(max(0.0, started + SPAN + 0.5 - time.monotonic()))
            t0 = time.monotonic()
            started = t0 + 1.5  # the page's timer
            x, y = centres["flood"]
            s.xdotool("mousemove", "--window", main_window, x, y, "click", 1)
            report = s.server.wait_beacon("flood", timeout=120, count=round_)
            durations.append(time.monotonic() - t0)
            s.wait_opened(BURST * round_, timeout=60)
            time.sleep(SETTLE)
            figures.append(("after flood %d" % round_, memory(s.pid)))
            print("flood %d: %d requests, %d refused to the page, %.1f s from the click to the page's report" % (
                round_, report["count"], report["nulls"], durations[-1]))

    for label, m in figures:
        print("shell main process %-14s RSS %s  anonymous %s  PSS %s" % (
            label, mib(m["rss"]), mib(m["anon"]), mib(m["pss"])))
    for (label, bound), (a, b) in ((("second flood", GROWTH_BOUND), (figures[1][1], figures[2][1])),
                                   (("first flood, caches warming", 2 * GROWTH_BOUND), (figures[0][1], figures[1][1]))):
        for key in ("rss", "anon"):
            growth = b[key] - a[key]
            print("%-28s %-4s grew %s (bound %s): %s" % (label, key, mib(growth), mib(bound),
                                                         "within" if growth < bound else "OVER"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
