#!/usr/bin/python3
"""When the main window is revealed if its first page does not finish in
time, or cannot load at all; and that the revealed main shows the page
itself, not only the window's background colour."""
import socket

import harness

MAIN = (1440, 900)
# /content: a block of its own colour, 480x320 at (200, 150) in the viewport,
# on the page's own background. The window's background colours (light 250,
# dark 17) are neither.
BLOCK_CENTRE = (200 + 240, 150 + 160)
BLOCK = (0xE8, 0xA3, 0x3D)
PAGE_BG_POINT = (1100, 800)  # away from the block and the cards' text
PAGE_BG = (0x0A, 0x3D, 0x62)


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def closed_port():
    """A loopback port with nothing listening on it."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class RevealTiming(harness.TestCase):
    # When the fallback fires and that a load's end reveals are the start-up
    # hand-off's unit tests, on an injected sleep (tests/unit/shell/
    # setup_test.cpp); here the wiring, with bounds that hold at any speed.
    def test_reveal_without_a_finished_load(self):
        rows = [
            # name, start address, reveal not before (s after launch)
            dict(name="page that never finishes is revealed at the fallback",
                 # Held for a minute (the fixture's longest), four times the fallback.
                 start="/slow?ms=60000", earliest=13.5, loaded=False),
            dict(name="unreachable start address is revealed when the load fails",
                 start="http://127.0.0.1:%d/" % closed_port(), earliest=0.0, loaded=None),
        ]
        for row in rows:
            with self.subTest(row["name"]), self.session(start=row["start"], name=self.id() + "." + row["name"]) as s:
                splash = s.wait_window(visible=True)
                main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=120,
                                  interval=0.1, what="main shown")
                revealed_at = s.elapsed()
                s.screenshot("revealed")
                # The fallback sleeps 15 s from the program's set-up, which
                # comes after the launch: never earlier, however busy the
                # machine is (a slow one only makes it later).
                self.assertGreaterEqual(revealed_at, row["earliest"])
                s.wait_for(lambda: splash not in s.windows(), timeout=30, what="splash closed")
                self.assertEqual(s.windows(), [main])
                if row["loaded"] is False:
                    # Revealed with whatever it shows: the page had not finished.
                    self.assertEqual(s.server.beacons("slow-load"), [])
                self.assertEqual(s.stderr(), "")


class RevealShowsThePage(harness.TestCase):
    def test_revealed_main_shows_the_page_not_its_background(self):
        rows = [
            dict(name="page that finishes loading at once", start="/content"),
            # Painted long before its load finishes, while main is hidden.
            dict(name="page whose load finishes seconds after its first paint", start="/content?ms=2500"),
        ]
        for row in rows:
            with self.subTest(row["name"]), self.session(start=row["start"], name=self.id() + "." + row["name"]) as s:
                s.wait_window(visible=True)
                main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, interval=0.1,
                                  what="main shown")
                s.server.wait_beacon("content-load", timeout=10)
                g = s.geometry(main)

                def page_on_screen():
                    shot = s.screenshot("revealed")
                    block = s.pixel(shot, g.x + BLOCK_CENTRE[0], g.y + BLOCK_CENTRE[1])
                    ground = s.pixel(shot, g.x + PAGE_BG_POINT[0], g.y + PAGE_BG_POINT[1])
                    return (block, ground) if near(block, BLOCK) and near(ground, PAGE_BG) else None
                # A bounded wait for what the screen shows, not a measure of speed.
                s.wait_for(page_on_screen, timeout=5, interval=0.2,
                           what="the page's block and background in the revealed main")
                self.assertEqual(s.windows(), [main])
                self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
