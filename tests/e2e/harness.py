"""End-to-end harness: the real mistlane-desktop in a real X server.

Python 3 standard library only; run with /usr/bin/python3. One Session is one
bounded run: a private Xvfb display (found with -displayfd), a small window
manager (openbox, for realistic focus, frames and size limits), a private
HOME and XDG folders, the fixture web app (tests/fixtures/server.py) on
127.0.0.1 with a free port, a recorder standing in for the system's default
handler (browser, mail, telephone), and the shell itself with its stderr
captured. Every process the session starts is ended by its PID when the
session closes, whatever happened.

    import harness

    class StartUp(harness.TestCase):
        def test_main_is_revealed(self):
            with harness.Session(start="/slow?ms=2000") as s:
                splash = s.wait_window(visible=True)            # the splash
                s.server.wait_beacon("slow-load")
                main = s.wait_for(lambda: s.visible_window_of_size(1440, 900))
                s.screenshot("after-reveal")                    # kept in s.artifacts

Session(start=..., env=..., ...) arguments:
  start      the start address: a path on the fixture server ("/marker"), an
             absolute address, or None to leave MISTLANE_DESKTOP_URL unset.
  env        extra environment variables for the shell (a value of None
             removes the variable).
  wm         start openbox (default True).
  screen     (width, height) of the display, default (1920, 1080).
  launch     start the shell at once (default True); else call s.launch().
  home       a HOME folder to use instead of a fresh one (from
             harness.persistent_home(), to see what survives a restart).
  port       the fixture server's port (default 0: a free one); give a
             later session the port of an earlier one to keep its origins
             (web storage is kept per origin, port included).
  timeout    upper bound for the whole session in seconds (default 90): the
             shell is killed when it is reached.
  no_stderr  start the shell with descriptor 2 closed (s.stderr() is then empty).
  wayland    run on a headless Wayland compositor instead of Xvfb (see below);
             when not given, MISTLANE_E2E_WAYLAND=1 in the environment chooses it.

What a session offers (all waits are bounded and raise TimeoutError):
  s.server                 the FixtureServer: url(path, host), beacons(name),
                           wait_beacon(name, timeout, count), requests()
  s.url(path, host)        same as s.server.url
  s.display, s.pid, s.proc the display name (":N"), the shell's PID and Popen
  s.home, s.data_home      the private HOME and XDG_DATA_HOME
  s.profile_dir            where the shell keeps its browser profile
  s.windows(visible=None, name="Mistlane")
                           the shell's top-level client windows (X ids), by
                           _NET_WM_PID and title; visible=True only mapped ones
  s.wait_window(...)       waits for windows(...) to be non-empty; returns the
                           first; s.wait_windows(n, ...) waits for exactly n
  s.geometry(wid)          Geometry(x, y, width, height) of the client area on
                           the root window, from xwininfo
  s.is_viewable(wid)       whether the window is mapped and viewable
  s.xprop(wid, name)       the raw xprop text of one property
  s.motif_hints(wid)       _MOTIF_WM_HINTS as a tuple of ints (or None)
  s.normal_hints(wid)      WM_NORMAL_HINTS as a dict: min_size, max_size, ...
  s.net_wm_icon_sizes(wid) the (width, height) of each image in _NET_WM_ICON
  s.active_window()        the X id the window manager reports as active
  s.close_window(wid)      asks the window manager to close it, as its close
                           button does (no keyboard focus needed)
  s.xdotool(*args)         runs xdotool on the display, returns its stdout
  s.screenshot(name)       PNG of the whole screen (import -window root) in
                           s.artifacts; returns the path
  s.pixel(path, x, y)      (r, g, b) of one pixel of a screenshot
  s.opened()               the addresses that reached the system handler
  s.wait_opened(n)         waits for n of them
  s.stderr()               what the shell wrote to stderr so far
  s.wait_exit(timeout)     waits for the shell to end; returns its status
  s.wait_for(fn, timeout, interval, what)
                           polls fn until it returns a true value; returns it
  s.elapsed()              seconds since the shell was started
  s.spawn(argv, env=...)   starts a helper process on the display (a settings
                           daemon, a bus); it is ended by PID with the session
  s.runtime_dir            the private XDG_RUNTIME_DIR (sockets of helpers)

Wayland sessions (Session(wayland=True)): no X server. Debian's weston
with its headless back end and the pixman renderer on its own socket in the
session's XDG_RUNTIME_DIR, started with --debug so that its debug streams
and its screenshooter answer the test; the shell gets GDK_BACKEND=wayland
and its connection to weston as WAYLAND_SOCKET, through a pass-through
(tests/e2e/wayland_proxy.py) that reads the shell's top-level windows and can
close them; its web processes connect to weston by WAYLAND_DISPLAY. The X11 tools
(xdotool, xprop, xwininfo) have nothing to look at; instead:
  s.wl_windows(visible=True)
                           the shell's mapped top-level windows, from weston's
                           scene-graph stream, each a WaylandWindow: surface,
                           title, app_id, view (x, y, width, height of the
                           surface on the output, shadows included) and
                           content (the same for the window geometry the
                           client set: the window without its shadows),
                           parent (the surface of the window it is attached
                           to, or None);
                           visible=None: also the ones not mapped now
  s.wait_wl_windows(n)     waits for exactly n mapped ones
  s.wl_close(window)       the compositor's close event for that window, as
                           a desktop sends it when the user closes it
  s.screenshot(name)       weston-screenshooter's PNG of the output
Headless weston has no seat (no keyboard or pointer): GTK and WebKit then
write "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed" on
stderr (a desktop always has a seat); in a Wayland session s.stderr() leaves
those lines out, as does s.stderr_without_seat_warnings().

Fixture pages (tests/fixtures/pages, routes in tests/fixtures/server.py):
  /index, /slow?ms=N (load finishes after N ms; beacons slow-start,
  slow-load), /marker?name=T (marker facts of the page and of its frames:
  T, T-frame-blank, T-frame-script, T-frame-same, T-frame-cross),
  /navigate?name=T&to=URL, /bridge, /local, /storage?set=V, /content?ms=N
  (a block of its own colour at (200, 150), 480x320, on its own background;
  ms: the load finishes N ms after the first paint; beacon content-load);
  probe.js holds the marker probe for pages of other tests.

Artifacts (stderr, screenshots, the X server's and window manager's logs)
stay under $MISTLANE_E2E_ARTIFACTS/<test id> when that variable is set, and
are removed with the session's temporary folder otherwise.
"""
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, FIXTURES)
import server as fixture_server  # noqa: E402  (tests/fixtures/server.py)

Geometry = collections.namedtuple("Geometry", "x y width height")
WaylandWindow = collections.namedtuple("WaylandWindow", "surface title app_id view content mapped parent")

# GTK's and WebKit's complaint when the compositor offers no seat (headless
# weston); a desktop always has one.
NO_SEAT_WARNING = re.compile(
    r"^\((?:[\w.-]+):\d+\): Gdk-CRITICAL \*\*: [\d:.]+: gdk_seat_get_keyboard: "
    r"assertion 'GDK_IS_SEAT \(seat\)' failed$")

TITLE = "Mistlane"


def shell_binary():
    """The program under test: $MISTLANE_DESKTOP_BIN (CMake passes
    $<TARGET_FILE:mistlane-desktop>)."""
    path = os.environ.get("MISTLANE_DESKTOP_BIN")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("MISTLANE_DESKTOP_BIN does not name the built mistlane-desktop")
    return os.path.abspath(path)


def web_processes(root_pid):
    """PIDs of WebKit's web processes among the descendants of root_pid
    (named so once they run the engine's program)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": comm may hold spaces, so split after ")".
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(entry), comm))
    found, todo = [], [root_pid]
    while todo:
        for pid, comm in children.get(todo.pop(), []):
            todo.append(pid)
            if comm.startswith("WebKitWebProces"):  # the kernel keeps 15 characters
                found.append(pid)
    return found


def persistent_home():
    """A HOME folder that outlives sessions; remove it with shutil.rmtree."""
    return tempfile.mkdtemp(prefix="mistlane-e2e-home-")


def _end(proc, grace=3.0):
    """Ends one process we started, by its PID: SIGTERM, then SIGKILL."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.kill(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        try:
            os.kill(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(timeout=grace)


class Session:
    def __init__(self, start="/", env=None, wm=True, screen=(1920, 1080), launch=True, timeout=90.0,
                 name=None, home=None, port=0, no_stderr=False, wayland=None):
        self.start = start
        # Unless the test says, MISTLANE_E2E_WAYLAND=1 picks a Wayland session
        # (the suite's files that need no X11 tools run both ways).
        self.wayland = wayland if wayland is not None else os.environ.get("MISTLANE_E2E_WAYLAND") == "1"
        self._weston = None
        self._proxy = None
        self.no_stderr = no_stderr
        self.extra_env = dict(env or {})
        self.use_wm = wm
        self.screen = screen
        self.auto_launch = launch
        self.timeout = timeout
        self.name = name or "session"
        self._given_home = home
        self._port = port
        self.proc = None
        self._xvfb = None
        self._wm = None
        self._others = []
        self._tmp = None
        self._launched_at = None
        self._stderr_path = None
        self._shots = 0
        self._niceness_before = None

    # ---- set-up and clean-up -------------------------------------------
    def __enter__(self):
        try:
            self._setup()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _setup(self):
        self._tmp = tempfile.mkdtemp(prefix="mistlane-e2e-")
        keep = os.environ.get("MISTLANE_E2E_ARTIFACTS")
        if keep:
            self.artifacts = os.path.join(keep, re.sub(r"[^A-Za-z0-9_.-]", "_", self.name))
            shutil.rmtree(self.artifacts, ignore_errors=True)
        else:
            self.artifacts = os.path.join(self._tmp, "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)
        # A given home (from Session.keep_home()) carries the profile from an
        # earlier session into this one.
        self.home = self._given_home or os.path.join(self._tmp, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.runtime_dir = os.path.join(self._tmp, "run")
        for d in (self.home, self.data_home, os.path.join(self.home, ".config"),
                  os.path.join(self.home, ".cache")):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        if self.wayland:
            self._start_weston()
        else:
            self._start_x()
            if self.use_wm:
                self._start_wm()
        self._install_opener()
        self.server = fixture_server.FixtureServer(port=self._port,
                                                   log=os.path.join(self.artifacts, "http.log")).start()
        if self.auto_launch:
            self.launch()

    def _start_x(self):
        r, w = os.pipe()
        log = open(os.path.join(self.artifacts, "xvfb.log"), "wb")
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % self.screen, "-nolisten", "tcp",
             "-noreset", "+extension", "RANDR", "+extension", "COMPOSITE"],
            stdout=log, stderr=subprocess.STDOUT, pass_fds=(w,), start_new_session=True)
        log.close()
        os.close(w)
        number = b""
        deadline = time.monotonic() + 15
        import select
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self._xvfb.poll() is not None:
                os.close(r)
                raise RuntimeError("Xvfb did not start (see %s)" % os.path.join(self.artifacts, "xvfb.log"))
            ready, _, _ = select.select([r], [], [], 0.5)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def _start_weston(self):
        import wayland_proxy
        self.display = None
        compositor = "weston-e2e"
        log = os.path.join(self.artifacts, "weston.log")
        out = open(os.path.join(self.artifacts, "weston.out"), "wb")
        self._weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + compositor, "--no-config",
             "--width=%d" % self.screen[0], "--height=%d" % self.screen[1], "--use-pixman", "--debug",
             "--idle-time=0", "--log=" + log],
            env=self._compositor_env(compositor), stdout=out, stderr=subprocess.STDOUT,
            start_new_session=True)
        out.close()
        self.wayland_socket = compositor

        def ready():
            if self._weston.poll() is not None:
                raise RuntimeError("weston ended (see %s)" % log)
            # The desktop shell's panel is up once it has a view.
            return "panel for output" in self._weston_debug("scene-graph")
        self.wait_for(ready, timeout=20, what="weston")
        # Not listening: the shell alone gets a connection through it
        # (launch() hands it over as WAYLAND_SOCKET).
        self._proxy = wayland_proxy.WaylandProxy(os.path.join(self.runtime_dir, compositor),
                                                 log=os.path.join(self.artifacts, "wayland-proxy.log"))

    def _compositor_env(self, socket_name):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                "XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": socket_name,
                "LANG": "C.UTF-8"}

    def _weston_debug(self, stream):
        """One report of a weston debug stream (weston-debug prints it and ends)."""
        r = subprocess.run(["weston-debug", stream], env=self._compositor_env(self.wayland_socket),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        return r.stdout.decode(errors="replace")

    def _base_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_SESSION_TYPE": "x11",
            "LANG": "C.UTF-8",
            # No session bus and no accessibility bus: nothing to wait for,
            # and no bus daemon started behind our back.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.runtime_dir, "no-bus"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }
        if self.wayland:
            env.update({"WAYLAND_DISPLAY": self.wayland_socket, "GDK_BACKEND": "wayland",
                        "XDG_SESSION_TYPE": "wayland"})
        else:
            env["DISPLAY"] = self.display
        for k in ("LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if k in os.environ:
                env[k] = os.environ[k]
        return env

    def _start_wm(self):
        log = open(os.path.join(self.artifacts, "openbox.log"), "wb")
        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=self._base_env(), stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        # The window manager is ready once it has claimed the root window.
        self.wait_for(lambda: "window id #" in self._run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                          check=False),
                      timeout=15, what="the window manager")

    def _install_opener(self):
        """Makes a recorder the default handler for web, mail and telephone
        addresses: every address that reaches it is appended to a file."""
        self._opened_log = os.path.join(self._tmp, "opened.txt")
        recorder = os.path.join(self._tmp, "record-open")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s'; done\n" % self._opened_log)
        os.chmod(recorder, 0o755)
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps, exist_ok=True)
        schemes = ["http", "https", "mailto", "tel"]
        with open(os.path.join(apps, "mistlane-test-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test opener\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=%s;\n" % (recorder, ";".join("x-scheme-handler/" + s for s in schemes)))
        with open(os.path.join(self.home, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in schemes:
                f.write("x-scheme-handler/%s=mistlane-test-opener.desktop\n" % s)

    def launch(self):
        """Starts the shell (once)."""
        if self.proc is not None:
            raise RuntimeError("the shell was already started")
        env = self._base_env()
        if self.start is not None:
            env["MISTLANE_DESKTOP_URL"] = self.url(self.start) if self.start.startswith("/") else self.start
        for k, v in self.extra_env.items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        self._stderr_path = os.path.join(self.artifacts, "stderr.txt")
        err = open(self._stderr_path, "wb")
        out = open(os.path.join(self.artifacts, "stdout.txt"), "wb")
        # no_stderr: the shell starts with descriptor 2 closed, as a program
        # started from a desktop without a terminal may.
        keep = ()
        wayland_socket = None
        if self.wayland:
            # The shell's own connection passes the proxy (which reads and
            # closes its windows); its web processes connect to weston directly.
            wayland_socket = self._proxy.connect_client()
            env["WAYLAND_SOCKET"] = str(wayland_socket.fileno())
            keep = (wayland_socket.fileno(),)
        self.proc = subprocess.Popen([shell_binary()], env=env, stdout=out, stderr=err, cwd=self.home,
                                     start_new_session=True, pass_fds=keep,
                                     preexec_fn=(lambda: os.close(2)) if self.no_stderr else None)
        if wayland_socket is not None:
            wayland_socket.close()
        err.close()
        out.close()
        self._launched_at = time.monotonic()
        # The session's bound: a shell still running then is ended.
        self._watchdog = threading.Timer(self.timeout, _end, args=(self.proc,))
        self._watchdog.daemon = True
        self._watchdog.start()
        return self.proc

    def raise_priority(self):
        """For a check of what the shell shows at given times after it starts,
        timed by a clock of the page's own that no test can hold back (a CSS
        animation's delay): the display server, the window manager, the
        helpers started so far, and this test process with everything it
        starts from now on (the shell, its web processes, the screenshots)
        run at a higher scheduling priority than the rest of the machine, so
        that a busy machine delays them less. Only root may raise a priority:
        returns False, changing nothing, for anyone else. The test process's
        own priority goes back when the session closes."""
        if os.geteuid() != 0:
            return False
        raised = -10
        if self._niceness_before is None:
            self._niceness_before = os.getpriority(os.PRIO_PROCESS, 0)
        os.setpriority(os.PRIO_PROCESS, 0, raised)
        for p in [self._xvfb, self._wm, self._weston] + list(self._others):
            if p is not None and p.poll() is None:
                os.setpriority(os.PRIO_PROCESS, p.pid, raised)
        return True

    def close(self):
        """Ends every process of the session by PID, then removes its files."""
        if getattr(self, "_watchdog", None) is not None:
            self._watchdog.cancel()
        _end(self.proc)
        for p in reversed(self._others):
            _end(p)
        if getattr(self, "server", None) is not None:
            self.server.stop()
            self.server = None
        _end(self._wm)
        _end(self._xvfb)
        if self._proxy is not None:
            self._proxy.stop()
            self._proxy = None
        _end(self._weston)
        if self._niceness_before is not None:
            os.setpriority(os.PRIO_PROCESS, 0, self._niceness_before)
            self._niceness_before = None
        if self._tmp:
            if os.environ.get("MISTLANE_E2E_ARTIFACTS"):
                # Keep the artifacts; the rest (profile, home) goes.
                pass
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None

    def spawn(self, argv, **kw):
        """Starts a helper process on the display; it is ended with the session."""
        env = self._base_env()
        env.update(kw.pop("env", {}) or {})
        p = subprocess.Popen(argv, env=env, start_new_session=True, **kw)
        self._others.append(p)
        return p

    # ---- basics ---------------------------------------------------------
    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    @property
    def profile_dir(self):
        return os.path.join(self.data_home, os.environ.get("MISTLANE_IDENTIFIER", "app.mistlane.desktop"))

    def url(self, path="/", host="127.0.0.1"):
        return self.server.url(path, host)

    def elapsed(self):
        return time.monotonic() - self._launched_at

    def _run(self, argv, check=True, timeout=10):
        env = self._base_env()
        r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                      r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def wait_for(self, fn, timeout=20.0, interval=0.1, what=None):
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            try:
                value = fn()
                if value:
                    return value
            except (RuntimeError, subprocess.SubprocessError) as e:
                last_error = e
            if time.monotonic() > deadline:
                raise TimeoutError("timed out after %.1f s waiting for %s%s" % (
                    timeout, what or getattr(fn, "__name__", "a condition"),
                    " (last error: %s)" % last_error if last_error else ""))
            if self.proc is not None and self.proc.poll() is not None and what != "exit":
                # The shell is gone: nothing more will change; one last look.
                value = fn()
                if value:
                    return value
                raise RuntimeError("the shell ended (status %s) while waiting for %s; stderr:\n%s" % (
                    self.proc.returncode, what or "a condition", self.stderr()))
            time.sleep(interval)

    def stderr_without_seat_warnings(self):
        lines = self._raw_stderr().splitlines(keepends=True)
        return "".join(line for line in lines if line.strip() and not NO_SEAT_WARNING.match(line.strip()))

    def stderr(self):
        """What the shell wrote on stderr; in a Wayland session without the
        compositor's no-seat complaints (see stderr_without_seat_warnings)."""
        if self.wayland:
            return self.stderr_without_seat_warnings()
        return self._raw_stderr()

    def _raw_stderr(self):
        if not self._stderr_path or not os.path.exists(self._stderr_path):
            return ""
        with open(self._stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout=15.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError("the shell did not end within %.1f s" % timeout)

    # ---- windows --------------------------------------------------------
    def xdotool(self, *args, check=True):
        return self._run(["xdotool"] + [str(a) for a in args], check=check)

    def windows(self, visible=None, name=TITLE):
        """X ids of the shell's top-level client windows with that exact title
        (GTK's unmapped client-leader window is not one of them: it has no
        window type). visible=True: mapped ones only; False: unmapped only."""
        out = self.xdotool("search", "--pid", str(self.pid), check=False)
        ids = []
        for wid in (int(x) for x in out.split()):
            props = self._run(["xprop", "-id", str(wid), "_NET_WM_NAME", "_NET_WM_WINDOW_TYPE"], check=False)
            if "_NET_WM_WINDOW_TYPE(ATOM)" not in props:
                continue
            m = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            if name is not None and (not m or m.group(1) != name):
                continue
            if visible is not None and self.is_viewable(wid) != visible:
                continue
            ids.append(wid)
        return ids

    def close_window(self, wid):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW,
        what a taskbar's Close sends; the manager asks the window as its
        title bar's close button does): no keyboard focus is involved, so
        nothing depends on how fast a busy machine hands it over."""
        import ctypes
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(Event)]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open display %s" % self.display)
        try:
            event = Event()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = int(wid)
            event.xclient.message_type = x11.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
            event.xclient.format = 32
            event.xclient.data[1] = 2  # from a pager or taskbar: the user's own request
            mask = (1 << 20) | (1 << 19)  # SubstructureRedirectMask | SubstructureNotifyMask
            if not x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, mask, ctypes.byref(event)):
                raise RuntimeError("XSendEvent failed")
            x11.XFlush.argtypes = [ctypes.c_void_p]
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            x11.XCloseDisplay(display)

    def wait_window(self, timeout=20.0, **kw):
        return self.wait_for(lambda: self.windows(**kw), timeout, what="a window %r" % (kw,))[0]

    def wait_windows(self, count, timeout=20.0, **kw):
        return self.wait_for(lambda: (lambda ws: ws if len(ws) == count else None)(self.windows(**kw)),
                             timeout, what="%d windows %r" % (count, kw))

    def xwininfo(self, wid):
        return self._run(["xwininfo", "-id", str(wid)])

    def geometry(self, wid):
        info = self.xwininfo(wid)

        def field(label):
            return int(re.search(r"%s:\s*(-?\d+)" % re.escape(label), info).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                        field("Width"), field("Height"))

    def is_viewable(self, wid):
        try:
            return "IsViewable" in self.xwininfo(wid)
        except RuntimeError:
            return False  # the window is gone

    def xprop(self, wid, name):
        return self._run(["xprop", "-id", str(wid), name], check=False)

    def motif_hints(self, wid):
        text = self.xprop(wid, "_MOTIF_WM_HINTS")
        m = re.search(r"=\s*(.*)$", text.strip())
        if not m or "not found" in text:
            return None
        return tuple(int(v, 0) for v in m.group(1).split(","))

    def normal_hints(self, wid):
        text = self.xprop(wid, "WM_NORMAL_HINTS")
        hints = {}
        for key, label in (("min_size", "minimum size"), ("max_size", "maximum size"),
                           ("base_size", "base size"), ("increment", "resize increment")):
            m = re.search(r"specified %s: (\d+) by (\d+)" % label, text)
            if m:
                hints[key] = (int(m.group(1)), int(m.group(2)))
        m = re.search(r"window gravity: (\w+)", text)
        if m:
            hints["gravity"] = m.group(1)
        return hints

    def net_wm_icon_sizes(self, wid):
        """Sizes of the images in _NET_WM_ICON (width, height, then pixels, repeated)."""
        text = self._run(["xprop", "-notype", "-id", str(wid), "-f", "_NET_WM_ICON", "32c", "=$0+",
                          "_NET_WM_ICON"], check=False)
        if "=" not in text or "not found" in text:
            return []
        values = [int(v) for v in re.findall(r"\d+", text.split("=", 1)[1])]
        sizes, i = [], 0
        while i + 1 < len(values):
            w, h = values[i], values[i + 1]
            if w <= 0 or h <= 0:
                break
            sizes.append((w, h))
            i += 2 + w * h
        return sizes

    def active_window(self):
        text = self._run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False)
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", text)
        return int(m.group(1), 16) if m else None

    def visible_window_of_size(self, width, height):
        for w in self.windows(visible=True):
            g = self.geometry(w)
            if (g.width, g.height) == (width, height):
                return w
        return None

    # ---- Wayland windows ---------------------------------------------------
    _VIEW = re.compile(r"View \d+ \(role xdg_toplevel, PID (\d+), surface ID (\d+),.*\n"
                       r"\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")

    def _wl_pairs(self, visible):
        mapped = {}
        # The shell reaches weston through the proxy in this process, so
        # weston names this process as the client of its windows.
        for m in self._VIEW.finditer(self._weston_debug("scene-graph")):
            if int(m.group(1)) == os.getpid():
                x0, y0, x1, y1 = (int(v) for v in m.group(3, 4, 5, 6))
                mapped[int(m.group(2))] = Geometry(x0, y0, x1 - x0, y1 - y0)
        pairs = []
        for top in self._proxy.toplevels():
            view = mapped.get(top.surface)
            if visible and view is None:
                continue
            content = None
            if view is not None:
                gx, gy, gw, gh = top.geometry or (0, 0, view.width, view.height)
                content = Geometry(view.x + gx, view.y + gy, gw, gh)
            pairs.append((WaylandWindow(top.surface, top.title, top.app_id, view, content, view is not None,
                                        top.parent), top))
        return pairs

    def wl_windows(self, visible=True):
        """The shell's top-level windows (WaylandWindow), oldest first."""
        return [w for w, _ in self._wl_pairs(visible)]

    def wait_wl_windows(self, count, timeout=20.0, visible=True):
        return self.wait_for(lambda: (lambda ws: ws if len(ws) == count else None)(self.wl_windows(visible)),
                             timeout, what="%d Wayland window(s)" % count)

    def wl_close(self, window):
        for w, top in self._wl_pairs(None):
            if w.surface == window.surface:
                self._proxy.close(top)
                return
        raise RuntimeError("no such window: %r" % (window,))

    # ---- what the screen shows ------------------------------------------
    def screenshot(self, name=None):
        self._shots += 1
        path = os.path.join(self.artifacts, "%02d-%s.png" % (self._shots, name or "screen"))
        if self.wayland:
            # weston-screenshooter writes wayland-screenshot-<time>.png into
            # its working folder.
            folder = tempfile.mkdtemp(dir=self._tmp)
            subprocess.run(["weston-screenshooter"], env=self._compositor_env(self.wayland_socket),
                           cwd=folder, check=True, timeout=20, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            shots = [f for f in os.listdir(folder) if f.endswith(".png")]
            if len(shots) != 1:
                raise RuntimeError("weston-screenshooter wrote %r" % shots)
            shutil.move(os.path.join(folder, shots[0]), path)
            os.rmdir(folder)
            return path
        self._run(["import", "-display", self.display, "-window", "root", path], timeout=20)
        return path

    def pixel(self, path, x, y):
        text = self._run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "+repage", "-depth", "8",
                          "-format", "%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]",
                          "info:"])
        return tuple(int(v) for v in text.strip().split(","))

    # ---- the system handler -------------------------------------------------
    def opened(self):
        if not os.path.exists(self._opened_log):
            return []
        with open(self._opened_log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def wait_opened(self, count=1, timeout=15.0):
        return self.wait_for(lambda: (lambda o: o if len(o) >= count else None)(self.opened()), timeout,
                             what="%d address(es) at the system handler" % count)


class TestCase(unittest.TestCase):
    """unittest.TestCase with session() naming its artifacts after the test."""

    def session(self, **kw):
        kw.setdefault("name", self.id())
        return Session(**kw)


def main():
    """Entry point for a test file: runs its tests, exit status 0 only when all pass."""
    unittest.main(module="__main__", verbosity=2)
