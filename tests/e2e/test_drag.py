#!/usr/bin/python3
"""Drag regions declared in style sheets: dragging the splash card moves the
frameless window, a click without a drag leaves it where it is; in a page of
main, a region from a linked sheet moves the window, while a no-drag element
inside it and the content outside it do not."""
import time

import harness


def drag(s, x, y, dx, dy):
    """Presses the primary button at (x, y), moves by (dx, dy) in ten steps, releases."""
    # xdotool's --sync waits for a motion, so never move to where the pointer is.
    s.xdotool("mousemove", "--sync", x - 10, y - 10)
    s.xdotool("mousemove", "--sync", x, y)
    s.xdotool("mousedown", 1)
    time.sleep(0.3)
    for step in range(1, 11):
        s.xdotool("mousemove", x + dx * step // 10, y + dy * step // 10)
        time.sleep(0.05)
    time.sleep(0.3)
    s.xdotool("mouseup", 1)
    time.sleep(0.5)


class DragRegion(harness.TestCase):
    def test_dragging_the_splash_card_moves_the_window(self):
        with self.session(start="/slow?ms=30000") as s:
            splash = s.wait_window(visible=True)
            time.sleep(1.0)  # the page has painted and its scripts run
            before = s.geometry(splash)
            x, y = before.x + before.width // 2, before.y + before.height // 2

            # The drag first: once it has moved the window, the drag region is
            # known to be in place, so the click after it shows something.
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

            # A click on the card, where it now is, leaves the window there.
            x, y = after.x + after.width // 2, after.y + after.height // 2
            # (xdotool's --sync waits for a motion, so never move to where the pointer is.)
            s.xdotool("mousemove", "--sync", 5, 5)
            s.xdotool("mousemove", "--sync", x, y)
            s.xdotool("click", 1)
            time.sleep(0.5)
            self.assertEqual(s.geometry(splash)[:2], after[:2], "a click moved the window")

    def test_regions_in_a_page_of_main(self):
        with self.session(start="/drag") as s:
            s.server.wait_beacon("drag-ready", timeout=20)
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=5, what="splash closed")
            time.sleep(0.5)
            rows = [
                # name, point inside the client area, moves. The region that
                # moves comes first: it shows the regions are in place before
                # the rows that must not move are tried.
                dict(name="the region from the linked sheet", at=(700, 60), moves=True),
                dict(name="no-drag button inside the region", at=(140, 60), moves=False),
                dict(name="content outside the region", at=(700, 400), moves=False),
            ]
            for row in rows:
                with self.subTest(row["name"]):
                    before = s.geometry(main)
                    drag(s, before.x + row["at"][0], before.y + row["at"][1], 80, 40)
                    after = s.geometry(main)
                    if row["moves"]:
                        self.assertAlmostEqual(after.x - before.x, 80, delta=8)
                        self.assertAlmostEqual(after.y - before.y, 40, delta=8)
                    else:
                        self.assertEqual(after[:2], before[:2])


if __name__ == "__main__":
    harness.main()
