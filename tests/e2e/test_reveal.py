#!/usr/bin/python3
"""When the main window is revealed if its first page does not finish in
time, or cannot load at all."""
import socket

import harness

MAIN = (1440, 900)


def closed_port():
    """A loopback port with nothing listening on it."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class RevealTiming(harness.TestCase):
    def test_reveal_time(self):
        rows = [
            # name, start address, earliest and latest reveal (s after launch)
            dict(name="page slower than 15 s is revealed at the fallback",
                 start="/slow?ms=40000", earliest=13.5, latest=19.0, loaded=False),
            dict(name="unreachable start address is revealed when the load fails",
                 start="http://127.0.0.1:%d/" % closed_port(), earliest=0.0, latest=8.0, loaded=None),
        ]
        for row in rows:
            with self.subTest(row["name"]), self.session(start=row["start"], name=self.id() + "." + row["name"]) as s:
                splash = s.wait_window(visible=True)
                main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=row["latest"] + 5,
                                  interval=0.1, what="main shown")
                revealed_at = s.elapsed()
                s.screenshot("revealed")
                self.assertGreaterEqual(revealed_at, row["earliest"])
                self.assertLessEqual(revealed_at, row["latest"])
                s.wait_for(lambda: splash not in s.windows(), timeout=5, what="splash closed")
                self.assertEqual(s.windows(), [main])
                if row["loaded"] is False:
                    # Revealed with whatever it shows: the page had not finished.
                    self.assertEqual(s.server.beacons("slow-load"), [])
                self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
