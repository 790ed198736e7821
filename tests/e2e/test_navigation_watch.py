#!/usr/bin/python3
"""The navigation watch as a developer sees it on stderr: with
MISTLANE_DESKTOP_DEBUG on, one line for each top-level navigation of main that
leaves the start host (and the web application's hosts); none for the start
host on any port or scheme; nothing at all with the switch off. Every
navigation still proceeds: each page of the chain reports from its new place.

The main window walks a chain of pages (tests/fixtures/nav/chain.html): each
reports where it is to the fixture server, then sets location.href to the
next step. Steps the engine may refuse or fail (a data: document, https on a
plain-HTTP port) carry a fallback so the chain goes on from the page that
stayed."""
import base64
import os
import re
import urllib.parse

import harness
import server as fixture_server

# The fixture server serves tests/fixtures/pages/; these pages are under
# tests/fixtures/nav/, so its root moves up one level for this test ("/nav/...").
fixture_server.PAGES = harness.FIXTURES

LINE = "[mistlane-desktop] off-origin navigation: "
# The watch writes a navigation's line while the navigation waits for its
# answer, before any request of it leaves and before the page it leads to
# runs: a page's report (a beacon) that comes after a navigation is the sign
# that whatever the watch had to say about it is on stderr.


class Step:
    def __init__(self, kind, tag, host=None, server=None, scheme="http"):
        self.kind, self.tag, self.host, self.server, self.scheme = kind, tag, host, server, scheme
        self.url = None       # the address main navigates to
        self.fallback = None  # where the previous page goes when this one does not happen


def build_chain(steps):
    """Fills in each step's address from the last to the first: a chain page
    carries the next step's address (go) and its fallback (then)."""
    nxt = None
    for step in reversed(steps):
        if step.kind == "page":
            query = {"tag": step.tag}
            if nxt is not None:
                query["go"] = nxt.url
                if nxt.fallback:
                    query["then"] = nxt.fallback
            step.url = "%s://%s:%d/nav/chain.html?%s" % (step.scheme, step.host, step.server.port,
                                                         urllib.parse.urlencode(query))
            step.fallback = None
        elif step.kind == "data":
            # base64 keeps the address in one spelling for every URL serialiser.
            target = nxt.url
            doc = ("<!doctype html><script>fetch(%r,{method:'POST',body:JSON.stringify({tag:%r,href:"
                   "location.href}),keepalive:true}).finally(()=>{location.href=%r})</script>" % (
                       step.server.url("/beacon?name=chain"), step.tag, target))
            step.url = "data:text/html;base64," + base64.b64encode(doc.encode()).decode()
            step.fallback = target
        elif step.kind == "blank":
            step.url = "about:blank"
            step.fallback = None
        elif step.kind == "https":
            step.url = "https://%s:%d/nav/chain.html?tag=%s" % (step.host, step.server.port, step.tag)
            step.fallback = nxt.url if nxt is not None else None
        nxt = step
    return steps


def off_origin_lines(text):
    return [line[len(LINE):] for line in text.splitlines() if line.startswith(LINE)]


def shell_lines(text):
    return [line for line in text.splitlines() if line.startswith("[mistlane-desktop]")]


class NavigationWatch(harness.TestCase):
    def run_chain(self, name, debug, start_host, foreign_host):
        """Walks main through the chain; returns the steps, where each page
        said it arrived, and the shell's stderr."""
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": debug}, launch=False,
                          name=self.id() + "." + name) as s:
            other_port = fixture_server.FixtureServer().start()
            try:
                steps = build_chain([
                    Step("page", "start", start_host, s.server),
                    Step("page", "same-host-path", start_host, s.server),
                    Step("page", "same-host-other-port", start_host, other_port),
                    Step("page", "foreign-host", foreign_host, s.server),
                    Step("data", "data", server=s.server),
                    Step("page", "back-on-start-host", start_host, s.server),
                    Step("blank", "blank"),
                ])
                s.start = steps[0].url
                s.launch()
                last_page = [st.tag for st in steps if st.kind == "page"][-1]
                s.wait_for(lambda: any(b["data"]["tag"] == last_page for b in s.server.beacons("chain")),
                           timeout=40, what="the chain's last page")
                if debug_on(debug):
                    s.wait_for(lambda: "about:blank" in off_origin_lines(s.stderr()), timeout=10,
                               what="the about:blank report")
                # With the switch off, the last page's report comes after the
                # foreign host and the data document: a line for either would
                # be on stderr by now.
                arrived = {b["data"]["tag"]: b["data"]["href"]
                           for b in s.server.beacons("chain") + other_port.beacons("chain")}
                return steps, arrived, s.stderr()
            finally:
                other_port.stop()

    def test_reports_only_off_origin_navigations_and_only_with_the_switch_on(self):
        # The switch read from the environment, on and off; which values
        # count as on is the switch's unit table (debug_switch_test.cpp).
        rows = [
            # name, MISTLANE_DESKTOP_DEBUG, start host, a host that is not the start host
            ("switch '1', start on 127.0.0.1", "1", "127.0.0.1", "localhost"),
            ("switch 'false' is on too, start on localhost", "false", "localhost", "127.0.0.1"),
            ("switch '0'", "0", "127.0.0.1", "localhost"),
        ]
        for name, debug, start_host, foreign_host in rows:
            with self.subTest(name):
                steps, arrived, stderr = self.run_chain(name, debug, start_host, foreign_host)
                by_tag = {st.tag: st for st in steps}

                # Every page of the chain was reached where it was sent.
                for st in steps:
                    if st.kind == "page":
                        self.assertEqual(arrived.get(st.tag), st.url, "%s did not arrive" % st.tag)

                got = off_origin_lines(stderr)
                if debug_on(debug):
                    expected = [by_tag["foreign-host"].url, by_tag["data"].url, "about:blank"]
                    self.assertEqual(got, expected, stderr)
                else:
                    self.assertEqual(got, [], stderr)
                # The watch writes nothing else: no other shell line either.
                self.assertEqual([l for l in shell_lines(stderr) if not l.startswith(LINE)], [], stderr)

    def test_https_on_the_start_host_is_not_reported(self):
        # The start host matches whatever the scheme: an https address on
        # 127.0.0.1 (which this plain-HTTP port cannot answer) is silent, and
        # the navigation still goes out: its TLS greeting reaches the port.
        # The step before it, on localhost, shows the switch is on.
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False) as s:
            steps = build_chain([
                Step("page", "start", "127.0.0.1", s.server),
                Step("page", "foreign-host", "localhost", s.server),
                Step("https", "https-start-host", "127.0.0.1", s.server),
            ])
            s.start = steps[0].url
            s.launch()
            log = os.path.join(s.artifacts, "http.log")

            def tls_greeting_seen():
                if not os.path.exists(log):
                    return False
                with open(log, encoding="utf-8", errors="replace") as f:
                    return re.search(r"Bad (request|HTTP)", f.read()) is not None
            s.wait_for(tls_greeting_seen, timeout=30, what="the https request at the port")
            # The request left after the watch was asked about it.
            self.assertEqual(off_origin_lines(s.stderr()), [steps[1].url], s.stderr())

    def test_frames_are_not_reported_only_the_top_level_document(self):
        # main stays on the start host while its iframes go to another origin
        # in every way a frame can; none of that is a top-level navigation.
        # Then a frame of main's own origin sends main (the top-level
        # document) through a redirect on the start host (silent) to the
        # other origin (one line, the redirect target), where it moves to a
        # fragment of the same document (loads nothing: no line).
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False) as s:
            other = "http://localhost:%d" % s.server.port
            end = other + "/nav/frame.html?tag=end&go=%23moved"
            query = urllib.parse.urlencode({
                "other": other, "settle": "500",
                "go": s.url("/redirect?" + urllib.parse.urlencode({"to": end}))})
            s.start = s.url("/nav/frames.html?" + query)
            s.launch()
            s.server.wait_beacon("frames-ready", timeout=40)
            s.wait_for(lambda: s.server.beacons("hash"), timeout=20, what="the fragment move")
            # The fragment move's report comes after its answer.

            frames = {b["data"]["tag"]: b["data"] for b in s.server.beacons("frame")}
            for tag in ("first", "changed", "scripted", "scripted-next", "clicked", "clicked-next",
                        "named", "targeted", "redirected"):
                self.assertIn(tag, frames)
                self.assertTrue(frames[tag]["framed"], tag)
                self.assertTrue(frames[tag]["href"].startswith(other + "/"), frames[tag])
            self.assertFalse(frames["end"]["framed"])
            self.assertEqual(frames["end"]["href"], end)
            self.assertEqual(s.server.beacons("hash")[0]["data"]["href"], other + "/nav/frame.html?tag=end&go=%23moved#moved")
            self.assertEqual(off_origin_lines(s.stderr()), [end], s.stderr())


    def test_history_moves_of_the_top_level_document_are_reported(self):
        # main walks start host -> other origin -> start host, then back to
        # the other origin and forward again: each arrival on the other
        # origin is one line, whether the page is fetched again or restored
        # from the page cache; the start host's pages stay silent.
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False) as s:
            other = "http://localhost:%d" % s.server.port
            page = lambda origin, **q: origin + "/nav/history.html?" + urllib.parse.urlencode(q)
            c = page(s.url("").rstrip("/"), step="c", first="back", again="done")
            b = page(other, step="b", first=c, again="forward")
            s.start = page(s.url("").rstrip("/"), step="a", first=b)
            s.launch()
            s.server.wait_beacon("history-done", timeout=40)
            visits = [(v["data"]["step"], v["data"]["visits"]) for v in s.server.beacons("history")]
            self.assertEqual(visits, [("a", 1), ("b", 1), ("c", 1), ("b", 2), ("c", 2)])
            self.assertEqual(off_origin_lines(s.stderr()), [b, b], s.stderr())

    def test_the_watch_is_asked_before_the_request_leaves(self):
        # main bounces between the start host and another origin. When each
        # request for the other origin reaches the server, the watch's line
        # for it is already on stderr: the watch answered while the web
        # process held the request back.
        with self.session(start=None, env={"MISTLANE_DESKTOP_DEBUG": "1"}, launch=False) as s:
            home = s.url("").rstrip("/")
            other = "http://localhost:%d" % s.server.port
            lines_at_arrival = []
            record = s.server._add_request

            def add_request(path, host):
                if path == "/nav/bounce.html" and (host or "").startswith("localhost"):
                    lines_at_arrival.append(len(off_origin_lines(s.stderr())))
                record(path, host)
            s.server._add_request = add_request
            s.start = home + "/nav/bounce.html?" + urllib.parse.urlencode({"n": 20, "home": home, "other": other})
            s.launch()
            s.server.wait_beacon("bounce-done", timeout=60)
            self.assertEqual(lines_at_arrival, list(range(1, 11)), s.stderr())
            self.assertEqual(len(off_origin_lines(s.stderr())), 10, s.stderr())

def debug_on(value):
    return value is not None and value != "" and value != "0"


if __name__ == "__main__":
    harness.main()
