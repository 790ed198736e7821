#!/usr/bin/python3
"""The splash page as a person sees it, and as the local-content origin
serves it.

- The cream card with its rounded corners, under a compositing manager, over
  a coloured root window: outside the 28 px rounding the root shows through.
- "Coming online…" is invisible at 1 s and has surfaced at 7 s; nothing else
  on the card changes meanwhile.
- With reduced motion requested (XSETTINGS Gtk/EnableAnimations 0, which
  WebKitGTK maps to prefers-reduced-motion) the line shows from the first
  frame; in dark appearance the card looks the same as in light.
- Every route of the local-content origin answers 200 "OK", text/html, with
  the stored page byte for byte. (A page of another origin cannot see a
  Content-Security-Policy header through CORS, so its absence is checked on
  the responder's complete header list in the unit tests.)
"""
import ctypes
import ctypes.util
import json
import os
import subprocess
import sys
import time
import urllib.parse

import harness

SPLASH = (420, 300)
CREAM = (0xF5, 0xF0, 0xE8)
DARK_STROKE = (0x2A, 0x2A, 0x2A)
BRONZE = (0xB5, 0x65, 0x1D)
ROOT = (0x33, 0x66, 0xCC)  # the root window behind the splash
RADIUS = 28
# Bands of the card (y ranges, window coordinates) holding the two lines:
# the message's box ends 48 px above the bottom, the copyright line's 22 px.
MESSAGE_BAND = (SPLASH[1] - 48 - 18, SPLASH[1] - 48)
LEGAL_BAND = (SPLASH[1] - 22 - 15, SPLASH[1] - 22)
LOCKUP_BAND = (60, SPLASH[1] - 70)


class TooSlow(Exception):
    """A screenshot came too late to tell what the test looks for."""


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def luminance(p):
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) // 1000


class Shot:
    """The splash window's area of a screenshot, read once as RGB."""

    def __init__(self, path, g):
        self.path, self.w, self.h = path, g.width, g.height
        self.data = subprocess.run(
            ["convert", path, "-crop", "%dx%d+%d+%d" % (g.width, g.height, g.x, g.y), "+repage",
             "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True, timeout=20).stdout
        if len(self.data) != g.width * g.height * 3:
            raise RuntimeError("screenshot crop has %d bytes" % len(self.data))

    def px(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def rows(self, band, x0=0, x1=None):
        x1 = self.w if x1 is None else x1
        for y in range(*band):
            for x in range(x0, x1):
                yield self.px(x, y)

    def darkest(self, band, x0=60, x1=None):
        return min(luminance(p) for p in self.rows(band, x0, self.w - 60 if x1 is None else x1))

    def count(self, band, colour, tolerance):
        return sum(1 for p in self.rows(band) if near(p, colour, tolerance))

    def without(self, band):
        """The bytes outside the given rows."""
        return self.data[:band[0] * self.w * 3] + self.data[band[1] * self.w * 3:]


class SplashCase(harness.TestCase):
    def start(self, s, settings=None):
        """Root colour, compositing manager and XSETTINGS before the shell,
        since GTK picks a window's visual and settings when it starts.
        The splash's message appears on the page's own animation clock, which
        starts with the page: the session runs above the rest of the
        machine's load so that its screenshots are taken at the times they
        check (a run that misses them is tried afresh all the same)."""
        s.raise_priority()
        s._run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT])
        # xsetroot -solid sets only the root's background pixel; the
        # compositing manager paints the root from the pixmap named by
        # _XROOTPMAP_ID, so give it one in the same colour.
        set_root_pixmap(s.display, ROOT)
        comp_log = open(os.path.join(s.artifacts, "xcompmgr.log"), "wb")
        s.spawn(["xcompmgr"], stdout=comp_log, stderr=subprocess.STDOUT)
        comp_log.close()
        s.wait_for(lambda: selection_owned(s.display, "_NET_WM_CM_S0"), timeout=10,
                   what="the compositing manager")
        if settings:
            conf = os.path.join(s.artifacts, "xsettingsd.conf")
            with open(conf, "w") as f:
                f.write(settings)
            log_path = os.path.join(s.artifacts, "xsettingsd.log")
            log = open(log_path, "wb")
            s.spawn(["xsettingsd", "-c", conf], stdout=log, stderr=subprocess.STDOUT)
            log.close()
            s.wait_for(lambda: "Took ownership" in read_text(log_path), timeout=10, what="xsettingsd")
            # Every setting published, not just the selection owned: GTK
            # reads them once as it starts.
            names = [line.split()[0].encode() for line in settings.splitlines() if line.strip()]
            s.wait_for(lambda: all(n in xsettings_published(s.display) for n in names), timeout=20,
                       what="xsettingsd's settings published")
        s.launch()
        # The splash page's time starts once a web process runs it: the
        # last look that found none under the shell is a moment before it
        # (seconds after the launch on a busy machine).
        page_not_before = 0.0  # the launch, at the latest
        while True:
            looked_at = s.elapsed()
            if harness.web_processes(s.pid):
                break
            if s.proc.poll() is not None or looked_at > 60:
                raise RuntimeError("no web process under the shell; stderr:\n%s" % s.stderr())
            page_not_before = looked_at
            time.sleep(0.02)
        splash = s.wait_window(visible=True)
        g = s.geometry(splash)
        self.assertEqual((g.width, g.height), SPLASH)

        def painted():
            shot = s.screenshot("waiting")
            card = Shot(shot, g)
            return card if near(card.px(30, g.height // 2), CREAM, 2) else None
        first = s.wait_for(painted, timeout=60, interval=0.25, what="the splash card")
        return splash, g, first, s.elapsed(), page_not_before

    def check_card(self, card):
        w, h = card.w, card.h
        with self.subTest("cream card, open corners"):
            self.assertTrue(near(card.px(30, h // 2), CREAM, 2), card.px(30, h // 2))
            for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                sx = 1 if cx == 0 else -1
                sy = 1 if cy == 0 else -1
                # Just outside the rounding: what lies behind.
                for d in (1, 4):
                    p = card.px(cx + sx * d, cy + sy * d)
                    self.assertTrue(near(p, ROOT, 4), "corner (%d,%d)+%d shows %r" % (cx, cy, d, p))
                # Inside the rounding: the card.
                p = card.px(cx + sx * (RADIUS // 2 - 2), cy + sy * (RADIUS // 2 - 2))
                self.assertTrue(near(p, CREAM, 3), "inside corner (%d,%d) shows %r" % (cx, cy, p))
                # The straight edges reach the window's edge.
                self.assertTrue(near(card.px(w // 2, cy), CREAM, 3))
                self.assertTrue(near(card.px(cx, h // 2), CREAM, 3))
        with self.subTest("monogram in its two colours and the wordmark"):
            self.assertGreater(card.count(LOCKUP_BAND, DARK_STROKE, 10), 150)
            self.assertGreater(card.count(LOCKUP_BAND, BRONZE, 14), 40)
            self.assertLess(card.darkest(LOCKUP_BAND), 0x30, "wordmark/monogram not dark")
        with self.subTest("copyright line"):
            self.assertLess(card.darkest(LEGAL_BAND), 215)

    def with_timing(self, body, attempts=6):
        """Runs body() in fresh sessions until its timing preconditions hold
        (a loaded machine can paint the card late, and a run in which it
        did cannot tell); fails after `attempts`, naming each run's miss.
        Only a run whose preconditions held checks and passes: a miss is
        never taken for a pass."""
        missed = []
        for attempt in range(attempts):
            try:
                return body()
            except TooSlow as e:
                missed.append("run %d: %s" % (attempt + 1, e))
                sys.stderr.write("timing preconditions missed, trying a fresh run: %s\n" % e)
        self.fail("timing preconditions never held: %s" % "; ".join(missed))

    def test_message_surfaces_after_six_seconds_and_nothing_else_moves(self):
        def body():
            with self.session(start="/slow?ms=40000", launch=False) as s:
                splash, g, _, painted_at, page_not_before = self.start(s)
                # A second after the card was seen, or at once when that
                # would be late: any moment inside the delay will do.
                time.sleep(max(0.0, min(painted_at + 1.0, page_not_before + 4.5) - s.elapsed()))
                one = Shot(s.screenshot("1s"), g)
                one_at = s.elapsed()
                # The page started after page_not_before, so a screenshot
                # done less than 6 s after it is inside the page's delay.
                if one_at - page_not_before >= 6.0:
                    raise TooSlow("the 1 s screenshot was done %.1f s after the splash page could start"
                                  % (one_at - page_not_before))
                time.sleep(max(0.0, painted_at + 7.3 - s.elapsed()))
                seven = Shot(s.screenshot("7s"), g)
                # The page started before the card was first seen, so this
                # screenshot is at least 7 s into the page.
                seven_taken = s.elapsed()
                self.assertGreaterEqual(seven_taken - painted_at, 7.0)
                self.assertEqual(s.windows(visible=True), [splash], "the splash went away too early")

                self.check_card(one)
                self.check_card(seven)
                with self.subTest("the message is invisible at 1 s"):
                    self.assertGreaterEqual(one.darkest(MESSAGE_BAND), luminance(CREAM) - 3)
                with self.subTest("the message has surfaced at 7 s"):
                    self.assertLess(seven.darkest(MESSAGE_BAND), 190)
                with self.subTest("nothing else on the card changed"):
                    self.assertEqual(one.without(MESSAGE_BAND), seven.without(MESSAGE_BAND))
        self.with_timing(body)

    def test_reduced_motion_shows_the_message_at_once_and_dark_appearance_changes_nothing(self):
        settings = ('Gtk/EnableAnimations 0\n'
                    'Net/ThemeName "Adwaita-dark"\n'
                    'Gtk/ApplicationPreferDarkTheme 1\n')

        def body():
            with self.session(start="/slow?ms=40000", launch=False) as s:
                _, g, first, painted_at, page_not_before = self.start(s, settings)
                # Seen less than 6 s after the page could start: inside the
                # delay that the line would otherwise wait out.
                if painted_at - page_not_before >= 5.9:
                    raise TooSlow("the card was first seen %.1f s after the splash page could start"
                                  % (painted_at - page_not_before))
                self.check_card(first)
                with self.subTest("the message shows from the first frame"):
                    self.assertLess(first.darkest(MESSAGE_BAND), 190)
                with self.subTest("dark appearance: the same cream card with dark text"):
                    self.assertTrue(near(first.px(g.width // 2, 40), CREAM, 2))
                    self.assertLess(first.darkest(LOCKUP_BAND), 0x30)
        self.with_timing(body)

    def test_every_route_serves_the_stored_page(self):
        routes = ["/", "/index.html", "/favicon.ico", "/some/dir/", "/%69ndex.html", "/%FF%FE%C0",
                  "/..%2F..%2Fetc%2Fpasswd", "/index.html?x=1#frag", "/index", "/INDEX.HTML"]
        page = stored_page()
        query = urllib.parse.urlencode({"routes": json.dumps(routes)})
        with self.session(start="/local-routes?" + query) as s:
            results = s.server.wait_beacon("local-routes", timeout=30)
            self.assertEqual([r["route"] for r in results], routes)
            for r in results:
                with self.subTest(r["route"]):
                    self.assertNotIn("error", r)
                    self.assertEqual((r["status"], r["status_text"]), (200, "OK"))
                    self.assertEqual(r["type"], "text/html")
                    self.assertEqual(bytes.fromhex(r["hex"]), page)


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def _x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    vp, ul = ctypes.c_void_p, ctypes.c_ulong
    for name, res, args in (
            ("XOpenDisplay", vp, [ctypes.c_char_p]),
            ("XCloseDisplay", ctypes.c_int, [vp]),
            ("XInternAtom", ul, [vp, ctypes.c_char_p, ctypes.c_int]),
            ("XGetSelectionOwner", ul, [vp, ul]),
            ("XDefaultScreen", ctypes.c_int, [vp]),
            ("XRootWindow", ul, [vp, ctypes.c_int]),
            ("XDefaultDepth", ctypes.c_int, [vp, ctypes.c_int]),
            ("XCreatePixmap", ul, [vp, ul, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]),
            ("XCreateGC", vp, [vp, ul, ul, vp]),
            ("XFreeGC", ctypes.c_int, [vp, vp]),
            ("XSetForeground", ctypes.c_int, [vp, vp, ul]),
            ("XFillRectangle", ctypes.c_int, [vp, ul, vp, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                              ctypes.c_uint]),
            ("XChangeProperty", ctypes.c_int, [vp, ul, ul, ul, ctypes.c_int, ctypes.c_int, vp,
                                               ctypes.c_int]),
            ("XSetWindowBackgroundPixmap", ctypes.c_int, [vp, ul, ul]),
            ("XClearWindow", ctypes.c_int, [vp, ul]),
            ("XSetCloseDownMode", ctypes.c_int, [vp, ctypes.c_int]),
            ("XGetWindowProperty", ctypes.c_int, [vp, ul, ul, ctypes.c_long, ctypes.c_long, ctypes.c_int, ul,
                                                  ctypes.POINTER(ul), ctypes.POINTER(ctypes.c_int),
                                                  ctypes.POINTER(ul), ctypes.POINTER(ul),
                                                  ctypes.POINTER(ctypes.c_void_p)]),
            ("XFree", ctypes.c_int, [vp])):
        getattr(x11, name).restype = res
        getattr(x11, name).argtypes = args
    return x11


def set_root_pixmap(display, rgb):
    """A pixmap of one colour as the root's background and _XROOTPMAP_ID;
    kept by the server after this client goes (RetainPermanent)."""
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    try:
        screen = x11.XDefaultScreen(dpy)
        root = x11.XRootWindow(dpy, screen)
        if x11.XDefaultDepth(dpy, screen) != 24:
            raise RuntimeError("the root window is not 24 bits deep")
        pixmap = x11.XCreatePixmap(dpy, root, 8, 8, 24)
        gc = x11.XCreateGC(dpy, pixmap, 0, None)
        x11.XSetForeground(dpy, gc, (rgb[0] << 16) | (rgb[1] << 8) | rgb[2])
        x11.XFillRectangle(dpy, pixmap, gc, 0, 0, 8, 8)
        x11.XFreeGC(dpy, gc)
        value = ctypes.c_ulong(pixmap)
        xa_pixmap = 20
        for prop in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
            x11.XChangeProperty(dpy, root, x11.XInternAtom(dpy, prop, 0), xa_pixmap, 32, 0,
                                ctypes.byref(value), 1)
        x11.XSetWindowBackgroundPixmap(dpy, root, pixmap)
        x11.XClearWindow(dpy, root)
        x11.XSetCloseDownMode(dpy, 1)
    finally:
        x11.XCloseDisplay(dpy)


def selection_owned(display, name):
    """Whether some client owns the X selection `name` (a compositing
    manager owns _NET_WM_CM_S<screen>); xprop cannot show selections."""
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, name.encode(), 0)) != 0
    finally:
        x11.XCloseDisplay(dpy)


def xsettings_published(display):
    """The settings the XSETTINGS manager of screen 0 has published (the
    _XSETTINGS_SETTINGS property of its selection owner), as bytes; empty
    while there is no owner or it has not set them yet. Owning the selection
    comes first, so a client started in between reads no settings and gets
    them only later, as a change."""
    x11 = _x11()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return b""
    try:
        owner = x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, b"_XSETTINGS_S0", 0))
        if not owner:
            return b""
        prop = x11.XInternAtom(dpy, b"_XSETTINGS_SETTINGS", 0)
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, left, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        any_type = 0
        if x11.XGetWindowProperty(dpy, owner, prop, 0, 1 << 16, 0, any_type, ctypes.byref(kind), ctypes.byref(fmt),
                                  ctypes.byref(count), ctypes.byref(left), ctypes.byref(data)) != 0:
            return b""
        if not data.value:
            return b""
        try:
            return ctypes.string_at(data.value, count.value) if fmt.value == 8 else b""
        finally:
            x11.XFree(data)
    finally:
        x11.XCloseDisplay(dpy)


def stored_page():
    """The page as packed into the content table: next to the program in the
    build tree (desktop-shell/content/index.html)."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(harness.shell_binary())))
    path = os.path.join(build, "desktop-shell", "content", "index.html")
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"<!doctype html>"):
        raise AssertionError("%s is not the splash page" % path)
    return data


if __name__ == "__main__":
    harness.main()
