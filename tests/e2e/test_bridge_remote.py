#!/usr/bin/python3
"""The page bridge as the web application meets it: a page served from
loopback (a remote page) in the main window invokes every granted command,
a set of refused ones and names that are no command, through the real
bridge; each is refused with the exact message, nothing happens to the
window, nothing reaches the system handler and nothing is written to
stderr. The entry point itself is hidden, frozen and fixed."""
import json
import os
import re
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
COMMANDS_MD = os.path.join(HERE, "..", "..", "window-shell", "access", "COMMANDS.md")

REFUSED = [
    "windows/set-title", "windows/close", "windows/hide", "windows/create", "windows/set-size",
    "webviews/create", "webviews/clear-browsing-data", "app/show", "app/set-theme",
    "app/get-default-window-icon", "app/list-data-stores", "opener/open-address",
    "opener/open-path", "opener/reveal-path",
]
UNKNOWN = ["frobnicate", "windows/frobnicate", "opener", "plugin:window|title", "../windows/get-title"]


def catalogue():
    """(granted, refused) identifiers as the command list documents them."""
    granted, refused = [], []
    row = re.compile(r"^\| `([^`]+)` \| (yes|no) \|")
    with open(COMMANDS_MD, encoding="utf-8") as f:
        for line in f:
            m = row.match(line)
            if m:
                (granted if m.group(2) == "yes" else refused).append(m.group(1))
    return granted, refused


PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>bridge probe</title></head>
<body><p>bridge probe</p>
<script>
(async function () {
  const names = %(names)s;
  const beacon = %(beacon)s;
  const out = { calls: {}, entry: {} };
  const b = window.__MISTLANE_BRIDGE__;
  const d = Object.getOwnPropertyDescriptor(window, '__MISTLANE_BRIDGE__');
  out.entry = {
    type: typeof b, invoke: b && typeof b.invoke,
    enumerable: d ? d.enumerable : null, writable: d ? d.writable : null,
    configurable: d ? d.configurable : null,
    listed: Object.keys(window).indexOf('__MISTLANE_BRIDGE__') >= 0,
    frozen: !!b && Object.isFrozen(b), invoke_frozen: !!b && Object.isFrozen(b.invoke),
  };
  try { window.__MISTLANE_BRIDGE__ = 1; } catch (e) { }
  try { delete window.__MISTLANE_BRIDGE__; } catch (e) { }
  try { b.invoke = function () { return Promise.resolve('hijacked'); }; } catch (e) { }
  out.entry.same_after_tampering = window.__MISTLANE_BRIDGE__ === b && b.invoke === d.value.invoke;
  for (const name of names) {
    try {
      const v = await b.invoke(name, { title: 'changed', address: 'https://example.com/', path: '/tmp' });
      out.calls[name] = { value: v === undefined ? null : v };
    } catch (e) {
      out.calls[name] = { error: String(e && e.message), is_error: e instanceof Error };
    }
  }
  try { await b.invoke('windows/get-title', { big: 1n }); out.unserialisable = 'resolved'; }
  catch (e) { out.unserialisable = e instanceof Error ? 'Error' : typeof e; }
  try { out.fetch = await b.invoke('bridge/fetch', {}); } catch (e) { out.fetch = 'error: ' + e.message; }
  await fetch(beacon + '?name=bridge-remote', { method: 'POST', body: JSON.stringify(out) });
})();
</script></body></html>
"""


class _Page(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        body = self.server.page.encode("utf-8") if self.path.split("?")[0] == "/" else b"not found"
        self.send_response(200 if self.path.split("?")[0] == "/" else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class BridgeFromTheWebApplication(harness.TestCase):
    def test_every_command_is_refused_to_a_remote_page(self):
        granted, refused_listed = catalogue()
        # The documented list must be the compiled-in grant table's size.
        self.assertEqual(len(granted), 92)
        for name in REFUSED:
            self.assertIn(name, refused_listed)
        names = granted + REFUSED + UNKNOWN

        page_server = ThreadingHTTPServer(("127.0.0.1", 0), _Page)
        thread = threading.Thread(target=page_server.serve_forever, daemon=True)
        thread.start()
        try:
            with self.session(start=None, launch=False) as s:
                page_server.page = PAGE % {"names": json.dumps(names),
                                           "beacon": json.dumps(s.url("/beacon"))}
                s.start = "http://127.0.0.1:%d/" % page_server.server_address[1]
                s.launch()
                report = s.server.wait_beacon("bridge-remote", timeout=60)

                entry = report["entry"]
                self.assertEqual(entry["type"], "object")
                self.assertEqual(entry["invoke"], "function")
                self.assertIs(entry["enumerable"], False)
                self.assertIs(entry["writable"], False)
                self.assertIs(entry["configurable"], False)
                self.assertIs(entry["listed"], False)
                self.assertIs(entry["frozen"], True)
                self.assertIs(entry["invoke_frozen"], True)
                self.assertIs(entry["same_after_tampering"], True)

                calls = report["calls"]
                self.assertEqual(sorted(calls), sorted(names))
                for name in names:
                    with self.subTest(name):
                        self.assertEqual(calls[name], {"error": "Command %s not allowed by ACL" % name,
                                                       "is_error": True})
                self.assertEqual(report["unserialisable"], "Error")
                # The exempt channel fetch gives a remote page nothing.
                self.assertEqual(report["fetch"], [])

                # Nothing happened: the title is unchanged, no window closed,
                # nothing was handed to the system and nothing was logged.
                main = s.wait_for(lambda: s.visible_window_of_size(1440, 900), timeout=30, what="main")
                self.assertIn('"Mistlane"', s.xprop(main, "WM_NAME"))
                self.assertEqual(s.opened(), [])
                self.assertEqual(s.stderr(), "")
                self.assertIsNone(s.proc.poll())
        finally:
            page_server.shutdown()
            page_server.server_close()
            thread.join(timeout=5)


if __name__ == "__main__":
    harness.main()
