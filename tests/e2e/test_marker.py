#!/usr/bin/python3
"""The desktop marker as pages of the main window see it: in the top
document, in frames of the same and of another origin, in about:blank and
script-created frames, and afresh after navigating to another origin; and
not in the splash window."""
import os
import urllib.parse

import harness

VERSION = os.environ.get("MISTLANE_EXPECT_VERSION", "0.2.1")
PLATFORM = os.environ.get("MISTLANE_EXPECT_PLATFORM", "linux")

EXPECTED_SLOPPY = {"assign": "no-throw", "delete": "no-throw", "redefine": "TypeError",
                   "assign_version": "no-throw", "assign_platform": "no-throw",
                   "add_property": "no-throw", "delete_version": "no-throw"}
EXPECTED_STRICT = {k: "TypeError" for k in EXPECTED_SLOPPY}
PROBE_NAME = "mistlane-desktop-marker-probe"


class DesktopMarker(harness.TestCase):
    def test_marker_in_every_document(self):
        with self.session(start=None, launch=False) as s:
            # 127.0.0.1 first, then the other origin (localhost) by navigation.
            after = s.url("/marker?name=after", host="localhost")
            s.start = s.url("/navigate?name=before&to=" + after.replace("?", "%3F").replace("=", "%3D"))
            s.launch()
            port = str(s.server.port)
            rows = [
                dict(name="before", origin="http://127.0.0.1:" + port, top=True),
                dict(name="after", origin="http://localhost:" + port, top=True),
                dict(name="after-frame-same", origin="http://localhost:" + port, top=False),
                dict(name="after-frame-cross", origin="http://127.0.0.1:" + port, top=False),
                dict(name="after-frame-blank", origin="null", top=False),
                dict(name="after-frame-script", origin="null", top=False),
            ]
            for row in rows:
                with self.subTest(row["name"]):
                    facts = s.server.wait_beacon(row["name"], timeout=30)
                    self.assertEqual(facts["origin"], row["origin"])
                    self.assertEqual(facts["is_top"], row["top"])
                    self.assertEqual(facts["type"], "object")
                    self.assertTrue(facts["has_own"])
                    self.assertEqual((facts["version"], facts["platform"]), (VERSION, PLATFORM))
                    self.assertEqual(facts["keys"], ["version", "platform"])
                    self.assertTrue(facts["plain"])
                    self.assertTrue(facts["frozen"])
                    self.assertEqual(facts["descriptor"], {"writable": False, "enumerable": False,
                                                           "configurable": False, "accessor": False})
                    self.assertFalse(facts["in_keys"])
                    self.assertFalse(facts["in_for_in"])
                    self.assertEqual(facts["sloppy"], EXPECTED_SLOPPY)
                    self.assertEqual(facts["strict"], EXPECTED_STRICT)
                    self.assertTrue(facts["unchanged"])

    def test_the_splash_window_has_no_marker(self):
        # A build whose local content is a probe page (tests/fixtures/
        # marker_probe.html): the splash window shows it, and it reports to
        # the fixed port 28917. Main stays on a slow page meanwhile. Then the
        # same page in main shows that the probe does see a marker there.
        real = harness.shell_binary()
        probe = os.path.join(os.path.dirname(real), PROBE_NAME)
        self.assertTrue(os.access(probe, os.X_OK), "the test build %s was not built" % probe)
        os.environ["MISTLANE_DESKTOP_BIN"] = probe
        try:
            with self.session(start="/slow?ms=20000", port=28917, name=self.id() + ".splash") as s:
                splash = s.server.wait_beacon("marker-splash", timeout=30)
            with self.session(start=None, launch=False, name=self.id() + ".main") as s:
                s.start = "mistlane://localhost/?beacon=" + urllib.parse.quote(s.url("/beacon"), safe="")
                s.launch()
                main = s.server.wait_beacon("marker-main", timeout=30)
        finally:
            os.environ["MISTLANE_DESKTOP_BIN"] = real
        self.assertEqual(splash["href"], "mistlane://localhost/")
        self.assertEqual((splash["type"], splash["has_own"]), ("undefined", False))
        self.assertTrue(main["href"].startswith("mistlane://localhost/?beacon="), main)
        self.assertEqual((main["type"], main["has_own"]), ("object", True))

if __name__ == "__main__":
    harness.main()
