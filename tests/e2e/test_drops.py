#!/usr/bin/python3
"""A file dragged from another program onto the shell's windows: the drop is
taken (the source program sees it accepted, not refused), the page receives
no drag event and no drop, and the web view does not open the file.

The drag comes from tests/fixtures/env/drag_source.py, a GTK program that
offers a file as text/uri-list the way a file manager does, driven with the
pointer (xdotool mousedown, moves, mouseup)."""
import os
import subprocess
import sys

import harness

ENV = os.path.join(harness.FIXTURES, "env")
sys.path.insert(0, ENV)
import routes  # noqa: E402  (tests/fixtures/env/routes.py)

routes.install()

SOURCE = (20, 20)  # where the drag source's window is; the main window is centred, far from it


class Drops(harness.TestCase):
    def start_source(self, s):
        dropped = os.path.join(s.home, "dropped.html")
        with open(dropped, "w") as f:
            f.write("<!doctype html><title>dropped</title>"
                    "<script>fetch('%s',{method:'POST',body:'{}'})</script>" % s.url("/beacon?name=opened-drop"))
        log_path = os.path.join(s.artifacts, "drag-source.txt")
        log = open(log_path, "w")
        s.spawn(["/usr/bin/python3", os.path.join(ENV, "drag_source.py"), str(SOURCE[0]), str(SOURCE[1]), dropped],
                stdout=log, stderr=subprocess.STDOUT)
        log.close()

        def lines():
            with open(log_path) as f:
                return [line.strip() for line in f if line.strip()]
        s.wait_for(lambda: "ready" in lines(), timeout=15, what="the drag source")
        return lines

    def drag(self, s, lines, to_x, to_y):
        """Drags the file from the source to (to_x, to_y) and drops it there
        once the window under the pointer has said it takes it; returns the
        source's lines from the drag's beginning to its end."""
        start = len(lines())

        def since(prefix):
            return [l for l in lines()[start:] if l.startswith(prefix)]
        x, y = SOURCE[0] + 80, SOURCE[1] + 80
        s.xdotool("mousemove", "--sync", x + 5, y + 5)
        s.xdotool("mousemove", "--sync", x, y)
        s.xdotool("mousedown", 1)
        # The source starts its drag once the pointer has moved past the
        # drag threshold with the button down; it says so.
        nudge = [0]

        def began():
            nudge[0] += 2
            s.xdotool("mousemove", x + nudge[0], y + nudge[0])
            return since("drag-begin")
        s.wait_for(began, timeout=10, interval=0.1, what="the drag to begin")
        steps = 20
        for i in range(1, steps + 1):
            s.xdotool("mousemove", x + (to_x - x) * i // steps, y + (to_y - y) * i // steps)
        # Each move over the target is a position the target answers; the
        # drop goes where the last answer said it would be taken.
        wiggle = [3]

        def answered():
            wiggle[0] = -wiggle[0]
            s.xdotool("mousemove", to_x + wiggle[0], to_y)
            return since("target-accepts")
        s.wait_for(answered, timeout=10, interval=0.2, what="the target to answer the drag")
        s.xdotool("mouseup", 1)
        s.wait_for(lambda: since("drag-end"), timeout=10, what="the end of the drag")
        return lines()[start:]

    def page_saw(self, s, main, count):
        """The drag events the page had seen before a click on it (the
        sentinel: a click after the drop reaches the page after any event
        of the drop would have)."""
        g = s.geometry(main)
        s.xdotool("mousemove", "--sync", g.x + 200 + count, g.y + 200)
        s.xdotool("click", 1)
        return s.server.wait_beacon("drops-click", timeout=20, count=count)["seen"]

    def test_a_file_dropped_on_main_is_taken_and_never_reaches_the_page(self):
        with self.session(start="/env/drops.html") as s:
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=30, what="main shown")
            s.server.wait_beacon("drops-page", timeout=20)
            lines = self.start_source(s)
            g = s.geometry(main)
            clicks = 1
            for name, (x, y) in (("middle", (g.x + g.width // 2, g.y + g.height // 2)),
                                 ("near a corner", (g.x + 40, g.y + g.height - 40))):
                with self.subTest(name):
                    events = self.drag(s, lines, x, y)
                    self.assertIn("drag-begin", events)
                    self.assertNotIn("drag-failed", " ".join(events), "the drop was refused: %r" % events)
                    self.assertIn("drag-end accepted", events)
                    # Taken without reading it: the shell asks for none of the data.
                    self.assertFalse([e for e in events if e.startswith("data-get")], events)
                    self.assertEqual(self.page_saw(s, main, clicks), [], "drag events reached the page")
                    clicks += 1
            s.screenshot("after-drops")
            self.assertEqual([b["data"] for b in s.server.beacons("drops-event")], [])
            self.assertEqual(s.server.beacons("opened-drop"), [])
            # The page is still the one it was, and still running.
            count = len(s.server.beacons("drops-page"))
            s.server.wait_beacon("drops-page", timeout=5, count=count + 1)
            self.assertEqual({b["data"]["href"] for b in s.server.beacons("drops-page")}, {s.url("/env/drops.html")})
            self.assertEqual(len(s.windows(visible=True)), 1)

    def test_a_file_dropped_on_the_splash_is_taken_and_not_opened(self):
        # The start page answers slowly: the splash stays up meanwhile.
        with self.session(start="/slow-page?ms=40000") as s:
            splash = s.wait_window(visible=True, timeout=20)
            g = s.geometry(splash)
            lines = self.start_source(s)
            events = self.drag(s, lines, g.x + g.width // 2, g.y + g.height // 2)
            self.assertIn("drag-begin", events)
            self.assertNotIn("drag-failed", " ".join(events), "the drop was refused: %r" % events)
            self.assertIn("drag-end accepted", events)
            self.assertFalse([e for e in events if e.startswith("data-get")], events)
            s.screenshot("after-drop-on-splash")
            # The splash page cannot report what it saw. The web view could
            # open the dropped file only by asking the source for its
            # address (data-get, none above), which the source answers
            # before the drag ends; and had it opened it, the file's page
            # would have reported.
            self.assertEqual(s.server.beacons("opened-drop"), [])
            self.assertEqual(s.windows(visible=True), [splash])
            self.assertEqual(s.geometry(splash), g)


if __name__ == "__main__":
    harness.main()
