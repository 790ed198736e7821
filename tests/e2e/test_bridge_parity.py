#!/usr/bin/python3
"""The page bridge's calls of tests/fixtures/pages/bridge_parity.json, made
by a page of the main window through the real transport, give the answers
the file lists. The Windows program test runs the same calls through its
transport under the stand-in runtime against the same file, so both back
ends are held to one reply for each call."""
import json
import os

import harness

ROWS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "pages", "bridge_parity.json")


class BridgeParity(harness.TestCase):
    def test_every_call_gets_the_listed_answer(self):
        with open(ROWS, encoding="utf-8") as f:
            rows = json.load(f)
        self.assertTrue(rows, "no calls in " + ROWS)
        with self.session(start="/bridge_parity") as s:
            got = s.server.wait_beacon("bridge-parity", timeout=60)
            self.assertEqual(len(got), len(rows), got)
            for row, answer in zip(rows, got):
                with self.subTest(row["name"]):
                    self.assertEqual(answer, row["expect"])
            self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
