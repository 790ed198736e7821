#!/usr/bin/python3
"""Permission prompts as a person meets them: a page of main that asks for
notifications or the location gets a dialog attached to main, naming the
page's origin and what it asks for, with Block and Allow. The answer holds
for that origin and kind: asking again, and asking after a restart, gets it
without a dialog; deleting the profile forgets it. A request made while main
is still hidden waits until main is shown. Allowed notifications reach the
desktop's notification service.

The session bus is a private dbus-daemon with the accessibility bus (the
dialog is read and its buttons pressed through it, as a screen reader does;
tests/fixtures/prompts/dialog.py) and a stand-in notification service
(tests/fixtures/prompts/notifications_stub.py) that records what it is
asked to show. No location service is on the machine: an allowed location
request fails with POSITION_UNAVAILABLE (2), a blocked one with
PERMISSION_DENIED (1)."""
import json
import os
import shutil
import subprocess
import tempfile
import threading
import urllib.parse

import harness
import server as fixture_server

# These pages are under tests/fixtures/prompts/.
fixture_server.PAGES = harness.FIXTURES

# An image the test serves only once HELD is set: a page that shows it
# finishes loading only then.
HELD_IMAGE = "/prompts-held-image"
HELD = threading.Event()


def install_held_image():
    handler = fixture_server._Handler
    plain_get = handler.do_GET

    def do_GET(self):
        if self.path == HELD_IMAGE:
            self.server.fixture._add_request(self.path, self.headers.get("Host"))
            HELD.wait(60)
            self._send(200, fixture_server.PNG_1X1, "image/png")
        else:
            plain_get(self)
    handler.do_GET = do_GET


install_held_image()

PROMPTS = os.path.join(harness.FIXTURES, "prompts")
IDENTIFIER = os.environ.get("MISTLANE_IDENTIFIER", "app.mistlane.desktop")
MAIN = (1440, 900)
TITLE = "Permission request"
WHAT = {"notifications": "Show notifications", "location": "Know your location",
        "clipboard": "See text and images copied to the clipboard"}


class Desktop:
    """The session's bus with the accessibility bus and the notification
    stand-in; start it before the shell."""

    def __init__(self, s, notifications=True, markup=False, hold=None):
        self.s = s
        self.markup = markup
        self.hold = hold
        bus = os.path.join(s.runtime_dir, "no-bus")  # the address the harness gives the shell
        s.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.wait_for(lambda: os.path.exists(bus), timeout=10, what="the session bus")
        self.record = os.path.join(s.artifacts, "notifications.jsonl")
        if notifications:
            self.start_notifications()

    def start_notifications(self):
        """Starts the notification stand-in (a desktop whose service comes up
        later calls this after the shell)."""
        s = self.s
        ready = os.path.join(s.artifacts, "notifications-stub.out")
        with open(ready, "wb") as out:
            s.spawn(["/usr/bin/python3", os.path.join(PROMPTS, "notifications_stub.py"), self.record]
                    + (["--markup"] if self.markup else []) + (["--hold", self.hold] if self.hold else []),
                    stdout=out, stderr=subprocess.STDOUT)

        def stub_ready():
            with open(ready, encoding="utf-8", errors="replace") as f:
                return "ready" in f.read()
        s.wait_for(stub_ready, timeout=10, what="the notification stand-in")

    def closed_ids(self):
        """The ids the shell asked the service to close."""
        if not os.path.exists(self.record + ".closed"):
            return []
        with open(self.record + ".closed", encoding="utf-8") as f:
            return [int(line) for line in f if line.strip()]

    def notifications(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def _dialog_tool(self, *args):
        return subprocess.run(["/usr/bin/python3", os.path.join(PROMPTS, "dialog.py"), "mistlane"] + list(args),
                              env=self.s._base_env(), capture_output=True, text=True, timeout=30)

    def dialogs(self):
        """The shell's dialogs on screen: title, texts, buttons."""
        r = self._dialog_tool()
        if r.returncode == 2:
            return []  # the shell is not on the accessibility bus yet
        if r.returncode != 0:
            raise RuntimeError("dialog.py: %d %s" % (r.returncode, r.stderr[-500:]))
        return [json.loads(line) for line in r.stdout.splitlines() if line.strip()]

    def wait_dialog(self, timeout=20):
        return self.s.wait_for(lambda: (lambda d: d[0] if len(d) == 1 else None)(self.dialogs()),
                               timeout=timeout, interval=0.3, what="the permission dialog")

    def press(self, label):
        r = self._dialog_tool("--press", label)
        if r.returncode != 0:
            raise RuntimeError("dialog.py --press %s: %d %s" % (label, r.returncode, r.stderr[-500:]))
        self.s.wait_for(lambda: not self.dialogs(), timeout=10, what="the dialog to close")

    def none_open(self):
        """Whether the shell, on the accessibility bus, has no dialog on
        screen. Read after an answer the page reported: the shell shows a
        request's dialog while it handles the request, before any answer,
        and it answers the bus from the same loop, so a dialog shown for it
        (or for one before it) is seen."""
        r = self._dialog_tool()
        if r.returncode != 0:
            raise AssertionError("dialog.py: %d %s" % (r.returncode, r.stderr[-500:]))
        return [json.loads(line) for line in r.stdout.splitlines() if line.strip()] == []


def dialog_window(s):
    """The X id of the dialog window, by its title."""
    ids = s.windows(visible=True, name=TITLE)
    return ids[0] if len(ids) == 1 else None


def transient_for(s, wid):
    text = s.xprop(wid, "WM_TRANSIENT_FOR")
    return int(text.split("#")[1].strip(), 16) if "window id #" in text else None


def shell_lines(text):
    return [line for line in text.splitlines() if line.startswith("[mistlane-desktop]")]


class PermissionPrompts(harness.TestCase):
    def start(self, path, notifications=True, markup=False, hold=None, **kw):
        """A session with the desktop's bus; the shell started on `path` (a
        path on the fixture server, or a function of the session giving the
        start address). notifications=False: no notification service yet."""
        s = self.session(start=None, launch=False, env={"NO_AT_BRIDGE": None, "GTK_A11Y": None}, **kw)
        s.__enter__()
        self.addCleanup(s.close)
        s.start = path(s) if callable(path) else path
        desktop = Desktop(s, notifications, markup, hold)
        s.launch()
        return s, desktop

    def main_shown(self, s):
        main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
        s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
        return main

    def click_page(self, s, main):
        # Notifications may be asked for only in answer to a gesture.
        s.xdotool("mousemove", "--window", main, 300, 300, "click", 1)

    def check_dialog(self, s, desktop, main, kind, origin):
        dialog = desktop.wait_dialog()
        self.assertEqual(dialog["texts"], [origin + " wants to", WHAT[kind]], dialog)
        self.assertEqual(dialog["buttons"], ["Block", "Allow"], dialog)
        wid = s.wait_for(lambda: dialog_window(s), timeout=10, what="the dialog window")
        self.assertEqual(transient_for(s, wid), main, "the dialog is not attached to main")

    def test_notifications_allow_and_block_hold_across_restarts(self):
        rows = [
            # name, button, permission the page gets, shown through the
            # service, Notification.permission after a restart (WebKit shows
            # a kept Block as "default" until the page asks)
            ("Allow", "Allow", "granted", True, "granted"),
            ("Block", "Block", "denied", False, "default"),
        ]
        for name, button, permission, shown, after_restart in rows:
            with self.subTest(name):
                home = harness.persistent_home()
                self.addCleanup(shutil.rmtree, home, True)
                page = "/prompts/ask.html?kind=notifications&on=click"
                s, desktop = self.start(page, home=home, name=self.id() + "." + name + ".first")
                origin = s.url("/").rstrip("/")
                port = s.server.port
                self.assertEqual(s.server.wait_beacon("before", timeout=30)["permission"], "default")
                main = self.main_shown(s)
                s.server.wait_beacon("ready", timeout=30)
                self.click_page(s, main)
                self.check_dialog(s, desktop, main, "notifications", origin)
                desktop.press(button)
                answer = s.server.wait_beacon("answer", timeout=20)
                self.assertEqual(answer["permission"], permission, answer)
                if shown:
                    self.assertTrue(answer["shown"], answer)
                    found = s.wait_for(desktop.notifications, timeout=10, what="a notification at the service")
                    self.assertEqual([(n["summary"], n["body"]) for n in found],
                                     [("Mistlane test", "hello from " + origin)])
                    # The desktop names the sender and finds its icon by the
                    # desktop entry.
                    self.assertEqual(found[0]["app_name"], "Mistlane")
                    self.assertEqual(found[0]["hints"].get("desktop-entry"), IDENTIFIER)
                else:
                    # Blocked, the page makes no notification (it reports
                    # the answer instead): none to wait for.
                    self.assertEqual(desktop.notifications(), [])
                self.assertEqual(shell_lines(s.stderr()), [], s.stderr())
                s.close()

                # After a restart the page knows its answer before it asks,
                # and asking gets it without a dialog.
                s, desktop = self.start(page, home=home, port=port, name=self.id() + "." + name + ".again")
                self.assertEqual(s.server.wait_beacon("before", timeout=30)["permission"], after_restart)
                main = self.main_shown(s)
                s.server.wait_beacon("ready", timeout=30)
                self.click_page(s, main)
                answer = s.server.wait_beacon("answer", timeout=20)
                self.assertEqual(answer["permission"], permission, answer)
                self.assertTrue(desktop.none_open(), "a dialog for an answered kind")
                self.assertEqual(len(desktop.notifications()), 1 if shown else 0)
                s.close()

                # Deleting the profile forgets the answer.
                shutil.rmtree(os.path.join(home, ".local", "share", IDENTIFIER))
                s, desktop = self.start(page, home=home, port=port, name=self.id() + "." + name + ".forgotten")
                self.assertEqual(s.server.wait_beacon("before", timeout=30)["permission"], "default")
                main = self.main_shown(s)
                s.server.wait_beacon("ready", timeout=30)
                self.click_page(s, main)
                self.check_dialog(s, desktop, main, "notifications", origin)
                s.close()

    def test_a_notification_service_that_starts_after_the_shell_shows_the_next_notification(self):
        # The desktop's notification service is not running when the shell
        # starts and the page's first notification finds none; the service
        # comes up (a desktop still starting, or restarting it): the next
        # notification reaches it.
        page = "/prompts/ask.html?kind=notifications&on=clicks"
        s, desktop = self.start(page, notifications=False)
        origin = s.url("/").rstrip("/")
        main = self.main_shown(s)
        s.server.wait_beacon("ready", timeout=30)
        self.click_page(s, main)
        self.check_dialog(s, desktop, main, "notifications", origin)
        desktop.press("Allow")
        first = s.server.wait_beacon("granted", timeout=20)
        self.assertEqual(first["permission"], "granted", first)
        # The first notification found no service: it is closed at once.
        s.server.wait_beacon("closed", timeout=20)
        self.assertEqual(desktop.notifications(), [])

        desktop.start_notifications()
        self.click_page(s, main)
        s.server.wait_beacon("granted", timeout=20, count=2)
        second = s.wait_for(lambda: [b["data"] for b in s.server.beacons("answer") if b["data"].get("shown")],
                            timeout=20, what="a notification shown")[0]
        self.assertTrue(second["shown"], second)
        found = s.wait_for(desktop.notifications, timeout=10, what="a notification at the service")
        self.assertEqual([(n["summary"], n["body"], n["app_name"]) for n in found],
                         [("Mistlane test", "hello from " + origin, "Mistlane")])
        self.assertEqual(found[0]["hints"].get("desktop-entry"), IDENTIFIER)
        self.assertEqual(shell_lines(s.stderr()), [], s.stderr())

    def test_a_page_s_text_reaches_the_service_as_the_page_wrote_it(self):
        # A page's notification text is plain text. A service that reads
        # the body as markup (most desktops' do) gets it escaped, so tags
        # and '&' in it show as written, never as bold, a link or an image;
        # one that does not gets it as it is.
        text = "<b>bold</b> & <img src=x>"
        for markup, expected in [(True, "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;"), (False, text)]:
            with self.subTest(markup=markup):
                page = "/prompts/ask.html?" + urllib.parse.urlencode(
                    {"kind": "notifications", "on": "click", "body": text})
                s, desktop = self.start(page, markup=markup, name=self.id() + (".markup" if markup else ".plain"))
                origin = s.url("/").rstrip("/")
                main = self.main_shown(s)
                s.server.wait_beacon("ready", timeout=30)
                self.click_page(s, main)
                self.check_dialog(s, desktop, main, "notifications", origin)
                desktop.press("Allow")
                self.assertTrue(s.server.wait_beacon("answer", timeout=20)["shown"])
                found = s.wait_for(desktop.notifications, timeout=10, what="a notification at the service")
                self.assertEqual([(n["summary"], n["body"]) for n in found], [("Mistlane test", expected)])
                self.assertEqual(shell_lines(s.stderr()), [], s.stderr())
                s.close()

    def test_a_notification_the_page_closes_before_the_service_answers_is_closed_there(self):
        # The service is slow to answer Notify; the page closes its
        # notification as soon as it is shown, before the service has given
        # it an id: once it has, the shell closes it at the service.
        hold = os.path.join(tempfile.mkdtemp(prefix="mistlane-hold-"), "hold")
        self.addCleanup(shutil.rmtree, os.path.dirname(hold), True)
        with open(hold, "w") as f:
            f.write("held")
        page = "/prompts/ask.html?kind=notifications&on=click&close=onshow"
        s, desktop = self.start(page, hold=hold)
        origin = s.url("/").rstrip("/")
        main = self.main_shown(s)
        s.server.wait_beacon("ready", timeout=30)
        self.click_page(s, main)
        self.check_dialog(s, desktop, main, "notifications", origin)
        desktop.press("Allow")
        self.assertTrue(s.server.wait_beacon("answer", timeout=20)["shown"])
        s.server.wait_beacon("closed", timeout=20)
        found = s.wait_for(desktop.notifications, timeout=10, what="the Notify call at the service")
        self.assertEqual(desktop.closed_ids(), [], "closed before the service gave an id")
        os.remove(hold)
        s.wait_for(lambda: desktop.closed_ids() == [found[0]["id"]], timeout=20,
                   what="the notification closed at the service")
        self.assertEqual(shell_lines(s.stderr()), [], s.stderr())

    def test_location_allow_and_block_are_asked_once(self):
        rows = [
            # name, button, error code the page gets, permission state after,
            # and after a restart (WebKit reports a Block it did not see
            # given in this process as "prompt")
            ("Allow", "Allow", 2, "granted", "granted"),
            ("Block", "Block", 1, "denied", "prompt"),
        ]
        for name, button, code, state, state_after_restart in rows:
            with self.subTest(name):
                home = harness.persistent_home()
                self.addCleanup(shutil.rmtree, home, True)
                page = "/prompts/ask.html?kind=location&times=2"
                s, desktop = self.start(page, home=home, name=self.id() + "." + name + ".first")
                origin = s.url("/").rstrip("/")
                port = s.server.port
                self.assertEqual(s.server.wait_beacon("before", timeout=30)["state"], "prompt")
                main = self.main_shown(s)
                self.check_dialog(s, desktop, main, "location", origin)
                desktop.press(button)
                for i in (1, 2):
                    # The second request is answered from the first answer.
                    answer = s.server.wait_beacon("answer", timeout=20, count=i)
                    self.assertEqual((answer["result"], answer["code"], answer["state"]), ("error", code, state))
                self.assertTrue(desktop.none_open(), "a second dialog for the same request")
                s.close()

                s, desktop = self.start(page, home=home, port=port, name=self.id() + "." + name + ".again")
                self.assertEqual(s.server.wait_beacon("before", timeout=30)["state"], state_after_restart)
                self.main_shown(s)
                answer = s.server.wait_beacon("answer", timeout=20)
                self.assertEqual((answer["result"], answer["code"]), ("error", code))
                self.assertTrue(desktop.none_open(), "a dialog for an answered kind")
                self.assertEqual(shell_lines(s.stderr()), [], s.stderr())
                s.close()

    def test_reading_what_another_program_copied(self):
        rows = [
            # name, button, what the page gets
            ("Allow", "Allow", {"result": "text", "text": "copied elsewhere"}),
            ("Block", "Block", {"result": "error", "error": "NotAllowedError"}),
        ]
        for name, button, expected in rows:
            with self.subTest(name):
                def page(s):
                    # Another program owns the clipboard before the shell starts.
                    ready = os.path.join(s.artifacts, "clipboard-owner.out")
                    with open(ready, "wb") as out:
                        s.spawn(["/usr/bin/python3", os.path.join(PROMPTS, "clipboard_owner.py"), "copied elsewhere"],
                                stdout=out, stderr=subprocess.STDOUT)

                    def owned():
                        with open(ready, encoding="utf-8", errors="replace") as f:
                            return "ready" in f.read()
                    s.wait_for(owned, timeout=10, what="the clipboard's owner")
                    return "/prompts/ask.html?kind=clipboard&on=click"
                s, desktop = self.start(page, name=self.id() + "." + name)
                origin = s.url("/").rstrip("/")
                main = self.main_shown(s)
                s.server.wait_beacon("ready", timeout=30)
                self.click_page(s, main)
                self.check_dialog(s, desktop, main, "clipboard", origin)
                desktop.press(button)
                answer = s.server.wait_beacon("answer", timeout=20)
                self.assertEqual({k: answer.get(k) for k in expected}, expected, answer)
                with open(os.path.join(s.profile_dir, "permissions.json"), encoding="utf-8") as f:
                    self.assertEqual(json.load(f)["answers"], {origin: {"clipboard-read": button.lower()}})
                s.close()

    def test_a_request_while_main_is_hidden_waits_until_it_is_shown(self):
        # The page asks at once while its load is held back (an image the
        # test serves only when told): main is still hidden then, and only
        # the splash is on screen.
        self.addCleanup(HELD.set)
        missed = []
        for attempt in range(3):
            HELD.clear()
            s, desktop = self.start("/prompts/ask.html?kind=location&early=1&told=1&held=" + HELD_IMAGE,
                                    name=self.id() + ".%d" % attempt)
            origin = s.url("/").rstrip("/")
            s.server.wait_beacon("before", timeout=30)
            splash = s.wait_window(visible=True)
            # The shell has had the request (the page's bridge call after it
            # has been answered). Read in this order: main never hides
            # again, so a dialog seen before main is seen hidden was there
            # while main was hidden.
            s.server.wait_beacon("told", timeout=30)
            none_open = desktop.none_open()
            shown = s.windows(visible=True)
            if shown != [splash]:
                # Main was revealed without its load (the start-up's
                # fallback, 15 s after the launch) before the page's call
                # came back: this run cannot tell; a fresh one is tried.
                missed.append("run %d: main shown before the request was had (%r)" % (attempt, shown))
                HELD.set()
                s.close()
                continue
            self.assertTrue(none_open, "a dialog while main is hidden")
            self.assertEqual(s.server.beacons("answer"), [])
            HELD.set()
            main = self.main_shown(s)
            self.check_dialog(s, desktop, main, "location", origin)
            desktop.press("Block")
            answer = s.server.wait_beacon("answer", timeout=20)
            self.assertEqual((answer["result"], answer["code"]), ("error", 1))
            return
        self.fail("main was never hidden when the shell had the request: %s" % "; ".join(missed))

    def test_a_frame_of_another_origin_asks_in_the_name_of_the_page(self):
        # The page (127.0.0.1) delegates the location to a frame on
        # localhost, which asks: the dialog names the page's origin and the
        # answer is kept for it.
        def page(s):
            frame = s.url("/prompts/ask.html?kind=location", host="localhost")
            return s.url("/prompts/ask.html?frame=" + urllib.parse.quote(frame, safe=""))
        s, desktop = self.start(page)
        origin = s.url("/").rstrip("/")
        frame = s.url("/", host="localhost").rstrip("/")
        main = self.main_shown(s)
        self.check_dialog(s, desktop, main, "location", origin)
        desktop.press("Allow")
        answer = s.server.wait_beacon("answer", timeout=20)
        self.assertEqual((answer["top"], answer["origin"], answer["code"]), (False, frame, 2))
        with open(os.path.join(s.profile_dir, "permissions.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["answers"], {origin: {"location": "allow"}})

    def test_requests_made_while_a_prompt_is_open_share_its_answer(self):
        # Two frames of the page ask for the location at once: one dialog,
        # whose response settles both.
        rows = [
            # name, what the user does, error code both frames get, kept
            ("answered", "Allow", 2, {"location": "allow"}),
            ("closed without an answer", None, 1, None),
        ]
        for name, button, code, kept in rows:
            with self.subTest(name):
                def page(s):
                    frame = s.url("/prompts/ask.html?kind=location")
                    return s.url("/prompts/ask.html?frames=2&frame=" + urllib.parse.quote(frame, safe=""))
                s, desktop = self.start(page, name=self.id() + "." + name)
                origin = s.url("/").rstrip("/")
                main = self.main_shown(s)
                self.check_dialog(s, desktop, main, "location", origin)
                if button:
                    desktop.press(button)
                else:
                    s.xdotool("windowactivate", "--sync", dialog_window(s))
                    s.xdotool("key", "Escape")
                    s.wait_for(lambda: not desktop.dialogs(), timeout=10, what="the dialog to close")
                answers = [s.server.wait_beacon("answer", timeout=20, count=i) for i in (1, 2)]
                self.assertEqual([(a["top"], a["code"]) for a in answers], [(False, code)] * 2)
                self.assertTrue(desktop.none_open(), "a second dialog for the same question")
                store = os.path.join(s.profile_dir, "permissions.json")
                if kept is None:
                    self.assertFalse(os.path.exists(store))
                else:
                    with open(store, encoding="utf-8") as f:
                        self.assertEqual(json.load(f)["answers"], {origin: kept})
                s.close()

    def test_a_dialog_closed_without_an_answer_asks_again(self):
        home = harness.persistent_home()
        self.addCleanup(shutil.rmtree, home, True)
        page = "/prompts/ask.html?kind=location"
        s, desktop = self.start(page, home=home, name=self.id() + ".closed")
        main = self.main_shown(s)
        origin = s.url("/").rstrip("/")
        port = s.server.port
        self.check_dialog(s, desktop, main, "location", origin)
        s.xdotool("windowactivate", "--sync", dialog_window(s))
        s.xdotool("key", "Escape")
        s.wait_for(lambda: not desktop.dialogs(), timeout=10, what="the dialog to close")
        answer = s.server.wait_beacon("answer", timeout=20)
        self.assertEqual(answer["code"], 1, answer)  # denied this time
        store = os.path.join(s.profile_dir, "permissions.json")
        self.assertFalse(os.path.exists(store), "an answer was kept")
        s.close()

        # Asked again (WebKit itself keeps a denial for the rest of the
        # process, so the next time is the next start).
        s, desktop = self.start(page, home=home, port=port, name=self.id() + ".again")
        main = self.main_shown(s)
        self.check_dialog(s, desktop, main, "location", origin)
        desktop.press("Allow")
        self.assertEqual(s.server.wait_beacon("answer", timeout=20)["code"], 2)
        self.assertFalse(os.path.exists(store + ".new"))
        with open(store, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"format": 1, "answers": {origin: {"location": "allow"}}})


if __name__ == "__main__":
    harness.main()
