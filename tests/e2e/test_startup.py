#!/usr/bin/python3
"""Start-up and hand-off as a person sees them: the splash window first, then
the main window once its first page has finished loading."""

import harness

SCREEN = (1920, 1080)
SPLASH = (420, 300)
MAIN = (1440, 900)
MAIN_MIN = (1024, 700)
CREAM = (0xF5, 0xF0, 0xE8)  # the splash page's card


def centred(size):
    return ((SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2)


def near(a, b, tolerance=2):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class StartUpAndHandOff(harness.TestCase):
    def test_splash_then_main_after_its_first_page_finished(self):
        # The main page's load waits 6 s for an image: long enough to look at
        # both windows before the hand-off, well inside the 15 s fallback.
        with self.session(start="/slow?ms=6000", screen=SCREEN) as s:
            splash = s.wait_window(visible=True)
            s.server.wait_beacon("slow-start", timeout=20)

            with self.subTest("exactly two windows: splash shown, main hidden"):
                wins = s.windows()
                self.assertEqual(len(wins), 2, wins)
                self.assertEqual(s.windows(visible=True), [splash])
                self.assertEqual(len(s.windows(visible=False)), 1)

            g = s.geometry(splash)
            with self.subTest("splash is 420 x 300 and centred"):
                self.assertEqual((g.width, g.height), SPLASH)
                self.assertTrue(near((g.x, g.y), centred(SPLASH)), g)

            with self.subTest("splash is frameless and cannot be resized"):
                hints = s.motif_hints(splash)
                self.assertIsNotNone(hints, "no _MOTIF_WM_HINTS on the splash window")
                self.assertTrue(hints[0] & 0x2, "decorations flag not set: %r" % (hints,))
                self.assertEqual(hints[2], 0, "the splash asks for decorations: %r" % (hints,))
                normal = s.normal_hints(splash)
                self.assertEqual(normal.get("min_size"), SPLASH)
                self.assertEqual(normal.get("max_size"), SPLASH)

            with self.subTest("every window shows the manifest's 32 x 32 icon"):
                for w in s.windows():
                    self.assertIn((32, 32), s.net_wm_icon_sizes(w))

            with self.subTest("the splash page is served and painted: cream card, unpainted corners"):
                def card_painted():
                    shot = s.screenshot("splash")
                    return shot if near(s.pixel(shot, g.x + 30, g.y + g.height // 2), CREAM, 6) else None
                shot = s.wait_for(card_painted, timeout=30, interval=0.5, what="the splash card")
                # Outside the 28 px rounding nothing is painted: with no
                # compositor here, the X server shows those transparent
                # pixels as black (test_splash.py looks through them with one).
                self.assertEqual(s.pixel(shot, g.x + 1, g.y + 1), (0, 0, 0))

            with self.subTest("main stays hidden while its first page loads"):
                self.assertEqual(s.server.beacons("slow-load"), [])
                self.assertEqual(s.windows(visible=True), [splash])

            # Revealed once the load has finished (when, and that the
            # fallback waits 15 s, are the hand-off's unit tests on an
            # injected sleep: tests/unit/shell/setup_test.cpp).
            s.server.wait_beacon("slow-load", timeout=60)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=60, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=30, what="splash closed")
            s.screenshot("main")

            g = s.geometry(main)
            with self.subTest("main is 1440 x 900, centred, framed and has the focus"):
                self.assertEqual((g.width, g.height), MAIN)
                self.assertTrue(near((g.x, g.y), centred(MAIN)), g)
                hints = s.motif_hints(main)
                self.assertTrue(hints is None or not hints[0] & 0x2 or hints[2] != 0, hints)
                s.wait_for(lambda: s.active_window() == main, timeout=30, what="main active")

            with self.subTest("main is resizable but not below 1024 x 700"):
                normal = s.normal_hints(main)
                self.assertEqual(normal.get("min_size"), MAIN_MIN)
                self.assertNotIn("max_size", normal)
                # Asked for 800 x 500, it settles at its minimum: it never
                # passes through that size on the way down from 1440 x 900.
                s.xdotool("windowsize", main, 800, 500)
                s.wait_for(lambda: (s.geometry(main).width, s.geometry(main).height) == MAIN_MIN,
                           timeout=30, what="main held at 1024 x 700")
                s.xdotool("windowsize", main, 1300, 800)
                s.wait_for(lambda: (s.geometry(main).width, s.geometry(main).height) == (1300, 800),
                           timeout=30, what="resize to 1300 x 800")

            self.assertEqual(s.stderr(), "", "the hand-off wrote to stderr")


class WebGLWithTheRendererOff(harness.TestCase):
    """Where the shell switches the engine's DMA-BUF renderer off (no render
    node, as here), pages still get WebGL, through software GL in the web
    process: the page draws and reads back what it drew."""

    def test_a_page_draws_with_webgl(self):
        for wayland in (False, True):
            with self.subTest("Wayland" if wayland else "X11"), self.session(
                    start="/webgl", wayland=wayland, name=self.id() + (".wayland" if wayland else ".x11")) as s:
                drawn = s.server.wait_beacon("webgl", timeout=30)
                self.assertEqual(drawn, {"context": True, "pixel": [255, 0, 0, 255]})
                if wayland:
                    # One reading of the windows per look: the splash may go
                    # between two readings.
                    s.wait_for(lambda: (lambda ws: len(ws) == 1 and ws[0].content.width == MAIN[0])(s.wl_windows()),
                               timeout=30, what="main alone")
                    self.assertEqual(s.stderr_without_seat_warnings(), "")
                else:
                    s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=15, what="main shown")
                    self.assertEqual(s.stderr(), "")

if __name__ == "__main__":
    harness.main()
