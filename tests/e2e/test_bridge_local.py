#!/usr/bin/python3
"""The page bridge for a local page in the main window: main is opened on the
local-content origin of a test build of the program whose content table
holds a probe page (tests/unit/access/bridge_probe.html) instead of the
splash page. The probe invokes commands through the real bridge and reports
the answers; the title query is answered with "Mistlane", the granted
queries with real values, and changing commands, the system opener and
unknown names are refused with their exact messages."""
import os
import urllib.parse

import harness

PROBE_NAME = "mistlane-desktop-bridge-probe"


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

            # The refused commands changed nothing a person would see.
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=30, what="main")
            self.assertIn('"Mistlane"', s.xprop(main, "WM_NAME"))
            self.assertEqual(s.opened(), [])
            self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
