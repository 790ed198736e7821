#!/usr/bin/python3
"""A page that calls window.open 1,000 times in one loop without a user
gesture: the shell stays responsive (a later click still reaches the page and
its report arrives), opens no window, hands only the first three of each
10-second span to the system handler and says in one line how many it
dropped, and its main process does not grow with the number of requests.
Of the requests made inside one click's handler only the first has the
click's gesture; the others count as without one.

Memory is read from /proc (VmRSS; Anonymous and Pss from smaps_rollup) of the
shell's own process (the web content runs in WebKit's own processes). The first flood
warms every cache on the way (GIO's application database, the launch code,
allocator arenas); the second must then leave the process where the first
left it, within a bound far below what keeping anything per request would
cost (see GROWTH_BOUND)."""
import re
import time

import harness
import server as fixture_server

# The fixture server serves tests/fixtures/pages/; these pages are under
# tests/fixtures/nav/, so its root moves up one level for this test ("/nav/...").
fixture_server.PAGES = harness.FIXTURES

MAIN = (1440, 900)
# Each window.open waits for the shell's answer: a flood of 1,000 takes the
# page 5-6 s on a slow, busy machine (2,000 took 10-12 s there and spilled
# into a second span), so that it stays within one SPAN.
FLOOD = 1000
# Requests without a gesture handed on per window within SPAN seconds.
BURST = 3
SPAN = 10.0
CLICK_FLOOD = 20
DROPPED = ("[mistlane-desktop] dropped %d new-window requests without a user gesture "
           "(at most 3 within 10 s are handed on)")
# Growth allowed from the end of the first flood to the end of the second:
# 1 MiB is 1 KiB per request, about what one request would leave behind if
# any of it were kept for good (its address text twice, the parsed address,
# the deferred task with its completion); measured between two settled states
# the process moves by 0.1 to 0.5 MiB. The first flood, which also warms
# GIO's application database and the allocator, may take twice that.
GROWTH_BOUND = 1024 * 1024
SETTLE = 3.0


def memory(pid):
    """{"rss", "anon", "pss"} in bytes for one process. RSS and the anonymous
    memory (heap, stacks: what a leak grows) are the figures bounded; PSS is
    printed only, as it moves with whatever else shares the same libraries
    (the handler processes being started, other tests' shells)."""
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
    return "%.1f MiB" % (n / 1048576.0) if n is not None else "n/a"


class Flood(harness.TestCase):
    def test_a_thousand_window_opens(self):
        with self.session(start="/nav/newwin.html", timeout=280) as s:
            s.server.wait_beacon("newwin", timeout=30)
            centres = s.server.beacons("newwin")[0]["data"]["centres"]
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")

            def click(target):
                x, y = centres[target]
                s.xdotool("mousemove", "--window", main, x, y, "click", 1)

            time.sleep(SETTLE)
            figures = [("before", memory(s.pid))]
            durations = []
            starts = []
            for round_ in (1, 2):
                if starts:
                    # The second flood starts in a new span, so its first
                    # request also reports what the first span dropped.
                    time.sleep(max(0.0, starts[-1] + SPAN + 0.5 - time.monotonic()))
                t0 = time.monotonic()
                starts.append(t0 + 1.5)  # the page's timer
                click("flood")
                report = s.server.wait_beacon("flood", timeout=60, count=round_)
                self.assertEqual(report, {"round": round_, "count": FLOOD, "nulls": FLOOD})
                durations.append(time.monotonic() - t0)
                s.wait_opened(BURST * round_, timeout=30)
                time.sleep(SETTLE)
                figures.append(("after flood %d" % round_, memory(s.pid)))

            # Responsive: a click now reaches the page, which reports at once.
            t0 = time.monotonic()
            click("report")
            where = s.server.wait_beacon("report", timeout=10)
            answer = time.monotonic() - t0

            # Inside a click the first request has the gesture and goes on.
            click("click-flood")
            s.server.wait_beacon("click-flood", timeout=30)
            s.wait_for(lambda: "https://example.test/click-flood/1/0" in s.opened(), timeout=60,
                       what="the click's own request at the handler")
            time.sleep(1.0)
            visible = s.windows(name=None, visible=True)
            # Closed, so that the line for the span still open is written.
            s.xdotool("windowactivate", "--sync", main)
            s.xdotool("key", "alt+F4")
            self.assertEqual(s.wait_exit(timeout=15), 0)

            for label, m in figures:
                print("shell main process %-14s RSS %s  anonymous %s  PSS %s" % (
                    label, mib(m["rss"]), mib(m["anon"]), mib(m["pss"])))
            print("flood durations (click to the page's report): %s; report answered in %.2f s" % (
                ", ".join("%.1f s" % d for d in durations), answer))

            said = [l for l in s.stderr().splitlines() if l.startswith("[mistlane-desktop]")]
            counts = [int(m.group(1)) for m in (re.match(re.escape(DROPPED).replace("%d", r"(\d+)") + "$", l) for l in said) if m]
            # The handler processes are started detached: wait until each
            # request handed on has arrived.
            opened = s.wait_opened(2 * FLOOD + CLICK_FLOOD - sum(counts), timeout=30)
            with self.subTest("three of each flood and the click's own request reached the handler"):
                floods = ["https://example.test/flood/%d/%d" % (r, i) for r in (1, 2) for i in range(BURST)]
                # The click's other requests count as without a gesture: they
                # fall in the second flood's span (dropped) or open a new one
                # (three of them go on).
                later = ["https://example.test/click-flood/1/%d" % i for i in range(1, 1 + BURST)]
                self.assertTrue(set(floods + ["https://example.test/click-flood/1/0"]) <= set(opened), opened)
                self.assertTrue(set(opened) <= set(floods + ["https://example.test/click-flood/1/0"] + later), opened)
            with self.subTest("no window opened and main stayed"):
                self.assertEqual(visible, [main])
                self.assertEqual(where["loads"], 1)
                self.assertEqual(where["href"], s.url("/nav/newwin.html"))
            with self.subTest("one line said how many each span lost"):
                # The first flood's line comes with the second flood's first
                # request; the second's when a later request opens a new span
                # (the click's flood, should the second flood have taken most
                # of its span) or, with the click's dropped ones, as the window
                # goes.
                self.assertEqual(len(counts), len(said), said)
                self.assertEqual(counts[0], FLOOD - BURST, said)
                self.assertEqual(len(opened) + sum(counts), 2 * FLOOD + CLICK_FLOOD, (said, opened))
            with self.subTest("the second flood did not grow the shell"):
                first, second = figures[1][1], figures[2][1]
                for key in ("rss", "anon"):
                    self.assertLess(second[key] - first[key], GROWTH_BOUND, "%s %s -> %s" % (
                        key, mib(first[key]), mib(second[key])))
            with self.subTest("the first flood, caches warming included, stayed within twice that"):
                before, first = figures[0][1], figures[1][1]
                for key in ("rss", "anon"):
                    self.assertLess(first[key] - before[key], 2 * GROWTH_BOUND, "%s %s -> %s" % (
                        key, mib(before[key]), mib(first[key])))

if __name__ == "__main__":
    harness.main()
