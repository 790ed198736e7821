#!/usr/bin/python3
"""mistlane-desktop.exe under wine, as a person starting it from a terminal
would meet it: no WebView2 runtime is installed here, so every start shows
the missing-runtime dialog and then ends through the fail-fast path.

Each case starts the program through launch.exe (stderr redirected to a file,
full exit status reported) on an Xvfb display of its own, finds the dialog
with xdotool, takes a screenshot of it, closes it by message through the
helper (its OK button, or the system menu's Close that alt+F4 sends), and
checks the exit status and every line on the standard error stream.

A last case clicks the dialog's link, found on screen by its colour, and
checks that the address reached the system's https handler (a recording
stand-in registered in the prefix) while the dialog stayed open.

Usage: test_program.py EXE LAUNCHER HELPER OUT_DIR
"""

import pathlib
import shutil
import subprocess
import sys
import time
import unittest

import winecase

EXE: pathlib.Path
LAUNCHER: pathlib.Path
HELPER: pathlib.Path
OUT: pathlib.Path
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"

FAIL_FAST = 0xC0000409  # STATUS_STACK_BUFFER_OVERRUN: __fastfail
FATAL = "Failed to setup app: Could not find the webview runtime, make sure it is installed"
DEFAULT_URL = "https://app.mistlane.app/?app=desktop"
DIALOG_TIMEOUT = 300  # a fresh wine prefix is set up on the first start (a busy 2-core machine included)
EXIT_TIMEOUT = 180  # a bound for a busy machine: the wait ends with the program


windows_path = winecase.windows_path


class program_under_wine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.screen = winecase.Display(1280, 800)
        cls.display = cls.screen.number
        # A prefix of its own: its wineserver is ended after each case, which
        # must not touch other tests' programs.
        cls.prefix = winecase.Prefix(OUT / "wineprefix", cls.screen)
        cls.env = cls.prefix.env

    def tearDown(self):
        self.prefix.end()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.end()
        cls.screen.stop()

    def xdotool(self, *args: str) -> str:
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout.strip() if r.returncode == 0 else ""

    def dialog_window(self) -> str:
        """The dialog's X window as it is now ("" while none is shown). Wine
        may give a top-level window a new X window when its style or
        visibility changes, so it is looked up for every use, never kept."""
        return self.xdotool("search", "--onlyvisible", "--name", "^Error$").split("\n")[0]

    def dialog_handles(self) -> list[str]:
        """The dialog's window handles as the system has them: unlike its X
        window, the same for as long as the dialog is open."""
        r = self.prefix.wine(str(HELPER), "handles", "Error", timeout=60)
        return r.stdout.split() if r.returncode == 0 else []

    def run_to_dialog(self, name: str, url: str | None, close: str | None, before_close=None):
        """Starts the program, waits for the dialog, screenshots it, closes
        it the way `close` names (winecase.OK, winecase.SYSTEM_CLOSE; None:
        `before_close` does); returns (exit status, stderr text, dialog
        facts). `before_close(screenshot, facts)` runs first, with the
        dialog open; facts["handles"] are its window handles when found."""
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
            # The dialog's title and geometry, read from its X window as it
            # is at that moment: a read that missed it (its X window just
            # replaced) looks again.
            while True:
                if time.monotonic() > deadline:
                    self.fail("the missing-runtime dialog did not appear")
                if proc.poll() is not None:
                    wine_log.flush()
                    self.fail(f"the program ended before showing the dialog: {proc.stdout.read()} "
                              f"{(OUT / f'{name}.wine.txt').read_text()}")
                window = self.dialog_window()
                geometry = self.xdotool("getwindowgeometry", "--shell", window) if window else ""
                title = self.xdotool("getwindowname", window) if geometry else ""
                if title:
                    break
                time.sleep(0.5)
            facts["title"] = title
            facts["handles"] = self.dialog_handles()
            facts["other_windows"] = self.xdotool("search", "--onlyvisible", "--name", "Mistlane")
            facts["geometry"] = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
            # Painted: the screenshot shows something, and two in a row are
            # the same picture (however long the painting takes).
            shot = OUT / f"{name}.dialog.png"
            last = ""
            deadline = time.monotonic() + DIALOG_TIMEOUT
            while True:
                window = self.dialog_window()
                if not window or subprocess.run(["import", "-display", f":{self.display}", "-window", window,
                                                 str(shot)], env=self.env, capture_output=True,
                                                timeout=30).returncode != 0:
                    self.assertLess(time.monotonic(), deadline, "the dialog went before it could be screenshot")
                    time.sleep(0.2)
                    continue
                spread, _, picture = subprocess.run(
                    ["convert", str(shot), "-colorspace", "Gray", "-format", "%[fx:standard_deviation] %#", "info:"],
                    capture_output=True, text=True, check=True, timeout=30).stdout.partition(" ")
                facts["spread"] = float(spread)
                if (facts["spread"] > 0.02 and picture == last) or time.monotonic() > deadline:
                    break
                last = picture
                time.sleep(0.2)
            if before_close is not None:
                before_close(shot, facts)
            if close is not None:
                self.assertTrue(self.prefix.close_windows(HELPER, "Error", close), "no dialog to close")
            out, _ = proc.communicate(timeout=EXIT_TIMEOUT)
        finally:
            wine_log.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
                # Whatever the launcher left running in this prefix goes too,
                # so the next case starts clean.
                self.prefix.end()
        status = [line for line in out.splitlines() if line.startswith("exit=")]
        self.assertEqual(len(status), 1, out)
        return int(status[0][5:], 16), err_file.read_text(encoding="utf-8"), facts

    def test_missing_runtime(self):
        rows = [
            # name, MISTLANE_DESKTOP_URL, how the dialog is closed, diagnostic lines before the fatal one.
            # OK is the button Return presses; the system menu's Close (what
            # alt+F4 sends) is the dialog's cancellation (the route Escape
            # takes on Windows; wine 8's task dialog ignores Escape).
            ("bad_port_cancel", "http://localhost:99999/", winecase.SYSTEM_CLOSE,
             [f"[mistlane-desktop] MISTLANE_DESKTOP_URL is not a URL (invalid port number); opening {DEFAULT_URL} instead"]),
            ("empty_enter", "", winecase.OK,
             [f"[mistlane-desktop] MISTLANE_DESKTOP_URL is not a URL (relative URL without a base); opening {DEFAULT_URL} instead"]),
            ("valid_address_cancel", "http://localhost:8080/app", winecase.SYSTEM_CLOSE, []),
            ("unset_enter", None, winecase.OK, []),
        ]
        for name, url, close, lines in rows:
            with self.subTest(name):
                status, stderr, facts = self.run_to_dialog(name, url, close)
                self.prefix.end()
                self.assertEqual(facts["title"], "Error")
                self.assertEqual(len(facts["handles"]), 1, "one dialog")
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
        self.prefix.reg("add", r"HKLM\Software\Classes\https\shell\open\command", "/ve", "/d", command, "/f")

        def click_link(shot: pathlib.Path, facts: dict):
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
            self.xdotool("mousemove", "--window", self.dialog_window(), str(xs[len(xs) // 2]), str(y), "click", "1")
            self.wait_for_file(opened)
            # Still open after the link was followed: the dialog's thread,
            # done with the click (the handler has run), still answers the
            # helper with its texts.
            texts = self.prefix.wine(str(HELPER), "window-texts", "Error")
            self.assertEqual(texts.returncode, 0, "the dialog closed when its link was followed")
            self.assertIn(DOWNLOAD_PAGE, texts.stdout)
            # The same dialog, not one shown anew: its window handle.
            self.assertEqual(len(facts["handles"]), 1, facts)
            self.assertEqual(self.dialog_handles(), facts["handles"])
            # Then OK, with the mouse (wine 8 sends the keyboard elsewhere once
            # the handler has started).
            ys = sorted(button)
            xs = sorted(x for y in ys for x in button[y])
            self.xdotool("mousemove", "--window", self.dialog_window(), str((xs[0] + xs[-1]) // 2),
                         str((ys[0] + ys[-1]) // 2), "click", "1")

        status, stderr, facts = self.run_to_dialog("link", None, None, click_link)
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
