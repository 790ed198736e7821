#!/usr/bin/python3
"""The shell in a Wayland session: headless weston, GDK_BACKEND=wayland, no
X server (harness.Session(wayland=True)). Start-up shows the splash, main
stays out of sight until its first page has loaded and then replaces the
splash; pages of main find the marker and see their window's size; new-window
requests reach the system handler; main's background follows the desktop
portal's appearance; the compositor's close event on main ends the shell
with status 0. A permission prompt is a window of its own. The windows carry the desktop entry's name as their app id.

The compositor places windows itself (clients cannot), so nothing here
checks where a window is, only what it shows."""
import os
import subprocess
import time
import urllib.parse

import harness
import server as fixture_server
from test_appearance import COLOUR, Portal, near
from test_splash import RADIUS

# These pages are under tests/fixtures/wayland/ and tests/fixtures/nav/.
fixture_server.PAGES = harness.FIXTURES

IDENTIFIER = os.environ.get("MISTLANE_IDENTIFIER", "app.mistlane.desktop")
VERSION = os.environ.get("MISTLANE_EXPECT_VERSION", "0.2.1")
MAIN = (1440, 900)
SPLASH = (420, 300)
CREAM = (0xF5, 0xF0, 0xE8)  # the splash page's card
GREEN = (0x0A, 0x7F, 0x3F)
# Asked for after each row's address, its arrival waited for: the shell
# hands new-window requests over in order, so once it is at the handler, a
# late duplicate or line of the row's would have come first.
SENTINEL = "https://example.test/sentinel"


def shows_colour(s, shot, colour):
    """Whether any pixel of the screenshot has exactly that colour."""
    histogram = subprocess.run(["convert", shot, "-depth", "8", "-format", "%c", "histogram:info:"],
                               stdout=subprocess.PIPE, check=True, timeout=30).stdout.decode()
    return ("#%02X%02X%02X" % colour) in histogram


class WaylandSession(harness.TestCase):
    def session(self, **kw):
        kw.setdefault("wayland", True)
        return super().session(**kw)

    def test_start_up_reveal_marker_and_close(self):
        with self.session(start="/wayland/window.html?paint=0a7f3f&slow=3000") as s:
            splash = s.wait_wl_windows(1)[0]
            self.assertEqual((splash.title, splash.app_id), ("Mistlane", IDENTIFIER))
            self.assertEqual((splash.content.width, splash.content.height), SPLASH)
            # Out of sight while its page loads: no pixel of the page's
            # colour is on the output, and the splash is the only window.
            # The load cannot finish before its late image has been served,
            # 3 s after the image was asked for; looked at until shortly before.
            asked = s.wait_for(lambda: [t for path, _, t in s.server.requests() if path == "/slow-image"],
                               timeout=30, what="the page's late image")[0]
            shot = None
            while time.monotonic() < asked + 2.5:
                windows = s.wl_windows()
                shot = s.screenshot("loading")
                if time.monotonic() >= asked + 2.9:
                    break  # too late to tell
                self.assertEqual([w.surface for w in windows], [splash.surface], "main shown early")
                self.assertFalse(shows_colour(s, shot, GREEN), "main's page is on screen before it loaded")
                time.sleep(0.2)
            self.assertIsNotNone(shot, "the page loaded before the splash could be seen")
            g = splash.content
            self.assertTrue(near(s.pixel(shot, g.x + 30, g.y + g.height // 2), CREAM, 6),
                            "the splash card is not on screen")
            # The card's rounded corners are open: what lies behind shows
            # through them (no compositing manager needed under Wayland);
            # compared with the desktop once the shell has gone.
            splash_shot, corners = shot, []
            for cx, cy in ((g.x, g.y), (g.x + g.width - 1, g.y), (g.x, g.y + g.height - 1),
                           (g.x + g.width - 1, g.y + g.height - 1)):
                sx = 1 if cx == g.x else -1
                sy = 1 if cy == g.y else -1
                corners.append((cx + sx, cy + sy))
                inside = (cx + sx * (RADIUS // 2 - 2), cy + sy * (RADIUS // 2 - 2))
                self.assertTrue(near(s.pixel(shot, *inside), CREAM, 6), "inside corner %r" % (inside,))

            facts = s.server.wait_beacon("window", timeout=30)
            self.assertEqual(facts["inner"], list(MAIN), facts)
            self.assertEqual((facts["marker"], facts["version"], facts["platform"], facts["frozen"]),
                             ("object", VERSION, "linux", True), facts)

            # The reveal: main replaces the splash and shows its page.
            main = s.wait_for(lambda: (lambda ws: ws[0] if len(ws) == 1 and ws[0].surface != splash.surface
                                       else None)(s.wl_windows()), timeout=10, what="main alone")
            self.assertEqual((main.title, main.app_id), ("Mistlane", IDENTIFIER))
            # GTK draws the title bar itself here (weston offers no server-side
            # decorations): the window is the page plus that bar.
            self.assertEqual(main.content.width, MAIN[0], main)
            self.assertGreater(main.content.height, MAIN[1], main)
            shot = s.screenshot("revealed")
            centre = (main.content.x + main.content.width // 2, main.content.y + main.content.height // 2)
            self.assertEqual(s.pixel(shot, *centre), GREEN)

            s.wl_close(main)
            self.assertEqual(s.wait_exit(10), 0)
            self.assertEqual(s.stderr_without_seat_warnings(), "")

            # Weston repaints what the windows covered shortly after they go
            # (what="exit": the harness then knows the shell has ended on purpose).
            desktop = s.wait_for(lambda: (lambda shot: shot if all(s.pixel(shot, *c) != GREEN for c in corners)
                                          else None)(s.screenshot("desktop")),
                                 timeout=10, interval=0.3, what="exit")
            for corner in corners:
                self.assertTrue(near(s.pixel(splash_shot, *corner), s.pixel(desktop, *corner), 4),
                                "the splash's corner %r is not open" % (corner,))
                self.assertFalse(near(s.pixel(desktop, *corner), CREAM, 20), "the desktop is cream-coloured")

    def test_new_window_requests_reach_the_system_handler(self):
        rows = [
            # name, address asked for, handed to the system handler, line on stderr
            ("https", "https://example.test/opened?via=wayland", True),
            ("mailto", "mailto:someone@example.test?subject=hello", True),
            ("file is refused", "file:///etc/hostname", False),
        ]
        for name, address, handed in rows:
            with self.subTest(name):
                query = urllib.parse.quote(address, safe="")
                with self.session(start="/wayland/window.html?open=%s&open=%s" % (
                        query, urllib.parse.quote(SENTINEL, safe="")), name=self.id() + "." + name) as s:
                    s.server.wait_beacon("opened", timeout=30, count=2)
                    self.assertEqual({(b["data"]["address"], b["data"]["returned"])
                                      for b in s.server.beacons("opened")}, {(address, "null"), (SENTINEL, "null")})
                    s.wait_for(lambda: SENTINEL in s.opened(), timeout=20, what="the sentinel at the handler")
                    if handed:
                        s.wait_opened(2)
                    # The handler's processes run detached: the sentinel's may
                    # record first.
                    self.assertEqual(sorted(s.opened()), sorted([address, SENTINEL] if handed else [SENTINEL]))
                    lines = [l for l in s.stderr_without_seat_warnings().splitlines() if l]
                    expected = [] if handed else [
                        "[mistlane-desktop] could not open %s externally: Not allowed to open url %s"
                        % (address, address)]
                    self.assertEqual(lines, expected)
                    # Main stays on its page, and no second window appeared.
                    self.assertEqual(len(s.server.beacons("window")), 1)
                    self.assertEqual(len(s.wait_wl_windows(1)), 1)

    def test_main_follows_the_portal_appearance(self):
        with self.session(start="/wayland/window.html", launch=False) as s:
            portal = Portal(s, "dark")
            s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portal.address
            s.launch()
            s.server.wait_beacon("window", timeout=30)
            for i, theme in enumerate(["dark", "light", "dark"], start=1):
                with self.subTest(theme, step=i):
                    if i > 1:
                        portal.switch(theme)
                        s.server.wait_beacon("window", timeout=10, count=i)
                    self.assertEqual(s.server.beacons("window")[i - 1]["data"]["dark"], theme == "dark")
                    seen = []

                    def main_shows_theme():
                        ws = s.wl_windows()
                        if len(ws) != 1 or ws[0].content.width != MAIN[0]:
                            return False
                        c = ws[0].content
                        seen.append(s.pixel(s.screenshot("%d-%s" % (i, theme)),
                                            c.x + c.width // 2, c.y + c.height // 2))
                        return near(seen[-1], COLOUR[theme])
                    try:
                        s.wait_for(main_shows_theme, timeout=10, interval=0.3, what="main to turn " + theme)
                    except TimeoutError:
                        self.fail("main did not turn %s; last seen %r" % (theme, seen[-1:]))
            self.assertEqual(s.stderr_without_seat_warnings(), "")

    def test_a_permission_prompt_is_a_window_of_its_own(self):
        # Without a seat nobody can press its buttons: the compositor's close
        # event answers it (denied, nothing kept).
        with self.session(start="/prompts/ask.html?kind=location") as s:
            s.server.wait_beacon("before", timeout=30)
            ws = s.wait_for(lambda: (lambda ws: ws if len(ws) == 2 else None)(s.wl_windows()), timeout=20,
                            what="main and the prompt")
            main, prompt = ws
            self.assertEqual((main.title, main.content.width), ("Mistlane", MAIN[0]))
            self.assertEqual((prompt.title, prompt.app_id), ("Permission request", IDENTIFIER))
            self.assertEqual((prompt.parent, main.parent), (main.surface, None), "the prompt is not attached to main")
            self.assertEqual(s.server.beacons("answer"), [])
            s.wl_close(prompt)
            answer = s.server.wait_beacon("answer", timeout=20)
            self.assertEqual((answer["result"], answer["code"]), ("error", 1))
            self.assertEqual([w.surface for w in s.wait_wl_windows(1)], [main.surface])
            self.assertFalse(os.path.exists(os.path.join(s.profile_dir, "permissions.json")))
            self.assertEqual(s.stderr_without_seat_warnings(), "")


if __name__ == "__main__":
    harness.main()
