#!/usr/bin/python3
"""mistlane-desktop.exe under wine, as a person starting it from a terminal
would meet it: no WebView2 runtime is installed here, so every start shows
the missing-runtime dialog and then ends through the fail-fast path.

Each case starts the program through launch.exe (stderr redirected to a file,
full exit status reported) on an Xvfb display of its own, finds the dialog
with xdotool, takes a screenshot of it, closes it with a key, and checks the
exit status and every line on the standard error stream.

A last case clicks the dialog's link, found on screen by its colour, and
checks that the address reached the system's https handler (a recording
stand-in registered in the prefix) while the dialog stayed open.

Usage: test_program.py EXE LAUNCHER HELPER OUT_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

EXE: pathlib.Path
LAUNCHER: pathlib.Path
HELPER: pathlib.Path
OUT: pathlib.Path
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"

FAIL_FAST = 0xC0000409  # STATUS_STACK_BUFFER_OVERRUN: __fastfail
FATAL = "Failed to setup app: Could not find the webview runtime, make sure it is installed"
DEFAULT_URL = "https://app.mistlane.app/?app=desktop"
DIALOG_TIMEOUT = 120  # a fresh wine prefix is set up on the first start
EXIT_TIMEOUT = 60


def windows_path(p: pathlib.Path) -> str:
    return "Z:" + str(p.resolve()).replace("/", "\\")


class program_under_wine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The server picks a free display number itself and reports it.
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                     "-nolisten", "tcp"], pass_fds=(write_end,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            number = reported.readline().strip()
        if not number.isdigit():
            cls.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        cls.display = int(number)
        # A prefix of its own: the wineserver is ended at the end, which must
        # not touch other tests' programs.
        prefix = str(OUT / "wineprefix")
        os.makedirs(prefix, exist_ok=True)
        cls.env = dict(os.environ, DISPLAY=f":{cls.display}", WINEPREFIX=prefix, WINEDEBUG="-all",
                       WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=")
        cls.env.pop("MISTLANE_DESKTOP_URL", None)
        cls.env.pop("MISTLANE_DESKTOP_DEBUG", None)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        cls.xvfb.terminate()
        try:
            cls.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            cls.xvfb.kill()

    def xdotool(self, *args: str) -> str:
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def run_to_dialog(self, name: str, url: str | None, key: str, before_key=None):
        """Starts the program, waits for the dialog, screenshots it, presses
        `key` on it; returns (exit status, stderr text, dialog facts).
        `before_key(window, screenshot)` runs first, with the dialog open."""
        err_file = OUT / f"{name}.stderr.txt"
        err_file.unlink(missing_ok=True)
        env = dict(self.env)
        if url is not None:
            env["MISTLANE_DESKTOP_URL"] = url
        wine_log = open(OUT / f"{name}.wine.txt", "w")
        proc = subprocess.Popen(["wine", str(LAUNCHER.resolve()), windows_path(err_file), windows_path(EXE)],
                                env=env, stdout=subprocess.PIPE, stderr=wine_log, text=True)
        try:
            facts = {}
            deadline = time.monotonic() + DIALOG_TIMEOUT
            window = ""
            while not window:
                if time.monotonic() > deadline:
                    self.fail("the missing-runtime dialog did not appear")
                if proc.poll() is not None:
                    wine_log.flush()
                    self.fail(f"the program ended before showing the dialog: {proc.stdout.read()} "
                              f"{(OUT / f'{name}.wine.txt').read_text()}")
                window = self.xdotool("search", "--onlyvisible", "--name", "^Error$").split("\n")[0]
                time.sleep(0.5)
            time.sleep(1.0)  # let it paint
            facts["title"] = self.xdotool("getwindowname", window)
            facts["other_windows"] = self.xdotool("search", "--onlyvisible", "--name", "Mistlane")
            geometry = self.xdotool("getwindowgeometry", "--shell", window)
            facts["geometry"] = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
            shot = OUT / f"{name}.dialog.png"
            subprocess.run(["import", "-display", f":{self.display}", "-window", window, str(shot)],
                           env=self.env, check=True, timeout=30)
            spread = subprocess.run(["convert", str(shot), "-colorspace", "Gray", "-format",
                                     "%[fx:standard_deviation]", "info:"],
                                    capture_output=True, text=True, check=True, timeout=30).stdout
            facts["spread"] = float(spread)
            if before_key is not None:
                before_key(window, shot)
            # No window manager on the display: focus the dialog directly,
            # then type as a person would.
            self.xdotool("windowfocus", "--sync", window)
            time.sleep(0.3)
            if key:
                self.xdotool("key", "--delay", "100", *key.split())
            out, _ = proc.communicate(timeout=EXIT_TIMEOUT)
        finally:
            wine_log.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
                # Whatever the launcher left running in this prefix goes too,
                # so the next case starts clean.
                subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        status = [line for line in out.splitlines() if line.startswith("exit=")]
        self.assertEqual(len(status), 1, out)
        return int(status[0][5:], 16), err_file.read_text(encoding="utf-8"), facts

    def test_missing_runtime(self):
        rows = [
            # name, MISTLANE_DESKTOP_URL, key that closes the dialog, diagnostic lines before the fatal one.
            # Return is the OK button; alt+F4 is the dialog's cancellation (the
            # route Escape takes on Windows; wine 8's task dialog ignores Escape).
            ("bad_port_cancel", "http://localhost:99999/", "alt+F4",
             [f"[mistlane-desktop] MISTLANE_DESKTOP_URL is not a URL (invalid port number); opening {DEFAULT_URL} instead"]),
            ("empty_enter", "", "Return",
             [f"[mistlane-desktop] MISTLANE_DESKTOP_URL is not a URL (relative URL without a base); opening {DEFAULT_URL} instead"]),
            ("valid_address_cancel", "http://localhost:8080/app", "alt+F4", []),
            ("unset_enter", None, "Return", []),
        ]
        for name, url, key, lines in rows:
            with self.subTest(name):
                status, stderr, facts = self.run_to_dialog(name, url, key)
                self.assertEqual(facts["title"], "Error")
                self.assertEqual(facts["other_windows"], "", "no shell window is created without the runtime")
                self.assertGreater(int(facts["geometry"].get("WIDTH", "0")), 200)
                self.assertGreater(facts["spread"], 0.02, "the dialog shows something, not a flat area")
                self.assertEqual(status, FAIL_FAST, hex(status))
                self.assertEqual(stderr.splitlines(), lines + [FATAL])
                self.assertTrue(stderr.endswith("\n"))


    def test_link_opens_in_the_default_handler_and_the_dialog_stays(self):
        opened = OUT / "opened.txt"
        opened.unlink(missing_ok=True)
        command = f'"{windows_path(HELPER)}" record "{windows_path(opened)}" "%1"'
        # A wine started just as the prefix's wineserver exits can fail before
        # reg runs; a failed start is tried once more.
        for attempt in (1, 2):
            r = subprocess.run(["wine", "reg", "add", r"HKLM\Software\Classes\https\shell\open\command", "/ve",
                                "/d", command, "/f"], env=self.env, capture_output=True, text=True, timeout=120)
            if r.returncode == 0:
                break
            if attempt == 2:
                self.fail("wine reg add failed (%d): %s" % (r.returncode, r.stderr[-2000:]))
            time.sleep(1.0)

        def click_link(window: str, shot: pathlib.Path):
            # The link is the blue text above the button row: click the middle
            # of its longest run of blue pixels.
            text = subprocess.run(["convert", str(shot), "txt:-"], capture_output=True, text=True, check=True,
                                  timeout=60).stdout.splitlines()[1:]
            height = int(subprocess.run(["identify", "-format", "%h", str(shot)], capture_output=True, text=True,
                                        check=True, timeout=30).stdout)
            rows: dict[int, list[int]] = {}
            button: dict[int, list[int]] = {}  # the default button's blue frame
            for line in text:
                where, _, rest = line.partition(":")
                colour = rest.split()[1] if len(rest.split()) > 1 else ""
                if len(colour) != 7 or not colour.startswith("#"):
                    continue
                r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
                x, y = (int(v) for v in where.split(","))
                if b > 200 and r < 120:
                    (rows if y < height * 0.7 else button).setdefault(y, []).append(x)
            self.assertTrue(rows, "no link-coloured text in the dialog")
            self.assertTrue(button, "no highlighted default button in the dialog")
            y = max(rows, key=lambda k: len(rows[k]))
            xs = sorted(rows[y])
            self.xdotool("mousemove", "--window", window, str(xs[len(xs) // 2]), str(y), "click", "1")
            self.wait_for_file(opened)
            # Still open after the link was followed.
            time.sleep(1.0)
            self.assertEqual(self.xdotool("search", "--onlyvisible", "--name", "^Error$").split("\n")[0], window)
            # Then OK, with the mouse (wine 8 sends the keyboard elsewhere once
            # the handler has started).
            ys = sorted(button)
            xs = sorted(x for y in ys for x in button[y])
            self.xdotool("mousemove", "--window", window, str((xs[0] + xs[-1]) // 2), str((ys[0] + ys[-1]) // 2),
                         "click", "1")

        status, stderr, facts = self.run_to_dialog("link", None, "", click_link)
        self.assertEqual(opened.read_text(encoding="utf-8").strip(), DOWNLOAD_PAGE)
        self.assertEqual(status, FAIL_FAST, hex(status))
        self.assertEqual(stderr.splitlines(), [FATAL])

    def wait_for_file(self, path: pathlib.Path):
        deadline = time.monotonic() + 60
        while not (path.exists() and path.read_text(encoding="utf-8").strip()):
            if time.monotonic() > deadline:
                self.fail(f"nothing reached the handler ({path.name})")
            time.sleep(0.25)


def main() -> int:
    global EXE, LAUNCHER, HELPER, OUT
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    EXE, LAUNCHER, HELPER, OUT = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    OUT.mkdir(parents=True, exist_ok=True)
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", "import", "convert", "identify"):
        if shutil.which(tool) is None:
            print(f"missing tool: {tool}", file=sys.stderr)
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(program_under_wine)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
