#!/usr/bin/python3
"""A top-level load of main that fails shows the shell's own error page, and
the window gets out of it by itself.

As a person meets it: main is revealed on the error page when the first
load fails (the splash does not wait for the 15 s fallback); the page says
in plain words what failed and names the host, has a "Try again" button and
the window's background colour of the appearance; when the server comes
back the app appears without anyone touching the window; a certificate
error says the connection is not private and offers no way past it. The
page's words are read as a person would take them: selected and copied
(ctrl+A, ctrl+C), then read from the clipboard."""
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import urllib.parse

import harness
import server as fixture_server

MAIN = (1440, 900)
COLOUR = {"dark": (0x11, 0x11, 0x11), "light": (0xFA, 0xFA, 0xFA)}

CLIPBOARD_READER = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
sys.stdout.write(text or "")
"""


def free_port(address="127.0.0.1"):
    """A port nobody listens on at `address` (the server that is down)."""
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


# A private network namespace for the test that needs a server off the
# loopback range: the test runs again inside one of its own (unshare), where
# TEST_HOST is an address of the namespace's own loopback device. Nothing
# leaves the namespace.
TEST_HOST = "198.18.0.1"
PRIVATE_NET = "MISTLANE_E2E_PRIVATE_NET"


def run_in_private_network(test):
    """Runs `test` (a TestCase) again inside a network namespace of its own.
    Returns True when this is the run inside it (then go on with the test)."""
    if os.environ.get(PRIVATE_NET) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "addr", "add", TEST_HOST + "/32", "dev", "lo"], check=True)
        return True
    probe = subprocess.run(["unshare", "--net", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        test.skipTest("no network namespace can be made here: " + probe.stderr.strip())
    name = test.id().split(".", 1)[1]
    run = subprocess.run(["unshare", "--net", "--", sys.executable, os.path.abspath(__file__), name],
                         env=dict(os.environ, **{PRIVATE_NET: "1"}), capture_output=True, text=True,
                         timeout=500)
    output = run.stdout + run.stderr
    test.assertEqual(run.returncode, 0, output)
    test.assertIn("OK", output.splitlines()[-1] if output.strip() else "", output)
    test.assertNotIn("skipped", output, output)
    return False


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def near(a, b, tolerance=1):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def page_text(s):
    """The words main shows: select all, copy, read the clipboard."""
    s.xdotool("key", "--clearmodifiers", "ctrl+a")
    s.xdotool("key", "--clearmodifiers", "ctrl+c")
    r = subprocess.run(["/usr/bin/python3", "-c", CLIPBOARD_READER], env=s._base_env(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=20)
    return r.stdout.decode("utf-8", "replace")


def wait_text(s, *parts):
    """Waits until main's copied words hold every one of `parts`."""
    last = [""]

    def has_all():
        last[0] = page_text(s)
        return all(p in last[0] for p in parts)
    try:
        s.wait_for(has_all, timeout=30, interval=0.5, what="main to show %r" % (parts,))
    except TimeoutError:
        raise AssertionError("main shows %r, not %r" % (last[0], parts))
    return last[0]


def background_of(s, main):
    """The colour of main's client area near its top-left corner, where the
    error page has nothing but its background."""
    g = s.geometry(main)
    return s.pixel(s.screenshot("error-page"), g.x + 20, g.y + 20)


class BadCertificateServer:
    """An HTTPS server on loopback with a self-signed certificate, which the
    engine refuses; it counts the TLS handshakes it is asked for."""

    def __init__(self, folder):
        self.key = os.path.join(folder, "key.pem")
        self.cert = os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                        "-out", self.cert, "-subj", "/CN=127.0.0.1", "-days", "2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(self.cert, self.key)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Condition()
        self.handshakes = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.handshakes += 1
                self.lock.notify_all()
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    tls.recv(1)
            except (OSError, ssl.SSLError):
                pass
            finally:
                conn.close()

    def wait_handshakes(self, count, timeout=30):
        with self.lock:
            if not self.lock.wait_for(lambda: self.handshakes >= count, timeout):
                raise TimeoutError("%d TLS handshakes, not %d" % (self.handshakes, count))

    def close(self):
        self.sock.close()


class ErrorPages(harness.TestCase):
    def test_a_failed_first_load_reveals_the_error_page_and_the_app_comes_when_the_server_does(self):
        port = free_port()
        with self.session(start="http://127.0.0.1:%d/index" % port) as s:
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            # Revealed (the failed load counts as finished; that it reveals
            # at once is the hand-off's unit test), on the error page.
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            text = wait_text(s, "This page isn't answering", "The server at 127.0.0.1 is not answering",
                             "Try again", "tries again by itself")
            self.assertNotIn(str(port), text.split("Could not connect")[0], "the host is named without its port")
            self.assertTrue(near(background_of(s, main), COLOUR["light"]), "the light background")
            # The server comes back: the app appears by itself, at the
            # address that failed.
            with fixture_server.FixtureServer(port=port).start() as back:
                data = back.wait_beacon("index", timeout=90)
                self.assertEqual(data["href"], "http://127.0.0.1:%d/index" % port)
                wait_text(s, "fixture index")
            self.assertEqual(s.stderr(), "")

    def test_the_page_loads_again_when_the_network_comes_back(self):
        # The system's network monitor is a stand-in that says there is no
        # network (tests/fixtures/network_monitor): no timed retry runs
        # then for a server that is not on this computer's loopback
        # interface, so only the network's return can bring the app back.
        # The server is off the loopback range, on an address of a private
        # network namespace of the test's own.
        if not run_in_private_network(self):
            return
        address = TEST_HOST
        port = free_port(address)
        env = {"GIO_EXTRA_MODULES": os.environ["MISTLANE_E2E_GIO_MODULES"],
               "GIO_USE_NETWORK_MONITOR": "mistlane-test", "MISTLANE_TEST_NETWORK": "down"}
        with self.session(start="http://%s:%d/index" % (address, port), env=env) as s:
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            wait_text(s, "This page isn't answering", address)
            with fixture_server.FixtureServer(port=port, address=address).start() as back:
                os.kill(s.pid, signal.SIGUSR2)  # the network is back
                data = back.wait_beacon("index", timeout=60)
                self.assertEqual(data["href"], "http://%s:%d/index" % (address, port))
                wait_text(s, "fixture index")
            self.assertTrue(s.is_viewable(main))
            self.assertEqual(s.stderr(), "")

    def test_a_server_on_this_computer_is_found_while_the_monitor_says_there_is_no_network(self):
        # An offline machine's monitor says there is no network; its own
        # server (the loopback interface) that starts after the shell is
        # found by the timed retries all the same.
        port = free_port()
        env = {"GIO_EXTRA_MODULES": os.environ["MISTLANE_E2E_GIO_MODULES"],
               "GIO_USE_NETWORK_MONITOR": "mistlane-test", "MISTLANE_TEST_NETWORK": "down"}
        with self.session(start="http://127.0.0.1:%d/index" % port, env=env) as s:
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            wait_text(s, "This page isn't answering", "127.0.0.1")
            with fixture_server.FixtureServer(port=port).start() as back:
                data = back.wait_beacon("index", timeout=90)
                self.assertEqual(data["href"], "http://127.0.0.1:%d/index" % port)
                wait_text(s, "fixture index")
            self.assertTrue(s.is_viewable(main))
            self.assertEqual(s.stderr(), "")

    def test_an_address_whose_host_does_not_resolve_says_it_cannot_be_found(self):
        # ".invalid" never resolves (RFC 6761), online or not.
        with self.session(start="http://mistlane-test.invalid/?app=desktop") as s:
            s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            wait_text(s, "This page can't be found", "The server at mistlane-test.invalid could not be found",
                      "Try again")
            self.assertEqual(s.stderr(), "")

    def test_the_error_page_follows_the_dark_appearance(self):
        with self.session(start="http://127.0.0.1:%d/" % free_port(), launch=False) as s:
            conf = os.path.join(s.artifacts, "xsettingsd.conf")
            with open(conf, "w", encoding="utf-8") as f:
                f.write('Net/ThemeName "Adwaita-dark"\n')
            log_path = os.path.join(s.artifacts, "xsettingsd.log")
            with open(log_path, "wb") as log:
                s.spawn(["xsettingsd", "-c", conf], stdout=log, stderr=subprocess.STDOUT)
            s.wait_for(lambda: "Took ownership of selection" in read(log_path),
                       timeout=10, what="xsettingsd")
            s.launch()
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            wait_text(s, "This page isn't answering", "Try again")
            self.assertTrue(near(background_of(s, main), COLOUR["dark"]), "the dark background")

    def test_a_later_page_on_a_server_that_is_down_gives_the_page_then_the_app(self):
        # The app is open; it moves on to a page of a server that is down.
        port = free_port()
        with self.session(start=None, launch=False) as s:
            s.start = s.url("/navigate?name=before&to=" + urllib.parse.quote(
                "http://127.0.0.1:%d/index" % port, safe=""))
            s.launch()
            s.server.wait_beacon("before", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            wait_text(s, "This page isn't answering", "The server at 127.0.0.1")
            with fixture_server.FixtureServer(port=port).start() as back:
                back.wait_beacon("index", timeout=90)
                wait_text(s, "fixture index")
            self.assertTrue(s.is_viewable(main))
            self.assertEqual(s.stderr(), "")

    def test_nothing_is_retried_once_the_user_has_gone_back(self):
        # The app moves on to a page of a server that is down; the user goes
        # back (alt+Left) before the first retry. The server then comes up:
        # the failed page must not be loaded again, nor the page the user
        # is on. The page reports 10 s after it is shown again, well past
        # the first two retries (due 2 s, then 4 s, after a failure).
        port = free_port()
        with self.session(start=None, launch=False) as s:
            s.start = s.url("/keys?" + urllib.parse.urlencode(
                {"name": "one", "to": "http://127.0.0.1:%d/index" % port, "later": "10000"}))
            s.launch()
            s.server.wait_beacon("keys-one", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
            s.wait_for(lambda: s.active_window() == main, timeout=10, what="main focused")
            wait_text(s, "This page isn't answering")
            s.xdotool("key", "--clearmodifiers", "alt+Left")
            s.server.wait_beacon("keys-one", timeout=30, count=2)
            with fixture_server.FixtureServer(port=port).start() as back:
                s.wait_for(lambda: [b for b in s.server.beacons("later-one") if b["data"]["visits"] == 2],
                           timeout=60, what="the page's report 10 s after it was shown again")
                self.assertEqual(back.requests(), [], "the failed page was loaded again")
            self.assertEqual(len(s.server.beacons("keys-one")), 2, "the page the user went back to was reloaded")

    def test_a_bad_certificate_says_the_connection_is_not_private_with_no_way_past(self):
        with self.session(start=None, launch=False) as s:
            tls = BadCertificateServer(s.artifacts)
            try:
                s.start = "https://127.0.0.1:%d/index" % tls.port
                s.launch()
                main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
                text = wait_text(s, "Your connection is not private", "The server at 127.0.0.1", "Try again",
                                 "This cannot be bypassed")
                for way_past in ("Proceed", "proceed", "Continue", "unsafe", "Advanced"):
                    self.assertNotIn(way_past, text)
                self.assertNotIn("tries again by itself", text)
                # "Try again" (it has the focus) asks the server once more,
                # and the answer is the same page: no way past.
                tls.wait_handshakes(1)
                before = tls.handshakes
                s.xdotool("key", "--clearmodifiers", "Return")
                tls.wait_handshakes(before + 1)
                wait_text(s, "Your connection is not private")
                self.assertTrue(s.is_viewable(main))
            finally:
                tls.close()


if __name__ == "__main__":
    harness.main()
