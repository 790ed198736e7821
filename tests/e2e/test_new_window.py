#!/usr/bin/python3
"""New-window requests as a person sees them: every way a page of main asks
for a new window hands web, mail and telephone addresses to the system's
default handler exactly once, refuses everything else with one line on
stderr, opens no second window and leaves main where it was. A plain click on
a link without a target still navigates main.

The system handler is the harness's recorder (a .desktop file registered
through mimeapps.list in the session's private XDG folders); no session bus
and no portal are reachable, so GIO launches it directly."""
import os

import harness
import server as fixture_server

# The fixture server serves tests/fixtures/pages/; these pages are under
# tests/fixtures/nav/, so its root moves up one level for this test ("/nav/...").
fixture_server.PAGES = harness.FIXTURES

MAIN = (1440, 900)
# The last gestures of a test, whose effects it waits for: the shell handles
# a page's requests in order, so once the refusal line and the handed-over
# address of these are there, everything asked for before them has had its
# effect (a late duplicate would have come first).
SENTINEL_REFUSED = ("open-custom", "mistlane-test:thing")
SENTINEL_OPENED = ("open-https", "https://example.test/opened?via=script")


def refusal(address):
    return "[mistlane-desktop] could not open %s externally: Not allowed to open url %s" % (address, address)


def shell_lines(text):
    return [line for line in text.splitlines() if line.startswith("[mistlane-desktop]")]


class Page:
    """The newwin page in main: where its targets are, and gestures on them."""

    def __init__(self, s):
        self.s = s
        report = s.server.wait_beacon("newwin", timeout=30)
        self.centres = report["centres"]
        self.loaded_at = report["href"]
        self.main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
        s.wait_for(lambda: s.windows() == [self.main], timeout=10, what="splash closed")

    def gesture(self, target, button=1, modifier=None):
        x, y = self.centres[target]
        args = ["mousemove", "--window", self.main, x, y]
        if modifier:
            args += ["keydown", modifier]
        args += ["click", button]
        if modifier:
            args += ["keyup", modifier]
        self.s.xdotool(*args)

    def sentinel(self):
        """Issues the sentinel gestures and waits for their effects; returns
        the refusal line and the address they add."""
        s = self.s
        lines, opened = len(shell_lines(s.stderr())), len(s.opened())
        target, address = SENTINEL_REFUSED
        self.gesture(target)
        s.wait_for(lambda: len(shell_lines(s.stderr())) > lines, timeout=20, what="the sentinel's refusal line")
        target, opened_address = SENTINEL_OPENED
        self.gesture(target)
        s.wait_opened(opened + 1, timeout=20)
        return refusal(address), opened_address

    def report(self, count):
        """Where the page is now, as it says itself (count: how many reports so far + 1)."""
        self.gesture("report")
        return self.s.server.wait_beacon("report", timeout=10, count=count)


# name, target on the page, mouse button, modifier key, what must happen:
# ("opened", address at the handler) or ("refused", address in the line).
GESTURES = [
    ("window.open of an https address", "open-https", 1, None,
     ("opened", "https://example.test/opened?via=script")),
    ("window.open of a mail address", "open-mailto", 1, None,
     ("opened", "mailto:someone@example.test?subject=hello")),
    ("window.open of a telephone address", "open-tel", 1, None, ("opened", "tel:+15551234567")),
    ("click on a link with target _blank", "blank-link", 1, None,
     ("opened", "https://example.test/blank-link")),
    ("submit of a form with target _blank", "blank-form-button", 1, None,
     ("opened", "https://example.test/blank-form?q=mistlane")),
    ("window.open from a timer, without a user gesture", "open-later", 1, None,
     ("opened", "https://example.test/opened?via=timer")),
    ("ctrl-click on a link", "ctrl-link", 1, "ctrl", ("opened", "https://example.test/gesture/ctrl")),
    ("shift-click on a link", "shift-link", 1, "shift", ("opened", "https://example.test/gesture/shift")),
    ("middle-click on a link", "middle-link", 2, None, ("opened", "https://example.test/gesture/middle")),
    ("window.open of a file address", "open-file", 1, None, ("refused", "file:///etc/hostname")),
    ("window.open of a javascript address", "open-javascript", 1, None, ("refused", "javascript:void(0)")),
    ("window.open of a data address", "open-data", 1, None, ("refused", "data:text/plain,refused")),
    ("window.open of a custom scheme", "open-custom", 1, None, ("refused", "mistlane-test:thing")),
    ("window.open with no address", "open-empty", 1, None, ("refused", "about:blank")),
    ("target _blank link with a custom scheme", "blank-custom-link", 1, None,
     ("refused", "mistlane-test:link")),
]


class NewWindows(harness.TestCase):
    def test_each_request_is_handed_over_or_refused_once_and_main_stays(self):
        with self.session(start="/nav/newwin.html") as s:
            page = Page(s)
            start_href = page.loaded_at
            opened, refused = [], []
            for name, target, button, modifier, (outcome, address) in GESTURES:
                with self.subTest(name):
                    before_lines = len(shell_lines(s.stderr()))
                    before_opened = len(s.opened())
                    page.gesture(target, button, modifier)
                    if outcome == "opened":
                        opened.append(address)
                        s.wait_opened(before_opened + 1, timeout=10)
                        self.assertEqual(s.opened()[before_opened:], [address])
                        self.assertEqual(shell_lines(s.stderr())[before_lines:], [])
                    else:
                        refused.append(address)
                        s.wait_for(lambda: len(shell_lines(s.stderr())) > before_lines, timeout=10,
                                   what="the refusal line for %s" % address)
                        self.assertEqual(shell_lines(s.stderr())[before_lines:], [refusal(address)])
                        self.assertEqual(len(s.opened()), before_opened)

            # Late duplicates would arrive before the sentinel's effects.
            line, address = page.sentinel()
            with self.subTest("each address reached the handler exactly once, nothing else did"):
                self.assertEqual(s.opened(), opened + [address])
            with self.subTest("each refusal was written exactly once, no other line"):
                self.assertEqual(shell_lines(s.stderr()), [refusal(a) for a in refused] + [line])
            with self.subTest("window.open returned no window"):
                returned = {b["data"]["id"]: b["data"]["returned"] for b in s.server.beacons("opened")}
                self.assertTrue(returned, "no window.open call reported back")
                self.assertEqual(set(returned.values()), {"null"}, returned)
            with self.subTest("no second window opened"):
                self.assertEqual(s.windows(), [page.main])
                self.assertEqual(s.windows(name=None, visible=True), [page.main])
            with self.subTest("main stayed on its page and never reloaded"):
                where = page.report(1)
                self.assertEqual(where["href"], start_href)
                self.assertEqual(where["loads"], 1)
                self.assertEqual(where["historyLength"], 1)
            with self.subTest("a plain click on a link without a target navigates main"):
                page.gesture("plain-link")
                landed = s.server.wait_beacon("landed", timeout=10)
                self.assertEqual(landed["href"], s.url("/nav/landed.html"))
                self.assertEqual(s.opened(), opened + [address])
                self.assertEqual(s.windows(), [page.main])

    def test_mail_and_telephone_addresses_without_a_handler_say_so(self):
        with self.session(start="/nav/newwin.html", launch=False) as s:
            # Only web handlers: nothing is registered for mailto and tel.
            mimeapps = os.path.join(s.home, ".config", "mimeapps.list")
            with open(mimeapps, encoding="utf-8") as f:
                kept = [line for line in f
                        if not line.startswith(("x-scheme-handler/tel=", "x-scheme-handler/mailto="))]
            with open(mimeapps, "w", encoding="utf-8") as f:
                f.writelines(kept)
            desktop = os.path.join(s.data_home, "applications", "mistlane-test-opener.desktop")
            with open(desktop, encoding="utf-8") as f:
                text = f.read().replace("x-scheme-handler/tel;", "").replace("x-scheme-handler/mailto;", "")
            with open(desktop, "w", encoding="utf-8") as f:
                f.write(text)
            s.launch()
            page = Page(s)
            expected = []
            for target, address, scheme in (("open-mailto", "mailto:someone@example.test?subject=hello", "mailto"),
                                             ("open-tel", "tel:+15551234567", "tel")):
                with self.subTest(scheme):
                    page.gesture(target)
                    # Not GIO's bare "Operation not supported": what is missing.
                    line = ("[mistlane-desktop] could not open %s externally: no program is set up for %s: "
                            "addresses" % (address, scheme))
                    expected.append(line)
                    s.wait_for(lambda: line in shell_lines(s.stderr()), timeout=10, what="the failure line")
            # Web addresses still reach their handler afterwards; a late
            # second failure line would have come before the sentinel's.
            line, address = page.sentinel()
            self.assertEqual(shell_lines(s.stderr()), expected + [line])
            self.assertEqual(s.opened(), [address])
            self.assertEqual(s.windows(), [page.main])

    def test_what_the_handler_writes_on_stderr_is_not_on_the_shells(self):
        with self.session(start="/nav/newwin.html", launch=False) as s:
            # The recorder complains on its stderr before it records the
            # address, so once the address is recorded the complaint has been
            # written wherever its stderr leads.
            recorder = os.path.join(os.path.dirname(s._opened_log), "record-open")
            with open(recorder, encoding="utf-8") as f:
                script = f.read()
            script = script.replace("#!/bin/sh\n", "#!/bin/sh\necho \"recorder: cannot reach $1\" >&2\n", 1)
            with open(recorder, "w", encoding="utf-8") as f:
                f.write(script)
            s.launch()
            page = Page(s)
            page.gesture("open-https")
            self.assertEqual(s.wait_opened(1), ["https://example.test/opened?via=script"])
            self.assertNotIn("recorder:", s.stderr())
            self.assertEqual(shell_lines(s.stderr()), [])

if __name__ == "__main__":
    harness.main()
