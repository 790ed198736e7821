#!/usr/bin/python3
"""mistlane-desktop.exe under wine on a screen smaller than its main window
(1366 x 768, a common laptop screen; main asks for 1440 x 900 inside, at
least 1024 x 700): main is kept inside the screen, title bar included, and
keeps its minimum size; the splash window stays centred at its own size.
At 150 % (LogPixels 144) main's minimum is taller than the screen: it is
limited to the work area, so main still fits and can be dragged no larger.
The stand-in runtime (fake_webview2/fake_runtime.cpp) is registered per user.

Usage: test_small_screen.py EXE LAUNCHER FAKE_RUNTIME_DLL HELPER OUT_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

EXE = LAUNCHER = RUNTIME = HELPER = OUT = pathlib.Path()
SCREEN_W, SCREEN_H = 1366, 768
VERSION = "143.0.3650.58"
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def win(p: pathlib.Path) -> str:
    return "Z:" + str(p.resolve()).replace("/", "\\")


class small_screen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                     f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            number = reported.readline().strip()
        if not number.isdigit():
            cls.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        cls.display = int(number)
        prefix = OUT / "wineprefix"
        prefix.mkdir(parents=True, exist_ok=True)
        cls.env = dict(os.environ, DISPLAY=f":{cls.display}", WINEPREFIX=str(prefix), WINEDEBUG="-all",
                       WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("MISTLANE_DESKTOP_URL", "MISTLANE_DESKTOP_DEBUG", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"):
            cls.env.pop(name, None)
        cls.app = OUT / "app"
        cls.app.mkdir(parents=True, exist_ok=True)
        shutil.copy2(EXE, cls.app / "mistlane-desktop.exe")
        install = OUT / "runtime" / "Application"
        client = install / VERSION / "EBWebView" / "x64"
        client.mkdir(parents=True, exist_ok=True)
        shutil.copy2(RUNTIME, client / "EmbeddedBrowserWebView.dll")
        key = rf"HKCU\Software\Microsoft\EdgeUpdate\Clients\{STABLE}"
        for name, value in (("pv", VERSION), ("location", win(install))):
            # The first run sets the prefix up: on a busy machine that takes a while.
            r = subprocess.run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"], env=cls.env,
                               capture_output=True, text=True, timeout=300)
            if r.returncode != 0:  # a wine that started as the prefix's server went: once more
                time.sleep(1.0)
                subprocess.run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"], env=cls.env,
                               check=True, capture_output=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        cls.xvfb.terminate()
        try:
            cls.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.xvfb.kill()

    def x(self, *args: str) -> str:
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def windows(self) -> dict[str, dict[str, int | str]]:
        found = {}
        for wid in self.x("xdotool", "search", "--name", "^Mistlane$").split():
            facts: dict[str, int | str] = {}
            for line in self.x("xwininfo", "-id", wid).splitlines():
                key, _, value = line.strip().partition(":")
                if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                    facts[key] = int(value)
                elif key == "Map State":
                    facts[key] = value.strip()
            if len(facts) == 5:
                found[wid] = facts
        return found

    def wait_for(self, what: str, check, timeout: float = 120.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.3)
        self.fail(f"timed out waiting for {what}")

    def assert_inside(self, main: dict):
        x, y = main["Absolute upper-left X"], main["Absolute upper-left Y"]
        width, height = main["Width"], main["Height"]
        # Wine without a window manager maps the client area; the frame
        # around it is inside the work area, so the client is too.
        self.assertGreaterEqual(x, 0, main)
        self.assertGreater(y, 0, f"room for the title bar above the client area: {main}")
        self.assertLessEqual(x + width, SCREEN_W, main)
        self.assertLessEqual(y + height, SCREEN_H, main)
        self.assertGreaterEqual(width, 1024, "the minimum width stays")
        self.assertGreaterEqual(height, 700, "the minimum height stays")
        self.assertLess(width, 1440, "shrunk to the screen")
        self.assertLess(height, 900, "shrunk to the screen")

    def test_main_is_kept_inside_the_screen_at_its_minimum_size_or_more(self):
        err = OUT / "stderr.txt"
        env = dict(self.env, MISTLANE_FAKE_WEBVIEW_LOG=win(OUT / "runtime.log"), MISTLANE_FAKE_MAIN_LOAD_MS="4000")
        proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), win(self.app / "mistlane-desktop.exe")],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            # The splash window on its own, main built and hidden.
            def splash_alone():
                w = self.windows()
                shown = [k for k, f in w.items() if f["Map State"] == "IsViewable"]
                return w if len(w) == 2 and len(shown) == 1 else None
            w = self.wait_for("the splash window on its own", splash_alone)
            splash_id = next(k for k, f in w.items() if f["Map State"] == "IsViewable")
            main_id = next(k for k in w if k != splash_id)
            splash = w[splash_id]
            # The splash window, which fits, is neither moved nor resized.
            self.assertEqual((splash["Width"], splash["Height"]), (420, 300))
            self.assertEqual((splash["Absolute upper-left X"], splash["Absolute upper-left Y"]),
                             ((SCREEN_W - 420) // 2, (SCREEN_H - 300) // 2))
            self.assert_inside(w[main_id])
            # Revealed, where it was built: the one window left, shown. (Not
            # by its X window: wine may give main a new one when it is shown.)
            def main_alone():
                w = self.windows()
                return next(iter(w.values())) if len(w) == 1 and splash_id not in w and next(
                    iter(w.values()))["Map State"] == "IsViewable" else None
            shown = self.wait_for("main on screen, the splash gone", main_alone)
            self.assert_inside(shown)
            self.assertEqual(shown, dict(w[main_id], **{"Map State": "IsViewable"}))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)

    def test_at_150_percent_the_minimum_is_limited_to_the_work_area(self):
        # 1024 x 700 at 150 % is 1536 x 1050 inside, taller than the screen.
        desktop = r"HKCU\Control Panel\Desktop"
        subprocess.run(["wine", "reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"],
                       env=self.env, check=True, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        err = OUT / "stderr-150.txt"
        env = dict(self.env, MISTLANE_FAKE_WEBVIEW_LOG=win(OUT / "runtime-150.log"), MISTLANE_FAKE_MAIN_LOAD_MS="4000")
        proc = subprocess.Popen(["wine", str(LAUNCHER), win(err), win(self.app / "mistlane-desktop.exe")],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            # Main on its own, not the splash (630 x 450 at 150 %), which can
            # be the one window found before main's is named.
            def main_shown():
                w = self.windows()
                shown = [f for f in w.values()
                         if f["Map State"] == "IsViewable" and (f["Width"], f["Height"]) != (630, 450)]
                return shown[0] if len(w) == 1 and len(shown) == 1 else None
            main = self.wait_for("main on screen", main_shown)
            # Inside the screen, title bar included.
            x, y = main["Absolute upper-left X"], main["Absolute upper-left Y"]
            self.assertGreaterEqual(x, 0, main)
            self.assertGreater(y, 0, main)
            self.assertLessEqual(x + main["Width"], SCREEN_W, main)
            self.assertLessEqual(y + main["Height"], SCREEN_H, main)
            # What the user can drag it down to is the work area itself:
            # 1024 x 700 at 150 % is larger both ways.
            track = subprocess.run(["wine", str(HELPER), "min-track"], env=self.env, capture_output=True,
                                   text=True, timeout=60).stdout.strip()
            self.assertRegex(track, r"^min=\d+x\d+ work=\d+x\d+$")
            (min_w, min_h), (work_w, work_h) = (tuple(int(v) for v in part.split("=")[1].split("x"))
                                                for part in track.split())
            self.assertEqual((work_w, work_h), (SCREEN_W, SCREEN_H), track)
            self.assertEqual((min_w, min_h), (work_w, work_h), track)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            subprocess.run(["wine", "reg", "delete", desktop, "/v", "LogPixels", "/f"], env=self.env,
                           capture_output=True, timeout=120)
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)


def main() -> int:
    global EXE, LAUNCHER, RUNTIME, HELPER, OUT
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, LAUNCHER, RUNTIME, HELPER, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
