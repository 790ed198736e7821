#!/usr/bin/python3
"""Navigation watch timing on Linux: is the watch asked about a top-level
navigation of main before its request reaches the server, and by how much?

Not a test (and not part of the test command): it prints figures. Usage,
from a build (the debug or the release program):

    bench/navigation/watch_timing.py --shell build/release/src/mistlane-desktop [--navigations 60]

main bounces between the start host (127.0.0.1) and a second origin
(localhost) on the loopback fixture server, one top-level navigation per
page (tests/fixtures/nav/bounce.html), with diagnostics on, so each arrival
on the second origin writes the watch's off-origin line. For each of those
requests the server notes, as it reads the request, whether the line is
already on the shell's stderr (exact) and the moment; a watcher notes the
moment the line appeared (polled, so it may see it late when the test
process is busy). Printed: how many lines were on stderr when their request
reached the server, and the lead (server time minus line time, positive
when the watch came first): median, min and max.
"""
import argparse
import os
import statistics
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)

import harness  # noqa: E402
import server as fixture_server  # noqa: E402

fixture_server.PAGES = harness.FIXTURES
LINE = "[mistlane-desktop] off-origin navigation: "


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    ap.add_argument("--navigations", type=int, default=60)
    args = ap.parse_args()
    os.environ["MISTLANE_DESKTOP_BIN"] = os.path.abspath(args.shell)

    line_seen = {}  # address -> monotonic time its line appeared

    with harness.Session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False) as s:
        home = s.url("").rstrip("/")
        other = "http://localhost:%d" % s.server.port
        query = urllib.parse.urlencode({"n": args.navigations, "home": home, "other": other})
        s.start = home + "/nav/bounce.html?" + query
        stop = threading.Event()

        def watch_stderr():
            seen = 0
            while not stop.is_set():
                lines = s.stderr().splitlines()
                now = time.monotonic()
                for line in lines[seen:]:
                    if line.startswith(LINE):
                        line_seen.setdefault(line[len(LINE):], now)
                seen = len(lines)
                time.sleep(0.0002)

        present_at_arrival = []
        record = s.server._add_request

        def add_request(path, host):
            if path == "/nav/bounce.html" and (host or "").startswith("localhost"):
                lines = [l for l in s.stderr().splitlines() if l.startswith(LINE)]
                present_at_arrival.append(len(lines) >= len(present_at_arrival) + 1)
            record(path, host)
        s.server._add_request = add_request

        watcher = threading.Thread(target=watch_stderr, daemon=True)
        watcher.start()
        s.launch()
        s.server.wait_beacon("bounce-done", timeout=60 + args.navigations)
        time.sleep(1.0)
        stop.set()
        watcher.join()
        arrivals = [(path, host, t) for path, host, t in s.server.requests()
                    if path == "/nav/bounce.html" and host and host.startswith("localhost")]
        urls = [a for a in line_seen]

    # Each line names one address; the requests come in the same order.
    leads = []
    for address, (_, _, at_server) in zip(urls, arrivals):
        leads.append(at_server - line_seen[address])
    if not leads:
        print("no off-origin navigation measured")
        return 1
    ms = sorted(l * 1000.0 for l in leads)
    print("off-origin navigations measured: %d (lines %d, requests %d)" % (len(leads), len(urls), len(arrivals)))
    print("line on stderr when the request reached the server: %d of %d" % (
        sum(present_at_arrival), len(present_at_arrival)))
    print("lead (server time - line time): median %.2f ms, min %.2f ms, max %.2f ms" % (
        statistics.median(ms), ms[0], ms[-1]))
    print("(the line's time is when the poller saw it, which can be late: the lead is a lower bound)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
