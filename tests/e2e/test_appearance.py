#!/usr/bin/python3
"""The main window's background follows the system's light or dark
appearance, as a person sees it: behind a page that paints nothing, main is
#111111 in dark and #fafafa in light appearance, follows a switch while it
runs (both ways, no restart), and pages see the same preference through
prefers-color-scheme. A switch while the splash is on screen changes only
main. None of it writes a line on stderr.

The system's appearance comes from one of two places, as on a desktop:
- XSETTINGS (xsettingsd): GTK reads Net/ThemeName; "Adwaita-dark" is dark.
  (GTK 3 takes no prefer-dark setting over XSETTINGS.)
- the desktop portal's Settings interface on a private session bus: a
  stand-in (tests/fixtures/nav/portal_stub.py) serving color-scheme, and in
  its "legacy" form answering only the older Read method."""
import os
import signal
import subprocess

import harness
import server as fixture_server

# The fixture server serves tests/fixtures/pages/; these pages are under
# tests/fixtures/nav/, so its root moves up one level for this test ("/nav/...").
fixture_server.PAGES = harness.FIXTURES

MAIN = (1440, 900)
COLOUR = {"dark": (0x11, 0x11, 0x11), "light": (0xFA, 0xFA, 0xFA)}
CREAM = (0xF5, 0xF0, 0xE8)  # the splash page's card
PORTAL_STUB = os.path.join(harness.FIXTURES, "nav", "portal_stub.py")


def near(a, b, tolerance=1):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def wait_line(path, text, count, s, what):
    def seen():
        if not os.path.exists(path):
            return False
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().count(text) >= count
    s.wait_for(seen, timeout=10, what=what)


class XSettings:
    """xsettingsd on the session's display; switch() rewrites its file and
    makes it reload (SIGHUP)."""

    NAMES = {"dark": "Adwaita-dark", "light": "Adwaita"}

    def __init__(self, s, theme):
        self.s = s
        self.conf = os.path.join(s.artifacts, "xsettingsd.conf")
        self.log = os.path.join(s.artifacts, "xsettingsd.log")
        self.loads = 1
        self._write(theme)
        with open(self.log, "wb") as log:
            self.proc = s.spawn(["xsettingsd", "-c", self.conf], stdout=log, stderr=subprocess.STDOUT)
        wait_line(self.log, "Took ownership of selection", 1, s, "xsettingsd")

    def _write(self, theme):
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write('Net/ThemeName "%s"\n' % self.NAMES[theme])

    def switch(self, theme):
        self._write(theme)
        os.kill(self.proc.pid, signal.SIGHUP)
        self.loads += 1
        wait_line(self.log, "Loaded ", self.loads, self.s, "xsettingsd to reload")


class Portal:
    """A private session bus (no service activation: only what we start is
    on it) with the portal stand-in; the shell is pointed at this bus."""

    SCHEME = {"no preference": 0, "dark": 1, "light": 2}

    def __init__(self, s, theme, legacy=False):
        self.s = s
        self.control = os.path.join(s.artifacts, "color-scheme")
        self.switch(theme)
        socket = os.path.join(s.runtime_dir, "test-bus")
        conf = os.path.join(s.artifacts, "bus.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:path=%s</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                    "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n" % socket)
        with open(os.path.join(s.artifacts, "dbus.log"), "wb") as log:
            s.spawn(["dbus-daemon", "--nofork", "--config-file=" + conf], stdout=log, stderr=subprocess.STDOUT)
        s.wait_for(lambda: os.path.exists(socket), timeout=10, what="the private bus")
        self.address = "unix:path=" + socket
        ready = os.path.join(s.artifacts, "portal-stub.out")
        with open(ready, "wb") as out:
            s.spawn(["/usr/bin/python3", PORTAL_STUB, self.control] + (["--legacy"] if legacy else []),
                    env={"DBUS_SESSION_BUS_ADDRESS": self.address}, stdout=out, stderr=subprocess.STDOUT)
        wait_line(ready, "ready", 1, s, "the portal stand-in")

    def switch(self, theme):
        with open(self.control, "w", encoding="ascii") as f:
            f.write("%d\n" % self.SCHEME[theme])


def start_source(s, source, theme):
    """Starts the appearance source before the shell; returns it and the
    environment the shell needs for it."""
    if source == "xsettings":
        return XSettings(s, theme), {}
    portal = Portal(s, theme, legacy=(source == "portal, legacy Read"))
    return portal, {"DBUS_SESSION_BUS_ADDRESS": portal.address}


def compiled_locale(s, name):
    """Compiles the locale `name` (e.g. "de_DE.UTF-8") from Debian's locale
    sources into the session's folder; returns the environment that selects it."""
    folder = os.path.join(s.artifacts, "locales")
    os.makedirs(folder, exist_ok=True)
    language, charset = name.split(".")
    subprocess.run(["localedef", "-i", language, "-f", charset, os.path.join(folder, name)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return {"LOCPATH": folder, "LANG": name}


def shell_lines(text):
    return [line for line in text.splitlines() if line.startswith("[mistlane-desktop]")]


class Appearance(harness.TestCase):
    def main_centre_colour(self, s, main, label):
        g = s.geometry(main)
        shot = s.screenshot(label)
        return s.pixel(shot, g.x + g.width // 2, g.y + g.height // 2)

    def wait_colour(self, s, main, theme, label):
        seen = []

        def matches():
            seen.append(self.main_centre_colour(s, main, label))
            return near(seen[-1], COLOUR[theme])
        try:
            s.wait_for(matches, timeout=10, interval=0.3, what="main to turn %s" % theme)
        except TimeoutError:
            self.fail("main did not turn %s %r; last seen %r" % (theme, COLOUR[theme], seen[-1:]))

    def wait_scheme(self, s, theme, count):
        """The page's own report of prefers-color-scheme, the count-th one."""
        report = s.server.wait_beacon("scheme", timeout=10, count=count)
        self.assertEqual(report["dark"], theme == "dark", report)

    def test_main_follows_the_system_both_ways(self):
        rows = [
            # name, source, the appearance at start, then each switch
            ("XSETTINGS, start dark", "xsettings", ["dark", "light", "dark"]),
            ("XSETTINGS, start light", "xsettings", ["light", "dark", "light"]),
            ("portal, start dark", "portal", ["dark", "light", "dark"]),
            ("portal answering only Read, start dark", "portal, legacy Read", ["dark", "light"]),
            # A language whose numbers have a decimal comma.
            ("XSETTINGS, start dark, German locale", "xsettings", ["dark", "light"], "de_DE.UTF-8"),
        ]
        for name, source, themes, *language in rows:
            with self.subTest(name):
                with self.session(start="/nav/unpainted.html", launch=False, name=self.id() + "." + name) as s:
                    control, env = start_source(s, source, themes[0])
                    s.extra_env.update(env)
                    if language:
                        s.extra_env.update(compiled_locale(s, language[0]))
                    s.launch()
                    main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
                    s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
                    self.wait_colour(s, main, themes[0], "start-" + themes[0])
                    self.wait_scheme(s, themes[0], 1)
                    for i, theme in enumerate(themes[1:], start=2):
                        control.switch(theme)
                        self.wait_colour(s, main, theme, "switch-%d-%s" % (i, theme))
                        self.wait_scheme(s, theme, i)
                    self.assertTrue(s.proc.poll() is None, "the shell ended")
                    self.assertEqual(shell_lines(s.stderr()), [], s.stderr())

    def test_the_portal_comes_first_and_gtk_decides_without_its_preference(self):
        # XSETTINGS says light throughout; the portal prefers dark, then has
        # no preference (GTK's light shows, and pages see light again), then
        # prefers dark again.
        with self.session(start="/nav/unpainted.html", launch=False) as s:
            XSettings(s, "light")
            portal = Portal(s, "dark")
            s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = portal.address
            s.launch()
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            steps = [(None, "dark"), ("no preference", "light"), ("dark", "dark")]
            for i, (portal_value, theme) in enumerate(steps, start=1):
                with self.subTest("portal %s: %s" % (portal_value or "dark at start", theme)):
                    if portal_value:
                        portal.switch(portal_value)
                    self.wait_colour(s, main, theme, "step-%d-%s" % (i, theme))
                    self.wait_scheme(s, theme, i)
            self.assertEqual(shell_lines(s.stderr()), [], s.stderr())

    def test_a_switch_while_the_splash_shows_changes_only_main(self):
        with self.session(start="/nav/unpainted.html?slow=12000", launch=False) as s:
            control = XSettings(s, "light")
            s.launch()
            splash = s.wait_window(visible=True)
            s.server.wait_beacon("scheme", timeout=20)
            g = s.geometry(splash)
            # The card's middle and a corner outside its rounding.
            points = [(g.x + g.width // 2, g.y + 20), (g.x + 30, g.y + g.height // 2), (g.x + 2, g.y + 2)]
            shots = []

            def splash_painted():
                shots.append(s.screenshot("splash-light"))
                return near(s.pixel(shots[-1], *points[1]), CREAM, 6)
            s.wait_for(splash_painted, timeout=10, interval=0.3, what="the splash card")
            before = shots[-1]
            control.switch("dark")
            # Main's hidden page has been told: the switch went through the
            # shell's process, and the splash's page was told at the same
            # time. Two screenshots after that, each compared with the one
            # before the switch.
            self.wait_scheme(s, "dark", 2)
            afters = [s.screenshot("splash-after-switch"), s.screenshot("splash-after-switch")]
            self.assertEqual(s.windows(visible=True), [splash], "main showed before its page finished")
            for after in afters:
                for x, y in points:
                    self.assertEqual(s.pixel(after, x, y), s.pixel(before, x, y), "splash changed at %d,%d" % (x, y))
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            self.wait_colour(s, main, "dark", "main-after-reveal")
            self.assertEqual(shell_lines(s.stderr()), [], s.stderr())


if __name__ == "__main__":
    harness.main()
