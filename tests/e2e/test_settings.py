#!/usr/bin/python3
"""The web view settings as a user meets them in main: F12 and ctrl+shift+I
open no developer tools (no new window, the page keeps its whole viewport);
ctrl with the wheel and ctrl with plus, minus, equals or 0 leave the page's
zoom alone while the page still receives those keys and wheel events; a
right click opens the standard menu; media with autoplay starts without a
click, with sound and muted."""
import os
import subprocess
import time
import sys

import harness

sys.path.insert(0, os.path.join(harness.FIXTURES, "env"))
import routes  # noqa: E402  (tests/fixtures/env/routes.py)

routes.install()


# A key that means nothing to the shell or the page; the page reports it.
SENTINEL_KEY = "q"


def latest(s, name="settings-state"):
    found = s.server.beacons(name)
    return found[-1]["data"] if found else None


def menu_items(s):
    """Names of the menu items the shell shows, read from the accessibility
    bus by tests/fixtures/env/menu_items.py."""
    r = subprocess.run(["/usr/bin/python3", os.path.join(harness.FIXTURES, "env", "menu_items.py"), "mistlane"],
                       env=s._base_env(), capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise RuntimeError("menu_items.py: %d %s" % (r.returncode, r.stderr[-500:]))
    return [line.split("\t", 1)[1] for line in r.stdout.splitlines()
            if line.startswith("menu-item\t")]


class Settings(harness.TestCase):
    def open_page(self, s):
        main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=30, what="main shown")
        s.server.wait_beacon("settings-state", timeout=20)
        g = s.geometry(main)
        # A click into the page: the keyboard goes to the web view, once the
        # page reports a key pressed after the click.
        s.xdotool("mousemove", "--sync", g.x + 700, g.y + 500)
        s.xdotool("click", 1)
        self.press_sentinel(s)
        return main, g

    def press_sentinel(self, s):
        """Presses a key that does nothing but reach the page, and waits until
        the page reports it: every key pressed before it has been handled,
        by the page and by the shell (the engine hands a window's keys over
        one at a time, each once the one before was answered). Pressed again
        (three times at most) while the page has not seen it: the keyboard
        may reach the web view only after a click on a busy machine."""
        def seen():
            state = latest(s)
            return state["keys"].count(SENTINEL_KEY) if state else 0
        before = seen()
        for _ in range(3):
            s.xdotool("key", "--clearmodifiers", SENTINEL_KEY)
            try:
                s.wait_for(lambda: seen() > before, timeout=10, what="the page to see the sentinel key")
                return
            except TimeoutError:
                continue
        self.fail("the page never saw the sentinel key %r" % SENTINEL_KEY)

    def settle(self, s, check):
        """Waits for the page's next two reports after the input, so a change
        the input caused has had time to show; returns the last one."""
        count = len(s.server.beacons("settings-state"))
        s.server.wait_beacon("settings-state", timeout=10, count=count + 2)
        state = latest(s)
        check(state)
        return state

    def test_developer_tool_keys_open_nothing(self):
        with self.session(start="/env/settings.html") as s:
            main, g = self.open_page(s)
            before = latest(s)
            # The shell's windows, read until main is among them (a look at
            # the display can come back short on a busy machine).
            def shell_windows():
                ids = sorted(s.windows(name=None))
                return ids if main in ids else None
            windows = s.wait_for(shell_windows, timeout=20, what="main among the shell's windows")
            for keys in ("F12", "ctrl+shift+i", "ctrl+shift+c", "ctrl+shift+j"):
                with self.subTest(keys):
                    s.xdotool("key", "--clearmodifiers", keys)
                    # Handled once the next key has reached the page. An
                    # inspector then docks (or opens its window) once its own
                    # page has loaded, and nothing tells that it is not
                    # coming: a moment's wait after the key was handled.
                    self.press_sentinel(s)
                    time.sleep(1.5)
                    state = self.settle(s, lambda st: None)
                    self.assertEqual(s.wait_for(shell_windows, timeout=20, what="main among the shell's windows"),
                                     windows, "a window appeared")
                    # An inspector docked in the window would take part of the viewport.
                    self.assertEqual(state["inner"], before["inner"])
            shot = s.screenshot("after-devtool-keys")
            # The page's own colour still fills the lower part of the window.
            self.assertEqual(s.pixel(shot, g.x + 700, g.y + g.height - 40), (20, 140, 90))
            # The keys themselves reached the page (the check above is not vacuous).
            keys = latest(s)["keys"]
            self.assertIn("F12", keys)
            self.assertTrue(any(k.lower() == "ctrl+shift+i" for k in keys), keys)

    def test_context_menu_is_the_standard_one_without_inspect(self):
        """The menu is read through the accessibility bus: the session gets a
        private bus daemon (the harness's bus address made real) and the
        shell is started with its accessibility bridge on."""
        rows = [
            ("page", (700, 500), {"Back", "Reload"}),
            ("link", (440, 325), {"Open Link", "Copy Link Location"}),
        ]
        with self.session(start="/env/settings.html", launch=False,
                          env={"NO_AT_BRIDGE": None, "GTK_A11Y": None}) as s:
            bus = os.path.join(s.runtime_dir, "no-bus")
            s.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            s.wait_for(lambda: os.path.exists(bus), timeout=10, what="the session bus")
            s.launch()
            main, g = self.open_page(s)
            windows = sorted(s.windows(visible=True, name=None))
            for name, (x, y), expected in rows:
                with self.subTest(name):
                    # (--sync waits for a motion: never move to where the pointer is.)
                    s.xdotool("mousemove", "--sync", g.x + x + 7, g.y + y + 7)
                    s.xdotool("mousemove", "--sync", g.x + x, g.y + y)
                    s.xdotool("click", 3)
                    items = s.wait_for(lambda: menu_items(s), timeout=10, what="the context menu")
                    s.screenshot("context-menu-" + name)
                    self.assertTrue(expected <= set(items), items)
                    self.assertFalse([i for i in items if "inspect" in i.lower()], items)
                    s.xdotool("key", "Escape")
                    s.wait_for(lambda: not menu_items(s), timeout=10, what="the menu to close")
                    self.assertEqual(sorted(s.windows(visible=True, name=None)), windows)

    def test_ctrl_wheel_and_ctrl_keys_do_not_zoom(self):
        rows = [
            ("ctrl+wheel up", ["keydown", "ctrl", "click", "--repeat", "5", "4", "keyup", "ctrl"]),
            ("ctrl+wheel down", ["keydown", "ctrl", "click", "--repeat", "5", "5", "keyup", "ctrl"]),
            ("ctrl+plus", ["key", "ctrl+plus", "ctrl+plus"]),
            ("ctrl+equal", ["key", "ctrl+equal", "ctrl+equal"]),
            ("ctrl+minus", ["key", "ctrl+minus", "ctrl+minus"]),
            ("ctrl+keypad plus", ["key", "ctrl+KP_Add", "ctrl+KP_Subtract"]),
            ("ctrl+0 after ctrl+minus", ["key", "ctrl+minus", "ctrl+0"]),
        ]
        with self.session(start="/env/settings.html") as s:
            self.open_page(s)
            before = latest(s)
            self.assertEqual((before["dpr"], before["scale"], before["box"]), (1, 1, 200))
            for name, args in rows:
                with self.subTest(name):
                    wheels, keys = before["ctrl_wheels"], len(before["keys"])
                    s.xdotool(*args)
                    state = self.settle(s, lambda st: None)
                    self.assertEqual((state["dpr"], state["scale"], state["box"]), (1, 1, 200), state)
                    self.assertEqual(state["inner"], before["inner"])
                    # The input reached the page, as wheel events with ctrl or as keys.
                    self.assertGreater(state["ctrl_wheels"] - wheels + len(state["keys"]) - keys, 0, state)
                    before = state
            s.screenshot("after-zoom-attempts")

    def test_pages_are_told_the_users_languages(self):
        rows = [
            ("LANG", {"LANG": "fr_CA.UTF-8"}, ["fr-CA", "fr"]),
            ("LANGUAGE list first", {"LANG": "en_GB.UTF-8", "LANGUAGE": "de_DE:pt_BR"},
             ["de-DE", "de", "pt-BR", "pt"]),
            ("LC_ALL over LANG", {"LANG": "en_GB.UTF-8", "LC_ALL": "nl_NL.UTF-8@euro"}, ["nl-NL", "nl"]),
        ]
        for name, env, expected in rows:
            with self.subTest(name):
                with self.session(name=self.id() + "." + name.replace(" ", "-"), start="/env/settings.html",
                                  env=env) as s:
                    state = s.wait_for(lambda: (lambda st: st if st and st["accept_language"] is not None
                                                else None)(latest(s)), timeout=30, what="the page's report")
                    # The engine tells pages only the first language (navigator.languages
                    # is cut to one entry against fingerprinting); requests carry them all.
                    self.assertEqual(state["language"], expected[0])
                    self.assertEqual(state["languages"], expected[:1])
                    sent = [part.split(";")[0].strip() for part in state["accept_language"].split(",")]
                    self.assertEqual([l.lower() for l in sent], [l.lower() for l in expected],
                                     state["accept_language"])

    def test_autoplay_starts_without_a_click(self):
        with self.session(start="/env/autoplay.html") as s:
            s.wait_for(lambda: {b["data"]["id"] for b in s.server.beacons("autoplay")
                                if b["data"]["event"] == "playing"} == {"sound", "muted"},
                       timeout=30, what="both media elements playing")
            # Still playing later: time moved on, nothing paused it.
            s.wait_for(lambda: len([b for b in s.server.beacons("autoplay")
                                    if b["data"]["event"] == "after-3s"]) == 2, timeout=15,
                       what="the later reports")
            for b in s.server.beacons("autoplay"):
                if b["data"]["event"] == "after-3s":
                    with self.subTest(b["data"]["id"]):
                        self.assertFalse(b["data"]["paused"])
                        self.assertGreater(b["data"]["time"], 0.2)
            self.assertEqual([b["data"] for b in s.server.beacons("autoplay")
                              if b["data"]["event"] in ("error", "pause")], [])


if __name__ == "__main__":
    harness.main()
