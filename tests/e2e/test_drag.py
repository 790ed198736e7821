#!/usr/bin/python3
"""The splash card is a drag region: dragging it with the mouse moves the
frameless window; a click without a drag leaves it where it is."""
import time

import harness


class DragRegion(harness.TestCase):
    def test_dragging_the_splash_card_moves_the_window(self):
        with self.session(start="/slow?ms=30000") as s:
            splash = s.wait_window(visible=True)
            time.sleep(1.0)  # the page has painted and its scripts run
            before = s.geometry(splash)
            x, y = before.x + before.width // 2, before.y + before.height // 2

            # (xdotool's --sync waits for a motion, so never move to where the pointer is.)
            s.xdotool("mousemove", "--sync", 5, 5)
            s.xdotool("mousemove", "--sync", x, y)
            s.xdotool("click", 1)
            time.sleep(0.5)
            self.assertEqual(s.geometry(splash)[:2], before[:2], "a click moved the window")

            s.xdotool("mousemove", "--sync", x - 10, y - 10)
            s.xdotool("mousemove", "--sync", x, y)
            s.xdotool("mousedown", 1)
            time.sleep(0.3)
            for step in range(1, 11):
                s.xdotool("mousemove", x + 12 * step, y + 6 * step)
                time.sleep(0.05)
            time.sleep(0.3)
            s.xdotool("mouseup", 1)
            after = s.wait_for(lambda: (lambda g: g if g[:2] != before[:2] else None)(s.geometry(splash)),
                               timeout=5, what="the window to move")
            s.screenshot("dragged")
            self.assertAlmostEqual(after.x - before.x, 120, delta=8)
            self.assertAlmostEqual(after.y - before.y, 60, delta=8)
            self.assertEqual((after.width, after.height), (before.width, before.height))


if __name__ == "__main__":
    harness.main()
