#!/usr/bin/python3
"""A web process that dies under a page: main's page comes back by itself
(the windows have no reload button), and keeps coming back when it dies
again. The page reports each load to the fixture server."""
import os
import signal
import time
import urllib.parse

import harness

MAIN = (1440, 900)


class CrashRecovery(harness.TestCase):
    def test_main_reloads_its_page_after_its_web_process_dies(self):
        with self.session(start="/index") as s:
            s.server.wait_beacon("index", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            for loads in (2, 3):
                with self.subTest(crash=loads - 1):
                    victims = harness.web_processes(s.pid)
                    self.assertTrue(victims, "no web process found under the shell")
                    for pid in victims:
                        os.kill(pid, signal.SIGKILL)
                    s.server.wait_beacon("index", timeout=30, count=loads)
                    self.assertIsNone(s.proc.poll(), "the shell ended")
                    self.assertTrue(s.is_viewable(main))
            self.assertEqual(s.stderr(), "")

    def test_a_page_that_crashes_after_each_load_comes_back_ever_more_slowly(self):
        # The web process dies shortly after each load has finished: the
        # page stays up for well under the 30 s that end a run of crashes,
        # so each reload waits longer than the one before (at once, then 1,
        # 2 and 4 s) instead of the page being reloaded at once forever.
        # The delays are the crash rule's, tested on an injected clock in
        # the unit tests (the first crash's is zero there); here a reload
        # may come late on a busy machine but never before its delay, since
        # the kill is before the shell hears of it and the beacon after the
        # reload, so each gap is at least the delay at any speed.
        with self.session(start="/slow?ms=0") as s:
            s.server.wait_beacon("slow-load", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            gaps = []
            for loads in range(1, 5):
                # The page has had its load event (it reports it): the kill
                # comes after each load. Whether the shell's own word of the
                # finished load comes before the kill does not change the
                # delays (crashes with no load between them count alike).
                s.server.wait_beacon("slow-load", timeout=30, count=loads)
                victims = harness.web_processes(s.pid)
                self.assertTrue(victims, "no web process found under the shell")
                killed_at = time.monotonic()
                for pid in victims:
                    os.kill(pid, signal.SIGKILL)
                s.server.wait_beacon("slow-start", timeout=30, count=loads + 1)
                gaps.append(s.server.beacons("slow-start")[loads]["time"] - killed_at)
            s.server.wait_beacon("slow-load", timeout=30, count=5)
            self.assertIsNone(s.proc.poll(), "the shell ended")
            for i, least in ((1, 1.0), (2, 2.0), (3, 4.0)):
                self.assertGreaterEqual(gaps[i], least, "crash %d came back too soon: %r" % (i + 1, gaps))
            self.assertTrue(s.is_viewable(main))
            self.assertEqual(s.stderr(), "")

    def test_a_crash_before_the_first_page_arrives_loads_it_again(self):
        # The page's answer takes 4 s; the web processes die while main is
        # still waiting for it, with the splash on screen. main asks for the
        # page again and is revealed once that load finishes.
        with self.session(start="/slow-page?ms=4000") as s:
            s.wait_for(lambda: "/slow-page" in [r[0] for r in s.server.requests()], timeout=20,
                       what="main's first request")
            s.wait_for(lambda: len(harness.web_processes(s.pid)) >= 2, timeout=10, what="both web processes")
            for pid in harness.web_processes(s.pid):
                os.kill(pid, signal.SIGKILL)
            s.wait_for(lambda: [r[0] for r in s.server.requests()].count("/slow-page") >= 2, timeout=20,
                       what="main asking for its page again")
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            self.assertEqual(s.stderr(), "")

    def test_a_crash_on_the_way_to_another_page_still_gets_there(self):
        # main is on a page that moves on to one whose answer takes 4 s; the
        # web processes die while that answer is awaited. main asks for the
        # page it was going to again, rather than reloading the one it left.
        with self.session(start=None, launch=False) as s:
            s.start = s.url("/navigate?name=first&to=" + urllib.parse.quote(
                s.url("/slow-page?ms=4000", host="localhost"), safe=""))
            s.launch()
            s.server.wait_beacon("first", timeout=30)
            s.wait_for(lambda: paths(s).count("/slow-page") >= 1, timeout=20, what="the next page requested")
            s.wait_for(lambda: len(harness.web_processes(s.pid)) >= 1, timeout=10, what="a web process")
            for pid in harness.web_processes(s.pid):
                os.kill(pid, signal.SIGKILL)
            s.wait_for(lambda: paths(s).count("/slow-page") >= 2, timeout=20,
                       what="main asking for the next page again")
            self.assertEqual(len(s.server.beacons("first")), 1, "main went back to the page it had left")
            self.assertEqual(s.stderr(), "")


def paths(s):
    return [r[0] for r in s.server.requests()]


if __name__ == "__main__":
    harness.main()
