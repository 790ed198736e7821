#!/usr/bin/python3
"""A page that calls window.open 1,000 times in one loop without a user
gesture: the shell stays responsive (a later click still reaches the page and
its report arrives), opens no window, hands only the first three of each
10-second span to the system handler and says in one line per span how many
it dropped. Of the requests made inside one click's handler only the first
has the click's gesture; the others count as without one.

How many spans the requests take depends on the machine's speed: the checks
hold for any number (every request either handed on or counted, at most
three without a gesture per span). The limit's timing is
new_window_limit_test.cpp on an injected clock; the shell's memory across
floods is a benchmark (bench/new_window/flood_memory.py)."""
import re

import harness
import server as fixture_server

# The fixture server serves tests/fixtures/pages/; these pages are under
# tests/fixtures/nav/, so its root moves up one level for this test ("/nav/...").
fixture_server.PAGES = harness.FIXTURES

MAIN = (1440, 900)
FLOOD = 1000
# Requests without a gesture handed on per window within a span.
BURST = 3
CLICK_FLOOD = 20
DROPPED = re.compile(r"^\[mistlane-desktop\] dropped (\d+) new-window requests without a user gesture "
                     r"\(at most 3 within 10 s are handed on\)$")


class Flood(harness.TestCase):
    def test_a_thousand_window_opens(self):
        with self.session(start="/nav/newwin.html", timeout=280) as s:
            s.server.wait_beacon("newwin", timeout=30)
            centres = s.server.beacons("newwin")[0]["data"]["centres"]
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=60, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=30, what="splash closed")

            def click(target):
                x, y = centres[target]
                s.xdotool("mousemove", "--window", main, x, y, "click", 1)

            click("flood")
            report = s.server.wait_beacon("flood", timeout=120)
            self.assertEqual(report, {"round": 1, "count": FLOOD, "nulls": FLOOD})
            s.wait_opened(BURST, timeout=60)

            # Responsive: a click now reaches the page, which reports.
            click("report")
            where = s.server.wait_beacon("report", timeout=60)

            # Inside a click the first request has the gesture and goes on.
            click("click-flood")
            s.server.wait_beacon("click-flood", timeout=60)
            s.wait_for(lambda: "https://example.test/click-flood/1/0" in s.opened(), timeout=60,
                       what="the click's own request at the handler")
            visible = s.windows(name=None, visible=True)
            # Closed, so that the line for the span still open is written:
            # after the exit every request is accounted for.
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=60), 0)

            said = [l for l in s.stderr().splitlines() if l.startswith("[mistlane-desktop]")]
            counts = [int(m.group(1)) for m in map(DROPPED.match, said) if m]
            # The handler processes are started detached: wait until each
            # request handed on has arrived.
            opened = s.wait_opened(FLOOD + CLICK_FLOOD - sum(counts), timeout=60)
            with self.subTest("the first three of the flood and the click's own request reached the handler"):
                firsts = {"https://example.test/flood/1/%d" % i for i in range(BURST)}
                self.assertTrue(firsts | {"https://example.test/click-flood/1/0"} <= set(opened), opened)
                self.assertTrue(all(a.startswith(("https://example.test/flood/1/", "https://example.test/click-flood/1/"))
                                    for a in opened), opened)
            with self.subTest("no window opened and main stayed"):
                self.assertEqual(visible, [main])
                self.assertEqual(where["loads"], 1)
                self.assertEqual(where["href"], s.url("/nav/newwin.html"))
            with self.subTest("one line per span said how many it lost, and every request is accounted for"):
                self.assertEqual(len(counts), len(said), said)
                self.assertTrue(counts, said)
                self.assertEqual(len(opened) + sum(counts), FLOOD + CLICK_FLOOD, (said, opened))
                # Without a gesture: at most three per span, and each span
                # that dropped requests says so in its line (a last span may
                # have dropped none).
                self.assertLessEqual(len(opened) - 1, BURST * (len(counts) + 1), (said, opened))


if __name__ == "__main__":
    harness.main()
