#!/usr/bin/python3
"""Pages that attack the shell from inside, as a foreign site shown in main
could (tests/fixtures/pages/hostile.html), each bounded in count and time and
on loopback only: the shell stays responsive and closable, its output stays
bounded, and nothing outlives the attack. Download collisions are in
test_downloads.py, the window.open flood in test_new_window_flood.py."""
import os
import re
import stat
import time

import harness

MAIN = (1440, 900)


def close_main_beside(s, main, what):
    """Closes main while another window of the shell (a dialog) is up, as
    main's close button does (the window manager's close request to main
    itself, so no keyboard focus decides which window it reaches), and waits
    for the shell to end. A main that ignores its close never goes."""
    s.close_window(main)
    s.wait_for(lambda: main not in s.windows(name=None), timeout=30, what="main gone beside " + what)
    return s.wait_exit(timeout=15)


def memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class HostilePages(harness.TestCase):
    def shown(self, s):
        main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
        s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
        return main

    def dialogs(self, s, main, title=None):
        """The shell's visible windows other than main; with `title`, only
        those of that title (a file chooser brings helper windows of its own)."""
        return [w for w in s.windows(name=None, visible=True)
                if w != main and (title is None or ('"%s"' % title) in s.xprop(w, "WM_NAME"))]

    def test_print_in_a_loop_never_keeps_main_open(self):
        # The loop runs in a frame of another origin, every 100 ms.
        with self.session(start="/hostile?attack=print&frame=1", timeout=150) as s:
            page = s.server.wait_beacon("hostile-page", timeout=30)
            main = self.shown(s)

            # The first print without a gesture opens one dialog, owned by main.
            first = s.wait_for(lambda: self.dialogs(s, main), timeout=20, what="a print dialog")
            self.assertEqual(len(first), 1, first)
            self.assertIn("WM_TRANSIENT_FOR", s.xprop(first[0], "WM_TRANSIENT_FOR"))
            def calls_now():
                return s.server.beacons("hostile-print")[-1]["data"]["calls"]

            def more_calls(than, what):
                # The page reports its count once a second; on a busy
                # machine its timer runs late, so the calls are waited for.
                s.wait_for(lambda: calls_now() > than, timeout=60, interval=0.5, what=what)

            calls = s.server.wait_beacon("hostile-print", timeout=10, count=2)["calls"]
            more_calls(calls + 5, "five more prints with the dialog open")
            with self.subTest("prints while the dialog is open are ignored"):
                self.assertEqual(self.dialogs(s, main), first)

            # Dismissed: the page goes on calling, nothing opens without a gesture.
            s.xdotool("windowactivate", "--sync", first[0])
            s.xdotool("key", "Escape")
            s.wait_for(lambda: not self.dialogs(s, main), timeout=10, what="the dialog dismissed")
            more_calls(calls_now() + 10, "ten more prints after the dialog was dismissed")
            with self.subTest("prints without a gesture are dropped after the first"):
                self.assertEqual(self.dialogs(s, main), [])

            # A click on the page: the next print opens the dialog again.
            x, y = page["target"]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            second = s.wait_for(lambda: self.dialogs(s, main), timeout=10, what="a print dialog after a click")
            self.assertEqual(len(second), 1, second)
            s.screenshot("print-dialog-after-click")

            # Closing main with the dialog up ends the shell as usual.
            self.assertEqual(close_main_beside(s, main, "the print dialog"), 0)
            self.assertNotIn("[mistlane-desktop]", s.stderr())


    def test_a_file_chooser_never_keeps_main_open(self):
        with self.session(start="/hostile?attack=files", timeout=90) as s:
            page = s.server.wait_beacon("hostile-page", timeout=30)
            main = self.shown(s)
            x, y = page["files"]
            s.xdotool("mousemove", "--window", main, x, y, "click", 1)
            chooser = s.wait_for(lambda: self.dialogs(s, main, "Select Files"), timeout=10, what="a file chooser")
            # The page goes on asking: five more asks that the shell has
            # dealt with (the page reports each after the shell's reply to
            # a call made after it), then no other chooser, shown or not.
            asked = s.server.wait_beacon("hostile-files-asked", timeout=20)["asked"]
            s.wait_for(lambda: max(b["data"]["asked"] for b in s.server.beacons("hostile-files-asked")) >= asked + 5,
                       timeout=30, what="five more asks")
            choosers = [w for w in s.windows(name=None) if w != main and '"Select Files"' in s.xprop(w, "WM_NAME")]
            self.assertEqual(choosers, chooser, "one chooser at a time")
            self.assertEqual(self.dialogs(s, main, "Select Files"), chooser, "one chooser at a time")
            self.assertIn("WM_TRANSIENT_FOR", s.xprop(chooser[0], "WM_TRANSIENT_FOR"))
            self.assertEqual(close_main_beside(s, main, "the file chooser"), 0)

    def test_an_authentication_request_never_keeps_main_open(self):
        # WebKitGTK asks for credentials inside the web view: no window of
        # its own, and main closes as usual while it asks.
        with self.session(start="/hostile?attack=auth", timeout=90) as s:
            main = self.shown(s)
            s.wait_for(lambda: any(r[0] == "/auth" for r in s.server.requests()), timeout=20,
                       what="the request that asks for credentials")
            # The engine's form over the page, which it dims to half: the
            # request for credentials has been dealt with, and a window of
            # its own would have been opened on the way.
            g = s.geometry(main)

            def dimmed():
                shot = s.screenshot("authentication")
                return all(near(s.pixel(shot, g.x + x, g.y + y), (125, 125, 125), 12)
                           for x, y in ((10, 10), (g.width - 10, g.height - 10)))
            s.wait_for(dimmed, timeout=30, interval=0.3, what="the credentials form in the view")
            self.assertEqual(self.dialogs(s, main), [])
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=15), 0)

    def test_a_huge_bridge_message_does_not_freeze_the_shell(self):
        # Three messages of 150,000 distinct members (1.7 MB each) at once,
        # from the page's first load on: main is still revealed, every
        # message is refused as malformed, and a close is honoured at once.
        with self.session(start="/hostile?attack=bridge&members=150000&count=3", timeout=90) as s:
            sending = s.server.wait_beacon("hostile-sending", timeout=30)
            self.assertGreater(sending["bytes"], 1500000)
            main = self.shown(s)
            report = s.server.wait_beacon("hostile-bridge", timeout=20)
            self.assertEqual(len(report["replies"]), 3)
            for reply in report["replies"]:
                self.assertTrue(reply.startswith('{"ok":false,"error":"malformed bridge message: '), reply)
            # And again, with the close asked for while they are on their way.
            t0 = time.monotonic()
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=30), 0)
            print("closed %.2f s after the request" % (time.monotonic() - t0))
            self.assertNotIn("[mistlane-desktop]", s.stderr())

    def test_the_first_message_past_the_limit_is_refused_and_the_last_within_it_runs(self):
        # The largest member count a message may carry still gets an answer
        # from the access check (a remote page: refused by the check, not
        # as malformed); one more member is malformed.
        with self.session(start="/hostile?attack=bridge&members=65533&count=1", timeout=90) as s:
            report = s.server.wait_beacon("hostile-bridge", timeout=30)
            self.assertEqual(report["replies"], ['{"ok":false,"error":"Command windows/get-title not allowed by ACL"}'])
        with self.session(start="/hostile?attack=bridge&members=65534&count=1", timeout=90) as s:
            report = s.server.wait_beacon("hostile-bridge", timeout=30)
            self.assertTrue(report["replies"][0].startswith(
                '{"ok":false,"error":"malformed bridge message: too many values'), report)

    def test_very_long_local_content_paths_are_refused_at_once(self):
        # Each fetch costs the engine itself about 1.2 s on a 2 GHz machine
        # (converting the 8 MB address between its string forms, in the
        # page's process and in the shell's): 30 of them, not 100.
        with self.session(start="/hostile?attack=local&n=30", timeout=200) as s:
            main = self.shown(s)
            before = memory_kib(s.pid)
            report = s.server.wait_beacon("hostile-local", timeout=150)
            after = memory_kib(s.pid)
            print("30 fetches of 8 MB paths: %d ms in the page; shell RSS %d -> %d MiB" % (
                report["ms"], before // 1024, after // 1024))
            self.assertEqual(report["count"], 30)
            self.assertEqual(report["results"], ["500 %d asset not found: %s" % (
                # 255 bytes of the path after its "/", and the mark (one
                # character to the page).
                len("asset not found: ") + 255 + 1, "a" * (40 - len("asset not found: ")))])
            # Nothing is kept per request: far less than one copy of each path
            # (30 copies: 240 MiB).
            self.assertLess(after - before, 60 * 1024, "RSS grew by %d MiB" % ((after - before) // 1024))
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=15), 0)

    def test_a_page_cannot_flood_stderr(self):
        # 50 refused window.open of 64 KiB addresses from a timer (no
        # gesture), then 50 more inside each of three clicks. Only the first
        # request of a click carries its gesture; the others count as without
        # one, so few reach the handler, and each of those writes the same
        # refusal line.
        # 64 KiB addresses: far over the line's limit, yet cheap enough for
        # the engine (which converts each address between its string forms).
        size = 64 * 1024
        cut = len("nope:") + size - 1024
        n, clicks = 50, 3
        with self.session(start="/hostile?attack=stderr&n=%d&bytes=%d" % (n, size), timeout=90) as s:
            page = s.server.wait_beacon("hostile-page", timeout=30)
            main = self.shown(s)
            s.server.wait_beacon("hostile-stderr", timeout=20)
            x, y = page["target"]
            for click in range(1, clicks + 1):
                s.xdotool("mousemove", "--window", main, x, y, "click", 1)
                s.server.wait_beacon("hostile-stderr-click", timeout=20, count=click)
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=15), 0)
            err = s.stderr()
            lines = err.splitlines()
            print("stderr: %d bytes in %d lines" % (len(err), len(lines)))
            self.assertLess(len(err), 64 * 1024)
            refusal = [l for l in lines if l.startswith("[mistlane-desktop] could not open nope:")]
            with self.subTest("each refusal line is kept, its addresses cut"):
                self.assertTrue(refusal, "%d lines" % len(lines))
                for l in refusal:
                    self.assertRegex(l, r"^\[mistlane-desktop\] could not open nope:x{1019}\u2026\[%d bytes cut\] "
                                        r"externally: Not allowed to open url nope:x{1019}\u2026\[%d bytes cut\]$"
                                     % (cut, cut))
            dropped_lines = [int(m.group(1)) for m in (re.match(
                r"^\[mistlane-desktop\] dropped (\d+) new-window requests without a user gesture "
                r"\(at most 3 within 10 s are handed on\)$", l) for l in lines) if m]
            repeats = [int(m.group(1)) for m in (re.match(
                r"^\[mistlane-desktop\] dropped (\d+) repeats of: could not open nope:x{140}\u2026$", l)
                for l in lines) if m]
            handed_on = (clicks + 1) * n - sum(dropped_lines)
            with self.subTest("what was dropped is counted"):
                # Every request handed on wrote its line or was counted as a
                # repeat of it.
                self.assertEqual(len(refusal) + sum(repeats), handed_on, (len(refusal), repeats, dropped_lines))
            with self.subTest("one request per click and a burst of three per 10 s span went on"):
                # Each span that dropped requests says so in one line.
                self.assertLessEqual(handed_on, clicks + 3 * len(dropped_lines), dropped_lines)

    def test_one_click_opens_the_mail_program_once(self):
        # Each click's handler calls window.open with a mail address 50
        # times. The click's activation goes to its first request; the rest
        # count as without a gesture (a burst of three per 10 s span, the
        # others dropped and counted).
        n, clicks = 50, 2
        with self.session(start="/hostile?attack=mail&n=%d" % n, timeout=90) as s:
            page = s.server.wait_beacon("hostile-page", timeout=30)
            main = self.shown(s)
            x, y = page["target"]
            for click in range(1, clicks + 1):
                s.xdotool("mousemove", "--window", main, x, y, "click", 1)
                s.server.wait_beacon("hostile-mail", timeout=20, count=click)
                # The click's own request reaches the mail program.
                s.wait_for(lambda: "mailto:someone@example.test?subject=%d-0" % click in s.opened(), timeout=20,
                           what="click %d's first request at the handler" % click)
            s.close_window(main)
            self.assertEqual(s.wait_exit(timeout=15), 0)
            lines = s.stderr().splitlines()
            dropped = [int(m.group(1)) for m in (re.match(
                r"^\[mistlane-desktop\] dropped (\d+) new-window requests without a user gesture "
                r"\(at most 3 within 10 s are handed on\)$", l) for l in lines) if m]
            handed_on = clicks * n - sum(dropped)
            # The handler processes are started detached: wait until each
            # request handed on has arrived.
            opened = s.wait_opened(handed_on, timeout=20)
            self.assertEqual(len(opened), handed_on, (len(opened), dropped))
            self.assertLessEqual(handed_on, clicks + 3 * len(dropped), dropped)


class HostileProfile(harness.TestCase):
    """What another program of the user's could plant in the profile folder
    before the shell starts."""

    def test_the_permission_store_is_neither_waited_on_nor_followed_and_a_damaged_one_is_kept(self):
        text = "{not a store"
        cases = [
            # Opening it for reading would wait for a writer: no window.
            ("a FIFO", lambda p: os.mkfifo(p, 0o600), "it is not a regular file", stat.S_ISFIFO),
            # Reading it would never end: 13 GiB and no window.
            ("a link to /dev/zero", lambda p: os.symlink("/dev/zero", p), "it is a symbolic link", stat.S_ISLNK),
            ("text that is not a store", lambda p: open(p, "w").write(text), None, stat.S_ISREG),
        ]
        for name, plant, reason, kind in cases:
            with self.subTest(name):
                with self.session(start="/hostile", launch=False, name=self.id() + "." + name.replace(" ", "_"),
                                  timeout=90) as s:
                    os.makedirs(s.profile_dir, exist_ok=True)
                    store = os.path.join(s.profile_dir, "permissions.json")
                    plant(store)
                    s.launch()
                    s.server.wait_beacon("hostile-page", timeout=30)
                    s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
                    said = [l for l in s.stderr().splitlines() if "permission store" in l]
                    self.assertEqual(len(said), 1, said)
                    self.assertTrue(said[0].startswith("[mistlane-desktop] the permission store %s could not be "
                                                       "read (" % store), said)
                    self.assertTrue(said[0].endswith("); kept it as %s.damaged and started afresh" % store), said)
                    if reason:
                        self.assertIn("(" + reason + ")", said[0])
                    # Moved aside as it was; what a link points to is untouched.
                    self.assertTrue(kind(os.lstat(store + ".damaged").st_mode))
                    self.assertFalse(os.path.lexists(store))
                    if kind is stat.S_ISREG:
                        with open(store + ".damaged") as f:
                            self.assertEqual(f.read(), text)

if __name__ == "__main__":
    harness.main()
