#!/usr/bin/python3
"""The page bridge for a local page in the main window: main is opened on the
local-content origin of a test build of the program whose content table
holds a probe page (tests/unit/access/bridge_probe.html) instead of the
splash page. The probe invokes commands through the real bridge and reports
the answers; the title query is answered with "Mistlane", the granted
queries with real values, and changing commands, the system opener and
unknown names are refused with their exact messages."""
import os
import re
import urllib.parse

import harness

PROBE_NAME = "mistlane-desktop-bridge-probe"
# The pointer's place on the screen while the probe runs.
CURSOR = (77, 55)


def probe_binary():
    desktop = harness.shell_binary()
    path = os.path.join(os.path.dirname(desktop), PROBE_NAME)
    if not os.access(path, os.X_OK):
        raise AssertionError("the test build %s was not built next to %s" % (PROBE_NAME, desktop))
    return path


class BridgeFromALocalPage(harness.TestCase):
    def test_local_page_in_main_is_answered(self):
        os.environ["MISTLANE_DESKTOP_BIN"] = probe_binary()
        with self.session(start=None, launch=False) as s:
            s.start = "mistlane://localhost/?beacon=" + urllib.parse.quote(s.url("/beacon"), safe="")
            # Where the pointer rests while the page asks for it; main opens
            # centred elsewhere, so it never moves the pointer.
            s.xdotool("mousemove", *CURSOR)
            s.launch()
            report = s.server.wait_beacon("bridge-local", timeout=60)
            self.assertTrue(report["href"].startswith("mistlane://localhost/?beacon="), report)
            calls = report["calls"]

            expected = {
                "title": {"value": "Mistlane"},
                "name": {"value": "Mistlane"},
                "version": {"value": "0.2.1"},
                "multiwindow": {"value": True},
                "resizable": {"value": True},
                "decorated": {"value": True},
                "join": {"value": "a/c.txt"},
                "extname": {"value": ".gz"},
                "devtools": {"error": "developer tools are disabled in this build"},
                "menu": {"error": "menus/new is not available in this build"},
                "set_title": {"error": "Command windows/set-title not allowed by ACL"},
                "close": {"error": "Command windows/close not allowed by ACL"},
                "open": {"error": "Command opener/open-address not allowed by ACL"},
                "unknown": {"error": "Command frobnicate not found"},
                "emit": {"value": 1},
                "unlisten": {"value": None},
            }
            identifier = os.environ.get("MISTLANE_IDENTIFIER")
            if identifier:
                expected["identifier"] = {"value": identifier}
            for key, want in expected.items():
                with self.subTest(key):
                    self.assertEqual(calls.get(key), want)
            self.assertIn("main", calls["list"]["value"])
            self.assertIn(calls["theme"]["value"], ("light", "dark"))
            self.assertIsInstance(calls["listen"]["value"], (int, float))
            self.assertEqual(report["delivered"], [{"event": "probe-ping", "payload": {"n": 1}}])

            self.check_monitors_cursor_and_maximise(s, report)

            # The refused commands changed nothing a person would see (and
            # the window is back at its size after maximising and restoring).
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=30, what="main")
            self.assertIn('"Mistlane"', s.xprop(main, "WM_NAME"))
            self.assertEqual(s.opened(), [])
            self.assertEqual(s.stderr(), "")

    def check_monitors_cursor_and_maximise(self, s, report):
        calls = report["calls"]
        screen_w, screen_h = s.screen
        # What openbox announces as the area windows may fill.
        workarea = s._run(["xprop", "-root", "_NET_WORKAREA"])
        wx, wy, ww, wh = (int(v) for v in re.findall(r"-?\d+", workarea.split("=", 1)[1])[:4])
        self.assertTrue(report["shown"], report)

        monitor = calls["primary_monitor"].get("value")
        self.assertIsInstance(monitor, dict, calls["primary_monitor"])
        self.assertIsInstance(monitor["name"], str)
        self.assertNotEqual(monitor["name"], "")
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["size"], {"width": screen_w, "height": screen_h})
        self.assertEqual(monitor["workArea"], {"position": {"x": wx, "y": wy}, "size": {"width": ww, "height": wh}})
        self.assertEqual(monitor["scaleFactor"], 1)
        for key, want in (("current_monitor", {"value": monitor}), ("monitors", {"value": [monitor]}),
                          ("monitor_at", {"value": monitor}), ("monitor_outside", {"value": None}),
                          ("scale", {"value": 1}),
                          ("cursor", {"value": {"x": CURSOR[0], "y": CURSOR[1]}}),
                          ("inner_size", {"value": {"width": 1440, "height": 900}}),
                          ("maximised_before", {"value": False}),
                          ("maximise", {"value": None}), ("maximised", {"value": True}),
                          ("maximised_outer", {"value": {"width": ww, "height": wh}}),
                          ("maximised_position", {"value": {"x": wx, "y": wy}}),
                          ("restore", {"value": None}), ("restored", {"value": False}),
                          ("restored_inner", {"value": {"width": 1440, "height": 900}})):
            with self.subTest(key):
                self.assertEqual(calls.get(key), want)

        # Maximised, the page itself grew to the client area the window
        # reported: the work area less openbox's title bar.
        inner = calls["maximised_inner"]["value"]
        self.assertEqual(report["page_maximised"], inner)
        self.assertLessEqual(inner["width"], ww)
        self.assertGreater(inner["width"], 1440)
        self.assertGreater(inner["height"], 900)
        self.assertLess(inner["height"], wh)
        self.assertEqual(report["page_restored"], {"width": 1440, "height": 900})


if __name__ == "__main__":
    harness.main()
