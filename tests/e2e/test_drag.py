#!/usr/bin/python3
"""Drag regions declared in style sheets: dragging the splash card moves the
frameless window, a click without a drag leaves it where it is; in a page of
main, a region from a linked sheet moves the window, while a no-drag element
inside it and the content outside it do not.

A press that moves the window hands the pointer to the window manager,
which then moves the window with the pointer until the release. A check that
the window did not move ends with a drag that must move it by a known step
(the sentinel): the shell takes that drag's press only after the one before
has been released, so a window moved, or still held, by the press before
never arrives where the sentinel alone takes it."""
import harness


def press_and_move(s, x, y, dx, dy, pressed=None):
    """Presses the primary button at (x, y) and moves by (dx, dy) in ten
    steps; the button stays down. pressed(): waits until the page has seen
    the press, when it can report it."""
    # xdotool's --sync waits for a motion, so never move to where the pointer is.
    s.xdotool("mousemove", "--sync", x - 10, y - 10)
    s.xdotool("mousemove", "--sync", x, y)
    s.xdotool("mousedown", 1)
    if pressed:
        pressed()
    for step in range(1, 11):
        s.xdotool("mousemove", x + dx * step // 10, y + dy * step // 10)


def moved_by(s, wid, before, dx, dy, delta=8):
    g = s.geometry(wid)
    return g if abs(g.x - before.x - dx) <= delta and abs(g.y - before.y - dy) <= delta else None


def drag_to(s, wid, x, y, dx, dy, pressed=None, timeout=10.0, origin=None):
    """Drags from (x, y) by (dx, dy) and waits, with the button still down,
    until the window is (dx, dy) from `origin` (default: where it is when
    the drag starts): the window manager follows the
    pointer only once the shell has handed it over, so the pointer is
    nudged about the end point until the window is there. Returns the
    window's geometry after the release; raises TimeoutError when it never
    gets there."""
    before = origin or s.geometry(wid)
    press_and_move(s, x, y, dx, dy, pressed)
    try:
        nudge = [1]

        def arrived():
            g = moved_by(s, wid, before, dx, dy)
            if g is None:
                nudge[0] = -nudge[0]
                s.xdotool("mousemove", x + dx + nudge[0], y + dy)
            return g
        s.wait_for(arrived, timeout=timeout, interval=0.2, what="the window to move by (%d, %d)" % (dx, dy))
    finally:
        s.xdotool("mousemove", x + dx, y + dy)
        s.xdotool("mouseup", 1)
    return s.geometry(wid)


def drag_and_release(s, x, y, dx, dy, pressed=None):
    """A drag that must not move the window: pressed, moved and released."""
    press_and_move(s, x, y, dx, dy, pressed)
    s.xdotool("mouseup", 1)


class DragRegion(harness.TestCase):
    def test_dragging_the_splash_card_moves_the_window(self):
        with self.session(start="/slow?ms=30000") as s:
            splash = s.wait_window(visible=True)
            before = s.geometry(splash)
            x, y = before.x + before.width // 2, before.y + before.height // 2

            # The drag first: once it has moved the window, the drag region is
            # known to be in place, so the click after it shows something.
            # The splash page cannot report when its script is in place: a
            # drag that finds none is released and tried again.
            def dragged():
                try:
                    return drag_to(s, splash, x, y, 120, 60, timeout=3)
                except TimeoutError:
                    if s.geometry(splash)[:2] != before[:2]:
                        raise
                    return None
            after = s.wait_for(dragged, timeout=30, interval=0.2, what="the splash to move with a drag")
            s.screenshot("dragged")
            self.assertAlmostEqual(after.x - before.x, 120, delta=8)
            self.assertAlmostEqual(after.y - before.y, 60, delta=8)
            self.assertEqual((after.width, after.height), (before.width, before.height))

            # A click on the card, where it now is, leaves the window there:
            # the sentinel drag then takes it back by the same step to where
            # it first was.
            x, y = after.x + after.width // 2, after.y + after.height // 2
            # (xdotool's --sync waits for a motion, so never move to where the pointer is.)
            s.xdotool("mousemove", "--sync", 5, 5)
            s.xdotool("mousemove", "--sync", x, y)
            s.xdotool("click", 1)
            # Pressed away from the click, so that the press is not the
            # click's second (a double click never moves the window).
            try:
                back = drag_to(s, splash, x + 60, y + 40, -120, -60, origin=after)
            except TimeoutError:
                self.fail("a click moved the window: %r, then %r" % (after, s.geometry(splash)))
            self.assertEqual(back[:2], before[:2], "a click moved the window")

    def test_regions_in_a_page_of_main(self):
        with self.session(start="/drag") as s:
            s.server.wait_beacon("drag-ready", timeout=20)
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=5, what="splash closed")
            presses = [0]

            def pressed():
                presses[0] += 1
                s.server.wait_beacon("drag-press", timeout=20, count=presses[0])
            region = (700, 60)

            # The region first: once it has moved the window, the regions
            # (from the linked sheet, which the shell fetches) are in place
            # before the rows that must not move are tried.
            with self.subTest("the region from the linked sheet"):
                before = s.geometry(main)
                after = drag_to(s, main, before.x + region[0], before.y + region[1], 80, 40, pressed)
                self.assertAlmostEqual(after.x - before.x, 80, delta=8)
                self.assertAlmostEqual(after.y - before.y, 40, delta=8)
            rows = [
                # name, point inside the client area
                ("no-drag button inside the region", (140, 60)),
                ("content outside the region", (700, 400)),
            ]
            for name, at in rows:
                with self.subTest(name):
                    before = s.geometry(main)
                    drag_and_release(s, before.x + at[0], before.y + at[1], 80, 40, pressed)
                    # The sentinel: the region drag takes the window back by
                    # the same step from where it was before the row.
                    now = s.geometry(main)
                    try:
                        drag_to(s, main, now.x + region[0], now.y + region[1], -80, -40, pressed, origin=before)
                    except TimeoutError:
                        self.fail("the drag moved the window: %r before it, %r after the sentinel"
                                  % (before, s.geometry(main)))


if __name__ == "__main__":
    harness.main()
