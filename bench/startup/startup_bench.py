#!/usr/bin/python3
"""Start-up benchmark: the shell against a minimal WebKitGTK program and
Chromium's --app mode, each on the same loopback web app of realistic weight.

Not a test (and not part of the test command): it prints figures and
ratios. Usage:

    bench/startup/startup_bench.py --shell build/release/src/mistlane-desktop \
        --minimal build/release/bench/startup/minimal-webkit [--runs 7]

Needs (Debian): python3, xvfb, dbus (dbus-daemon), libx11-6, and for the
Chromium row `apt-get install chromium` (or name it with --chromium PATH;
--chromium "" leaves it out). Chromium runs as an installed web app would:
--app=URL, a fresh --user-data-dir per run, --no-first-run,
--disable-background-networking, --disable-component-update, --disable-sync
(nothing on this closed machine to reach), the same 1440x900 window in the
same place, and --no-sandbox only when running as root.

The programs run under a private Xvfb (1920x1080) with a private session bus,
as on a desktop (without one, GTK spends part of each start trying to
autolaunch a bus), and no window manager: every window is 1440x900, centred.
The engine's own environment variables (WEBKIT_*) are passed on as they are
set; set none of them to measure the defaults. To measure the shell with the
engine's DMA-BUF renderer on (as on machines with a GPU, where the shell
leaves the engine's choice alone), add it once more with a variable of the
renderer's own set, which the shell takes as the user's choice:
--variant shell-dmabuf=shell:WEBKIT_DMABUF_RENDERER_FORCE_SHM=1

The page: a few KB of HTML and CSS (60 card styles with rounded corners and
shadows, 40 cards), a 150 KB script in the head that runs, two pictures, a
360x240 block of its own colour fixed in the viewport, and a beacon on the
load event. --late-image MS sends the second picture MS ms late, so the load
event comes after the first paint, as on a web application whose pictures
or scripts arrive after its content. --card-shadow CSS replaces the cards'
box-shadow (0 1px 3px #0003): its blur is most of what WebKit's software
path spends on this page's first frame.

Per run (runs are interleaved, each with a fresh profile in a fresh HOME):
  spawn -> splash painted   (shell only: the splash card's cream is on screen)
  spawn -> background       (the page's own background colour is on screen)
  spawn -> page on screen   (the page's block is on screen: its content is)
  spawn -> load event       (the page's load-event beacon reaches the server)
  spawn -> revealed         (shell: the 1440x900 main window is viewable)
  revealed, no page         (shell: page on screen - revealed, the time the
                             revealed main showed no page; 0 when the page
                             was there at once)
  memory                    (sum of PSS over the whole process tree, helpers
                             included, 3 s after the reveal / load event)
  anonymous memory          (the anonymous part of that PSS: the file-backed
                             part is shared with any other WebKit program
                             running at the time, so it moves with them)
  web processes             (how many WebKitWebProcess processes the tree
                             holds at that moment)
A splash that was never seen on screen before the reveal is counted as such
(a user saw no splash in that run) and left out of the splash median.
Printed: median and min-max per figure, the ratios of each program to the
minimal program and of the shell to Chromium, the goals (as ratios within
the run) for the shell and each variant of it, and the load average before
and after.
"""

import argparse
import http.server
import os
import shutil
import signal
import socketserver
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SCREEN_W, SCREEN_H = 1920, 1080
APP_BG = (0x2A, 0x6F, 0x97)
SPLASH_CREAM = (0xF5, 0xF0, 0xE8)
# Every program's window is 1440x900 and centred on the screen (no window
# manager runs, so the programs' own placement holds).
WIN_W, WIN_H = 1440, 900
WIN_X, WIN_Y = (SCREEN_W - WIN_W) // 2, (SCREEN_H - WIN_H) // 2
# A block of the page's own content (an element with its own colour, fixed
# in the viewport), apart from the page's background: seen on screen, the
# page is. 360x240 in the viewport, polled at its centre, so a title bar
# drawn by the browser (Chromium's app window) does not move it off the point.
BLOCK = (0xF2, 0xB7, 0x05)
BLOCK_BOX = (300, 560, 360, 240)  # left, top, width, height in the viewport
BLOCK_POINT = (WIN_X + BLOCK_BOX[0] + BLOCK_BOX[2] // 2, WIN_Y + BLOCK_BOX[1] + BLOCK_BOX[3] // 2)
# A point of the page's background, away from the block, the cards' text
# and the splash card (420x300, centred).
BG_POINT = (WIN_X + 1300, WIN_Y + 850)


def png(width, height, seed):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 7 + seed) & 255, (y * 5 + seed) & 255, ((x ^ y) + seed) & 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


CARD_SHADOW = "0 1px 3px #0003"


def make_app(card_shadow=CARD_SHADOW):
    """A page of realistic weight: a few KB of HTML and CSS, a 150 KB script
    that runs, two images, and a beacon on the load event."""
    css = "\n".join(".card-%d { margin: %dpx; padding: 8px; border-radius: 12px; box-shadow: %s; }"
                    % (i, i % 7, card_shadow) for i in range(60))
    cards = "\n".join('<div class="card-%d"><h3>Item %d</h3><p>Lorem ipsum dolor sit amet, item %d.</p></div>'
                      % (i, i, i) for i in range(40))
    html = ("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bench app</title>"
            "<style>html,body{margin:0;background:#2a6f97;color:#fff;font-family:sans-serif}%s</style>"
            "<script src=\"/app.js\"></script></head><body><header><img src=\"/a.png\" width=\"128\" height=\"128\">"
            "<img src=\"/b.png\" width=\"256\" height=\"96\"></header>"
            "<div style=\"position:fixed;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:#%02x%02x%02x\"></div>"
            "<main>%s</main>"
            "<script>addEventListener('load',function(){fetch('/beacon?event=load').catch(function(){});});</script>"
            "</body></html>") % ((css,) + BLOCK_BOX + BLOCK + (cards,))
    parts = ["(function(){var table={};"]
    i = 0
    while sum(len(p) for p in parts) < 150 * 1024:
        parts.append("table['k%d']=function(x){return (x*%d+%d)%%9973;};" % (i, i + 3, i * 7))
        i += 1
    parts.append("var s=0;for(var k in table){s+=table[k](s);}window.__benchSum=s;})();")
    return {
        "/": ("text/html", html.encode()),
        "/app.js": ("application/javascript", "".join(parts).encode()),
        "/a.png": ("image/png", png(128, 128, 1)),
        "/b.png": ("image/png", png(256, 96, 2)),
    }


class Server:
    def __init__(self, late_ms=0, card_shadow=CARD_SHADOW):
        self.files = make_app(card_shadow)
        self.late_ms = late_ms
        self.events = []
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/beacon":
                    with outer.lock:
                        outer.events.append((time.monotonic(), self.path))
                    self.send_response(204)
                    self.end_headers()
                    return
                if path == "/b.png" and outer.late_ms:
                    # The page's last picture comes late: its load event
                    # then follows its first paint, as on a web application
                    # whose pictures or scripts load after its content.
                    time.sleep(outer.late_ms / 1000.0)
                kind, body = outer.files.get(path, ("text/plain", b""))
                self.send_response(200 if path in outer.files else 404)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        class Threaded(socketserver.ThreadingMixIn, socketserver.TCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.httpd = Threaded(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]

    def load_event_after(self, t0):
        with self.lock:
            for t, path in self.events:
                if t >= t0 and "event=load" in path:
                    return t
        return None


class Screen:
    """Reads single pixels of the root window through Xlib (ctypes): a 1x1
    XGetImage costs well under a millisecond, where ImageMagick's import
    grabs the whole screen each time (~130 ms) and would blur the timings."""

    def __init__(self, display):
        import ctypes
        import ctypes.util
        self.ct = ctypes
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        # Xvfb writes its display number when it listens; on a loaded
        # machine the first connection can still be refused for a moment.
        self.dpy = None
        for _ in range(50):
            self.dpy = self.x.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.1)
        assert self.dpy, "cannot open display " + display
        self.root = self.x.XDefaultRootWindow(self.dpy)
        vp, ul = ctypes.c_void_p, ctypes.c_ulong
        self.x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                                      ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ctypes.c_uint)]

        class Attributes(ctypes.Structure):
            _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                        ("visual", vp), ("root", ul), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ul),
                        ("backing_pixel", ul), ("save_under", ctypes.c_int), ("colormap", ul),
                        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                        ("screen", vp)]
        self.Attributes = Attributes
        self.x.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(Attributes)]
        # A window can go between the tree query and the look at it: Xlib's
        # default handler would end the benchmark on that BadWindow.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, vp, vp)
        self._ignore_errors = handler_type(lambda dpy, event: 0)
        self.x.XSetErrorHandler.argtypes = [handler_type]
        self.x.XSetErrorHandler(self._ignore_errors)

    def viewable_window(self, width, height):
        """Whether a top-level window of that size is viewable on the screen
        (no window manager runs: top-level windows are the root's children)."""
        ct = self.ct
        root, parent = ct.c_ulong(), ct.c_ulong()
        children, count = ct.POINTER(ct.c_ulong)(), ct.c_uint()
        if not self.x.XQueryTree(self.dpy, self.root, ct.byref(root), ct.byref(parent), ct.byref(children),
                                 ct.byref(count)):
            return False
        found = False
        attrs = self.Attributes()
        for i in range(count.value):
            if (self.x.XGetWindowAttributes(self.dpy, children[i], ct.byref(attrs)) and attrs.map_state == 2
                    and (attrs.width, attrs.height) == (width, height)
                    and 0 <= attrs.x < SCREEN_W and 0 <= attrs.y < SCREEN_H):
                found = True
        if children:
            self.x.XFree(children)
        return found

    def pixel(self, x, y):
        ct = self.ct
        img = self.x.XGetImage(self.dpy, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return None
        # struct XImage { int width, height, xoffset, format; char *data; ... }
        data = ct.cast(ct.c_void_p.from_address(img + 16).value, ct.POINTER(ct.c_ubyte))
        b, g, r = data[0], data[1], data[2]
        # XDestroyImage is a macro calling the image's destroy function; the
        # image and its data come from malloc, so free both.
        self.x.XFree(ct.c_void_p.from_address(img + 16).value)
        self.x.XFree(img)
        return (r, g, b)


def close_to(c, ref, tol=6):
    return c is not None and all(abs(a - b) <= tol for a, b in zip(c, ref))


def tree_pids(root):
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def tree_pss_kib(root):
    """Sum of PSS and of its anonymous part over the tree. The file-backed
    part (shared libraries) is divided among every process that maps the
    same pages, so it drops while other WebKit programs run on the machine;
    the anonymous part does not depend on them."""
    total, anon = 0, 0
    for p in tree_pids(root):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                    elif line.startswith("Pss_Anon:"):
                        anon += int(line.split()[1])
        except OSError:
            pass
    return total, anon


def count_named(root, prefix):
    n = 0
    for p in tree_pids(root):
        try:
            with open("/proc/%d/comm" % p) as f:
                n += f.read().startswith(prefix)
        except OSError:
            pass
    return n


def one_run(kind, exe, server, env_base, screen, extra_env=None, timeout=40.0):
    home = tempfile.mkdtemp(prefix="mistlane-bench-")
    env = dict(env_base, **(extra_env or {}))
    env.update(HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config")
    if kind == "shell":
        cmd = [exe]
        env["MISTLANE_DESKTOP_URL"] = server.url
    elif kind == "minimal":
        cmd = [exe, server.url]
    else:
        cmd = [exe, "--app=" + server.url, "--user-data-dir=" + home + "/chromium", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--window-size=%d,%d" % (WIN_W, WIN_H), "--window-position=%d,%d" % (WIN_X, WIN_Y)]
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    res = {}
    cx, cy = SCREEN_W // 2, SCREEN_H // 2
    try:
        deadline = t0 + timeout
        while time.monotonic() < deadline:
            now = time.monotonic()
            if kind == "shell" and "splash" not in res:
                # The splash is 420x300, centred; its top band is plain cream.
                if close_to(screen.pixel(cx, cy - 130), SPLASH_CREAM):
                    res["splash"] = now - t0
            if "painted" not in res and close_to(screen.pixel(*BG_POINT), APP_BG):
                res["painted"] = now - t0
            if "content" not in res and close_to(screen.pixel(*BLOCK_POINT), BLOCK):
                res["content"] = now - t0
            if "load" not in res:
                t = server.load_event_after(t0)
                if t is not None:
                    res["load"] = t - t0
            if kind == "shell" and "revealed" not in res and screen.viewable_window(WIN_W, WIN_H):
                res["revealed"] = time.monotonic() - t0
            if "blank" not in res and "revealed" in res and "content" in res:
                # How long the revealed main showed no page.
                res["blank"] = max(0.0, res["content"] - res["revealed"])
            done = ("load" in res and "painted" in res and "content" in res
                    and (kind != "shell" or "revealed" in res))
            if done:
                break
            time.sleep(0.01)
        time.sleep(3.0)
        pss, anon = tree_pss_kib(proc.pid)
        res["pss_mib"], res["anon_mib"] = pss / 1024.0, anon / 1024.0
        res["web_procs"] = count_named(proc.pid, "WebKitWebProces")
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return res


def fmt(values, unit):
    if not values:
        return "n/a"
    scale = 1000.0 if unit == "ms" else 1.0
    v = [x * scale for x in values]
    return "%7.0f %s (%.0f-%.0f)" % (statistics.median(v), unit, min(v), max(v))


def start_xvfb():
    """A private Xvfb on a display number that no other server holds (its
    lock file is absent). Xvfb's own -displayfd choice can race with other
    servers started on this machine at the same moment."""
    for number in range(140 + os.getpid() % 50, 400):
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                                 "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        for _ in range(100):
            if xvfb.poll() is not None:
                break
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return xvfb, ":%d" % number
            time.sleep(0.05)
        if xvfb.poll() is None:
            xvfb.terminate()
        xvfb.wait()
    sys.exit("startup_bench: no Xvfb display could be started")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", required=True)
    ap.add_argument("--minimal", required=True)
    ap.add_argument("--chromium", default=shutil.which("chromium"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--late-image", type=int, default=0, metavar="MS",
                    help="send the page's second picture MS milliseconds late, so the load event comes after "
                         "the first paint")
    ap.add_argument("--card-shadow", default=CARD_SHADOW, metavar="CSS",
                    help="the cards' box-shadow (default %(default)r; 'none' for cards without one, "
                         "'0 1px 0 #0003' for a shadow without blur): what the first frame costs to paint")
    ap.add_argument("--variant", action="append", default=[], metavar="LABEL=shell|minimal[:VAR=VALUE,...]",
                    help="one more program in the rotation: the shell or the minimal program (or another build "
                         "of it: LABEL=shell@PATH) with extra environment, e.g. "
                         "nocomp=minimal:WEBKIT_DISABLE_COMPOSITING_MODE=1")
    args = ap.parse_args()

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    load_before = os.getloadavg()
    server = Server(args.late_image, args.card_shadow)
    screen = Screen(display)
    kinds = [("shell", args.shell), ("minimal", args.minimal)]
    if args.chromium:
        kinds.append(("chromium", args.chromium))
    base_of, extra_env = {k: k for k, _ in kinds}, {}
    for v in args.variant:
        label, _, rest = v.partition("=")
        base, _, assignments = rest.partition(":")
        base, _, path = base.partition("@")
        if base not in ("shell", "minimal") or not label or label in base_of:
            ap.error("bad --variant " + v)
        kinds.append((label, path or (args.shell if base == "shell" else args.minimal)))
        base_of[label] = base
        extra_env[label] = dict(a.split("=", 1) for a in assignments.split(",") if a)
    results = {k: [] for k, _ in kinds}
    try:
        for i in range(args.runs):
            for kind, exe in kinds:
                res = one_run(base_of[kind], exe, server, env, screen, extra_env.get(kind))
                results[kind].append(res)
                print("run %d %-8s %s" % (i + 1, kind, {k: round(v, 3) for k, v in res.items()}), flush=True)
    finally:
        bus.kill()
        bus.wait()
        xvfb.terminate()  # lets Xvfb remove its lock file and socket
        xvfb.wait()
    load_after = os.getloadavg()

    def med(kind, key):
        vals = [r[key] for r in results.get(kind, []) if key in r]
        return statistics.median(vals) if vals else None

    columns = [("splash", "splash painted", "ms"), ("painted", "background", "ms"),
               ("content", "page on screen", "ms"), ("load", "load event", "ms"), ("revealed", "revealed", "ms"),
               ("blank", "revealed, no page", "ms"),
               ("pss_mib", "tree PSS", "MiB"), ("anon_mib", "anonymous PSS", "MiB")]
    width = max(len(k) for k, _ in kinds) + 1
    print()
    print(" " * width + "".join("%-25s" % title for _, title, _ in columns) + "web procs")
    for kind, _ in kinds:
        row = []
        for key, _, unit in columns:
            cell = fmt([r[key] for r in results[kind] if key in r], unit)
            if key == "splash" and base_of[kind] == "shell":
                cell += " %d/%d" % (sum(1 for r in results[kind] if "splash" in r), len(results[kind]))
            row.append("%-25s" % cell)
        procs = sorted(r["web_procs"] for r in results[kind] if "web_procs" in r)
        print("%-*s%s%s" % (width, kind, "".join(row), "-".join(map(str, sorted(set(procs)))) or "n/a"))

    print()
    for other in ("minimal", "chromium"):
        if other not in results:
            continue
        for kind, _ in kinds:
            if kind == other or (other == "chromium" and base_of[kind] != "shell"):
                continue
            parts = []
            for key, label in (("content", "page on screen"), ("load", "load"), ("painted", "background"),
                               ("revealed", "revealed"), ("pss_mib", "memory"), ("anon_mib", "anonymous memory")):
                m, base = med(kind, key), med(other, key)
                if m is not None and base:
                    parts.append("%s %.2fx" % (label, m / base))
            if other == "minimal" and med(kind, "splash") is not None and med("minimal", "load"):
                parts.append("splash/minimal's load %.2fx" % (med(kind, "splash") / med("minimal", "load")))
            print("%s vs %s: %s" % (kind, other, ", ".join(parts)))

    print()
    # Each goal for the shell and for every variant built on it.
    for kind, _ in kinds:
        if base_of[kind] != "shell":
            continue
        goals = [("page on screen", "content", "minimal", "content", 0.60),
                 ("page on screen", "content", "chromium", "content", 1.00),
                 ("load event", "load", "minimal", "load", 0.85),
                 ("load event", "load", "chromium", "load", 1.00),
                 ("tree memory after the reveal", "pss_mib", "minimal", "pss_mib", 0.55),
                 ("tree memory after the reveal", "pss_mib", "chromium", "pss_mib", 1.00),
                 ("splash painted", "splash", "minimal", "load", 0.70)]
        for label, key, other, other_key, limit in goals:
            ours, theirs = med(kind, key), med(other, other_key)
            what = "%s's %s" % (other, "load event" if key != other_key else label)
            if ours is None or not theirs:
                print("goal %-14s %-28s n/a (vs %s)" % (kind, label, what))
                continue
            ratio = ours / theirs
            strict = limit == 1.00  # "below" / "no later than"
            met = ratio < limit if strict and key == "pss_mib" else ratio <= limit
            print("goal %-14s %-28s %.2fx %s (<= %.2fx): %s" % (kind, label, ratio, what, limit,
                                                              "met" if met else "MISSED"))
    print()
    print("load average before: %.2f %.2f %.2f, after: %.2f %.2f %.2f (%d CPUs)"
          % (load_before + load_after + (os.cpu_count(),)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
