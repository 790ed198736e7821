#!/usr/bin/python3
"""mistlane-desktop.exe under wine with a stand-in WebView2 runtime
(fake_webview2/fake_runtime.cpp) registered per machine as the runtime's
installer registers it, and no loader DLL anywhere: the real windows, the message loop, the
splash hand-off, the window icon, the background colours and their change
with the system theme, the local-content answer, the new-window request that
reaches the system's URL handler, the data folder, the reload of a page whose
renderer died, and an orderly exit when the main window is closed; plus every
call the back end made to the web view interface, from the stand-in's log.

What a person sees is read from the X display (xwininfo, xprop, screenshots);
what reached the system's handler, from a registered recording handler.

Usage: test_fake_runtime.py EXE LAUNCHER FAKE_RUNTIME_DLL HELPER SOURCE_DIR PAGE OUT_DIR GROUP
(PAGE: the splash page as the build configured it, before packing; GROUP:
one of GROUPS, the cases run in OUT_DIR, which holds that run's own prefix,
on a display of its own, so that the groups can run side by side)
"""

import glob
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

import winecase

EXE = LAUNCHER = FAKE = HELPER = SOURCE = PAGE = OUT = pathlib.Path()

FAIL_FAST = 0xC0000409
START_URL = "http://127.0.0.1:9/app?x=1"
POPUP_URL = "tel:+15550100"
MAIL_URL = "mailto:someone@example.test?subject=hello"
MARKER = ("Object.defineProperty(window, '__MISTLANE_DESKTOP__', { value: Object.freeze({ version: \"0.2.1\", "
          "platform: \"windows\" }), configurable: false });")
SETTINGS = [
    ("put_AreDevToolsEnabled", 0), ("put_AreDefaultContextMenusEnabled", 1), ("put_IsStatusBarEnabled", 0),
    ("put_IsZoomControlEnabled", 0), ("put_IsScriptEnabled", 1), ("put_IsWebMessageEnabled", 1),
    ("put_AreBrowserAcceleratorKeysEnabled", 1), ("put_IsGeneralAutofillEnabled", 1),
    ("put_IsPinchZoomEnabled", 0), ("put_IsSwipeNavigationEnabled", 0), ("put_IsNonClientRegionSupportEnabled", 1),
]
SCREEN_W, SCREEN_H = 3000, 2000  # room for main at 150 %
RUNTIME_VERSION = "143.0.3650.58"
EVERGREEN = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
EDGE_UPDATE = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate"
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
# Both windows are named Mistlane; each is known by its size (inside, at
# 100 %). Wine may give a top-level window a new X window when its style or
# visibility changes, and a busy machine makes that likelier: an X id is
# looked up again for every read, never kept.
MAIN, SPLASH = ("1440", "900"), ("420", "300")
# How long a wait for something the program does may take. These are waits
# for events, which end as soon as the event is seen: the bound only has to
# hold on a busy 2-core machine (a fresh prefix's first start included).
WAIT = 180.0


win = winecase.windows_path


def png_rgba(path: pathlib.Path) -> tuple[int, int, bytes]:
    """Decodes an 8-bit RGBA, non-interlaced PNG (the icon set's form)."""
    data = path.read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            assert body[8:10] == b"\x08\x06" and body[12] == 0, "expected 8-bit RGBA without interlacing"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out, prev = zlib.decompress(idat), width * 4, bytearray(), bytearray(width * 4)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, height, bytes(out)


class fake_runtime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = winecase.Display(SCREEN_W, SCREEN_H)
        cls.display = cls.screen.number
        cls.wine = winecase.Prefix(OUT / "wineprefix", cls.screen)
        cls.prefix = cls.wine.path
        cls.env = cls.wine.env
        # The program in a folder of its own; the stand-in runtime in a version
        # folder of an install folder, registered per machine.
        cls.app = OUT / "app"
        cls.app.mkdir(parents=True, exist_ok=True)
        shutil.copy2(EXE, cls.app / "mistlane-desktop.exe")
        (cls.app / "WebView2Loader.dll").unlink(missing_ok=True)
        install = OUT / "runtime" / "Application"
        client = install / RUNTIME_VERSION / "EBWebView" / "x64"
        client.mkdir(parents=True, exist_ok=True)
        shutil.copy2(FAKE, client / "EmbeddedBrowserWebView.dll")
        cls.runtime_dll = win(client / "EmbeddedBrowserWebView.dll")
        cls.reg("add", rf"{EDGE_UPDATE}\Clients\{EVERGREEN}", "/v", "pv", "/d", RUNTIME_VERSION, "/f")
        cls.reg("add", rf"{EDGE_UPDATE}\Clients\{EVERGREEN}", "/v", "location", "/d", win(install), "/f")
        cls.reg("add", rf"{EDGE_UPDATE}\ClientState\{EVERGREEN}", "/v", "EBWebView",
                "/d", win(install / RUNTIME_VERSION), "/f")
        # Handlers for tel: and mailto: addresses that record what they were given.
        cls.opened = OUT / "opened.txt"
        command = f'"{win(HELPER)}" record "{win(cls.opened)}" "%1"'
        for scheme in ("tel", "mailto"):
            cls.reg("add", rf"HKLM\Software\Classes\{scheme}", "/v", "URL Protocol", "/d", "", "/f")
            cls.reg("add", rf"HKLM\Software\Classes\{scheme}\shell\open\command", "/ve", "/d", command, "/f")

    def tearDown(self):
        # Whatever a case left running in the prefix goes with its wineserver:
        # the next case starts clean.
        self.wine.end()

    @classmethod
    def tearDownClass(cls):
        cls.wine.end()
        cls.screen.stop()

    @classmethod
    def reg(cls, *args: str):
        cls.wine.reg(*args)

    def x(self, *args: str) -> str:
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def windows(self) -> dict[str, dict]:
        """X windows named Mistlane: id -> geometry and map state."""
        found = {}
        for wid in self.x("xdotool", "search", "--name", "^Mistlane$").split():
            info = self.x("xwininfo", "-id", wid)
            facts = {}
            for line in info.splitlines():
                line = line.strip()
                for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Map State"):
                    if line.startswith(key + ":"):
                        facts[key] = line.split(":", 1)[1].strip()
            if len(facts) == 5:
                found[wid] = facts
        return found

    def shown(self, size: tuple[str, str]) -> str | None:
        """The X window, as it is now, of the one shown window named Mistlane
        of `size`; None while there is none (or more than one)."""
        ids = [k for k, f in self.windows().items()
               if f["Map State"] == "IsViewable" and (f["Width"], f["Height"]) == size]
        return ids[0] if len(ids) == 1 else None

    def read_shown(self, size: tuple[str, str], what: str, read):
        """read(X id) of the shown window of `size`, taken afresh until it
        gives an answer: a read that failed because the X window was just
        replaced is made again on the new one."""
        return self.wait_for(what, lambda: (lambda wid: read(wid) if wid else None)(self.shown(size)))

    def centre_colour(self, wid: str) -> str:
        """The colour at the window's centre; "" when the window is gone."""
        shot = OUT / f"window-{wid}.png"
        r = subprocess.run(["import", "-display", f":{self.display}", "-window", wid, str(shot)], env=self.env,
                           capture_output=True, timeout=30)
        if r.returncode != 0:
            return ""
        return self.x("convert", str(shot), "-gravity", "center", "-crop", "1x1+0+0", "+repage", "-format",
                      "%[hex:p{0,0}]", "info:")

    def wait_for(self, what: str, check, timeout: float = WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.25)
        self.fail(f"timed out waiting for {what}")

    def start(self, name: str, extra: dict[str, str]):
        self.log = OUT / f"{name}.log"
        for old in glob.glob(str(self.log) + "*"):
            os.unlink(old)
        self.err = OUT / f"{name}.stderr.txt"
        self.err.unlink(missing_ok=True)  # a run before's lines are not this run's
        env = dict(self.env, MISTLANE_FAKE_WEBVIEW_LOG=win(self.log), **extra)
        return subprocess.Popen(["wine", str(LAUNCHER), win(self.err), win(self.app / "mistlane-desktop.exe")],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def close_main(self, proc, size: tuple[str, str] = MAIN) -> int:
        """Closes main as alt+F4 or its close button does (the system menu's
        Close, posted to it by the helper: no keyboard focus is needed, which
        the windows of the processes the program started take along as they
        come and go), and returns the program's exit status. Main must still
        be there: a shown window named Mistlane of main's size."""
        self.wait_for(f"main ({size[0]} x {size[1]}) still on screen", lambda: self.shown(size))
        self.assertTrue(self.wine.close_windows(HELPER, "Mistlane"), "no window titled Mistlane to close")
        return self.finish(proc)

    def finish(self, proc) -> int:
        try:
            try:
                out, _ = proc.communicate(timeout=WAIT)
            except subprocess.TimeoutExpired as late:
                self.end_program(proc, late.output)
                raise
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        status = [line for line in out.splitlines() if line.startswith("exit=")]
        self.assertEqual(len(status), 1, out)
        return int(status[0][5:], 16)

    def end_program(self, proc, printed) -> None:
        """Ends a program that did not end in time by its own process id (the
        launcher prints it first): killing the launcher alone would leave it
        running in the prefix, its windows in the way of the next test. Says
        which windows were still there, to tell a lost key from a hang."""
        text = printed.decode() if isinstance(printed, bytes) else (printed or "")
        pids = [line[4:].strip() for line in text.splitlines() if line.startswith("pid=")]
        left = self.windows()
        print(f"program still running {pids}; windows named Mistlane: {left}", file=sys.stderr)
        for pid in pids:
            subprocess.run(["wine", "taskkill", "/f", "/pid", pid], env=self.env, capture_output=True, timeout=60)
        try:
            proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            pass

    def log_lines(self) -> list[str]:
        return self.log.read_text(encoding="utf-8").splitlines() if self.log.exists() else []

    def data_folders(self) -> list[str]:
        return glob.glob(str(self.prefix / "drive_c" / "users" / "*" / "AppData" / "Local" / "app.mistlane.desktop"))

    def test_1_full_run(self):
        self.reg("add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f")  # dark
        self.opened.unlink(missing_ok=True)
        proc = self.start("full", {"MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_MAIN_LOAD_MS": "3000",
                                   "MISTLANE_FAKE_NEW_WINDOW": POPUP_URL,
                                   "MISTLANE_FAKE_BRIDGE_MESSAGE": '{"cmd":"app/get-version","args":{}}',
                                   "MISTLANE_FAKE_DOWNLOAD": "1"})
        try:
            # Splash on screen, frameless 420 x 300 centred on the screen; main
            # exists, hidden, 1440 x 900 inside.
            # The splash's state is read in the same look as its geometry
            # (its X window as it is then); a read that missed it looks again.
            def splash_alone():
                w = self.windows()
                shown = [k for k, f in w.items() if f["Map State"] == "IsViewable"]
                if len(w) != 2 or len(shown) != 1:
                    return None
                state = self.x("xprop", "-id", shown[0], "_NET_WM_STATE")
                return (w, shown[0], state) if state else None
            w, splash_id, splash_state = self.wait_for("the splash window on its own", splash_alone)
            main_id = next(k for k in w if k != splash_id)
            splash, main = w[splash_id], w[main_id]
            self.assertEqual((splash["Width"], splash["Height"]), ("420", "300"))
            self.assertEqual((splash["Absolute upper-left X"], splash["Absolute upper-left Y"]),
                             (str((SCREEN_W - 420) // 2), str((SCREEN_H - 300) // 2)))
            self.assertEqual(main["Map State"], "IsUnMapped")
            self.assertEqual((main["Width"], main["Height"]), ("1440", "900"))
            # The splash is a tool window: the system lists it in no taskbar
            # or window switcher, so only main appears there once shown.
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", splash_state)
            self.assertEqual(main["Absolute upper-left X"], str((SCREEN_W - 1440) // 2))

            # The page of main finishes loading: main is shown, splash closes.
            self.wait_for("main shown and splash closed", self.shown_alone)
            state = self.read_shown(MAIN, "main's window state",
                                    lambda wid: self.x("xprop", "-id", wid, "_NET_WM_STATE"))
            self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", state)

            # The user cannot make main smaller than 1024 x 700 inside.
            sizes = subprocess.run(["wine", str(HELPER), "min-size", "1024", "700"], env=self.env,
                                   capture_output=True, text=True, timeout=60).stdout.strip()
            self.assertRegex(sizes, r"^min=\d+x\d+ expected=\d+x\d+$")
            got, want = (part.split("=")[1] for part in sizes.split())
            self.assertEqual(got, want)
            self.assertGreaterEqual([int(v) for v in got.split("x")], [1024, 700])

            # The window icon is the manifest's 32 x 32 image.
            icon = self.read_shown(MAIN, "main's icon",
                                   lambda wid: self.x("xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON"))
            values = [int(v) for v in icon.split("=", 1)[1].replace(",", " ").split()] if "=" in icon else []
            self.assertGreaterEqual(len(values), 2 + 32 * 32, icon[:200])
            self.assertEqual(values[:2], [32, 32])
            width, height, rgba = png_rgba(SOURCE / "icons" / "32x32.png")
            expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                        for i in range(0, len(rgba), 4)]
            self.assertEqual(values[2:2 + 32 * 32], expected)

            # Dark appearance: #111111 behind the (unpainted) page.
            self.read_shown(MAIN, "the dark background", lambda wid: self.centre_colour(wid) == "111111")
            # The system switches to light: both surfaces follow.
            self.reg("add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "1", "/f")
            subprocess.run(["wine", str(HELPER), "theme-changed"], env=self.env, capture_output=True, timeout=60)
            self.read_shown(MAIN, "the light background", lambda wid: self.centre_colour(wid) == "FAFAFA")
            self.wait_for("the web view's light background",
                          lambda: "controller 1 put_DefaultBackgroundColor 255,250,250,250" in self.log_lines())

            # The page's new-window request reached the system's tel: handler.
            self.wait_for("the tel: handler", lambda: self.opened.exists() and self.opened.read_text().strip())
            self.assertEqual(self.opened.read_text().strip(), POPUP_URL)

            # Main is closed as alt+F4 closes it: the process ends with
            # status 0.
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        self.assertEqual(self.err.read_text(encoding="utf-8"), "")
        self.assertEqual(len(self.data_folders()), 1)

        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        # One environment for both web views, with the fixed options.
        # Through the registered runtime's client DLL, as an installed runtime.
        creates = [line for line in lines if line.startswith("CreateWebViewEnvironmentWithOptionsInternal")]
        self.assertEqual(len(creates), 1)
        prefix = f"CreateWebViewEnvironmentWithOptionsInternal module={self.runtime_dll} "
        self.assertTrue(creates[0].lower().startswith(prefix.lower()), (creates[0], prefix))
        self.assertRegex(creates[0][len(prefix):], r"^check_running_instance=1 runtime_type=0 "
                         r"user_data_folder=C:\\users\\[^\\]+\\AppData\\Local\\app\.mistlane\.desktop$")
        self.assertFalse(any(line.startswith("CreateCoreWebView2EnvironmentWithOptions") for line in lines))
        options = [line for line in lines if line.startswith("options ")]
        self.assertEqual(options[0], "options AdditionalBrowserArguments --disable-features=msWebOOUI,msPdfOOUI,"
                                     "msSmartScreenProtection --autoplay-policy=no-user-gesture-required")
        self.assertRegex(options[1], r"^options Language [a-z]{2,3}(-[A-Za-z0-9]+)*$")
        self.assertEqual(options[2:], ["options TargetCompatibleBrowserVersion 143.0.3650.58",
                                       "options AreBrowserExtensionsEnabled 0"])
        for view in (0, 1):
            with self.subTest(web_view=view):
                tag = f"webview {view} "
                self.assertEqual([line[len(tag):] for line in lines if line.startswith(tag + "put_")],
                                 [f"{k} {v}" for k, v in SETTINGS])
                self.assertIn(f"controller {view} put_AllowExternalDrop 0", lines)
                self.assertEqual([line for line in lines if line.startswith(tag + "filter")],
                                 [tag + "filter http://mistlane.localhost/* 0", tag + "filter https://mistlane.localhost/* 0"])
                self.assertIn(tag + "add_DownloadStarting", lines)
                self.assertIn(f"controller {view} Close", lines)
        self.assertIn("controller 0 put_Bounds 420x300", lines)
        self.assertIn("controller 1 put_Bounds 1440x900", lines)
        # Transparent splash, dark main first, light after the switch.
        # The splash's colour is given with the controller options, so its
        # first frame is transparent; main's is set before main is shown.
        self.assertEqual([line for line in lines if line.startswith("environment CreateCoreWebView2Controller")],
                         ["environment CreateCoreWebView2ControllerWithOptions DefaultBackgroundColor 0,0,0,0",
                          "environment CreateCoreWebView2Controller 0 Mistlane",
                          "environment CreateCoreWebView2ControllerWithOptions DefaultBackgroundColor 255,255,255,255",
                          "environment CreateCoreWebView2Controller 1 Mistlane"])
        backgrounds = [line for line in lines if "put_DefaultBackgroundColor" in line]
        self.assertEqual(backgrounds, ["controller 1 put_DefaultBackgroundColor 255,17,17,17",
                                       "controller 1 put_DefaultBackgroundColor 255,250,250,250"])
        self.assertEqual([line for line in lines if " first frame " in line],
                         ["controller 0 first frame 0,0,0,0", "controller 1 first frame 255,17,17,17"])
        # Scripts: the marker first in main, none in the splash.
        scripts = {v: [line.split(" script ", 1)[1] for line in lines if line.startswith(f"webview {v} script ")]
                   for v in (0, 1)}
        self.assertEqual(scripts[1][0], MARKER)
        self.assertFalse(any("__MISTLANE_DESKTOP__" in s for s in scripts[0]))
        self.assertEqual(scripts[0], scripts[1][1:], "the window shell's own scripts, the same in both")
        self.assertIn("webview 0 Navigate http://mistlane.localhost/", lines)
        self.assertIn(f"webview 1 Navigate {START_URL}", lines)
        # The splash page from the local-content origin, byte for byte.
        self.assertIn("webview 0 resource http://mistlane.localhost/ status=200 reason=OK headers="
                      "access-control-allow-origin: http://mistlane.localhost\\r\\ncontent-type: text/html body_bytes="
                      f"{PAGE.stat().st_size}", lines)
        self.assertEqual(pathlib.Path(str(self.log) + ".body0").read_bytes(),
                         PAGE.read_bytes())
        # A download is taken silently, under the runtime's proposed path
        # (put_ResultFilePath is never called: that would be "unexpected").
        self.assertIn("webview 1 download handled=1", lines)
        # A bridge call from each page, with the page's address from the
        # engine: the splash window and a remote page in main are refused.
        refusal = '\\x01mistlane-bridge\\x011\\x01{"ok":false,"error":"Command app/get-version not allowed by ACL"}'
        for view in (0, 1):
            self.assertIn(f"webview {view} post_message {refusal}", lines)
        # The new-window request: handled in the event, completed after it.
        returned = lines.index("webview 1 new_window returned handled=1")
        completed = lines.index("new_window complete in_event=0 handled=1")
        self.assertLess(returned, completed)

    def test_3_sizes_follow_the_display_scale(self):
        # 150 %: every logical size is multiplied by 1.5.
        self.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")
        self.wine.end()
        proc = self.start("scaled", {"MISTLANE_FAKE_MAIN_LOAD_MS": "3000"})
        try:
            def splash_alone():
                w = self.windows()
                return w if len(w) == 2 and sum(f["Map State"] == "IsViewable" for f in w.values()) == 1 else None
            w = self.wait_for("the splash window on its own", splash_alone)
            splash_id = next(k for k, f in w.items() if f["Map State"] == "IsViewable")
            main_id = next(k for k in w if k != splash_id)
            self.assertEqual((w[splash_id]["Width"], w[splash_id]["Height"]), ("630", "450"))
            self.assertEqual((w[splash_id]["Absolute upper-left X"], w[splash_id]["Absolute upper-left Y"]),
                             (str((SCREEN_W - 630) // 2), str((SCREEN_H - 450) // 2)))
            self.assertEqual((w[main_id]["Width"], w[main_id]["Height"]), ("2160", "1350"))
            scaled = ("2160", "1350")
            self.wait_for("main shown and splash closed", lambda: len(self.windows()) == 1 and self.shown(scaled))
            status = self.close_main(proc, scaled)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            self.reg("delete", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/f")
            self.wine.end()
        self.assertEqual(status, 0, hex(status))
        lines = self.log_lines()
        self.assertIn("controller 0 put_Bounds 630x450", lines)
        self.assertIn("controller 1 put_Bounds 2160x1350", lines)

    def test_4_main_reloads_after_its_renderer_exits(self):
        # Main's page process dies twice on its first load, before anything
        # committed, then twice after its page finished loading, then a
        # renderer of a kind the runtime recovers from hangs.
        exits = ["start", "start", "loaded", "loaded", "loaded:2"]
        proc = self.start("renderer_exits", {"MISTLANE_DESKTOP_URL": START_URL,
                                             "MISTLANE_FAKE_RENDER_EXITS": ",".join(exits)})
        try:
            self.wait_for("the last renderer failure",
                          lambda: "webview 1 process_failed kind=2" in self.log_lines())
            self.wait_for("main on its own", self.shown_alone)
            # A reload wrongly made for the last failure would be queued at
            # once (a load finished just before it), as a task posted to
            # main's thread. The helper's question to main is answered only
            # once that thread is done with the failure, and the close posted
            # after it comes after any such task.
            self.assertEqual(self.wine.wine(str(HELPER), "min-size", "1024", "700").returncode, 0)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        for view in (0, 1):
            self.assertIn(f"webview {view} add_ProcessFailed", lines)
            self.assertIn(f"webview {view} remove_ProcessFailed", lines)

        main = [line[len("webview 1 "):] for line in lines if line.startswith("webview 1 ")]
        recovery = [line for line in main
                    if line.startswith(("process_failed", "Navigate", "Reload", "recovered"))]
        after = [int(line.split("=", 1)[1]) for line in recovery if line.startswith("recovered")]
        shape = [line if not line.startswith("recovered") else "recovered" for line in recovery]
        self.assertEqual(shape, [
            f"Navigate {START_URL}",
            # Nothing committed: the address is loaded again, not reloaded.
            "process_failed kind=1", f"Navigate {START_URL}", "recovered",
            "process_failed kind=1", f"Navigate {START_URL}", "recovered",
            # The page loaded: reloaded each time.
            "process_failed kind=1", "Reload", "recovered",
            "process_failed kind=1", "Reload", "recovered",
            # A hanging renderer is left to the runtime.
            "process_failed kind=2",
        ], recovery)
        # The wait follows the crash back-off: at once, then 1 s while the
        # crashes follow each other (the failed load in between does not end
        # the run), then 2 and 4 s: a page that dies right after it loaded
        # has not stayed up the 30 s that would end the run. Only the lower
        # bounds are checked here, since they hold at any machine speed; that
        # the first comes at once is the back-off table's own unit test.
        self.assertEqual(len(after), 4, recovery)
        self.assertGreaterEqual(after[1], 950, after)
        self.assertGreaterEqual(after[2], 1950, after)
        self.assertGreaterEqual(after[3], 3950, after)
        # Each reload was a full navigation that finished; the last one stayed.
        self.assertEqual(main.count(f"navigation_completed {START_URL}"), 3, main)

    def test_5_new_windows_without_a_gesture_are_limited(self):
        # Ten requests without a user gesture: three reach the tel: handler,
        # one line says the seven others were dropped. Ten that say they come
        # from a user gesture, with no input between them (a click handler's
        # loop): the first passes as the gesture, the rest count as without
        # one. The session's input while main is shown (the pointer entering
        # it) may name another input or two, so a few more may pass, never
        # all ten.
        count = 10
        for gesture in ("0", "1"):
            with self.subTest(gesture=gesture):
                self.opened.unlink(missing_ok=True)
                proc = self.start("new_windows_" + gesture, {
                    "MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_NEW_WINDOW": POPUP_URL,
                    "MISTLANE_FAKE_NEW_WINDOWS": str(count), "MISTLANE_FAKE_NEW_WINDOW_GESTURE": gesture})
                try:
                    self.wait_for("main on its own", self.shown_alone)
                    self.wait_for("every request answered", lambda: sum(
                        line.startswith("new_window complete") for line in self.log_lines()) == count)
                    self.wait_for("the handler's records", lambda: self.opened.exists() and len(
                        self.opened.read_text().split()) >= 3)
                    status = self.close_main(proc)
                    # Every request was answered before the close: once every
                    # process of the prefix has ended, whatever was handed on
                    # has reached the handler.
                    self.wine.wait_idle()
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(status, 0, hex(status))
                opened = self.opened.read_text().split()
                handed_on = len(opened)
                if gesture == "0":
                    self.assertEqual(handed_on, 3, opened)
                else:
                    self.assertGreaterEqual(handed_on, 4, opened)
                    self.assertLess(handed_on, count, "one input let every request pass as a gesture")
                # In the order asked: the later ones are the dropped ones.
                self.assertEqual(sorted(opened), sorted(f"{POPUP_URL}{i}" for i in range(handed_on)))
                err = self.err.read_text(encoding="utf-8") if self.err.exists() else ""
                dropped = [line for line in err.splitlines() if "new-window request" in line]
                self.assertEqual(dropped, [f"[mistlane-desktop] dropped {count - handed_on} new-window requests "
                                           "without a user gesture (at most 3 within 10 s are handed on)"], err)

    def test_7_a_plain_click_on_a_mail_link_goes_through_the_opener_and_reveals_nothing(self):
        # The runtime's sequence for it (see play_plain_click): the shell
        # cancels the runtime's own launch and hands the address to the
        # system opener; the failed navigation that follows replaced no page,
        # so the reveal does not run again (it would take the focus from the
        # mail program just started).
        self.opened.unlink(missing_ok=True)
        proc = self.start("plain_click", {"MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_PLAIN_CLICK": MAIL_URL})
        try:
            self.wait_for("main on its own", self.shown_alone)
            failed = f"webview 1 navigation_failed {MAIL_URL}"
            self.wait_for("the click's navigation ended", lambda: failed in self.log_lines())
            lines = self.log_lines()
            click = lines[lines.index(f"webview 1 plain click {MAIL_URL}"):lines.index(failed) + 1]
            # No "runtime launches ...", and no MoveFocus of a reveal.
            self.assertEqual(click, [f"webview 1 plain click {MAIL_URL}", "webview 1 navigation_starting cancel=0",
                                     f"webview 1 launching_external_uri_scheme {MAIL_URL} cancel=1", failed])
            self.wait_for("the mailto: handler", lambda: self.opened.exists() and self.opened.read_text().strip())
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        self.assertEqual(self.opened.read_text().split(), [MAIL_URL])
        self.assertEqual(self.err.read_text(encoding="utf-8"), "")
        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        for view in (0, 1):
            for call in ("add_LaunchingExternalUriScheme", "remove_LaunchingExternalUriScheme"):
                self.assertEqual(lines.count(f"webview {view} {call}"), 1, call)

    def test_8_a_runtime_without_the_launch_event_launches_the_address_itself(self):
        # Before 1.0.1823.32 the runtime has no LaunchingExternalUriScheme: the
        # navigation goes on, the runtime starts the program behind its own
        # prompt (the shell's opener is not used) and its failed end counts
        # as a finished load, which reveals main again.
        self.opened.unlink(missing_ok=True)
        proc = self.start("plain_click_before_18", {"MISTLANE_DESKTOP_URL": START_URL,
                                                    "MISTLANE_FAKE_PLAIN_CLICK": MAIL_URL,
                                                    "MISTLANE_FAKE_RUNTIME_BEFORE_18": "1"})
        try:
            self.wait_for("main on its own", self.shown_alone)
            failed = f"webview 1 navigation_failed {MAIL_URL}"
            self.wait_for("the click's navigation ended", lambda: failed in self.log_lines())
            lines = self.log_lines()
            click = lines[lines.index(f"webview 1 plain click {MAIL_URL}"):lines.index(failed) + 1]
            # The reveal's focus request (a second one when the focus had
            # moved meanwhile) comes inside the failed navigation's end.
            self.assertIn("controller 1 MoveFocus 0", click)
            self.assertEqual([line for line in click if line != "controller 1 MoveFocus 0"],
                             [f"webview 1 plain click {MAIL_URL}", "webview 1 navigation_starting cancel=0",
                              f"webview 1 runtime launches {MAIL_URL} behind its own prompt", failed])
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        self.assertFalse(self.opened.exists(), "the shell's opener was used")
        self.assertEqual(self.err.read_text(encoding="utf-8"), "")
        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") or "LaunchingExternalUriScheme" in line
                                for line in lines], lines[-20:])

    def shown_alone(self):
        # Main's size too: early on, the splash may be the one window found
        # (main's window not named yet), shown and alone as well.
        w = self.windows()
        shown = [k for k, f in w.items() if f["Map State"] == "IsViewable" and (f["Width"], f["Height"]) == MAIN]
        return shown[0] if len(w) == 1 and len(shown) == 1 else None

    def test_5_bridge_calls_get_the_answers_the_gtk_page_gets(self):
        # The calls of the shared parity file, as the page script sends them
        # (JSON.stringify of {cmd, args}), from main's remote page: each reply
        # the transport carries back reads as the answer listed there, which
        # the end-to-end test on the GTK back end checks too.
        rows = json.loads((SOURCE / "tests" / "fixtures" / "pages" / "bridge_parity.json").read_text("utf-8"))
        self.assertTrue(rows)
        messages = OUT / "bridge_parity.txt"
        messages.write_text("".join(json.dumps({"cmd": r["cmd"], "args": r["args"]}, ensure_ascii=False,
                                               separators=(",", ":")) + "\n" for r in rows), "utf-8")
        proc = self.start("bridge_parity", {"MISTLANE_DESKTOP_URL": START_URL,
                                            "MISTLANE_FAKE_BRIDGE_FILE": win(messages)})
        prefix = "webview 1 post_message \\x01mistlane-bridge\\x01"
        try:
            self.wait_for("every reply", lambda: sum(l.startswith(prefix) for l in self.log_lines()) >= len(rows)
                          or None)
            self.wait_for("main on its own", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        replies = {}
        for line in self.log_lines():
            if line.startswith(prefix):
                number, text = line[len(prefix):].split("\\x01", 1)
                replies[int(number)] = json.loads(text)
        self.assertEqual(sorted(replies), list(range(1, len(rows) + 1)), replies)
        for number, row in enumerate(rows, 1):
            with self.subTest(row["name"]):
                reply = replies[number]
                # What the page script makes of the envelope.
                self.assertEqual(sorted(reply), ["error", "ok"] if not reply["ok"] else ["ok", "value"], reply)
                answer = {"value": reply["value"]} if reply["ok"] else {"error": reply["error"]}
                self.assertEqual(answer, row["expect"])

    def test_6_bridge_messages_past_the_limits_are_malformed(self):
        # From main's remote page: the most members a message may hold get
        # the access check's answer; one more, a message over 1 MiB and the
        # reported 150,000-member message are malformed; main still closes.
        def message(members, pad=0):
            args = ",".join('"k%d":0' % i for i in range(members))
            return '{"cmd":"windows/get-title","args":{%s%s}}' % (args, ',"pad":"%s"' % ("x" * pad) if pad else "")
        rows = [
            (message(65533), "Command windows/get-title not allowed by ACL"),
            (message(65534), "malformed bridge message: too many values at offset "),
            (message(1, pad=1 << 20), "malformed bridge message: text too long"),
            (message(150000), "malformed bridge message: text too long"),
        ]
        messages = OUT / "bridge_limits.txt"
        messages.write_text("".join(text + "\n" for text, _ in rows), "utf-8")
        proc = self.start("bridge_limits", {"MISTLANE_DESKTOP_URL": START_URL,
                                            "MISTLANE_FAKE_BRIDGE_FILE": win(messages)})
        prefix = "webview 1 post_message \\x01mistlane-bridge\\x01"
        try:
            self.wait_for("every reply", lambda: sum(l.startswith(prefix) for l in self.log_lines()) >= len(rows)
                          or None)
            self.wait_for("main on its own", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        replies = {}
        for line in self.log_lines():
            if line.startswith(prefix):
                number, text = line[len(prefix):].split("\\x01", 1)
                replies[int(number)] = json.loads(text)
        for number, (_, error) in enumerate(rows, 1):
            with self.subTest(number=number):
                self.assertFalse(replies[number]["ok"], replies[number])
                self.assertTrue(replies[number]["error"].startswith(error), replies[number])

    def view_states(self, controller: int) -> list[str]:
        tag = f"controller {controller} view "
        return [line[len(tag):] for line in self.log_lines() if line.startswith(tag)]

    def test_7_views_show_after_their_windows_and_hide_while_minimised(self):
        # Both views are made visible only once their windows are on screen
        # (a view made visible in a hidden window stays blank); main's view
        # is hidden while main is minimised, keeps its bounds, and shows
        # again on the restore.
        proc = self.start("visibility", {"MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_MAIN_LOAD_MS": "2000"})
        try:
            self.wait_for("main on its own", self.shown_alone)
            self.wait_for("main's view shown", lambda: self.view_states(1)[-1:] == ["shown"])
            self.assertEqual(self.view_states(0)[-1:], ["shown"], self.log_lines())
            bounds_before = [line for line in self.log_lines() if line.startswith("controller 1 put_Bounds")]

            helper = lambda *a: subprocess.run(["wine", str(HELPER), "show-main", *a], env=self.env,
                                               capture_output=True, timeout=60).returncode
            self.assertEqual(helper("minimize"), 0)
            self.wait_for("main's view hidden", lambda: self.view_states(1)[-1:] == ["hidden"])
            self.assertEqual(helper("restore"), 0)
            self.wait_for("main's view shown again", lambda: self.view_states(1)[-1:] == ["shown"])
            # Wine may map the restored window as a new X window.
            self.wait_for("main on screen again", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        self.assertEqual(self.view_states(1)[-3:], ["shown", "hidden", "shown"], lines)
        # No view was ever visible in a hidden window.
        for controller in (0, 1):
            self.assertNotIn("blank", self.view_states(controller)[1:], lines)
        # The minimise resized nothing: every size main's view was given is
        # its window's.
        bounds = [line for line in lines if line.startswith("controller 1 put_Bounds")]
        self.assertTrue(bounds_before, lines)
        self.assertEqual(set(bounds), {"controller 1 put_Bounds 1440x900"}, bounds)

    def test_8_a_refused_background_colour_is_reported(self):
        # The runtime refuses the colour: set-up says so in its one line and
        # goes on; main is revealed as usual.
        proc = self.start("background_refused", {"MISTLANE_DESKTOP_URL": START_URL,
                                                  "MISTLANE_FAKE_BACKGROUND_FAILS": "1"})
        try:
            self.wait_for("main on its own", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        self.assertIn("controller 1 put_DefaultBackgroundColor refused", self.log_lines())
        err = self.err.read_text(encoding="utf-8").splitlines()
        self.assertEqual(len(err), 1, err)
        self.assertTrue(err[0].startswith("[mistlane-desktop] could not set the window background: could not set "
                                          "the web view's background colour: "), err)

    def test_9_a_renderer_that_stays_unresponsive_is_reloaded(self):
        # Main's renderer stops answering once its page loaded and is
        # reported so every 2 s: it counts as exited after 15 s without an
        # answer, and the page is reloaded (the first of a run of crashes: at
        # once); the reload gets a renderer that answers.
        proc = self.start("unresponsive", {"MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_RENDER_EXITS": "hang"})
        try:
            self.wait_for("the reload", lambda: "webview 1 Reload" in self.log_lines())
            self.wait_for("the reloaded page", lambda: self.log_lines().count(
                f"webview 1 navigation_completed {START_URL}") == 2)
            self.wait_for("main on its own", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        main = [line[len("webview 1 "):] for line in lines if line.startswith("webview 1 ")]
        reload = main.index("Reload")
        reports = [int(line.split("=", 1)[1]) for line in main[:reload] if line.startswith("unresponsive for_ms=")]
        self.assertGreaterEqual(len(reports), 2, main)
        # The wait is counted from the first report, on the back end's own
        # clock at each report (the stand-in logs just before it raises the
        # report: the same clock, give or take how long a busy machine keeps
        # the thread from going on): the reload came at the first report
        # 15 s or more after the first, not at the one before or after.
        # Reports are 2 s or more apart, so a margin of 0.5 s still tells
        # each report from its neighbours.
        since = [r - reports[0] for r in reports]
        self.assertGreaterEqual(since[-1], 15000 - 500, since)
        self.assertLess(since[-2], 15000 + 500, since)
        self.assertEqual([line for line in main[:reload] if line.startswith(("Reload", "Navigate"))],
                         [f"Navigate {START_URL}"], main)
        # The new renderer answers: no report after the reload.
        self.assertFalse([line for line in main[reload:] if line.startswith("unresponsive")], main)

    def test_10_views_are_built_again_after_the_browser_process_exited(self):
        # The browser process exits after main's page loaded: every view is
        # closed for good. The back end creates a new environment and a new
        # view for each window that is still open, and main loads the address
        # it had, given its background colour from the start.
        proc = self.start("browser_exit", {"MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_BROWSER_EXIT": "1"})
        environments = lambda: [l for l in self.log_lines() if l.startswith("CreateWebViewEnvironmentWithOptionsInternal")]
        try:
            self.wait_for("the browser process's exit", lambda: "browser process exited" in self.log_lines())
            self.wait_for("a second environment", lambda: len(environments()) == 2)
            self.wait_for("main's page loaded again", lambda: self.log_lines().count(
                f"webview 1 navigation_completed {START_URL}") + sum(
                line.endswith(f"navigation_completed {START_URL}") and not line.startswith("webview 1 ")
                for line in self.log_lines()) == 2)
            self.wait_for("main on its own", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        lines = self.log_lines()
        # Nothing called on the closed views or the gone environment.
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        after = lines[lines.index("browser process exited"):]
        self.assertIn("webview 1 process_failed kind=0", after)
        creates = [line for line in after if line.startswith("environment CreateCoreWebView2Controller ")]
        self.assertTrue(creates, after)
        # The new main view: the colour main has, not the runtime's white,
        # from its creation; the address it had; it shows once built.
        new_main = int(creates[-1].split()[2])
        self.assertGreaterEqual(new_main, 2, creates)
        options = [line for line in after if line.startswith("environment CreateCoreWebView2ControllerWithOptions")]
        self.assertRegex(options[-1], r"DefaultBackgroundColor 255,(17,17,17|250,250,250)$")
        self.assertIn(f"webview {new_main} Navigate {START_URL}", after)
        self.assertIn(f"webview {new_main} navigation_completed {START_URL}", after)
        self.assertIn(f"controller {new_main} view shown", after)
        # The old ones were let go.
        self.assertIn("controller 1 Close", after)
        self.assertIn("webview 1 remove_ProcessFailed", after)

    def test_11_a_view_that_cannot_be_built_again_says_why_and_is_tried_again(self):
        # After the browser process exited, the first new view of main
        # fails: one line on stderr says why and when it is tried again, and
        # the try after the back-off gives main its view and its page.
        proc = self.start("rebuild_fails", {"MISTLANE_DESKTOP_URL": START_URL, "MISTLANE_FAKE_BROWSER_EXIT": "1",
                                            "MISTLANE_FAKE_REBUILD_FAILS": "1"})
        err = lambda: self.err.read_text(encoding="utf-8").splitlines() if self.err.exists() else []
        creates = lambda: [int(l.split()[2]) for l in self.log_lines()
                           if l.startswith("environment CreateCoreWebView2Controller ") and l.split()[2].isdigit()]
        try:
            self.wait_for("the line about the failed rebuild", lambda: err())
            self.wait_for("main's new view", lambda: len(creates()) == 3)
            self.assertEqual(creates(), [0, 1, 2])
            self.wait_for("main's page loaded again", lambda: f"webview 2 navigation_completed {START_URL}"
                          in self.log_lines())
            self.wait_for("main on its own", self.shown_alone)
            status = self.close_main(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(status, 0, hex(status))
        lines = self.log_lines()
        self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
        self.assertEqual(lines.count("environment CreateCoreWebView2Controller fails: failed after the exit"), 1, lines)
        # One line for the one failure, with the runtime's error and the
        # back-off's next delay (the second crash of the run: 1 s).
        self.assertEqual(len(err()), 1, err())
        self.assertRegex(err()[0], r'^\[mistlane-desktop\] could not build the web view of the window "main": could '
                         r'not create the web view: .*0x80004005.*; trying again in 1 s$')
        # Each try in a new environment: the first, after the exit, and
        # the one after the failure.
        self.assertEqual(len([l for l in lines if l.startswith("CreateWebViewEnvironmentWithOptionsInternal")]), 3)

    def test_12_the_browser_process_exits_while_a_window_is_being_built(self):
        # The browser process exits while the splash's controller is being
        # created (no view yet), and while main's is (the splash built): no
        # start-up failure; every window gets a view in a new environment,
        # main loads its page and is revealed, and closing it ends the
        # program with status 0.
        for controller, label in ((0, "splash"), (1, "main")):
            with self.subTest(exits_while_building=label):
                proc = self.start(f"exit_building_{label}", {"MISTLANE_DESKTOP_URL": START_URL,
                                                             "MISTLANE_FAKE_BROWSER_EXIT": f"creating:{controller}"})
                try:
                    self.wait_for("the browser process's exit", lambda: "browser process exited" in self.log_lines()
                                  or proc.poll() is not None)
                    self.wait_for("main's page loaded, or the program's end", lambda: proc.poll() is not None or any(
                        line.endswith(f"navigation_completed {START_URL}") for line in self.log_lines()))
                    self.assertIsNone(proc.poll(), self.err.read_text(encoding="utf-8") if self.err.exists() else "")
                    self.wait_for("main on its own", self.shown_alone)
                    status = self.close_main(proc)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    self.wine.end()
                self.assertEqual(status, 0, hex(status))
                lines = self.log_lines()
                self.assertNotIn(True, [line.startswith("unexpected") for line in lines], lines)
                self.assertIn("environment CreateCoreWebView2Controller fails: the browser process exits meanwhile",
                              lines)
                err = self.err.read_text(encoding="utf-8")
                self.assertNotIn("Failed to setup app", err)
                # Nothing built in the dead environment after the exit: a
                # new view for each window (the splash may close while its
                # view is still being built, once main's page has loaded),
                # main's with its page, and every view let go of at the end.
                after = lines[lines.index("browser process exited"):]
                views = [int(l.split()[2]) for l in after if l.startswith("environment CreateCoreWebView2Controller ")
                         and l.split()[2].isdigit()]
                self.assertEqual(len(views), 2, after)
                new_main = [v for v in views if f"webview {v} Navigate {START_URL}" in after]
                self.assertEqual(len(new_main), 1, after)
                self.assertIn(f"webview {new_main[0]} navigation_completed {START_URL}", after)
                self.assertIn(f"controller {new_main[0]} view shown", after)
                created = [int(l.split()[2]) for l in lines if l.startswith("environment CreateCoreWebView2Controller ")
                           and l.split()[2].isdigit()]
                for v in created:
                    self.assertIn(f"controller {v} Close", lines)
                if controller == 1:
                    # Main's build failed for the exit: said once, and its
                    # view built at once (the first of a run: no wait).
                    self.assertRegex(err, r'^\[mistlane-desktop\] could not build the web view of the window "main": '
                                     r'.*; trying again now\n$')
                else:
                    # The splash's creation was tried again at once, from a
                    # new environment: nothing to say.
                    self.assertEqual(err, "")

    def test_2_data_folder_cannot_be_created(self):
        # A file where the data folder would go: the first window build fails
        # with the file system's error, which is fatal at set-up.
        for folder in self.data_folders():
            shutil.rmtree(folder)
        local = glob.glob(str(self.prefix / "drive_c" / "users" / "*" / "AppData" / "Local"))
        self.assertEqual(len(local), 1)
        blocker = pathlib.Path(local[0]) / "app.mistlane.desktop"
        blocker.write_text("not a folder")
        try:
            proc = self.start("no_folder", {})
            status = self.finish(proc)
        finally:
            blocker.unlink()
        self.assertEqual(status, FAIL_FAST, hex(status))
        err = self.err.read_text(encoding="utf-8")
        self.assertTrue(err.startswith("Failed to setup app: "), err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertNotIn("Could not find the webview runtime", err)
        self.assertFalse(any(line.startswith("CreateWebViewEnvironmentWithOptionsInternal") for line in self.log_lines()))


# The cases by what they need of each other: none, so each group runs from a
# fresh prefix of its own (setUpClass arranges everything a case uses). Every
# case is in exactly one group; main() refuses to run when one is not.
GROUPS = {
    "start": ["test_1_full_run", "test_2_data_folder_cannot_be_created", "test_3_sizes_follow_the_display_scale"],
    "recovery": ["test_10_views_are_built_again_after_the_browser_process_exited",
                 "test_4_main_reloads_after_its_renderer_exits",
                 "test_9_a_renderer_that_stays_unresponsive_is_reloaded"],
    "opener": ["test_5_new_windows_without_a_gesture_are_limited",
               "test_7_a_plain_click_on_a_mail_link_goes_through_the_opener_and_reveals_nothing",
               "test_8_a_runtime_without_the_launch_event_launches_the_address_itself"],
    "rebuild": ["test_11_a_view_that_cannot_be_built_again_says_why_and_is_tried_again",
                "test_12_the_browser_process_exits_while_a_window_is_being_built"],
    "bridge": ["test_5_bridge_calls_get_the_answers_the_gtk_page_gets",
               "test_6_bridge_messages_past_the_limits_are_malformed",
               "test_7_views_show_after_their_windows_and_hide_while_minimised",
               "test_8_a_refused_background_colour_is_reported"],
}


def main() -> int:
    global EXE, LAUNCHER, FAKE, HELPER, SOURCE, PAGE, OUT
    if len(sys.argv) != 9 or sys.argv[8] not in GROUPS:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, LAUNCHER, FAKE, HELPER, SOURCE, PAGE, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:8])
    grouped = sorted(name for names in GROUPS.values() for name in names)
    cases = sorted(unittest.defaultTestLoader.getTestCaseNames(fake_runtime))
    if grouped != cases:
        print(f"every case must be in exactly one group: cases {cases}, grouped {grouped}", file=sys.stderr)
        return 2
    OUT.mkdir(parents=True, exist_ok=True)
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", "xwininfo", "xprop", "import", "convert"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromNames(GROUPS[sys.argv[8]], fake_runtime)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
