"""What the program tests under wine share: an Xvfb display of their own, a
wine prefix of their own whose wineserver each case ends in its tear-down,
and closing the program's windows by message through helper.exe (no keyboard
focus needed, so nothing depends on how fast a busy machine hands it over).

    display = winecase.Display(1280, 800)        # Xvfb on a free display number
    prefix = winecase.Prefix(OUT / "wineprefix", display)
    prefix.reg("add", key, "/v", name, "/d", value, "/f")
    prefix.close_windows(HELPER, "Mistlane")     # SC_CLOSE, as alt+F4 sends it
    prefix.close_windows(HELPER, "Error", winecase.OK)
    prefix.end()                                 # this prefix's wineserver only
    display.stop()

A test class calls prefix.end() in tearDown (each case starts from a
prefix with nothing left running) and in tearDownClass.
"""

import os
import pathlib
import subprocess
import time

# How helper.exe closes a window: the system menu's Close (what alt+F4 and the
# title bar's close button send), a plain WM_CLOSE, or a click on a dialog
# button by its id (IDOK, IDCANCEL).
SYSTEM_CLOSE = "system"
CLOSE_MESSAGE = "message"
OK = "1"
CANCEL = "2"


def windows_path(p: pathlib.Path) -> str:
    return "Z:" + str(pathlib.Path(p).resolve()).replace("/", "\\")


def reg_query(env: dict, *args: str, timeout: float = 300) -> str | None:
    """What `wine reg query ARGS` prints; None when the key is not there.
    Any other failure (a busy prefix can make reg.exe fail to start or end
    early) is tried again, and raised after the last try: a failed read is
    never taken for an absent key."""
    r = None
    for attempt in range(5):
        if attempt:
            time.sleep(1.0)
        r = subprocess.run(["wine", "reg", "query", *args], env=env, capture_output=True, text=True,
                           timeout=timeout)
        if r.returncode == 0:
            return r.stdout
        if "Unable to find the specified registry key" in r.stdout + r.stderr:
            return None
    raise AssertionError("wine reg query %s failed (%d): %s %s" % (" ".join(args), r.returncode, r.stdout[-1000:],
                                                                   r.stderr[-2000:]))


class Display:
    """An Xvfb server on a display number it picks itself (-displayfd)."""

    def __init__(self, width: int, height: int):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      f"{width}x{height}x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            number = reported.readline().strip()
        if not number.isdigit():
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("Xvfb did not start")
        self.number = int(number)
        self.name = f":{self.number}"

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Prefix:
    """A wine prefix of the test's own, on `display`; `env` is the
    environment every wine process of the test runs with."""

    def __init__(self, path: pathlib.Path, display: Display, drop=()):
        self.path = pathlib.Path(path)
        self.path.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display.name, WINEPREFIX=str(self.path), WINEDEBUG="-all",
                        WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("MISTLANE_DESKTOP_URL", "MISTLANE_DESKTOP_DEBUG", *drop):
            self.env.pop(name, None)

    def wine(self, *args: str, timeout: float = 300, env=None) -> subprocess.CompletedProcess:
        """Runs a wine program to its end. A wine started just as the
        prefix's wineserver exits can fail before the program runs (e.g.
        "wine: chdir to .../server-...: No such file or directory"): a failed
        start is tried once more."""
        for attempt in (1, 2):
            r = subprocess.run(["wine", *args], env=env or self.env, capture_output=True, text=True,
                               timeout=timeout)
            if r.returncode == 0 or attempt == 2:
                return r
            time.sleep(1.0)
        return r

    def reg(self, *args: str):
        r = self.wine("reg", *args)
        if r.returncode != 0:
            raise AssertionError("wine reg %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr[-2000:]))

    def close_windows(self, helper: pathlib.Path, title: str, how: str = SYSTEM_CLOSE) -> bool:
        """Posts the close of every visible top-level window titled `title`;
        False when there was none (or it lacks the button `how` names)."""
        r = subprocess.run(["wine", str(helper), "close", how, title], env=self.env, capture_output=True,
                           text=True, timeout=120)
        return r.returncode == 0

    def wait_idle(self, timeout: float = 120):
        """Waits until every wine process of this prefix has ended (and with
        them its wineserver): after that, nothing more can reach a handler."""
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=timeout)

    def end(self):
        """Ends this prefix's wineserver and every wine process in it; other
        tests' prefixes are not touched."""
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
