#!/usr/bin/python3
"""What the desktop shows of the program, read as the desktop reads it: the
name the accessibility tree gives the application (what a screen reader
announces when the user switches applications) and the icon images the
window offers taskbars and window switchers (_NET_WM_ICON)."""
import os
import subprocess

import harness

MAIN = (1440, 900)


def accessible_applications(s):
    """{pid: name} of the applications on the session's accessibility bus."""
    r = subprocess.run(["/usr/bin/python3", os.path.join(harness.FIXTURES, "env", "a11y_apps.py")],
                       env=s._base_env(), capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise RuntimeError("a11y_apps.py: %d %s" % (r.returncode, r.stderr[-500:]))
    apps = {}
    for line in r.stdout.splitlines():
        pid, _, name = line.partition("\t")
        apps[int(pid)] = name
    return apps


class NamesAndIcons(harness.TestCase):
    def test_the_accessibility_tree_names_the_application_by_its_product_name(self):
        # A private session bus (the harness's bus address made real) and the
        # accessibility bridge on, as on a desktop with a screen reader.
        with self.session(start="/index", launch=False, env={"NO_AT_BRIDGE": None, "GTK_A11Y": None}) as s:
            bus = os.path.join(s.runtime_dir, "no-bus")
            s.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            s.wait_for(lambda: os.path.exists(bus), timeout=10, what="the session bus")
            s.launch()
            s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            apps = s.wait_for(lambda: (lambda a: a if s.pid in a else None)(accessible_applications(s)),
                              timeout=20, what="the shell on the accessibility bus")
            self.assertEqual(apps[s.pid], harness.TITLE)

    def test_on_wayland_too_the_accessibility_tree_names_the_application_by_its_product_name(self):
        with self.session(start="/index", launch=False, wayland=True,
                          env={"NO_AT_BRIDGE": None, "GTK_A11Y": None}) as s:
            bus = os.path.join(s.runtime_dir, "no-bus")
            s.spawn(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            s.wait_for(lambda: os.path.exists(bus), timeout=10, what="the session bus")
            s.launch()
            s.wait_wl_windows(1, timeout=60)
            apps = s.wait_for(lambda: (lambda a: a if s.pid in a else None)(accessible_applications(s)),
                              timeout=20, what="the shell on the accessibility bus")
            self.assertEqual(apps[s.pid], harness.TITLE)

    def test_every_window_offers_the_whole_icon_set(self):
        with self.session(start="/slow?ms=3000") as s:
            # The splash while main's page is held back, then main.
            splash = s.wait_window(visible=True)
            splash_sizes = s.net_wm_icon_sizes(splash)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            for name, sizes in (("splash", splash_sizes), ("main", s.net_wm_icon_sizes(main))):
                with self.subTest(name):
                    self.assertEqual(sizes, [(n, n) for n in (16, 24, 32, 48, 64, 128, 256)])


if __name__ == "__main__":
    harness.main()
