#!/usr/bin/python3
"""Plain navigations of main to addresses a web view cannot show, as a person
sees them: a click on a mail or telephone link (no new-window target), a
script setting location, a form whose action is a mail address and a server
redirect to one. Each is seen by the navigation watch (with diagnostics on,
its off-origin line), then the address goes to the system's handler exactly
once; a custom scheme gets the refusal line instead. The page stays where it
was and keeps running: no error page, no reload, no new history entry.

The system handler is the harness's recorder (see test_new_window.py)."""
import urllib.parse

import harness
import server as fixture_server

fixture_server.PAGES = harness.FIXTURES

MAIN = (1440, 900)
WATCH = "[mistlane-desktop] off-origin navigation: "
PAGE = "/nav/outside.html"
# The last navigations of a test, whose lines (and hand-over) it waits for:
# the shell handles main's navigations in order, so once these are there,
# whatever an earlier one set off (a second line, a late hand-over) has come
# before them.
SENTINEL_OPENED = ("tel-link", "tel:+15557654321")
SENTINEL_REFUSED = ("script-custom", "mistlane-test:script")


def refusal(address):
    return "[mistlane-desktop] could not open %s externally: Not allowed to open url %s" % (address, address)


def shell_lines(text):
    return [line for line in text.splitlines() if line.startswith("[mistlane-desktop]")]


# name, box on the page, what must happen: ("opened", address at the handler)
# or ("refused", address in the line); the watch's line names the address.
NAVIGATIONS = [
    ("plain click on a mail link", "mail-link", ("opened", "mailto:someone@example.test?subject=plain")),
    ("plain click on a telephone link", "tel-link", ("opened", "tel:+15557654321")),
    ("plain click on a custom-scheme link", "custom-link", ("refused", "mistlane-test:plain-link")),
    ("script sets location to a mail address", "script-mail", ("opened", "mailto:script@example.test")),
    ("script sets location to a custom scheme", "script-custom", ("refused", "mistlane-test:script")),
    ("form whose action is a mail address", "form-mail", ("opened", "mailto:form@example.test?subject=form")),
    ("server redirect of main to a mail address", "redirect-mail", ("opened", "mailto:redirected@example.test")),
]


class OutsideSchemes(harness.TestCase):
    def test_plain_navigations_to_outside_addresses_leave_the_page_running(self):
        with self.session(start=PAGE, env={"MISTLANE_DESKTOP_DEBUG": "1"}) as s:
            report = s.server.wait_beacon("outside", timeout=30)
            centres = report["centres"]
            start_href = report["href"]
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            reports = 0

            def click(box):
                x, y = centres[box]
                s.xdotool("mousemove", "--window", main, x, y, "click", 1)

            def where():
                nonlocal reports
                reports += 1
                click("report")
                return s.server.wait_beacon("report", timeout=10, count=reports)

            ticks = where()["ticks"]
            opened, lines = [], []
            for name, box, (outcome, address) in NAVIGATIONS:
                with self.subTest(name):
                    before_lines = len(shell_lines(s.stderr()))
                    before_opened = len(s.opened())
                    click(box)
                    expected = [WATCH + address]
                    if outcome == "opened":
                        opened.append(address)
                        self.assertEqual(s.wait_opened(before_opened + 1, timeout=10)[before_opened:], [address])
                    else:
                        expected.append(refusal(address))
                    s.wait_for(lambda: len(shell_lines(s.stderr())) >= before_lines + len(expected),
                               timeout=10, what="the lines for %s" % address)
                    lines.extend(expected)
                    self.assertEqual(shell_lines(s.stderr())[before_lines:], expected)
                    self.assertEqual(s.opened()[before_opened:], [address] if outcome == "opened" else [])
                    # The page is the same document, still running.
                    now = where()
                    self.assertEqual(now["href"], start_href)
                    self.assertEqual(now["title"], "outside addresses")
                    self.assertEqual(now["loads"], 1)
                    self.assertEqual(now["historyLength"], 1)
                    self.assertGreater(now["ticks"], ticks, "the page's timer stopped")
                    ticks = now["ticks"]

            # A late duplicate of any row would come before the sentinel's.
            box, address = SENTINEL_OPENED
            click(box)
            s.wait_opened(len(opened) + 1, timeout=20)
            s.wait_for(lambda: len(shell_lines(s.stderr())) > len(lines), timeout=20, what="the sentinel's line")
            with self.subTest("each address reached the handler exactly once"):
                self.assertEqual(s.opened(), opened + [address])
            with self.subTest("each navigation wrote its lines once"):
                self.assertEqual(shell_lines(s.stderr()), lines + [WATCH + address])
            with self.subTest("the page was fetched once"):
                self.assertEqual([r[0] for r in s.server.requests()].count(PAGE), 1)
            with self.subTest("no second window opened"):
                self.assertEqual(s.windows(name=None, visible=True), [main])


    def test_an_iframe_going_to_an_outside_address_is_no_navigation_of_main(self):
        # Frames of another origin click a mail link and set location to a
        # custom scheme: not main's navigations, so no watch line and no
        # hand-over, and main goes on running its page.
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False) as s:
            other = "http://localhost:%d/nav/frame.html?" % s.server.port
            frames = [other + urllib.parse.urlencode({"tag": "mail", "click": "mailto:framed@example.test"}),
                      other + urllib.parse.urlencode({"tag": "custom", "go": "mistlane-test:framed"})]
            s.start = s.url(PAGE + "?" + urllib.parse.urlencode([("frame", f) for f in frames]))
            s.launch()
            report = s.server.wait_beacon("outside", timeout=30)
            s.wait_for(lambda: {b["data"]["tag"] for b in s.server.beacons("frame")} >= {"mail", "custom"},
                       timeout=20, what="both frames loaded")
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            # A navigation of main itself: the frames' moves, made before it,
            # would have written their lines first.
            box, address = SENTINEL_REFUSED
            x, y = report["centres"][box]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            sentinel = [WATCH + address, refusal(address)]
            s.wait_for(lambda: len(shell_lines(s.stderr())) >= len(sentinel), timeout=20, what="the sentinel's lines")
            self.assertEqual(shell_lines(s.stderr()), sentinel)
            self.assertEqual(s.opened(), [])
            x, y = report["centres"]["report"]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            now = s.server.wait_beacon("report", timeout=10)
            self.assertEqual((now["href"], now["loads"]), (report["href"], 1))
            self.assertGreater(now["ticks"], 0)

    def test_navigations_without_a_user_gesture_are_limited_like_new_windows(self):
        # Five timed navigations to mail addresses, none of them from a user
        # gesture: the watch sees all five, the system handler gets the first
        # three (the new-window limit for requests without a gesture).
        with self.session(start=PAGE, env={"MISTLANE_DESKTOP_DEBUG": "1"}) as s:
            report = s.server.wait_beacon("outside", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            x, y = report["centres"]["timer-mail"]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            addresses = ["mailto:timer%d@example.test" % i for i in range(5)]
            s.wait_for(lambda: len(shell_lines(s.stderr())) >= 5, timeout=20, what="five watch lines")
            # A click on a telephone link, with its gesture: handed over
            # after whatever the timed navigations set off.
            box, address = SENTINEL_OPENED
            x, y = report["centres"][box]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            s.wait_for(lambda: len(shell_lines(s.stderr())) >= 6, timeout=20, what="the sentinel's line")
            s.wait_opened(4, timeout=20)
            self.assertEqual(shell_lines(s.stderr()), [WATCH + a for a in addresses] + [WATCH + address])
            # The handler's processes run detached: the sentinel's may record
            # before the last of the three.
            self.assertEqual([a for a in s.opened() if a != address], addresses[:3])
            self.assertEqual(s.opened().count(address), 1)

if __name__ == "__main__":
    harness.main()
