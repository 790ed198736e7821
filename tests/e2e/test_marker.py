#!/usr/bin/python3
"""The desktop marker as pages of the main window see it: in the top
document, in frames of the same and of another origin, in about:blank and
script-created frames, and afresh after navigating to another origin."""
import os

import harness

VERSION = os.environ.get("MISTLANE_EXPECT_VERSION", "0.2.1")
PLATFORM = os.environ.get("MISTLANE_EXPECT_PLATFORM", "linux")

EXPECTED_SLOPPY = {"assign": "no-throw", "delete": "no-throw", "redefine": "TypeError",
                   "assign_version": "no-throw", "assign_platform": "no-throw",
                   "add_property": "no-throw", "delete_version": "no-throw"}
EXPECTED_STRICT = {k: "TypeError" for k in EXPECTED_SLOPPY}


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


if __name__ == "__main__":
    harness.main()
