#!/usr/bin/python3
"""The local-content origin answered inside the process: a page of the main
window (another origin) fetches from it, which WebKit allows only when the
answer names that page's origin in Access-Control-Allow-Origin; every path
gives the splash page, as HTML. (Whether the answer carries a content
security policy cannot be seen from here: CORS hides that header from a page
of another origin. The responder's unit tests check it.)"""
import harness


class LocalContentOrigin(harness.TestCase):
    def test_fetches_from_a_page_of_another_origin(self):
        with self.session(start="/local") as s:
            results = {r["path"]: r for r in s.server.wait_beacon("local", timeout=20)}
            rows = ["/", "/index.html", "/favicon.ico", "/no/such/page/"]
            self.assertEqual(sorted(results), sorted(rows))
            bodies = set()
            for path in rows:
                with self.subTest(path):
                    r = results[path]
                    self.assertNotIn("error", r, "the fetch failed (CORS or no answer): %r" % (r,))
                    self.assertEqual(r["status"], 200)
                    self.assertEqual(r["type"], "text/html")
                    self.assertEqual(r["head"].lower(), "<!doctype html>")
                    bodies.add(r["length"])
            self.assertEqual(len(bodies), 1, "different paths gave different documents: %r" % bodies)
            self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
