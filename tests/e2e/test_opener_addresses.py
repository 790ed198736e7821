#!/usr/bin/python3
"""Addresses a page hands to the system's handler, with characters that a
command line or a shell would split on: the handler (the harness's recorder,
a desktop entry whose command line gets the address as %u) receives each as
exactly one argument with those characters percent-encoded, and an address
whose host holds them is refused with one line. The table is shared with the
wine test of the Windows opener (tests/fixtures/hostile_addresses.json)."""
import json
import os
import urllib.parse

import harness
import server as fixture_server

fixture_server.PAGES = harness.FIXTURES

# The last address a test hands over, whose arrival it waits for: the shell
# hands addresses over in the order asked, so once this one is at the
# handler, whatever an earlier request set off (a second argument, a line)
# has happened.
SENTINEL = "mailto:sentinel@example.test"


def shell_lines(text):
    return [line for line in text.splitlines() if line.startswith("[mistlane-desktop]")]


class OpenerAddresses(harness.TestCase):
    def test_each_address_reaches_the_handler_as_one_safe_argument(self):
        with open(os.path.join(harness.FIXTURES, "hostile_addresses.json"), encoding="utf-8") as f:
            rows = json.load(f)["rows"]
        self.assertTrue(rows, "the table holds no rows")
        addresses = [row["address"] for row in rows] + [SENTINEL]
        start = "/nav/open_list.html#" + urllib.parse.quote(json.dumps(addresses), safe="")
        with self.session(start=start) as s:
            s.server.wait_beacon("open-list", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            # One click for each address: each window.open has its gesture.
            for n in range(1, len(addresses) + 1):
                s.xdotool("mousemove", "--window", main, "700", "450", "click", "1")
                s.server.wait_beacon("asked", timeout=10, count=n)
            expected = [row["handed_over"] for row in rows if "handed_over" in row] + [SENTINEL]
            s.wait_opened(len(expected), timeout=30)
            s.wait_for(lambda: SENTINEL in s.opened(), timeout=30, what="the sentinel at the handler")
            # The recorder writes each argument it gets on a line of its own:
            # an address split by its command line would show as several.
            for row, got in zip([r for r in rows if "handed_over" in r], s.opened()):
                with self.subTest(row["name"]):
                    self.assertEqual(got, row["handed_over"])
            self.assertEqual(s.opened(), expected)
            refusals = ["[mistlane-desktop] could not open %s externally: %s" % (row["address"], row["refused"])
                        for row in rows if "refused" in row]
            self.assertTrue(refusals)
            self.assertEqual(shell_lines(s.stderr()), refusals)

    def test_a_plain_navigation_hands_over_the_same_argument(self):
        # The page sets location to each mail and telephone address of the
        # table: main stays, and the handler gets exactly what a new-window
        # request hands over.
        with open(os.path.join(harness.FIXTURES, "hostile_addresses.json"), encoding="utf-8") as f:
            rows = [r for r in json.load(f)["rows"] if r["address"].startswith(("mailto:", "tel:"))]
        self.assertGreaterEqual(len(rows), 3, "the table holds too few mail and telephone rows")
        addresses = [row["address"] for row in rows] + [SENTINEL]
        start = "/nav/open_list.html?via=location#" + urllib.parse.quote(json.dumps(addresses), safe="")
        with self.session(start=start) as s:
            s.server.wait_beacon("open-list", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            for n in range(1, len(addresses) + 1):
                s.xdotool("mousemove", "--window", main, "700", "450", "click", "1")
                s.server.wait_beacon("asked", timeout=10, count=n)
                s.wait_opened(n, timeout=10)
            s.wait_for(lambda: SENTINEL in s.opened(), timeout=30, what="the sentinel at the handler")
            for row, got in zip(rows, s.opened()):
                with self.subTest(row["name"]):
                    self.assertEqual(got, row["handed_over"])
            self.assertEqual(s.opened(), [row["handed_over"] for row in rows] + [SENTINEL])
            self.assertEqual(shell_lines(s.stderr()), [])
            self.assertEqual(len(s.server.beacons("open-list")), 1, "the page was loaded again")


if __name__ == "__main__":
    harness.main()
